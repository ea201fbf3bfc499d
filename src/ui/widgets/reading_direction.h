#pragma once

#include "ui/widgets/drop_down.h"

#include <QString>
#include <QStringList>
#include <QTextOption>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

// Texts in a window that reads from the right often hold Latin words and figures ("16 Dec 2026",
// "Rs 4,000"). Laid out in the window's direction such a text falls into pieces that change
// places ("Dec 2026 16"). So a text reads in the direction of its own first strong letter, and
// only the place where it stands follows the window.
namespace readingdir {

// The text as one piece that reads in its own direction wherever it is laid out (a first-strong
// isolate): for texts handed to a style that lays them out in the widget's direction.
QString ownDirection(const QString& text);

// A label's text that stands where reading starts in a window of direction `window`, whatever
// script it begins with, and reads in its own direction: "Vision Optics" or "PKR 15,720.00" at the
// right edge of a window read from the right. (A QLabel places a text by the text's own first
// letter: a Latin name stood at the left of an Arabic window, away from its neighbours.)
QString atReadingStart(const QString& text, Qt::LayoutDirection window);

// A phone number reads left to right in every language: "+923001234567", never "923001234567+",
// and "+92 300 1234567", never "1234567 300 92+". Its plus sign, figures and spaces hold no letter
// that sets their direction, so in a sentence read from the right, or drawn by a painter that lays
// it out in the window's direction (a button's), the sign went to the far end and the groups
// changed places. phoneNumber() makes the number, with its sign, one left-to-right piece (an
// isolate): every number shown goes through it, and a sentence takes it whole (a translation holds
// no sign of its own before the number).
QString phoneNumber(const QString& number);

// A signed number reads sign first in every language: "-1.50" and "منخفض: -1", never "1.50-" or
// "منخفض: 1-". A minus or plus and figures hold no letter that sets their direction, so in a
// sentence read from the right the sign went after the figures. signedNumber() makes the number, with
// its sign, one left-to-right piece (an isolate), as phoneNumber() does a phone number: every
// number that may carry a sign (a power, a stock count that fell below zero) goes through it before
// it is shown alone or put into a sentence. A number without a sign is answered as it is.
QString signedNumber(const QString& number);
QString signedNumber(qint64 number);

// The text with every signed number in it ("-1.50", "+2.00", standing apart from other figures and
// letters, also right after a colon: "كروي:-2.00") made one left-to-right piece, and numbers joined
// by slashes of which one is signed ("-1.50/-0.75") one piece together: for a text of the shop's
// own (a remark, a custom lens typed in Arabic, "عدسة -1.50") shown in a receipt or a detail, where
// a number after letters read from the right was laid out with its sign after the figures.
QString signsFirst(const QString& text);

// The text with each group of figures joined by signs ("52-18/140", "17-12-2026") made one
// left-to-right piece, as it is written: after Arabic letters such a group is laid out as numbers
// of the sentence, which a sentence read from the right puts in the other order ("18/140-52").
// For a translated text that holds such a group after words of its language (a field's example).
QString figuresAsWritten(const QString& text);

// The text as one piece that a wrapped line never breaks inside: an amount and its currency
// symbol ("900 Rs"), which read as one (its spaces join what they separate).
QString unbroken(const QString& text);

// Keeps `label` standing where reading starts in its window (at the right edge of a window read
// from the right), whatever script its text begins with and whoever sets it later, also when the
// window's direction changes; the text itself is left as it is and reads in its own direction.
// For a label that shows a name, an amount, a code or a fixed English word beside translated
// ones (a QLabel places a plain text by the text's own first letter).
void keepAtReadingStart(QLabel* label);
// The same at the end of reading (the left edge of a window read from the right): for a value in
// a column on the far side of its card (a voucher's serial and date, an amount).
void keepAtReadingEnd(QLabel* label);

// The same for a field that shows a value which may be Latin (an e-mail, a phone number, an
// address): its text stands where reading starts, beside the field's label and icon, and reads in
// its own direction. (A field places its text by the text's own first letter otherwise: an e-mail
// stood at the far edge of its field in a window read from the right.)
void keepAtReadingStart(QLineEdit* field);
void keepAtReadingStart(QPlainTextEdit* field);

// How a text drawn by hand is laid out: in its own direction, standing where `alignment` puts it
// in a window of direction `window` (leading is the right edge in a window read from the right).
QTextOption ownDirectionOption(const QString& text, Qt::Alignment alignment, Qt::LayoutDirection window);

// A date range, or its one set end, as it reads in a window of direction `window`: the first end
// where reading starts, the arrow between pointing the way reading goes.
QString range(const QStringList& ends, Qt::LayoutDirection window);

// A picker of signed numbers (lens powers): the box and its open list read left to right in every
// language, "-1.25" and never "1.25-". The open list is a window of its own, which does not take
// the box's direction, so it is turned as well. The closed box needs more than its direction: a
// widget's painter lays a text out in the application's direction, not the widget's, which puts
// the minus after the figures in a window read from the right; so the box's text is drawn as a
// piece that reads left to right by itself, at the box's left.
//
// It is a DropDown: its list is a plain list that opens under the box (above it when the window
// has no room below), from the box's left edge, the box's reading start, wherever the box is shown.
class LeftToRightPicker : public DropDown {
    Q_OBJECT
public:
    explicit LeftToRightPicker(QWidget* parent = nullptr);

protected:
    void initStyleOption(QStyleOptionComboBox* option) const override;
};

} // namespace readingdir
