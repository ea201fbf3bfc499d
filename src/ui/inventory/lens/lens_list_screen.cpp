#include "ui/inventory/lens/lens_list_screen.h"

#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/seams.h"
#include "services/bulk_import_service.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

LensListScreen::LensListScreen(QWidget* parent)
    : StockListFrame(QStringLiteral("lensListScreen"), LensListState::kSearchTag, parent) {
    buildUi();
    onLanguageChanged(this, [this] { retranslate(); });
    rebuild();
    showPage();
    fetchLens(0);
}

LensListScreen::~LensListScreen() {
    // A load that ends after this changes nothing.
    m_loads.invalidate();
}

void LensListScreen::buildUi() {
    m_brand = new DropDown(this);
    m_brand->setObjectName(QStringLiteral("brandFilter"));
    m_brand->setMinimumWidth(150);
    m_type = new DropDown(this);
    m_type->setObjectName(QStringLiteral("typeFilter"));
    m_type->setMinimumWidth(150);
    addFilter(m_brand);
    addFilter(m_type);
    m_table = new LensTable(this);
    setTable(m_table);

    // App bar.
    connect(importButton(), &QToolButton::clicked, this, [this] { openBulkImport(); });
    connect(exportButton(), &QToolButton::clicked, this, [this] { _exportToCsv(); });
    connect(addButton(), &QToolButton::clicked, this, [this] { openAddPage(); });

    // Filters.
    connect(m_brand, &QComboBox::activated, this, [this](int i) {
        m_state.chosenBrand = m_brand->itemData(i).toString();
        fetchLens(0);
    });
    connect(m_type, &QComboBox::activated, this, [this](int i) {
        m_state.chosenType = m_type->itemData(i).toString();
        fetchLens(0);
    });
    connect(searchField(), &DebouncedSearchField::searchRequested, this, [this] { fetchLens(0); });
    connect(refreshButton(), &QPushButton::clicked, this, [this] { fetchLens(0); });
    connect(performanceButton(), &QPushButton::clicked, this, [this] { openPerformance(); });
    connect(deleteSelectedButton(), &QPushButton::clicked, this, [this] { _deleteSelectedLenses(); });

    // Table.
    connect(m_table->model(), &RecordTableModelBase::selectionChanged, this, [this] { rebuild(); });
    connect(m_table, &LensTable::pageRequested, this, [this](int page) {
        m_state.pageIndex = page;
        fetchLens(page);
    });
    connect(m_table, &LensTable::pageSizeRequested, this, [this](int size) {
        m_state.pageSize = size;
        m_state.pageIndex = 0;
        fetchLens(0);
    });
    connect(m_table, &LensTable::sortRequested, this, [this](int column, bool ascending) {
        m_state.sortColumn = column;
        m_state.sortAscending = ascending;
        fetchLens(m_state.pageIndex);
    });
    connect(m_table, &LensTable::refreshRequested, this, [this] { fetchLens(m_state.pageIndex); });
}

void LensListScreen::retranslate() {
    titleLabel()->setText(trKey("lens_inventory_title"));
    addButton()->setToolTip(trKey("add_new_lens"));
    searchField()->setPlaceholderText(trKey("search_lens_by_brand_hint"));
    fillOptions(m_brand, m_state.brandOptions, m_state.chosenBrand, "all_brands", LensListState::kAllBrands);
    fillOptions(m_type, m_state.typeOptions, m_state.chosenType, "all_types", LensListState::kAllTypes, lensentry::typeLabel);
}

void LensListScreen::fillOptions(QComboBox* box, const QStringList& options, const QString& chosen, const char* allKey,
                                 const QString& allValue, QString (*label)(const QString&)) {
    QSignalBlocker block(box);
    box->clear();
    QStringList values = options;
    // A chosen value that the new page no longer offers stays chosen and shown: the filter still
    // sends it.
    if (!values.contains(chosen)) values << chosen;
    for (const QString& v : values) box->addItem(v == allValue ? trKey(allKey) : label ? label(v) : v, v);
    box->setCurrentIndex(int(values.indexOf(chosen)));
}

QStringList LensListScreen::selectedIds() const { return m_table->model()->selectionOrder(); }

void LensListScreen::rebuild() {
    updateBackArrow();
    const int selected = int(selectedIds().size());
    showSelection(selected, QString::number(selected) + QStringLiteral(" lenses selected"));
    showLoading(m_loading);
}

