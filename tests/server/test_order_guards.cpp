// The backend's guards on the money of glasses orders and repair jobs, whatever copy of a record a
// writer held: every write of an order or a job takes its version, and one built from an older
// version than the stored one changes nothing (409); a write without a version is taken as before.
// The sales taken for an order or a job never come to more than it costs, on any path that records
// one: a sale, an edit of a sale, a write sent again from the write queue.
#include "core/api_service.h"
#include "core/json.h"
#include "support/api_calls.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QtTest>

using apicalls::call;

namespace {

QString collectionPath(const QString& kind) { return QStringLiteral("/api/") + kind; }

Json storedRecord(const QString& kind, const QString& id) {
    return call(QStringLiteral("GET"), collectionPath(kind) + QLatin1Char('/') + id).data;
}

// A sale of `amount` taken for the order or job of `serial` (`type` "prescription" or "repairing").
ApiResponse recordSale(const char* type, const char* serial, double amount, const QString& key = {}) {
    RequestOptions options;
    options.idempotencyKey = key;
    Json body{{"user_id", "s1"}, {"name", "Ali"}, {"serial", serial}, {"type", type}, {"amount", amount},
              {"products_json", "[]"}};
    if (key.isEmpty()) return call(QStringLiteral("POST"), QStringLiteral("/api/sales"), body);
    return QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt, body, options));
}

// The sum of the shop's sales taken for `serial`, as the sales list reads them.
double salesFor(const char* serial) {
    const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/sales"), std::nullopt, Json{{"limit", 1000}});
    double sum = 0;
    for (const Json& row : r.data["data"])
        if (json::text(row, "serial") == QLatin1String(serial)) sum += json::number(row, "amount");
    return sum;
}

} // namespace

