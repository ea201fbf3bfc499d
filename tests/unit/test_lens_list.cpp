// What the spectacle-lens list computes without widgets: the query of a page load, the reading
// of its answer, the table's texts, the CSV of a page (read back from disk), the import report's
// rows and member table, and the stock adjustment, deletion and barcode requests against the
// local backend (offline kept once in the write queue, refused with the server's message).
#include "core/api_service.h"
#include "core/csv_writer.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "services/bulk_import_members.h"
#include "services/lens_list.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Builds a lens from only the fields a test names, so whatever is left out reaches the service as
// missing. The literal has to be well-formed JSON, because nothing here handles a parse error.
LensModel parsedLens(const char* json) { return LensModel::fromJson(Json::parse(json)); }

// Asks the backend itself, so a check sees what the server holds rather than what the client
// reported. waitFor turns the coroutine into a blocking call. The id goes into the path unencoded
// and the status is not looked at, so use it only for plain ids of lenses that exist.
Json storedLens(const QString& id) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"),
                                                                      QStringLiteral("/api/inventory/lens/") + id,
                                                                      std::nullopt, std::nullopt));
    return r.data;
}

} // namespace

// One server serves the whole run, while the fixture, the sign-in and the shop preference are made
// anew around each test. The outcome tests rely on that: they expect exact queue lengths, and
// several create a lens with the same id and expect 201.
class TestLensList : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

