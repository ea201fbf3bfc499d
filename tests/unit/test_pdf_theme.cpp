// The PDF theme's text functions and the page-layout helper, read back with poppler's tools.
#include "platform/pdf_document.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "platform/pdf_theme.h"

#include <QCoroTask>
#include <QImage>
#include <QPdfWriter>
#include <QPrinter>
#include "support/pdf_readback.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

namespace {

using namespace pdfcheck;

// Returns the full path, or an empty string when the file cannot be opened or takes fewer bytes
// than given. The file is closed when f goes out of scope, so the caller can hand the path
// straight to another program. An existing file of the same name is overwritten, which lets the
// rows of a data-driven test share one name.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
    return path;
}

// Looks for each expected word on its own, so neither order nor position is checked here. A
// failing QVERIFY2 records the failure but returns only from this helper: the calling test goes on
// with its next line.
void verifyWordsIn(const QStringList& extracted, const QString& expectedText) {
    for (const QString& w : words(expectedText))
        QVERIFY2(extracted.contains(w), qPrintable(QStringLiteral("missing \"%1\" of \"%2\" in: %3")
                                                       .arg(w, expectedText, extracted.join(QLatin1Char(' ')))));
}

// Blocks until the coroutine has finished. Once a load has succeeded, further calls get the theme
// kept for the process.
PdfTheme::Theme theme() { return QCoro::waitFor(PdfTheme::get()); }

// A5 with margins of 10 mm.
pdf::PageFormat a5Page() {
    pdf::PageFormat a5;
    a5.widthMm = 148;
    a5.heightMm = 210;
    a5.marginsMm = pdf::Insets::all(10);
    return a5;
}

// The letters of a word in the reverse order, as a right-to-left word reads from left to right.
QString mirrored(const QString& word) {
    // Goes by UTF-16 units, so it suits words whose letters take one unit each and carry no
    // combining marks, as the words passed to it here do.
    QString out;
    for (qsizetype i = word.size() - 1; i >= 0; --i) out += word.at(i);
    return out;
}

} // namespace

// Most cases follow one path: build a document from nodes with the loaded theme, turn it into PDF
// bytes, write them into tmp and check what the reader helpers find in the finished file. The
// theme is kept once loaded, and Qt Test runs the slots in the order they are declared, so the
// theme-loading test has to stay the first one. The later tests then share the theme it loaded.
class TestPdfTheme : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