void LensListScreen::showPage() {
    LensTable::Page page;
    page.lenses = m_rows;
    page.pageIndex = m_state.pageIndex;
    page.pageSize = m_state.pageSize;
    page.totalCount = m_total;
    page.sortColumn = m_state.sortColumn;
    page.sortAscending = m_state.sortAscending;
    m_table->setPage(std::move(page));
    fillOptions(m_brand, m_state.brandOptions, m_state.chosenBrand, "all_brands", LensListState::kAllBrands);
    fillOptions(m_type, m_state.typeOptions, m_state.chosenType, "all_types", LensListState::kAllTypes, lensentry::typeLabel);
}

QCoro::Task<> LensListScreen::fetchLens(int page) {
    QPointer<LensListScreen> self(this);
    // Loads may overlap (a search during a sort): only the newest one shows its answer, and the
    // loading flag follows it.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    rebuild();
    auto fail = [this](const NotLoaded& gap) {
        m_loading = false;
        m_table->model()->setNotLoaded(gap.text());
        rebuild();
        if (gap.isOffline())
            WidgetScreenContext::of(this)->showSnackBar(gap.text(), 4000, ScreenContext::Tone::Warning);
        else
            WidgetScreenContext::of(this)->showSnackBar(QStringLiteral("Failed to load lenses: ") + gap.reason, 4000,
                                                        ScreenContext::Tone::Error);
        emit loadFinished(false);
    };
    const QString userId = LensService::storedUserId();
    if (userId.isEmpty()) {
        fail(NotLoaded::failed(QStringLiteral("User ID not found")));
        co_return;
    }
    const Json params = m_state.query(userId, page, searchField()->text());
    auto task = ApiService::instance().get(ApiService::instance().baseUrl() + LensService::kListPath, params);
    const ApiResponse r = co_await std::move(task);
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    if (const auto gap = r.notLoaded()) {
        fail(*gap);
        co_return;
    }
    QString error;
    std::optional<LensPage> read = lenslist::readPage(r.data, &error);
    if (!read) {
        fail(NotLoaded::failed(error));
        co_return;
    }
    m_rows = std::move(read->rows);
    m_total = read->total;
    m_state.typeOptions = QStringList{LensListState::kAllTypes} + read->types;
    m_state.brandOptions = QStringList{LensListState::kAllBrands} + read->brands;
    m_state.pageIndex = page;
    m_loading = false;
    showPage();
    rebuild();
    emit loadFinished(true);
}

QCoro::Task<> LensListScreen::_deleteSelectedLenses() {
    QPointer<LensListScreen> self(this);
    const QStringList ids = selectedIds();
    if (ids.isEmpty()) co_return;
    const QString userId = LensService::storedUserId();
    auto run = stockactions::deleteSelected(
        this, m_table->model(),
        {trKey("delete_selected_lenses_title"),
         trCount(ids.size(), "delete_selected_lenses_confirm_one", "delete_selected_lenses_confirm"),
         [](qint64 n) { return trCount(n, "deleted_multiple_lenses_success_one", "deleted_multiple_lenses_success"); }},
        [userId](const QString& id) { return LensService::deleteLens(id, userId); },
        [this](bool busy) {
            m_loading = busy;
            rebuild();
        });
    const bool ran = co_await std::move(run);
    if (!self || !ran) co_return;
    auto reload = fetchLens(m_state.pageIndex);
    co_await std::move(reload);
}

QCoro::Task<> LensListScreen::_exportToCsv() {
    auto task = stockactions::exportCsv(this, lenslist::csvTable(m_rows), lenslist::kCsvFileName,
                                        QStringLiteral("No lenses available to export."));
    co_await std::move(task);
}

QCoro::Task<> LensListScreen::openAddPage() {
    QPointer<LensListScreen> self(this);
    auto task = stockactions::openForResult(this, new AddLensPage);
    co_await std::move(task);
    // Whatever the page returned.
    if (self) fetchLens(0);
}

void LensListScreen::openBulkImport() {
    QPointer<LensListScreen> self(this);
    BulkImportWizard::showBulkImportWizard(this, BulkImportService::kLens, [self] {
        if (self) self->fetchLens(0);
    });
}

void LensListScreen::openPerformance() { stockactions::open(this, stockscreens::productPerformance(QStringLiteral("Lenses"))); }
