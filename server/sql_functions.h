#pragma once

// The SQL functions that the schema's triggers and the routes' queries call. Each is defined
// beside the code that uses it; all are installed in one step, on the writing connection and every
// reading one, as soon as the database is open and before anything reads or writes a record. The
// triggers are stored in the database file, so a record written at start-up (a vendor's balance
// settled, say) fires them before any route module has run: no function may wait for the module
// that defines it to register.

struct sqlite3_context;
struct sqlite3_value;
class Db;

namespace sqlfn {

// qrd_amount(json_type, value): a JSON number, or a text that reads as one; else 0.
void amount(sqlite3_context* c, int argc, sqlite3_value** argv);
// qrd_instant(text): seconds since the epoch, or NULL for a text that is no date-time.
void instant(sqlite3_context* c, int argc, sqlite3_value** argv);
// qrd_stock_ids(value): the stock ids an order's `frame_id` or `lens_id` names, as a JSON list.
void stockIds(sqlite3_context* c, int argc, sqlite3_value** argv);
// qrd_item_count(json_type, value) and qrd_item_price(json_type, value): a sale item's units and
// unit amount.
void itemCount(sqlite3_context* c, int argc, sqlite3_value** argv);
void itemPrice(sqlite3_context* c, int argc, sqlite3_value** argv);
// qrd_tally(): counts the rows a list's sorter walks (list_projection.h).
void tally(sqlite3_context* c, int argc, sqlite3_value** argv);
// qrd_email(text): an e-mail address as accounts are matched by it (user_members.h).
void email(sqlite3_context* c, int argc, sqlite3_value** argv);
// qrd_user_access(data): what the credential check reads of an account record (auth_guard.h).
void userAccess(sqlite3_context* c, int argc, sqlite3_value** argv);

} // namespace sqlfn

void installSqlFunctions(Db& db);
