/*
 * Registers the SQL functions on the given connection; the number after each name is its argument
 * count, and the flag after that says whether equal arguments always give an equal result.
 */
#include "sql_functions.h"

#include "db.h"

void installSqlFunctions(Db& db) {
    db.createFunction("qrd_amount", 2, true, &sqlfn::amount);
    db.createFunction("qrd_instant", 1, false, &sqlfn::instant);
    db.createFunction("qrd_stock_ids", 1, true, &sqlfn::stockIds);
    db.createFunction("qrd_item_count", 2, true, &sqlfn::itemCount);
    db.createFunction("qrd_item_price", 2, true, &sqlfn::itemPrice);
    // Not deterministic: called again for every row.
    db.createFunction("qrd_tally", 0, false, &sqlfn::tally);
    db.createFunction("qrd_email", 1, true, &sqlfn::email);
    db.createFunction("qrd_user_access", 1, true, &sqlfn::userAccess);
}
