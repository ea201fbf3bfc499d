// The backend's guards on the money of glasses orders and repair jobs, whatever copy of a record a
// writer held: every write of an order or a job takes its version, and one built from an older
// version than the stored one changes nothing (409); a write without a version is taken as before.
// The sales taken for an order or a job never come to more than it costs, on any path that records
// one: a sale, an edit of a sale, a write sent again from the write queue. Which sales are an
// order's is read one way (its kind and serial spelt in any case and with blanks, the serial as a
// number too, in its shop, jobs of one serial told apart by name), and a completion's sale records
// what that leaves owed, once, whatever amount the desk sent.
#include "core/api_service.h"
#include "core/json.h"
#include "support/api_calls.h"
#include "support/app_fixture.h"
#include "support/json_metatype.h"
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

// The shop's records and sales of a case: each a JSON object posted by the owner of its
// `user_id` ("s1" unless it says), to /api/<collection> for a record, to /api/sales for a sale.
ApiResponse postAs(const QString& path, Json body) {
    if (!body.contains("user_id")) body["user_id"] = "s1";
    if (path == QLatin1String("/api/sales") && !body.contains("products_json")) body["products_json"] = "[]";
    if (!body.contains("name")) body["name"] = "Ali";
    return call(QStringLiteral("POST"), path, body);
}

// The sum of the amounts of the shop's stored sales, and whether one still holds the
// completion's marker.
double shopSalesSum(bool* marked = nullptr) {
    const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/sales"), std::nullopt, Json{{"limit", 1000}});
    double sum = 0;
    for (const Json& row : r.data["data"]) {
        sum += json::number(row, "amount");
        if (marked && row.contains("settles_balance")) *marked = true;
    }
    return sum;
}

