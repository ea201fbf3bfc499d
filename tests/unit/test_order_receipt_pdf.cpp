// The glasses order's receipt on the four papers, read back with poppler's tools, and the names
// it is printed, shared and saved under.
#include "core/localization.h"
#include "core/settings.h"
#include "platform/pdf_theme.h"
#include "services/order_receipt.h"
#include "services/receipt_pdf_generator.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/pdf_readback.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using jsontext::jq;

using namespace pdfcheck;

namespace {

// A complete order of one pair, as the order form saves it.
Json order() {
    // The discount of 1500 lies between 0 and the total of 2000, so both prices print, and the
    // balance is 1500 - 1000 = 500. Here eye_data is a string that itself holds JSON, hence the
    // escaped inner quotes; one row of texts_data passes an object instead, so the receipt must
    // read both shapes.
    return jq("{'user_id':'u1','name':'Ali Raza','age':34,'gender':'Male','contact_number':'0300-1234567',"
              "'whatsapp_number':'923001234567','date':'2026-12-10 11:00:00','due_date':'2026-12-20 17:30:00',"
              "'serial':'1042','total_amount':2000,'discount':1500,'advance_amount':1000,'balance':500,"
              "'frame_details':'Ray-Ban RB2140 Black 52 4500.0',"
              "'lens_details':'Right: Essilor - CR39 - (SPH: -1.25, CYL: -0.50, AXS: 90)\\nLeft: Essilor - CR39 - (SPH: -1.00)',"
              "'eye_data':'{\\'RIGHT EYE SPH\\':\\'-1.25\\',\\'RIGHT EYE CYL\\':\\'-0.50\\',\\'RIGHT EYE AXIS\\':\\'90\\',"
              "\\'RIGHT EYE VA\\':\\'6/6\\',\\'LEFT EYE SPH\\':\\'-1.00\\',\\'IPD SPH\\':\\'62\\'}'}");
}

// Lays changes over a copy of base, so the caller's record stays as it was. A member named "drop:"
// plus a key, with the value null, removes that key: {'drop:due_date':null} leaves a record
// without due_date, while {'discount':null} stores a null. Missing and null can thus be tested
// apart.
Json with(Json base, const Json& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        if (it.value().is_null() && it.key().rfind("drop:", 0) == 0) base.erase(it.key().substr(5));
        else base[it.key()] = it.value();
    }
    return base;
}

// Encodes a plain one-colour picture in memory. The buffer writes straight into bytes, which is
// returned once the picture is saved. The logo tests count pictures and measure heights, so the
// content does not matter.
QByteArray pngLogo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(30, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    return bytes;
}

// The index follows the order of orderreceipt::papers(), which pageSizes_data spells out: 0 is the
// 57 mm roll, 1 the 80 mm roll, 2 A4 and 3 A5. A change of that order shifts the paper numbers
// used in the tests of this class.
seams::PageFormat paperFormat(int index) { return orderreceipt::formatForPaper(orderreceipt::papers().at(index)); }

double widthOf(const QString& size) { return size.section(QStringLiteral(" x "), 0, 0).toDouble(); }
double heightOf(const QString& size) { return size.section(QStringLiteral(" x "), 1, 1).toDouble(); }

} // namespace

