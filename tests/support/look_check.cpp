#include "support/look_check.h"
#include "support/pdf_readback.h"

#include "core/localization.h"
#include "support/ui_input.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QColor>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QGlyphRun>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace look {

namespace {

// A button's text as it is drawn: "&x" marks a shortcut and is drawn "x", "&&" is drawn "&".
QString drawnButtonText(QString text) {
    text.replace(QLatin1String("&&"), QString(QChar(1)));
    text.remove(QLatin1Char('&'));
    text.replace(QChar(1), QLatin1Char('&'));
    return text;
}

bool inItemView(QWidget* w) {
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QAbstractItemView*>(p)) return true;
    return false;
}

std::optional<ShownText> labelText(QLabel* l) {
    if (l->text().isEmpty() || !l->pixmap().isNull()) return std::nullopt;
    const int m = l->margin();
    const QRect box = l->contentsRect().adjusted(m, m, -m, -m);
    const QSize around = l->size() - box.size();
    QSize needs;
    if (l->wordWrap()) needs = QSize(box.width(), l->heightForWidth(l->width()) - around.height());
    else needs = l->sizeHint() - around;
    return ShownText{l, l->text(), box, needs};
}

std::optional<ShownText> buttonText(QAbstractButton* b) {
    const QString text = drawnButtonText(b->text());
    if (text.isEmpty()) return std::nullopt;
    const QFontMetrics fm(b->font());
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    QRect box;
    if (auto* push = qobject_cast<QPushButton*>(b)) {
        if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        if (push->menu()) opt.features |= QStyleOptionButton::HasMenu;
        box = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    } else if (qobject_cast<QCheckBox*>(b)) {
        box = b->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, b);
    } else if (qobject_cast<QRadioButton*>(b)) {
        box = b->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, b);
    } else if (auto* tool = qobject_cast<QToolButton*>(b)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !b->icon().isNull()) return std::nullopt;
        box = b->rect().adjusted(3, 3, -3, -3);
        if (tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon && !b->icon().isNull())
            box.setWidth(box.width() - b->iconSize().width() - 4);
        else if (tool->toolButtonStyle() == Qt::ToolButtonTextUnderIcon && !b->icon().isNull())
            box.setTop(box.top() + b->iconSize().height() + 2);
    } else {
        return std::nullopt;
    }
    // A push button draws its icon beside the text, both within the contents.
    if (qobject_cast<QPushButton*>(b) && !b->icon().isNull())
        box = QStyle::visualRect(b->layoutDirection(), b->rect(),
                                 box.adjusted(b->iconSize().width() + 4, 0, 0, 0));
    // Its height is its letters' ink: a button's line box (an Arabic face's is tall) may pass its
    // padding without cutting a letter.
    return ShownText{b, text, box, QSize(fm.horizontalAdvance(text), fm.tightBoundingRect(text).height())};
}

// Where the text's letters lie: its size set in its box as its alignment puts it.
QRect textRect(const ShownText& t) {
    Qt::Alignment align = Qt::AlignCenter;
    Qt::LayoutDirection direction = t.widget->layoutDirection();
    if (auto* l = qobject_cast<QLabel*>(t.widget)) {
        align = l->alignment();
        // A plain text is aligned in its own direction (an English name stays at the left of a
        // right-to-left label); a rich text in the label's.
        const bool rich = l->textFormat() == Qt::RichText ||
                          (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
        if (!rich) direction = l->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    } else if (qobject_cast<QCheckBox*>(t.widget) || qobject_cast<QRadioButton*>(t.widget)) {
        align = Qt::AlignLeft | Qt::AlignVCenter;
    }
    const QRect r = QStyle::alignedRect(direction, align, t.needs, t.box);
    return r & t.box;
}

// The part of `r` (in w's coordinates) that w's ancestors leave shown, up to w's window.
QRect unclipped(QWidget* w, QRect r) {
    for (QWidget* a = w->parentWidget(); a && !r.isEmpty(); a = a->isWindow() ? nullptr : a->parentWidget()) {
        const QPoint at = w->mapTo(a, QPoint(0, 0));
        r &= a->rect().translated(-at);
    }
    return r;
}

} // namespace

QList<ShownText> shownTexts(QWidget* root) {
    QList<ShownText> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0 || inItemView(w)) continue;
        std::optional<ShownText> t;
        if (auto* l = qobject_cast<QLabel*>(w)) t = labelText(l);
        else if (auto* b = qobject_cast<QAbstractButton*>(w)) t = buttonText(b);
        if (t) out << *t;
    }
    return out;
}

QString describe(QWidget* w) {
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = drawnButtonText(b->text());
    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > 48) text = text.left(47) + QChar(0x2026);
    QString where;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            where = QStringLiteral(" in %1").arg(p->objectName());
            break;
        }
    return QStringLiteral("%1 \"%2\" \"%3\"%4")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text, where);
}