class TestOrderGuards : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("s1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // Both kinds, through each path that changes one (the repair job's own PUT, the shared PATCH).
    void aWriteFromAnOlderCopyChangesNothing_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("method");
        QTest::newRow("order, PUT") << "prescriptions" << "PUT";
        QTest::newRow("order, PATCH") << "prescriptions" << "PATCH";
        QTest::newRow("repair job, PUT") << "repairing" << "PUT";
        QTest::newRow("repair job, PATCH") << "repairing" << "PATCH";
    }
    void aWriteFromAnOlderCopyChangesNothing() {
        QFETCH(QString, kind);
        QFETCH(QString, method);
        const QString item = collectionPath(kind) + QStringLiteral("/o1");
        // A client's own version is not taken: a new record starts at 1.
        const ApiResponse created = call(QStringLiteral("POST"), collectionPath(kind),
                                         Json{{"id", "o1"}, {"user_id", "s1"}, {"status", "pending"}, {"balance", 2000},
                                              {"version", 7}});
        QCOMPARE(created.status, 201);
        QCOMPARE(json::integer(created.data["data"], "version"), 1);

        // The version read: taken, and the record moves on.
        ApiResponse r = call(method, item, Json{{"status", "completed"}, {"balance", 0}, {"version", 1}});
        QCOMPARE(r.status, 200);
        QCOMPARE(json::integer(r.data["data"], "version"), 2);
        // The same older copy again: refused with a message, nothing written.
        r = call(method, item, Json{{"status", "pending"}, {"balance", 2000}, {"version", 1}});
        QCOMPARE(r.status, 409);
        QVERIFY2(!r.message().isEmpty(), qPrintable(json::dump(r.data)));
        Json stored = storedRecord(kind, QStringLiteral("o1"));
        QCOMPARE(json::text(stored, "status"), QStringLiteral("completed"));
        QCOMPARE(json::integer(stored, "version"), 2);
        // A version from the future is no version read either.
        QCOMPARE(call(method, item, Json{{"status", "pending"}, {"version", 3}}).status, 409);
        // A version that is no whole number from 0 is refused as such.
        for (const Json& bad : {Json("2"), Json(-1), Json(1.5)})
            QCOMPARE(call(method, item, Json{{"status", "pending"}, {"version", bad}}).status, 400);
        // No version (or null): taken as before, and counted.
        r = call(method, item, Json{{"remarks", "by an older writer"}});
        QCOMPARE(r.status, 200);
        QCOMPARE(json::integer(r.data["data"], "version"), 3);
        r = call(method, item, Json{{"remarks", "null"}, {"version", nullptr}});
        QCOMPARE(r.status, 200);
        QCOMPARE(json::integer(r.data["data"], "version"), 4);
        // The version the server answered is the one the next change brings.
        QCOMPARE(call(method, item, Json{{"status", "pending"}, {"version", 4}}).status, 200);
        stored = storedRecord(kind, QStringLiteral("o1"));
        QCOMPARE(json::text(stored, "status"), QStringLiteral("pending"));
        QCOMPARE(json::integer(stored, "version"), 5);
    }

    // Order: 3200 less a discount to 3000; repair job: 800. Whatever is sent, and however often,
    // its sales stop at what it costs; a refund always goes through.
    void salesNeverComeAboveWhatItCosts_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("cost");
        QTest::newRow("glasses order") << "prescriptions" << "prescription" << 3000.0;
        QTest::newRow("repair job") << "repairing" << "repairing" << 800.0;
    }
    void salesNeverComeAboveWhatItCosts() {
        QFETCH(QString, kind);
        QFETCH(QString, type);
        QFETCH(double, cost);
        const QByteArray t = type.toLatin1();
        QCOMPARE(call(QStringLiteral("POST"), collectionPath(kind),
                      Json{{"id", "o1"}, {"user_id", "s1"}, {"serial", "21"}, {"total_amount", kind == QLatin1String("repairing") ? 800 : 3200},
                           {"discount", 3000}, {"advance_amount", 300}, {"status", "pending"}})
                     .status,
                 201);
        QCOMPARE(recordSale(t, "21", 300).status, 201);         // the advance
        QCOMPARE(recordSale(t, "21", cost - 300).status, 201);  // the balance at completion
        // The balance again (a second completion, or one replayed from another copy): refused.
        const ApiResponse twice = recordSale(t, "21", cost - 300);
        QCOMPARE(twice.status, 409);
        QVERIFY2(twice.message().contains(QStringLiteral("21")), qPrintable(twice.message()));
        QCOMPARE(recordSale(t, "21", 0.01).status, 409);
        QCOMPARE(salesFor("21"), cost);
        // The same write sent again with its key is the one record it made, not a refusal.
        QCOMPARE(recordSale(t, "22", 100, QStringLiteral("k1")).status, 201); // no such order: not bounded
        QCOMPARE(recordSale(t, "22", 100, QStringLiteral("k1")).status, 201);
        QCOMPARE(salesFor("22"), 100.0);
        // A refund lowers them; what it gave back may be taken again, and no more.
        QCOMPARE(recordSale(t, "21", -200).status, 201);
        const ApiResponse added = recordSale(t, "21", 200);
        QCOMPARE(added.status, 201);
        QCOMPARE(recordSale(t, "21", 1).status, 409);
        QCOMPARE(salesFor("21"), cost);
        // An edit of a sale that would raise them is refused too; one that lowers them is taken.
        const QString sale = QStringLiteral("/api/sales/") + json::text(added.data["data"], "id");
        QCOMPARE(call(QStringLiteral("PUT"), sale, Json{{"amount", 250}}).status, 409);
        QCOMPARE(call(QStringLiteral("PUT"), sale, Json{{"amount", 150}}).status, 200);
        QCOMPARE(salesFor("21"), cost - 50);
        // Sales of another kind, or of another shop's order, are not its payments.
        QCOMPARE(recordSale(type == QLatin1String("repairing") ? "prescription" : "repairing", "21", 5000).status, 201);
        QCOMPARE(recordSale("pos", "21", 5000).status, 201);
        // An order that states no total holds its payments to nothing.
        QCOMPARE(call(QStringLiteral("POST"), collectionPath(kind), Json{{"id", "o2"}, {"user_id", "s1"}, {"serial", "23"}}).status, 201);
        QCOMPARE(recordSale(t, "23", 5000).status, 201);
    }
};

QRD_TEST_MAIN(TestOrderGuards)
#include "test_order_guards.moc"
