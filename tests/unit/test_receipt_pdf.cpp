// The sale receipt on a paper roll, read back with poppler's tools.
#include "core/localization.h"
#include "core/settings.h"
#include "platform/pdf_theme.h"
#include "services/receipt_pdf.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/pdf_readback.h"
#include "support/look_check.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

using jsontext::jq;
using jsontext::q;

using namespace pdfcheck;

namespace {


// Every receipt here is printed for this shop. Its name is looked for in the point of sale row,
// and in the language test the name and "Mall Road" are listed as data that may stay untranslated.
const Json kShop = jq("{'shopName':'Vision Point','shopAddress':'12 Mall Road','shopContactNumber':'0300-1112223'}");

// Builds a counter sale with `items` lines of 2 at 100.0, so each line should print as "(x2)" with
// Rs 200.00. The sale's own amount, 1234.5, is not the sum of its lines (two lines make 400), so
// "Rs 1234.50/-" can only come from that amount and not from adding up the products.
Json posSale(int items) {
    Json products = Json::array();
    for (int i = 0; i < items; ++i)
        products.push_back(Json{{"id", nullptr}, {"inventory_type", nullptr}, {"product", "Item " + std::to_string(i + 1)},
                                {"amount", 100.0}, {"quantity", 2}});
    return Json{{"user_id", "u"}, {"name", "Ali Raza"}, {"contact_number", "0301"}, {"serial", "S-0042"},
                {"remarks", ""}, {"type", "product"}, {"amount", 1234.5}, {"date", "2026-12-14T10:00:00.000"},
                {"products", products}};
}

} // namespace

// Each test makes a sale, has generateReceiptPdf draw it, saves the bytes in the temporary folder
// and checks what the readers get back from the file. Most tests go through write(); the language
// test saves its own file because it also needs the translated labels while the language is
// switched. QtTest runs init and cleanup around each data row, so a setting changed by one row is
// put back for the next.
class TestReceiptPdf : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    // Built in init and released in cleanup, so no row sees the fixture of the row before.
    std::unique_ptr<AppFixture> fx;

    // QCoro::waitFor runs an event loop until the coroutine ends, which lets the tests stay plain
    // functions. A second call with the same name overwrites the first file, so a test that
    // compares two receipts gives them different names.
    PdfFacts write(const Json& sale, double widthMm, const QString& name) {
        const PdfBytes pdf = QCoro::waitFor(generateReceiptPdf(QStringLiteral("Rs"), sale, kShop, widthMm));
        // QVERIFY2 fails by a bare return, which does not compile in a function that returns
        // PdfFacts, hence the void lambda. A failure ends only the lambda: it is recorded against
        // the running test, and write goes on.
        [&] { QVERIFY2(pdf.ok(), qPrintable(pdf.error)); }();
        const QString path = tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pdf.bytes);
        // Closing flushes the buffered bytes to disk; readBack opens the file by its path and
        // would otherwise find it incomplete.
        f.close();
        return readBack(path);
    }