// Each test prints a record with write(), which runs the generator and puts the PDF into a
// temporary directory, and then reads the file back as text, placed words, page facts or pixels.
// The expected texts depend on the language, the clock and the support phone, which are
// process-wide, so init() sets them anew for every test. Tests that switch the language print
// first, go back to English and check afterwards.
class TestOrderReceiptPdf : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Made by init() and dropped by cleanup(), so no application state passes from one test or
    // data row to the next.
    std::unique_ptr<AppFixture> fx;
    FakeClock* clock = nullptr;

    // Returns the path of the written PDF, or an empty string with a warning when the document
    // could not be made. A name used twice in one run overwrites the earlier file, so tests that
    // compare two receipts give them different names.
    QString write(const Json& record, int paper, const QString& name, bool eyeExam = true,
                  std::optional<QByteArray> logo = std::nullopt, const QString& shopAddress = QStringLiteral("12 Mall Road")) {
        ReceiptPdfGenerator gen(record, QStringLiteral("Vision Point Optics"), shopAddress, QStringLiteral("0300-1112223"),
                                logo, QStringLiteral("PKR"), eyeExam);
        QString error;
        // The coroutine refers to gen, paper and error in this frame instead of copying them. That
        // holds because waitFor() below returns only when the coroutine has finished; a task that
        // outlived write() would read dead variables.
        const auto make = [&]() -> QCoro::Task<std::optional<QByteArray>> {
            const pdf::PdfDocument doc = co_await gen.buildPdf(paperFormat(paper));
            co_return doc.toPdf(&error);
        };
        const std::optional<QByteArray> bytes = QCoro::waitFor(make());
        if (!bytes) {
            qWarning() << "PDF failed:" << error;
            return {};
        }
        const QString path = tmp.filePath(name);
        QFile f(path);
        // Opening with WriteOnly empties an existing file, so a short receipt written under a used
        // name keeps no tail of a longer one.
        f.open(QIODevice::WriteOnly);
        f.write(*bytes);
        f.close();
        return path;
    }
    // simplified() turns line breaks and runs of spaces into single spaces, so an expected text
    // may span two printed lines and has to be written with single spaces. The file is text.pdf on
    // every call and is read before the next call replaces it. Paper 1, the 80 mm roll, is the
    // default.
    QString textOf(const Json& record, bool eyeExam = true, int paper = 1) {
        const QString path = write(record, paper, QStringLiteral("text.pdf"), eyeExam);
        return readable(readBack(path).text).simplified();
    }
    // Pixels in the alert red on the page, rendered by poppler.
    int redPixels(const QString& pdfPath) {
        // With -singlefile, pdftoppm renders one page and adds no page number, so the picture is
        // found at the prefix plus ".png". At 110 dpi the 207 pt wide roll becomes about 316
        // pixels wide.
        const QString prefix = tmp.filePath(QStringLiteral("render"));
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("110"), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdfPath, prefix});
        // A picture that cannot be loaded is 0 by 0, so both loops are skipped and the count is 0.
        const QImage img(prefix + QStringLiteral(".png"));
        int red = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                // The limits leave room for the paler or darker edge pixels of red letters. Black
                // text (0, 0, 0) fails on the red limit and white paper (255, 255, 255) on the
                // green one, so neither is counted.
                const QColor c = img.pixelColor(x, y);
                if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
            }
        return red;
    }

