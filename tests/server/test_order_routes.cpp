// The local backend's paths behind saving a glasses order: the shop's serial counter (peek and
// next), the stock a new order takes out, the frame and lens stock corrections, the vendor ledger
// entry that moves the vendor's balance, and the sale rows read back.
#include "core/api_service.h"
#include "core/json.h"
#include "support/api_calls.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QtTest>

using apicalls::call;

namespace {


// The body is parsed before the call, so a test can write its JSON as plain text and the request
// still carries a Json value.
ApiResponse postText(const char* path, const char* body) {
    return call(QStringLiteral("POST"), QString::fromLatin1(path), Json::parse(body));
}

// Folds status, type and value into one text, so a single QCOMPARE tells a refusal ("HTTP 403")
// from a serial ("3"). The shop argument only fills user_id in the query; who is asking depends on
// the last signInAsOwner, and the refusal check relies on the two being able to differ.
QString serialAnswer(const char* path, const char* shop = "s1") {
    const ApiResponse r = call(QStringLiteral("GET"), QString::fromLatin1(path) + QStringLiteral("?user_id=") + QString::fromLatin1(shop));
    if (r.status != 200) return QStringLiteral("HTTP %1").arg(r.status);
    const Json* v = json::member(r.data, "nextSerial");
    // The serial must be a JSON string: a number 1 or a missing member gives the marker instead,
    // which no expected value matches.
    return v && v->is_string() ? json::valueText(*v) : QStringLiteral("<not a text>");
}

// Reads the count back with its own GET, so a check sees what the backend kept and not what a
// write answered. The member differs by path: stock_quantity for frames, quantity for lenses.
qint64 stockOf(const char* path, const char* member) {
    const ApiResponse r = call(QStringLiteral("GET"), QString::fromLatin1(path));
    return json::integer(r.data, member);
}

} // namespace

// One server runs for the whole class, while each test gets a fresh fixture, a reset backend and a
// sign-in as the owner of s1. Tests create their own records through the same routes they check,
// so none depends on what another left behind.
class TestOrderRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    // Built in init() and dropped in cleanup(), so it lives for one test or one data row, not as
    // long as the class object.
    std::unique_ptr<AppFixture> fx;

