// The repair job's A5 receipt, read back with poppler's tools: one page of A5, its texts and
// amounts, the remarks (empty ones print "N/A", long ones are cut so the page stays one), the due
// date's colour, Arabic names, and the footer's support number.
#include "core/settings.h"
#include "platform/pdf_theme.h"
#include "services/repair_receipt_pdf.h"
#include "support/app_fixture.h"
#include "support/pdf_readback.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QCoroTask>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

using namespace pdfcheck;

namespace {

// The record behind every receipt in these tests. Amounts and the serial are strings, and the due
// date lies six days after the day init() sets on the clock. Each caller gets a fresh copy, so a
// test may overwrite or erase fields without touching another.
Json job() {
    return Json::parse(R"({"user_id":"u1","name":"Ali Raza","whatsapp_number":"03001234567","remarks":"Loose hinge, new screws",
        "total_amount":"1500","advance_amount":"500","balance":"1000","date":"2026-12-10","due_date":"2026-12-20",
        "serial":"42","id":"r1","status":"pending"})");
}

// The address and phone must come out behind the labels "Address: " and "Contact: ". The phone
// differs from the customer's number and from the footer's support number, so each of the three
// "Contact:" texts can be told apart.
const repairpdf::Shop kRepairShop{QStringLiteral("Vision Point Optics"), QStringLiteral("12 Mall Road"), QStringLiteral("0300-1112223")};

} // namespace

class TestRepairReceiptPdf : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<AppFixture> fx;

    // Runs the generator to its end, saves the bytes in the temporary directory and returns the
    // path. A failed build is logged and answers an empty string instead. Reusing a name
    // overwrites the earlier file, as textOf() does with each row of texts().
    QString write(const Json& record, const QString& name, const QString& symbol = QStringLiteral("Rs")) {
        const repairpdf::Built built = QCoro::waitFor(repairpdf::generate(record, symbol, kRepairShop));
        if (!built.pdf.ok()) {
            qWarning() << "PDF failed:" << built.pdf.error;
            return {};
        }
        const QString path = tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(built.pdf.bytes);
        f.close();
        return path;
    }
    // simplified() turns every run of spaces and line breaks into one space, so an expected text
    // can run across lines and sections, such as "Repair Details N/A Financial Details".
    QString textOf(const Json& record) { return readable(readBack(write(record, QStringLiteral("text.pdf"))).text).simplified(); }
    // Pixels of the due date's two colours, on the page as poppler draws it.
    QPair<int, int> redAndGreen(const QString& pdfPath) {
        const QImage img = renderFirstPage(pdfPath, 110);
        int red = 0, green = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                // The thresholds exclude each other: red needs a red channel above 200, green one
                // below 110. Black text and white paper count for neither, nor do edge pixels
                // blended far towards white.
                if (c.red() > 200 && c.green() < 110 && c.blue() < 110) ++red;
                if (c.green() > 130 && c.red() < 110 && c.blue() < 110) ++green;
            }
        return {red, green};
    }