private slots:
    // Runs once before all the tests. If the language tables do not load, QtTest skips the test
    // functions, since none of the expected labels could be found.
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        // Set again for each row, because the footer test overwrites it and the point of sale row
        // expects this number after the bar.
        Settings::instance().set(QStringLiteral("receipt_support_phone"), QStringLiteral("+92-300-0000000"));
    }
    void cleanup() { fx.reset(); }

    // A point is 1/72 inch, so 76 mm is 76 / 25.4 * 72 = 215.43 points and 80 mm is 226.77. The
    // expected 215 and 227 are those values rounded to the nearest point; cutting the fraction
    // would give 226 for the wider roll.
    void widthInWholePointsAndHeightGrowsWithItems_data() {
        QTest::addColumn<double>("widthMm");
        QTest::addColumn<QString>("width");
        QTest::newRow("76 mm") << 76.0 << "215";
        QTest::newRow("80 mm") << 80.0 << "227";
    }
    void widthInWholePointsAndHeightGrowsWithItems() {
        QFETCH(double, widthMm);
        QFETCH(QString, width);
        const PdfFacts one = write(posSale(1), widthMm, QStringLiteral("one.pdf"));
        const PdfFacts five = write(posSale(5), widthMm, QStringLiteral("five.pdf"));
        QCOMPARE(one.pages, 1);
        QCOMPARE(five.pages, 1);
        // The page size is a text of the form "width x height". The width is compared as text, so
        // a fraction such as "215.43" fails, while the heights below are compared as numbers.
        QCOMPARE(one.size.section(QStringLiteral(" x "), 0, 0), width);
        QVERIFY(five.size.section(QStringLiteral(" x "), 1, 1).toDouble() > one.size.section(QStringLiteral(" x "), 1, 1).toDouble());
    }

    // The sale travels as JSON text. Its type, status and notes decide the title, the label of the
    // paid amount and whether a payment history is printed, so each row lists texts that must
    // appear and texts that must not.
    void texts_data() {
        QTest::addColumn<QString>("sale");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        // The point of sale passes no created_at: the receipt is dated the day it is printed.
        QTest::newRow("point of sale")
            << json::dump(posSale(2))
            << QStringList{"Counter Cash Invoice", "Vision Point", "Name: Ali Raza", "Contact: 0301", "Serial: #S-0042",
                           "Date: 14/12/2026", "Item 1 (x2)", "Rs 200.00", "AMOUNT PAID", "Rs 1234.50/-",
                           "Thank you for your business!", "Developed by Brindlecove Solutions | +92-300-0000000"}
            << QStringList{"Payment History", "Order Notes:"};
        // The notes mix free text with ADV_ fields between bars. "Rush job" is printed as a note,
        // the fields turn into the payment history, and the name ADV_PAID must not reach the
        // paper. The date follows created_at, 1 December, and not the clock's 14 December.
        QTest::newRow("advance")
            << q("{'name':'Sara','serial':'OF-77','remarks':'Rush job | ADV_PAID: 500 | ADV_DATE: 01/12/2026','type':'prescription','amount':500,'created_at':'2026-12-01T09:00:00.000Z','products':[{'product':'Prescription Frame & Lens (Advance Deposit)','amount':500,'quantity':1}]}")
            << QStringList{"Advance Deposit Invoice", "Payment History", "- Advance Paid: (01/12/2026):", "Rs 500.00",
                           "Order Notes:", "Rush job", "ADVANCE PAID", "Rs 500.00/-", "Date: 01/12/2026"}
            << QStringList{"Final Balance Paid", "ADV_PAID"};
        // The product has its amount as text and no quantity, which prints as "(x1)". The advance
        // of 500 is shown in the history but is not added to the total, which stays at 1500. The
        // final payment is dated by created_at.
        QTest::newRow("glasses clearance")
            << q("{'name':'Sara','serial':'OF-77','remarks':'Frame: RB | ADV_AMT: 500 | ADV_DATE: 01/12/2026 09:00 AM','type':'prescription','status':'completed','amount':1500.0,'created_at':'2026-12-10T12:00:00.000Z','products':[{'product':'Prescription Glasses (Balance Clearance)','amount':'1500.0'}]}")
            << QStringList{"Final Delivery Invoice", "- Advance Paid: (01/12/2026 09:00 AM):", "Rs 500.00",
                           "- Final Balance Paid (10/12/2026):", "Rs 1500.00", "(x1)", "BALANCE PAID", "Rs 1500.00/-"}
            << QStringList{};
        // Its notes speak of an advance taken earlier: paying the rest is a final payment.
        QTest::newRow("repair clearance")
            << q("{'name':'Omar','serial':'RP-5','remarks':'| ADV_AMT: 200 | ADV_DATE: 02/12/2026','type':'repairing','status':'completed','amount':300.0,'products':[{'product':'Repairing Charges','amount':'300.0'}]}")
            << QStringList{"Repairing Job Voucher", "BALANCE PAID", "Rs 300.00/-"}
            << QStringList{"Payment History", "ADVANCE PAID"};
        // The amount is the text '75' and the lines come as the text of an empty list under
        // products_json. Remarks of 'N/A' count as none, so no notes heading is printed.
        QTest::newRow("expense, no items, N/A remarks")
            << q("{'name':'Shop Expense','contact_number':'N/A','serial':'EXP-12345','remarks':'N/A','type':'expense','amount':'75','products_json':'[]'}")
            << QStringList{"Counter Cash Invoice", "Rs 75.00/-", "AMOUNT PAID"} << QStringList{"Order Notes:"};
    }
    void texts() {
        auto clock = std::make_unique<FakeClock>();
        // Set before the clock is handed over, since the move leaves this pointer empty. A receipt
        // dated by the clock then reads 14/12/2026 on whatever day the test runs.
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(18, 0));
        seams::setClock(std::move(clock));
        QFETCH(QString, sale);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        const PdfFacts facts = write(Json::parse(sale.toStdString()), 80, QStringLiteral("texts.pdf"));
        // simplified() turns each run of blanks and line breaks into one blank, so a text wrapped
        // on the narrow roll is still found. Expected texts must therefore hold single blanks
        // only.
        const QString text = readable(facts.text).simplified();
        for (const QString& t : present) QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in: ") + text));
        for (const QString& t : absent) QVERIFY2(!text.contains(t), qPrintable(t + QStringLiteral(" in: ") + text));
    }

    // In every language a reader copies the receipt in that language: its labels translated, the
    // few texts the receipt writes in English whatever the language (the contact, serial and date
    // labels and the maker's line) and the sale's own data aside.
    void readsInTheLanguageShown_data() {
        QTest::addColumn<QString>("language");
        for (const char* l : {"ar", "ur", "hi", "fr", "es", "pt", "tr"}) QTest::newRow(l) << QString::fromLatin1(l);
    }
    void readsInTheLanguageShown() {
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        auto clock = std::make_unique<FakeClock>();
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(18, 0));
        seams::setClock(std::move(clock));
        const PdfBytes pdf = QCoro::waitFor(generateReceiptPdf(QStringLiteral("Rs"), posSale(2), kShop, 80));
        // Looked up while the tested language is still set; after the switch back below they would
        // be the English labels. The paid label is put in capitals as the receipt prints it.
        const QStringList labels{trKey("counter_cash_invoice"), trKey("order_items"), trKey("amount_paid").toUpper(),
                                 trKey("thank_you_business")};
        // Put back before the first check, because a failed check returns at once and would leave
        // the language set.
        Localization::instance().setLanguage(QStringLiteral("en"));
        QVERIFY2(pdf.ok(), qPrintable(pdf.error));
        const QString path = tmp.filePath(QStringLiteral("language.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf.bytes);
        f.close();
        const QStringList faults = look::untranslatedPdfTexts(
            path, language,
            {QStringLiteral("Contact"), QStringLiteral("Serial"), QStringLiteral("Date"),
             QStringLiteral("Developed by Brindlecove Solutions"), QStringLiteral("Vision Point"), QStringLiteral("Mall Road"),
             QStringLiteral("Ali Raza"), QStringLiteral("Item")});
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // And a script drawn in joined or conjunct forms copies as written: its letters, never the
        // forms drawn, and each label word for word.
        if (language != QLatin1String("ar") && language != QLatin1String("ur") && language != QLatin1String("hi")) return;
        const QString copied = copiedText(path);
        // These two ranges are the Arabic presentation forms. A beh must copy as U+0628, not as
        // its initial shape U+FE91. Devanagari has no such code points, so for Hindi the word
        // comparison below does the work.
        for (const QChar c : copied)
            QVERIFY2(!((c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF)),
                     qPrintable(QStringLiteral("presentation form in: ") + copied));
        // The blanks at both ends make a label match whole words only, also at the start and end
        // of the text. Receipt and label both go through copiedWords, so they are split by the
        // same rule.
        const QString words = QLatin1Char(' ') + copiedWords(copied).join(QLatin1Char(' ')) + QLatin1Char(' ');
        for (const QString& label : labels)
            QVERIFY2(words.contains(QLatin1Char(' ') + copiedWords(label).join(QLatin1Char(' ')) + QLatin1Char(' ')),
                     qPrintable(QStringLiteral("\"%1\" not in: %2").arg(label, words)));
    }

    // The footer names the maker, and its support number after a bar only when one is set: no bar
    // is left hanging at the line's end.
    void footerEndsWithTheMakerWhenNoSupportNumberIsSet_data() {
        QTest::addColumn<QString>("phone");
        QTest::newRow("none set") << QString();
        QTest::newRow("blanks") << QStringLiteral("  ");
    }
    // Replaces the number that init has set. The sale has empty remarks, so a bar found anywhere
    // in the text could only be the footer's.
    void footerEndsWithTheMakerWhenNoSupportNumberIsSet() {
        QFETCH(QString, phone);
        Settings::instance().set(QStringLiteral("receipt_support_phone"), phone);
        const PdfFacts facts = write(posSale(1), 80, QStringLiteral("footer.pdf"));
        const QString text = readable(facts.text).simplified();
        QVERIFY2(text.endsWith(QStringLiteral("Developed by Brindlecove Solutions")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1Char('|')), qPrintable(text));
    }
};

QRD_TEST_MAIN(TestReceiptPdf)
#include "test_receipt_pdf.moc"
