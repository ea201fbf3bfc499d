// The stock analytics service against the local backend: the request it sends, how it reads the
// audit's answer, and the zero figures it gives on every failure.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/stock_analytics.h"
#include "support/log_capture.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

// Drives the stock analytics service against a local backend and checks both ends of a load: the
// audit query that went out, read back from the server's request log, and the figures built from
// the answer. answerWith queues a canned reply before fetch runs, and fetchFailure turns a thrown
// error into text that can be compared. One server is shared by the whole class, while the
// signed-in backend is rebuilt for each test. The type is declared to the meta-object system here
// because the optional dates travel through test data columns.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kAuditPath = QStringLiteral("/api/inventory/financial-audit");

// The queries of the audit requests the server received, in order.
QList<Json> auditQueries(TestServer& server) {
    QList<Json> out;
    // Other paths in the log are skipped, so a size check on the result counts audit requests
    // alone.
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "path") == kAuditPath) out << e["query"];
    return out;
}

// The next audit answers `body` with `status`.
bool answerWith(TestServer& server, int status, const Json& body) {
    // The fault matches on method and path, so a load with dates meets it just as an all-time load
    // does.
    const Json fault{{"method", "GET"}, {"path", json::toStd(kAuditPath)}, {"status", status}, {"body", body}, {"times", 1}};
    int st = 0;
    server.control("POST", QStringLiteral("faults"), json::dumpBytes(fault), &st);
    // st starts at 0, so a control call that never sets it counts as a refusal. Callers wrap this
    // in QVERIFY and stop before they fetch an ordinary answer by mistake.
    return st == 200;
}

// Runs the event loop until the coroutine ends, so tests can stay plain functions. It suits loads
// that should succeed; expected failures go through fetchFailure.
Json fetch(std::optional<QString> start = std::nullopt, std::optional<QString> end = std::nullopt) {
    return QCoro::waitFor(StockAnalyticsService::fetchStockStats(start, end));
}

