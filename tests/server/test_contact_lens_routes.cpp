// The local backend's contact-lens list and stock change: the type filter, the search and the
// numeric sorts, the point of sale's barcode lookup on the same path, the stock PATCH (a change
// applied where it is stored, so two desks both count), the form's own ids and the expiry date
// stored as UTC.
#include "core/api_service.h"
#include "core/json.h"
#include "support/api_calls.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using apicalls::call;
using apicalls::idsOf;

namespace {


// The tests append to this path: a query string for the list, an id for one record, and an id with
// /stock for the stock change.
const QString kContactLensesPath = QStringLiteral("/api/inventory/contact-lenses");


} // namespace

// One server process runs for the whole class, but its data lasts for a single test or data row.
// Qt Test calls init and cleanup around each row, so a row may change c1 or c3 without the next
// one seeing it. The requests go through the backend and sign-in that init sets up, so a test can
// call the routes straight away as the owner of s1.
class TestContactLensRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    // The record is taken by value, so stamping the shop on it leaves the caller's Json alone. A
    // failed check returns from this helper only; init then goes on with its next line, and Qt
    // Test skips the test function.
    void add(Json record) {
        record["user_id"] = "s1";
        const ApiResponse r = call(QStringLiteral("POST"), kContactLensesPath, record);
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // The order matters: the fixture points at the server, the store is emptied, and the sign-in
    // comes before the first add, because the records are posted as that owner.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("s1"));
        // The stock tests count from this quantity of 12, so changing it changes their expected
        // numbers.
        add(Json::parse(R"({"id":"c1","brand":"Acuvue","lens_type":"Daily","sph":"-1.25","cyl":null,"base_curve":"8.5",
            "diameter":"14.2","quantity":12,"price":120.0,"barcode":"5551","created_at":"2026-01-01T00:00:00.000Z"})"));
        // The signed "+2.00" checks that the sort reads powers as numbers. As text, the plus sign
        // would put c2 before both minus values.
        add(Json::parse(R"({"id":"c2","brand":"Biofinity","lens_type":"Toric","sph":"+2.00","cyl":"-0.75","base_curve":"8.7",
            "diameter":"14.0","quantity":0,"price":300.5,"barcode":"77","created_at":"2026-01-02T00:00:00.000Z"})"));
        // This record sets several traps. Its brand holds c1's barcode, so a search for 5551 has
        // two hits to rank. Its "-10.00" would sort after "-1.25" as text but comes before it as a
        // number. Its 5.0 must come back as a whole number, and it has no cyl at all, where c1 has
        // null.
        add(Json::parse(R"({"id":"c3","brand":"Air Optix 5551","lens_type":"Monthly","sph":"-10.00","base_curve":"8.6",
            "diameter":"14.2","quantity":5.0,"price":99,"barcode":"9","created_at":"2026-01-03T00:00:00.000Z"})"));
        // The second shop gets a lens of the same brand as c1. The list totals stay at 3 and the
        // stock change answers 404 only if shops are kept apart. The sign-in then returns to s1
        // for the tests.
        signInAsOwner(server, QStringLiteral("s2"));
        QCOMPARE(call(QStringLiteral("POST"), kContactLensesPath, Json::parse(R"({"id":"x1","user_id":"s2","brand":"Acuvue"})")).status, 201);
        signInAsOwner(server, QStringLiteral("s1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // ids holds the expected page in order, joined by commas, while total counts the matches
    // before paging.
    void queries_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("ids");
        QTest::addColumn<int>("total");
        QTest::newRow("newest first") << "limit=10&page=1&sortBy=created_at&sortDir=DESC" << "c3,c2,c1" << 3;
        QTest::newRow("type exact") << "lens_type=Toric" << "c2" << 1;
        // The type filter compares case, unlike the search below, where "bio" finds Biofinity.
        QTest::newRow("type other case") << "lens_type=toric" << "" << 0;
        QTest::newRow("q brand") << "q=bio" << "c2" << 1;
        QTest::newRow("q type") << "q=month" << "c3" << 1;
        QTest::newRow("q cyl") << "q=-0.75" << "c2" << 1;
        // The plus sign is sent as %2B because a bare plus in a query string can be read as a
        // space.
        QTest::newRow("q plus sph") << "q=%2B2.00" << "c2" << 1;
        QTest::newRow("q barcode") << "q=77" << "c2" << 1;
        QTest::newRow("sph numeric") << "sortBy=sph&sortDir=ASC" << "c3,c1,c2" << 3;
        QTest::newRow("base curve desc") << "sortBy=base_curve&sortDir=desc" << "c2,c3,c1" << 3;
        // c2 leads with 14.0. c1 and c3 tie at 14.2 and follow in the order they were stored.
        QTest::newRow("diameter then seq") << "sortBy=diameter&sortDir=asc" << "c2,c1,c3" << 3;
        QTest::newRow("quantity") << "sortBy=quantity&sortDir=Asc" << "c2,c3,c1" << 3;
        QTest::newRow("page 2") << "limit=2&page=2" << "c1" << 3;
        // An unknown key falls back to newest first and drops the direction too: honouring ASC
        // would give c1,c2,c3.
        QTest::newRow("unknown sort") << "sortBy=nope&sortDir=ASC" << "c3,c2,c1" << 3;
        // The point of sale's lookup: an exact barcode first, then the other hits.
        QTest::newRow("barcode first") << "q=5551&limit=1" << "c1" << 2;
    }
    void queries() {
        QFETCH(QString, query);
        QFETCH(QString, ids);
        QFETCH(int, total);
        const ApiResponse r = call(QStringLiteral("GET"), kContactLensesPath + QStringLiteral("?user_id=s1&") + query);
        QCOMPARE(r.status, 200);
        QCOMPARE(idsOf(r), ids);
        QCOMPARE(r.data["total"].get<int>(), total);
        // The total is sent twice, at the top level and inside pageInfo, and the two must agree.
        QCOMPARE(r.data["pageInfo"]["total"].get<int>(), total);
        // Rows without a quantity pass; one sent as 5.0 would fail, which is the case c3 is seeded
        // for.
        for (const Json& row : r.data["data"]) QVERIFY(!row.contains("quantity") || row["quantity"].is_number_integer());
    }

    // Here 12 - 5 and the sent stock_quantity are both 7, so this test cannot tell which of them
    // was used. twoDesksBothCount can.
    void stockChangeAppliesTheDelta() {
        const ApiResponse r = call(QStringLiteral("PATCH"), kContactLensesPath + QStringLiteral("/c1/stock"),
                                   Json::parse(R"({"stock_quantity":7,"updated_at":"2026-05-01T10:00:00.000","delta":-5})"));
        QCOMPARE(r.status, 200);
        QCOMPARE(json::text(r.data, "id"), QStringLiteral("c1"));
        // Comparing the dumped text also rules out 7.0, which a numeric comparison would accept.
        QCOMPARE(r.data["quantity"].dump(), std::string("7"));
        QCOMPARE(json::text(r.data, "updated_at"), QStringLiteral("2026-05-01T10:00:00.000"));
    }

    void twoDesksBothCount() {
        // Both desks saw 12: one adds 3, the other removes 5.
        QCOMPARE(call(QStringLiteral("PATCH"), kContactLensesPath + QStringLiteral("/c1/stock"),
                      Json::parse(R"({"stock_quantity":15,"updated_at":"2026-05-01T10:00:00","delta":3})")).status, 200);
        // The second desk still sends 7, worked out from the old 12. The stored 15 less 5 gives
        // 10, so the delta has to win over stock_quantity.
        const ApiResponse r = call(QStringLiteral("PATCH"), kContactLensesPath + QStringLiteral("/c1/stock"),
                                   Json::parse(R"({"stock_quantity":7,"updated_at":"2026-05-01T10:00:01","delta":-5})"));
        QCOMPARE(r.data["quantity"].get<int>(), 10);
        // Reading the record again shows that 10 was stored and not merely put in the PATCH
        // answer.
        QCOMPARE(call(QStringLiteral("GET"), kContactLensesPath + QStringLiteral("/c1")).data["quantity"].get<int>(), 10);
    }

    void withoutDeltaTheQuantityIsStored() {
        const ApiResponse r = call(QStringLiteral("PATCH"), kContactLensesPath + QStringLiteral("/c3/stock"), Json::parse(R"({"stock_quantity":4})"));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.data["quantity"].dump(), std::string("4"));
        // With no updated_at in the body the server supplies its own time, marked as UTC, whereas
        // a sent time comes back unchanged.
        QVERIFY(json::text(r.data, "updated_at").endsWith(QLatin1Char('Z')));
    }

    void stockRefusals_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("unknown") << "nope" << QByteArray(R"({"stock_quantity":1})") << 404;
        // x1 exists, but in shop s2, and gets the same 404 as an id that does not exist.
        QTest::newRow("other shop") << "x1" << QByteArray(R"({"stock_quantity":1})") << 404;
        QTest::newRow("half quantity") << "c1" << QByteArray(R"({"stock_quantity":2.5})") << 400;
        QTest::newRow("text quantity") << "c1" << QByteArray(R"({"stock_quantity":"3"})") << 400;
        // A whole stock_quantity does not rescue a fractional delta.
        QTest::newRow("half delta") << "c1" << QByteArray(R"({"stock_quantity":3,"delta":0.5})") << 400;
        QTest::newRow("nothing") << "c1" << QByteArray(R"({"updated_at":"2026-01-01T00:00:00"})") << 400;
    }
    void stockRefusals() {
        QFETCH(QString, id);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const ApiResponse r = call(QStringLiteral("PATCH"), kContactLensesPath + QLatin1Char('/') + id + QStringLiteral("/stock"),
                                   Json::parse(body.toStdString()));
        QCOMPARE(r.status, status);
        QVERIFY(!r.message().isEmpty());
        // Whichever lens the row aimed at, c1 must still hold its seeded 12, so a refused change
        // leaves no partial write there.
        QCOMPARE(call(QStringLiteral("GET"), kContactLensesPath + QStringLiteral("/c1")).data["quantity"].get<int>(), 12);
    }

    void formIdsAndExpiry() {
        const QString uuid = QStringLiteral("0b7f6c1e-8a3a-4c55-9d8e-2f7a1c0d9e11");
        Json body = Json::parse(R"({"user_id":"s1","brand":"X","expiry_date":"2025-02-28T19:00:00.000"})");
        // The caller chooses the id, and the POST must keep it.
        body["id"] = uuid.toStdString();
        ApiResponse r = call(QStringLiteral("POST"), kContactLensesPath, body);
        QCOMPARE(r.status, 201);
        QCOMPARE(json::text(r.data["data"], "id"), uuid);
        // Only the Z is added; the clock time is not shifted from any local zone.
        QCOMPARE(json::text(r.data["data"], "expiry_date"), QStringLiteral("2025-02-28T19:00:00.000Z"));
        // Posting the same id again is a conflict and does not overwrite the stored record.
        QCOMPARE(call(QStringLiteral("POST"), kContactLensesPath, body).status, 409);
        // An edit sends the same zone-less text again: it stays the same instant.
        r = call(QStringLiteral("PUT"), kContactLensesPath + QLatin1Char('/') + uuid,
                 Json::parse(R"({"expiry_date":"2025-02-28 19:00:00"})"));
        // The space becomes a T and the Z is added, but no milliseconds are filled in.
        QCOMPARE(json::text(r.data["data"], "expiry_date"), QStringLiteral("2025-02-28T19:00:00Z"));
        // A marked time and a plain day are stored as they came.
        r = call(QStringLiteral("PUT"), kContactLensesPath + QLatin1Char('/') + uuid, Json::parse(R"({"expiry_date":"2025-02-28T19:00:00+05:00"})"));
        QCOMPARE(json::text(r.data["data"], "expiry_date"), QStringLiteral("2025-02-28T19:00:00+05:00"));
        r = call(QStringLiteral("PUT"), kContactLensesPath + QLatin1Char('/') + uuid, Json::parse(R"({"expiry_date":"2025-03-01"})"));
        QCOMPARE(json::text(r.data["data"], "expiry_date"), QStringLiteral("2025-03-01"));
        // The shop travels in the query string here, as this request carries no body.
        QCOMPARE(call(QStringLiteral("DELETE"), kContactLensesPath + QLatin1Char('/') + uuid + QStringLiteral("?user_id=s1")).status, 200);
    }
};

// The .moc file is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
QRD_TEST_GUILESS_MAIN(TestContactLensRoutes)
#include "test_contact_lens_routes.moc"
