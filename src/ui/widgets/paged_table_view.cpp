#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/mnemonic_text.h"

#include "ui/widgets/popup_place.h"
#include "ui/widgets/record_table_model.h"

#include <QCheckBox>
#include <algorithm>
#include <QHeaderView>
#include <QLabel>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QToolTip>

namespace {
// The least a column of text keeps where the view is short of room: a few letters and the
// ellipsis.
constexpr int kLeastTextColumn = 56;
} // namespace

PagedTableView::PagedTableView(QWidget* parent) : QTableView(parent) {
    setObjectName(QStringLiteral("pagedTable"));
    setSelectionMode(QAbstractItemView::NoSelection);
    // The arrow keys move through the cells and bring the one they reach into view.
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setItemDelegate(new RecordTableDelegate(this));
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Fixed row heights: sizing rows to their contents costs a measure of every cell per paint.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(58);
    horizontalHeader()->setFixedHeight(50);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setHighlightSections(false);
    // A title may take two lines where its column had to give up room (fitColumns).
    horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap));
    horizontalHeader()->setTextElideMode(Qt::ElideNone);
    // Qt's least width of a section is the widest letter of the header's font: 87 px in the Arabic
    // font, which turned the tick column (44) and every narrower column wider in Arabic and Urdu
    // and pushed the actions out of the view.
    horizontalHeader()->setMinimumSectionSize(24);
    // The last column fills what is left (fitColumns).
    horizontalHeader()->setStretchLastSection(false);
    setStyleSheet(QStringLiteral("QHeaderView::section { background: #eef0f3; color: #37474f; font-weight: bold;"
                                 " border: none; padding-left: 9px; padding-right: 9px; }"
                                 "QTableView { border: none; background: white; }"));
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &PagedTableView::onSectionClicked);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this] { placeOverlays(); });
    connect(horizontalHeader(), &QHeaderView::geometriesChanged, this, [this] { placeOverlays(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeOverlays(); });

    m_headerTick = new QCheckBox(horizontalHeader()->viewport());
    m_headerTick->setObjectName(QStringLiteral("headerTick"));
    m_headerTick->hide();
    connect(m_headerTick, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_model) m_model->setPageSelected(checked);
    });

    m_empty = new QLabel(viewport());
    m_empty->setObjectName(QStringLiteral("emptyText"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setStyleSheet(QStringLiteral("color: #90a4ae; font-size: 16px;"));
    m_empty->hide();
}

PagedTableView::~PagedTableView() {
    // The base classes' destructors still move the header and the scroll bar; this part of the
    // view is gone by then.
    disconnect(horizontalHeader(), nullptr, this, nullptr);
    disconnect(horizontalScrollBar(), nullptr, this, nullptr);
}

void PagedTableView::setRecordModel(RecordTableModelBase* model) {
    m_model = model;
    setModel(model);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        applyPreferredWidths();
        syncHeaderTick();
        placeOverlays();
        setSortState(m_sortIndex, m_ascending);
    });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
        syncHeaderTick();
        placeOverlays();
    });
    connect(model, &RecordTableModelBase::selectionChanged, this, [this] { syncHeaderTick(); });
    connect(model, &QAbstractItemModel::headerDataChanged, this, [this] { applyPreferredWidths(); });
    applyPreferredWidths();
    syncHeaderTick();
    placeOverlays();
}

void PagedTableView::applyPreferredWidths() { fitColumns(); }

// The room a column's title needs: its text in the header's bold font, the section's padding and,
// where the column sorts, the arrow. A column is never narrower than its title's longest word, so
// a longer translation of a title is not cut.
int PagedTableView::headerTextWidth(int column) const {
    const QString text = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    if (text.isEmpty()) return 0;
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(text) + 2 * 9 + (m_model->sortIndexOfColumn(column) >= 0 ? 22 : 0);
}

int PagedTableView::headerWordWidth(int column) const {
    const QString text = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    if (text.isEmpty()) return 0;
    QFont bold = horizontalHeader()->font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    int widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, fm.horizontalAdvance(word));
    return widest + 2 * 9 + (m_model->sortIndexOfColumn(column) >= 0 ? 22 : 0);
}