// The text a load that failed carries; empty when it did not fail. Caught inside a coroutine,
// as the screens do: waitFor does not carry an exception out.
QCoro::Task<QString> auditFailure(std::optional<QString> start, std::optional<QString> end) {
    try {
        // Both the call and the await sit inside the try, because an error thrown in the coroutine
        // surfaces at the co_await.
        auto task = StockAnalyticsService::fetchStockStats(std::move(start), std::move(end));
        co_await std::move(task);
    } catch (const std::exception& e) {
        // The message is read as UTF-8, so translated text compares equal to what trKey gives.
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// Has the same default dates as fetch, so both ask for the all-time audit when called without
// arguments.
QString fetchFailure(std::optional<QString> start = std::nullopt, std::optional<QString> end = std::nullopt) {
    return QCoro::waitFor(auditFailure(std::move(start), std::move(end)));
}

// The order counts: verifyZeroMap compares this list with the map's keys position by position. An
// entry added, renamed or moved in the zero map must change here too.
const char* const kMapKeys[] = {
    "totalInvestment",    "projectedRevenue",  "projectedProfit",    "overallMarginPercentage", "lowStockAlerts",
    "deadStockAlerts",    "totalFrames",       "totalLenses",        "totalContactLenses",      "totalProducts",
    "stockFrames",        "stockLenses",       "stockContactLenses", "stockProducts",           "framesStats",
    "lensesStats",        "contactLensesStats", "productsStats",     "categoryBreakdown",       "actualTotalRevenue",
    "actualTotalCOGS",    "realizedNetProfit", "realizedProfitMarginPct", "actualItemsSold", "topEarningProductName",
    "topEarningProductRevenue", "mostSoldProductName", "mostSoldProductQty"};

// A failed check returns from this helper only, not from the test that called it, so a caller
// should not put steps after it that rely on the map.
void verifyZeroMap(const Json& m) {
    QStringList keys;
    for (const auto& [key, value] : m.items()) keys << QString::fromStdString(key);
    QStringList expected;
    for (const char* k : kMapKeys) expected << QString::fromLatin1(k);
    QCOMPARE(keys, expected);
    // Compared as dumped text rather than as values, because a JSON comparison treats 0 and 0.0 as
    // equal. The text also fixes the order of the categories and of the members in each one.
    QCOMPARE(json::dump(m["categoryBreakdown"]),
             QStringLiteral(R"([{"categoryName":"Frames","totalTypesCount":0,"totalPhysicalQty":0,)"
                            R"("totalInvestmentCost":0.0,"totalExpectedRevenue":0.0,"projectedProfit":0.0,)"
                            R"("profitMarginPercentage":0.0,"weightedAverageCost":0.0,"lowStockCount":0,"deadStockCount":0},)"
                            R"({"categoryName":"Lenses","totalTypesCount":0,"totalPhysicalQty":0,)"
                            R"("totalInvestmentCost":0.0,"totalExpectedRevenue":0.0,"projectedProfit":0.0,)"
                            R"("profitMarginPercentage":0.0,"weightedAverageCost":0.0,"lowStockCount":0,"deadStockCount":0},)"
                            R"({"categoryName":"Contact Lenses","totalTypesCount":0,"totalPhysicalQty":0,)"
                            R"("totalInvestmentCost":0.0,"totalExpectedRevenue":0.0,"projectedProfit":0.0,)"
                            R"("profitMarginPercentage":0.0,"weightedAverageCost":0.0,"lowStockCount":0,"deadStockCount":0},)"
                            R"({"categoryName":"Accessories & Products","totalTypesCount":0,"totalPhysicalQty":0,)"
                            R"("totalInvestmentCost":0.0,"totalExpectedRevenue":0.0,"projectedProfit":0.0,)"
                            R"("profitMarginPercentage":0.0,"weightedAverageCost":0.0,"lowStockCount":0,"deadStockCount":0}])"));
    // The type is checked as well as the value, since get<double>() would turn an integer 0 into
    // 0.0 and hide the difference. The key is passed as the message, so a failure names the entry.
    for (const char* k : {"totalInvestment", "projectedRevenue", "projectedProfit", "overallMarginPercentage",
                          "actualTotalRevenue", "actualTotalCOGS", "realizedNetProfit", "realizedProfitMarginPct",
                          "topEarningProductRevenue"})
        QVERIFY2(m[k].is_number_float() && m[k].get<double>() == 0.0, k);
    // Counts must be stored as integers; a 0.0 here would convert to 0 but fails the type check.
    for (const char* k : {"lowStockAlerts", "deadStockAlerts", "totalFrames", "totalLenses", "totalContactLenses",
                          "totalProducts", "stockFrames", "stockLenses", "stockContactLenses", "stockProducts",
                          "actualItemsSold", "mostSoldProductQty"})
        QVERIFY2(m[k].is_number_integer() && m[k].get<qint64>() == 0, k);
    QCOMPARE(m["topEarningProductName"], Json("-"));
    QCOMPARE(m["mostSoldProductName"], Json("-"));
    // Index 1 is Lenses in the breakdown's fixed order, and the separate entry must hold the same
    // figures.
    QCOMPARE(m["lensesStats"], m["categoryBreakdown"][1]);
}

} // namespace

// The server starts once for all tests, and init and cleanup give each test, and each data row,
// its own signed-in backend on it.
class TestStockAnalytics : public QObject {
    Q_OBJECT
    TestServer server;
    // Declared after server so that it is destroyed first, since it is built on that server.
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("shop-1"));
        QVERIFY(fx->ready);
        // Stored again before each test, because one test removes the id and the queries expected
        // elsewhere carry shop-1.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
    }
    void cleanup() { fx.reset(); }

    // Figures that could not be loaded are never zeros: the load fails with what is said instead.
    void withoutStoredShopNothingIsSentAndNothingIsLoaded() {
        // Removed after init has signed in, so the stored id is the one thing missing when the
        // load starts.
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        LogCapture log;
        QCOMPARE(fetchFailure(), NotLoaded::failed(trKey("no_shop_signed_in")).text());
        QVERIFY(auditQueries(server).isEmpty());
        QVERIFY(log.containsPrefix(QStringLiteral("❌ Stock Analytics Audit Error: ")));
    }

    void queryKeysInOrderOnlyForGivenDates_data() {
        QTest::addColumn<std::optional<QString>>("start");
        QTest::addColumn<std::optional<QString>>("end");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("all time") << std::optional<QString>() << std::optional<QString>()
                                  << R"({"user_id":"shop-1"})" << "(period: null -> null)";
        // An empty start is left out of the query just like a missing one, but the log tells them
        // apart: empty prints as nothing, which leaves two spaces before the arrow, and missing
        // prints as null.
        QTest::newRow("empty start") << std::optional<QString>(QString()) << std::optional<QString>("2026-12-13")
                                     << R"({"user_id":"shop-1","end_date":"2026-12-13"})" << "(period:  -> 2026-12-13)";
        QTest::newRow("end alone") << std::optional<QString>() << std::optional<QString>("2026-12-13")
                                   << R"({"user_id":"shop-1","end_date":"2026-12-13"})" << "(period: null -> 2026-12-13)";
        QTest::newRow("both") << std::optional<QString>("2026-12-06") << std::optional<QString>("2026-12-13")
                              << R"({"user_id":"shop-1","start_date":"2026-12-06","end_date":"2026-12-13"})"
                              << "(period: 2026-12-06 -> 2026-12-13)";
    }
    void queryKeysInOrderOnlyForGivenDates() {
        QFETCH(std::optional<QString>, start);
        QFETCH(std::optional<QString>, end);
        QFETCH(QString, query);
        QFETCH(QString, logLine);
        LogCapture log;
        fetch(start, end);
        const QList<Json> sent = auditQueries(server);
        // One load sends exactly one audit request. The check needs the request log to start empty
        // for each data row.
        QCOMPARE(sent.size(), 1);
        // Comparing the dumped text also fixes the key order: user_id, then start_date, then
        // end_date.
        QCOMPARE(json::dump(sent[0]), query);
        QVERIFY(log.contains(QStringLiteral("🔍 [StockAnalyticsService] Fetching server SQL aggregation for user_id: "
                                            "shop-1 ") + logLine));
    }

    // The sent column holds JSON text to be parsed and read holds the dump expected back, so the
    // quotes inside a value decide whether it goes out as a text or a number.
    void valuesAreReadLeniently_data() {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("read");
        // Whole numbers: 12 and "12", never 12.0; reals from numbers and texts; names as text.
        QTest::newRow("qty 12") << "totalPhysicalQty" << "12" << "12";
        QTest::newRow("qty \"12\"") << "totalPhysicalQty" << R"("12")" << "12";
        // A real number is not taken as a count even without a fraction: 12.0 gives 0, while the
        // text "12" gives 12.
        QTest::newRow("qty 12.0") << "totalPhysicalQty" << "12.0" << "0";
        QTest::newRow("qty abc") << "totalPhysicalQty" << R"("abc")" << "0";
        QTest::newRow("cost \"1500.50\"") << "totalInvestmentCost" << R"("1500.50")" << "1500.5";
        QTest::newRow("cost null") << "totalInvestmentCost" << "null" << "0.0";
        // An empty sent column leaves the member out and brings the default name; the next row
        // sends an empty text, which is kept as it is.
        QTest::newRow("name missing") << "categoryName" << "" << R"("Frames")";
        QTest::newRow("name empty") << "categoryName" << R"("")" << R"("")";
    }
    void valuesAreReadLeniently() {
        QFETCH(QString, member);
        QFETCH(QString, sent);
        QFETCH(QString, read);
        // Starts as an object so that the row without a member still sends framesStats as {} and
        // not as null.
        Json frames = Json::object();
        if (!sent.isEmpty()) frames[member.toStdString()] = Json::parse(sent.toStdString());
        QVERIFY(answerWith(server, 200, Json{{"framesStats", frames}}));
        const Json m = fetch();
        // The dump keeps 12 and 12.0 apart, which a comparison of values would not.
        QCOMPARE(json::dump(m["framesStats"][member.toStdString()]), read);
        QCOMPARE(m["categoryBreakdown"][0], m["framesStats"]);
        // The quantity also feeds two top-level entries, so the same lenient reading has to show
        // there: a sent "12" gives 12 in all three places.
        if (member == QLatin1String("totalPhysicalQty")) {
            QCOMPARE(json::dump(m["totalFrames"]), read);
            QCOMPARE(json::dump(m["stockFrames"]), read);
        }
    }

    void summaryAndNamesFromTheAnswer() {
        QVERIFY(answerWith(server, 200,
                           Json{{"framesStats", {{"categoryName", "Frames"}, {"totalTypesCount", 3},
                                                 {"totalPhysicalQty", 40}}},
                                {"totalInvestment", 1234567.8}, {"lowStockAlerts", "4"}, {"actualItemsSold", 7.0},
                                {"topEarningProductName", 5}, {"mostSoldProductName", nullptr}}));
        const Json m = fetch();
        // Units, not types; no lensesStats: "Lenses" with zeros.
        QCOMPARE(m["totalFrames"].get<qint64>(), 40);
        // A category absent from the answer still gets its default name and zero counts.
        QCOMPARE(m["lensesStats"]["categoryName"], Json("Lenses"));
        QCOMPARE(m["totalLenses"].get<qint64>(), 0);
        QCOMPARE(m["totalInvestment"].get<double>(), 1234567.8);
        QCOMPARE(m["lowStockAlerts"].get<qint64>(), 4);
        // The answer holds 7.0, which is not a whole-number value, so the count falls back to 0,
        // whereas the text "4" above is read as 4.
        QCOMPARE(m["actualItemsSold"].get<qint64>(), 0);
        // A number in a name's place becomes its text, and null becomes the dash that the zero map
        // uses.
        QCOMPARE(m["topEarningProductName"], Json("5"));
        QCOMPARE(m["mostSoldProductName"], Json("-"));
    }

    // Checked by a direct call, because a load that fails throws and does not return this map.
    void zeroMapHoldsEveryEntry() { verifyZeroMap(StockAnalyticsService::zeroFigures()); }

    // Besides an error status, a 200 answer whose body is valid JSON but not an object must also
    // fail.
    void failuresAreNotLoaded_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::newRow("404") << 404 << R"({"message":"Not found"})";
        QTest::newRow("list") << 200 << R"([1,2])";
        QTest::newRow("text") << 200 << R"("audit")";
    }
    void failuresAreNotLoaded() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QVERIFY(answerWith(server, status, Json::parse(body.toStdString())));
        LogCapture log;
        // The expected start is the translated message with an empty reason, so any reason may
        // follow. This holds only while the reason comes last in the message.
        QVERIFY(fetchFailure().startsWith(trKey("not_loaded_failed", {{QStringLiteral("reason"), QString()}})));
        QVERIFY(log.containsPrefix(QStringLiteral("❌ Stock Analytics Audit Error: ")));
    }

    // The first load goes through the server and leaves its answer cached; the same query then
    // gives 500 again with the server stopped.
    void offlineGivesTheCachedFiguresOfTheSameQueryElseNone() {
        QVERIFY(answerWith(server, 200, Json{{"totalInvestment", 500}}));
        QCOMPARE(fetch()["totalInvestment"].get<double>(), 500.0);
        server.stop();
        QCOMPARE(fetch()["totalInvestment"].get<double>(), 500.0);
        // These dates make a different query with no cached answer, so the load fails with the
        // offline message instead of returning the all-time figures.
        QCOMPARE(fetchFailure(QStringLiteral("2026-12-01"), QStringLiteral("2026-12-13")), trKey("not_loaded_offline"));
        // initTestCase starts the shared server just once, so it has to be running again for
        // whatever follows.
        QVERIFY(server.start());
    }
};

QRD_TEST_GUILESS_MAIN(TestStockAnalytics)
#include "test_stock_analytics.moc"