private slots:
    void initTestCase() {
        // Set once, before init() builds the first fixture.
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(tmp.isValid());
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        auto c = std::make_unique<FakeClock>();
        // The fixed day, 14 December 2026, decides which due dates count as past, so colours don't
        // depend on when the tests run. The time is set before the move, because `c` is empty
        // afterwards.
        c->current = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
        seams::setClock(std::move(c));
        Settings::instance().set(QStringLiteral("support_whatsapp"), QStringLiteral("+92 300 5550001"));
    }
    void cleanup() { fx.reset(); }

    void oneA5Page() {
        const QString path = write(job(), QStringLiteral("a5.pdf"));
        QVERIFY(!path.isEmpty());
        const QString info = run(QStringLiteral("pdfinfo"), {path});
        // The line break after the 1 keeps a count such as 12 from matching.
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))), qPrintable(info));
        // A5 is 148 by 210 mm, which is 419.5 by 595.3 points at 72 to the inch; the page box is
        // expected in whole points.
        QVERIFY2(info.contains(QStringLiteral("420 x 595 pts (A5)")), qPrintable(info));
        QCOMPARE(repairpdf::pageFormat().widthMm, 148.0);
        QCOMPARE(repairpdf::pageFormat().heightMm, 210.0);
    }

    // `changes` is a JSON object laid over job(): a value replaces the field, a null removes it.
    // `present` and `absent` are looked up in the page's simplified text.
    void texts_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("whole job")
            << "{}"
            << QStringList{"Vision Point Optics", "Address: 12 Mall Road", "Contact: 0300-1112223", "S.No: #42",
                           "Customer Information", "Name: Ali Raza", "Contact: 03001234567", "Date: 10-12-2026",
                           "Due Date: 20-12-2026", "Repair Details", "Loose hinge, new screws", "Financial Details",
                           "Total Advance Balance", "1500 Rs 500 Rs 1000 Rs", "Note:",
                           "- Full payment is required before delivery.",
                           "- Not responsible for any damages caused during repair.",
                           "Quorvel Ridadi Software By: BrindlecoveSolutions", "Contact: +92 300 5550001"}
            << QStringList{"N/A"};
        // One text spanning both headings proves that "N/A" stands in the remarks' place and that
        // nothing else is printed there.
        QTest::newRow("empty remarks") << R"({"remarks":""})" << QStringList{"Repair Details N/A Financial Details"}
                                       << QStringList{"Loose hinge"};
        // Missing amounts leave the bare symbol, three times. "S.No: #" is also the beginning of
        // "S.No: #42", so only the absent column shows that the number is gone.
        QTest::newRow("no remarks, no serial, no amounts")
            << R"({"remarks":null,"serial":null,"total_amount":null,"advance_amount":null,"balance":null})"
            << QStringList{"Repair Details N/A Financial Details", "S.No: #", "Total Advance Balance Rs Rs Rs Note:"}
            << QStringList{"S.No: #42"};
        // Only the day is printed from either form of date-time, with a "T" or a space before the
        // time.
        QTest::newRow("stored date-times") << R"({"date":"2026-12-10T00:00:00.000Z","due_date":"2026-12-21 10:30:00"})"
                                           << QStringList{"Date: 10-12-2026", "Due Date: 21-12-2026"} << QStringList{};
        QTest::newRow("slashed due date unchanged") << R"({"due_date":"20/12/2026"})"
                                                    << QStringList{"Due Date: 20/12/2026"} << QStringList{};
    }
    void texts() {
        QFETCH(QString, changes);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        Json record = job();
        const Json changed = Json::parse(changes.toStdString());
        for (auto it = changed.begin(); it != changed.end(); ++it) {
            // Erasing the key tests a field that is missing, which differs from one stored as null
            // or as an empty string.
            if (it.value().is_null()) record.erase(it.key());
            else record[it.key()] = it.value();
        }
        const QString text = textOf(record);
        for (const QString& t : present) QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in: ") + text));
        for (const QString& t : absent) QVERIFY2(!text.contains(t), qPrintable(t + QStringLiteral(" in: ") + text));
    }

    // The symbol of the shop's currency follows every amount, whatever it is.
    void amountsCarryTheSymbol() {
        // The euro sign replaces the default "Rs" of write(); the record is the same, so only the
        // symbol can change the amounts' line.
        const QString text = readable(readBack(write(job(), QStringLiteral("sym.pdf"), QStringLiteral("€"))).text).simplified();
        QVERIFY2(text.contains(QStringLiteral("1500 € 500 € 1000 €")), qPrintable(text));
    }

    // Arabic names and remarks are drawn shaped, and read back as their letters in logical order.
    void arabicIsShapedAndReadsInOrder() {
        Json record = job();
        record["name"] = "علي رضا";
        record["remarks"] = "مفصلة مكسورة";
        const PdfFacts facts = readBack(write(record, QStringLiteral("arabic.pdf")));
        QCOMPARE(facts.pages, 1);
        const QStringList w = facts.words;
        // The surname must be the very next word, which proves the order. The check for a found
        // index matters: a miss gives -1, and -1 + 1 would compare the page's first word. value()
        // answers an empty string past the end of the list.
        const qsizetype ali = w.indexOf(QStringLiteral("علي"));
        QVERIFY2(ali >= 0 && w.value(ali + 1) == QStringLiteral("رضا"), qPrintable(w.join(QLatin1Char('|'))));
        const qsizetype hinge = w.indexOf(QStringLiteral("مفصلة"));
        QVERIFY2(hinge >= 0 && w.value(hinge + 1) == QStringLiteral("مكسورة"), qPrintable(w.join(QLatin1Char('|'))));
        // Drawn in their presentation forms, copied as the letters written.
        bool presentationForms = false;
        // This range holds the Arabic letters' positional shapes (initial, medial, final), while
        // the plain letters lie around U+0600. Text copied from the page must hold only the
        // latter, or searching for the name would fail.
        for (const QChar c : facts.text) presentationForms = presentationForms || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF);
        QVERIFY2(!presentationForms, qPrintable(facts.text));
    }

    // Remarks far too long for the page are cut: the receipt stays one page with its amounts and footer.
    void longRemarksStayOnePage() {
        Json record = job();
        QString remarks;
        for (int i = 1; i <= 80; ++i) remarks += QStringLiteral("Line %1 of the repair notes.\n").arg(i);
        record["remarks"] = remarks.toStdString();
        const PdfFacts facts = readBack(write(record, QStringLiteral("long.pdf")));
        QCOMPARE(facts.pages, 1);
        const QString text = readable(facts.text).simplified();
        for (const QString& t : {QStringLiteral("Line 1 of"), QStringLiteral("1500 Rs 500 Rs 1000 Rs"),
                                 QStringLiteral("Quorvel Ridadi Software By: BrindlecoveSolutions")})
            QVERIFY2(text.contains(t), qPrintable(t + QStringLiteral(" not in: ") + text));
        QVERIFY(!text.contains(QStringLiteral("Line 80 of")));
    }

    // A job due today (or earlier) prints its due date in red, one due later in green.
    void dueDateColour() {
        Json today = job();
        // Exactly the clock's day, the last due date that still prints red.
        today["due_date"] = "2026-12-14";
        Json nextWeek = job();
        nextWeek["due_date"] = "2026-12-21";
        // Anything else coloured on the page adds the same pixels to both counts, so only the
        // differences are compared. The margin of 20 pixels keeps small drawing differences from
        // passing as a change of colour.
        const auto dueToday = redAndGreen(write(today, QStringLiteral("today.pdf")));
        const auto dueLater = redAndGreen(write(nextWeek, QStringLiteral("later.pdf")));
        // The same page but for the due date's colour: red moves to green.
        QVERIFY2(dueToday.first > dueLater.first + 20, qPrintable(QStringLiteral("%1 / %2").arg(dueToday.first).arg(dueLater.first)));
        QVERIFY2(dueLater.second > dueToday.second + 20, qPrintable(QStringLiteral("%1 / %2").arg(dueLater.second).arg(dueToday.second)));
    }
};

// The class has Q_OBJECT and lives in this .cpp, so its moc output has to be included here, after
// the class.
QRD_TEST_MAIN(TestRepairReceiptPdf)
#include "test_repair_receipt_pdf.moc"
