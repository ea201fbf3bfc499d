/*
 * Shows the products one page at a time and runs the actions on them: view, add, edit, stock,
 * barcode, delete, import and export. Filter, search, paging and refresh lead to _loadProducts,
 * which asks the server for a page using m_state and the search text and passes the rows to the
 * table through showPage. Sorting only reorders the page already loaded. Actions that change
 * products run as coroutines and, after most outcomes, load the list again instead of patching
 * rows. Coroutines that use the screen after a wait first test a QPointer to it, since it may have
 * been closed meanwhile.
 */
#include "ui/inventory/products/product_list_screen.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/sync_service.h"
#include "services/bulk_import_service.h"
#include "services/currency_provider.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/products/product_details_dialog.h"
#include "ui/inventory/products/product_form.h"
#include "ui/inventory/products/product_table.h"
#include "ui/inventory/products/product_update_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/widgets/barcode_label_dialog.h"
#include "ui/widgets/confirm_dialog.h"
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

ProductListScreen::ProductListScreen(QWidget* parent)
    : StockListFrame(QStringLiteral("productListScreen"), ProductListState::kSearchTag, parent) {
    m_category = new DropDown(this);
    m_category->setObjectName(QStringLiteral("categoryFilter"));
    m_category->setMinimumWidth(190);
    addFilter(m_category);
    // The table reports a row action by its name together with the row's product, and runAction
    // picks the method for it.
    m_table = new ProductTable([this](const QString& action, const ProductItem& product) { runAction(action, product); }, this);
    setTable(m_table);
    setFooter(m_table->pager());

    connect(importButton(), &QToolButton::clicked, this, [this] { openBulkImport(); });
    connect(exportButton(), &QToolButton::clicked, this, [this] { _exportToCsv(); });
    connect(addButton(), &QToolButton::clicked, this, [this] { openAddPage(); });
    // activated comes only from a user's choice, so refilling the box on a language change starts
    // no load. A new filter begins at page 1, as the old page number may not exist in the narrower
    // list.
    connect(m_category, &QComboBox::activated, this, [this](int i) {
        m_state.category = m_category->itemData(i).toString();
        _loadProducts(1);
    });
    // The search text is not copied into m_state; _loadProducts reads it from the field, so paging
    // and refreshing also use what stands there at that moment.
    connect(searchField(), &DebouncedSearchField::searchRequested, this, [this] { _loadProducts(1); });
    connect(refreshButton(), &QPushButton::clicked, this, [this] { _loadProducts(1); });
    connect(performanceButton(), &QPushButton::clicked, this, [this] { openPerformance(); });
    connect(deleteSelectedButton(), &QPushButton::clicked, this, [this] { _deleteSelectedProducts(); });

    connect(m_table->model(), &RecordTableModelBase::selectionChanged, this, [this] { rebuild(); });
    // The table counts pages from 0 and the server request from 1: index 2 asks for page 3.
    // showPage makes the opposite step.
    connect(m_table, &ProductTable::pageRequested, this, [this](int pageIndex) { _loadProducts(pageIndex + 1); });
    // A page number means nothing under another size: page 3 starts at row 21 with 10 rows a page
    // but at row 101 with 50. The list therefore goes back to page 1.
    connect(m_table, &ProductTable::pageSizeRequested, this, [this](int size) {
        m_state.pageSize = size;
        m_state.page = 1;
        _loadProducts(1);
    });
    connect(m_table, &ProductTable::sortRequested, this, [this](int column, bool ascending) { sortLoadedPage(column, ascending); });

    onLanguageChanged(this, [this] { retranslate(); });
    // Hands the table its starting page, size and sort with no rows, so it has a valid window
    // before the first answer arrives.
    showPage({});
    rebuild();
    _loadProducts(1);
}

ProductListScreen::~ProductListScreen() {
    // A load that ends after this changes nothing.
    m_loads.invalidate();
}

// The category names live inside the box's items and the selection count inside a built text, so
// both are made anew here and not just relabelled.
void ProductListScreen::retranslate() {
    titleLabel()->setText(trKey("products_accessories_title"));
    importButton()->setToolTip(trKey("bulk_import"));
    exportButton()->setToolTip(trKey("export_excel"));
    addButton()->setToolTip(trKey("edit_product_btn"));
    searchField()->setPlaceholderText(trKey("product_search_hint"));
    m_table->pager()->prevButton()->setToolTip(trKey("previous_page"));
    m_table->pager()->nextButton()->setToolTip(trKey("next_page"));
    fillCategories();
    rebuild();
}

