// What the product performance report computes without widgets: its rows as read, the local
// search, category filter, sort and paging, the summary and the bars, the sale ids behind a
// selection, the query and the CSV table.
#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/product_performance.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QtTest>

namespace {
// Fills the fields directly, so none of the defaults or the removal of repeated ids that
// ProductStat::fromJson applies happens here; a row holds exactly what the test passes.
ProductStat stat(const QString& name, const QString& category, qint64 units, double revenue, QStringList ids = {}) {
    ProductStat s;
    s.productName = name;
    s.category = category;
    s.unitsSold = units;
    s.totalRevenue = revenue;
    s.associatedSaleIds = ids;
    return s;
}
QStringList names(const std::vector<ProductStat>& rows) {
    QStringList out;
    for (const ProductStat& r : rows) out << r.productName;
    return out;
}
// n rows "P01".."Pnn", revenue falling with the number, so the default sort keeps that order.
std::vector<ProductStat> numbered(int n) {
    std::vector<ProductStat> rows;
    // Units are 100 - i, so P01 has 99 and P100 has 0, and every revenue is 0. A new ReportState
    // sorts by column 3, the units, downwards, which leaves these rows in number order.
    for (int i = 1; i <= n; ++i)
        rows.push_back(stat(QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("Frames"), 100 - i, 0));
    return rows;
}
} // namespace

