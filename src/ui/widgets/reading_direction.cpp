#include "ui/widgets/reading_direction.h"


#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>

#include <functional>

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

QString signedNumber(const QString& number) {
    // Figures alone read the same in either direction.
    const bool sign = !number.isEmpty() && (number.front() == QLatin1Char('-') || number.front() == QLatin1Char('+') ||
                                            number.front() == QChar(0x2212));
    return sign ? QChar(kLeftToRightIsolate) + number + QChar(kPopIsolate) : number;
}

QString signedNumber(qint64 number) { return signedNumber(QString::number(number)); }

QString signsFirst(const QString& text) {
    // Numbers that stand apart from letters and other figures, alone or joined by slashes (a
    // sphere and a cylinder, "-1.50/-0.75"), also right after a colon ("كروي:-2.00"): not the
    // "-12" of "17-12-2026", nor the hyphen of "Ray-Ban". A group that holds a sign is made one
    // left-to-right piece, so that each sign stands before its figures and the powers keep their
    // order.
    static const QRegularExpression group(QStringLiteral(
        "(?<![\\p{L}\\p{N}+\\-/.,\\x{2066}-\\x{2069}])[-+\\x{2212}]?\\d[\\d,]*(?:\\.\\d+)?"
        "(?:/[-+\\x{2212}]?\\d[\\d,]*(?:\\.\\d+)?)*"));
    static const QRegularExpression sign(QStringLiteral("(?:^|/)[-+\\x{2212}]"));
    QString out;
    qsizetype done = 0;
    for (auto m = group.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        if (!sign.match(match.captured()).hasMatch()) continue;
        out += text.mid(done, match.capturedStart() - done);
        out += QChar(kLeftToRightIsolate) + match.captured() + QChar(kPopIsolate);
        done = match.capturedEnd();
    }
    return done == 0 ? text : out + text.mid(done);
}

QString figuresAsWritten(const QString& text) {
    static const QRegularExpression group(QStringLiteral("\\d+(?:[-/.:,]\\d+)+"));
    QString out;
    qsizetype done = 0;
    for (auto m = group.globalMatch(text); m.hasNext();) {
        const QRegularExpressionMatch match = m.next();
        out += text.mid(done, match.capturedStart() - done);
        out += QChar(kLeftToRightIsolate) + match.captured() + QChar(kPopIsolate);
        done = match.capturedEnd();
    }
    return done == 0 ? text : out + text.mid(done);
}

QString unbroken(const QString& text) {
    QString out = text;
    out.replace(QLatin1Char(' '), QChar(QChar::Nbsp));
    return out;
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

// Places the text of its widget (a label, a field) at the reading start (or end) of the
// widget's direction, now and on every change of it. `alignment` and `setAlignment` read and set
// where the widget places its text.
class ReadingEdgeKeeper : public QObject {
public:
    ReadingEdgeKeeper(QWidget* widget, bool atEnd, std::function<Qt::Alignment()> alignment,
                      std::function<void(Qt::Alignment)> setAlignment)
        : QObject(widget), m_widget(widget), m_atEnd(atEnd), m_alignment(std::move(alignment)),
          m_setAlignment(std::move(setAlignment)) {
        setObjectName(QLatin1String(atEnd ? "readingEndKeeper" : "readingStartKeeper"));
        widget->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::LayoutDirectionChange) place();
        return false;
    }

private:
    void place() {
        const Qt::Alignment upDown = m_alignment() & Qt::AlignVertical_Mask;
        const bool right = (m_widget->layoutDirection() == Qt::RightToLeft) != m_atEnd;
        m_setAlignment(upDown | Qt::AlignAbsolute | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    QWidget* m_widget;
    bool m_atEnd;
    std::function<Qt::Alignment()> m_alignment;
    std::function<void(Qt::Alignment)> m_setAlignment;
};

bool kept(const QWidget* w, bool atEnd) {
    return w->findChild<QObject*>(QLatin1String(atEnd ? "readingEndKeeper" : "readingStartKeeper"),
                                  Qt::FindDirectChildrenOnly) != nullptr;
}

void keepLabel(QLabel* label, bool atEnd) {
    if (!label || kept(label, atEnd)) return;
    new ReadingEdgeKeeper(
        label, atEnd, [label] { return label->alignment(); }, [label](Qt::Alignment a) { label->setAlignment(a); });
}

} // namespace

void keepAtReadingStart(QLabel* label) { keepLabel(label, false); }

void keepAtReadingEnd(QLabel* label) { keepLabel(label, true); }

void keepAtReadingStart(QLineEdit* field) {
    if (!field || kept(field, false)) return;
    new ReadingEdgeKeeper(
        field, false, [field] { return field->alignment(); }, [field](Qt::Alignment a) { field->setAlignment(a); });
}

void keepAtReadingStart(QPlainTextEdit* field) {
    if (!field || kept(field, false)) return;
    // The document lays each paragraph out in its own direction (its first strong letter) and
    // places it by the default option's alignment.
    QTextDocument* document = field->document();
    new ReadingEdgeKeeper(
        field, false, [document] { return document->defaultTextOption().alignment(); },
        [document](Qt::Alignment a) {
            QTextOption option = document->defaultTextOption();
            option.setAlignment(a);
            document->setDefaultTextOption(option);
        });
}

LeftToRightPicker::LeftToRightPicker(QWidget* parent) : DropDown(parent) {
    setLayoutDirection(Qt::LeftToRight);
    keepPlainList();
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