void ProductListScreen::fillCategories() {
    // clear() and setCurrentIndex() would otherwise announce index changes while the box is only
    // half filled.
    const QSignalBlocker block(m_category);
    m_category->clear();
    const QColor grey(0x54, 0x6e, 0x7a);
    for (const productlist::Category& c : productlist::listCategories()) {
        const QString value = QString::fromLatin1(c.value);
        const FaIconData& icon = value == ProductListState::kAllCategories ? stockicons::allInclusive : stockicons::label;
        m_category->addItem(FaIcon::toIcon(icon, 14, grey), trKey(c.labelKey), value);
    }
    // The choice is found again by its stored value, not its translated label. findData gives -1
    // when the value is not listed, and qMax turns that into the first entry.
    m_category->setCurrentIndex(qMax(0, m_category->findData(m_state.category)));
}

// Holds the loaded page only, not the whole list on the server; sorting and the CSV export work on
// these rows.
const std::vector<ProductItem>& ProductListScreen::rows() const { return m_table->rows(); }

QStringList ProductListScreen::selectedIds() const { return m_table->model()->selectionOrder(); }

void ProductListScreen::rebuild() {
    updateBackArrow();
    const int selected = int(selectedIds().size());
    showSelection(selected, trKey("products_selected", {{QStringLiteral("count"), QString::number(selected)}}));
    // Two separate flags feed one indicator, so a load that ends while a bulk delete is still
    // running does not hide it.
    showLoading(m_loading || m_deleting);
}

// Callers must bring m_state and m_total up to date first, because the table's window is taken
// from them and not from the rows. Page 1 in m_state becomes index 0 in the table.
void ProductListScreen::showPage(std::vector<ProductItem> rows) {
    StockTablePanel::Window w;
    w.pageIndex = m_state.page - 1;
    w.pageSize = m_state.pageSize;
    w.total = m_total;
    w.sortColumn = m_state.sortColumn;
    w.sortAscending = m_state.sortAscending;
    m_table->setPage(std::move(rows), w);
}

void ProductListScreen::sortLoadedPage(int column, bool ascending) {
    m_state.sortColumn = column;
    m_state.sortAscending = ascending;
    // A copy is needed because rows() refers to the table's own data, which showPage is about to
    // replace.
    std::vector<ProductItem> sorted = rows();
    // One moment is read for the whole sort, so two comparisons can't disagree because time passed
    // between them.
    productlist::sortRows(sorted, column, ascending, PreciseDateTime::now());
    showPage(std::move(sorted));
}

