// The local backend's customer order lists: every query key of /api/prescriptions and
// /api/repairing, the fixed sort keys with ties by id, paging, and the projection that follows
// writes and deletions.
#include "core/api_service.h"
#include "core/json.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QDate>
#include <QtTest>

namespace {

ApiResponse call(const QString& method, const QString& path, std::optional<Json> body = std::nullopt) {
    return QCoro::waitFor(ApiService::instance().send(method, path, std::nullopt, std::move(body)));
}

QString idsOf(const ApiResponse& r) {
    QStringList ids;
    for (const Json& row : r.data["data"])
        ids << json::text(row, "id");
    return ids.join(QLatin1Char(','));
}

QDate farBirthday() { return QDate::currentDate().addMonths(6).addYears(-40); }

} // namespace

class TestCustomerLists : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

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
        const QString today = QDate::currentDate().addYears(-30).toString(QStringLiteral("yyyy-MM-dd"));
        Json p1 = Json::parse(R"({"id":"p1","name":"ali","whatsapp_number":"0300","serial":"SR7","balance":0,
            "status":"completed","gender":"Male","fulfillment_mode":"Delivery",
            "date":"2026-01-10 10:00:00","created_at":"2026-01-10T10:00:00.000Z"})");
        // Half a year away from today: in no birthday window of this week or month.
        p1["dob"] = farBirthday().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
        add("prescriptions", p1);
        Json p2 = Json::parse(R"({"id":"p2","name":"Bilal","whatsapp_number":"0311","serial":"SR8","balance":500,
            "status":" Pending ","gender":"female","date":"2026-02-01 09:00:00","created_at":"2026-02-01T09:00:00.000Z"})");
        p2["dob"] = today.toStdString();
        add("prescriptions", p2);
        add("prescriptions", Json::parse(R"({"id":"p3","name":"","balance":-20,"status":"delivered",
            "created_at":"2026-03-01T00:00:00.000Z"})"));
        add("prescriptions", Json::parse(R"({"id":"p4","name":"Zara","balance":"250.5","status":"canceled",
            "gender":"Other","fulfillment_mode":"Self-Collection","dob":"not a date","date":"2026-04-01 08:00:00",
            "created_at":"2026-04-01T08:00:00.000Z"})"));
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
        QTest::newRow("balance, text read as a number") << "sortBy=balance&sortDir=DESC" << "p2,p4,p1,p3" << 4;
        QTest::newRow("order date, else creation") << "sortBy=date&sortDir=ASC" << "p1,p2,p3,p4" << 4;
        QTest::newRow("status words") << "sortBy=status&sortDir=ASC" << "p4,p1,p3,p2" << 4;
        QTest::newRow("unknown sort key") << "sortBy=drop%20table" << "p4,p3,p2,p1" << 4;
        QTest::newRow("status pending, trimmed and any case") << "status=pending" << "p2" << 1;
        QTest::newRow("status completed takes delivered") << "status=completed" << "p3,p1" << 2;
        QTest::newRow("status cancelled takes canceled") << "status=cancelled" << "p4" << 1;
        QTest::newRow("unknown status filters nothing") << "status=lost" << "p4,p3,p2,p1" << 4;
        QTest::newRow("gender Female, any case") << "gender=Female" << "p2" << 1;
        QTest::newRow("gender Other") << "gender=Other" << "p4" << 1;
        QTest::newRow("delivery") << "fulfillment=Delivery" << "p1" << 1;
        QTest::newRow("self-collection, also when unset") << "fulfillment=Self-Collection" << "p4,p3,p2" << 3;
        QTest::newRow("balance above 0, a credit is not") << "balance=Remaining%20Balance%20%3E%200" << "p4,p2" << 2;
        QTest::newRow("zero balance") << "balance=Fully%20Cleared%20(Zero%20Balance)" << "p1" << 1;
        QTest::newRow("unknown balance text") << "balance=Some" << "p4,p3,p2,p1" << 4;
        QTest::newRow("birthday month-day") << "birthday=" + farBirthday().toString(QStringLiteral("MM-dd")) << "p1" << 1;
        QTest::newRow("birthday today") << "birthday=today" << "p2" << 1;
        QTest::newRow("birthday this week") << "birthday=this_week" << "p2" << 1;
        QTest::newRow("birthday this month") << "birthday=this_month" << "p2" << 1;
        QTest::newRow("birthday unreadable value") << "birthday=yesterday" << "p4,p3,p2,p1" << 4;
        QTest::newRow("date range on the order date") << "dateFrom=2026-01-15&dateTo=2026-03-01" << "p3,p2" << 2;
        QTest::newRow("only a from date") << "dateFrom=2026-03-02" << "p4" << 1;
        QTest::newRow("search, any case") << "q=BIL" << "p2" << 1;
        QTest::newRow("search a number") << "q=0300" << "p1" << 1;
        QTest::newRow("search a serial") << "q=sr8" << "p2" << 1;
        QTest::newRow("page 2 of 2") << "sortBy=name&sortDir=ASC&page=2&limit=2" << "p2,p4" << 4;
        QTest::newRow("page past the end") << "page=9&limit=2" << "" << 4;
        QTest::newRow("filters together") << "status=completed&fulfillment=Delivery&q=al" << "p1" << 1;
    }
    void queryKeys() {
        QFETCH(QString, query);
        const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&") + query);
        QCOMPARE(r.status, 200);
        QTEST(idsOf(r), "ids");
        QTEST(int(r.data["total"].get<qint64>()), "total");
        QVERIFY(r.data["total"].is_number_integer());
    }

    void tiesGoByIdInBothDirections() {
        for (const char* id : {"t2", "t1", "t3"})
            add("repairing", Json{{"id", id}, {"name", "Same"}, {"balance", 5}});
        const ApiResponse up = call(QStringLiteral("GET"), QStringLiteral("/api/repairing?user_id=s1&q=same&sortBy=balance&sortDir=ASC"));
        QCOMPARE(idsOf(up), QStringLiteral("t1,t2,t3"));
        const ApiResponse down = call(QStringLiteral("GET"), QStringLiteral("/api/repairing?user_id=s1&q=same&sortBy=name&sortDir=DESC"));
        QCOMPARE(idsOf(down), QStringLiteral("t3,t2,t1"));
    }

    void listsFollowWritesAndDeletions() {
        QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/p2"),
                      Json::parse(R"({"user_id":"s1","status":"completed","balance":0})")).status, 200);
        QCOMPARE(idsOf(call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&status=pending"))), QString());
        QCOMPARE(idsOf(call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&status=completed"))),
                 QStringLiteral("p3,p2,p1"));
        QCOMPARE(call(QStringLiteral("DELETE"), QStringLiteral("/api/prescriptions/p3?user_id=s1")).status, 200);
        const ApiResponse after = call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1"));
        QCOMPARE(idsOf(after), QStringLiteral("p4,p2,p1"));
        QCOMPARE(after.data["total"].get<int>(), 3);
        // Repair jobs are a list of their own.
        QCOMPARE(idsOf(call(QStringLiteral("GET"), QStringLiteral("/api/repairing/?user_id=s1"))), QStringLiteral("r1"));
    }
};

QTEST_GUILESS_MAIN(TestCustomerLists)
#include "test_customer_lists.moc"
