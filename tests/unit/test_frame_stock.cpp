// What the frame list and the frame form decide without widgets: the load each control asks for,
// the list URL built by hand, the reading of the answer, the low-stock rule, the CSV and the
// texts, the stock clamp, the form's checks, its prefill and the saved record.
#include "core/csv_writer.h"
#include "core/localization.h"
#include "services/frame_form.h"
#include "services/frame_list.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QtTest>

// Checks the logic behind the frame list and the frame form with plain values: each test builds
// its own input, hands it to functions of framelist, frameform, csv or FrameListState, and
// compares the result with a literal. Qt Test runs the private slots in turn; a slot whose name
// ends in _data fills a table, and the slot of the same name then runs once per row, reading the
// cells with QFETCH. The list's side comes first, from the request through the answer to the CSV
// and the stock clamp, and the form's side follows. The slots share no members, only the
// environment variable set before the first test.
class TestFrameStock : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the other tests, so the variable is in place before any
    // code under test can look for the assets directory.
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }

    // Every value form-encoded, the keys in order, frame_type only when a type is chosen.
    void listUrl_data() {
        // The column names and types here must match the QFETCH lines of listUrl, which looks each
        // cell up by its variable's name.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected");
        // "All Types" stands for no filter, and so does the empty type in the next row: neither
        // puts frame_type in the URL. The user id "u 1" shows the form encoding, where a blank
        // becomes "+".
        QTest::newRow("empty") << "" << "All Types" << "page=3&limit=20&q=&sortBy=brand&sortDir=asc&user_id=u+1";
        QTest::newRow("two words") << "rim less" << "" << "page=3&limit=20&q=rim+less&sortBy=brand&sortDir=asc&user_id=u+1";
        // Since "+" means a blank in a form-encoded query, a typed plus has to go out as %2B, or
        // the server would read "+a/b" as " a/b". The blank inside "Full Rim" becomes a plus in
        // the same URL.
        QTest::newRow("plus and slash") << "+a/b" << "Full Rim"
                                        << "page=3&limit=20&q=%2Ba%2Fb&sortBy=brand&sortDir=asc&user_id=u+1&frame_type=Full+Rim";
        // An unencoded "&" or "=" would end the value of q and start another parameter; é goes out
        // as its two UTF-8 bytes, %C3%A9.
        QTest::newRow("ampersand and accents") << "a&b=é" << "All Types"
                                               << "page=3&limit=20&q=a%26b%3D%C3%A9&sortBy=brand&sortDir=asc&user_id=u+1";
    }
    void listUrl() {
        QFETCH(QString, query);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        FrameLoad load;
        load.page = 3;
        load.limit = 20;
        load.query = query;
        load.sortBy = QStringLiteral("brand");
        load.sortDir = QStringLiteral("asc");
        const QUrl url = framelist::listUrl(QStringLiteral("http://h:1"), load, QStringLiteral("u 1"), type);
        // The fully encoded form is compared, so a value encoded twice, such as %252B for a plus,
        // would fail here too.
        QCOMPARE(url.toString(QUrl::FullyEncoded), QStringLiteral("http://h:1/api/inventory/frames?") + expected);
    }

    // The trigger table: page, limit, query, sortBy, sortDir for each control.
    void triggers_data() {
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QString>("expected");
        // State: page 2, size 20, price column descending; the field holds " ab c ".
        QTest::newRow("open") << int(FrameTrigger::Open) << "1|20| ab c |date_added|desc";
        // Search is the one trigger that trims the query, " ab c " to "ab c"; the others pass the
        // field's text on with its blanks.
        QTest::newRow("search") << int(FrameTrigger::Search) << "1|20|ab c|date_added|asc";
        QTest::newRow("type") << int(FrameTrigger::TypeChosen) << "1|20| ab c |date_added|asc";
        QTest::newRow("refresh") << int(FrameTrigger::Refresh) << "1|20| ab c |date_added|desc";
        QTest::newRow("sort") << int(FrameTrigger::Sort) << "1|20| ab c |selling_price|asc";
        // Moving between pages keeps the chosen sort and only shifts the page, 2 to 1 here and 2
        // to 3 for the next page.
        QTest::newRow("previous") << int(FrameTrigger::PreviousPage) << "1|20| ab c |selling_price|asc";
        QTest::newRow("next") << int(FrameTrigger::NextPage) << "3|20| ab c |selling_price|asc";
        QTest::newRow("page size") << int(FrameTrigger::PageSize) << "1|20| ab c |selling_price|asc";
        // A delete reloads the page the user is on, page 2, while an added or edited record leads
        // back to page 1. Both go back to date_added descending and drop the column sort.
        QTest::newRow("after delete") << int(FrameTrigger::AfterDelete) << "2|20| ab c |date_added|desc";
        QTest::newRow("after change") << int(FrameTrigger::AfterChange) << "1|20| ab c |date_added|desc";
    }
    void triggers() {
        QFETCH(int, trigger);
        QFETCH(QString, expected);
        FrameListState s;
        s.page = 2;
        s.pageSize = 20;
        // Column 6 is the one sortKeyFor maps to selling_price. Page 2 is neither the first page
        // nor the result of any reset, so a trigger that keeps the page can be told from one that
        // returns to page 1.
        s.sortColumn = 6;
        s.sortAscending = true;
        const FrameLoad l = framelist::loadFor(FrameTrigger(trigger), s, QStringLiteral(" ab c "));
        // The last arg call takes three strings at once and fills their markers in one pass, so a
        // percent sign in the query could not be mistaken for a later marker.
        QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5").arg(l.page).arg(l.limit).arg(l.query, l.sortBy, l.sortDir), expected);
    }

    void sortKeys() {
        QStringList keys;
        // The loop runs past both ends of the sortable columns: 0, 8 and 9 have no key, and the
        // missing value shows as "-".
        for (int c = 0; c <= 9; ++c) keys << FrameListState::sortKeyFor(c).value_or(QStringLiteral("-"));
        QCOMPARE(keys, QStringList({"-", "brand", "model_number", "color", "size", "frame_type", "selling_price", "stock_quantity",
                                    "-", "-"}));
    }

    void readPage_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("page");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<bool>("error");
        // Three totals are possible and the order matters: pageInfo.total wins (40 over 9), then
        // the answer's own total (7), then the number of rows (2).
        QTest::newRow("pageInfo total") << QByteArray(R"({"data":[{"id":"a"}],"total":9,"pageInfo":{"total":40}})") << true << 1
                                        << qint64(40) << false;
        QTest::newRow("own total") << QByteArray(R"({"data":[{"id":"a"},{"id":"b"}],"total":7})") << true << 2 << qint64(7) << false;
        QTest::newRow("row count") << QByteArray(R"({"data":[{"id":"a"},{"id":"b"}]})") << true << 2 << qint64(2) << false;
        // A null body or a data field that is no list gives no page but also no error text, unlike
        // the two malformed answers below, which fill in the reason. The caller can tell the two
        // cases apart only by that text.
        QTest::newRow("no body") << QByteArray("null") << false << 0 << qint64(0) << false;
        QTest::newRow("no data list") << QByteArray(R"({"data":{"id":"a"}})") << false << 0 << qint64(0) << false;
        QTest::newRow("not a map") << QByteArray(R"([1,2])") << false << 0 << qint64(0) << true;
        // A total has to be a whole number; 2.5 rejects the entire answer instead of being
        // rounded.
        QTest::newRow("half total") << QByteArray(R"({"data":[],"total":2.5})") << false << 0 << qint64(0) << true;
    }
    void readPage() {
        QFETCH(QByteArray, body);
        QFETCH(bool, page);
        QFETCH(int, rows);
        QFETCH(qint64, total);
        QFETCH(bool, error);
        QString why;
        const auto read = framelist::readPage(Json::parse(body.toStdString()), &why);
        QCOMPARE(read.has_value(), page);
        QCOMPARE(!why.isEmpty(), error);
        // Without a page there is nothing to compare, so the zeros in the failing rows of the
        // table only fill their columns.
        if (read) {
            QCOMPARE(int(read->rows.size()), rows);
            QCOMPARE(read->total, total);
        }
    }

    void lowStock_data() {
        QTest::addColumn<int>("stock");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<bool>("low");
        QTest::newRow("3/3") << 3 << 3 << true;
        // A minimum of 0 turns the warning off: 0 is not above 0, yet the frame is not low. With a
        // minimum above 0, reaching it already counts, as 3/3 shows.
        QTest::newRow("0/0") << 0 << 0 << false;
        QTest::newRow("3/5") << 3 << 5 << true;
        QTest::newRow("3/0") << 3 << 0 << false;
        QTest::newRow("6/5") << 6 << 5 << false;
    }
    void lowStock() {
        QFETCH(int, stock);
        QFETCH(int, minimum);
        QFETCH(bool, low);
        FrameModel f;
        f.stockQuantity = stock;
        f.minStockLevel = minimum;
        QCOMPARE(framelist::isLowStock(f), low);
    }

    void typeOptions() {
        FrameListState s;
        s.chosenType = QStringLiteral("Half Rim");
        // The third row keeps its default type and adds no option, and "Rimless" is listed once
        // although two rows have it. "Full Rim" comes first because the options are sorted, not
        // kept in row order.
        std::vector<FrameModel> rows(4);
        rows[0].frameType = QStringLiteral("Rimless");
        rows[1].frameType = QStringLiteral("Full Rim");
        rows[3].frameType = QStringLiteral("Rimless");
        s.updateTypeOptions(rows);
        QCOMPARE(s.typeOptions, QStringList({"All Types", "Full Rim", "Rimless"}));
        // "Half Rim" is no longer among the rows' types, so the choice falls back to "All Types"
        // and cannot point at an option that is gone.
        QCOMPARE(s.chosenType, QStringLiteral("All Types"));
    }

    // Quoting only where needed, doubled quotes, reals with one decimal at least, the date with its
    // blank, a formula-like text guarded; read back line by line.
    void csvReadBack() {
        FrameModel a;
        a.brand = QStringLiteral("Ray, \"Ban\"");
        a.modelNumber = QStringLiteral("=HYPERLINK(1)");
        a.color = QStringLiteral("Black");
        a.size = QStringLiteral("52-18");
        a.frameType = QStringLiteral("Full Rim");
        a.sellingPrice = 1500;
        a.stockQuantity = 4;
        a.dateAdded = PreciseDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC));
        a.barcode = QStringLiteral("B1");
        FrameModel b = a;
        b.brand = QStringLiteral("Oakley");
        b.modelNumber = QStringLiteral("OX");
        b.sellingPrice = 99.75;
        const QString text = csv::encode(framelist::csvTable({a, b}));
        const QStringList lines = text.split(QStringLiteral("\r\n"));
        // Three lines mean the header and two records, with no line break after the last one,
        // which would have given a fourth, empty piece.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("Brand,Model Number,Color,Size,Frame Type,Selling Price,Stock Quantity,Date Added,Barcode"));
        // The comma and the quotes force quoting of the brand, while the model only gets a leading
        // apostrophe, which keeps a spreadsheet from running it as a formula. The price 1500 is
        // written as 1500.0.
        QCOMPARE(lines[1], QStringLiteral("\"Ray, \"\"Ban\"\"\",'=HYPERLINK(1),Black,52-18,Full Rim,1500.0,4,2024-03-05 ,B1"));
        QCOMPARE(lines[2], QStringLiteral("Oakley,OX,Black,52-18,Full Rim,99.75,4,2024-03-05 ,B1"));
    }

    void texts() {
        const PreciseDateTime day(QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC));
        QCOMPARE(framelist::detailsDate(day), QStringLiteral("5/3/2024"));
        QCOMPARE(framelist::detailsMoney(1500), QStringLiteral(" 1500.00"));
        QCOMPARE(framelist::detailsMoney(1234567.5), QStringLiteral(" 1234567.50"));
        // Rounding to two decimals carries over into the whole part: 99.999 becomes 100.00.
        QCOMPARE(framelist::tableMoney(QStringLiteral("Rs"), 99.999), QStringLiteral("Rs 100.00"));
        QCOMPARE(framelist::badgeLetter(QString()), QStringLiteral("F"));
        QCOMPARE(framelist::badgeLetter(QStringLiteral("oakley")), QStringLiteral("O"));
        // The slash in the id is encoded so that the id stays one path segment. A blank is %20
        // here, since "+" means a blank only in a query.
        QCOMPARE(framelist::recordPath(QStringLiteral("a/b c")), QStringLiteral("/api/inventory/frames/a%2Fb%20c"));
    }

    void clamp_data() {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("delta");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("remove all") << qint64(5) << qint64(-5) << qint64(0);
        QTest::newRow("below zero") << qint64(2) << qint64(-5) << qint64(0);
        // The result is held between 0 and 2147483647, the largest signed 32-bit value: 2147483640
        // + 100 is over it and stops at the top.
        QTest::newRow("top") << qint64(2147483640) << qint64(100) << qint64(2147483647);
        // The stock is already the largest 64-bit value, so adding 1 first and clamping afterwards
        // would overflow, which is undefined for signed integers in C++. The limit has to be
        // applied without forming that sum.
        QTest::newRow("overflow") << qint64(9223372036854775807LL) << qint64(1) << qint64(2147483647);
    }
    void clamp() {
        QFETCH(qint64, stock);
        QFETCH(qint64, delta);
        QFETCH(qint64, expected);
        QCOMPARE(framelist::clampedStock(stock, delta), expected);
    }

    // The form's checks: the two number checks, required texts, equal prices pass.
    void checks_data() {
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<QString>("selling");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("minStock");
        QTest::addColumn<QString>("errors"); // purchase|selling|stock|minStock
        // An empty minimum stock passes, as that field is optional; it is checked only once
        // something is typed, as the later rows show.
        QTest::newRow("all good") << "1500.75" << "1500.75" << "0" << "" << "|||";
        // A single blank in a price counts as empty, unlike in the brand, where checks() expects a
        // blank to pass.
        QTest::newRow("empty") << "" << " " << "" << "" << "required_field_error|required_field_error|required_field_error|";
        QTest::newRow("not numbers") << "1.2.3" << "abc" << "2.5" << "x"
                                     << "enter_valid_num_error|enter_valid_num_error|enter_valid_int_error|enter_valid_int_error";
        QTest::newRow("zero prices") << "0" << "0.00" << "-1" << "-2"
                                     << "greater_than_zero_error|greater_than_zero_error|cannot_be_negative_error|cannot_be_negative_error";
        // 2147483648 is one more than a signed 32-bit count can hold, so it is refused as no valid
        // integer instead of wrapping to a negative stock.
        QTest::newRow("beyond a count") << "1" << "1" << "2147483648" << "7" << "||enter_valid_int_error|";
    }
    void checks() {
        QFETCH(QString, purchase);
        QFETCH(QString, selling);
        QFETCH(QString, stock);
        QFETCH(QString, minStock);
        QFETCH(QString, errors);
        frameform::FormValues v;
        v.brand = QStringLiteral(" ");
        v.model = QStringLiteral("M");
        v.gender = QStringLiteral("Unisex");
        v.purchase = purchase;
        v.selling = selling;
        v.stock = stock;
        v.minStock = minStock;
        const frameform::FieldErrors e = frameform::check(v);
        QCOMPARE(QStringList({e.purchase, e.selling, e.stock, e.minStock}).join(QLatin1Char('|')), errors);
        QVERIFY(e.brand.isEmpty()); // blanks count as filled
        v.brand.clear();
        v.gender.clear();
        QCOMPARE(frameform::check(v).brand, QStringLiteral("required_field_error"));
        // The missing gender is reported with a finished text, while the other fields return the
        // key of a message.
        QCOMPARE(frameform::check(v).gender, QStringLiteral("Required field"));
    }

    void priceComparison() {
        frameform::FormValues v;
        v.purchase = QStringLiteral("1500");
        v.selling = QStringLiteral("1500");
        QVERIFY(!frameform::sellingBelowPurchase(v));
        v.selling = QStringLiteral("1499");
        QVERIFY(frameform::sellingBelowPurchase(v));
        // Prices are compared with their decimals: rounded to whole numbers, 1499.99 would equal
        // 1500 and the difference would go unnoticed.
        v.selling = QStringLiteral("1499.99");
        QVERIFY(frameform::sellingBelowPurchase(v));
    }

    void genders() {
        FrameModel f;
        QCOMPARE(frameform::startGender(std::nullopt), QStringLiteral("Unisex"));
        f.gender = QStringLiteral("Kids");
        // A stored gender is taken over only if it matches one of the form's choices exactly, case
        // included; "Kids" and "female" both start the form at "Unisex".
        QCOMPARE(frameform::startGender(f), QStringLiteral("Unisex"));
        f.gender = QStringLiteral("female");
        QCOMPARE(frameform::startGender(f), QStringLiteral("Unisex"));
        f.gender = QStringLiteral("Female");
        QCOMPARE(frameform::startGender(f), QStringLiteral("Female"));
        QCOMPARE(frameform::presetIndexOf(QStringLiteral("black")), -1);
        QCOMPARE(frameform::presetIndexOf(QStringLiteral("Black")), 0);
        QCOMPARE(frameform::presetIndexOf(QStringLiteral("Silver")), 4);
    }

    // An edit shows the stored prices exactly and keeps id, barcode, totals and date added.
    void editRoundTrip() {
        FrameModel f = FrameModel::empty();
        f.id = QStringLiteral("f-1");
        f.barcode = QStringLiteral("B9");
        f.brand = QStringLiteral("Ray-Ban");
        f.modelNumber = QStringLiteral("RB1");
        f.gender = QStringLiteral("Kids");
        f.purchasePrice = 1500.75;
        f.sellingPrice = 2000;
        f.stockQuantity = 4;
        f.minStockLevel = 2;
        f.totalSold = 7;
        f.totalRevenue = 14000.5;
        f.dateAdded = PreciseDateTime(QDateTime(QDate(2024, 3, 5), QTime(9, 0), Qt::UTC));
        const frameform::FormValues v = frameform::prefillFrom(f);
        QCOMPARE(v.purchase, QStringLiteral("1500.75"));
        // A whole price is filled in without decimals, "2000", whereas the CSV would write 2000.0.
        QCOMPARE(v.selling, QStringLiteral("2000"));
        QCOMPARE(v.gender, QStringLiteral("Unisex"));
        const PreciseDateTime now(QDateTime(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC));
        // The id "new" and the time are passed for an edit as well; the existing record decides
        // that its own id and date added are kept, and the time goes only into lastUpdated.
        const FrameModel saved = frameform::buildRecord(v, f, QStringLiteral("new"), QStringLiteral("u1"), now);
        QCOMPARE(saved.id, QStringLiteral("f-1"));
        QCOMPARE(saved.barcode, QStringLiteral("B9"));
        QCOMPARE(saved.purchasePrice, 1500.75);
        QCOMPARE(saved.totalSold, 7);
        QCOMPARE(saved.totalRevenue, 14000.5);
        QCOMPARE(saved.dateAdded, f.dateAdded);
        QCOMPARE(saved.lastUpdated, now);
        // The gender comes from the form and not from the old record, so saving a "Kids" frame
        // stores "Unisex" even if the user touched nothing.
        QCOMPARE(saved.gender, QStringLiteral("Unisex"));
        QCOMPARE(frameform::endpointFor(f, QStringLiteral("http://h")), QStringLiteral("http://h/api/inventory/frames/f-1"));
        // The same form values without an existing record give a new one: it takes the id passed
        // in, starts with no barcode and nothing sold, and counts as added now. Its endpoint is
        // the collection, without an id.
        const FrameModel added = frameform::buildRecord(v, std::nullopt, QStringLiteral("new"), QStringLiteral("u1"), now);
        QCOMPARE(added.id, QStringLiteral("new"));
        QVERIFY(added.barcode.isEmpty());
        QCOMPARE(added.totalSold, 0);
        QCOMPARE(added.dateAdded, now);
        QCOMPARE(frameform::endpointFor(std::nullopt, QStringLiteral("http://h")), QStringLiteral("http://h/api/inventory/frames"));
    }
};

// The class has Q_OBJECT in a source file and not in a header, so the output of moc is included at
// the very end, where the class is already defined.
QRD_TEST_GUILESS_MAIN(TestFrameStock)
#include "test_frame_stock.moc"