// Loads one page, counted from 1, and reports the end through loadFinished. m_state.page takes the
// new number only when rows have arrived: if page 2 is shown and page 3 fails, the state still
// says 2 and matches the rows on screen. On a failure showPage is not called, so the earlier rows
// stay.
QCoro::Task<> ProductListScreen::_loadProducts(int page) {
    QPointer<ProductListScreen> self(this);
    // Loads may overlap (a search during a page change): only the newest shows its answer, and
    // the loading flag follows it.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    rebuild();
    // Called only by the load that is still current. A load overtaken by a newer one leaves
    // without it, since clearing m_loading there would hide the indicator while the newer one
    // still waits, and it emits no loadFinished either.
    const auto stop = [this](bool ok) {
        m_loading = false;
        rebuild();
        emit loadFinished(ok);
    };
    auto online = SyncService::checkInternet();
    const bool connected = co_await std::move(online);
    // The order matters: self must be tested before m_loads, which is a member of the screen and
    // gone with it. The same test follows the second wait.
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    auto context = WidgetScreenContext::of(this);
    const QString userId = ProductService::storedUserId();
    // Tested before the connection result, so a missing user is reported even when offline.
    if (userId.isEmpty()) {
        m_table->model()->setNotLoaded(NotLoaded::failed(trKey("user_id_missing_error")).text());
        stop(false);
        context->showSnackBar(trKey("user_id_missing_error"), 4000);
        co_return;
    }
    if (!connected) {
        // Nothing is asked for: the products shown stay, and a list not loaded yet says why.
        m_table->model()->setNotLoaded(NotLoaded::offline().text());
        stop(false);
        co_return;
    }
    const QUrl url = productlist::listUrl(ApiService::instance().baseUrl(), page, m_state.pageSize, searchField()->text(), userId,
                                          m_state.category);
    // FullyEncoded keeps the escapes in the address; the default form of toString would turn %20
    // back into a plain space.
    auto task = ApiService::instance().get(url.toString(QUrl::FullyEncoded));
    const ApiResponse r = co_await std::move(task);
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    QString error;
    std::optional<ProductPage> answer;
    // Collects both ways to fail: the request gave no usable response, or it did but readPage
    // could not read the page. Past the block below answer surely holds a value, which the code
    // after it relies on.
    std::optional<NotLoaded> gap = r.notLoaded();
    if (!gap) {
        answer = productlist::readPage(r.data, &error);
        if (!error.isEmpty() || !answer) gap = NotLoaded::failed(error);
    }
    if (gap) {
        m_table->model()->setNotLoaded(gap->text());
        stop(false);
        // The offline text is shown as it is, while another failure puts its reason into the
        // translated message.
        context->showSnackBar(gap->isOffline() ? gap->text() : trKey("failed_to_load_products", {{QStringLiteral("error"), gap->reason}}),
                              4000);
        co_return;
    }
    if (answer->hasData) {
        m_total = answer->total;
        m_state.page = page;
        showPage(std::move(answer->rows));
    } else {
        // An answer without data is still a successful load: the table is emptied and loadFinished
        // carries true.
        m_total = 0;
        showPage({});
    }
    stop(true);
}

// The names must match those the table sends; an unknown one does nothing. The product is only a
// reference here, so the methods that wait take their own copy.
void ProductListScreen::runAction(const QString& action, const ProductItem& product) {
    if (action == QLatin1String("view")) _viewProduct(product);
    else if (action == QLatin1String("edit")) openEditPage(product);
    else if (action == QLatin1String("stock")) openStockDialog(product);
    else if (action == QLatin1String("barcode")) openBarcode(product);
    else if (action == QLatin1String("delete")) _deleteProduct(product);
}

void ProductListScreen::_showSnackBar(const QString& message, SnackKind kind) {
    // Whatever is neither Done nor Queued gets the error tone.
    const ScreenContext::Tone tone = kind == SnackKind::Done     ? ScreenContext::Tone::Success
                                     : kind == SnackKind::Queued ? ScreenContext::Tone::Warning
                                                                 : ScreenContext::Tone::Error;
    WidgetScreenContext::of(this)->showSnackBar(message, 4000, tone);
}

void ProductListScreen::_viewProduct(const ProductItem& product) {
    QPointer<ProductListScreen> self(this);
    // The callbacks are built before showFor returns the dialog they must close, so they share a
    // slot that is filled afterwards. The inner QPointer turns null if the dialog is deleted
    // first.
    auto dialog = std::make_shared<QPointer<ProductDetailsDialog>>();
    *dialog = ProductDetailsDialog::showFor(
        this, product,
        [self, dialog, product] {
            // The details close before the next window opens, and the product was copied into the
            // callback, so a reload of the table in between does no harm.
            if (*dialog) (*dialog)->reject();
            if (self) self->openEditPage(product);
        },
        [self, dialog, product] {
            if (*dialog) (*dialog)->reject();
            if (self) self->openStockDialog(product);
        });
}

// The product is taken by value because the row it came from can be replaced by a reload while the
// page is open.
QCoro::Task<> ProductListScreen::openEditPage(ProductItem product) {
    QPointer<ProductListScreen> self(this);
    auto task = stockactions::openForResult(this, new EditProductPage(product.id, productlist::editValues(product)));
    const QVariant result = co_await std::move(task);
    // Only a sent or queued save closes the page with true; the back arrow gives no result and so
    // causes no reload. The current page is loaded again, so the user stays where the product was.
    if (self && result == QVariant(true)) _loadProducts(m_state.page);
}

QCoro::Task<> ProductListScreen::openStockDialog(ProductItem product) {
    QPointer<ProductListScreen> self(this);
    auto ask = ProductUpdateStockDialog::ask(product, this);
    const std::optional<ProductStockUpdateResult> change = co_await std::move(ask);
    // An empty result means no change was chosen, and nothing is sent.
    if (!self || !change) co_return;
    auto task = updateProductStock(product, change->delta);
    co_await std::move(task);
}