private slots:
    // Runs once, before the first test. The assets directory is set before the language tables are
    // loaded, and a failed check here makes Qt Test skip the tests instead of running them without
    // texts.
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    // Runs before every test and every data row. Setting English again matters when an earlier
    // test stopped before it switched back. The support phone is the number that the first row of
    // texts_data expects in the footer.
    void init() {
        fx = std::make_unique<AppFixture>();
        auto c = std::make_unique<FakeClock>();
        // The overdue cases are laid around this moment: 14 December is today, 13 December is
        // overdue and 15 December is still to come.
        c->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
        clock = c.get();
        seams::setClock(std::move(c));
        Localization::instance().setLanguage(QStringLiteral("en"));
        Settings::instance().set(QStringLiteral("receipt_support_phone"), QStringLiteral("+92-300-0000000"));
    }
    void cleanup() { fx.reset(); }

    // Qt writes whole points: 57 mm is 162 pt, 73 mm 207 pt; the sheets keep their standard sizes.
    void pageSizes_data() {
        QTest::addColumn<int>("paper");
        // 57 mm is 57 / 25.4 * 72 = 161.57 pt and 73 mm is 206.93 pt. The whole points written for
        // them stay inside the 1 pt tolerance of pageSizes().
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height"); // 0: a roll, as long as the receipt
        QTest::newRow("57 mm roll") << 0 << 162.0 << 0.0;
        QTest::newRow("80 mm roll (73 mm)") << 1 << 207.0 << 0.0;
        QTest::newRow("A4") << 2 << 595.28 << 841.89;
        QTest::newRow("A5") << 3 << 419.53 << 595.28;
    }
    // Prints a receipt of one pair and one of fourteen pairs on the same paper. On a sheet the two
    // page sizes must be identical; on a roll the width stays and the height has to grow.
    void pageSizes() {
        QFETCH(int, paper);
        QFETCH(double, width);
        QFETCH(double, height);
        // Many pairs: a sheet still holds one page, cut at its foot.
        Json many = order();
        QString frames, lenses;
        for (int i = 0; i < 14; ++i) {
            // Each pair ends with a line of dashes, the last one included, so a trailing separator
            // is part of the input. In the lens text arg() fills both places of %1: for i = 0 it
            // gives "Right: L1", "Left: L1" and the dashes.
            frames += QStringLiteral("Frame %1\n---\n").arg(i + 1);
            lenses += QStringLiteral("Right: L%1\nLeft: L%1\n---\n").arg(i + 1);
        }
        many["frame_details"] = frames.toStdString();
        many["lens_details"] = lenses.toStdString();
        const PdfFacts one = readBack(write(order(), paper, QStringLiteral("one.pdf")));
        const PdfFacts fourteen = readBack(write(many, paper, QStringLiteral("many.pdf")));
        QCOMPARE(one.pages, 1);
        QCOMPARE(fourteen.pages, 1);
        QVERIFY2(std::abs(widthOf(one.size) - width) <= 1.0, qPrintable(one.size));
        if (height > 0) {
            QVERIFY2(std::abs(heightOf(one.size) - height) <= 1.0, qPrintable(one.size));
            QCOMPARE(fourteen.size, one.size);
        } else {
            QCOMPARE(widthOf(fourteen.size), widthOf(one.size));
            // Thirteen pairs more must add over 14 * 20 = 280 pt, which is about 21.5 pt a pair.
            // Pairs that were cut off or drawn over each other would not reach that.
            QVERIFY2(heightOf(fourteen.size) > heightOf(one.size) + 14 * 20,
                     qPrintable(one.size + QStringLiteral(" / ") + fourteen.size));
        }
    }

    // An order too long for a sheet is set smaller, so the amounts and notes still print.
    void aSheetKeepsTheWholeReceipt_data() {
        QTest::addColumn<int>("paper");
        QTest::newRow("A5") << 3;
        QTest::newRow("A4") << 2;
    }
    void aSheetKeepsTheWholeReceipt() {
        QFETCH(int, paper);
        Json many = order();
        QString frames, lenses;
        for (int i = 0; i < 6; ++i) {
            frames += QStringLiteral("Frame %1\n---\n").arg(i + 1);
            lenses += QStringLiteral("Right: L%1\nLeft: L%1\n---\n").arg(i + 1);
        }
        many["frame_details"] = frames.toStdString();
        many["lens_details"] = lenses.toStdString();
        // The logo takes height as well, so the six pairs, the eye table and the notes have less
        // room. The texts looked for below are the last pair's lens, the balance and the footer,
        // which are lost first when a page is cut at its foot.
        const PdfFacts facts = readBack(write(many, paper, QStringLiteral("long.pdf"), true, pngLogo(300, 100)));
        QCOMPARE(facts.pages, 1);
        const QString text = readable(facts.text).simplified();
        for (const QString& t : {QStringLiteral("Pair #6 Lens"), QStringLiteral("Balance Due : 500 PKR"),
                                 QStringLiteral("Developed by Brindlecove Solutions")})
            QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in: ") + text));
    }

    // The records are written with single quotes, which texts() turns into double quotes before
    // parsing, so a value in this table cannot contain an apostrophe. The present and absent texts
    // are compared with the simplified page text.
    void texts_data() {
        QTest::addColumn<QString>("record"); // changes to order()
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The absent texts carry rules too: the powers in brackets are left out of the lens lines,
        // a single pair has no "Pair #" number, the ADD row is missing because it has no values,
        // and a complete order prints no "N/A".
        QTest::newRow("one pair")
            << "{}"
            << QStringList{"Vision Point Optics", "12 Mall Road", "Ph: 0300-1112223", "INV: #1042", "10/12/2026",
                           "CUSTOMER INFO", "Name : Ali Raza", "Contact : 0300-1234567", "WhatsApp : 923001234567",
                           "Gender / Age : Male / 34 Yrs", "Frame : Ray-Ban RB2140 Black 52 4500.0",
                           "Lens : Right: Essilor - CR39", "Left: Essilor - CR39 -", "Delivery : 20/12/2026 05:30 PM",
                           "EYE EXAMINATION", "EYE SPH CYL AXS VA", "R (OD) -1.25 -0.50 90 6/6", "L (OS) -1.00", "IPD 62",
                           "PAYMENT SUMMARY", "Actual Total : 2000 PKR", "Discounted Price : 1500 PKR",
                           "Advance Paid : 1000 PKR", "Balance Due : 500 PKR",
                           "• Orders are taken with at least 50% paid in advance.", "• Advance payments are not refundable.",
                           "Developed by Brindlecove Solutions | +92-300-0000000"}
            << QStringList{"SPH: -1.25", "(SPH", "ADD ", "Pair #", "N/A"};
        // The total is given as text and its decimals are cut, not rounded: '1499.99' prints as
        // 1499.
        QTest::newRow("no discount when 0")
            << "{'discount':0,'total_amount':'1499.99','balance':0}"
            << QStringList{"Actual Total : 1499 PKR", "Balance Due : 0 PKR"} << QStringList{"Discounted Price"};
        // A discounted price prints when it is above 0 and below the total. Of a total of 2000,
        // 1500 is shown, while 0, 2000 and the text '2500' in the neighbouring rows are not.
        QTest::newRow("no discount at the total") << "{'discount':2000}" << QStringList{"Actual Total : 2000 PKR"}
                                                  << QStringList{"Discounted Price"};
        QTest::newRow("no discount above the total") << "{'discount':'2500'}" << QStringList{} << QStringList{"Discounted Price"};
        // Letters, null and an empty text each print as 0, so a damaged record still gives a
        // complete payment summary. With a total of 0 there is no discounted price either.
        QTest::newRow("unreadable amounts count as 0")
            << "{'total_amount':'abc','discount':null,'advance_amount':'','balance':'x'}"
            << QStringList{"Actual Total : 0 PKR", "Advance Paid : 0 PKR", "Balance Due : 0 PKR"}
            << QStringList{"Discounted Price"};
        // Lines of three and of five dashes both part the pairs. The number of pairs is the larger
        // of the two counts, here three frames against two lenses, and the missing third lens
        // prints as N/A.
        QTest::newRow("three frames, two lenses")
            << "{'frame_details':'RB 1\\n---\\nRB 2\\n-----\\nRB 3','lens_details':'Right: A (SPH: -1)\\nLeft: A\\n---\\nRight: B (CYL: -2)'}"
            << QStringList{"Pair #1 Frame : RB 1", "Pair #1 Lens : Right: A Left: A", "Pair #2 Frame : RB 2",
                           "Pair #2 Lens : Right: B", "Pair #3 Frame : RB 3", "Pair #3 Lens : N/A"}
            << QStringList{"SPH: -1", "CYL: -2", "Frame : RB 1\n"};
        // An empty or null contact drops its whole line, while a missing frame, lens or delivery
        // date keeps its label and prints N/A. The age here is the word "null" as text, which must
        // not come out as "null Yrs".
        QTest::newRow("nothing to contact, age null, no frame or lens")
            << "{'contact_number':'','whatsapp_number':null,'age':'null','gender':'Female','frame_details':'','drop:lens_details':null,'drop:due_date':null}"
            << QStringList{"Gender / Age : Female", "Frame : N/A", "Lens : N/A", "Delivery : N/A"}
            << QStringList{"Contact :", "WhatsApp :", "null Yrs"};
        // The order date is cut at its first space, so "14th Dec 2026" prints as "14th" beside the
        // serial. The delivery date is printed whole.
        QTest::newRow("unreadable dates as written")
            << "{'date':'14th Dec 2026','due_date':'next week'}" << QStringList{"#1042 14th", "Delivery : next week"}
            << QStringList{"Dec 2026"};
        // Here eye_data is an object, not a string. A row prints as soon as one of its values is
        // present: the left eye has just its VA and still gets a row, while the right eye and the
        // IPD have none and are left out.
        QTest::newRow("eye rows only with values")
            << "{'eye_data':{'ADD SPH':'+2.00','LEFT EYE VA':'6/9'}}"
            << QStringList{"EYE SPH CYL AXS", "L (OS)", "ADD", "6/9", "+2.00"} << QStringList{"R (OD)", "IPD"};
        QTest::newRow("Arabic name")
            << "{'name':'محمد علي'}" << QStringList{"محمد علي"} << QStringList{};
    }
    void texts() {
        QFETCH(QString, record);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const QString text = textOf(with(order(), Json::parse(QString(record).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString())));
        for (const QString& t : present) QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in: ") + text));
        for (const QString& t : absent) QVERIFY2(!text.contains(t), qPrintable(t + QStringLiteral(" in: ") + text));
    }

    // Switching the eye section off removes its heading and rows. Damaged eye data is logged and
    // leaves the two heading lines with no rows, directly followed by the payment summary, so the
    // amounts still print.
    void eyeSectionFollowsTheSwitchAndSurvivesBadData() {
        const QString off = textOf(order(), false);
        QVERIFY(!off.contains(QStringLiteral("EYE EXAMINATION")));
        QVERIFY(!off.contains(QStringLiteral("R (OD)")));
        LogCapture log;
        const QString bad = textOf(with(order(), Json{{"eye_data", "{not json"}}));
        QVERIFY(log.containsPrefix(QStringLiteral("Failed to parse eye_data in PDF: ")));
        QVERIFY2(bad.contains(QStringLiteral("EYE EXAMINATION EYE SPH CYL AXS VA PAYMENT SUMMARY")), qPrintable(bad));
        QVERIFY(bad.contains(QStringLiteral("Balance Due : 500 PKR")));
    }

    // The receipt marks the delivery red only from the day after the due day.
    void overdueFromTheNextDay_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("red");
        QTest::newRow("due later today") << "2026-12-14 23:00:00" << false;
        // Days are compared, not hours. Midnight of the 14th is ten and a half hours behind the
        // clock and is not overdue, while 23:59 on the 13th is a minute earlier and is.
        QTest::newRow("due early today") << "2026-12-14 00:00:00" << false;
        QTest::newRow("due tomorrow") << "2026-12-15 09:00:00" << false;
        QTest::newRow("due yesterday") << "2026-12-13 23:59:00" << true;
        // The trailing word keeps this from being a plain date, yet the day-first date in front
        // counts: 1 December 2026 lies 13 days before the clock. The next row has no date to find
        // and stays unmarked.
        QTest::newRow("unreadable day-first text, past") << "01/12/2026 evening" << true;
        QTest::newRow("unreadable text") << "soon" << false;
    }
    void overdueFromTheNextDay() {
        QFETCH(QString, due);
        QFETCH(bool, red);
        const QString path = write(with(order(), Json{{"due_date", due.toStdString()}}), 1, QStringLiteral("due.pdf"));
        // More than 20 red pixels are asked for, so a few stray ones do not count as a mark.
        QCOMPARE(redPixels(path) > 20, red);
    }

    void logoAboveTheShopName() {
        const QString without = write(order(), 0, QStringLiteral("nologo.pdf"));
        const QString withLogo = write(order(), 0, QStringLiteral("logo.pdf"), true, pngLogo(300, 100));
        const QString broken = write(order(), 0, QStringLiteral("broken.pdf"), true, QByteArray("not an image"));
        // pdfimages -list prints two heading lines and then one line for each picture, so the
        // lines that are not empty, less 2, give the number of pictures. If the tool printed
        // nothing the result would be -2 and the comparisons with 0 would fail.
        auto images = [](const QString& path) {
            return run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2;
        };
        QCOMPARE(images(without), 0);
        QCOMPARE(images(withLogo), 1);
        QCOMPARE(images(broken), 0);
        // The logo stands above the first line: the page grows by its height (15 mm) and the gap.
        const double plain = heightOf(readBack(without).size);
        // The logo should add 42.5 pt (15 mm) and a gap of 4 pt, about 46.5 pt in all. The
        // tolerance of 1.5 pt covers page heights written as whole points.
        const double tall = heightOf(readBack(withLogo).size);
        QVERIFY2(std::abs(tall - plain - (pdf::mm(15) + 4)) <= 1.5, qPrintable(QString::number(tall - plain)));
        QVERIFY(readable(readBack(withLogo).text).simplified().startsWith(QStringLiteral("Vision Point Optics")));
    }

    void arabicLabels() {
        Localization::instance().setLanguage(QStringLiteral("ar"));
        const QString text = textOf(with(order(), Json{{"name", "سارة"}}), true, 3);
        Localization::instance().setLanguage(QStringLiteral("en"));
        const QStringList w = words(text);
        // The wanted label is read from the Arabic table by name, since the current language is
        // English again. Words are looked up one by one, so the order in which right-to-left words
        // are read back does not matter.
        for (const QString& expected : words(Localization::instance().textIn(QStringLiteral("ar"), QStringLiteral("balance_due")) +
                                             QStringLiteral(" سارة")))
            QVERIFY2(w.contains(expected), qPrintable(expected + QStringLiteral(" not in: ") + text));
        QVERIFY(text.contains(QStringLiteral("500 PKR")));
    }

    // Copied or searched, a Hindi receipt gives its labels' letters as written: conjuncts and
    // reordered marks are drawn, but the letters are what a reader finds.
    void hindiLabelsCopyAsWritten_data() {
        QTest::addColumn<int>("paper");
        QTest::newRow("A4") << 1;
        QTest::newRow("80 mm") << 3;
    }
    void hindiLabelsCopyAsWritten() {
        QFETCH(int, paper);
        Localization::instance().setLanguage(QStringLiteral("hi"));
        const QString text = readable(readBack(write(order(), paper, QStringLiteral("hi-text.pdf"))).text).simplified();
        Localization::instance().setLanguage(QStringLiteral("en"));
        QStringList missing;
        // The missing labels are collected first, so one failure names all of them.
        for (const char* key : {"customer_info_title", "table_contact", "table_name", "financial_title", "balance_due",
                                "advance_paid", "eye_exam_title", "lens", "frame"}) {
            // toUpper() leaves Devanagari as it is, because the script has no capitals; it changes
            // just the Latin letters a label may contain.
            const QString label = Localization::instance().textIn(QStringLiteral("hi"), QLatin1String(key)).toUpper();
            if (!text.contains(label)) missing << label;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", ")) + QStringLiteral(" not in: ") + text));
    }

    // A Devanagari label and its Latin value stand on one line: the letters of both end on the
    // same baseline, as the page draws them (the labels stood higher than their values).
    void hindiLabelsStandOnTheirValuesLine() {
        Localization::instance().setLanguage(QStringLiteral("hi"));
        const QString path = write(order(), 3, QStringLiteral("hi.pdf"));
        Localization::instance().setLanguage(QStringLiteral("en"));
        const QImage page = renderFirstPage(path, 200);
        QVERIFY(!page.isNull());
        // Word boxes are in points and the page is rendered at 200 dpi, so one point is about 2.78
        // pixels.
        const double px = 200.0 / 72;
        // The lowest row of dark ink inside a word's box: without descenders or marks under the
        // line, where its letters stand.
        const auto inkBottom = [&](const PlacedWord& w) {
            // The rows are searched from the bottom of the box upwards, so the first dark pixel
            // found is the lowest ink. A box that ends at 100 pt starts the search at row 277. A
            // box without dark ink gives -1.
            for (int y = int(w.yMax * px); y >= int(w.yMin * px); --y)
                for (int x = int(w.xMin * px); x <= int(w.xMax * px); ++x)
                    if (qGray(page.pixel(x, y)) < 110) return y;
            return -1;
        };
        const QList<PlacedWord> words = placedWords(path);
        QStringList faults;
        // The invoice and the name: letters that stand on the line, in both scripts.
        for (const auto& [label, value] : {std::pair{QStringLiteral("चालान:"), QStringLiteral("#1042")},
                                           std::pair{QStringLiteral("नाम"), QStringLiteral("Ali")}}) {
            const auto l = std::find_if(words.cbegin(), words.cend(), [&](const PlacedWord& w) { return w.text == label; });
            QVERIFY2(l != words.cend(), qPrintable(label));
            // The value is searched for on the label's own line, so the same word elsewhere on the
            // receipt cannot stand in for it.
            const QList<PlacedWord> line = lineOf(words, *l);
            const auto v = std::find_if(line.cbegin(), line.cend(), [&](const PlacedWord& w) { return w.text == value; });
            QVERIFY2(v != line.cend(), qPrintable(describe(line)));
            const int a = inkBottom(*l), b = inkBottom(*v);
            // Two pixels at 200 dpi are 0.72 pt, which allows for rounding and soft letter edges.
            // Faults are collected so that both pairs are measured before the test fails.
            if (std::abs(a - b) > 2) faults << QStringLiteral("%1 ends at %2 px, %3 at %4 px").arg(label).arg(a).arg(value).arg(b);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }

    // The invoice number reads as it is written, "#1042", in a receipt whose captions read from
    // the right: its mark stays before its figures ("1042#" read as another number).
    void serialReadsMarkFirst_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("paper");
        QTest::newRow("Arabic, 80 mm roll") << QStringLiteral("ar") << 1;
        QTest::newRow("Urdu, 80 mm roll") << QStringLiteral("ur") << 1;
        QTest::newRow("Arabic, A4") << QStringLiteral("ar") << 2;
        QTest::newRow("English, 80 mm roll") << QStringLiteral("en") << 1;
    }
    void serialReadsMarkFirst() {
        QFETCH(QString, language);
        QFETCH(int, paper);
        Localization::instance().setLanguage(language);
        const QString path = write(order(), paper, QStringLiteral("serial.pdf"));
        Localization::instance().setLanguage(QStringLiteral("en"));
        // The invoice number shares its line with the order's date.
        const QList<PlacedWord> placed = placedWords(path);
        // The date serves as the anchor because it is printed with the same digits in each
        // language tested, unlike the caption in front of the serial.
        const auto date = std::find_if(placed.cbegin(), placed.cend(),
                                       [](const PlacedWord& w) { return w.text == QLatin1String("10/12/2026"); });
        QVERIFY(date != placed.cend());
        const QList<PlacedWord> line = lineOf(placed, *date);
        const QString seen = visualText(line);
        // Both checks are needed: a mark on either side, "#1042#", would satisfy the first one
        // alone.
        QVERIFY2(seen.contains(QStringLiteral("#1042")), qPrintable(describe(line)));
        QVERIFY2(!seen.contains(QStringLiteral("1042#")), qPrintable(describe(line)));
    }

    void fileNames_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("save");
        QTest::newRow("plain") << "{'name':'Ali Raza','date':'2026-12-10 11:00:00'}" << "Ali Raza_receipt.pdf"
                               << "Ali Raza_receipt.pdf" << "Ali Raza_receipt_2026-12-10.pdf";
        // Without a name all three names fall back to "customer". Without a date the saved file
        // takes the day handed to saveFileName(), here 14 December.
        QTest::newRow("no name, no date") << "{}" << "customer_receipt.pdf" << "customer_receipt.pdf"
                                          << "customer_receipt_2026-12-14.pdf";
        // The print job keeps the name as typed, while the file names replace each reserved
        // character with one underscore and keep the space: "A/B: C" becomes "A_B_ C". The day is
        // taken as written, so 23:30 UTC stays the 10th in any time zone.
        QTest::newRow("slash and colon") << "{'name':'A/B: C','date':'2026-12-10T23:30:00Z'}" << "A/B: C_receipt.pdf"
                                         << "A_B_ C_receipt.pdf" << "A_B_ C_receipt_2026-12-10.pdf";
        // The slashes of a day-first date are replaced like those of a name, giving 10_12_2026;
        // the date is not rearranged into year, month and day.
        QTest::newRow("every reserved character")
            << "{'name':'a\\\\b*c?d\\\"e<f>g|h','date':'10/12/2026'}" << "a\\b*c?d\"e<f>g|h_receipt.pdf"
            << "a_b_c_d_e_f_g_h_receipt.pdf" << "a_b_c_d_e_f_g_h_receipt_10_12_2026.pdf";
        // The first dot becomes an underscore, so the file is not hidden and does not climb a
        // directory. The second dot stays, and the slash and the tab become underscores: "../x",
        // tab, "y" gives "_._x_y".
        QTest::newRow("leading dots and a control character")
            << "{'name':'../x\\ty','date':null}" << "../x\ty_receipt.pdf" << "_._x_y_receipt.pdf"
            << "_._x_y_receipt_2026-12-14.pdf";
    }
    void fileNames() {
        QFETCH(QString, record);
        QFETCH(QString, job);
        QFETCH(QString, share);
        QFETCH(QString, save);
        const Json r = Json::parse(QString(record).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString());
        QCOMPARE(orderreceipt::printJobName(r), job);
        QCOMPARE(orderreceipt::shareFileName(r), share);
        QCOMPARE(orderreceipt::saveFileName(r, QDate(2026, 12, 14)), save);
    }

    void pdfExtension_data() {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("ends in .pdf") << "/tmp/r.pdf" << "/tmp/r.pdf";
        // The ending is compared without regard to case and the chosen spelling is kept. A
        // different ending is not replaced but gets .pdf added behind it, as the last row shows.
        QTest::newRow("capitals") << "/tmp/r.PDF" << "/tmp/r.PDF";
        QTest::newRow("mixed") << "/tmp/r.Pdf" << "/tmp/r.Pdf";
        QTest::newRow("none") << "/tmp/r" << "/tmp/r.pdf";
        QTest::newRow("other") << "/tmp/r.txt" << "/tmp/r.txt.pdf";
    }
    void pdfExtension() {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QCOMPARE(orderreceipt::withPdfExtension(chosen), written);
    }
};

// The .moc file is included here because the Q_OBJECT class is declared in a .cpp file, so its
// generated code has to be compiled with it.
QRD_TEST_MAIN(TestOrderReceiptPdf)
#include "test_order_receipt_pdf.moc"