QStringList cutTexts(QWidget* root) {
    QStringList out;
    for (const ShownText& t : shownTexts(root)) {
        // Its own box: a pixel or two of a line's leading is no letter.
        const int shortW = t.needs.width() - t.box.width(), shortH = t.needs.height() - t.box.height();
        if (shortW > 1 || shortH > 2) {
            out << QStringLiteral("%1: its box %2x%3 is smaller than its text %4x%5")
                       .arg(describe(t.widget))
                       .arg(t.box.width())
                       .arg(t.box.height())
                       .arg(t.needs.width())
                       .arg(t.needs.height());
            continue;
        }
        // An ancestor that cuts it and does not scroll to it.
        const QRect letters = textRect(t).adjusted(1, 1, -1, -1);
        for (QWidget* a = t.widget->parentWidget(); a; a = a->isWindow() ? nullptr : a->parentWidget()) {
            const QRect r(t.widget->mapTo(a, letters.topLeft()), letters.size());
            if (a->rect().contains(r)) continue;
            if (auto* area = qobject_cast<QAbstractScrollArea*>(a->parentWidget()); area && area->viewport() == a) {
                const bool sideways = r.left() < 0 || r.right() > a->width() - 1;
                const bool upDown = r.top() < 0 || r.bottom() > a->height() - 1;
                if ((!sideways || area->horizontalScrollBar()->maximum() > 0) &&
                    (!upDown || area->verticalScrollBar()->maximum() > 0))
                    break; // a person scrolls to it
            }
            out << QStringLiteral("%1: cut by %2 (text at %3,%4 %5x%6 of its %7x%8)")
                       .arg(describe(t.widget), describe(a))
                       .arg(r.x())
                       .arg(r.y())
                       .arg(r.width())
                       .arg(r.height())
                       .arg(a->width())
                       .arg(a->height());
            break;
        }
    }
    // Forms and dialogs scroll up and down; one that scrolls sideways hides a side of its content.
    QList<QScrollArea*> areas = root->findChildren<QScrollArea*>();
    if (auto* self = qobject_cast<QScrollArea*>(root)) areas << self;
    for (QScrollArea* area : areas) {
        if (!area->isVisible() || !area->horizontalScrollBar()->isVisible() || area->horizontalScrollBar()->maximum() <= 0)
            continue;
        out << QStringLiteral("%1: scrolls sideways, its content is %2 px wider than its view")
                   .arg(describe(area))
                   .arg(area->horizontalScrollBar()->maximum());
    }
    return out;
}

namespace {

// A text without the marks that set its direction (they draw nothing).
QString withoutMarks(QString text) {
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    return text.trimmed();
}

bool isRichLabel(const QLabel* l) {
    return l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text()));
}

} // namespace

QStringList elidedTexts(QWidget* root) {
    QStringList out;
    for (const ShownText& t : shownTexts(root)) {
        const QString shown = withoutMarks(t.text);
        if (!shown.endsWith(QChar(0x2026))) continue;
        const QString whole = withoutMarks(t.widget->toolTip());
        const QString start = shown.chopped(1).trimmed();
        if (whole.size() <= start.size() || !whole.startsWith(start) || whole == shown) continue;
        QString wholeShort = whole;
        if (wholeShort.size() > 60) wholeShort = wholeShort.left(59) + QChar(0x2026);
        out << QStringLiteral("%1: cut with an ellipsis, whole \"%2\"").arg(describe(t.widget), wholeShort);
    }
    return out;
}

QStringList misplacedTexts(QWidget* root) {
    QStringList out;
    // A field that only shows its value (read-only or disabled, as a profile before it is edited)
    // is read like a label: a Latin value at its left edge stands far from its label.
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        if (!e->isVisible() || e->layoutDirection() != Qt::RightToLeft || (e->isEnabled() && !e->isReadOnly())) continue;
        if (qobject_cast<QComboBox*>(e->parentWidget())) continue;
        const QString text = withoutMarks(e->displayText());
        if (text.size() < 2 || text.isRightToLeft()) continue;
        const Qt::Alignment across = e->alignment() & Qt::AlignHorizontal_Mask;
        if (across != Qt::AlignLeft) continue;
        const int away = e->contentsRect().width() - QFontMetrics(e->font()).horizontalAdvance(text);
        if (away <= 24) continue;
        out << QStringLiteral("%1: shows \"%2\" at the left, %3 px away from where reading starts")
                   .arg(describe(e), text)
                   .arg(away);
    }
    for (const ShownText& t : shownTexts(root)) {
        auto* l = qobject_cast<QLabel*>(t.widget);
        if (!l || l->layoutDirection() != Qt::RightToLeft || isRichLabel(l) || l->text().isRightToLeft()) continue;
        const Qt::Alignment across = l->alignment() & Qt::AlignHorizontal_Mask;
        // Centred, or placed at an edge on purpose (absolute), it stands where it is meant to.
        if (across != Qt::AlignLeft && across != Qt::AlignRight) continue;
        const bool atEnd = across == Qt::AlignRight;
        const QString text = withoutMarks(l->text());
        if (text.size() < 2) continue;
        const QFontMetrics fm(l->font());
        const int width = l->wordWrap()
                              ? fm.boundingRect(QRect(0, 0, t.box.width(), 1 << 20), Qt::TextWordWrap, l->text()).width()
                              : fm.horizontalAdvance(l->text());
        const int away = t.box.width() - width;
        if (away <= 8) continue;
        out << (atEnd ? QStringLiteral("%1: stands at the right, %2 px away from where reading ends")
                      : QStringLiteral("%1: stands at the left, %2 px away from where reading starts"))
                   .arg(describe(l))
                   .arg(away);
    }
    return out;
}