void ProductListScreen::openBarcode(const ProductItem& product) {
    QPointer<ProductListScreen> self(this);
    const QString id = product.id;
    // Sends the barcode as the only changed field. The empty string comes back whatever happened,
    // as _editProduct shows the outcome itself. self and id are read only before the wait, because
    // a coroutine lambda reaches its captures through the lambda object, which may be gone when it
    // resumes.
    BarcodeSaveAction save = [self, id](QString code) -> QCoro::Task<QString> {
        if (!self) co_return QString();
        auto task = self->_editProduct(id, Json{{"barcode", code.toStdString()}});
        co_await std::move(task);
        co_return QString();
    };
    BarcodeHelper::showBarcodeDialog(this, CurrencyProvider::instance().currency(), product.barcode, std::move(save), product.id,
                                     product.name, product.sellingPrice);
}

// Sends the given changes for one product, with an online check first. Both arguments are taken by
// value so that they outlast the waits.
QCoro::Task<> ProductListScreen::_editProduct(QString productId, Json changes) {
    QPointer<ProductListScreen> self(this);
    auto online = SyncService::checkInternet();
    const bool connected = co_await std::move(online);
    if (!self) co_return;
    const QString userId = ProductService::storedUserId();
    if (userId.isEmpty()) co_return;
    if (!connected) {
        // Nothing is sent, and nothing claims it was saved.
        _showSnackBar(trKey("internet_req_update"));
        emit changeFinished();
        co_return;
    }
    auto task = ProductService::editProduct(productId, std::move(changes), userId, PreciseDateTime::now());
    const SaveFeedback result = co_await std::move(task);
    if (!self) co_return;
    switch (result.outcome) {
    case SaveOutcome::Sent: {
        // The success message waits until the reload is over, and the screen is tested again
        // because it may have closed during that second wait.
        auto reload = _loadProducts(1);
        co_await std::move(reload);
        if (!self) co_return;
        _showSnackBar(QStringLiteral("Product updated successfully!"), SnackKind::Done);
        break;
    }
    case SaveOutcome::Queued:
        // A queued change is not on the server yet, so the list is not loaded again and the row
        // keeps its old values.
        _showSnackBar(trKey("update_waits_in_queue"), SnackKind::Queued);
        break;
    case SaveOutcome::Refused:
    case SaveOutcome::Failed:
        logLine(lcUi, QStringLiteral("Failed to save updates: ") + result.message);
        _showSnackBar(QStringLiteral("Failed to save updates."));
        break;
    }
    emit changeFinished();
}

// Passes on the difference, not a new total. Unlike _editProduct it reloads after each outcome of
// the request, and before any message, so the stock shown next to the message is freshly asked
// for.
QCoro::Task<> ProductListScreen::updateProductStock(ProductItem product, qint64 delta) {
    QPointer<ProductListScreen> self(this);
    auto online = SyncService::checkInternet();
    const bool connected = co_await std::move(online);
    if (!self) co_return;
    const QString userId = ProductService::storedUserId();
    if (userId.isEmpty()) co_return;
    if (!connected) {
        _showSnackBar(trKey("internet_req_stock"));
        emit changeFinished();
        co_return;
    }
    auto task = ProductService::updateStock(product, delta, userId, PreciseDateTime::now());
    const ProductStockChange change = co_await std::move(task);
    if (!self) co_return;
    auto reload = _loadProducts(m_state.page);
    co_await std::move(reload);
    if (!self) co_return;
    switch (change.outcome) {
    // Success shows no message; the reloaded row carries the new stock.
    case ProductStockChange::Outcome::Sent: break;
    case ProductStockChange::Outcome::Queued: _showSnackBar(trKey("stock_change_queued"), SnackKind::Queued); break;
    case ProductStockChange::Outcome::Skipped:
        // The service's message field changes its meaning with the outcome: here it fills the time
        // in the text, for Refused the error.
        _showSnackBar(trKey("stock_change_newer_elsewhere", {{QStringLiteral("time"), change.message}}));
        break;
    case ProductStockChange::Outcome::Refused:
        _showSnackBar(trKey("stock_update_failed", {{QStringLiteral("error"), change.message}}));
        break;
    }
    emit changeFinished();
}