private slots:
    // Qt Test calls this once before the tests; if the check fails, no test function runs.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // Needed before every data row too: adjustStock() creates F1 again for each row and
        // expects 201, and the serial test expects the counter to start at 1.
        QVERIFY(server.reset());
        // Every test starts as s1. One that signs in as another shop has to sign back in before it
        // reads records of s1.
        signInAsOwner(server, QStringLiteral("s1"));
    }
    // Qt Test runs this after a failed check as well, so a sign-in as s2 does not reach the next
    // test. The sign-out comes while the fixture still exists.
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // A peek shows the number the following next will hand out; next hands it out and moves on.
    // From a fresh counter the answers run 1, 1, 1, 2, 3.
    void serialCounterIsPerShopAndNextReservesOnce() {
        QCOMPARE(serialAnswer("/api/serial/peek"), QStringLiteral("1"));
        QCOMPARE(serialAnswer("/api/serial/peek"), QStringLiteral("1")); // a peek uses nothing up
        QCOMPARE(serialAnswer("/api/serial/next"), QStringLiteral("1")); // equal to the peek before it
        QCOMPARE(serialAnswer("/api/serial/next"), QStringLiteral("2")); // never the same twice
        QCOMPARE(serialAnswer("/api/serial/peek"), QStringLiteral("3"));
        // Another shop counts on its own; the query cannot name a shop other than the caller's.
        signInAsOwner(server, QStringLiteral("s2"));
        QCOMPARE(serialAnswer("/api/serial/next", "s2"), QStringLiteral("1"));
        // The query falls back to s1 while s2 is signed in, so the named shop is not the caller's.
        QCOMPARE(serialAnswer("/api/serial/next"), QStringLiteral("HTTP 403"));
        signInAsOwner(server, QStringLiteral("s1"));
        // Still 3: neither the serial given to s2 nor the refused request moved the counter of s1.
        QCOMPARE(serialAnswer("/api/serial/peek"), QStringLiteral("3"));
    }

    // An order lists its stock ids in frame_id and lens_id, joined by "|||", and each listing of a
    // known id takes one piece out. The counts carry over from order to order within this test, so
    // the order of the steps matters.
    void newOrderTakesItsStockOut() {
        QCOMPARE(postText("/api/inventory/frames", R"j({"id":"F1","user_id":"s1","stock_quantity":3})j").status, 201);
        QCOMPARE(postText("/api/inventory/frames", R"j({"id":"F2","user_id":"s1","stock_quantity":0})j").status, 201);
        QCOMPARE(postText("/api/inventory/lens", R"j({"id":"R1","user_id":"s1","quantity":5})j").status, 201);
        QCOMPARE(postText("/api/inventory/lens", R"j({"id":"L1","user_id":"s1","quantity":2})j").status, 201);
        // One pair: a frame and two lenses.
        QCOMPARE(postText("/api/prescriptions", R"j({"user_id":"s1","name":"A","frame_id":"F1","lens_id":"R1|||L1"})j").status, 201);
        // F1 goes from 3 to 2, R1 from 5 to 4 and L1 from 2 to 1.
        QCOMPARE(stockOf("/api/inventory/frames/F1", "stock_quantity"), 2);
        QCOMPARE(stockOf("/api/inventory/lens/R1", "quantity"), 4);
        QCOMPARE(stockOf("/api/inventory/lens/L1", "quantity"), 1);
        // Two pairs, typed parts, a frame with none left (it goes below 0) and one that is gone.
        QCOMPARE(postText("/api/prescriptions",
                      R"j({"user_id":"s1","name":"B","frame_id":"F2|||custom|||F9","lens_id":"R1|||custom|||null|||R1"})j")
                     .status,
                 201);
        // F2 had 0 and goes to -1; "custom" and the unknown F9 are passed over without failing the
        // order.
        QCOMPARE(stockOf("/api/inventory/frames/F2", "stock_quantity"), -1);
        // R1 is listed twice, so it drops from 4 to 2; the "custom" and "null" parts take nothing.
        QCOMPARE(stockOf("/api/inventory/lens/R1", "quantity"), 2);
        // Typed frame and lenses only: nothing moves.
        QCOMPARE(postText("/api/prescriptions", R"j({"user_id":"s1","name":"C","frame_id":"","lens_id":null})j").status, 201);
        // An empty frame_id and a null lens_id are both accepted as no stock item, so F1 keeps the
        // 2 left by the first order.
        QCOMPARE(stockOf("/api/inventory/frames/F1", "stock_quantity"), 2);
        // An edit moves nothing here: the form sends its corrections.
        const ApiResponse list = call(QStringLiteral("GET"), QStringLiteral("/api/prescriptions?user_id=s1&q=A"));
        // The id of the first order was not kept, so the order is found by its customer name.
        const QString id = json::text(list.data["data"][0], "id");
        QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/") + id,
                      Json::parse(R"j({"frame_id":"F2","lens_id":"R1|||L1"})j")).status,
                 200);
        // The edit swaps F1 for F2, yet F2 is not taken out again and F1 is not put back.
        QCOMPARE(stockOf("/api/inventory/frames/F2", "stock_quantity"), -1);
        QCOMPARE(stockOf("/api/inventory/frames/F1", "stock_quantity"), 2);
    }

    // The rows count on the stock that adjustStock() creates: F1 with 3, F0 with 0 and R1 with 5.
    // The answer column holds the new quantity for a 200 and the message for a refusal; an empty
    // one leaves the message unchecked.
    void adjustStock_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("answer");
        QTest::newRow("frame back into stock") << "/api/inventory/frames/adjust-stock" << R"j({"frameId":"F1","delta":1})j" << 200 << "4";
        // Frame stock has no floor at 0 here either: 0 - 1 is answered as -1.
        QTest::newRow("frame below 0") << "/api/inventory/frames/adjust-stock" << R"j({"frameId":"F0","delta":-1})j" << 200 << "-1";
        QTest::newRow("lens out") << "/api/inventory/lens/adjust-stock" << R"j({"lensId":"R1","delta":-1})j" << 200 << "4";
        QTest::newRow("unknown frame") << "/api/inventory/frames/adjust-stock" << R"j({"frameId":"F9","delta":1})j" << 404 << "Frame not found";
        QTest::newRow("no frame id") << "/api/inventory/frames/adjust-stock" << R"j({"delta":1})j" << 400 << "frameId is required";
        QTest::newRow("delta not whole") << "/api/inventory/frames/adjust-stock" << R"j({"frameId":"F1","delta":0.5})j" << 400
                                         << "delta must be a whole number";
        QTest::newRow("another shop named") << "/api/inventory/frames/adjust-stock"
                                            << R"j({"frameId":"F1","delta":1,"user_id":"s2"})j" << 403 << "";
    }
    void adjustStock() {
        QFETCH(QString, path);
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(QString, answer);
        QCOMPARE(postText("/api/inventory/frames", R"j({"id":"F1","user_id":"s1","stock_quantity":3})j").status, 201);
        QCOMPARE(postText("/api/inventory/frames", R"j({"id":"F0","user_id":"s1","stock_quantity":0})j").status, 201);
        QCOMPARE(postText("/api/inventory/lens", R"j({"id":"R1","user_id":"s1","quantity":5})j").status, 201);
        // No user_id in the body: the shop is the caller's.
        const ApiResponse r = call(QStringLiteral("POST"), path, Json::parse(body.toStdString()));
        QCOMPARE(r.status, status);
        // The new quantity is compared as text because the same column also holds messages.
        if (status == 200) QCOMPARE(json::valueText(r.data["newQty"]), answer);
        else if (!answer.isEmpty()) QCOMPARE(r.message(), answer);
    }

    // A purchase raises what the vendor's balance shows and a payment lowers it: 250 + 1200.5 =
    // 1450.5, then 1450.5 - 450.5 = 1000. The balance is read from the vendor each time, not from
    // the ledger answer.
    void ledgerEntryMovesTheVendorBalance() {
        QCOMPARE(postText("/api/vendors", R"j({"id":"v1","user_id":"s1","name":"Lab","opening_balance":250.0})j").status, 201);
        // The order form's entry: vendor_id as text, a serial, no id or date of its own.
        ApiResponse r = postText("/api/vendors/ledger",
                             R"j({"user_id":"s1","vendor_id":"v1","serial":"7","transaction_type":"Purchase","amount":1200.5,)j"
                             R"j("tracking_id":"TRD-7","description":"Auto-linked: Outsourced order for customer 'A'"})j");
        QCOMPARE(r.status, 201);
        const Json entry = r.data["data"];
        // The body sent no id, so the backend has to make one. The type is tested first because
        // get<std::string>() needs a string.
        QVERIFY(entry["id"].is_string() && !entry["id"].get<std::string>().empty());
        // The date is filled in as well, to the second, with a T and no zone or fraction.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                     .match(json::text(entry, "date")).hasMatch(),
                 qPrintable(json::text(entry, "date")));
        QCOMPARE(json::text(entry, "serial"), QStringLiteral("7"));
        QCOMPARE(json::number(call(QStringLiteral("GET"), QStringLiteral("/api/vendors/v1")).data, "current_balance"), 1450.5);
        r = postText("/api/vendors/ledger", R"j({"user_id":"s1","vendor_id":"v1","transaction_type":"Payment","amount":450.5})j");
        QCOMPARE(r.status, 201);
        const Json vendor = call(QStringLiteral("GET"), QStringLiteral("/api/vendors/v1")).data;
        // The type is checked apart from the value, so a balance kept as text fails here.
        QVERIFY(vendor["current_balance"].is_number());
        QCOMPARE(json::number(vendor, "current_balance"), 1000.0);
    }

    // Each row spoils one thing in an otherwise valid entry of 5 for v1. Unlike the stock
    // corrections, the ledger does not fall back on the caller's shop: a missing or null user_id
    // is a 400.
    void ledgerRefusals_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown vendor") << R"j({"user_id":"s1","vendor_id":"v9","transaction_type":"Purchase","amount":5})j" << 404;
        QTest::newRow("no user_id") << R"j({"vendor_id":"v1","transaction_type":"Purchase","amount":5})j" << 400;
        QTest::newRow("null user_id") << R"j({"user_id":null,"vendor_id":"v1","transaction_type":"Purchase","amount":5})j" << 400;
        QTest::newRow("amount 0") << R"j({"user_id":"s1","vendor_id":"v1","transaction_type":"Purchase","amount":0})j" << 400;
        QTest::newRow("amount unreadable") << R"j({"user_id":"s1","vendor_id":"v1","transaction_type":"Purchase","amount":"x"})j" << 400;
        QTest::newRow("another type") << R"j({"user_id":"s1","vendor_id":"v1","transaction_type":"Refund","amount":5})j" << 400;
    }
    void ledgerRefusals() {
        QFETCH(QString, body);
        QFETCH(int, status);
        // With no ledger entry yet, the opening balance is also the current one.
        QCOMPARE(postText("/api/vendors", R"j({"id":"v1","user_id":"s1","name":"Lab","opening_balance":10})j").status, 201);
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger"), Json::parse(body.toStdString())).status,
                 status);
        QCOMPARE(json::number(call(QStringLiteral("GET"), QStringLiteral("/api/vendors/v1")).data, "current_balance"), 10.0); // its opening balance, untouched
    }

    void saleRowsCarryIdCreatedAtAndProducts() {
        Json sale = Json::parse(R"j({"user_id":"s1","name":"A","contact_number":"","serial":"7","remarks":"| ADV_PAID: 500",
            "type":"prescription","amount":500,"date":"2026-12-14 10:00:00"})j");
        // The products go out as text holding a JSON array, hence the dump(); the list answers
        // them as a real array under products.
        sale["products_json"] = Json::array({Json{{"product", "Prescription Frame & Lens (Advance Deposit)"}, {"amount", 500},
                                                  {"quantity", 1}}}).dump();
        const ApiResponse created = call(QStringLiteral("POST"), QStringLiteral("/api/sales"), sale);
        QCOMPARE(created.status, 201);
        const ApiResponse r = call(QStringLiteral("GET"), QStringLiteral("/api/sales?user_id=s1&page=1&limit=10"));
        QCOMPARE(r.status, 200);
        // The backend was reset, so the sale just created is the only row.
        const Json row = r.data["data"][0];
        QVERIFY(!json::text(row, "id").isEmpty());
        // Neither id nor created_at was in the body; both must come from the backend.
        QVERIFY(!json::text(row, "created_at").isEmpty());
        QCOMPARE(json::text(row["products"][0], "product"), QStringLiteral("Prescription Frame & Lens (Advance Deposit)"));
        QCOMPARE(json::integer(row["products"][0], "quantity"), 1);
    }
};

// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QRD_TEST_GUILESS_MAIN(TestOrderRoutes)
#include "test_order_routes.moc"