private slots:
    // Qt Test calls this once before the first test; if it fails, none of the tests run.
    void initTestCase() { QVERIFY(server.start()); }
    // Runs before every test and every data row. The fixture comes first because the backend
    // address is set on it, and the sign-in needs both that and a running server.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u1"));
        // The stock adjustment takes no user id argument. It depends on this preference, as
        // updateStockWithoutShop shows by removing it.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
    }
    // Signs out while the fixture still exists, then drops the fixture.
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void queryKeys_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("expected");
        // A sortColumn of -1 means that no header was chosen. The expected order is then
        // created_at descending although the ascending flag is true, so the flag counts only
        // together with a chosen column.
        QTest::newRow("fresh") << "All Brands" << "All Types" << -1 << true << ""
                               << R"({"user_id":"u1","page":"3","limit":"20","q":"","brand":"","type":"","sortBy":"created_at","sortDir":"desc"})";
        // Column 2 becomes "sph", and only the outer spaces of the search go: the plus sign is
        // part of a lens power and has to survive.
        QTest::newRow("filters and trimmed search")
            << "Essilor" << "Bifocal" << 2 << true << "  +0.25 "
            << R"({"user_id":"u1","page":"3","limit":"20","q":"+0.25","brand":"Essilor","type":"Bifocal","sortBy":"sph","sortDir":"asc"})";
        QTest::newRow("stock descending") << "All Brands" << "All Types" << 5 << false << ""
                                          << R"({"user_id":"u1","page":"3","limit":"20","q":"","brand":"","type":"","sortBy":"quantity","sortDir":"desc"})";
        QTest::newRow("price") << "All Brands" << "All Types" << 6 << true << ""
                               << R"({"user_id":"u1","page":"3","limit":"20","q":"","brand":"","type":"","sortBy":"price","sortDir":"asc"})";
        QTest::newRow("last updated") << "All Brands" << "All Types" << 7 << true << ""
                                      << R"({"user_id":"u1","page":"3","limit":"20","q":"","brand":"","type":"","sortBy":"updated_at","sortDir":"asc"})";
    }
    void queryKeys() {
        QFETCH(QString, brand);
        QFETCH(QString, type);
        QFETCH(int, sortColumn);
        QFETCH(bool, ascending);
        QFETCH(QString, search);
        QFETCH(QString, expected);
        LensListState s;
        s.chosenBrand = brand;
        s.chosenType = type;
        s.pageSize = 20;
        // Leaves the state's own default column in place for -1, so that the "fresh" row tests the
        // default and not a number written by the test.
        if (sortColumn >= 0) s.sortColumn = sortColumn;
        s.sortAscending = ascending;
        // The list counts pages from 0 and the server from 1, so page 2 is sent as "3". The
        // comparison is on the dumped text, which makes the order of the keys and the
        // numbers-as-text part of the expectation.
        QCOMPARE(json::dump(s.query(QStringLiteral("u1"), 2, search)), expected);
    }

    // The filter options are gathered from the rows of the page: trimmed, without blanks, each
    // spelling once. Case is kept, so " zeiss " and "Zeiss" give two options.
    void readPageSortsOptionsByCharacterCode() {
        QString error;
        const auto page = lenslist::readPage(Json::parse(R"({"data":[
            {"id":"1","brand":" zeiss ","type":"Single Vision"},
            {"id":"2","brand":"Zeiss","type":"bifocal"},
            {"id":"3","brand":"","type":"Bifocal"},
            {"id":"4","type":""},
            {"id":"5","brand":"Essilor","type":"Single Vision"}],"pageInfo":{"total":23}})"),
                                             &error);
        QVERIFY2(page, qPrintable(error));
        // The total is the server's count over all pages, 23, and not the 5 rows that this page
        // carries.
        QCOMPARE(page->total, 23);
        QCOMPARE(page->rows.size(), std::size_t(5));
        // Capitals sort before small letters by code: "Z" is 90 and "z" is 122. A locale-aware
        // sort would put the two spellings in another relation.
        QCOMPARE(page->brands, (QStringList{"Essilor", "Zeiss", "zeiss"}));
        QCOMPARE(page->types, (QStringList{"Bifocal", "Single Vision", "bifocal"}));
    }

    void readPageRefusals_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("total");
        // This body claims success, yet it is refused for want of pageInfo. That keeps an offline
        // answer from being shown as an empty stock list.
        QTest::newRow("offline answer has no pageInfo") << QByteArray(R"({"data":[],"success":true,"offline":true})") << false << 0;
        QTest::newRow("data not a list") << QByteArray(R"({"data":{},"pageInfo":{}})") << false << 0;
        // An id has to be text. The number 5 is refused, not converted, and one such row refuses
        // the whole page.
        QTest::newRow("numeric id") << QByteArray(R"({"data":[{"id":5}],"pageInfo":{"total":1}})") << false << 0;
        // Without a total the number of rows stands in for it, here 2. The pageInfo object itself
        // must still be there.
        QTest::newRow("total missing counts rows") << QByteArray(R"({"data":[{"id":"a"},{"id":"b"}],"pageInfo":{}})") << true << 2;
        QTest::newRow("id missing is empty") << QByteArray(R"({"data":[{"brand":"x"}],"pageInfo":{"total":1}})") << true << 1;
    }
    void readPageRefusals() {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(int, total);
        QString error;
        const auto page = lenslist::readPage(Json::parse(body.toStdString()), &error);
        QCOMPARE(bool(page), ok);
        if (ok) QCOMPARE(page->total, total);
        else QVERIFY(!error.isEmpty());
    }

    void cellTexts() {
        // A half rounds up and thousands are grouped: 1234.5 becomes 1,235. Rounding halves to the
        // even number would give 1,234 here.
        QCOMPARE(lenslist::money(QStringLiteral("₨"), 1234.5), QStringLiteral("₨ 1,235"));
        QCOMPARE(lenslist::money(QStringLiteral("$"), 1234567.0), QStringLiteral("$ 1,234,567"));
        // A missing amount shows dashes, so it cannot be mistaken for a price of 0.
        QCOMPARE(lenslist::money(QStringLiteral("₨"), std::nullopt), QStringLiteral("---"));
        QCOMPARE(lenslist::decimalText(90.0, QStringLiteral("-")), QStringLiteral("90.0"));
        QCOMPARE(lenslist::decimalText(12.5, QStringLiteral("-")), QStringLiteral("12.5"));
        QCOMPARE(lenslist::decimalText(std::nullopt, QStringLiteral("-")), QStringLiteral("-"));
        // The details text differs from the table's: two decimals and no grouping, so 1500 reads
        // 1500.00 and not 1,500.
        QCOMPARE(lenslist::detailsMoney(QStringLiteral("₨"), 1500.0), QStringLiteral("₨ 1500.00"));
        // The limit is inclusive: 5 is low and 6 is not. A negative quantity counts as low too.
        QVERIFY(lenslist::isLowStock(5));
        QVERIFY(!lenslist::isLowStock(6));
        QVERIFY(lenslist::isLowStock(-2));
        // A UTC time shows its UTC day; a local one its local day.
        QCOMPARE(lenslist::dayText(*parseIsoDateTime(QStringLiteral("2026-03-05T23:30:00Z"))), QStringLiteral("2026-03-05"));
        // A year below 1000 keeps its leading zero, so the day text stays ten characters long.
        QCOMPARE(lenslist::dayText(*parseIsoDateTime(QStringLiteral("0987-01-02T10:00:00"))), QStringLiteral("0987-01-02"));
    }

    // A coating name can hold several of the known words, and the order in which they are tried
    // decides the colour: hydrophobic before UV, and UV before blue. The first two rows fail if
    // that order changes.
    void coatingColours_data() {
        QTest::addColumn<QString>("coating");
        QTest::addColumn<QString>("colour");
        QTest::newRow("uv before blue") << "UV Blue Cut" << "#d50000";
        QTest::newRow("hydrophobic before uv") << "Hydrophobic UV" << "#43a047";
        QTest::newRow("blue") << "Blue Cut" << "#42a5f5";
        QTest::newRow("hydrophilic") << "Hydrophilic" << "#f9a825";
        QTest::newRow("other") << "Anti-Glare" << "#4caf50";
    }
    void coatingColours() {
        QFETCH(QString, coating);
        QFETCH(QString, colour);
        // QColor's name() gives lower-case #rrggbb, which is why the expected colours are written
        // that way.
        QCOMPARE(QColor(lenslist::coatingColor(coating)).name(), colour);
    }

    // Two rules act on a field. An apostrophe goes before text that a spreadsheet could run as a
    // formula, and quotes go around text with a comma, a quote or a line break. When both apply,
    // the apostrophe ends up inside the quotes.
    void csvFields_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("plain") << "Essilor" << "Essilor";
        QTest::newRow("comma") << "Zeiss, Inc" << "\"Zeiss, Inc\"";
        QTest::newRow("quote") << "The \"Best\"" << "\"The \"\"Best\"\"\"";
        QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
        QTest::newRow("formula") << "=SUM(A1)" << "'=SUM(A1)";
        QTest::newRow("at") << "@cmd" << "'@cmd";
        QTest::newRow("plus text") << "+cmd" << "'+cmd";
        // This starts like a negative number, but the text as a whole is none, so it gets the
        // apostrophe. A bare "-1.50" does not.
        QTest::newRow("minus text") << "-2+3*cmd" << "'-2+3*cmd";
        QTest::newRow("tab") << "\tx" << "'\tx";
        // A carriage return triggers both rules, whereas the tab above needs only the apostrophe.
        QTest::newRow("carriage return") << "\rx" << "\"'\rx\"";
        // Signed powers are ordinary data in this list. An apostrophe here would turn each
        // exported power into altered text.
        QTest::newRow("plus power stays") << "+0.25" << "+0.25";
        QTest::newRow("minus power stays") << "-1.50" << "-1.50";
        QTest::newRow("formula with comma") << "=A1,B1" << "\"'=A1,B1\"";
    }
    void csvFields() {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(csv::field(in), out);
    }

    void csvOfAPageReadBack() {
        // The first lens needs quoting, the apostrophe and number formatting at once. The second
        // mixes absent fields, an empty text and a quantity of 0.
        std::vector<LensModel> rows{
            parsedLens("{\"id\":\"1\",\"brand\":\"Zeiss, \\\"Pro\\\"\",\"type\":\"Single Vision\",\"sph\":\"+0.25\",\"cyl\":\"-1.50\",\"axis\":90,\n                     \"add_power\":1.25,\"diameter\":65,\"quantity\":7,\"purchase_price\":500.5,\"price\":1500,\"barcode\":\"=HYPERLINK(1)\"}"),
            parsedLens(R"({"id":"2","type":"Bifocal","sph":"0.00","cyl":"","quantity":0})")};
        const QString text = csv::encode(lenslist::csvTable(rows));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lens_inventory.csv"));
        QFile::remove(path);
        QString error;
        QVERIFY2(csv::writeUtf8(path, text, &error), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Read as raw bytes, without text mode, so that the \r\n line ends are compared exactly as
        // they were written.
        const QByteArray bytes = f.readAll();
        // In the second line an absent number leaves an empty field, while the quantity 0 is
        // written as 0: unknown and none stay apart. Axis 90 gains a decimal, but the powers are
        // texts and go out unchanged.
        QCOMPARE(QString::fromUtf8(bytes),
                 QStringLiteral("Brand,Type,SPH,CYL,AXIS,ADD,Diameter,Quantity,Purchase Price,Selling Price,Barcode\r\n"
                                "\"Zeiss, \"\"Pro\"\"\",Single Vision,+0.25,-1.50,90.0,1.25,65.0,7,500.5,1500.0,'=HYPERLINK(1)\r\n"
                                ",Bifocal,0.00,,,,,0,,,"));
        QVERIFY(!bytes.endsWith("\r\n"));
        // A path that cannot be written reports why and leaves nothing behind.
        QVERIFY(!csv::writeUtf8(dir.filePath(QStringLiteral("missing/x.csv")), text, &error));
        QVERIFY(!error.isEmpty());
    }

    void importReportRows() {
        // failedCount says 0 while the list holds two entries. The rows are built from the list,
        // so both have to appear.
        const BulkImportReport report = BulkImportReport::fromJson(
            Json::parse(R"({"successCount":12,"failedCount":0,"failures":[{"index":7,"identifier":"AB1","reason":"bad"},{}]})"));
        const QList<ImportFailureRow> rows = bulkimport::failureRows(report);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].badge, QStringLiteral("7"));
        QCOMPARE(*rows[0].identifier, QStringLiteral("AB1"));
        // An entry without an index is numbered from its place in the list: the second one, place
        // 1 counted from zero, shows 3.
        QCOMPARE(rows[1].badge, QStringLiteral("3"));
        // An absent identifier or reason stays unset rather than becoming an empty text, so the
        // two cases can be told apart.
        QVERIFY(!rows[1].identifier);
        QVERIFY(!rows[1].reason);
        QVERIFY(bulkimport::failureRows(BulkImportReport::fromJson(Json::object())).isEmpty());
    }

    void importMembers() {
        QCOMPARE(BulkImportMember::all().size(), 4);
        QCOMPARE(BulkImportMember::of(QStringLiteral("lens")).title(), QStringLiteral("LENS"));
        QCOMPARE(BulkImportMember::of(QStringLiteral("contact_lens")).title(), QStringLiteral("CONTACT_LENS"));
        QCOMPARE(BulkImportMember::of(QStringLiteral("frames")).buttonKey, QStringLiteral("bulk_import"));
        QCOMPARE(BulkImportMember::of(QStringLiteral("products")).allPassedKey, QStringLiteral("perfect_upload_success"));
        // Products and lenses use different keys for a failure without a reason, so the members'
        // entries cannot be merged into one shared default.
        QCOMPARE(BulkImportMember::of(QStringLiteral("products")).noReasonKey, QStringLiteral("invalid_formatting_error"));
        QCOMPARE(BulkImportMember::of(QStringLiteral("lens")).noReasonKey, QStringLiteral("invalid_formatting_desc"));
    }

    void updateStockAnswersTheNewQuantity() {
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"),
                                                            std::nullopt, Json::parse(R"({"id":"l1","user_id":"u1","quantity":12})")))
                     .status,
                 201);
        // The lens handed over carries no quantity, so the new value of 7 cannot be worked out
        // from it; it has to come from the server's 12 less 5.
        const StockChangeResult r = QCoro::waitFor(LensService::updateStock(parsedLens(R"({"id":"l1"})"), -5));
        QCOMPARE(r.outcome, StockChangeResult::Outcome::Updated);
        QCOMPARE(r.newQty, 7);
        QCOMPARE(storedLens(QStringLiteral("l1"))["quantity"].get<int>(), 7);
        QString body;
        // The log also holds the requests that created and read the lens, so the body is picked by
        // path.
        for (const Json& e : Json::parse(server.requestLog().toStdString()))
            if (json::text(e, "path") == QLatin1String("/api/inventory/lens/adjust-stock")) body = json::dump(e["body"]);
        // The change is sent as a delta, not as a new total, so it still applies correctly if the
        // stored quantity has moved meanwhile.
        QCOMPARE(body, QStringLiteral(R"({"lensId":"l1","delta":-5,"user_id":"u1"})"));
    }

    void updateStockRefusedCarriesTheMessage() {
        const StockChangeResult r = QCoro::waitFor(LensService::updateStock(parsedLens(R"({"id":"gone"})"), 3));
        QCOMPARE(r.outcome, StockChangeResult::Outcome::Refused);
        QCOMPARE(r.message, QStringLiteral("Lens not found"));
        // The server did answer, so the change must not wait in the queue, where it would only be
        // refused again.
        QCOMPARE(SyncService::getQueueLength(), 0);
    }

    void updateStockWithoutShop() {
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        const StockChangeResult r = QCoro::waitFor(LensService::updateStock(parsedLens(R"({"id":"l1"})"), 3));
        QCOMPARE(r.outcome, StockChangeResult::Outcome::Failed);
        QCOMPARE(r.message, QStringLiteral("User ID not found"));
    }

    // Follows one change of +3 through the failure, the queue and the replay. The stored quantity
    // is read at each stage, because a change that is both sent and queued would count twice.
    void updateStockOfflineIsQueuedAndAppliedOnce() {
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"),
                                                            std::nullopt, Json::parse(R"({"id":"l1","user_id":"u1","quantity":12})")))
                     .status,
                 201);
        // The fault covers this method and path alone, so the reads of the stored lens still get
        // through.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens/adjust-stock"), 0, 0, true));
        const StockChangeResult r = QCoro::waitFor(LensService::updateStock(parsedLens(R"({"id":"l1"})"), 3));
        // The fault has to be lifted before the queue is processed, or the replay would meet it as
        // well.
        server.control("DELETE", QStringLiteral("faults"));
        QCOMPARE(r.outcome, StockChangeResult::Outcome::Queued);
        QCOMPARE(SyncService::getQueueLength(), 1);
        QCOMPARE(storedLens(QStringLiteral("l1"))["quantity"].get<int>(), 12);
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        QCOMPARE(SyncService::getQueueLength(), 0);
        // 12 + 3 = 15. A result of 18 would mean that the change was applied twice.
        QCOMPARE(storedLens(QStringLiteral("l1"))["quantity"].get<int>(), 15);
    }

    // Unlike a stock change, a deletion that finds no server is not queued; it is reported as
    // offline and the user has to repeat it. The id holds a space, a question mark and a hash, so
    // each step also depends on the path being encoded.
    void deletionCountsOnlyTheServersAnswer() {
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"),
                                                            std::nullopt, Json::parse(R"({"id":"a b?c#1","user_id":"u1"})")))
                     .status,
                 201);
        const QString id = QStringLiteral("a b?c#1");
        QVERIFY(server.fault(QStringLiteral("DELETE"), QStringLiteral("/api/inventory/lens/a b?c#1"), 0, 0, true));
        DeleteResult r = QCoro::waitFor(LensService::deleteLens(id, QStringLiteral("u1")));
        server.control("DELETE", QStringLiteral("faults"));
        QCOMPARE(r.outcome, DeleteResult::Outcome::Offline);
        QCOMPARE(SyncService::getQueueLength(), 0);
        r = QCoro::waitFor(LensService::deleteLens(id, QStringLiteral("u1")));
        QCOMPARE(r.outcome, DeleteResult::Outcome::Deleted);
        // The lens is already gone, so this third attempt gets the server's refusal and its
        // message.
        r = QCoro::waitFor(LensService::deleteLens(id, QStringLiteral("u1")));
        QCOMPARE(r.outcome, DeleteResult::Outcome::Failed);
        QCOMPARE(r.error, QStringLiteral("Record not found"));
        const Json log = Json::parse(server.requestLog().toStdString());
        // The last log entry is that refused deletion. Its target is the raw request line:
        // unencoded, the "?" would start the query too early and the "#" would cut off the rest.
        QCOMPARE(json::text(log.back(), "target"), QStringLiteral("/api/inventory/lens/a%20b%3Fc%231?user_id=u1"));
    }

    // A slash in the id must not open a new path segment, and "&" or "=" in the user id must not
    // add a query parameter; hence %2F, %26 and %3D.
    void pathsAreEncoded() {
        QCOMPARE(LensService::lensPath(QStringLiteral("a/b?c"), QStringLiteral("u 1&x=2")),
                 QStringLiteral("/api/inventory/lens/a%2Fb%3Fc?user_id=u%201%26x%3D2"));
    }

    // Takes one service call through its three outcomes: saved, refused by a server that answered,
    // and queued when the request did not get through.
    void barcodeSaveOutcomes() {
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/inventory/lens"),
                                                            std::nullopt, Json::parse(R"({"id":"l1","user_id":"u1"})")))
                     .status,
                 201);
        BarcodeSaveResult r = QCoro::waitFor(LensService::saveBarcode(parsedLens(R"({"id":"l1","user_id":"u1"})"), QStringLiteral("123")));
        QCOMPARE(r.outcome, BarcodeSaveResult::Outcome::Saved);
        QCOMPARE(json::text(storedLens(QStringLiteral("l1")), "barcode"), QStringLiteral("123"));
        r = QCoro::waitFor(LensService::saveBarcode(parsedLens(R"({"id":"nope","user_id":"u1"})"), QStringLiteral("9")));
        QCOMPARE(r.outcome, BarcodeSaveResult::Outcome::Refused);
        QCOMPARE(r.message, QStringLiteral("Record not found"));
        QVERIFY(server.fault(QStringLiteral("PUT"), QStringLiteral("/api/inventory/lens/l1"), 0, 0, true));
        r = QCoro::waitFor(LensService::saveBarcode(parsedLens(R"({"id":"l1","user_id":"u1"})"), QStringLiteral("77")));
        server.control("DELETE", QStringLiteral("faults"));
        QCOMPARE(r.outcome, BarcodeSaveResult::Outcome::Queued);
        // Exactly one entry: the refused save before it left nothing in the queue.
        QCOMPARE(SyncService::getQueueLength(), 1);
    }
};

QRD_TEST_GUILESS_MAIN(TestLensList)
#include "test_lens_list.moc"
