// The local backend's customer order lists: every query key of /api/prescriptions and
// /api/repairing, the fixed sort keys with ties by id, paging, and the projection that follows
// writes and deletions.
#include "core/api_service.h"
#include "core/json.h"
#include "support/api_calls.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QtTest>

#include <algorithm>

using apicalls::call;
using apicalls::idsOf;

namespace {



// Six months ahead keeps the month and day far from today in both directions, and the forty years
// make it a plausible birth date. On 10 March 2026 it gives 10 September 1986. init and the
// birthday row both call it, so the stored day and the queried day move together.
QDate farBirthday() { return QDate::currentDate().addMonths(6).addYears(-40); }

// A shop with many orders, for the lists that are too long to sort whole: each order's list
// values, and the record as stored.
struct BigOrder {
    // date is text as yyyy-MM-dd HH:mm:ss, so comparing it as text also compares it in time.
    QString id, name, whatsapp, serial, status, gender, fulfilment, date;
    double balance = 0;
    // The separator character keeps a search from matching across the end of one field and the
    // start of the next. The result is lower case, so the text looked for must be lowered too.
    QString searchText() const {
        return (name + QChar(31) + whatsapp + QChar(31) + QChar(31) + serial).toLower();
    }
};

// Each value depends on i alone, so the stored records and the expected lists come from the same
// data on each run. For i = 35 it gives "Hina 35", 03100000245, OF-35, completed, Male,
// Self-Collection, a balance of 2500 and 2024-01-02 20:00:00.
BigOrder bigOrder(int i) {
    static const char* names[] = {"Ali", "Bilal", "Sana", "Zara", "Omar", "Hina", "Usman", "Ayesha", "Kamran", "Nadia"};
    BigOrder o;
    o.id = QStringLiteral("ord-%1").arg(i);
    // Names repeat after 700 orders, so over 12000 orders each one is shared by 17 or 18 and a
    // sort by name depends on the tie rule.
    o.name = QStringLiteral("%1 %2").arg(QLatin1String(names[i % 10])).arg(i % 700);
    // 7 and 12000 share no factor, so the first 12000 orders get different numbers, in an order
    // unlike that of i. They all start with 031, which the broad searches rely on.
    o.whatsapp = QStringLiteral("03%1").arg(100000000 + i * 7 % 12000);
    o.serial = QStringLiteral("OF-%1").arg(i % 5000);
    // The test for 5 comes first, so a multiple of 35 is completed and not cancelled.
    o.status = i % 5 == 0 ? QStringLiteral("completed") : (i % 7 == 0 ? QStringLiteral("cancelled") : QStringLiteral("pending"));
    o.gender = i % 3 == 0 ? QStringLiteral("Female") : QStringLiteral("Male");
    o.fulfilment = i % 4 == 0 ? QStringLiteral("Delivery") : QStringLiteral("Self-Collection");
    // Multiples of 11 can fall below zero, which gives the balance filter credits to leave out: i
    // = 55 has 1 * 500 - 700 = -200.
    o.balance = (i % 6) * 500 - (i % 11 == 0 ? 700 : 0);
    // One order an hour spreads 12000 orders over 500 days, into May 2025. The period rows have to
    // stay inside that span.
    o.date = QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(qint64(i) * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return o;
}

} // namespace

// Two sets of data are used. Before each row, init empties the shared server and seeds the small
// shop s1, whose few orders each carry special cases that the expected ids spell out. The
// long-list test instead moves the fixture to a second server with 12000 orders and works out the
// expected page itself, by filtering and sorting in memory. Changing a seeded order therefore
// means checking the rows of queryKeys_data against it.
class TestCustomerLists : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    // The collection name completes the path, so orders and repair jobs are seeded the same way.
    // The shop is stamped on a copy of the record.
    void add(const QString& collection, Json record) {
        record["user_id"] = "s1";
        const ApiResponse r = call(QStringLiteral("POST"), QStringLiteral("/api/") + collection, record);
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("s1"));
        // This is today's month and day thirty years ago, which puts p2 in the today, week and
        // month birthday filters at once.
        const QString today = QDate::currentDate().addYears(-30).toString(QStringLiteral("yyyy-MM-dd"));
        // The lower-case name shows that sorting ignores case: by character code "ali" would come
        // after "Zara".
        Json p1 = Json::parse(R"({"id":"p1","name":"ali","whatsapp_number":"0300","serial":"SR7","balance":0,
            "status":"completed","gender":"Male","fulfillment_mode":"Delivery",
            "date":"2026-01-10 10:00:00","created_at":"2026-01-10T10:00:00.000Z"})");
        // Half a year away from today: in no birthday window of this week or month.
        p1["dob"] = farBirthday().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        add("prescriptions", p1);
        // The status has spaces and a capital, and the gender is in lower case, yet the filters
        // must find both. No fulfillment_mode is set, so the order counts as self-collection.
        Json p2 = Json::parse(R"({"id":"p2","name":"Bilal","whatsapp_number":"0311","serial":"SR8","balance":500,
            "status":" Pending ","gender":"female","date":"2026-02-01 09:00:00","created_at":"2026-02-01T09:00:00.000Z"})");
        p2["dob"] = today.toStdString();
        add("prescriptions", p2);
        // With no date of its own, p3 takes its place in date sorts and ranges from created_at.
        // Its negative balance is a credit, which is neither remaining nor zero.
        add("prescriptions", Json::parse(R"({"id":"p3","name":"","balance":-20,"status":"delivered",
            "created_at":"2026-03-01T00:00:00.000Z"})"));
        // The balance is text, the status has the one-l spelling, and the dob cannot be read, so
        // the birthday filters must pass p4 over without failing.
        add("prescriptions", Json::parse(R"({"id":"p4","name":"Zara","balance":"250.5","status":"canceled",
            "gender":"Other","fulfillment_mode":"Self-Collection","dob":"not a date","date":"2026-04-01 08:00:00",
            "created_at":"2026-04-01T08:00:00.000Z"})"));
        // A repair job with nearly the same name as p1 checks that a search in one list neither
        // shows nor counts hits from the other.
        add("repairing", Json::parse(R"({"id":"r1","name":"Ali","balance":100,"created_at":"2026-01-01T00:00:00.000Z"})"));
        // Another shop's order never shows.
        signInAsOwner(server, QStringLiteral("s2"));
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"),
                      Json::parse(R"({"id":"x1","user_id":"s2","name":"Ali"})")).status, 201);
        signInAsOwner(server, QStringLiteral("s1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void queryKeys_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("total");
        QTest::newRow("default: newest first") << "" << "p4,p3,p2,p1" << 4;
        QTest::newRow("created_at ascending") << "sortBy=created_at&sortDir=ASC" << "p1,p2,p3,p4" << 4;
        QTest::newRow("name ascending, empty first") << "sortBy=name&sortDir=ASC" << "p3,p1,p2,p4" << 4;
        QTest::newRow("name descending") << "sortBy=name&sortDir=desc" << "p4,p2,p1,p3" << 4;
        // The values run 500, 250.5, 0, -20, with p4's text taking its place among the numbers.
        QTest::newRow("balance, text read as a number") << "sortBy=balance&sortDir=DESC" << "p2,p4,p1,p3" << 4;
        QTest::newRow("order date, else creation") << "sortBy=date&sortDir=ASC" << "p1,p2,p3,p4" << 4;
        // The sort works on the cleaned word: p2's raw status starts with a space and would
        // otherwise come first.
        QTest::newRow("status words") << "sortBy=status&sortDir=ASC" << "p4,p1,p3,p2" << 4;
        QTest::newRow("unknown sort key") << "sortBy=drop%20table" << "p4,p3,p2,p1" << 4;
        QTest::newRow("status pending, trimmed and any case") << "status=pending" << "p2" << 1;
        QTest::newRow("status completed takes delivered") << "status=completed" << "p3,p1" << 2;
        QTest::newRow("status cancelled takes canceled") << "status=cancelled" << "p4" << 1;
        // A status the server does not know is ignored and gives the full list, not an empty one.
        QTest::newRow("unknown status filters nothing") << "status=lost" << "p4,p3,p2,p1" << 4;
        QTest::newRow("gender Female, any case") << "gender=Female" << "p2" << 1;
        QTest::newRow("gender Other") << "gender=Other" << "p4" << 1;
        QTest::newRow("delivery") << "fulfillment=Delivery" << "p1" << 1;
        // p2 and p3 have no fulfillment_mode and are found together with p4, which names it.
        QTest::newRow("self-collection, also when unset") << "fulfillment=Self-Collection" << "p4,p3,p2" << 3;
        QTest::newRow("balance above 0, a credit is not") << "balance=Remaining%20Balance%20%3E%200" << "p4,p2" << 2;
        // Only a balance of exactly 0 counts as cleared, so p3 at -20 stays out.
        QTest::newRow("zero balance") << "balance=Fully%20Cleared%20(Zero%20Balance)" << "p1" << 1;
        QTest::newRow("unknown balance text") << "balance=Some" << "p4,p3,p2,p1" << 4;
        QTest::newRow("birthday month-day") << "birthday=" + farBirthday().toString(QStringLiteral("MM-dd")) << "p1" << 1;
        QTest::newRow("birthday today") << "birthday=today" << "p2" << 1;
        QTest::newRow("birthday this week") << "birthday=this_week" << "p2" << 1;
        QTest::newRow("birthday this month") << "birthday=this_month" << "p2" << 1;
        QTest::newRow("birthday unreadable value") << "birthday=yesterday" << "p4,p3,p2,p1" << 4;
        // Both ends are included: p3, placed by its creation on 2026-03-01, is still inside a
        // range that ends that day.
        QTest::newRow("date range on the order date") << "dateFrom=2026-01-15&dateTo=2026-03-01" << "p3,p2" << 2;
        QTest::newRow("only a from date") << "dateFrom=2026-03-02" << "p4" << 1;
        QTest::newRow("search, any case") << "q=BIL" << "p2" << 1;
        QTest::newRow("search a number") << "q=0300" << "p1" << 1;
        QTest::newRow("search a serial") << "q=sr8" << "p2" << 1;
        // "Ali" is also a repair job and another shop's order: neither is counted.
        QTest::newRow("search counts the list's own hits") << "q=ali" << "p1" << 1;
        // A page past the end is empty, yet the total still reports the one match.
        QTest::newRow("search, page past the end") << "q=ali&page=3&limit=1" << "" << 1;
        // The full order is p3,p1,p2,p4, so pages of two leave p2 and p4 for the second.
        QTest::newRow("page 2 of 2") << "sortBy=name&sortDir=ASC&page=2&limit=2" << "p2,p4" << 4;
        QTest::newRow("page past the end") << "page=9&limit=2" << "" << 4;
        // "al" is also found in Bilal, so the status and delivery filters have to remove p2.
        QTest::newRow("filters together") << "status=completed&fulfillment=Delivery&q=al" << "p1" << 1;
    }
    void queryKeys() {
        QFETCH(QString, query);
        const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&") + query);
        QCOMPARE(r.status, 200);
        QTEST(idsOf(r), "ids");
        QTEST(int(r.data["total"].get<qint64>()), "total");
        // The conversion above would accept 4.0 as well, so the type is checked on its own.
        QVERIFY(r.data["total"].is_number_integer());
    }

    // Lists long enough to be walked in order and filters that leave few orders to sort come out
    // in the same order as sorting the whole list would give; a list projection of an earlier
    // definition is built again.
    void longListsAgreeWithAFullSort_data() {
        // Only queries are listed, since the test computes the answer. A new row must use keys
        // that the in-memory filter below knows and a page that has orders on it.
        QTest::addColumn<QString>("query");
        QTest::newRow("pending by name, page 7") << "status=pending&sortBy=name&sortDir=ASC&page=7";
        QTest::newRow("female delivery by balance") << "gender=Female&fulfillment=Delivery&sortBy=balance&sortDir=DESC";
        QTest::newRow("balance above 0 by balance, page 2") << "balance=Remaining%20Balance%20%3E%200&sortBy=balance&sortDir=ASC&page=2";
        QTest::newRow("completed by status") << "status=completed&sortBy=status&sortDir=DESC&page=3";
        QTest::newRow("long period, newest first") << "dateFrom=2024-01-05&dateTo=2025-03-01&page=40";
        // Ten days hold about 240 orders, and the cancelled ones among them are few enough to sort
        // directly.
        QTest::newRow("short period, cancelled by WhatsApp") << "dateFrom=2024-02-01&dateTo=2024-02-10&status=cancelled&sortBy=whatsapp_number&sortDir=ASC";
        QTest::newRow("search for few, by name") << "q=ZARA&sortBy=name&sortDir=DESC&page=2";
        QTest::newRow("search for most, by serial") << "q=031&sortBy=serial&sortDir=ASC&page=3";
        // Each WhatsApp number starts with 03, so this search matches the whole shop.
        QTest::newRow("two-letter search") << "q=03&sortBy=whatsapp_number&sortDir=DESC&page=5";
        QTest::newRow("search and filters") << "q=na&gender=Male&sortBy=date&sortDir=ASC";
    }
    void longListsAgreeWithAFullSort() {
        QFETCH(QString, query);
        // The three statics are built for the first row and reused by the later ones. Statics are
        // destroyed in reverse order, so the server goes before the directory that holds its
        // database.
        static QTemporaryDir dir;
        static TestServer big;
        static std::vector<BigOrder> orders;
        if (orders.empty()) {
            for (int i = 0; i < 12000; ++i) orders.push_back(bigOrder(i));
            const QString path = dir.filePath(QStringLiteral("big.sqlite"));
            {
                // The connection lives in its own block because Qt requires the QSqlDatabase and
                // QSqlQuery objects to be gone before removeDatabase is called for their name.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("big"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery q(db);
                // The records are written straight into the database file, which avoids 12000 POST
                // requests and lets the server start on data it did not write itself.
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL,"
                                              " id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '',"
                                              " data TEXT NOT NULL, readable INTEGER NOT NULL DEFAULT 1,"
                                              " UNIQUE (collection, user_id, id))")));
                // A projection as an earlier version of the server kept it, with rows of its own.
                QVERIFY(q.exec(QStringLiteral("CREATE TABLE order_rows (seq INTEGER PRIMARY KEY, collection TEXT, user_id TEXT, id TEXT)")));
                // No record belongs to this row. If the server kept the old table as it is, the
                // orders inserted below would have no rows in it and the totals would be wrong.
                QVERIFY(q.exec(QStringLiteral("INSERT INTO order_rows VALUES (99999, 'prescriptions', 'big', 'ghost')")));
                // One transaction covers the inserts; without it SQLite would commit each of the
                // 12000 on its own, which is far slower.
                db.transaction();
                QVERIFY(q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES ('prescriptions', ?, 'big', ?, ?)")));
                for (const BigOrder& o : orders) {
                    Json j{{"id", o.id.toStdString()}, {"user_id", "big"}, {"name", o.name.toStdString()},
                           {"whatsapp_number", o.whatsapp.toStdString()}, {"serial", o.serial.toStdString()},
                           {"status", o.status.toStdString()}, {"gender", o.gender.toStdString()},
                           {"fulfillment_mode", o.fulfilment.toStdString()}, {"balance", o.balance},
                           {"date", o.date.toStdString()}, {"created_at", o.date.toStdString()}};
                    // The values are bound by position and must follow the placeholders: id,
                    // created_at, data. The creation time equals the order date, which lets one
                    // key stand for both sorts further down.
                    q.addBindValue(o.id);
                    q.addBindValue(o.date);
                    q.addBindValue(json::dump(j));
                    QVERIFY(q.exec());
                }
                QVERIFY(db.commit());
                db.close();
            }
            QSqlDatabase::removeDatabase(QStringLiteral("big"));
            // The server starts only after the file is committed and closed, so it opens a
            // complete database.
            QVERIFY(big.start({QStringLiteral("--db"), path}));
        }
        // init has already pointed the fixture at the small server and signed in to s1, so both
        // are replaced for this test.
        fx->setBackend(big.baseUrl());
        signInAsOwner(big, QStringLiteral("big"));

        // The same list, by sorting every order.
        QUrlQuery keys(query);
        const QString status = keys.queryItemValue(QStringLiteral("status")), gender = keys.queryItemValue(QStringLiteral("gender"));
        const QString fulfilment = keys.queryItemValue(QStringLiteral("fulfillment"));
        // The value is fully decoded so that it can be compared with the plain text "Remaining
        // Balance > 0".
        const QString balance = keys.queryItemValue(QStringLiteral("balance"), QUrl::FullyDecoded);
        const QString from = keys.queryItemValue(QStringLiteral("dateFrom")), to = keys.queryItemValue(QStringLiteral("dateTo"));
        const QString search = keys.queryItemValue(QStringLiteral("q")).toLower();
        const QString sortBy = keys.queryItemValue(QStringLiteral("sortBy"));
        // A missing sortDir means descending, in line with the newest-first default.
        const bool ascending = keys.queryItemValue(QStringLiteral("sortDir")) == QLatin1String("ASC");
        // A missing page converts to 0 and is raised to 1.
        const int page = std::max(1, keys.queryItemValue(QStringLiteral("page")).toInt());
        std::vector<BigOrder> expected;
        // Plain equality is enough here because bigOrder writes each status, gender and fulfilment
        // exactly as the queries spell them. The small shop covers the variant spellings.
        for (const BigOrder& o : orders) {
            if (!status.isEmpty() && o.status != status) continue;
            if (!gender.isEmpty() && o.gender != gender) continue;
            if (!fulfilment.isEmpty() && o.fulfilment != fulfilment) continue;
            if (balance == QLatin1String("Remaining Balance > 0") && !(o.balance > 0)) continue;
            // The first ten characters are the day, so both ends of the period are included
            // whatever the hour.
            if (!from.isEmpty() && o.date.left(10) < from) continue;
            if (!to.isEmpty() && o.date.left(10) > to) continue;
            if (!search.isEmpty() && !o.searchText().contains(search)) continue;
            expected.push_back(o);
        }
        // The balance is returned as a double and the other keys as text; the comparison below
        // picks its method by that type. Names and serials are lowered to sort without regard to
        // case.
        auto key = [&](const BigOrder& o) -> QVariant {
            if (sortBy == QLatin1String("name")) return o.name.toLower();
            if (sortBy == QLatin1String("whatsapp_number")) return o.whatsapp;
            if (sortBy == QLatin1String("serial")) return o.serial.toLower();
            if (sortBy == QLatin1String("balance")) return o.balance;
            if (sortBy == QLatin1String("status")) return o.status;
            return o.date; // date, and the creation time (the same here)
        };
        std::sort(expected.begin(), expected.end(), [&](const BigOrder& a, const BigOrder& b) {
            const QVariant ka = key(a), kb = key(b);
            // Either branch gives a negative number, zero or a positive number; for doubles the
            // second comparison supplies 1 or 0.
            const int c = ka.typeId() == QMetaType::Double ? (ka.toDouble() < kb.toDouble() ? -1 : ka.toDouble() > kb.toDouble())
                                                           : QString::compare(ka.toString(), kb.toString());
            // Ids are compared as text, so ord-10 comes before ord-9.
            const int order = c != 0 ? c : QString::compare(a.id, b.id);
            // Descending turns the tie by id around as well: with equal balances ord-9 then comes
            // before ord-10.
            return ascending ? order < 0 : order > 0;
        });
        QStringList ids;
        // Page 7 takes positions 60 to 69, and the minimum stops a short last page at the end of
        // the list. The ten has to match the limit in the request.
        for (std::size_t i = std::size_t(page - 1) * 10; i < std::min(expected.size(), std::size_t(page) * 10); ++i)
            ids << expected[i].id;

        const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=big&limit=10&") + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(int(r.data["total"].get<qint64>()), int(expected.size()));
        QCOMPARE(idsOf(r), ids.join(QLatin1Char(',')));
        // Without this check a row whose page lies past the end would pass by comparing two empty
        // lists.
        QVERIFY(!ids.isEmpty());
    }

    void tiesGoByIdInBothDirections() {
        // The ids are stored out of order, so neither the order of storing nor its reverse can
        // pass for a sort by id.
        for (const char* id : {"t2", "t1", "t3"})
            add("repairing", Json{{"id", id}, {"name", "Same"}, {"balance", 5}});
        // The search for "same" keeps the seeded r1 out, leaving three jobs with equal names and
        // balances.
        const ApiResponse up = call(QStringLiteral("GET"), QStringLiteral("/api/repairing?user_id=s1&q=same&sortBy=balance&sortDir=ASC"));
        QCOMPARE(idsOf(up), QStringLiteral("t1,t2,t3"));
        const ApiResponse down = call(QStringLiteral("GET"), QStringLiteral("/api/repairing?user_id=s1&q=same&sortBy=name&sortDir=DESC"));
        QCOMPARE(idsOf(down), QStringLiteral("t3,t2,t1"));
    }

    void listsFollowWritesAndDeletions() {
        // The PUT sends only the changed fields. p2 must leave the pending list and join the
        // completed one, between p3 and p1, which shows that its creation time was kept.
        QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/p2"),
                      Json::parse(R"({"user_id":"s1","status":"completed","balance":0})")).status, 200);
        QCOMPARE(idsOf(call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&status=pending"))), QString());
        QCOMPARE(idsOf(call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&status=completed"))),
                 QStringLiteral("p3,p2,p1"));
        QCOMPARE(call(QStringLiteral("DELETE"), QStringLiteral("/api/prescriptions/p3?user_id=s1")).status, 200);
        // After the deletion both the rows and the total must drop p3, while the repair list
        // checked last is untouched.
        const ApiResponse after = call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1"));
        QCOMPARE(idsOf(after), QStringLiteral("p4,p2,p1"));
        QCOMPARE(after.data["total"].get<int>(), 3);
        // Repair jobs are a list of their own.
        QCOMPARE(idsOf(call(QStringLiteral("GET"), QStringLiteral("/api/repairing/?user_id=s1"))), QStringLiteral("r1"));
    }
};

QRD_TEST_GUILESS_MAIN(TestCustomerLists)
#include "test_customer_lists.moc"