private slots:
    // Set before the first test, since the theme is looked up through this variable when it is
    // first loaded.
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }

    // Runs first: nothing has loaded the theme yet in this process.
    void themeLoadsOnceAndThenAddsFallbacks() {
        PdfTextStyle style;
        style.fontFallback = {QStringLiteral("Own Fallback")};
        // Without a loaded theme buildText hands back the caller's fallback list untouched. The
        // same check is repeated after the failed load below.
        QCOMPARE(PdfTheme::buildText(QStringLiteral("abc"), style).style.fontFallback, style.fontFallback);

        // Fonts that cannot be read give an error, no cached theme and still no fallbacks.
        QTemporaryDir empty;
        // An empty folder makes the font files unreadable, which forces the first load to fail.
        qputenv("QRD_ASSETS_DIR", empty.path().toUtf8());
        const PdfTheme::Theme failed = theme();
        QVERIFY(!failed.ok());
        QVERIFY2(failed.error.contains(QStringLiteral("assets/fonts/NotoSans-Regular.ttf")), qPrintable(failed.error));
        QVERIFY(!PdfTheme::cached());
        QCOMPARE(PdfTheme::buildText(QStringLiteral("abc"), style).style.fontFallback, style.fontFallback);
        pdf::PdfDocument unusable(failed);
        // A document made with a failed theme accepts the page without crashing; the theme's error
        // comes out of toPdf, which then returns no bytes.
        unusable.addPage({}, {pdf::text(QStringLiteral("x"))});
        QString error;
        QVERIFY(!unusable.toPdf(&error));
        QCOMPARE(error, failed.error);

        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // Asking again after the failure has to read the fonts anew. Had the failed result been
        // kept, this call would return the old error.
        const PdfTheme::Theme loaded = theme();
        QVERIFY2(loaded.ok(), qPrintable(loaded.error));
        QCOMPARE(loaded.baseFamily, QStringLiteral("Noto Sans"));
        QCOMPARE(loaded.boldFamily, QStringLiteral("Noto Sans"));
        // The same family name stands twice in the theme's list, yet the fallbacks checked further
        // down hold it once: buildText drops the repeat.
        QCOMPARE(loaded.fallbackFamilies, QStringList({QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Naskh Arabic")}));
        QVERIFY(PdfTheme::cached());

        // Kept for the run: another folder is not read again.
        qputenv("QRD_ASSETS_DIR", empty.path().toUtf8());
        // The variable points at the empty folder again, so success here can only come from the
        // kept theme.
        QVERIFY(theme().ok());
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());

        // The order matters, as fonts are tried from the front: the caller's own family first,
        // then the theme's, and Helvetica last.
        QCOMPARE(PdfTheme::buildText(QStringLiteral("abc"), style).style.fontFallback,
                 QStringList({QStringLiteral("Own Fallback"), QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Helvetica")}));
        QCOMPARE(PdfTheme::buildText(QStringLiteral("abc")).style.fontFallback,
                 QStringList({QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Helvetica")}));
    }

    void hasArabic_data() {
        QTest::addColumn<QString>("text");
        // Only U+0600 to U+06FF counts, both ends included. The rows test each end, then letters
        // from the supplement and a presentation form, which lie outside the range although they
        // are Arabic script.
        QTest::addColumn<bool>("arabic");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("latin and digits") << QStringLiteral("Order 42") << false;
        QTest::newRow("first of block") << QStringLiteral("a\u0600") << true;
        QTest::newRow("last of block") << QStringLiteral("\u06FF") << true;
        QTest::newRow("arabic-indic digit") << QStringLiteral("\u0661") << true;
        QTest::newRow("supplement only") << QStringLiteral("\u0750\u077F") << false;
        QTest::newRow("presentation forms only") << QStringLiteral("\uFEFB") << false;
    }
    void hasArabic() {
        QFETCH(QString, text);
        QFETCH(bool, arabic);
        QCOMPARE(PdfTheme::hasArabic(text), arabic);
    }

    void shape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shaped");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("latin") << QStringLiteral("Invoice 42") << QStringLiteral("Invoice 42");
        // A letter with no neighbour takes its isolated form. In the next row the same beh is
        // followed by alef, so it becomes the initial form U+FE91 and the alef the final form
        // U+FE8E.
        QTest::newRow("isolated beh") << QStringLiteral("ب") << QStringLiteral("\uFE8F");
        QTest::newRow("beh alef") << QStringLiteral("با") << QStringLiteral("\uFE91\uFE8E");
        // All four letters join: initial meem, medial hah, medial meem and final dal.
        QTest::newRow("muhammad") << QStringLiteral("محمد") << QStringLiteral("\uFEE3\uFEA4\uFEE4\uFEAA");
        // Lam and alef merge into a single character, so the shaped text is one unit shorter than
        // its source.
        QTest::newRow("lam-alef alone") << QStringLiteral("لا") << QStringLiteral("\uFEFB");
        // Here the seen before it joins on, which calls for the final ligature U+FEFC. Alef does
        // not join to the letter after it, so the meem stands isolated as U+FEE1.
        QTest::newRow("lam-alef after a letter") << QStringLiteral("سلام") << QStringLiteral("\uFEB3\uFEFC\uFEE1");
        QTest::newRow("lam-alef with hamza below") << QStringLiteral("لإ") << QStringLiteral("\uFEF9");
        // The vowel mark U+064E is passed over when the neighbours are looked up: the two beh
        // still take the initial and final forms, with the mark left between them.
        QTest::newRow("haraka does not break the join") << QStringLiteral("بَب") << QStringLiteral("\uFE91\u064E\uFE90");
        // Alef joins only to the letter before it and so splits the word into joined groups: keheh
        // starts afresh in its initial form, and the last noon stands isolated.
        QTest::newRow("urdu") << QStringLiteral("پاکستان") << QStringLiteral("\uFB58\uFE8E\uFB90\uFEB4\uFE98\uFE8E\uFEE5");
        // "علی": ain initial, lam medial, farsi yeh final.
        QTest::newRow("words keep their blanks")
            << QStringLiteral("Name: محمد علی") << QStringLiteral("Name: \uFEE3\uFEA4\uFEE4\uFEAA \uFECB\uFEE0\uFBFD");
        QTest::newRow("arabic-indic digits unchanged") << QStringLiteral("١٢٣") << QStringLiteral("١٢٣");
        QTest::newRow("supplement only unchanged") << QStringLiteral("\u0750\u0751") << QStringLiteral("\u0750\u0751");
        // A lone high surrogate is not valid UTF-16. The whole text then comes back as given,
        // including the beh that could have been shaped.
        QTest::newRow("shaper failure leaves the text") << QStringLiteral("ب") + QChar(0xD800)
                                                        << QStringLiteral("ب") + QChar(0xD800);
    }
    void shape() {
        QFETCH(QString, text);
        QFETCH(QString, shaped);
        QCOMPARE(PdfTheme::shape(text), shaped);
    }

    // Presentation forms read back as the letters they stand for.
    void shapedTextNormalisesBack_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("arabic") << QStringLiteral("السلام عليكم ورحمة الله");
        QTest::newRow("urdu") << QStringLiteral("شکریہ، آپ کا آرڈر تیار ہے۔ گاہک بھائی");
        QTest::newRow("persian") << QStringLiteral("پژوهش چشم");
        QTest::newRow("mixed") << QStringLiteral("Total: ١٢٥٠ روپے (PKR 1250)");
    }
    void shapedTextNormalisesBack() {
        QFETCH(QString, text);
        const QString shaped = PdfTheme::shape(text);
        // Each row needs at least one letter that shaping changes; otherwise the checks below
        // would pass on text that was never touched.
        QVERIFY(shaped != text);
        // The range takes in the basic letters U+0621 to U+064A and ends just before the vowel
        // marks. U+0640, the stretching stroke, is let through because it looks the same in every
        // position.
        for (const QChar c : shaped)
            QVERIFY2(!(c.unicode() >= 0x0621 && c.unicode() <= 0x064A && c.unicode() != 0x0640),
                     qPrintable(QStringLiteral("unshaped letter U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
        // Compatibility normalisation turns a joined form into its base letter and a lam-alef
        // ligature into two letters. Both sides are normalised, because the source could itself
        // change under it.
        QCOMPARE(shaped.normalized(QString::NormalizationForm_KC), text.normalized(QString::NormalizationForm_KC));
    }

    void buildText_data() {
        QTest::addColumn<QString>("text");
        // Alignment and direction are expected separately because they follow different rules: one
        // Arabic character from the main block is enough to align right, while the first letter
        // with a direction of its own decides which way the paragraph runs.
        QTest::addColumn<int>("given"); // -1: no alignment given
        QTest::addColumn<int>("alignment");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        const int none = -1, left = Qt::AlignLeft, right = Qt::AlignRight, centre = Qt::AlignHCenter;
        const auto ltr = Qt::LeftToRight, rtl = Qt::RightToLeft;
        QTest::newRow("latin and digits") << QStringLiteral("Order 42 / Rs 1,500") << none << left << ltr;
        QTest::newRow("one arabic word") << QStringLiteral("محمد") << none << right << rtl;
        // The two rules part here: the Arabic name aligns the line to the right, but the "C" of
        // the label comes first and keeps it left to right.
        QTest::newRow("label then two arabic words") << QStringLiteral("Customer: محمد علی") << none << right << ltr;
        QTest::newRow("two arabic words split by digits") << QStringLiteral("علی 12 محمد") << none << right << rtl;
        QTest::newRow("arabic-indic digits") << QStringLiteral("رقم ١٢٣") << none << right << rtl;
        // Bullet, digits, percent sign and blanks have no strong direction, so they are skipped
        // and the first Arabic letter decides.
        QTest::newRow("bullet and digits before the words") << QStringLiteral("• 50% مقدماً.") << none << right << rtl;
        // With no letter to decide, the paragraph falls back to left to right.
        QTest::newRow("digits only") << QStringLiteral("16/12/2026") << none << left << ltr;
        // The reverse split: these letters read right to left, but hasArabic does not count them,
        // so the alignment stays left.
        QTest::newRow("supplement only") << QStringLiteral("\u0750\u0751") << none << left << rtl;
        // A given alignment replaces the derived one and leaves the direction alone.
        QTest::newRow("explicit alignment wins") << QStringLiteral("محمد") << centre << centre << rtl;
        QTest::newRow("explicit left on arabic") << QStringLiteral("محمد") << left << left << rtl;
        // The lone low surrogate stops the shaping only; alignment and direction are still worked
        // out from the letters.
        QTest::newRow("shaper failure") << QStringLiteral("محمد") + QChar(0xDC00) << none << right << rtl;
    }
    void buildText() {
        QFETCH(QString, text);
        QFETCH(int, given);
        QFETCH(int, alignment);
        QFETCH(Qt::LayoutDirection, direction);
        // Alignment flags are not negative, which leaves -1 free to mean that none is given.
        const std::optional<Qt::Alignment> align =
            given < 0 ? std::nullopt : std::optional<Qt::Alignment>(Qt::Alignment(given));
        const PdfText t = PdfTheme::buildText(text, std::nullopt, align, 2);
        // Logical order is kept: the text engine orders right-to-left runs, so digits and runs
        // stay where they were.
        QCOMPARE(t.text, PdfTheme::shape(text));
        // Holds because no row contains lam followed by alef: that pair shrinks to one character
        // and would shift each index after it. New rows have to avoid it, or the position checks
        // below compare the wrong characters.
        QCOMPARE(t.text.size(), text.size());
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text.at(i).isDigit() || text.at(i).isSpace() || text.at(i).unicode() < 0x80) QCOMPARE(t.text.at(i), text.at(i));
        QCOMPARE(int(t.alignment), alignment);
        // The paragraph runs the way its first letter reads.
        QCOMPARE(t.direction, direction);
        QCOMPARE(t.maxLines, 2);
        QCOMPARE(PdfTheme::buildText(text).maxLines, 0);
    }

    void documentReadsBackWithArabic() {
        const PdfTheme::Theme th = theme();
        QVERIFY(th.ok());
        // The samples hold "12" and "١٢٣" but never their reversals as words of their own. The
        // last two checks of this test depend on that, so a new line or table cell must not bring
        // in "21" or "٣٢١".
        const QStringList lines{
            QStringLiteral("Quorvel Ridadi Optics"),
            QStringLiteral("Customer: محمد علی"),
            QStringLiteral("شکریہ، آپ کا آرڈر تیار ہے"),
            QStringLiteral("علی 12 محمد"),
            QStringLiteral("رقم ١٢٣ روپے"),
            QStringLiteral("السلام عليكم"),
        };
        PdfTextStyle bold;
        bold.bold = true;
        bold.fontSize = 16;
        QVector<pdf::Node> content{pdf::text(lines[0], bold)};
        // Starts at 1 because the first line is already in the content, set bold.
        for (int i = 1; i < lines.size(); ++i) content << pdf::text(lines[i]);
        content << pdf::rule({0.8, Qt::black, true}) << pdf::space(6);
        pdf::Table table;
        table.columnFlex = {3, 1, 2};
        table.headerRows = 1;
        table.style.headerFill = QColor(230, 230, 230);
        table.rows = {{pdf::text(QStringLiteral("Item")), pdf::text(QStringLiteral("Qty")), pdf::text(QStringLiteral("Price"))},
                      {pdf::text(QStringLiteral("Frame Aviator")), pdf::text(QStringLiteral("1")),
                       pdf::text(QStringLiteral("2500"), {}, Qt::AlignRight)},
                      {pdf::text(QStringLiteral("عدسہ")), pdf::text(QStringLiteral("2")),
                       pdf::text(QStringLiteral("1800"), {}, Qt::AlignRight)}};
        content << pdf::table(table);
        content << pdf::row({{pdf::text(QStringLiteral("Grand Total")), 1},
                             {pdf::text(QStringLiteral("4300 PKR"), {}, Qt::AlignRight), 1}});

        pdf::PdfDocument doc(th);
        pdf::PageFormat a4;
        a4.marginsMm = pdf::Insets::all(15);
        a4.spacing = 4;
        doc.addPage(a4, content);
        // Error and page count can be asked right after addPage, before any bytes are produced, so
        // a layout problem shows up here and not in the reader.
        QVERIFY2(doc.error().isEmpty(), qPrintable(doc.error()));
        QCOMPARE(doc.pageCount(), 1);
        QString error;
        const auto bytes = doc.toPdf(&error);
        QVERIFY2(bytes, qPrintable(error));
        const QString file = writeFile(tmp, QStringLiteral("a4.pdf"), *bytes);
        const PdfFacts facts = readBack(file);
        QCOMPARE(facts.pages, 1);
        // The page format sets no width or height, so this also checks that the default is A4: 210
        // mm * 72 / 25.4 = 595.3 and 297 mm gives 841.9, rounded to whole points.
        QCOMPARE(facts.size, QStringLiteral("595 x 842"));
        for (const QString& line : lines) verifyWordsIn(facts.words, line);
        for (const char* w : {"Item", "Qty", "Price", "Frame", "Aviator", "2500", "1800", "Grand", "Total", "4300", "PKR"})
            verifyWordsIn(facts.words, QString::fromLatin1(w));
        verifyWordsIn(facts.words, QStringLiteral("عدسہ"));
        // Digits keep their order (no reversal of runs): "12" never reads "21", "١٢٣" never "٣٢١".
        QVERIFY(!facts.words.contains(QStringLiteral("21")));
        QVERIFY(!facts.words.contains(QStringLiteral("٣٢١")));
    }

    // An Arabic sentence runs right to left as a paragraph: a leading bullet stands at the right
    // edge, and the digits, percent sign and full stop at its end stay together at the left; a
    // Latin word inside an Arabic line keeps its place among the Arabic words. A line that starts
    // with a Latin label stays left to right. (Read from left to right, as the page shows them:
    // Arabic words come out mirrored.)
    void arabicParagraphsReadRightToLeft_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("visualStart");
        QTest::addColumn<QString>("visualMiddle");
        QTest::addColumn<QString>("visualEnd");
        // The percent sign is expected to the left of the number: digits after Arabic letters
        // count as Arabic numbers, so the sign does not join them and falls in with the
        // right-to-left flow. Logical "50%." is therefore seen as ".%50", with the digits
        // themselves in order.
        QTest::newRow("note with a bullet and a percentage")
            << QStringLiteral("• تُقبل الطلبات بدفعة مقدمة لا تقل عن 50%.") << QStringLiteral(".%50")
            << mirrored(QStringLiteral("عن")) << QStringLiteral("•");
        // The date keeps its inner order and stands at the left, since it ends the sentence. The
        // expected middle has no blanks between its three words, so it matches only if the words
        // are seen joined without them.
        QTest::newRow("statement period from the opening")
            << QStringLiteral("الفترة: من Opening إلى 16/12/2026") << QStringLiteral("16/12/2026")
            << mirrored(QStringLiteral("إلى")) + QStringLiteral("Opening") + mirrored(QStringLiteral("من"))
            << mirrored(QStringLiteral("الفترة"));
        // The paragraph runs left to right, but the two Arabic words form one right-to-left run
        // inside it: the first of them, محمد, ends up at the far right and علی next to the label.
        QTest::newRow("latin label first keeps left to right")
            << QStringLiteral("Customer: محمد علی") << QStringLiteral("Customer:") << mirrored(QStringLiteral("علی"))
            << mirrored(QStringLiteral("محمد"));
    }
    void arabicParagraphsReadRightToLeft() {
        QFETCH(QString, text);
        QFETCH(QString, visualStart);
        QFETCH(QString, visualMiddle);
        QFETCH(QString, visualEnd);
        pdf::PdfDocument doc(theme());
        // The right margin expected at the end is the A5 width less this format's margin: 148 - 10
        // = 138 mm, about 391 points. It applies to the row with the Latin label too, as its
        // Arabic words align it right.
        const pdf::PageFormat a5 = a5Page();
        doc.addPage(a5, {pdf::text(text)});
        // A failed toPdf gives an empty file instead of reading an empty optional; the test then
        // stops at the check for words.
        const QString file = writeFile(tmp, QStringLiteral("direction.pdf"), doc.toPdf().value_or(QByteArray()));
        const QList<PlacedWord> words = placedWords(file);
        QVERIFY(!words.isEmpty());
        const QList<PlacedWord> line = lineOf(words, words.first());
        // If the text wrapped, the words of a second line would be missing here, and start, middle
        // and end would no longer describe the whole text.
        QCOMPARE(line.size(), words.size()); // one line
        const QString seen = visualText(line);
        QVERIFY2(seen.startsWith(visualStart), qPrintable(describe(line)));
        QVERIFY2(seen.contains(visualMiddle), qPrintable(describe(line)));
        QVERIFY2(seen.endsWith(visualEnd), qPrintable(describe(line)));
        // Right-aligned: the line ends at the right margin.
        QVERIFY2(std::abs(line.last().xMax - pdf::mm(138)) < 3, qPrintable(describe(line)));
    }

    // Arabic and Urdu are drawn in their joined forms, yet a reader copies the line as it was
    // written: the letters (no presentation forms), each word whole, the words in reading order,
    // and figures, dates, phone numbers and Latin words as they stand.
    void rightToLeftLinesCopyAsWritten_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Arabic") << QStringLiteral("بيانات العميل");
        QTest::newRow("Arabic with lam-alef") << QStringLiteral("السلام عليكم ورحمة الله");
        QTest::newRow("Urdu") << QStringLiteral("شکریہ، آپ کا آرڈر تیار ہے");
        QTest::newRow("Urdu with an amount") << QStringLiteral("کل رقم 1200 روپے");
        // A plus sign has no direction of its own, so after Arabic letters it could land on the
        // other side of the digits. The number is therefore marked as a left-to-right piece.
        QTest::newRow("phone number") << QStringLiteral("فون: ") + PdfTheme::leftToRightPiece(QStringLiteral("+923001234567"));
        QTest::newRow("Latin word and a date") << QStringLiteral("الفترة: من Opening إلى 16/12/2026");
        QTest::newRow("Arabic-Indic figures") << QStringLiteral("رقم ١٢٣ روپے");
        QTest::newRow("Latin label first") << QStringLiteral("Customer: محمد علی");
    }
    void rightToLeftLinesCopyAsWritten() {
        QFETCH(QString, text);
        pdf::PdfDocument doc(theme());
        const pdf::PageFormat a5 = a5Page();
        doc.addPage(a5, {pdf::text(text)});
        const QString file = writeFile(tmp, QStringLiteral("copied.pdf"), doc.toPdf().value_or(QByteArray()));
        // Both sides go through the same word helper, so the comparison is of words and not of the
        // raw spacing the reader produces.
        QCOMPARE(copiedWords(copiedText(file)), copiedWords(text));
    }

    // The letters laid over a shaped line span the line the page draws, no further and no shorter:
    // a reader finds each word where a person sees it, and selecting it marks the drawn letters.
    void letterLayerSpansTheDrawnLine_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("Hindi conjuncts") << QStringLiteral("संपर्क विवरण प्रिस्क्रिप्शन");
        QTest::newRow("Hindi and Latin") << QStringLiteral("ग्राहक Ali Raza");
        QTest::newRow("Arabic") << QStringLiteral("بيانات العميل لا");
        QTest::newRow("Urdu with figures and Latin") << QStringLiteral("کل رقم 1200 روپے PKR");
    }
    void letterLayerSpansTheDrawnLine() {
        QFETCH(QString, text);
        pdf::PdfDocument doc(theme());
        const pdf::PageFormat a5 = a5Page();
        PdfTextStyle big;
        big.fontSize = 20;
        // The explicit left alignment overrides the right alignment that Arabic rows would get, so
        // the rows are all set from the same margin.
        doc.addPage(a5, {pdf::text(text, big, Qt::AlignLeft)});
        const QString file = writeFile(tmp, QStringLiteral("layer.pdf"), doc.toPdf().value_or(QByteArray()));
        const QList<PlacedWord> words = placedWords(file);
        QVERIFY(!words.isEmpty());
        // The bounds start inside out, so the first word sets all four. The check for words above
        // makes sure there is one.
        double xMin = 1e9, xMax = -1e9, yMin = 1e9, yMax = -1e9;
        for (const PlacedWord& w : words) {
            xMin = std::min(xMin, w.xMin);
            xMax = std::max(xMax, w.xMax);
            yMin = std::min(yMin, w.yMin);
            yMax = std::max(yMax, w.yMax);
        }
        // The ink of the drawn line, at 4 pixels a point, in the band the words stand in.
        const double dpp = 4;
        // Rendering at 72 * 4 = 288 dpi makes one point four pixels, so dividing a pixel position
        // by dpp gives points again. Grayscale8 holds one byte a pixel, which lets the loop index
        // a row directly by x.
        const QImage page = renderFirstPage(file, int(72 * dpp)).convertToFormat(QImage::Format_Grayscale8);
        QVERIFY(!page.isNull());
        // inkMax stays at -1 when no dark pixel is found, and the check after the loops relies on
        // that.
        int inkMin = INT_MAX, inkMax = -1;
        // The band is cut to the image, and the + 1 takes in the row that yMax falls inside: 100.3
        // points is 401.2 pixels, so row 401 is still read.
        for (int y = std::max(0, int(yMin * dpp)); y < std::min(page.height(), int(yMax * dpp) + 1); ++y) {
            const uchar* row = page.constScanLine(y);
            for (int x = 0; x < page.width(); ++x)
                if (row[x] < 128) {
                    // Below 128 means darker than mid-grey, so the pale pixels that smoothing
                    // leaves at a glyph's edge do not widen the measured ink.
                    inkMin = std::min(inkMin, x);
                    inkMax = std::max(inkMax, x);
                }
        }
        QVERIFY2(inkMax >= 0, "no ink where the words stand");
        // The + 1 gives the right edge of the last dark pixel, not its left: pixel 399 reaches to
        // 400 / 4 = 100.0 points. The text is built before the checks so that a failure at either
        // end shows both spans.
        const QString where = QStringLiteral("words %1..%2, ink %3..%4 (points): %5")
                                  .arg(xMin, 0, 'f', 1).arg(xMax, 0, 'f', 1).arg(inkMin / dpp, 0, 'f', 1)
                                  .arg((inkMax + 1) / dpp, 0, 'f', 1).arg(describe(words));
        // A glyph's ink stands a little inside its advance: within 2 points at either end.
        QVERIFY2(std::abs(xMin - inkMin / dpp) < 2, qPrintable(where));
        QVERIFY2(std::abs(xMax - (inkMax + 1) / dpp) < 2, qPrintable(where));
    }

    void paperSizes_data() {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        // The sizes are millimetres * 72 / 25.4, rounded to whole points: 148 mm is 419.5 and
        // reads 420, while 35.1 mm is 99.496 and reads 99.
        QTest::addColumn<QString>("points");
        QTest::newRow("A4") << 210.0 << 297.0 << QStringLiteral("595 x 842");
        QTest::newRow("A5") << 148.0 << 210.0 << QStringLiteral("420 x 595");
        // A custom size must not snap to the nearest standard one.
        QTest::newRow("label") << 35.1 << 25.8 << QStringLiteral("99 x 73");
        QTest::newRow("80 mm roll page of fixed height") << 80.0 << 120.0 << QStringLiteral("227 x 340");
    }
    void paperSizes() {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(QString, points);
        pdf::PdfDocument doc(theme());
        pdf::PageFormat pageFormat;
        pageFormat.widthMm = w;
        pageFormat.heightMm = h;
        doc.addPage(pageFormat, {pdf::text(QStringLiteral("Size check"))});
        // The document keeps the millimetres exactly as given; rounding shows only in the size
        // read from the file.
        QCOMPARE(doc.pageFormat().widthMm, w);
        QCOMPARE(doc.pageFormat().heightMm, h);
        const QString file = writeFile(tmp, QStringLiteral("size.pdf"), doc.toPdf().value_or(QByteArray()));
        QCOMPARE(readBack(file).size, points);
    }

    void rollPageHeightFollowsContent() {
        const PdfTheme::Theme th = theme();
        auto roll = [&](int lines) {
            pdf::PageFormat pageFormat;
            pageFormat.widthMm = 73;
            // A height of 0 asks for a page as tall as its content, which is why the height is
            // read from the document afterwards and not from this format.
            pageFormat.heightMm = 0;
            pageFormat.marginsMm = pdf::Insets::all(4);
            QVector<pdf::Node> content;
            for (int i = 1; i <= lines; ++i) content << pdf::text(QStringLiteral("Line %1 of the receipt").arg(i));
            pdf::PdfDocument doc(th);
            doc.addPage(pageFormat, content);
            return doc;
        };
        const pdf::PdfDocument shortRoll = roll(5);
        const pdf::PdfDocument longRoll = roll(40);
        QCOMPARE(shortRoll.pageCount(), 1);
        QCOMPARE(longRoll.pageCount(), 1);
        QCOMPARE(longRoll.pageFormat().widthMm, 73.0);
        // About 16 points per 12-point line, plus the margins.
        const double perLine = (longRoll.pageSizeMm(0).height() - shortRoll.pageSizeMm(0).height()) / 35.0;
        // Taking the difference between the rolls cancels the margins, which are the same in both,
        // and leaves 40 - 5 = 35 lines to divide by.
        QVERIFY2(pdf::mm(perLine) > 14 && pdf::mm(perLine) < 20, qPrintable(QString::number(pdf::mm(perLine))));
        const QString file = writeFile(tmp, QStringLiteral("roll.pdf"), longRoll.toPdf().value_or(QByteArray()));
        const PdfFacts facts = readBack(file);
        QCOMPARE(facts.pages, 1);
        QVERIFY2(facts.size.startsWith(QStringLiteral("207 x ")), qPrintable(facts.size));
        // Split at blanks, "207 x N" has the height as its third piece. The page is expected to
        // round up to whole points so that the last line fits; taking off 0.01 first keeps a tiny
        // excess, such as 640.004, from counting as 641.
        QCOMPARE(facts.size.section(QLatin1Char(' '), 2).toDouble(), std::ceil(pdf::mm(longRoll.pageSizeMm(0).height()) - 0.01));
        // Nothing is cut off at the foot of the roll.
        QVERIFY(facts.text.contains(QStringLiteral("Line 40 of the receipt")));
    }

    void longTableContinuesOnMorePagesWithItsHeader() {
        pdf::Table table;
        table.columnFlex = {1, 3};
        table.headerRows = 1;
        table.rows << QVector<pdf::Node>{pdf::text(QStringLiteral("Serial")), pdf::text(QStringLiteral("Customer"))};
        // Serials are padded to three digits, S001 to S090, so none is the beginning of another.
        for (int i = 1; i <= 90; ++i)
            table.rows << QVector<pdf::Node>{pdf::text(QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'))),
                                             pdf::text(QStringLiteral("Name%1").arg(i))};
        pdf::PdfDocument doc(theme());
        const pdf::PageFormat a5 = a5Page();
        doc.addPage(a5, {pdf::text(QStringLiteral("Statement")), pdf::table(table), pdf::text(QStringLiteral("End of statement"))});
        // Three pages at least, so that the table also crosses a page in the middle which holds
        // neither its start nor its end.
        QVERIFY(doc.pageCount() >= 3);
        const QString file = writeFile(tmp, QStringLiteral("table.pdf"), doc.toPdf().value_or(QByteArray()));
        const PdfFacts facts = readBack(file);
        QCOMPARE(facts.pages, doc.pageCount());
        // A count of exactly one catches a row lost at a page break as well as one drawn on both
        // sides of it. The word boundaries keep "Name1" from matching inside "Name10".
        for (int i = 1; i <= 90; ++i) {
            QCOMPARE(facts.text.count(QRegularExpression(QStringLiteral("\\bS%1\\b").arg(i, 3, 10, QLatin1Char('0')))), 1);
            QCOMPARE(facts.text.count(QRegularExpression(QStringLiteral("\\bName%1\\b").arg(i))), 1);
        }
        // One header for each page also means that no page is without table rows: the closing text
        // must not be pushed onto a page of its own.
        QCOMPARE(facts.words.count(QStringLiteral("Serial")), doc.pageCount());
        QVERIFY(facts.text.trimmed().endsWith(QStringLiteral("End of statement")));
    }

    void rulesImagesAndBarsAreDrawnWhereTheyBelong() {
        // The source is 40 by 20 and is placed 80 points wide, so keeping its proportions makes it
        // 40 points tall. The sample positions below count on that height.
        QImage red(40, 20, QImage::Format_RGB32);
        red.fill(Qt::red);
        pdf::PdfDocument doc(theme());
        pdf::PageFormat pageFormat;
        pageFormat.widthMm = 100;
        pageFormat.heightMm = 100;
        pageFormat.marginsMm = pdf::Insets::all(10);
        // 72 dpi: one pixel per point. The content box starts at 28.35 pt.
        doc.addPage(pageFormat, {pdf::rule({2, Qt::black, true, 6, 6}), pdf::space(20), pdf::image(red, 80),
                           pdf::space(20), pdf::rule({2, Qt::black, false})});
        const QString file = writeFile(tmp, QStringLiteral("draw.pdf"), doc.toPdf().value_or(QByteArray()));
        const QImage page = renderFirstPage(file, 72);
        QVERIFY(!page.isNull());
        // The rules run from 28.35 to 255.1 points. The scan goes from about 30 to 253, which
        // leaves out the ends, where a pixel may be only partly covered.
        const int left = 30, right = int(pdf::mm(90)) - 2;
        auto dark = [&](int x, int y) { return qGray(page.pixel(x, y)) < 100; };
        // Dashed: dark and light stretches alternate along the first rule.
        int changes = 0;
        // Row 29 lies within the first rule, 28.35 to 30.35. With 6-point dashes and gaps, about
        // 222 pixels give some 37 changes, so more than 20 leaves room for blurred edges, while a
        // solid line would give none.
        for (int x = left + 1; x < right; ++x) changes += dark(x, 29) != dark(x - 1, 29);
        QVERIFY2(changes > 20, qPrintable(QString::number(changes)));
        // The image: red, 80 by 40 points, below the first rule and the space.
        const QColor inImage = page.pixelColor(int(pdf::mm(10)) + 40, int(pdf::mm(10)) + 2 + 20 + 20);
        QVERIFY2(inImage.red() > 200 && inImage.green() < 60, qPrintable(inImage.name()));
        // The image ends at 28.35 + 80 = 108.35 points, so x = 113 must be blank paper; a picture
        // stretched to the full width would fail here.
        QVERIFY(qGray(page.pixel(int(pdf::mm(10)) + 85, int(pdf::mm(10)) + 2 + 20 + 20)) > 200);
        // Solid: dark all along.
        const int solidY = int(pdf::mm(10) + 2 + 20 + 40 + 20 + 1);
        // The solid rule covers 110.35 to 112.35, and solidY is 111, inside it. One light pixel is
        // enough to fail, which is what sets it apart from the dashed rule.
        for (int x = left + 1; x < right; ++x) QVERIFY2(dark(x, solidY), qPrintable(QString::number(x)));
    }

    // The same document paints onto a printer as onto the PDF writer.
    void paintsOntoAPrinterToo() {
        pdf::PdfDocument doc(theme());
        pdf::PageFormat roll;
        roll.widthMm = 80;
        roll.heightMm = 0;
        roll.marginsMm = pdf::Insets::all(3);
        doc.addPage(roll, {pdf::text(QStringLiteral("Roll receipt")), pdf::text(QStringLiteral("محمد علی"))});
        // Left at its defaults, so the second page is A4 after a roll page: one job has to change
        // paper size between pages.
        pdf::PageFormat a4;
        doc.addPage(a4, {pdf::text(QStringLiteral("Statement page"))});
        QCOMPARE(doc.pageCount(), 2);

        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        const QString file = tmp.filePath(QStringLiteral("printer.pdf"));
        printer.setOutputFileName(file);
        // With the full page in use, the painter's origin is the corner of the paper. Otherwise it
        // would be the corner of the printable area, and the document's own margins would be added
        // to the printer's.
        printer.setFullPage(true);
        QString error;
        QVERIFY2(doc.paint(&printer, &error), qPrintable(error));
        const PdfFacts facts = readBack(file);
        QCOMPARE(facts.pages, 2);
        const QStringList sizes = pageSizes(file);
        QCOMPARE(sizes.size(), 2);
        // Only the width of the roll is fixed, 80 mm or 227 points; its height depends on the
        // content and is left open.
        QVERIFY2(sizes[0].startsWith(QStringLiteral("227 x ")), qPrintable(sizes[0]));
        QCOMPARE(sizes[1], QStringLiteral("595 x 842"));
        verifyWordsIn(facts.words, QStringLiteral("Roll receipt Statement page محمد علی"));
    }

    void failuresAreReported() {
        pdf::PdfDocument empty(theme());
        QString error;
        // The theme is good here, so the only reason to fail is that addPage was never called.
        QVERIFY(!empty.toPdf(&error));
        QCOMPARE(error, QStringLiteral("The document has no pages"));

        pdf::PdfDocument badCode(theme());
        // The euro sign lies outside Latin-1, so the barcode cannot be encoded. The error is there
        // right after addPage, and toPdf later reports the same text instead of producing a file
        // without the code.
        badCode.addPage({}, {pdf::barcode(QStringLiteral("€ not Latin-1"), 100, 30)});
        QVERIFY2(badCode.error().startsWith(QStringLiteral("Code 128: ")), qPrintable(badCode.error()));
        QVERIFY(!badCode.toPdf(&error));
        QCOMPARE(error, badCode.error());

        pdf::PdfDocument doc(theme());
        doc.addPage({}, {pdf::text(QStringLiteral("x"))});
        // A path below a regular file can never be opened, whoever runs the test (root included).
        QTemporaryDir tmp;
        const QString blocker = writeFile(tmp, QStringLiteral("plain-file"), "x");
        // If writing failed, the path below would turn into "/out.pdf", which root could open, and
        // the test would no longer meet the failure it needs.
        QVERIFY(!blocker.isEmpty());
        QPdfWriter unwritable(blocker + QStringLiteral("/out.pdf"));
        QVERIFY(!doc.paint(&unwritable, &error));
        // The wording comes from outside the test, so only the presence of a message is checked.
        // error still holds the barcode text at this point unless paint replaces it.
        QVERIFY(!error.isEmpty());
    }
};

QRD_TEST_MAIN(TestPdfTheme)
#include "test_pdf_theme.moc"