namespace {

// Where each character of `text` is drawn (the left of its first glyph), laid out in direction
// `direction` in lines `width` wide (one line when 0); lines stand one under the other, so a later
// line's places are larger by its height times a large factor. Characters drawn as nothing
// (spaces, marks) are left out.
QHash<int, qreal> drawnPlaces(const QString& text, const QFont& font, Qt::LayoutDirection direction, int width) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(width > 0 ? QTextOption::WordWrap : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (width > 0) line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    QHash<int, qreal> places;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) continue;
        qreal left = 1e12;
        for (const QGlyphRun& run : layout.glyphRuns(i, 1))
            for (const QPointF& p : run.positions()) left = qMin(left, p.y() * 1e6 + p.x());
        if (left < 1e12) places.insert(i, left);
    }
    return places;
}

} // namespace

namespace {

// Whether the delegate of the cell `at` draws its text in the text's own direction (the
// application's own delegates do).
bool ownDirectionCells(const QAbstractItemView* view, const QModelIndex& at) {
    return qobject_cast<const RecordTableDelegate*>(view->itemDelegateForIndex(at)) != nullptr;
}

} // namespace

QStringList figuresOutOfOrder(QWidget* root) {
    // A number with its plus sign (a dial code too), one of seven figures or more in groups (a
    // phone number, a date, an amount), or a number with its minus sign standing apart from
    // other figures ("-1.50", "منخفض: -1", the second power of "-1.50/-0.75", "كروي:-2.00"; not
    // the "-12" of "17-12-2026").
    static const QRegularExpression figures(QStringLiteral(
        "\\+\\d(?:[\\d -]*\\d)?|\\d[\\d ,./:-]{5,}\\d|(?<![\\p{L}\\p{N}+\\-.,])[-\\x{2212}]\\d[\\d,]*(?:\\.\\d+)?"));
    QStringList out;
    for (const ShownText& t : shownTexts(root)) {
        QString text = t.text;
        Qt::LayoutDirection direction = QGuiApplication::layoutDirection();
        int width = 0;
        if (auto* l = qobject_cast<QLabel*>(t.widget)) {
            if (isRichLabel(l)) {
                QTextDocument document;
                document.setHtml(text);
                text = document.toPlainText();
                direction = l->layoutDirection();
            } else {
                direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
            }
            if (l->wordWrap()) width = t.box.width();
        }
        // A painter breaks the lines of a plain text where it has a newline.
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QHash<int, qreal> places;
        for (auto m = figures.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            const QChar sign = match.captured().at(0);
            if (sign != QLatin1Char('+') && sign != QLatin1Char('-') && sign != QChar(0x2212) &&
                match.captured().count(QRegularExpression(QStringLiteral("\\d"))) < 7)
                continue;
            if (places.isEmpty()) places = drawnPlaces(text, t.widget->font(), direction, width);
            QList<std::pair<qreal, QChar>> drawn;
            bool inOrder = true;
            qreal before = -1e12;
            for (int i = match.capturedStart(); i < match.capturedEnd(); ++i) {
                if (!places.contains(i)) continue;
                drawn.append({places.value(i), text.at(i)});
                inOrder = inOrder && places.value(i) > before;
                before = places.value(i);
            }
            if (inOrder) continue;
            std::sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            QString read;
            for (const auto& d : drawn) read += d.second;
            out << QStringLiteral("%1: \"%2\" reads \"%3\"").arg(describe(t.widget), match.captured(), read);
        }
    }
    // The cells of lists and tables (a stock badge, "منخفض: -1", an amount "-Rs 450"): the
    // application's delegates draw each text as one piece in its own direction; Qt's own lays it
    // out in the view's direction.
    QList<QAbstractItemView*> views = root->findChildren<QAbstractItemView*>();
    if (auto* self = qobject_cast<QAbstractItemView*>(root)) views.prepend(self);
    for (QAbstractItemView* view : views) {
        QAbstractItemModel* model = view->model();
        if (!view->isVisible() || !model) continue;
        const QModelIndex parent = view->rootIndex();
        for (int row = 0; row < model->rowCount(parent); ++row)
            for (int col = 0; col < model->columnCount(parent); ++col) {
                const QModelIndex at = model->index(row, col, parent);
                const QString text = at.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || (view->visualRect(at) & view->viewport()->rect()).isEmpty()) continue;
                const Qt::LayoutDirection direction =
                    !ownDirectionCells(view, at) ? view->layoutDirection()
                    : text.isRightToLeft()       ? Qt::RightToLeft
                                                 : Qt::LeftToRight;
                QHash<int, qreal> places;
                for (auto m = figures.globalMatch(text); m.hasNext();) {
                    const QRegularExpressionMatch match = m.next();
                    const QChar sign = match.captured().at(0);
                    if (sign != QLatin1Char('+') && sign != QLatin1Char('-') && sign != QChar(0x2212) &&
                        match.captured().count(QRegularExpression(QStringLiteral("\\d"))) < 7)
                        continue;
                    if (places.isEmpty()) places = drawnPlaces(text, view->font(), direction, 0);
                    QList<std::pair<qreal, QChar>> drawn;
                    for (int i = match.capturedStart(); i < match.capturedEnd(); ++i)
                        if (places.contains(i)) drawn.append({places.value(i), text.at(i)});
                    std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                    QString read;
                    for (const auto& d : drawn) read += d.second;
                    if (read == withoutMarks(match.captured()).remove(QLatin1Char(' '))) continue;
                    out << QStringLiteral("%1 \"%2\", cell %3/%4 \"%5\": \"%6\" reads \"%7\"")
                               .arg(QString::fromLatin1(view->metaObject()->className()), view->objectName())
                               .arg(row)
                               .arg(col)
                               .arg(text, match.captured(), read);
                }
            }
    }
    return out;
}

