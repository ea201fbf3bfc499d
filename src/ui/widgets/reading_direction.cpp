#include "ui/widgets/reading_direction.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace readingdir {

namespace {
constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopIsolate = 0x2069;
constexpr char16_t kLeftToRightMark = 0x200E;
constexpr char16_t kRightToLeftMark = 0x200F;
} // namespace

QString ownDirection(const QString& text) {
    if (text.isEmpty()) return text;
    return QChar(kFirstStrongIsolate) + text + QChar(kPopIsolate);
}

QString atReadingStart(const QString& text, Qt::LayoutDirection window) {
    // A text read from the left already stands at the start of a window read from the left.
    if (text.isEmpty() || (window == Qt::LeftToRight && !text.isRightToLeft())) return text;
    // The mark in front gives the label the window's direction; the isolate keeps the text's own.
    return QChar(window == Qt::RightToLeft ? kRightToLeftMark : kLeftToRightMark) + ownDirection(text);
}

QString phoneNumber(const QString& number) {
    if (number.isEmpty()) return number;
    return QChar(kLeftToRightIsolate) + number + QChar(kPopIsolate);
}

QString isolatePhoneNumber(QString sentence, const QString& number) {
    if (number.isEmpty()) return sentence;
    const QString signed_ = number.startsWith(QLatin1Char('+')) ? number : QLatin1Char('+') + number;
    if (sentence.contains(signed_)) return sentence.replace(signed_, phoneNumber(signed_));
    return sentence.replace(number, phoneNumber(number));
}

QTextOption ownDirectionOption(const QString& text, Qt::Alignment alignment, Qt::LayoutDirection window) {
    // The edge is settled here in the window's direction, so that the text's own direction does
    // not move it.
    QTextOption option(QStyle::visualAlignment(window, alignment) | Qt::AlignAbsolute);
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    return option;
}

namespace {

// Places its label at the reading start (or end) of the label's direction, now and on every
// change of it.
class ReadingEdgeKeeper : public QObject {
public:
    ReadingEdgeKeeper(QLabel* label, bool atEnd) : QObject(label), m_label(label), m_atEnd(atEnd) {
        setObjectName(QLatin1String(atEnd ? "readingEndKeeper" : "readingStartKeeper"));
        label->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) place();
        return false;
    }

private:
    void place() {
        const Qt::Alignment upDown = m_label->alignment() & Qt::AlignVertical_Mask;
        const bool right = (m_label->layoutDirection() == Qt::RightToLeft) != m_atEnd;
        m_label->setAlignment(upDown | Qt::AlignAbsolute | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    QLabel* m_label;
    bool m_atEnd;
};

} // namespace

void keepAtReadingStart(QLabel* label) {
    if (label && !label->findChild<QObject*>(QStringLiteral("readingStartKeeper"), Qt::FindDirectChildrenOnly))
        new ReadingEdgeKeeper(label, false);
}

void keepAtReadingEnd(QLabel* label) {
    if (label && !label->findChild<QObject*>(QStringLiteral("readingEndKeeper"), Qt::FindDirectChildrenOnly))
        new ReadingEdgeKeeper(label, true);
}

LeftToRightPicker::LeftToRightPicker(QWidget* parent) : QComboBox(parent) {
    setLayoutDirection(Qt::LeftToRight);
    view()->setLayoutDirection(Qt::LeftToRight);
}

void LeftToRightPicker::initStyleOption(QStyleOptionComboBox* option) const {
    QComboBox::initStyleOption(option);
    if (!option->currentText.isEmpty())
        option->currentText = QChar(kLeftToRightIsolate) + option->currentText + QChar(kPopIsolate);
    // The edge is the box's own (its left), whatever direction the painter lays the line out in.
    option->textAlignment = QStyle::visualAlignment(Qt::LeftToRight, option->textAlignment) | Qt::AlignAbsolute;
}

QString range(const QStringList& ends, Qt::LayoutDirection window) {
    const bool rightToLeft = window == Qt::RightToLeft;
    QStringList pieces;
    for (const QString& end : ends) pieces << ownDirection(end);
    // The mark in front makes the whole line read in the window's direction, whatever the ends hold.
    return QChar(rightToLeft ? kRightToLeftMark : kLeftToRightMark) +
           pieces.join(rightToLeft ? QStringLiteral("  ←  ") : QStringLiteral("  →  "));
}

} // namespace readingdir
