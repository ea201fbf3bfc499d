/*
 * Keeps a server-side query and the page it returned in step with the controls around the table.
 * The filter, pager and sort handlers write their choice into m_state and call fetchContactLenses,
 * which builds the request from that state and hands the answer to the table through showPage.
 * m_loading is the one gate for loads and bulk deletions, and rebuild brings the frame's controls
 * in line after a change. Coroutines that use the screen after an await first check that it still
 * exists.
 */
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"

#include "core/localization.h"
#include "services/bulk_import_service.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/inventory/contact_lens/contact_lens_table.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/widget_screen_context.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

ContactLensListScreen::ContactLensListScreen(QWidget* parent)
    : StockListFrame(QStringLiteral("contactLensListScreen"), ContactLensListState::kSearchTag, parent) {
    m_type = new DropDown(this);
    m_type->setObjectName(QStringLiteral("typeFilter"));
    m_type->setMinimumWidth(190);
    // The items start without text: the value goes in as item data, and retranslate sets the
    // labels by index. Both walk typeFilter() in the same order.
    for (const auto& e : ContactLensListState::typeFilter()) m_type->addItem(QString(), QString::fromUtf8(e.value));
    addFilter(m_type);
    m_table = new ContactLensTable(this);
    setTable(m_table);
    // The pager line stays while a page loads and under an empty page.
    setFooter(m_table->pager());

    connect(importButton(), &QToolButton::clicked, this, [this] { openBulkImport(); });
    connect(exportButton(), &QToolButton::clicked, this, [this] { _exportToCsv(); });
    connect(addButton(), &QToolButton::clicked, this, [this] { openAddPage(); });
    // activated fires only for a choice by the user, so the setCurrentIndex in rebuild can't start
    // a load.
    connect(m_type, &QComboBox::activated, this, [this](int i) {
        const QString value = m_type->itemData(i).toString();
        m_state.chosenType = value.isEmpty() ? ContactLensListState::kAllTypes : value;
        m_state.pageIndex = 0;
        fetchContactLenses(0);
    });
    connect(searchField(), &DebouncedSearchField::searchRequested, this, [this] {
        m_state.pageIndex = 0;
        fetchContactLenses(0);
    });
    connect(refreshButton(), &QPushButton::clicked, this, [this] { fetchContactLenses(0); });
    connect(performanceButton(), &QPushButton::clicked, this, [this] { openPerformance(); });
    connect(deleteSelectedButton(), &QPushButton::clicked, this, [this] { _deleteSelectedItems(); });

    connect(m_table->model(), &RecordTableModelBase::selectionChanged, this, [this] { rebuild(); });
    connect(m_table, &ContactLensTable::pageRequested, this, [this](int page) {
        // The pager moves at once, before its load (a load that runs keeps its own index).
        m_state.pageIndex = page;
        fetchContactLenses(page);
    });
    connect(m_table, &ContactLensTable::pageSizeRequested, this, [this](int size) {
        m_state.pageSize = size;
        // The index counts pages of the old size, so it can't be kept: page 2 starts at row 40
        // with 20 rows a page, but at row 100 with 50.
        m_state.pageIndex = 0;
        fetchContactLenses(0);
    });
    connect(m_table, &ContactLensTable::sortRequested, this, [this](int column, bool ascending) {
        m_state.sortColumn = column;
        m_state.sortAscending = ascending;
        fetchContactLenses(m_state.pageIndex);
    });
    connect(m_table, &ContactLensTable::refreshRequested, this, [this] { fetchContactLenses(m_state.pageIndex); });

    onLanguageChanged(this, [this] { retranslate(); });
    showPage({});
    rebuild();
    // Last, because the load it starts runs up to its first await inside this call and already
    // uses the table and the frame's controls.
    _initUser();
}

ContactLensListScreen::~ContactLensListScreen() {
    // A load or delete that ends after this changes nothing.
    *m_alive = false;
}

void ContactLensListScreen::_initUser() {
    // The id is read just this once. If it is empty, m_ownerId stays empty and fetchContactLenses
    // returns at once for as long as the screen lives.
    m_ownerId = ContactLensService::storedUserId();
    if (m_ownerId.isEmpty()) {
        WidgetScreenContext::of(this)->showSnackBar(trKey("user_id_not_found"), 4000, ScreenContext::Tone::Error);
        m_table->model()->setNotLoaded(NotLoaded::failed(trKey("user_id_not_found")).text());
        return;
    }
    fetchContactLenses(0);
}

void ContactLensListScreen::retranslate() {
    titleLabel()->setText(trKey("contact_lens_inventory_title"));
    addButton()->setToolTip(trKey("add_contact_lens_btn"));
    searchField()->setPlaceholderText(trKey("search_lens_by_brand_hint"));
    const auto& entries = ContactLensListState::typeFilter();
    for (int i = 0; i < entries.size(); ++i) m_type->setItemText(i, trKey(entries.at(i).labelKey));
    rebuild();
}

const std::vector<ContactLensItemCL>& ContactLensListScreen::rows() const { return m_table->rows(); }

QStringList ContactLensListScreen::selectedIds() const { return m_table->model()->selectionOrder(); }