// Every test builds its own rows or ReportState, so the slots do not depend on each other's order.
// Qt Test pairs a slot with the _data slot of the same name and runs it once for each row of that
// table.
class TestProductPerformance : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the variable is in place before any of
    // them needs the assets.
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }

    // One raw JSON row against the fields read from it. Revenue has two texts because the screen
    // and the CSV differ: 250.5 shows as "251" but is exported as "250.5".
    void readsARow_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<double>("revenue");
        QTest::addColumn<QString>("shownRevenue");
        QTest::addColumn<QString>("csvRevenue");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("numbers") << R"({"productName":"Case","category":"Frames","unitsSold":12,"totalRevenue":250,"associatedSaleIds":["a","b"]})"
                                 << "Case" << "Frames" << qint64(12) << 250.0 << "250" << "250.0" << QStringList{"a", "b"};
        // Ids are turned into text before duplicates are dropped, so the number 1 and the text "1"
        // become one id.
        QTest::newRow("texts") << R"({"productName":7,"category":"Lenses","unitsSold":"12","totalRevenue":"250.50","associatedSaleIds":[1,"1",2]})"
                               << "7" << "Lenses" << qint64(12) << 250.5 << "251" << "250.5" << QStringList{"1", "2"};
        // A count must be an integer or a text such as "12": 12.0 here and 3.5 below both give 0
        // units. Text that is no number gives a revenue of 0.
        QTest::newRow("a real count is no count") << R"({"unitsSold":12.0,"totalRevenue":"abc"})"
                                                  << "Product" << "General" << qint64(0) << 0.0 << "0" << "0.0" << QStringList{};
        // An explicit null gives the same values as a key that is not there.
        QTest::newRow("nulls take the defaults") << R"({"productName":null,"category":null,"unitsSold":null,"totalRevenue":null,"associatedSaleIds":null})"
                                                 << "Product" << "General" << qint64(0) << 0.0 << "0" << "0.0" << QStringList{};
        // A text in place of the id list is not split at its commas; it gives no ids. A negative
        // revenue is kept as it is.
        QTest::newRow("ids not a list") << R"({"unitsSold":3.5,"totalRevenue":-2.5,"associatedSaleIds":"a,b"})"
                                        << "Product" << "General" << qint64(0) << -2.5 << "-3" << "-2.5" << QStringList{};
        QTest::newRow("duplicates dropped in first-seen order") << R"({"associatedSaleIds":["b","a","b",true,"true"]})"
                                                                << "Product" << "General" << qint64(0) << 0.0 << "0" << "0.0"
                                                                << QStringList{"b", "a", "true"};
    }
    void readsARow() {
        QFETCH(QString, row);
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(qint64, units);
        QFETCH(double, revenue);
        QFETCH(QString, shownRevenue);
        QFETCH(QString, csvRevenue);
        QFETCH(QStringList, ids);
        // The parse result is dereferenced unchecked, so each row of the table must be valid JSON.
        const ProductStat s = ProductStat::fromJson(*json::parse(row));
        QCOMPARE(s.productName, name);
        QCOMPARE(s.category, category);
        QCOMPARE(s.unitsSold, units);
        QCOMPARE(s.totalRevenue, revenue);
        QCOMPARE(perf::wholeAmount(s.totalRevenue), shownRevenue);
        QCOMPARE(csv::real(s.totalRevenue), csvRevenue);
        QCOMPARE(s.associatedSaleIds, ids);
    }

    void readsTheAnswer() {
        QString error;
        // A missing or null "stats" is a good answer with no rows, which is different from the
        // failures below, where no list comes back at all.
        QCOMPARE(perf::readStats(Json::object(), &error)->size(), std::size_t(0));
        QCOMPARE(perf::readStats(*json::parse(QStringLiteral(R"({"stats":null})")), &error)->size(), std::size_t(0));
        QCOMPARE(perf::readStats(*json::parse(QStringLiteral(R"({"stats":[{},{}]})")), &error)->size(), std::size_t(2));
        QVERIFY(!perf::readStats(*json::parse(QStringLiteral(R"({"stats":{}})")), &error));
        // Must come before the next failing reads, which are given the same error text to write
        // to.
        QVERIFY(error.contains(QStringLiteral("stats")));
        QVERIFY(!perf::readStats(Json::array(), &error));
        QVERIFY(!perf::readStats(Json("offline"), &error));
    }

    // The halves tell this rounding apart from rounding to even, which would turn 2.5 into 2. -0.4
    // rounds to zero and must lose its sign.
    void wholeAmountsRoundHalvesAwayFromZero_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("half up") << 2.5 << "3";
        QTest::newRow("half down") << -2.5 << "-3";
        QTest::newRow("no minus zero") << -0.4 << "0";
        QTest::newRow("no grouping") << 1234567.49 << "1234567";
    }
    void wholeAmountsRoundHalvesAwayFromZero() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(perf::wholeAmount(value), text);
    }

    void queryAndFileName() {
        // Comparing the dumped text also fixes the key order, and shows that a date not given is
        // left out rather than sent as null.
        QCOMPARE(json::dump(perf::query(QStringLiteral("u 1"), std::nullopt, std::nullopt)), QStringLiteral(R"({"user_id":"u 1"})"));
        QCOMPARE(json::dump(perf::query(QStringLiteral("u"), QDate(2026, 12, 1), QDate(2026, 12, 14))),
                 QStringLiteral(R"({"user_id":"u","from":"2026-12-01T00:00:00.000","to":"2026-12-14T00:00:00.000"})"));
        QCOMPARE(perf::csvFileName(QDate(2026, 3, 9)), QStringLiteral("product_performance_20260309.csv"));
    }

    // The page stays unless it lies beyond the last one.
    void searchCorrectsThePage_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("page");
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("last");
        // With 10 rows a page, 12 matches make two pages, so page 3 falls back to page 2, which
        // holds rows 11 to 12. 25 matches make three pages, so page 3 stands.
        QTest::newRow("12 rows: page 2") << 12 << 2 << qint64(11) << qint64(12);
        QTest::newRow("25 rows: stays on 3") << 25 << 3 << qint64(21) << qint64(25);
        QTest::newRow("none: page 1") << 0 << 1 << qint64(0) << qint64(0);
    }
    void searchCorrectsThePage() {
        QFETCH(int, rows);
        QFETCH(int, page);
        QFETCH(qint64, first);
        QFETCH(qint64, last);
        perf::ReportState s;
        std::vector<ProductStat> fetched = numbered(100);
        // Only the first `rows` of the 100 products can match the search; the others keep their
        // plain names.
        for (int i = 0; i < rows; ++i) fetched[std::size_t(i)].productName += QStringLiteral(" Case");
        s.setFetched(fetched);
        s.page = 3;
        // Lower-cased, not trimmed: a trailing blank finds nothing that ends in "case".
        s.search = QStringLiteral("CASE ");
        s.applyLocalFilters();
        QCOMPARE(s.shown.size(), std::size_t(0));
        QCOMPARE(s.page, 1);
        // The search without matches has just moved the page to 1, so it is set beyond the end
        // again.
        s.page = 3;
        // The leading blank is part of the search and matches the one inside "P01 Case".
        s.search = QStringLiteral(" CASE");
        s.applyLocalFilters();
        QCOMPARE(int(s.shown.size()), rows);
        QCOMPARE(s.page, rows ? page : 1);
        if (rows == 0) return;
        const PageWindow w = s.window();
        QCOMPARE(w.firstRow, first);
        QCOMPARE(w.lastRow, last);
        QCOMPARE(w.hasNext, false);
        // Both row numbers are inclusive and count from 1, hence the + 1: rows 21 to 25 are five
        // rows.
        QCOMPARE(int(s.pageRows().size()), int(last - first + 1));
    }

    void pageSizeGoesToPageOne() {
        perf::ReportState s;
        s.setFetched(numbered(60));
        s.page = 3;
        // 60 rows at 20 a page still have a page 3, so landing on page 1 is a real reset and not
        // the correction of a page beyond the end.
        s.setPageSize(20);
        QCOMPARE(s.page, 1);
        QCOMPARE(names(s.pageRows()).first(), QStringLiteral("P01"));
        QCOMPARE(names(s.pageRows()).last(), QStringLiteral("P20"));
        QVERIFY(s.window().hasNext);
        QVERIFY(!s.window().hasPrev);
    }

    void categoryMatchesExactly() {
        perf::ReportState s;
        // "frames" differs only in case and "Frames " only by a trailing blank. The fourth row,
        // read from an empty object, becomes "Product" in "General".
        s.setFetched({stat("a", "Frames", 1, 1), stat("b", "frames", 1, 1), stat("c", "Frames ", 1, 1),
                      ProductStat::fromJson(Json::object())});
        QCOMPARE(s.shown.size(), std::size_t(4));
        s.categoryFilter = QStringLiteral("Frames");
        s.applyLocalFilters();
        QCOMPARE(names(s.shown), QStringList{"a"});
        // A row without a category shows only under "All Categories", but the search finds it.
        s.categoryFilter = QStringLiteral("General");
        // The default category filled in by fromJson is an ordinary value to the filter, so
        // "General" finds that row.
        s.applyLocalFilters();
        QCOMPARE(names(s.shown), QStringList{"Product"});
        s.categoryFilter = QString::fromLatin1(perf::kAllCategories);
        // "gen" occurs in the category "General" but not in the name "Product", so the search has
        // to look at the category too.
        s.search = QStringLiteral("gen");
        s.applyLocalFilters();
        QCOMPARE(names(s.shown), QStringList{"Product"});
    }

    void sortsByColumn_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("name, capitals first") << 1 << true << QStringList{"B", "a", "c"};
        QTest::newRow("category down") << 2 << false << QStringList{"a", "B", "c"};
        QTest::newRow("units up") << 3 << true << QStringList{"c", "a", "B"};
        QTest::newRow("revenue down") << 4 << false << QStringList{"B", "c", "a"};
        // A column number without a sort of its own falls back to revenue and still follows the
        // direction: 10, 20, 30.
        QTest::newRow("other column: revenue") << 0 << true << QStringList{"a", "c", "B"};
    }
    void sortsByColumn() {
        QFETCH(int, column);
        QFETCH(bool, ascending);
        QFETCH(QStringList, order);
        perf::ReportState s;
        s.setFetched({stat("a", "Lenses", 5, 10), stat("B", "Frames", 9, 30), stat("c", "Contact Lenses", 1, 20)});
        s.sortColumn = column;
        s.ascending = ascending;
        // Setting the two fields does not reorder anything; `shown` changes only with this call.
        s.sortData();
        QCOMPARE(names(s.shown), order);
    }

    void headerTapTogglesOnlyTheSameColumn() {
        perf::ReportState s;
        QCOMPARE(s.sortColumn, 3);
        QVERIFY(!s.ascending);
        s.sortBy(3);
        QVERIFY(s.ascending);
        // A new column keeps the current direction, here ascending; only a second tap on the same
        // column turns it round.
        s.sortBy(1);
        QCOMPARE(s.sortColumn, 1);
        QVERIFY(s.ascending);
        s.sortBy(1);
        QVERIFY(!s.ascending);
    }

    void summaryAndBars() {
        perf::ReportState s;
        // Equal top revenues: the later row in the current order is the top earner.
        s.setFetched({stat("first", "Frames", 7, 500), stat("mid", "Frames", 3, 400), stat("second", "Frames", 7, 500),
                      stat("low", "Frames", 1, 200)});
        s.sortColumn = 1;
        s.ascending = true;
        s.sortData(); // first, low, mid, second
        perf::Summary sum = s.summary();
        // The summary holds indexes into `shown`, not rows, so it is valid only until the next
        // sort, filter or fetch.
        QCOMPARE(s.shown[std::size_t(sum.topEarner)].productName, QStringLiteral("second"));
        QCOMPARE(s.shown[std::size_t(sum.mostSold)].productName, QStringLiteral("second"));
        QCOMPARE(sum.overallRevenue, 1600.0);
        // The ratio is a row's revenue over the top earner's, not over the total: 500/500 is 1.0,
        // 400/500 is 0.8 and 200/500 is 0.4. Both limits belong to the lower tone.
        QCOMPARE(s.ratio(s.shown[0], sum), 1.0);
        QCOMPARE(perf::barTone(s.ratio(s.shown[0], sum)), perf::BarTone::Green);
        QCOMPARE(perf::barTone(s.ratio(s.shown[2], sum)), perf::BarTone::Orange); // 0.8 itself
        QCOMPARE(perf::barTone(s.ratio(s.shown[1], sum)), perf::BarTone::Red);    // 0.4 itself
        QCOMPARE(perf::barTone(0.41), perf::BarTone::Orange);
        QCOMPARE(perf::barTone(0.81), perf::BarTone::Green);
        // All revenues 0: empty red bars.
        s.setFetched({stat("x", "Frames", 1, 0), stat("y", "Frames", 2, 0)});
        sum = s.summary();
        // The top revenue is 0 here, so the ratio has to be a plain 0 instead of the result of
        // 0/0.
        QCOMPARE(s.ratio(s.shown[0], sum), 0.0);
        QCOMPARE(perf::barTone(0.0), perf::BarTone::Red);
        // No rows: no top earner, nothing most sold.
        s.setFetched({});
        sum = s.summary();
        // -1 means no row, so callers must test for it before using it as an index.
        QCOMPARE(sum.topEarner, -1);
        QCOMPARE(sum.mostSold, -1);
    }

    // One name in two categories, one of them filtered out: both rows' ids, each once.
    void saleIdsOfSelectedNames() {
        perf::ReportState s;
        // s2 is in both "Case" rows, and s3 in the second "Case" row and in "Pen"; each may come
        // out only once. "Cloth" is not selected, so s9 stays out.
        s.setFetched({stat("Case", "Frames", 1, 1, {"s1", "s2"}), stat("Cloth", "Frames", 1, 1, {"s9"}),
                      stat("Case", "Products/Accessories", 1, 1, {"s2", "s3"}), stat("Pen", "Frames", 1, 1, {"s3", "s4"})});
        s.categoryFilter = QStringLiteral("Frames");
        s.applyLocalFilters();
        // The extra parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE(s.saleIdsOf({QStringLiteral("Case"), QStringLiteral("Pen")}), (QStringList{"s1", "s2", "s3", "s4"}));
        QCOMPARE(s.saleIdsOf({}), QStringList{});
    }

    void csvOfEveryShownRow() {
        perf::ReportState s;
        // The names try the encoder: a comma and quotes need quoting with doubled quotes, a
        // leading "=" gets an apostrophe before it, and the plain number "-5" stays untouched.
        s.setFetched({stat("Case, \"Gold\"", "Frames", 2, 250), stat("=SUM(A1)", "Lenses", 1, 1000000),
                      stat("-5", "Repairing", 3, 250.5), stat("Hidden", "Other", 1, 0)});
        s.sortColumn = 4;
        s.ascending = false;
        s.sortData();
        s.pageSize = 1; // every page goes into the file
        // Rows come in the sorted order, revenue falling from 1000000 to 0, joined by CRLF with
        // none after the last. The headings go through trKey on both sides, so the test holds in
        // any language.
        QCOMPARE(csv::encode(s.csvTable()),
                 trKey("product_item_name") + "," + trKey("category") + "," + trKey("quantity_sold_label") + "," +
                     trKey("total_revenue_generated") +
                     "\r\n'=SUM(A1),Lenses,1,1000000.0\r\n-5,Repairing,3,250.5\r\n\"Case, \"\"Gold\"\"\",Frames,2,250.0"
                     "\r\nHidden,Other,1,0.0");
    }

    void onlyOwnersAndAdminsDeleteSales_data() {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("admin") << "admin" << true;
        QTest::newRow("staff") << "staff" << false;
        QTest::newRow("none stored") << "" << false;
        // Roles are compared with their case, so "Owner" does not count as "owner".
        QTest::newRow("other case") << "Owner" << false;
    }
    void onlyOwnersAndAdminsDeleteSales() {
        QFETCH(QString, role);
        QFETCH(bool, allowed);
        AppFixture fx;
        // An empty role writes nothing, so that row checks a missing preference and not a stored
        // empty text.
        if (!role.isEmpty()) Preferences::instance().setString(QLatin1String(prefkeys::accountType), role);
        QCOMPARE(perf::canDeleteSales(), allowed);
    }
};

// The class with Q_OBJECT lives in this .cpp, so the file moc generates for it has to be included
// after it.
QRD_TEST_GUILESS_MAIN(TestProductPerformance)
#include "test_product_performance.moc"