// Each column takes its preferred width (at least its title's), and the last one fills what is
// left of the view. Where the view is narrower than that, the columns give up room, each in
// proportion to what it has above its least width, so that a table opens with the columns where
// reading starts and its actions in view; only what still does not fit scrolls sideways. A
// column of text keeps half its preferred width (its cells end in an ellipsis), a column of
// chips, choices or actions what its cells need (and wants at least that); each keeps its
// title's longest word (the title then takes two lines). Where even that is wider than the view
// (a long translation, a row with one more action), the columns of text give up what they have
// above their title's longest word as well.
void PagedTableView::fitColumns() {
    if (!m_model) return;
    const int count = m_model->columnCount();
    if (count == 0) return;
    std::vector<int> wanted(std::size_t(count), 0), least(std::size_t(count), 0), last(std::size_t(count), 0);
    int total = 0;
    for (int c = 0; c < count; ++c) {
        const std::size_t i = std::size_t(c);
        const int preferred = m_model->preferredWidth(c);
        if (m_model->hasTickColumn() && c == 0) wanted[i] = 44;
        else if (preferred > 0) wanted[i] = std::max(preferred, headerTextWidth(c));
        else wanted[i] = std::max(c == count - 1 ? 100 : columnWidth(c), headerTextWidth(c));
        const bool tick = m_model->hasTickColumn() && c == 0;
        const bool elides = !tick && m_model->cellsElide(c);
        const int cells = tick ? wanted[i] : elides ? wanted[i] / 2 : sizeHintForColumn(c);
        // Chips, their captions, choices and actions are never cut: a translation longer than the
        // column was planned for widens it.
        if (!tick && !elides) wanted[i] = std::max(wanted[i], cells);
        least[i] = std::min(wanted[i], std::max(cells, headerWordWidth(c)));
        last[i] = elides ? std::min(least[i], std::max(kLeastTextColumn, headerWordWidth(c))) : least[i];
        total += wanted[i];
    }
    // What each column gives up of the excess, from `from` down to `to`: shares in proportion to
    // the room each has, rounded so that together they give up exactly what is asked.
    const auto giveUp = [count](std::vector<int>& widths, const std::vector<int>& to, int excess) {
        int room = 0;
        for (int c = 0; c < count; ++c) room += widths[std::size_t(c)] - to[std::size_t(c)];
        excess = std::min(std::max(0, excess), room);
        if (excess <= 0) return 0;
        int given = 0, passed = 0;
        for (int c = 0; c < count; ++c) {
            const std::size_t i = std::size_t(c);
            passed += widths[i] - to[i];
            const int share = int(qint64(excess) * passed / room) - given;
            given += share;
            widths[i] -= share;
        }
        return excess;
    };
    const int view = viewport()->width();
    std::vector<int> widths = wanted;
    const int excess = total - view;
    const int first = giveUp(widths, least, excess);
    giveUp(widths, last, excess - first);
    for (int c = 0; c < count; ++c) {
        int w = widths[std::size_t(c)];
        if (c == count - 1) {
            int others = 0;
            for (int o = 0; o < count - 1; ++o)
                others += columnWidth(o);
            w = std::max(w, view - others);
        }
        setColumnWidth(c, w);
    }
}

void PagedTableView::mousePressEvent(QMouseEvent* e) {
    // A press makes its cell current, and Qt then slides a cell that is partly out of view into
    // it once no double click can follow: a press on the wide actions column slid the table
    // sideways under the pointer. A press moves nothing; the arrow keys still bring the cell they
    // reach into view.
    const bool slides = hasAutoScroll();
    setAutoScroll(false);
    QTableView::mousePressEvent(e);
    setAutoScroll(slides);
}

QString PagedTableView::actionAt(const QModelIndex& index, const QPoint& pos) const {
    const QVariant actions = index.data(RecordTableModelBase::ActionsRole);
    if (!actions.isValid()) return {};
    const auto list = actions.value<std::vector<CellAction>>();
    const QList<QRect> rects = RecordTableDelegate::actionRects(visualRect(index), int(list.size()), layoutDirection());
    for (int i = 0; i < rects.size(); ++i)
        if (rects.at(i).contains(pos)) return list[std::size_t(i)].id;
    return {};
}

void PagedTableView::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double press on a tick is two presses, each handled on release.
    const QModelIndex index = indexAt(e->position().toPoint());
    if (m_model && m_model->hasTickColumn() && index.isValid() && index.column() == 0) return;
    QTableView::mouseDoubleClickEvent(e);
}

void PagedTableView::mouseReleaseEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    // The whole tick cell ticks, not only its small box.
    if (e->button() == Qt::LeftButton && index.isValid() && m_model && m_model->hasTickColumn() && index.column() == 0) {
        const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        m_model->setData(index, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return;
    }
    if (e->button() == Qt::LeftButton && index.isValid()) {
        const QString action = actionAt(index, e->position().toPoint());
        if (!action.isEmpty()) {
            QTableView::mouseReleaseEvent(e);
            emit actionTriggered(index.row(), action);
            return;
        }
        const QVariant choice = index.data(RecordTableModelBase::ChoiceRole);
        if (choice.isValid()) {
            QTableView::mouseReleaseEvent(e);
            if (choice.value<CellChoice>().enabled && choicePill(index).contains(e->position().toPoint()))
                openChoiceMenu(index);
            return;
        }
    }
    QTableView::mouseReleaseEvent(e);
}