QStringList hintFiguresOutOfOrder(QWidget* root) {
    // A group of seven figures or more joined by signs (a frame's size, a date, a phone number).
    static const QRegularExpression figures(QStringLiteral("\\d[\\d ,./:-]{5,}\\d"));
    QStringList out;
    for (QLineEdit* e : root->findChildren<QLineEdit*>()) {
        const QString hint = e->placeholderText();
        if (!e->isVisible() || !e->text().isEmpty() || hint.isEmpty()) continue;
        const Qt::LayoutDirection direction = hint.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        QHash<int, qreal> places;
        for (auto m = figures.globalMatch(hint); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            if (match.captured().count(QRegularExpression(QStringLiteral("\\d"))) < 7) continue;
            if (places.isEmpty()) places = drawnPlaces(hint, e->font(), direction, 0);
            QList<std::pair<qreal, QChar>> drawn;
            for (int i = match.capturedStart(); i < match.capturedEnd(); ++i)
                if (places.contains(i)) drawn.append({places.value(i), hint.at(i)});
            std::stable_sort(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            QString read;
            for (const auto& d : drawn) read += d.second;
            if (read == withoutMarks(match.captured()).remove(QLatin1Char(' '))) continue;
            out << QStringLiteral("%1: its hint's \"%2\" reads \"%3\"")
                       .arg(describe(e), match.captured(), read);
        }
    }
    return out;
}

QStringList amountsApartFromSymbol(QWidget* root, const QString& symbol) {
    QStringList out;
    if (symbol.trimmed().isEmpty()) return out;
    // Figures, then spaces or direction marks, then the symbol; or the symbol first.
    const QString sym = QRegularExpression::escape(symbol.trimmed());
    const QString gap = QStringLiteral("[\\s\\x{00A0}\\x{200E}\\x{200F}\\x{2066}-\\x{2069}]+");
    const QRegularExpression amount(QStringLiteral("\\d[\\d,.]*%1%2|%2%1\\d").arg(gap, sym));
    for (const ShownText& t : shownTexts(root)) {
        auto* l = qobject_cast<QLabel*>(t.widget);
        if (!l || !l->wordWrap()) continue;
        QString text = l->text();
        if (isRichLabel(l)) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(text, l->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) line.setLineWidth(t.box.width());
        layout.endLayout();
        for (auto m = amount.globalMatch(text); m.hasNext();) {
            const QRegularExpressionMatch match = m.next();
            const int first = layout.lineForTextPosition(match.capturedStart()).lineNumber();
            const int last = layout.lineForTextPosition(match.capturedEnd() - 1).lineNumber();
            if (first == last) continue;
            out << QStringLiteral("%1: \"%2\" is broken from its symbol at the end of a line")
                       .arg(describe(l), withoutMarks(match.captured()));
        }
    }
    return out;
}

QStringList coveredTexts(QWidget* root) {
    QStringList out;
    for (const ShownText& t : shownTexts(root)) {
        const QRect letters = qobject_cast<QLabel*>(t.widget) ? textRect(t) : t.box;
        const QRect shown = unclipped(t.widget, letters);
        if (shown.width() < 4 || shown.height() < 4) continue;
        QWidget* top = uiinput::topLevelOf(t.widget);
        const QPoint at = uiinput::positionInWindow(t.widget, shown.center());
        if (!top->rect().contains(at)) continue;
        QWidget* hit = uiinput::widgetAt(top, at);
        if (!hit || hit == t.widget || hit->isAncestorOf(t.widget) || t.widget->isAncestorOf(hit)) continue;
        out << QStringLiteral("%1: covered by %2").arg(describe(t.widget), describe(hit));
    }
    return out;
}

namespace {

// How many pixels of `r` show each colour (to 5 bits a channel).
QHash<quint32, int> colourCounts(const QImage& image, const QRect& r) {
    QHash<quint32, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) ++counts[line[x] & 0xF8F8F8];
    }
    return counts;
}

// The colour behind a text: the one most of its box shows.
QRgb colourBehind(const QHash<quint32, int>& counts) {
    quint32 behind = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), behind = it.key();
    return behind | 0xFF040404;
}

} // namespace