void ContactLensListScreen::rebuild() {
    updateBackArrow();
    const int selected = int(selectedIds().size());
    showSelection(selected, trCount(selected, "contact_lenses_selected_one", "contact_lenses_selected"));
    showLoading(m_loading);
    {
        const QSignalBlocker block(m_type);
        // findData answers -1 for a type the box doesn't hold, and qMax turns that into 0, the
        // first entry.
        m_type->setCurrentIndex(qMax(0, m_type->findData(m_state.chosenType)));
    }
}

void ContactLensListScreen::showPage(std::vector<ContactLensItemCL> rows) {
    StockTablePanel::Window w;
    w.pageIndex = m_state.pageIndex;
    w.pageSize = m_state.pageSize;
    w.total = m_total;
    w.sortColumn = m_state.sortColumn;
    w.sortAscending = m_state.sortAscending;
    m_table->setPage(std::move(rows), w);
}

QCoro::Task<> ContactLensListScreen::fetchContactLenses(int page) {
    // A load asked for while one runs is dropped, not queued.
    if (m_ownerId.isEmpty() || m_loading) co_return;
    // The copy lives in the coroutine's frame and outlasts the screen. After the await no member
    // may be touched until it has been found true, since this may already be gone.
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    rebuild();
    const Json params = m_state.query(m_ownerId, page, searchField()->text());
    auto task = ApiService::instance().get(ApiService::instance().baseUrl() + cllist::kListPath, params);
    const ApiResponse r = co_await std::move(task);
    if (!*alive) co_return;
    QString error;
    std::optional<ContactLensPage> read;
    // Two kinds of failure meet in gap: a response that reports itself not loaded, and a body that
    // readPage can't read. Past these checks an empty gap means that read holds a page.
    std::optional<NotLoaded> gap = r.notLoaded();
    if (!gap) {
        read = cllist::readPage(r.data, &error);
        if (!read) gap = NotLoaded::failed(error);
    }
    // Cleared before the paths split, or a failed load would leave every later one dropped.
    m_loading = false;
    if (gap) {
        m_table->model()->setNotLoaded(gap->text());
        rebuild();
        if (gap->isOffline())
            WidgetScreenContext::of(this)->showSnackBar(gap->text(), 4000, ScreenContext::Tone::Warning);
        else
            WidgetScreenContext::of(this)->showSnackBar(
                trKey("failed_to_load_contact_lenses", {{QStringLiteral("error"), gap->reason}}), 4000, ScreenContext::Tone::Error);
        emit loadFinished(false);
        co_return;
    }
    // Rows, total and page index change together.
    m_total = read->total;
    // Uses the index that was asked for, because m_state may have moved on: with page 2 loading, a
    // click on page 3 sets 3 and its load is dropped, so the index goes back to 2 to match the
    // rows.
    m_state.pageIndex = page;
    showPage(std::move(read->rows));
    rebuild();
    emit loadFinished(true);
}

QCoro::Task<> ContactLensListScreen::_deleteSelectedItems() {
    QPointer<ContactLensListScreen> self(this);
    const QStringList ids = selectedIds();
    if (ids.isEmpty() || m_loading) co_return;
    const QString owner = m_ownerId;
    auto run = stockactions::deleteSelected(
        this, m_table->model(),
        {trKey("delete_selected_contact_lenses_title"),
         trCount(ids.size(), "delete_selected_contact_lenses_confirm_one", "delete_selected_contact_lenses_confirm"),
         [](qint64 n) { return trCount(n, "deleted_multiple_contact_lenses_success_one", "deleted_multiple_contact_lenses_success"); }},
        [owner](const QString& id) { return ContactLensService::deleteRecord(id, owner); },
        [this](bool busy) {
            // Sharing m_loading with the loads keeps a search or page change from fetching while
            // records are being deleted.
            m_loading = busy;
            rebuild();
        });
    const bool ran = co_await std::move(run);
    if (!self || !ran) co_return;
    // The reload is dropped if m_loading is still set, so deleteSelected must have reported not
    // busy before it ends.
    auto reload = fetchContactLenses(m_state.pageIndex);
    co_await std::move(reload);
}

QCoro::Task<> ContactLensListScreen::_exportToCsv() {
    auto task = stockactions::exportCsv(this, cllist::csvTable(rows()), cllist::kCsvFileName, trKey("no_contact_lenses_to_export"));
    co_await std::move(task);
}

QCoro::Task<> ContactLensListScreen::openAddPage() {
    QPointer<ContactLensListScreen> self(this);
    auto task = stockactions::openForResult(this, new AddContactLensPage);
    const QVariant result = co_await std::move(task);
    if (self && result == QVariant(true)) fetchContactLenses(0);
}

void ContactLensListScreen::openBulkImport() {
    QPointer<ContactLensListScreen> self(this);
    // The wizard may call back after the screen has gone, hence the guarded pointer.
    BulkImportWizard::showBulkImportWizard(this, BulkImportService::kContactLens, [self] {
        if (self) self->fetchContactLenses(0);
    });
}

void ContactLensListScreen::openPerformance() {
    stockactions::open(this, stockscreens::productPerformance(QStringLiteral("Contact Lenses")));
}
