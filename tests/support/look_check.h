#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

// How the texts of a window look to a person: whole, and readable on what is drawn behind them.
// A text is a shown label's, a button's, a check box's or a radio button's; texts inside lists and
// tables (their cells elide by design), fields and drop-downs are not looked at.
namespace look {

// A shown text: its widget and where its letters are drawn, in the widget's coordinates.
struct ShownText {
    QWidget* widget = nullptr;
    QString text;
    QRect box;   // the rectangle the text is drawn in (and clipped to)
    QSize needs; // what the text needs there (the lines it wraps into, at the box's width)
};

// Every text shown under `root` (root included).
QList<ShownText> shownTexts(QWidget* root);

// "Class "objectName" "text"" of a widget, to name it in a failure.
QString describe(QWidget* w);

// The texts under `root` that a person does not see whole, each named with what cuts it:
// - its own box: the text needs more room than the box it is drawn in (a label lower than its
//   wrapped lines, a chip narrower than its word);
// - an ancestor: the text lies partly outside a parent's rectangle, unless the parent is a scroll
//   area's view that scrolls that way (a person scrolls to it);
// - a scroll area (not a list or table) that scrolls sideways: its content is wider than its view.
QStringList cutTexts(QWidget* root);

// The texts under `root` cut short with an ellipsis: a label or button whose text is the start of
// its whole text (its tool tip) and an ellipsis. A caption, title or label is never cut; a record's
// own data (a long name) may be, with its whole text as its tool tip, and the sweep's shop has
// none that long.
QStringList elidedTexts(QWidget* root);

// In a window read from the right, the texts under `root` that stand at its left although their
// place is where reading starts, or at its right although it is where reading ends: a label wider
// than its text whose text begins with a Latin letter or a figure and is aligned to the leading or
// the trailing edge (a QLabel places such a text by its own first letter: a value away from its
// label).
QStringList misplacedTexts(QWidget* root);

// The texts under `root` that another shown widget lies over where a person would read them (a
// message bar over a dialog's buttons), each named with what covers it.
QStringList coveredTexts(QWidget* root);

// The texts under `root` drawn in nearly the colour behind them, judged from `picture` (what the
// window shows) at the place `inPicture` gives for a rectangle of a widget. Behind a text is the
// colour most of its box shows; the text is faint when no pixel of its box stands out from that
// colour by a contrast ratio of `minContrast` (WCAG's formula: 1 is none, 21 black on white).
QStringList faintTexts(QWidget* root, const QImage& picture,
                       const std::function<QRect(QWidget*, const QRect&)>& inPicture, double minContrast = 1.6);

// Signed numbers ("-1.25", "+0.50") shown under `root` whose sign a person does not meet first:
// the minus drawn to the right of the digits ("1.25-") reads as another power. Looked at are the
// texts that are one signed number: a closed drop-down's current text, a field's text, a label's,
// and the cells of lists and tables. The order is judged from `picture` (what the window shows, at
// the place `inPicture` gives): figures stand from the line's foot to its top, while a sign's
// strokes lie across their middle, so the end of the number's ink whose columns hold ink in the
// middle alone is the sign's; it must be the left end, since figures read left to right in every
// language. Each is named with what it shows.
QStringList signLastNumbers(QWidget* root, const QImage& picture,
                            const std::function<QRect(QWidget*, const QRect&)>& inPicture);

// Where the sign of a signed number drawn inside `box` of `picture` stands: at the left of its
// figures, at their right, or not to be told (nothing drawn, neither end or both like a sign).
enum class SignPlace { First, Last, Unknown };
SignPlace drawnSignPlace(const QImage& picture, const QRect& box);

// The same for the signed number that `shows` (a drop-down, a field, a label) shows itself;
// Unknown when it shows none.
SignPlace drawnSignPlace(QWidget* shows, const QImage& picture,
                         const std::function<QRect(QWidget*, const QRect&)>& inPicture);

// Whether `text` is one signed number ("-1.25", "+0.50", "-250"), the marks that set a text's
// direction aside.
bool isSignedNumber(const QString& text);

// Phone numbers, dial codes, signed numbers and other groups of figures ("+92 300 1234567",
// "+923001234567", "+92", "-1.50" alone or in a sentence, "17-12-2026", "15,720.00")
// shown by a label or a button under `root` that a person does not read as they are written: laid
// out as the widget lays out its text when it draws it, the plus sign stands left of the figures
// and every figure left of the next, in each line. A plain label lays its text out in the text's
// own direction, a rich one in the label's; a button's style draws its text with the painter's,
// which is the application's. Each is named with what a person reads.
QStringList figuresOutOfOrder(QWidget* root);

// Texts under `root` (labels, buttons, the titles of tables' columns) written in capitals by
// rules other than the language's: a translated text of `language` put in capitals letter by
// letter as English does it, where the language's own rules write it otherwise (Turkish "bitiş"
// is "BİTİŞ", never "BITIŞ"). Each is named with how the language writes it.
QStringList capitalsAgainstLanguage(QWidget* root, const QString& language);

// The same for the hints of empty fields under `root` (a translated hint that gives an example,
// "مثال: 52-18/140"): a field draws its hint in the hint's own direction.
QStringList hintFiguresOutOfOrder(QWidget* root);

// Amounts shown under `root` broken from their currency `symbol` at the end of a line ("900" on
// one line of a wrapped label, "Rs" alone on the next): an amount and its symbol are read as one.
// Looked at are labels that wrap, laid out at their width; each is named with the broken amount.
QStringList amountsApartFromSymbol(QWidget* root, const QString& symbol);

// Buttons with an icon and a text that a person does not read as one label: a push button shows
// its icon and text side by side, the two centred together in the button (or, in a box that sets
// its content where reading starts, standing there), and the text whole. Judged from `picture`
// (at the place `inPicture` gives): across the button's middle its ink makes one group, with no
// gap wider than a word's space, standing where it belongs, as wide as the icon and the text.
// Each is named with what is wrong.
QStringList iconLabelsApart(QWidget* root, const QImage& picture,
                            const std::function<QRect(QWidget*, const QRect&)>& inPicture);

// In a language other than English, the texts under `root` that a person reads in English: a
// label's or button's text, or a part of it before or after a colon ("Serial: #S-1"), that is the
// English text of a translation key which has a text of its own in `language` ("From Date" where
// Arabic says "من تاريخ"); and a text of two or more words, all of them words of the English
// texts and none of the language's own ("Export Customers Data"). Figures, codes and `accepted`
// texts (the shop's own data: names, brands) are left alone. In a language not written in Latin
// letters (Arabic, Urdu, Hindi), a text of two or more Latin words that are not the language's own
// and no letter of its script is English too, whatever its words, and so is the English name of a
// month the language names otherwise ("October 31, 2025"). Each is named with its English part.
// Placeholders of empty fields count as texts a person reads (untranslatedPlaceholders).
QStringList untranslatedTexts(QWidget* root, const QString& language, const QStringList& accepted = {});

// The placeholders of the shown, empty fields under `root` that a person reads in English, judged
// as untranslatedTexts judges a text.
QStringList untranslatedPlaceholders(QWidget* root, const QString& language, const QStringList& accepted = {});

// The lines of the PDF `file`, as a reader copies them (pdftotext), that read in English in
// `language`, judged as untranslatedTexts judges a text; `accepted` holds the document's own data
// and the texts its format writes in English whatever the language.
QStringList untranslatedPdfTexts(const QString& file, const QString& language, const QStringList& accepted = {});

// The English part of `text` read in `language` ("" when none), as untranslatedTexts judges it.
QString englishPartOf(const QString& text, const QString& language, const QStringList& accepted = {});

// WCAG contrast ratio of two colours (1..21).
double contrast(QRgb a, QRgb b);

} // namespace look
