#include "ui/inventory/lens/lens_list_screen.h"

#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/seams.h"
#include "services/bulk_import_service.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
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

namespace {

QToolButton* barButton(const FaIconData& icon, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setIcon(FaIcon::toIcon(icon, 18, Qt::white));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(38, 38);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

LensListScreen::LensListScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lensListScreen"));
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
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#lensListScreen { background: #f5f6f8; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setStyleSheet(QStringLiteral("#appBar { background: #1e293b; }"));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_back = barButton(stockicons::back, "backButton", appBar);
    bar->addWidget(m_back);
    m_title = new QLabel(appBar);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    bar->addWidget(m_title, 1);
    m_import = barButton(stockicons::upload, "bulkImportButton", appBar);
    m_export = barButton(stockicons::download, "exportButton", appBar);
    m_add = barButton(stockicons::add, "addLensButton", appBar);
    bar->addWidget(m_import);
    bar->addWidget(m_export);
    bar->addWidget(m_add);
    col->addWidget(appBar);

    auto* filters = new QWidget(this);
    filters->setObjectName(QStringLiteral("lensFilters"));
    auto* frow = new QHBoxLayout(filters);
    frow->setContentsMargins(16, 12, 16, 8);
    frow->setSpacing(10);
    m_brand = new QComboBox(filters);
    m_brand->setObjectName(QStringLiteral("brandFilter"));
    m_brand->setMinimumWidth(150);
    m_type = new QComboBox(filters);
    m_type->setObjectName(QStringLiteral("typeFilter"));
    m_type->setMinimumWidth(150);
    m_search = new DebouncedSearchField(LensListState::kSearchTag, std::chrono::milliseconds(600), 3, filters);
    m_search->setObjectName(QStringLiteral("lensSearch"));
    m_search->addAction(FaIcon::toIcon(fa::search, 14, QColor(0x75, 0x75, 0x75)), QLineEdit::LeadingPosition);
    m_search->setMinimumWidth(220);
    m_refresh = new QPushButton(FaIcon::toIcon(fa::refresh, 14, QColor(0x37, 0x47, 0x4f)), QString(), filters);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_refresh->setCursor(Qt::PointingHandCursor);
    m_performance = new QPushButton(FaIcon::toIcon(stockicons::chart, 14, Qt::white), QString(), filters);
    m_performance->setObjectName(QStringLiteral("performanceButton"));
    m_performance->setCursor(Qt::PointingHandCursor);
    m_performance->setStyleSheet(QStringLiteral("QPushButton { background: #6A1B9A; color: white; border-radius: 8px;"
                                                " padding: 6px 14px; font-weight: bold; }"));
    frow->addWidget(m_brand);
    frow->addWidget(m_type);
    frow->addWidget(m_search, 1);
    frow->addWidget(m_refresh);
    frow->addWidget(m_performance);
    col->addWidget(filters);

    m_selectionBar = new QWidget(this);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    m_selectionBar->setAttribute(Qt::WA_StyledBackground);
    m_selectionBar->setStyleSheet(QStringLiteral("#selectionBar { background: #FFEBEE; }"));
    auto* srow = new QHBoxLayout(m_selectionBar);
    srow->setContentsMargins(16, 6, 16, 6);
    m_selectionText = new QLabel(m_selectionBar);
    m_selectionText->setObjectName(QStringLiteral("selectionText"));
    m_selectionText->setStyleSheet(QStringLiteral("color: #B71C1C; font-weight: bold;"));
    srow->addWidget(m_selectionText, 1);
    m_deleteSelected = new QPushButton(FaIcon::toIcon(stockicons::deleteSweep, 14, Qt::white),
                                       QStringLiteral("Delete Selected"), m_selectionBar);
    m_deleteSelected->setObjectName(QStringLiteral("deleteSelectedButton"));
    m_deleteSelected->setCursor(Qt::PointingHandCursor);
    m_deleteSelected->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; border-radius: 6px;"
                                                   " padding: 5px 12px; font-weight: bold; }"));
    srow->addWidget(m_deleteSelected);
    col->addWidget(m_selectionBar);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("tableCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#tableCard { background: white; border-radius: 12px; }"));
    auto* cardHost = new QVBoxLayout;
    cardHost->setContentsMargins(16, 4, 16, 16);
    cardHost->addWidget(card, 1);
    m_body = new QStackedLayout(card);
    m_table = new LensTable(card);
    m_progress = new QWidget(card);
    auto* pcol = new QVBoxLayout(m_progress);
    auto* spinner = new QProgressBar(m_progress);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    pcol->addStretch(1);
    pcol->addWidget(spinner, 0, Qt::AlignHCenter);
    pcol->addStretch(1);
    m_body->addWidget(m_table);
    m_body->addWidget(m_progress);
    col->addLayout(cardHost, 1);

    // App bar.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    connect(m_import, &QToolButton::clicked, this, [this] { openBulkImport(); });
    connect(m_export, &QToolButton::clicked, this, [this] { _exportToCsv(); });
    connect(m_add, &QToolButton::clicked, this, [this] { openAddPage(); });

    // Filters.
    connect(m_brand, &QComboBox::activated, this, [this](int i) {
        m_state.chosenBrand = m_brand->itemData(i).toString();
        fetchLens(0);
    });
    connect(m_type, &QComboBox::activated, this, [this](int i) {
        m_state.chosenType = m_type->itemData(i).toString();
        fetchLens(0);
    });
    connect(m_search, &DebouncedSearchField::searchRequested, this, [this] { fetchLens(0); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { fetchLens(0); });
    connect(m_performance, &QPushButton::clicked, this, [this] { openPerformance(); });
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { _deleteSelectedLenses(); });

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
    m_title->setText(trKey("lens_inventory_title"));
    m_import->setToolTip(trKey("bulk_import_xlsx"));
    m_export->setToolTip(trKey("export_excel"));
    m_add->setToolTip(trKey("add_new_lens"));
    m_back->setToolTip(trKey("back"));
    m_back->setIcon(FaIcon::toIcon(layoutDirection() == Qt::RightToLeft ? fa::arrowRight : stockicons::back, 18, Qt::white));
    m_search->setPlaceholderText(trKey("search_lens_by_brand_hint"));
    m_refresh->setToolTip(trKey("refresh"));
    m_refresh->setText(mnemonicSafe(trKey("refresh")));
    m_performance->setText(mnemonicSafe(trKey("performance_analytics")));
    fillOptions(m_brand, m_state.brandOptions, m_state.chosenBrand, "all_brands", LensListState::kAllBrands);
    fillOptions(m_type, m_state.typeOptions, m_state.chosenType, "all_types", LensListState::kAllTypes);
}