namespace {

// A text as a person reads it: no marks that only set its direction, no markup, one line.
QString readText(QWidget* w, const QString& text) {
    QString out = text;
    if (auto* l = qobject_cast<QLabel*>(w);
        l && (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))) {
        QTextDocument doc;
        doc.setHtml(text);
        out = doc.toPlainText();
    }
    out.remove(QRegularExpression(QStringLiteral("[\\x{200E}\\x{200F}\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    return out.simplified();
}

// A part of a text without the marks around it ("#", "•", a closing period).
QString bare(QString part) {
    static const QRegularExpression edges(QStringLiteral("^[\\s.,;!?#*•\\-–—]+|[\\s.,;!?#*•\\-–—]+$"));
    return part.remove(edges);
}

QStringList latinWords(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[A-Za-z][A-Za-z']{2,}"));
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();) out << it.next().captured().toLower();
    return out;
}

struct LanguageTexts {
    QSet<QString> englishOnly; // English texts whose key has a text of its own in the language
    QSet<QString> englishWords, ownWords;
};

const LanguageTexts& languageTexts(const QString& language) {
    static QHash<QString, LanguageTexts> cache;
    auto it = cache.find(language);
    if (it != cache.end()) return *it;
    LanguageTexts t;
    QStringList owns;
    const Localization& l10n = Localization::instance();
    static const QRegularExpression placeholder(QStringLiteral("\\{[^}]*\\}"));
    for (const QString& key : l10n.keys(QStringLiteral("en"))) {
        QString english = l10n.textIn(QStringLiteral("en"), key);
        QString own = l10n.textIn(language, key);
        english.remove(placeholder);
        own.remove(placeholder);
        for (const QString& w : latinWords(english)) t.englishWords.insert(w);
        for (const QString& w : latinWords(own)) t.ownWords.insert(w);
        if (!own.isEmpty()) owns << own;
        const QString b = bare(english);
        if (own.isEmpty() || own == english || english.contains(QLatin1Char('\n')) || latinWords(b).isEmpty()) continue;
        t.englishOnly.insert(b);
    }
    // A code or word the language writes as English does ("الكرة (SPH)", French "Date") is no
    // English text in it.
    for (auto e = t.englishOnly.begin(); e != t.englishOnly.end();) {
        const QRegularExpression asWord(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(*e)));
        const bool ownToo = std::any_of(owns.cbegin(), owns.cend(), [&](const QString& own) { return own.contains(*e) && own.contains(asWord); });
        e = ownToo ? t.englishOnly.erase(e) : std::next(e);
    }
    return *cache.insert(language, t);
}

} // namespace

QString englishPartOf(const QString& shownText, const QString& language, const QStringList& accepted) {
    if (language == QLatin1String("en")) return {};
    const LanguageTexts& texts = languageTexts(language);
    // Names of products and services that read the same in every language.
    static const QStringList brands{QStringLiteral("WhatsApp"), QStringLiteral("PDF"), QStringLiteral("Excel"),
                                    QStringLiteral("CSV"), QStringLiteral("PKR")};
    static const QRegularExpression partsAt(QStringLiteral("[:()|\\n]"));
    QString text = shownText;
    // An address (e-mail, web) and a template's placeholder ("{shop_name}") are no words.
    static const QRegularExpression notWords(QStringLiteral("\\S+@\\S+|\\S+://\\S+|\\{\\w+\\}"));
    text.remove(notWords);
    for (const QString& data : accepted)
        text.replace(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(data))), QStringLiteral(" "));
    text = text.simplified();
    if (text.isEmpty()) return {};
    for (const QString& part : text.split(partsAt, Qt::SkipEmptyParts)) {
        const QString b = bare(part);
        if (!b.isEmpty() && !brands.contains(b) && texts.englishOnly.contains(b)) return b;
    }
    // A date with the English name of a month the language names otherwise ("October 31, 2025").
    const QLocale own(language);
    for (int month = 1; month <= 12; ++month) {
        const QString english = QLocale::c().monthName(month);
        if (own.monthName(month).compare(english, Qt::CaseInsensitive) == 0) continue;
        if (text.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(english)))) return english;
    }
    const QStringList words = latinWords(text);
    bool allEnglish = words.size() >= 2;
    for (const QString& w : words)
        if (!texts.englishWords.contains(w) || texts.ownWords.contains(w)) allEnglish = false;
    if (allEnglish) return text;
    // A language written in other letters writes no sentence in Latin ones: a text of two or more
    // Latin words (none the language's own) and not one letter of its own script is English,
    // whatever its words, also those no label holds ("You may use the application only if…").
    if (QLocale(language).script() != QLocale::LatinScript) {
        static const QRegularExpression otherLetter(QStringLiteral("[^\\p{Latin}\\P{L}]"));
        int foreign = 0;
        for (const QString& w : words)
            if (!texts.ownWords.contains(w) && !brands.contains(w, Qt::CaseInsensitive)) ++foreign;
        if (foreign >= 2 && !text.contains(otherLetter)) return text;
    }
    return {};
}

