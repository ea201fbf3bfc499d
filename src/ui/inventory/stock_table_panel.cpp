/*
 * Shows a stock list as a paged table or, in its place, an empty page that says why there are no
 * rows. Control runs in a circle: the view and pager report a wish, the panel passes it on as a
 * signal, and the owning list answers by calling showWindow() with the new position. The panel
 * never changes page by itself. A model has to be attached before the first window is shown, since
 * the empty page's wording depends on it.
 */
#include "ui/inventory/stock_table_panel.h"

#include "core/localization.h"
#include "core/paged_list.h"
#include "ui/inventory/stock_icons.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

StockTablePanel::StockTablePanel(const FaIconData& emptyIcon, const char* emptyTextKey, QWidget* parent,
                                 std::optional<PagerBar::Texts> pagerTexts)
    : QWidget(parent), m_emptyKey(emptyTextKey), m_emptyIconData(emptyIcon) {
    m_stack = new QStackedLayout(this);
    m_tablePage = new QWidget(this);
    auto* col = new QVBoxLayout(m_tablePage);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_view = new PagedTableView(m_tablePage);
    col->addWidget(m_view, 1);
    m_pager = new PagerBar(pagerTexts.value_or(PagerBar::Texts{QStringLiteral("showing_pagination"), QStringLiteral("page_badge"),
                                                               QStringLiteral("per_page")}),
                           {10, 20, 50, 100}, m_tablePage);
    col->addWidget(m_pager);
    m_stack->addWidget(m_tablePage);

    m_emptyPage = new QWidget(this);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->addStretch(1);
    m_emptyIcon = new FaIcon(emptyIcon, 48, QColor(0xb0, 0xbe, 0xc5), m_emptyPage);
    empty->addWidget(m_emptyIcon, 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(m_emptyPage);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setObjectName(QStringLiteral("emptyListText"));
    m_emptyText->setStyleSheet(QStringLiteral("color: #78909c; font-size: 15px;"));
    empty->addWidget(m_emptyText);
    empty->addStretch(1);
    m_stack->addWidget(m_emptyPage);
    // The empty page stays in front until the first showWindow(), so no bare table appears before
    // there is data.
    m_stack->setCurrentWidget(m_emptyPage);

    connect(m_view, &PagedTableView::sortRequested, this, &StockTablePanel::sortRequested);
    // The target is counted from the window last handed over: with pageIndex 2, previous asks for
    // 1 and next for 3. m_window itself changes only when the list answers.
    connect(m_pager, &PagerBar::prevRequested, this, [this] { emit pageRequested(m_window.pageIndex - 1); });
    connect(m_pager, &PagerBar::nextRequested, this, [this] { emit pageRequested(m_window.pageIndex + 1); });
    connect(m_pager, &PagerBar::rowsPerPageChanged, this, &StockTablePanel::pageSizeRequested);
    onLanguageChanged(this, [this] { showEmptyState(); });
}

// The empty page of a list that is really empty, or of one that could not be loaded (its model
// says why), each in its own look.
void StockTablePanel::showEmptyState() {
    // Without a model, as during construction, the list counts as loaded and gets the ordinary
    // empty text.
    const RecordTableModelBase* model = m_view->recordModel();
    const bool notLoaded = model && !model->isLoaded();
    m_emptyText->setText(notLoaded ? model->notLoadedText() : trKey(m_emptyKey));
    m_emptyText->setProperty("notLoaded", notLoaded);
    m_emptyText->setStyleSheet(notLoaded ? QStringLiteral("color: #b45309; font-size: 15px;")
                                         : QStringLiteral("color: #78909c; font-size: 15px;"));
    m_emptyIcon->setIcon(notLoaded ? fa::exclamationCircle : m_emptyIconData);
    m_emptyIcon->setColor(notLoaded ? QColor(0xf5, 0x9e, 0x0b) : QColor(0xb0, 0xbe, 0xc5));
}

void StockTablePanel::attachModel(RecordTableModelBase* model) {
    m_view->setRecordModel(model);
    // A reset can mean that a load failed, so the page is chosen again here without waiting for
    // showWindow(). The text is renewed even if the table stays in front, so that it is right when
    // the empty page next appears.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        const RecordTableModelBase* m = m_view->recordModel();
        // A list that could not be loaded and shows no rows: its empty page says why.
        if (m && !m->isLoaded() && m->rowCount() == 0) m_stack->setCurrentWidget(m_emptyPage);
        showEmptyState();
    });
    showEmptyState();
}

bool StockTablePanel::showsEmptyPage() const { return m_stack->currentWidget() == m_emptyPage; }

void StockTablePanel::showWindow(const Window& w, bool empty) {
    m_window = w;
    // An index of -1 tells the view that no column is sorted.
    m_view->setSortState(w.sortColumn ? *w.sortColumn : -1, w.sortAscending);
    m_view->applyPreferredWidths();
    m_pager->setState(PageWindow::of(w.pageIndex, w.pageSize, w.rowsOnPage, w.total), w.pageIndex, w.total, w.pageSize);
    // The caller's flag picks the page; the model's row count is not consulted here.
    m_stack->setCurrentWidget(empty ? m_emptyPage : m_tablePage);
}

std::vector<CellAction> StockTablePanel::rowActions(const QString& editTip, const QString& stockTip, const QString& barcodeTip,
                                                    const QString& deleteTip, const QColor& stockColour) {
    const QColor indigo(0x39, 0x49, 0xab), orange(0xef, 0x6c, 0x00), blueGrey(0x54, 0x6e, 0x7a), red(0xd3, 0x2f, 0x2f);
    // The first text of each entry is the action's id, which makeModel() passes on to runAction.
    // Changing one means changing the subclasses that compare it; the tips are free to vary.
    return {
        {QStringLiteral("view"), FaIcon::toIcon(fa::eye, 16, indigo), indigo, trKey("view")},
        {QStringLiteral("edit"), FaIcon::toIcon(stockicons::edit, 16, orange), orange, editTip},
        {QStringLiteral("stock"), FaIcon::toIcon(stockicons::inventory, 16, stockColour), stockColour, stockTip},
        {QStringLiteral("barcode"), FaIcon::toIcon(stockicons::barcode, 16, blueGrey), blueGrey, barcodeTip},
        {QStringLiteral("delete"), FaIcon::toIcon(stockicons::trash, 16, red), red, deleteTip},
    };
}
