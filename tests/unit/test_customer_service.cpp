// The customer order service against the local backend: the query it sends, totals, merged
// paging of both kinds in the backend's own order, status changes and deletions.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/customer_service.h"
#include "support/request_log.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>
#include <set>

using namespace std::chrono_literals;

namespace {

// The query keys of the logged GETs of a path, in the order sent.
QList<QStringList> loggedQueries(TestServer& s, const QString& path) {
    // Requests with another method or path are skipped, so the POSTs that add() sends to the same
    // path do not show up here. The path must match exactly, without its query.
    QList<QStringList> out;
    for (const Json& entry : received(s)) {
        if (json::text(entry, "method") != QLatin1String("GET") || json::text(entry, "path") != path) continue;
        QStringList pairs;
        // The pairs keep the order in which the logged query object yields its keys.
        // queryKeysInOrder compares that order exactly, and mergedPagesFollowTheBackendOrder picks
        // pairs by position.
        for (const auto& [key, value] : entry["query"].items())
            pairs << QString::fromStdString(key) + QLatin1Char('=') + json::valueText(value);
        out << pairs;
    }
    return out;
}

// Reduces rows to their ids in list order, so that two orderings can be compared as plain string
// lists.
QStringList idsOf(const std::vector<CustomerItem>& items) {
    QStringList out;
    for (const auto& i : items)
        out << i.id;
    return out;
}

} // namespace

// One server serves the whole class, while the signed-in backend is rebuilt around each test. The
// tests count on a request log that starts empty: unknownTypeReadsNothing expects no GET of
// prescriptions although queryKeysInOrder sends one earlier.
class TestCustomerService : public QObject {
    Q_OBJECT
    TestServer server;
    // Built on the server, and declared after it so that it is destroyed first. Null outside the
    // span between init() and cleanup().
    std::unique_ptr<SignedInBackend> fx;