QStringList capitalsAgainstLanguage(QWidget* root, const QString& language) {
    // Each translated text's capitals as English writes them, where the language's differ,
    // mapped to the language's.
    static QHash<QString, QHash<QString, QString>> wrongByLanguage;
    if (!wrongByLanguage.contains(language)) {
        QHash<QString, QString>& wrong = wrongByLanguage[language];
        const QLocale locale(language);
        const Localization& tables = Localization::instance();
        for (const QString& key : tables.keys(language)) {
            const QString text = tables.textIn(language, key);
            const QString english = text.toUpper(), own = locale.toUpper(text);
            if (english != own) wrong.insert(english, own);
        }
    }
    const QHash<QString, QString>& wrong = wrongByLanguage.value(language);
    QStringList out;
    if (wrong.isEmpty()) return out;
    const auto bare = [](QString text) {
        text.removeIf([](QChar c) { return c.category() == QChar::Other_Format; });
        text = text.trimmed();
        while (text.endsWith(QLatin1Char(':'))) text.chop(1);
        return text.trimmed();
    };
    for (const ShownText& t : shownTexts(root)) {
        const QString text = bare(readText(t.widget, t.text));
        if (wrong.contains(text))
            out << QStringLiteral("%1: capitals not by the language's rules (\"%2\")").arg(describe(t.widget), wrong.value(text));
    }
    QList<QAbstractItemView*> views = root->findChildren<QAbstractItemView*>();
    if (auto* self = qobject_cast<QAbstractItemView*>(root)) views.prepend(self);
    for (QAbstractItemView* view : views) {
        if (!view->isVisible() || !view->model()) continue;
        for (int column = 0; column < view->model()->columnCount(view->rootIndex()); ++column) {
            const QString text = bare(view->model()->headerData(column, Qt::Horizontal).toString());
            if (wrong.contains(text))
                out << QStringLiteral("%1 \"%2\", column %3's title: capitals not by the language's rules (\"%4\")")
                           .arg(QString::fromLatin1(view->metaObject()->className()), view->objectName())
                           .arg(column)
                           .arg(wrong.value(text));
        }
    }
    return out;
}

QStringList untranslatedTexts(QWidget* root, const QString& language, const QStringList& accepted) {
    QStringList out;
    if (language == QLatin1String("en")) return out;
    for (const ShownText& shown : shownTexts(root)) {
        const QString english = englishPartOf(readText(shown.widget, shown.text), language, accepted);
        if (!english.isEmpty())
            out << QStringLiteral("%1: reads in English (\"%2\")").arg(describe(shown.widget), english);
    }
    out << untranslatedPlaceholders(root, language, accepted);
    return out;
}

QStringList untranslatedPlaceholders(QWidget* root, const QString& language, const QStringList& accepted) {
    QStringList out;
    if (language == QLatin1String("en")) return out;
    QList<QLineEdit*> fields = root->findChildren<QLineEdit*>();
    if (auto* self = qobject_cast<QLineEdit*>(root)) fields.prepend(self);
    for (QLineEdit* field : fields) {
        // A placeholder is read while its field is shown and empty.
        if (!field->isVisibleTo(root->window()) || !field->text().isEmpty() || field->placeholderText().isEmpty()) continue;
        const QString english = englishPartOf(field->placeholderText(), language, accepted);
        if (!english.isEmpty())
            out << QStringLiteral("%1 placeholder: reads in English (\"%2\")").arg(describe(field), english);
    }
    return out;
}

QStringList untranslatedPdfTexts(const QString& file, const QString& language, const QStringList& accepted) {
    QStringList out;
    if (language == QLatin1String("en")) return out;
    const QString text = pdfcheck::readable(pdfcheck::readBack(file).text);
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString english = englishPartOf(line, language, accepted);
        if (!english.isEmpty()) out << QStringLiteral("PDF line \"%1\": reads in English (\"%2\")").arg(line.simplified(), english);
    }
    return out;
}

double contrast(QRgb a, QRgb b) {
    const auto luminance = [](QRgb c) {
        const auto channel = [](int v) {
            const double s = v / 255.0;
            return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
    };
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

QStringList faintTexts(QWidget* root, const QImage& picture,
                       const std::function<QRect(QWidget*, const QRect&)>& inPicture, double minContrast) {
    QStringList out;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    for (const ShownText& t : shownTexts(root)) {
        // A label's letters lie where its alignment puts them; a button's may sit anywhere in its
        // contents (aligned by its style sheet, beside an icon).
        const QRect letters = qobject_cast<QLabel*>(t.widget) ? textRect(t) : t.box;
        const QRect shown = unclipped(t.widget, letters);
        // Partly scrolled away or off the window's foot, a text is not read there: a person
        // scrolls to it first.
        if (shown.width() < 4 || shown.height() < 4 || shown.height() * 10 < letters.height() * 9) continue;
        const QRect mapped = inPicture(t.widget, shown);
        const QRect r = mapped & image.rect();
        if (r.width() < 3 || r.height() < 3 || r.height() * 10 < mapped.height() * 9) continue;
        const QHash<quint32, int> counts = colourCounts(image, r);
        const QRgb back = colourBehind(counts);
        double strongest = 1.0;
        QRgb ink = back;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (const double c = contrast(it.key() | 0xFF040404, back); c > strongest) strongest = c, ink = it.key() | 0xFF040404;
        if (strongest < minContrast)
            out << QStringLiteral("%1: drawn in %2 on %3 (contrast %4)")
                       .arg(describe(t.widget), QColor(ink).name(), QColor(back).name())
                       .arg(strongest, 0, 'f', 2);
    }
    return out;
}

namespace {

// A signed number shown by a widget, and the rectangle (in the widget's coordinates) its text is
// drawn in.
struct ShownNumber {
    QWidget* widget = nullptr;
    QString text;
    QRect box;
};

QList<ShownNumber> shownSignedNumbers(QWidget* root) {
    QList<ShownNumber> out;
    QList<QWidget*> all = root->findChildren<QWidget*>();
    all.prepend(root);
    for (QWidget* w : all) {
        if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
        if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
            QAbstractItemModel* model = view->model();
            if (!model) continue;
            QWidget* port = view->viewport();
            const QModelIndex parent = view->rootIndex();
            for (int row = 0; row < model->rowCount(parent); ++row)
                for (int col = 0; col < model->columnCount(parent); ++col) {
                    const QModelIndex at = model->index(row, col, parent);
                    const QRect cell = view->visualRect(at) & port->rect();
                    const QString text = at.data(Qt::DisplayRole).toString();
                    if (cell.width() > 4 && cell.height() > 4 && isSignedNumber(text))
                        out << ShownNumber{port, text, cell.adjusted(1, 1, -1, -1)};
                }
            continue;
        }
        if (inItemView(w)) continue;
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            if (combo->isEditable() || !isSignedNumber(combo->currentText())) continue;
            QStyleOptionComboBox opt;
            opt.initFrom(combo);
            opt.editable = false;
            opt.frame = combo->hasFrame();
            opt.currentText = combo->currentText();
            opt.subControls = QStyle::SC_All;
            out << ShownNumber{combo, combo->currentText(),
                               combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo)};
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->echoMode() != QLineEdit::Normal || !isSignedNumber(edit->text())) continue;
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            opt.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, edit) : 0;
            const QRect box = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
            out << ShownNumber{edit, edit->text(), box.marginsRemoved(edit->textMargins())};
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->pixmap().isNull() || !isSignedNumber(label->text())) continue;
            const int m = label->margin();
            out << ShownNumber{label, label->text(), label->contentsRect().adjusted(m, m, -m, -m)};
        }
    }
    return out;
}

} // namespace

