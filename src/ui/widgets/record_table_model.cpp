#include "ui/widgets/record_table_model.h"
#include "core/date_format.h"

#include "core/localization.h"
#include "ui/widgets/reading_direction.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <algorithm>
#include <cmath>

namespace {
const QColor kSelectedRow(0xFF, 0xEB, 0xEE);
const QColor kOddRow(0xF5, 0xF6, 0xF8);
} // namespace

QString recordHeaderText(const QString& key) {
    return key.isEmpty() ? QString() : shownLocale().toUpper(trKey(key));
}

RecordTableModelBase::RecordTableModelBase(QObject* parent) : QAbstractTableModel(parent) {
    // Labels follow the language (not run now: the columns do not exist yet).
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] {
        if (columnCount() > 0) emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    });
}

void RecordTableModelBase::setTickColumn(bool on) {
    beginResetModel();
    m_tick = on;
    endResetModel();
}

void RecordTableModelBase::selectOne(const QString& id) {
    if (m_selected.contains(id)) return;
    m_selected.insert(id);
    m_order << id;
}

void RecordTableModelBase::unselectOne(const QString& id) {
    if (!m_selected.remove(id)) return;
    m_order.removeOne(id);
}

void RecordTableModelBase::setSelected(const QString& id, bool selected) {
    if (id.isEmpty() || selected == m_selected.contains(id)) return;
    if (selected) selectOne(id);
    else unselectOne(id);
    emitRowsChanged();
    emit selectionChanged();
}

void RecordTableModelBase::setPageSelected(bool selected) {
    if (!selected && m_untickAll == UntickAll::WholeSelection) {
        const QStringList all = m_order;
        for (const QString& id : all) {
            unselectOne(id);
            emit rowTicked(id, false);
        }
        emitRowsChanged();
        emit selectionChanged();
        return;
    }
    for (int row = 0; row < rowCount(); ++row) {
        const QString id = rowId(row);
        if (id.isEmpty() || selected == m_selected.contains(id)) continue;
        if (selected) selectOne(id);
        else unselectOne(id);
        emit rowTicked(id, selected);
    }
    emitRowsChanged();
    emit selectionChanged();
}

bool RecordTableModelBase::isPageSelected() const {
    if (rowCount() == 0) return false;
    for (int row = 0; row < rowCount(); ++row)
        if (!m_selected.contains(rowId(row))) return false;
    return true;
}

void RecordTableModelBase::clearSelection() {
    if (m_selected.isEmpty()) return;
    m_selected.clear();
    m_order.clear();
    emitRowsChanged();
    emit selectionChanged();
}

QStringList RecordTableModelBase::selectedIdsOnPage() const {
    QStringList out;
    for (int row = 0; row < rowCount(); ++row)
        if (m_selected.contains(rowId(row))) out << rowId(row);
    return out;
}

int RecordTableModelBase::columnOfSortIndex(int sortIndex) const {
    if (sortIndex < 0) return -1;
    for (int c = 0; c < columnCount(); ++c)
        if (sortIndexOfColumn(c) == sortIndex) return c;
    return -1;
}

Qt::ItemFlags RecordTableModelBase::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (m_tick && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

bool RecordTableModelBase::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || !m_tick || index.column() != 0 || role != Qt::CheckStateRole) return false;
    const QString id = rowId(index.row());
    const bool ticked = value.toInt() == Qt::Checked;
    if (id.isEmpty() || ticked == m_selected.contains(id)) return false;
    if (ticked) selectOne(id);
    else unselectOne(id);
    emitRowsChanged();
    emit rowTicked(id, ticked);
    emit selectionChanged();
    return true;
}

QVariant RecordTableModelBase::commonData(const QModelIndex& index, int role) const {
    const QString id = rowId(index.row());
    switch (role) {
    case Qt::CheckStateRole:
        if (m_tick && index.column() == 0) return m_selected.contains(id) ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        if (m_selected.contains(id)) return kSelectedRow;
        return index.row() % 2 == 1 ? kOddRow : QColor(Qt::white);
    case RecordIdRole:
        return id;
    default:
        return {};
    }
}

void RecordTableModelBase::emitRowsChanged() {
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::CheckStateRole, Qt::BackgroundRole});
}

namespace {
constexpr int kActionSize = 30;
constexpr int kActionGap = 6;

void fillRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QVariant bg = index.data(Qt::BackgroundRole);
    if (bg.isValid()) painter->fillRect(option.rect, bg.value<QColor>());
}

// The mark of the keyboard's current cell, as the style draws it around a plain text cell (the
// whole cell, the style's focus frame), for the cells this delegate paints itself.
void drawFocusMark(QPainter* painter, const QStyleOptionViewItem& option) {
    if (!(option.state & QStyle::State_HasFocus)) return;
    QStyleOptionFocusRect mark;
    mark.QStyleOption::operator=(option);
    mark.rect = option.rect;
    mark.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
    const QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    mark.backgroundColor = option.palette.color(group, (option.state & QStyle::State_Selected) ? QPalette::Highlight : QPalette::Window);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &mark, painter, widget);
}