QRect PagedTableView::choicePill(const QModelIndex& index) const {
    const QVariant choice = index.isValid() ? index.data(RecordTableModelBase::ChoiceRole) : QVariant();
    if (!choice.isValid()) return {};
    const CellChoice c = choice.value<CellChoice>();
    QFont f = font();
    f.setBold(true);
    const QString label = c.labels.value(std::max<int>(0, int(c.options.indexOf(c.value))), c.value);
    return RecordTableDelegate::choiceRect(visualRect(index), QFontMetrics(f), label, layoutDirection());
}

void PagedTableView::openChoiceMenu(const QModelIndex& index) {
    const CellChoice c = index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>();
    const int row = index.row();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("choiceMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < c.options.size(); ++i) {
        QAction* a = menu->addAction(mnemonicSafe(c.labels.value(i, c.options.at(i))));
        a->setData(c.options.at(i));
        a->setCheckable(true);
        a->setChecked(c.options.at(i) == c.value);
    }
    QPointer<PagedTableView> self(this);
    const QString current = c.value;
    connect(menu, &QMenu::triggered, this, [self, row, current](QAction* a) {
        // Picking the value already shown does nothing.
        if (self && a->data().toString() != current) emit self->choicePicked(row, a->data().toString());
    });
    // The menu is for the row it was opened on: when the rows change under it (a page loads, the
    // list is filtered), a pick would go to whatever record took that row, so it goes.
    QPointer<QMenu> open(menu);
    const auto close = [open] {
        if (open) open->close();
    };
    if (QAbstractItemModel* rows = model()) {
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, menu, close);
        connect(rows, &QAbstractItemModel::layoutAboutToBeChanged, menu, close);
        connect(rows, &QAbstractItemModel::rowsAboutToBeInserted, menu, close);
        connect(rows, &QAbstractItemModel::rowsAboutToBeRemoved, menu, close);
    }
    popupplace::closeWithBox(menu, this);
    const QRect pill = choicePill(index);
    menu->popup(viewport()->mapToGlobal(pill.bottomLeft()));
    const QSize wanted = menu->sizeHint();
    popupplace::underBox(menu, viewport(), pill, {wanted.height(), wanted.height(), wanted.width()});
}

bool PagedTableView::viewportEvent(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QModelIndex index = indexAt(help->pos());
        const QVariant actions = index.isValid() ? index.data(RecordTableModelBase::ActionsRole) : QVariant();
        if (actions.isValid()) {
            const QString id = actionAt(index, help->pos());
            for (const CellAction& a : actions.value<std::vector<CellAction>>())
                if (a.id == id && !id.isEmpty()) {
                    QToolTip::showText(help->globalPos(), a.toolTip, viewport());
                    return true;
                }
            QToolTip::hideText();
            return true;
        }
    }
    return QTableView::viewportEvent(e);
}

void PagedTableView::setSortState(int sortIndex, bool ascending) {
    m_sortIndex = sortIndex;
    m_ascending = ascending;
    const int column = m_model ? m_model->columnOfSortIndex(sortIndex) : -1;
    horizontalHeader()->setSortIndicatorShown(column >= 0);
    if (column >= 0) {
        QSignalBlocker block(horizontalHeader());
        horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
}

void PagedTableView::setEmptyText(const QString& text) {
    m_emptyText = text;
    placeOverlays();
}

void PagedTableView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    fitColumns();
    placeOverlays();
}

void PagedTableView::onSectionClicked(int column) {
    if (!m_model) return;
    const int index = m_model->sortIndexOfColumn(column);
    if (index < 0) return;
    const bool carriesArrow = index == m_sortIndex;
    emit sortRequested(index, carriesArrow ? !m_ascending : true);
}

void PagedTableView::syncHeaderTick() {
    const bool tick = m_model && m_model->hasTickColumn();
    m_headerTick->setVisible(tick);
    if (tick) m_headerTick->setChecked(m_model->isPageSelected());
}

void PagedTableView::placeOverlays() {
    if (m_model && m_model->hasTickColumn()) {
        const int x = horizontalHeader()->sectionViewportPosition(0);
        const int w = horizontalHeader()->sectionSize(0);
        const QSize hint = m_headerTick->sizeHint();
        m_headerTick->setGeometry(x + (w - hint.width()) / 2, (horizontalHeader()->height() - hint.height()) / 2,
                                  hint.width(), hint.height());
    }
    const bool empty = !m_model || m_model->rowCount() == 0;
    // A list that could not be loaded says so, in place of the text of a list that is empty.
    const bool notLoaded = m_model && !m_model->isLoaded();
    m_empty->setText(notLoaded ? m_model->notLoadedText() : m_emptyText);
    if (m_empty->property("notLoaded").toBool() != notLoaded) {
        m_empty->setProperty("notLoaded", notLoaded);
        m_empty->setStyleSheet(notLoaded ? QStringLiteral("color: #b45309; font-size: 16px;")
                                         : QStringLiteral("color: #90a4ae; font-size: 16px;"));
    }
    m_empty->setVisible(empty && !m_empty->text().isEmpty());
    m_empty->setGeometry(viewport()->rect());
}