bool isSignedNumber(const QString& text) {
    QString t = text;
    t.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return u == 0x200E || u == 0x200F || u == 0x061C || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
    });
    static const QRegularExpression number(QStringLiteral("^[+\\-\\x{2212}]\\d[\\d,]*(?:\\.\\d+)?$"));
    return number.match(t.trimmed()).hasMatch();
}

SignPlace drawnSignPlace(const QImage& picture, const QRect& box) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRect r = box & image.rect();
    if (r.width() < 3 || r.height() < 3) return SignPlace::Unknown;
    // Ink stands out from the colour behind.
    const QRgb back = colourBehind(colourCounts(image, r));
    const auto ink = [&](int x, int y) {
        return contrast(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] | 0xFF000000, back) >= 1.8;
    };
    // Each column's ink: its highest and lowest row (-1 for none).
    struct Column {
        int top = -1, bottom = -1;
    };
    QList<Column> columns;
    for (int x = r.left(); x <= r.right(); ++x) {
        Column c;
        for (int y = r.top(); y <= r.bottom(); ++y)
            if (ink(x, y)) {
                if (c.top < 0) c.top = y;
                c.bottom = y;
            }
        columns << c;
    }
    int top = INT_MAX, bottom = -1;
    for (const Column& c : columns)
        if (c.top >= 0) top = qMin(top, c.top), bottom = qMax(bottom, c.bottom);
    // Figures stand from the line's foot to its top; a sign's strokes lie across their middle, so
    // a column of a minus (or of a plus's arm) holds a short stroke away from both.
    const int height = bottom - top + 1;
    if (bottom < 0 || height < 6) return SignPlace::Unknown;
    const int margin = qMax(1, qRound(height * 0.2));
    const auto middleOnly = [&](const Column& c) {
        return c.top >= top + margin && c.bottom <= bottom - margin && (c.bottom - c.top + 1) * 10 <= height * 4;
    };
    // The columns of middle ink at one end of the number, up to the first column that is not.
    const auto signAtEnd = [&](bool left) {
        int run = 0;
        for (int i = 0; i < columns.size(); ++i) {
            const Column& c = columns.at(left ? i : columns.size() - 1 - i);
            if (c.top < 0) continue;
            if (!middleOnly(c)) break;
            ++run;
        }
        return run >= 2;
    };
    const bool left = signAtEnd(true), right = signAtEnd(false);
    if (left && !right) return SignPlace::First;
    if (right && !left) return SignPlace::Last;
    return SignPlace::Unknown;
}

SignPlace drawnSignPlace(QWidget* shows, const QImage& picture,
                         const std::function<QRect(QWidget*, const QRect&)>& inPicture) {
    for (const ShownNumber& n : shownSignedNumbers(shows))
        if (n.widget == shows) return drawnSignPlace(picture, inPicture(n.widget, n.box));
    return SignPlace::Unknown;
}

QStringList signLastNumbers(QWidget* root, const QImage& picture,
                            const std::function<QRect(QWidget*, const QRect&)>& inPicture) {
    QStringList out;
    for (const ShownNumber& n : shownSignedNumbers(root)) {
        const QRect shown = unclipped(n.widget, n.box);
        // Scrolled partly away, a number is read once it is scrolled to.
        if (shown.width() < n.box.width() || shown.height() < n.box.height()) continue;
        if (drawnSignPlace(picture, inPicture(n.widget, shown)) != SignPlace::Last) continue;
        // A cell is named by its list or table.
        QWidget* named = n.widget;
        if (auto* view = qobject_cast<QAbstractItemView*>(n.widget->parentWidget()); view && view->viewport() == n.widget)
            named = view;
        out << QStringLiteral("%1 showing \"%2\": its sign is drawn after the figures").arg(describe(named), n.text);
    }
    return out;
}