void drawChip(QPainter* painter, const QRect& chip, const QColor& c, const QString& text, const QFont& font,
              bool withArrow) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = c;
    fill.setAlpha(36);
    QPainterPath path;
    path.addRoundedRect(chip, chip.height() / 2.0, chip.height() / 2.0);
    painter->fillPath(path, fill);
    painter->setPen(c);
    painter->setFont(font);
    QRect textRect = chip;
    if (withArrow) textRect.setRight(textRect.right() - 12);
    painter->drawText(textRect, text, readingdir::ownDirectionOption(text, Qt::AlignCenter, painter->layoutDirection()));
    if (withArrow) {
        const QPoint mid(chip.right() - 12, chip.center().y());
        QPainterPath arrow;
        arrow.moveTo(mid + QPoint(-3, -2));
        arrow.lineTo(mid + QPoint(3, -2));
        arrow.lineTo(mid + QPoint(0, 2));
        arrow.closeSubpath();
        painter->fillPath(arrow, c);
    }
    painter->restore();
}
} // namespace

QList<QRect> RecordTableDelegate::actionRects(const QRect& cell, int count, Qt::LayoutDirection direction) {
    QList<QRect> out;
    const int top = cell.center().y() - kActionSize / 2;
    for (int i = 0; i < count; ++i) {
        const int offset = 8 + i * (kActionSize + kActionGap);
        const int x = direction == Qt::RightToLeft ? cell.right() - offset - kActionSize + 1 : cell.left() + offset;
        out << QRect(x, top, kActionSize, kActionSize);
    }
    return out;
}

QRect RecordTableDelegate::choiceRect(const QRect& cell, const QFontMetrics& fm, const QString& label,
                                      Qt::LayoutDirection direction) {
    const int w = fm.horizontalAdvance(label) + 34;
    const int h = fm.height() + 10;
    QRect chip(0, 0, w, h);
    chip.moveCenter(cell.center());
    if (direction == Qt::RightToLeft) chip.moveRight(cell.right() - 6);
    else chip.moveLeft(cell.left() + 6);
    return chip;
}

void RecordTableDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    // The style lays the text out in the table's direction, which would cut "16 Dec 2026" into
    // pieces in a table read from the right.
    option->text = readingdir::ownDirection(option->text);
}

QSize RecordTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant actions = index.data(RecordTableModelBase::ActionsRole);
    if (actions.isValid()) {
        const int n = int(actions.value<std::vector<CellAction>>().size());
        return {16 + n * kActionSize + std::max(0, n - 1) * kActionGap, kActionSize + 8};
    }
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics fm(bold);
    const QVariant choice = index.data(RecordTableModelBase::ChoiceRole);
    if (choice.isValid()) {
        // Room for the chip of the longest choice, so that picking another does not cut it.
        const CellChoice c = choice.value<CellChoice>();
        int widest = 0;
        for (const QString& label : c.labels.isEmpty() ? c.options : c.labels)
            widest = std::max(widest, fm.horizontalAdvance(label));
        return {widest + 34 + 12, fm.height() + 10};
    }
    if (index.data(RecordTableModelBase::BadgeColorRole).isValid()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        int width = fm.horizontalAdvance(text) + 20 + 12;
        // The line under the chip is a caption: room for all of it, from the chip's edge.
        const QVariantList note = index.data(RecordTableModelBase::BadgeNoteRole).toList();
        if (note.size() == 2) width = std::max(width, QFontMetrics(option.font).horizontalAdvance(note.at(0).toString()) + 6 + 4 + 2);
        return {width, fm.height() + 8};
    }
    return QStyledItemDelegate::sizeHint(option, index);
}

void RecordTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant colour = index.data(RecordTableModelBase::BadgeColorRole);
    const QVariantList tag = index.data(RecordTableModelBase::TagRole).toList();
    const QVariant actions = index.data(RecordTableModelBase::ActionsRole);
    const QVariant bar = index.data(RecordTableModelBase::BarRole);
    const QVariant choice = index.data(RecordTableModelBase::ChoiceRole);
    if (!actions.isValid() && !bar.isValid() && !choice.isValid() && !colour.isValid() && tag.size() != 2) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // A cell drawn here shows the arrow keys' place as a text cell does.
    const auto markAfter = qScopeGuard([&] { drawFocusMark(painter, option); });
    if (actions.isValid()) {
        fillRow(painter, option, index);
        const auto list = actions.value<std::vector<CellAction>>();
        const QList<QRect> rects = actionRects(option.rect, int(list.size()), option.direction);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const QRect r = rects.at(int(i));
            QColor frame = list[i].color;
            frame.setAlpha(90);
            QColor fill = list[i].color;
            fill.setAlpha(22);
            painter->setPen(QPen(frame, 1));
            painter->setBrush(fill);
            painter->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            list[i].icon.paint(painter, r.adjusted(7, 7, -7, -7));
        }
        painter->restore();
        return;
    }
    if (bar.isValid()) {
        fillRow(painter, option, index);
        const CellBar b = bar.value<CellBar>();
        QRect track = option.rect.adjusted(10, 0, -10, 0);
        track.setTop(option.rect.center().y() - 4);
        track.setHeight(8);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(0xEC, 0xEF, 0xF1));
        painter->drawRoundedRect(QRectF(track), 4, 4);
        const double ratio = std::clamp(b.ratio, 0.0, 1.0);
        const int filled = int(std::lround(track.width() * ratio));
        if (filled > 0) {
            QRect fill = track;
            fill.setWidth(filled);
            // The bar grows from the side where reading starts.
            if (option.direction == Qt::RightToLeft) fill.moveRight(track.right());
            painter->setBrush(b.color);
            painter->drawRoundedRect(QRectF(fill), 4, 4);
        }
        painter->restore();
        return;
    }
    if (choice.isValid()) {
        fillRow(painter, option, index);
        const CellChoice c = choice.value<CellChoice>();
        const int i = std::max<int>(0, int(c.options.indexOf(c.value)));
        const QString label = i < c.labels.size() ? c.labels.at(i) : c.value;
        QColor colour = i < c.colors.size() ? c.colors.at(i) : QColor(Qt::darkGray);
        if (!c.enabled) colour = QColor(0x9e, 0x9e, 0x9e);
        QFont f = option.font;
        f.setBold(true);
        drawChip(painter, choiceRect(option.rect, QFontMetrics(f), label, option.direction), colour, label, f, true);
        return;
    }
    if (!colour.isValid() && tag.size() == 2) {
        // The text on the upper line, cut to the cell, and the small chip under it.
        QStyleOptionViewItem textOption = option;
        initStyleOption(&textOption, index);
        QFont small = option.font;
        small.setPointSizeF(std::max(6.0, option.font.pointSizeF() - 2));
        small.setBold(true);
        const QFontMetrics sm(small);
        const int chipH = sm.height() + 4;
        const int lineH = textOption.fontMetrics.height();
        const int top = option.rect.center().y() - (lineH + 3 + chipH) / 2;
        textOption.rect = QRect(option.rect.left(), top, option.rect.width(), lineH);
        fillRow(painter, option, index);
        textOption.backgroundBrush = Qt::NoBrush;
        textOption.features &= ~QStyleOptionViewItem::Alternate;
        textOption.state &= ~QStyle::State_HasFocus; // the mark goes round the whole cell
        QStyledItemDelegate::paint(painter, textOption, index);
        const QString text = tag.at(0).toString();
        QRect chip(0, top + lineH + 3, sm.horizontalAdvance(text) + 14, chipH);
        if (option.direction == Qt::RightToLeft) chip.moveRight(option.rect.right() - 6);
        else chip.moveLeft(option.rect.left() + 6);
        drawChip(painter, chip, tag.at(1).value<QColor>(), text, small, false);
        return;
    }
    // Background of the row first, then the chip.
    fillRow(painter, option, index);
    const QColor c = colour.value<QColor>();
    const QString text = index.data(Qt::DisplayRole).toString();
    QFont f = option.font;
    f.setBold(true);
    const QFontMetrics fm(f);
    const int w = fm.horizontalAdvance(text) + 20;
    const int h = fm.height() + 8;
    QRect chip(0, 0, w, h);
    chip.moveCenter(option.rect.center());
    const QVariantList note = index.data(RecordTableModelBase::BadgeNoteRole).toList();
    const QFontMetrics noteMetrics(option.font);
    // With a second line, chip and line sit together in the middle of the cell.
    if (note.size() == 2) chip.moveTop(option.rect.center().y() - (h + 2 + noteMetrics.height()) / 2);
    const auto align = QStyle::visualAlignment(option.direction, Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt()));
    if (align & Qt::AlignLeft) chip.moveLeft(option.rect.left() + 6);
    else if (align & Qt::AlignRight) chip.moveRight(option.rect.right() - 6);
    drawChip(painter, chip, c, text, f, false);
    if (note.size() == 2) {
        painter->save();
        painter->setFont(option.font);
        painter->setPen(note.at(1).value<QColor>());
        // From the chip's edge where reading starts to the other end of the cell.
        const bool fromRight = option.direction == Qt::RightToLeft;
        const int start = fromRight ? option.rect.left() + 4 : chip.left();
        const int end = fromRight ? chip.right() : option.rect.right() - 4;
        const QRect line(start, chip.bottom() + 2, end - start + 1, noteMetrics.height());
        const QString noteText = noteMetrics.elidedText(note.at(0).toString(), Qt::ElideRight, line.width());
        painter->drawText(line, noteText,
                          readingdir::ownDirectionOption(noteText, Qt::AlignLeft | Qt::AlignVCenter, option.direction));
        painter->restore();
    }
}

void RecordTableModelBase::setNotLoaded(const QString& text) {
    // A reset, so that every view of the list redraws its empty state.
    beginResetModel();
    m_notLoaded = text;
    endResetModel();
}