// A completion's sale as the customer list sends it: the desk's amount, asking for what is owed.
Json settling(const char* type, const Json& serial, double deskAmount) {
    return Json{{"user_id", "s1"},
                {"name", "Ali"},
                {"serial", serial},
                {"type", type},
                {"amount", deskAmount},
                {"settles_balance", true},
                {"products_json", Json::array({Json{{"product", "Repairing Charges"}, {"amount", std::to_string(deskAmount)}}}).dump()}};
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

    // Which sales are an order's payments, read one way. Each case: records, then sales with the
    // status each must get ("expect"); the shop's stored sales then add up to those taken.
    // Order 21 costs 500, repair job 21 800, repair job R6 900; shop s2 has an order 21 of 5000.
    void oneReadingOfTheSalesOfAnOrder_data() {
        QTest::addColumn<QList<Json>>("records"); // {"collection", ...record}
        QTest::addColumn<QList<Json>>("sales");
        const Json order{{"collection", "prescriptions"}, {"id", "o21"}, {"serial", "21"}, {"total_amount", 500}};
        const Json job{{"collection", "repairing"}, {"id", "r21"}, {"serial", "21"}, {"total_amount", "800"}};
        const auto sale = [](const char* type, const Json& serial, double amount, int expect) {
            return Json{{"type", type}, {"serial", serial}, {"amount", amount}, {"expect", expect}};
        };
        QTest::newRow("type in another case, with blanks")
            << QList<Json>{order}
            << QList<Json>{sale("prescription", "21", 300, 201), sale(" Prescription", "21", 200, 201),
                           sale("PRESCRIPTION\t", "21", 1, 409)};
        QTest::newRow("serial as a number")
            << QList<Json>{order}
            << QList<Json>{sale("prescription", 21, 300, 201), sale("prescription", 21, 300, 409),
                           sale("prescription", "21", 200, 201), sale("prescription", 21, 1, 409)};
        QTest::newRow("serial with blanks")
            << QList<Json>{Json{{"collection", "repairing"}, {"id", "r6"}, {"serial", "R6"}, {"total_amount", 900}}}
            << QList<Json>{sale("Repairing", "R6 ", 900, 201), sale("repairing", " R6", 1, 409), sale("repairing", "r6", 1, 201)};
        QTest::newRow("an order and a repair job of one serial")
            << QList<Json>{order, job}
            << QList<Json>{sale("repairing", "21", 800, 201), sale("prescription", "21", 500, 201),
                           sale("prescription", "21", 1, 409), sale("repairing", "21", 1, 409)};
        Json theirs = order;
        theirs["user_id"] = "s2";
        theirs["total_amount"] = 5000;
        Json theirSale = sale("prescription", "21", 5000, 201);
        theirSale["user_id"] = "s2";
        QTest::newRow("two shops' orders of one serial")
            << QList<Json>{order, theirs}
            << QList<Json>{theirSale, sale("prescription", "21", 500, 201), sale("prescription", "21", 1, 409)};
        QTest::newRow("amounts of no cent")
            << QList<Json>{order}
            << QList<Json>{sale("prescription", "21", 0.004, 400), sale("repairing", "7", 1e-9, 400),
                           sale("prescription", "21", 0, 400), sale(" prescription", "21", -0.001, 400),
                           sale("prescription", "21", 0.005, 201), sale("product", "21", 0, 201)};
        Json faisal{{"collection", "repairing"}, {"id", "na1"}, {"serial", "N/A"}, {"name", "Faisal"}, {"total_amount", 900}};
        Json omar{{"collection", "repairing"}, {"id", "na2"}, {"serial", "N/A"}, {"name", "Omar"}, {"total_amount", 300}};
        Json faisalPaid = sale("repairing", "N/A", 500, 201), omarPaid = sale("repairing", "N/A", 300, 201),
             omarAgain = sale("repairing", "N/A", 1, 409);
        faisalPaid["name"] = " faisal";
        omarPaid["name"] = omarAgain["name"] = "Omar";
        QTest::newRow("jobs without a serial, told apart by name")
            << QList<Json>{faisal, omar} << QList<Json>{faisalPaid, omarPaid, omarAgain};
    }
    void oneReadingOfTheSalesOfAnOrder() {
        QFETCH(QList<Json>, records);
        QFETCH(QList<Json>, sales);
        for (Json record : records) {
            const QString path = QStringLiteral("/api/") + QString::fromStdString(record["collection"].get<std::string>());
            record.erase("collection");
            signInAsOwner(server, QString::fromStdString(record.value("user_id", std::string("s1"))));
            QCOMPARE(postAs(path, record).status, 201);
        }
        double taken = 0;
        for (Json sale : sales) {
            const int expect = sale["expect"].get<int>();
            sale.erase("expect");
            const QString shop = QString::fromStdString(sale.value("user_id", std::string("s1")));
            signInAsOwner(server, shop);
            const ApiResponse r = postAs(QStringLiteral("/api/sales"), sale);
            QVERIFY2(r.status == expect, qPrintable(QStringLiteral("%1: %2 %3").arg(json::dump(sale)).arg(r.status).arg(r.message())));
            if (expect == 201 && shop == QLatin1String("s1")) taken += sale["amount"].get<double>();
        }
        signInAsOwner(server, QStringLiteral("s1"));
        QCOMPARE(shopSalesSum(), taken);
    }

    // A completion's sale records what is still owed: the cost less the sales read as above,
    // whatever the desk sent, and nothing when nothing is owed. Without an order to read (none of
    // that serial, or one without a total) the desk's amount is taken.
    void aCompletionRecordsWhatIsStillOwed_data() {
        QTest::addColumn<Json>("record"); // {"collection", ...}, or null
        QTest::addColumn<QList<Json>>("paid");
        QTest::addColumn<Json>("completion");
        QTest::addColumn<double>("recorded"); // 0: nothing
        const Json order{{"collection", "prescriptions"}, {"id", "o21"}, {"serial", "21"}, {"total_amount", 3200}, {"discount", 3000}};
        const Json oldJob{{"collection", "repairing"}, {"id", "r6"}, {"serial", "R6"}, {"total_amount", "900"},
                          {"advance_amount", "300"}, {"balance", "600"}};
        const auto paid = [](const char* type, const Json& serial, double amount) {
            return Json{{"type", type}, {"serial", serial}, {"amount", amount}};
        };
        QTest::newRow("order, something owed") << order << QList<Json>{paid("prescription", "21", 1000)}
                                               << settling("prescription", "21", 2200) << 2000.0;
        QTest::newRow("order, the desk's copy out of date")
            << order << QList<Json>{paid("prescription", 21, 1000), paid("Prescription ", "21", 500)}
            << settling("prescription", "21", 2000) << 1500.0;
        QTest::newRow("job of an earlier release, its advance never recorded")
            << oldJob << QList<Json>{paid("Repairing", "R6 ", 100)} << settling("repairing", "R6", 900) << 800.0;
        QTest::newRow("nothing owed") << oldJob << QList<Json>{paid("repairing", "R6", 900)}
                                      << settling("repairing", "R6", 600) << 0.0;
        QTest::newRow("no total: the desk's amount")
            << Json{{"collection", "repairing"}, {"id", "r7"}, {"serial", "7"}} << QList<Json>{paid("repairing", "7", 300)}
            << settling("repairing", "7", 250) << 250.0;
        QTest::newRow("no such order: the desk's amount") << Json() << QList<Json>{} << settling("repairing", "99", 150) << 150.0;
        QTest::newRow("no such order, the desk's amount of no cent")
            << Json() << QList<Json>{} << settling("prescription", "99", 0.001) << 0.0;
    }
    void aCompletionRecordsWhatIsStillOwed() {
        QFETCH(Json, record);
        QFETCH(QList<Json>, paid);
        QFETCH(Json, completion);
        QFETCH(double, recorded);
        if (record.is_object()) {
            const QString path = QStringLiteral("/api/") + QString::fromStdString(record["collection"].get<std::string>());
            record.erase("collection");
            QCOMPARE(postAs(path, record).status, 201);
        }
        for (const Json& sale : paid) QCOMPARE(postAs(QStringLiteral("/api/sales"), sale).status, 201);
        const double before = shopSalesSum();
        const ApiResponse r = call(QStringLiteral("POST"), QStringLiteral("/api/sales"), completion);
        bool marked = false;
        if (recorded > 0) {
            QCOMPARE(r.status, 201);
            const Json& stored = r.data["data"];
            QCOMPARE(json::number(stored, "amount"), recorded);
            QVERIFY(!stored.contains("settles_balance"));
            const Json items = Json::parse(stored["products_json"].get<std::string>());
            QCOMPARE(json::number(items[0], "amount"), recorded);
            QCOMPARE(shopSalesSum(&marked), before + recorded);
            QVERIFY(!marked);
            // Completed again (a re-completion, another desk's): nothing more is owed.
            const ApiResponse again = call(QStringLiteral("POST"), QStringLiteral("/api/sales"), completion);
            if (record.is_object() && record.contains("total_amount")) {
                QCOMPARE(again.status, 200);
                QCOMPARE(again.data.value("recorded", Json()), Json(false));
                QCOMPARE(shopSalesSum(), before + recorded);
            }
        } else {
            QCOMPARE(r.status, 200);
            QCOMPARE(r.data.value("recorded", Json()), Json(false));
            QVERIFY2(r.message().startsWith(QStringLiteral("Nothing is owed")), qPrintable(r.message()));
            QCOMPARE(shopSalesSum(), before);
        }
    }

    // Sent again under its idempotency key (a replay after a lost answer), a completion is
    // answered as the first time and records once; several at once record what is owed once.
    void aCompletionIsRecordedOnce() {
        QCOMPARE(postAs(QStringLiteral("/api/repairing"), Json{{"id", "r6"}, {"serial", "R6"}, {"total_amount", 900}}).status, 201);
        QCOMPARE(postAs(QStringLiteral("/api/sales"), Json{{"type", "repairing"}, {"serial", "R6"}, {"amount", 300}}).status, 201);
        RequestOptions keyed;
        keyed.idempotencyKey = QStringLiteral("complete-r6");
        const auto send = [&](const RequestOptions& options) {
            return QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt,
                                                              settling("repairing", "R6", 900), options));
        };
        const ApiResponse first = send(keyed);
        QCOMPARE(first.status, 201);
        QCOMPARE(json::number(first.data["data"], "amount"), 600.0);
        const ApiResponse resent = send(keyed);
        QCOMPARE(resent.status, 201);
        QCOMPARE(json::text(resent.data["data"], "id"), json::text(first.data["data"], "id"));
        QCOMPARE(shopSalesSum(), 900.0);

        QCOMPARE(postAs(QStringLiteral("/api/repairing"), Json{{"id", "r8"}, {"serial", "8"}, {"total_amount", 700}}).status, 201);
        std::vector<QCoro::Task<ApiResponse>> sending;
        for (int i = 0; i < 6; ++i)
            sending.push_back(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt,
                                                          settling("repairing", "8", 700), RequestOptions()));
        int recordedOnce = 0, nothingOwed = 0;
        for (auto& task : sending) {
            const ApiResponse r = QCoro::waitFor(std::move(task));
            if (r.status == 201 && json::number(r.data["data"], "amount") == 700.0) ++recordedOnce;
            if (r.status == 200 && r.data.value("recorded", Json()) == Json(false)) ++nothingOwed;
        }
        QCOMPARE(recordedOnce, 1);
        QCOMPARE(nothingOwed, 5);
        QCOMPARE(shopSalesSum(), 1600.0);
    }
};

QRD_TEST_MAIN(TestOrderGuards)
#include "test_order_guards.moc"