namespace {

// How many pixels wide the ink of `icon` is, drawn at `size` (its columns with a pixel not clear).
int iconInkWidth(const QIcon& icon, const QSize& size) {
    const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    int left = -1, right = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qAlpha(image.pixel(x, y)) > 64) {
                if (left < 0) left = x;
                right = x;
                break;
            }
    return left < 0 ? 0 : right - left + 1;
}

// Where a button draws its icon and text: its contents, inside its border and padding.
QRect labelContents(QAbstractButton* b) {
    if (auto* push = qobject_cast<QPushButton*>(b)) {
        QStyleOptionButton opt;
        opt.initFrom(b);
        opt.text = b->text();
        opt.icon = b->icon();
        opt.iconSize = b->iconSize();
        if (push->isFlat()) opt.features |= QStyleOptionButton::Flat;
        if (push->isDefault()) opt.features |= QStyleOptionButton::DefaultButton;
        return b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
    }
    return b->rect().adjusted(3, 3, -3, -3);
}

} // namespace

QStringList iconLabelsApart(QWidget* root, const QImage& picture,
                            const std::function<QRect(QWidget*, const QRect&)>& inPicture) {
    QStringList out;
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    QList<QAbstractButton*> buttons = root->findChildren<QAbstractButton*>();
    if (auto* self = qobject_cast<QAbstractButton*>(root)) buttons.prepend(self);
    for (QAbstractButton* b : buttons) {
        const QString text = drawnButtonText(b->text());
        if (!b->isVisible() || inItemView(b) || b->icon().isNull() || text.trimmed().isEmpty()) continue;
        auto* push = qobject_cast<QPushButton*>(b);
        auto* tool = qobject_cast<QToolButton*>(b);
        if (push && push->menu()) continue;
        if (!push && !(tool && tool->toolButtonStyle() == Qt::ToolButtonTextBesideIcon)) continue;
        // Scrolled partly away or off the window, a button is read once it is in view.
        if (unclipped(b, b->rect()) != b->rect()) continue;
        const QFontMetrics fm(b->font());
        const QRect contents = labelContents(b);
        // The band across the middle where the icon and the letters stand (clear of rounded corners).
        const int bandHeight = qMin(contents.height(), qMax(b->iconSize().height(), fm.height()));
        const QRect band(contents.left(), b->rect().center().y() - bandHeight / 2, contents.width(), bandHeight);
        const QRect mapped = inPicture(b, band);
        if (band.width() < 8 || mapped.width() < 8 || !image.rect().contains(mapped)) continue;
        const double scale = double(mapped.width()) / band.width();
        // Ink: what stands out from the colour most of the band shows (the button's own).
        const QRgb back = colourBehind(colourCounts(image, mapped));
        QList<bool> ink;
        for (int x = mapped.left(); x <= mapped.right(); ++x) {
            bool any = false;
            for (int y = mapped.top(); y <= mapped.bottom() && !any; ++y)
                any = contrast(reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] | 0xFF000000, back) >= 1.5;
            ink << any;
        }
        // A border or its shading at either end (a line of a pixel or two, apart from the label) is
        // no part of it.
        for (int end = 0; end < 2; ++end) {
            const auto at = [&](int i) -> bool& { return ink[end == 0 ? i : int(ink.size()) - 1 - i]; };
            if (ink.size() > 6 && at(0) && !(at(1) && at(2)) && !at(3) && !at(4)) at(0) = at(1) = at(2) = false;
        }
        const int left = int(ink.indexOf(true)), right = int(ink.lastIndexOf(true));
        if (left < 0) continue; // nothing drawn: a faint text, named by faintTexts()
        int widestGap = 0;
        for (int x = left, gap = 0; x <= right; ++x) {
            gap = ink.at(x) ? 0 : gap + 1;
            widestGap = qMax(widestGap, gap);
        }
        const QString name = describe(b);
        // One group: the icon beside its text, no further apart than the words of a text.
        const double gapLimit = (fm.horizontalAdvance(QLatin1Char(' ')) + 8) * scale;
        if (widestGap > gapLimit) {
            out << QStringLiteral("%1: its text stands %2 px away from its icon").arg(name).arg(widestGap);
            continue;
        }
        // Whole: the group as wide as the icon's ink and the text's letters.
        const double needed = (iconInkWidth(b->icon(), b->iconSize()) + fm.tightBoundingRect(text).width()) * scale;
        const int drawn = right - left + 1;
        // (A letter's faintest edge pixels may not stand out: a few pixels are no letter.)
        if (drawn + 3 * scale < needed) {
            out << QStringLiteral("%1: its icon and text are drawn %2 px wide of the %3 they need (cut)")
                       .arg(name)
                       .arg(drawn)
                       .arg(qRound(needed));
            continue;
        }
        // Centred together in the button, or standing where reading starts (a box that sets its
        // content there, a tool button).
        const double offCentre = std::abs((left + right) / 2.0 - (ink.size() - 1) / 2.0);
        const int fromStart = b->layoutDirection() == Qt::RightToLeft ? int(ink.size()) - 1 - right : left;
        if (offCentre > 3 * scale + 1 && fromStart > 6 * scale + 1)
            out << QStringLiteral("%1: its icon and text stand %2 px off the middle, %3 px from where reading starts")
                       .arg(name)
                       .arg(qRound(offCentre))
                       .arg(fromStart);
    }
    return out;
}

} // namespace look