// Asks first and tests the connection only after a yes. Once the request was tried, the first page
// is loaded whatever the result, so the list shows what the server really holds.
QCoro::Task<> ProductListScreen::_deleteProduct(ProductItem product) {
    QPointer<ProductListScreen> self(this);
    auto ask = ConfirmDialog::ask(this, {trKey("delete_product_title"),
                                         trKey("delete_product_confirm", {{QStringLiteral("name"), product.name}}),
                                         trKey("cancel"), trKey("delete"), std::nullopt, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    auto online = SyncService::checkInternet();
    const bool connected = co_await std::move(online);
    if (!self) co_return;
    auto context = WidgetScreenContext::of(this);
    if (!connected) {
        // Nothing is sent and nothing is kept for later: the product stays.
        context->showSnackBar(trKey("delete_needs_connection"), 4000, ScreenContext::Tone::Error);
        co_return;
    }
    auto task = ProductService::deleteProduct(product.id);
    const DeleteResult r = co_await std::move(task);
    if (!self) co_return;
    if (r.deleted()) {
        context->showSnackBar(trKey("product_deleted_toast"), 4000);
    } else if (r.outcome == DeleteResult::Outcome::Offline) {
        // The connection can drop between the check above and the request, so the offline case is
        // handled a second time here.
        context->showSnackBar(trKey("delete_needs_connection"), 4000, ScreenContext::Tone::Error);
    } else {
        context->showSnackBar(
            trKey("failed_to_delete_product", {{QStringLiteral("error"), r.error.isEmpty() ? QStringLiteral("Error") : r.error}}), 4000);
    }
    auto reload = _loadProducts(1);
    co_await std::move(reload);
}

QCoro::Task<> ProductListScreen::_deleteSelectedProducts() {
    QPointer<ProductListScreen> self(this);
    // Every selected id, from whatever page it was selected on, in the order selected.
    const QStringList ids = selectedIds();
    // m_deleting stops a second run while one is busy. The ids were copied before the
    // confirmation, so a later change of selection does not alter what is deleted or the number
    // named in the question.
    if (ids.isEmpty() || m_deleting) co_return;
    auto run = stockactions::deleteSelected(
        this, m_table->model(),
        {trKey("delete_selected_products_title"),
         trCount(ids.size(), "delete_selected_products_confirm_one", "delete_selected_products_confirm"),
         [](qint64 n) { return trCount(n, "deleted_multiple_products_success_one", "deleted_multiple_products_success"); }},
        [](const QString& id) { return ProductService::deleteProduct(id); },
        [this](bool busy) {
            // The flag serves both the guard at the top and the loading indicator, which is why
            // rebuild follows at once.
            m_deleting = busy;
            rebuild();
        },
        ids, [] { return SyncService::checkInternet(); });
    const bool ran = co_await std::move(run);
    // No reload when the run did not take place; otherwise the current page is loaded again.
    if (!self || !ran) co_return;
    auto reload = _loadProducts(m_state.page);
    co_await std::move(reload);
}

QCoro::Task<> ProductListScreen::_exportToCsv() {
    // Exports the loaded page in its present order, not the whole list. The table is built before
    // the wait and the screen is not used after it, so no QPointer is needed.
    auto task = stockactions::exportCsv(this, productlist::csvTable(rows()), productlist::kCsvFileName, trKey("no_products_to_export"));
    co_await std::move(task);
}

QCoro::Task<> ProductListScreen::openAddPage() {
    QPointer<ProductListScreen> self(this);
    auto task = stockactions::openForResult(this, new AddProductPage);
    const QVariant result = co_await std::move(task);
    // Loads page 1, unlike an edit, which stays on its page.
    if (self && result == QVariant(true)) _loadProducts(1);
}

void ProductListScreen::openBulkImport() {
    QPointer<ProductListScreen> self(this);
    // The wizard may call back after this screen has closed, so the callback holds a QPointer and
    // not the bare this.
    BulkImportWizard::showBulkImportWizard(this, BulkImportService::kProducts, [self] {
        if (self) self->_loadProducts(1);
    });
}

void ProductListScreen::openPerformance() {
    // The name handed over is fixed text and does not follow the chosen language, unlike the
    // titles set in retranslate.
    stockactions::open(this, stockscreens::productPerformance(QStringLiteral("Products/Accessories")));
}