void LensListScreen::fillOptions(QComboBox* box, const QStringList& options, const QString& chosen, const char* allKey,
                                 const QString& allValue) {
    QSignalBlocker block(box);
    box->clear();
    QStringList values = options;
    // A chosen value that the new page no longer offers stays chosen and shown: the filter still
    // sends it.
    if (!values.contains(chosen)) values << chosen;
    for (const QString& v : values) box->addItem(v == allValue ? trKey(allKey) : v, v);
    box->setCurrentIndex(int(values.indexOf(chosen)));
}

QStringList LensListScreen::selectedIds() const { return m_table->model()->selectionOrder(); }

void LensListScreen::rebuild() {
    m_back->setVisible(Navigator::of(this) ? Navigator::of(this)->canPop() : false);
    const int selected = int(selectedIds().size());
    m_selectionBar->setVisible(selected > 0);
    m_selectionText->setText(QString::number(selected) + QStringLiteral(" lenses selected"));
    m_body->setCurrentWidget(m_loading ? m_progress : static_cast<QWidget*>(m_table));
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
    fillOptions(m_type, m_state.typeOptions, m_state.chosenType, "all_types", LensListState::kAllTypes);
}

QCoro::Task<> LensListScreen::fetchLens(int page) {
    QPointer<LensListScreen> self(this);
    // Loads may overlap (a search during a sort): only the newest one shows its answer, and the
    // loading flag follows it.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    rebuild();
    auto fail = [this](const QString& error) {
        m_loading = false;
        rebuild();
        WidgetScreenContext::of(this)->showSnackBar(QStringLiteral("Failed to load lenses: ") + error, 4000,
                                                    ScreenContext::Tone::Error);
        emit loadFinished(false);
    };
    const QString userId = LensService::storedUserId();
    if (userId.isEmpty()) {
        fail(QStringLiteral("User ID not found"));
        co_return;
    }
    const Json params = m_state.query(userId, page, m_search->text());
    auto task = ApiService::instance().get(ApiService::instance().baseUrl() + LensService::kListPath, params);
    const ApiResponse r = co_await std::move(task);
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    if (!r.ok()) {
        fail(r.message().isEmpty() ? r.errorText : r.message());
        co_return;
    }
    QString error;
    std::optional<LensPage> read = lenslist::readPage(r.data, &error);
    if (!read) {
        fail(error);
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
    auto ask = ConfirmDialog::ask(this, {trKey("delete_selected_lenses_title"),
                                         trKey("delete_selected_lenses_confirm", {{QStringLiteral("count"), QString::number(ids.size())}}),
                                         trKey("cancel"), trKey("delete"), fa::warning, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    m_loading = true;
    rebuild();
    const QString userId = LensService::storedUserId();

    // Refused ids are skipped; the first answer made up offline ends the run, as each further
    // one would wait out its own time-out and delete nothing either.
    auto deleted = std::make_shared<QStringList>();
    std::function<QCoro::Task<StepError>(const QString&)> step = [userId, deleted](const QString& id) -> QCoro::Task<StepError> {
        auto task = LensService::deleteLens(id, userId);
        const DeleteResult r = co_await std::move(task);
        if (r.outcome == DeleteResult::Outcome::Offline) co_return trKey("delete_needs_connection");
        if (r.deleted()) *deleted << id;
        co_return QString();
    };
    auto run = runSequentially<QString>(std::vector<QString>(ids.begin(), ids.end()), step);
    const BulkOutcome outcome = co_await std::move(run);
    if (!self) co_return;
    auto* model = m_table->model();
    if (outcome.error.isEmpty()) {
        model->clearSelection();
    } else {
        // Stopped for want of a connection: what was not deleted stays selected for another try.
        for (const QString& id : *deleted) model->setSelected(id, false);
    }
    m_loading = false;
    rebuild();
    auto context = WidgetScreenContext::of(this);
    if (outcome.error.isEmpty()) {
        context->showSnackBar(trKey("deleted_multiple_lenses_success", {{QStringLiteral("count"), QString::number(deleted->size())}}),
                              4000, ScreenContext::Tone::Success);
    } else {
        const int notDeleted = int(ids.size()) - int(deleted->size());
        context->showSnackBar(trKey("bulk_delete_incomplete", {{QStringLiteral("failed"), QString::number(notDeleted)},
                                                               {QStringLiteral("total"), QString::number(ids.size())}}) +
                                  QLatin1Char(' ') + outcome.error,
                              6000, ScreenContext::Tone::Error);
    }
    auto reload = fetchLens(m_state.pageIndex);
    co_await std::move(reload);
}

QCoro::Task<> LensListScreen::_exportToCsv() {
    QPointer<LensListScreen> self(this);
    auto context = WidgetScreenContext::of(this);
    if (m_rows.empty()) {
        context->showSnackBar(QStringLiteral("No lenses available to export."), 4000);
        co_return;
    }
    const QString text = csv::encode(lenslist::csvTable(m_rows));
    auto choose = seams::dialogs().saveFile(trKey("please_select_output_file"), lenslist::kCsvFileName,
                                            QStringLiteral("CSV (*.csv)"));
    const QString path = co_await std::move(choose);
    if (path.isEmpty()) co_return;
    QString error;
    const bool ok = csv::writeUtf8(path, text, &error);
    if (!context->isShown()) co_return;
    if (ok)
        context->showSnackBar(trKey("export_success", {{QStringLiteral("path"), path}}), 4000, ScreenContext::Tone::Success);
    else
        context->showSnackBar(trKey("export_failed", {{QStringLiteral("error"), error}}), 4000, ScreenContext::Tone::Error);
}

QCoro::Task<> LensListScreen::openAddPage() {
    QPointer<LensListScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = navigatorKey();
    if (!nav) co_return;
    auto task = nav->pushForResult(new AddLensPage);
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

void LensListScreen::openPerformance() {
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = navigatorKey();
    if (nav) nav->push(stockscreens::productPerformance(QStringLiteral("Lenses")));
}
