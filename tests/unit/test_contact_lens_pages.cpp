// What the contact-lens list computes without widgets: the query of a page load, the reading of
// the answer, the CSV of a page and the texts of the table and the details dialog.
#include "core/csv_writer.h"
#include "core/localization.h"
#include "services/contact_lens_list.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QtTest>

namespace {

// Joins the query's entries as key=value pairs in the order the Json object yields them, so the
// expected texts below fix the order of the parameters as well as their values. Nothing is
// percent-encoded here: a search of "+0.25" is compared as q=+0.25.
QString queryText(const Json& q) {
    QStringList pairs;
    for (const auto& [k, v] : q.items()) pairs << QString::fromStdString(k) + QLatin1Char('=') + json::valueText(v);
    return pairs.join(QLatin1Char('&'));
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row. The tests hand literal values to the list's functions and compare the result;
// sortKeysAndTypes also builds an AppFixture, for the translated type names.
class TestContactLensPages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test function, so the variable is already set when
    // sortKeysAndTypes asks for the default tables directory.
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }

    void query_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("sortColumn"); // -1: none
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QString>("expected");
        // With no sort column the direction is not taken from the flag: ascending is true here,
        // yet the query asks for created_at in DESC order. "All Types" sends no lens_type.
        QTest::newRow("opening") << "All Types" << "" << -1 << true
                                 << "user_id=o&limit=10&page=1&sortBy=created_at&sortDir=DESC";
        QTest::newRow("blank search sends no q") << "All Types" << "   " << -1 << true
                                                 << "user_id=o&limit=10&page=1&sortBy=created_at&sortDir=DESC";
        // The search is trimmed before it is sent, so " ac " becomes q=ac, and a chosen type
        // stands before q in the query.
        QTest::newRow("two characters still go") << "Yearly" << " ac " << 2 << true
                                                 << "user_id=o&limit=10&page=1&sortBy=sph&sortDir=ASC&lens_type=Yearly&q=ac";
        QTest::newRow("base curve descending") << "All Types" << "+0.25" << 4 << false
                                               << "user_id=o&limit=10&page=1&sortBy=base_curve&sortDir=DESC&q=+0.25";
        QTest::newRow("price") << "Toric" << "" << 7 << true
                               << "user_id=o&limit=10&page=1&sortBy=price&sortDir=ASC&lens_type=Toric";
    }
    void query() {
        QFETCH(QString, type);
        QFETCH(QString, search);
        QFETCH(int, sortColumn);
        QFETCH(bool, ascending);
        QFETCH(QString, expected);
        ContactLensListState s;
        s.chosenType = type;
        // For -1 the state keeps its own initial sortColumn, which is what the two created_at rows
        // test.
        if (sortColumn >= 0) s.sortColumn = sortColumn;
        s.sortAscending = ascending;
        // The 0 passed as second argument belongs with page=1 in the expected texts.
        QCOMPARE(queryText(s.query(QStringLiteral("o"), 0, search)), expected);
    }

    void sortKeysAndTypes() {
        QStringList keys;
        // Runs from -1, passed as no column, to 8, one past the price column. Both ends fall back
        // to created_at, which gives the ten keys expected below.
        for (int c = -1; c <= 8; ++c) keys << ContactLensListState::sortKeyFor(c < 0 ? std::nullopt : std::optional<int>(c));
        QCOMPARE(keys, QStringList({"created_at", "brand", "lens_type", "sph", "cyl", "base_curve", "diameter", "quantity", "price",
                                    "created_at"}));
        QCOMPARE(ContactLensListState::typeFilter().size(), 13);
        AppFixture fx;
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        QCOMPARE(ContactLensListState::_translateType(QStringLiteral("Yearly")), trKey("cl_type_yealy"));
        // A type without a translation of its own comes back as it was given.
        QCOMPARE(ContactLensListState::_translateType(QStringLiteral("Weekly")), QStringLiteral("Weekly"));
    }

    // In rows marked -1 the total is not checked, because readPage returns before it compares that
    // column.
    void readPage_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("rows"); // -1: unreadable
        QTest::addColumn<int>("total");
        QTest::newRow("page") << R"({"data":[{"id":"a","quantity":3},{"id":"b"}],"total":2,"pageInfo":{"total":2}})" << 2 << 2;
        QTest::newRow("offline answer") << R"({"data":[],"success":true,"offline":true,"message":"Operating in offline mode"})" << 0 << 0;
        // A missing data list counts as an empty page and the total still comes from pageInfo,
        // whereas data of the wrong kind, in the next row, makes the whole answer unreadable.
        QTest::newRow("no data") << R"({"pageInfo":{"total":4}})" << 0 << 4;
        QTest::newRow("data not a list") << R"({"data":{"id":"a"},"pageInfo":{"total":1}})" << -1 << 0;
        QTest::newRow("total as text") << R"({"data":[],"pageInfo":{"total":"3"}})" << -1 << 0;
        QTest::newRow("total as real") << R"({"data":[],"pageInfo":{"total":3.5}})" << -1 << 0;
        QTest::newRow("not an object") << R"([1,2])" << -1 << 0;
    }
    void readPage() {
        QFETCH(QString, body);
        QFETCH(int, rows);
        QFETCH(int, total);
        QString error;
        const auto page = cllist::readPage(Json::parse(body.toStdString()), &error);
        // An unreadable answer must yield no page and a reason in error. The return is needed
        // because the lines below dereference page.
        if (rows < 0) {
            QVERIFY(!page);
            QVERIFY(!error.isEmpty());
            return;
        }
        QVERIFY2(page, qPrintable(error));
        QCOMPARE(int(page->rows.size()), rows);
        QCOMPARE(page->total, total);
    }

    // "N/A" only for absent values, prices with a decimal place, the expiry as the local day,
    // and the formula guard.
    void csvOfAPage() {
        // The record mixes the kinds of absence: cyl and color are empty texts, diameter and
        // material are null, and axis is not there at all. Empty text stays an empty cell; null
        // and missing become N/A.
        Json aJson = Json::parse(
            R"({"id":"1","lens_type":"Daily","sph":"-1.25","cyl":"","base_curve":"8.6","diameter":null,)"
            R"("color":"","material":null,"quantity":12,"price":120,"purchase_price":99.5,"supplier":"Optix",)"
            R"("expiry_date":"2027-02-28T19:00:00.000Z","barcode":"880"})");
        // The comma and the quotes force the field to be quoted with its inner quotes doubled, so
        // the line starts with "Acu, ""Vue""".
        aJson["brand"] = "Acu, \"Vue\"";
        const auto a = ContactLensItemCL::fromJson(aJson);
        const auto b = ContactLensItemCL::fromJson(Json::parse("{\"id\":\"2\",\"brand\":\"=HYPERLINK(1)\",\"quantity\":-1}"));
        const QString text = csv::encode(cllist::csvTable({a, b}));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Brand,Lens Type,SPH,CYL,AXIS,BC,DIA,Color,Material,Stock,Purchase Price,Selling Price,"
                                          "Supplier,Expiry Date,Barcode"));
        // The test runs in UTC: 19:00 UTC is still 28 February.
        QCOMPARE(lines[1], QStringLiteral("\"Acu, \"\"Vue\"\"\",Daily,-1.25,,N/A,8.6,N/A,,N/A,12,99.5,120.0,Optix,2027-02-28,880"));
        // The leading apostrophe keeps a spreadsheet from running the brand as a formula, while
        // the quantity -1 stays a plain number. Missing prices read 0.0, and a missing supplier or
        // barcode is left empty instead of N/A.
        QCOMPARE(lines[2], QStringLiteral("'=HYPERLINK(1),N/A,N/A,N/A,N/A,N/A,N/A,N/A,N/A,-1,0.0,0.0,,N/A,"));
        // A line break at the end would also make the split above return a fourth, empty line.
        QVERIFY(!text.endsWith(QStringLiteral("\r\n")));
    }

    void texts() {
        QCOMPARE(cllist::money(QStringLiteral("Rs"), 1234.5), QStringLiteral("Rs 1234.50"));
        QCOMPARE(cllist::money(QStringLiteral("Rs"), 0), QStringLiteral("Rs 0.00"));
        // An empty brand falls back to C; otherwise the first letter after trimming is taken in
        // upper case, so " biofinity" gives B.
        QCOMPARE(cllist::badgeLetter(QString()), QStringLiteral("C"));
        QCOMPARE(cllist::badgeLetter(QStringLiteral(" biofinity")), QStringLiteral("B"));
        QCOMPARE(cllist::wholeNumberText(37.6), QStringLiteral("38"));
        QCOMPARE(cllist::wholeNumberText(37.4), QStringLiteral("37"));
        QCOMPARE(cllist::wholeNumberText(std::nullopt), QStringLiteral("0"));
        QCOMPARE(cllist::pillDate(PreciseDateTime(QDateTime(QDate(2025, 3, 5), QTime(10, 0)))), QStringLiteral("05 Mar 2025"));
        QCOMPARE(cllist::expiryText(std::nullopt, QStringLiteral("—")), QStringLiteral("—"));
        QCOMPARE(cllist::orNA(std::nullopt), QStringLiteral("N/A"));
        // An empty text is a value and passes through; N/A stands for nullopt alone.
        QCOMPARE(cllist::orNA(QString()), QString());
        // The slash inside the id must be encoded, or it would split the id into two path
        // segments.
        QCOMPARE(cllist::recordPath(QStringLiteral("a/b c")), QStringLiteral("/api/inventory/contact-lenses/a%2Fb%20c"));
    }
};

// The .moc include that follows is required because a Q_OBJECT class declared in a .cpp file needs
// its generated meta-object code compiled in the same file.
QRD_TEST_GUILESS_MAIN(TestContactLensPages)
#include "test_contact_lens_pages.moc"