    // Seeds a record through the REST client and blocks until it is answered. The record is taken
    // by value, so stamping the owner leaves the caller's copy alone; without the owner u1 it
    // would not belong to the user whose orders the tests read.
    void add(const QString& collection, Json record) {
        record["user_id"] = "u1";
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"),
                                                                         QStringLiteral("/api/") + collection,
                                                                         std::nullopt, record));
        // QVERIFY2 returns from add() only: a refused record marks the test as failed, but the
        // calling test runs on.
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // Qt Test calls this before each data row too, so rows of one table do not see each other's
    // records or requests.
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u1"));
        QVERIFY(fx->ready);
    }
    void cleanup() { fx.reset(); }

    void queryKeysInOrder_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("filtered");
        // The expected values show the service's own work: the query text arrives trimmed, and
        // limit=10 is the default of CustomerQuery, since the test sets no limit. The ascending
        // flag becomes sortDir=ASC.
        const QStringList base{"user_id=u1", "q=abc", "page=2", "limit=10", "sortBy=name", "sortDir=ASC"};
        QTest::newRow("six keys") << "prescriptions" << base << false;
        QTest::newRow("every filter appended")
            << "repairing"
            << base + QStringList{"dateFrom=2026-01-02", "dateTo=2026-01-31", "status=pending", "gender=Female",
                                  "fulfillment=Delivery", "birthday=03-05", "balance=Remaining Balance > 0"}
            << true;
    }
    void queryKeysInOrder() {
        QFETCH(QString, type);
        QFETCH(QStringList, expected);
        QFETCH(bool, filtered);
        CustomerQuery q;
        q.type = type;
        q.userId = QStringLiteral("u1");
        q.query = QStringLiteral("  abc ");
        q.page = 2;
        q.sortBy = QStringLiteral("name");
        q.sortAsc = true;
        // Without this block the filters stay unset, and the first row then expects none of their
        // keys in the request, not even with empty values.
        if (filtered) {
            q.dateFrom = QDate(2026, 1, 2);
            q.dateTo = QDate(2026, 1, 31);
            q.status = QStringLiteral("pending");
            q.gender = QStringLiteral("Female");
            q.fulfillment = QStringLiteral("Delivery");
            q.birthday = QStringLiteral("03-05");
            q.balance = QStringLiteral("Remaining Balance > 0");
        }
        const auto r = QCoro::waitFor(CustomerService::fetchCustomers(q));
        QVERIFY(r.ok());
        const auto logged = loggedQueries(server, QStringLiteral("/api/") + type);
        // A fetch of a single kind costs exactly one GET. A second one, for a count say, would
        // fail here.
        QCOMPARE(logged.size(), 1);
        QCOMPARE(logged.first(), expected);
    }

    // A type the service does not know is an empty success, not an error. The last check makes
    // sure it did not fall back to reading the glasses orders.
    void unknownTypeReadsNothing() {
        CustomerQuery q;
        q.type = QStringLiteral("vendors");
        q.userId = QStringLiteral("u1");
        const auto r = QCoro::waitFor(CustomerService::fetchCustomers(q));
        QVERIFY(r.ok());
        QCOMPARE(r.page.total, 0);
        QVERIFY(r.page.items.empty());
        QVERIFY(loggedQueries(server, QStringLiteral("/api/prescriptions")).isEmpty());
    }

    // With no usable total the number of rows received stands in for it: an empty map with 10 rows
    // gives 10, and reported stays false. A fraction is cut, so 12.9 gives 12.
    void totals_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<bool>("readable");
        QTest::newRow("whole") << R"({"total":37})" << 10 << 37 << true << true;
        QTest::newRow("missing") << R"({})" << 10 << 10 << false << true;
        QTest::newRow("null") << R"({"total":null})" << 3 << 3 << false << true;
        QTest::newRow("real cut") << R"({"total":12.9})" << 10 << 12 << true << true;
        // A text total is unreadable even when it looks like a number. The 0 and true in this row
        // are placeholders, because totals() skips both checks when no value comes back.
        QTest::newRow("text") << R"({"total":"12"})" << 10 << 0 << true << false;
    }
    void totals() {
        QFETCH(QString, answer);
        QFETCH(int, received);
        bool reported = false;
        // Three outcomes come back through two channels: no value for an unreadable total,
        // otherwise the value, with the flag telling a total the server gave from one counted from
        // the rows.
        const auto total = CustomerService::readTotal(Json::parse(answer.toStdString()), std::size_t(received), &reported);
        QTEST(total.has_value(), "readable");
        if (total) {
            QTEST(int(*total), "total");
            QTEST(reported, "reported");
        }
    }

    // 25 glasses orders and 7 repair jobs, paged as one list of 10 under two sort keys: every
    // row on exactly one page, the total their sum, each kind in the backend's own order.
    void mergedPagesFollowTheBackendOrder_data() {
        QTest::addColumn<QString>("sortBy");
        QTest::addColumn<bool>("ascending");
        QTest::newRow("name ascending") << "name" << true;
        QTest::newRow("balance descending") << "balance" << false;
        QTest::newRow("date descending") << "date" << false;
    }
    void mergedPagesFollowTheBackendOrder() {
        QFETCH(QString, sortBy);
        QFETCH(bool, ascending);
        // Mixed case, an accent, an empty name and repeats are what make sorting hard. 25 orders
        // over 8 names use each name at least three times, so ties must come out the same way on
        // every page.
        const QStringList names{"amir", "Bano", "", "zeeshan", "Ali", "ali", "Éva", "omar"};
        // Balances repeat every 11 rows and dates every 9, which makes ties under those keys too.
        // For i = 3 the balance is 111 % 11 = 1, times 100 = 100, and the date is 2026-01-04.
        for (int i = 0; i < 25; ++i)
            add("prescriptions", Json{{"id", QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                                      {"name", names[i % names.size()].toStdString()},
                                      {"balance", (i * 37) % 11 * 100},
                                      {"date", QStringLiteral("2026-01-%1 10:00:00").arg(1 + i % 9, 2, 10, QLatin1Char('0')).toStdString()}});
        // Repair jobs carry created_at in ISO form where the glasses orders carry date with a
        // blank, so sorting by date has to bring two fields and two formats together. Their
        // balances of 0, 100 and 200 also occur among the glasses orders, giving ties across the
        // kinds.
        for (int i = 0; i < 7; ++i)
            add("repairing", Json{{"id", QStringLiteral("r%1").arg(i).toStdString()},
                                  {"name", names[(i * 3) % names.size()].toStdString()},
                                  {"balance", (i % 3) * 100},
                                  {"created_at", QStringLiteral("2026-01-0%1T09:00:00.000Z").arg(1 + i).toStdString()}});

        // Each kind alone, as the backend orders it.
        auto whole = [&](const QString& type) {
            CustomerQuery q;
            q.type = type;
            q.userId = QStringLiteral("u1");
            q.limit = 100;
            q.sortBy = sortBy;
            q.sortAsc = ascending;
            // The limit of 100 is above both counts, so one page holds the whole kind. Taking the
            // reference order from the backend keeps its collation and tie rules out of this test.
            return idsOf(QCoro::waitFor(CustomerService::fetchCustomers(q)).page.items);
        };
        const QStringList glasses = whole(QStringLiteral("prescriptions"));
        const QStringList repairs = whole(QStringLiteral("repairing"));
        QCOMPARE(glasses.size(), 25);
        QCOMPARE(repairs.size(), 7);

        QStringList shown;
        // 32 rows at 10 a page make three full pages and a last one of 2. The total must be 32 on
        // each of them.
        for (int page = 1; page <= 4; ++page) {
            CustomerQuery q;
            q.type = QStringLiteral("all");
            q.userId = QStringLiteral("u1");
            q.limit = 10;
            q.page = page;
            q.sortBy = sortBy;
            q.sortAsc = ascending;
            const auto r = QCoro::waitFor(CustomerService::fetchCustomers(q));
            QVERIFY(r.ok());
            QCOMPARE(r.page.total, 32);
            QCOMPARE(int(r.page.items.size()), page < 4 ? 10 : 2);
            shown << idsOf(r.page.items);
        }
        // The pages hold 10 + 10 + 10 + 2 = 32 rows, so 32 distinct ids prove that no row was
        // repeated and none left out.
        QCOMPARE(int(std::set<QString>(shown.begin(), shown.end()).size()), 32);
        // Splitting by the id's first letter keeps the relative order within each kind. How the
        // two kinds interleave is not checked here.
        QStringList glassesShown, repairsShown;
        for (const QString& id : shown)
            (id.startsWith(QLatin1Char('p')) ? glassesShown : repairsShown) << id;
        QCOMPARE(glassesShown, glasses);
        QCOMPARE(repairsShown, repairs);
        // Page n asked each kind for its first n × 10 rows.
        QCOMPARE(loggedQueries(server, QStringLiteral("/api/repairing")).last().mid(2, 2),
                 (QStringList{"page=1", "limit=40"}));
    }

    // Three picked words are stored as completed and clear the balance; cancelled leaves it at
    // 1500.5. The match is case-sensitive: Delivered goes through unchanged and the balance stays.
    void statusChanges_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("balance");
        QTest::newRow("done") << "prescriptions" << "done" << "completed" << "0";
        QTest::newRow("delivered") << "repairing" << "delivered" << "completed" << "0";
        QTest::newRow("complete") << "prescriptions" << "complete" << "completed" << "0";
        QTest::newRow("cancelled keeps the balance") << "prescriptions" << "cancelled" << "cancelled" << "1500.5";
        QTest::newRow("capital D is sent as it is") << "repairing" << "Delivered" << "Delivered" << "1500.5";
    }
    void statusChanges() {
        QFETCH(QString, type);
        QFETCH(QString, picked);
        add(type, Json::parse(R"({"id":"o1","name":"Ali","balance":1500.5,"status":"pending","extra":[1]})"));
        CustomerQuery q;
        q.type = type;
        q.userId = QStringLiteral("u1");
        // The item must come from a real read, because the update sends back the record it was
        // read with, including the extra field.
        const auto page = QCoro::waitFor(CustomerService::fetchCustomers(q));
        QCOMPARE(int(page.page.items.size()), 1);
        const QueueResult r = QCoro::waitFor(CustomerService::updateStatus(page.page.items.front(), picked, QStringLiteral("u1")));
        QVERIFY(r.sent());
        // The log is held in a variable because put and body below are references into it.
        const Json log = received(server);
        const Json& put = log.back();
        QCOMPARE(json::text(put, "method"), QStringLiteral("PUT"));
        QCOMPARE(json::text(put, "path"), QStringLiteral("/api/") + type + QStringLiteral("/o1"));
        const Json& body = put["body"];
        QTEST(json::text(body, "status"), "sent");
        // valueText turns the number into text, so the column can hold "0" and "1500.5" whatever
        // number type the body uses.
        QTEST(json::valueText(body["balance"]), "balance");
        QCOMPARE(json::text(body, "user_id"), QStringLiteral("u1"));
        QCOMPARE(body["extra"], Json::parse("[1]")); // the whole record goes back
    }

    void deletions() {
        add("repairing", Json::parse(R"({"id":"abc","name":"Ali"})"));
        // An id and a kind are enough to delete; the rest of the record is not needed.
        CustomerItem item = CustomerItem::fromJson(Json::parse(R"({"id":"abc"})"), QStringLiteral("repairing"));
        QCOMPARE(CustomerService::deletePath(item, QStringLiteral("u1")), QStringLiteral("/api/repairing/abc?user_id=u1"));
        DeleteResult r = QCoro::waitFor(CustomerService::deleteCustomer(item, QStringLiteral("u1")));
        QVERIFY(r.deleted());
        // The log keeps the query apart from the path, so user_id is absent here although
        // deletePath() puts it in the address.
        QCOMPARE(json::text(received(server).back(), "path"), QStringLiteral("/api/repairing/abc"));
        // Gone already: the server's refusal reaches the caller.
        r = QCoro::waitFor(CustomerService::deleteCustomer(item, QStringLiteral("u1")));
        QCOMPARE(r.outcome, DeleteResult::Outcome::Failed);
        QVERIFY(r.error.contains(QStringLiteral("404")));
        // No answer: the REST client's "Deleted locally" is not a deletion.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // The backend now points at a closed port, so this has to stay the last step of the test.
        // No answer is its own outcome, apart from the Failed of a refusal, and the caller can
        // tell the two apart.
        r = QCoro::waitFor(CustomerService::deleteCustomer(item, QStringLiteral("u1")));
        QCOMPARE(r.outcome, DeleteResult::Outcome::Offline);
        QVERIFY(!r.deleted());
    }

    void aFailedReadReturnsNoRows() {
        add("prescriptions", Json::parse(R"({"id":"o1","name":"Ali"})"));
        // Only the repair jobs fail; the glasses orders can still be read. The merged list must
        // then be an error with no rows, since showing the one order found would pass half a list
        // off as the whole.
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/repairing"), 404));
        CustomerQuery q;
        q.type = QStringLiteral("all");
        q.userId = QStringLiteral("u1");
        const auto r = QCoro::waitFor(CustomerService::fetchCustomers(q));
        QVERIFY(!r.ok());
        QVERIFY(r.page.items.empty());
    }
};

QRD_TEST_GUILESS_MAIN(TestCustomerService)
#include "test_customer_service.moc"
