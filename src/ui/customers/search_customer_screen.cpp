/*
 * Runs the customer list: filter strip, table with its pages, the bell for deliveries due today,
 * and the actions on a row. m_state holds filters, sorting and page; a change goes there first,
 * and _fetchCustomers then loads the page it describes. m_customers is the screen's own copy of
 * the rows shown, so an action that changes or removes a row must change both it and the table.
 * Most actions are coroutines: they hold a QPointer to the screen and test it after each wait
 * before touching members. Page loads and due-today loads each have their own ticket counter,
 * which drops answers that a newer load has overtaken.
 */
#include "ui/customers/search_customer_screen.h"

#include "core/localization.h"
#include "core/log.h"
#include "services/chat_link.h"
#include "services/customer_actions.h"
#include "services/whatsapp_service.h"
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "ui/customers/due_today_dialog.h"
#include "ui/customers/export_customer_helper.h"
#include "ui/customers/customer_icons.h"
#include "services/customer_service.h"
#include "services/point_of_sale.h"
#include "services/repairing_service.h"
#include "ui/customers/customer_screen_hooks.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/filters_bar.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/widget_screen_context.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QLabel>
#include <QStackedLayout>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// Builds the widgets, then connects them, and only then loads, so each signal and answer finds its
// target in place.
SearchCustomerScreen::SearchCustomerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("searchCustomerScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#searchCustomerScreen { background: #f5f6f8; }"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setStyleSheet(QStringLiteral("#appBar { background: #1e293b; }"));
    auto* barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(20, 10, 16, 10);
    m_title = new QLabel(appBar);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    barRow->addWidget(m_title, 1);
    m_bell = new QToolButton(appBar);
    m_bell->setObjectName(QStringLiteral("dueTodayBell"));
    m_bell->setAutoRaise(true);
    m_bell->setFixedSize(40, 40);
    m_bell->setIconSize(QSize(22, 22));
    m_bell->setCursor(Qt::PointingHandCursor);
    // The badge is a child of the bell and in no layout; updateBell() places it by hand.
    m_badge = new QLabel(m_bell);
    m_badge->setObjectName(QStringLiteral("dueTodayBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setStyleSheet(QStringLiteral("background: #e53935; color: white; border-radius: 9px; font-size: 10px;"
                                          " font-weight: bold;"));
    m_badge->hide();
    connect(m_bell, &QToolButton::clicked, this, [this] { _showDueTodayDialog(); });
    barRow->addWidget(m_bell);
    barRow->addSpacing(16);
    col->addWidget(appBar);

    m_filters = new FiltersBar(this);
    col->addWidget(m_filters);

    auto* bodyHost = new QWidget(this);
    // Shows either the table or the loader, never both. rebuild() chooses by m_loading.
    m_body = new QStackedLayout(bodyHost);
    m_table = new CustomersTable(bodyHost);
    m_loader = new AppCircularLoader(true, nullptr, bodyHost);
    m_body->addWidget(m_table);
    m_body->addWidget(m_loader);
    col->addWidget(bodyHost, 1);

    // The filters bar.
    connect(m_filters, &FiltersBar::filterPicked, this, &SearchCustomerScreen::onFilterPicked);
    // The strip sends an invalid date to clear the filter; here it becomes an empty optional.
    connect(m_filters, &FiltersBar::fromDatePicked, this, [this](const QDate& day) {
        m_state.setFromDay(day.isValid() ? std::optional<QDate>(day) : std::nullopt);
        reloadFromFirstPage();
    });
    connect(m_filters, &FiltersBar::toDatePicked, this, [this](const QDate& day) {
        m_state.setToDay(day.isValid() ? std::optional<QDate>(day) : std::nullopt);
        reloadFromFirstPage();
    });
    connect(m_filters, &FiltersBar::birthdayDatePicked, this, [this](const QDate& day) {
        m_state.birthdayDate = day;
        reloadFromFirstPage();
    });
    // The search text is not copied into m_state. The fetch reads it from the field, so only the
    // page has to be reset here.
    connect(m_filters, &FiltersBar::searchRequested, this, [this] {
        m_state.currentPage = 0;
        _fetchCustomers();
    });
    // A refresh keeps the page the user is on, unlike a change of filter.
    connect(m_filters, &FiltersBar::refreshRequested, this, [this] { _fetchCustomers(); });
    connect(m_filters, &FiltersBar::exportRequested, this, [this] { _handleExportToExcel(); });
    connect(m_filters, &FiltersBar::deleteSelectedRequested, this, [this] { _deleteSelectedCustomers(); });
    connect(m_filters, &FiltersBar::resetRequested, this, [this] {
        m_state.resetFilters();
        // The field must be emptied before the reload, because the reload takes the search text
        // from it.
        m_filters->searchField()->clearQuietly();
        reloadFromFirstPage();
    });

    // The table.
    connect(m_table, &CustomersTable::selectToggled, this, [this] { rebuild(); });
    // Ticking rows changes no data, but the delete button and its count in the strip depend on the
    // selection.
    connect(m_table->model(), &RecordTableModelBase::selectionChanged, this, [this] { rebuild(); });
    connect(m_table, &CustomersTable::sortRequested, this, [this](int index, bool ascending) {
        m_state.applySort(index, ascending);
        _fetchCustomers();
    });
    connect(m_table, &CustomersTable::prevPageRequested, this, [this] { _prevPage(); });
    connect(m_table, &CustomersTable::nextPageRequested, this, [this] { _nextPage(); });
    connect(m_table, &CustomersTable::rowsPerPageChanged, this, [this](int size) {
        // The page number means something else at another size: zero-based page 3 starts after 30
        // rows at 10 per page, but after 150 at 50. So the list goes back to its start.
        m_state.rowsPerPage = size;
        reloadFromFirstPage();
    });
    connect(m_table, &CustomersTable::whatsAppRequested, this, [this](const CustomerItem& row) {
        // The error callback may run after the screen is closed, so it holds a guarded pointer and
        // not this.
        QPointer<SearchCustomerScreen> self(this);
        launchWhatsApp(
            [self](const QString& text) {
                if (self) self->context()->showSnackBar(text, 4000, ScreenContext::Tone::Error);
            },
            customerrows::phoneOf(row), QString());
    });
    connect(m_table, &CustomersTable::statusChangeRequested, this,
            [this](const CustomerItem& row, const QString& status) { _changeStatus(row, status); });
    connect(m_table, &CustomersTable::pickupReminderRequested, this,
            [this](const CustomerItem& row) { _sendPickupReminder(row); });
    connect(m_table, &CustomersTable::viewRequested, this, [this](const CustomerItem& row) { _viewCustomer(row); });
    connect(m_table, &CustomersTable::editRequested, this, [this](const CustomerItem& row) { _editCustomer(row); });
    connect(m_table, &CustomersTable::deleteRequested, this, [this](const CustomerItem& row) { _deleteCustomer(row); });

    onLanguageChanged(this, [this] { m_title->setText(trKey("search_customers")); });

    // Opening: the role and the first page, neither waiting for the other.
    _loadRole();
    // Gives the table an empty page and the strip its first state before any answer arrives. The
    // role has been read by then, since showTable() decides from it whether rows can be deleted.
    showTable();
    rebuild();
    updateBell();
    // The coroutine runs at once up to its first wait, so it must come after all the set-up above.
    _fetchCustomers();
}

// Combines three facts: the rows held, whether a load has ever succeeded, and whether the latest
// one failed. Rows win over everything: with 3 rows from an earlier load and a failure since, the
// bell is red, the badge says 3, and the tip gives the count with the reason on a second line.
// Without rows the reason stands alone.
void SearchCustomerScreen::updateBell() {
    const int n = int(m_dueToday.size());
    // A list that could not be loaded is no day without deliveries: the bell says so instead.
    const QColor quiet = m_dueNotLoaded ? QColor(0xFB, 0xBF, 0x24) : QColor(Qt::white);
    m_bell->setIcon(FaIcon::toIcon(n > 0 ? custicons::bell : custicons::bellOutline, 22,
                                   n > 0 ? QColor(0xe5, 0x39, 0x35) : quiet));
    // Before the first load has ended the day is not known to be empty: the tip says it is loading.
    QString tip = n > 0            ? QString::number(n) + QStringLiteral(" Deliveries Due Today!")
                  : m_dueNotLoaded ? QString()
                  : m_dueLoaded    ? QStringLiteral("No Deliveries Due Today")
                                   : trKey("due_today_loading");
    // The rows of an earlier load stay; the failure of the latest is said beside them.
    if (m_dueNotLoaded) tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + m_dueNotLoaded->text();
    m_bell->setToolTip(tip);
    m_badge->setText(QString::number(n));
    // On the bell's upper corner at the end where reading goes.
    m_badge->setGeometry(QStyle::visualRect(m_bell->layoutDirection(), m_bell->rect(), QRect(22, 0, 18, 18)));
    m_badge->setVisible(n > 0);
}

// Loads the deliveries due today for the bell, apart from the page load. A failure is logged and
// shown on the bell, not in a message over the list.
QCoro::Task<> SearchCustomerScreen::_fetchDueToday() {
    QPointer<SearchCustomerScreen> self(this);
    const QString userId = CustomerListState::storedUserId();
    if (userId.isEmpty()) co_return;
    // Taken before the wait, so that a later call makes this one outdated. Only the latest load
    // may write to the bell.
    const quint64 ticket = m_dueLoads.begin();
    auto task = customeractions::fetchDueToday(userId, seams::clock().now().date());
    const customeractions::DueToday due = co_await std::move(task);
    // Overtaken by a newer load, or the screen is gone: dropped.
    if (!self || !m_dueLoads.isCurrent(ticket)) co_return;
    if (!due.error.isEmpty()) {
        logLine(lcUi, QStringLiteral("Error fetching due today: ") + due.error);
        // The bell keeps its earlier rows and says that the list could not be loaded now.
        m_dueNotLoaded = due.notLoaded ? *due.notLoaded : NotLoaded::failed(due.error);
        // The bell and an open dialog are both brought up to date after a failure, so that a
        // dialog still showing "loading" does not wait for ever.
        updateBell();
        fillDueTodayDialog();
        co_return;
    }
    // A success replaces the rows and clears the earlier failure. Once m_dueLoaded is true, an
    // empty list means a day without deliveries and not a load still under way.
    m_dueToday = due.rows;
    m_dueNotLoaded.reset();
    m_dueLoaded = true;
    updateBell();
    fillDueTodayDialog();
}

void SearchCustomerScreen::fillDueTodayDialog() {
    // Only a dialog that still says "loading" is filled in: one that shows a list keeps it.
    if (m_dueDialog && m_dueDialog->isLoading()) m_dueDialog->setList(m_dueToday, m_dueNotLoaded);
}

// Shows the rows already held and starts no load of its own. If the first load is still running,
// the dialog says so and is filled in by fillDueTodayDialog() when the answer comes.
void SearchCustomerScreen::_showDueTodayDialog() {
    auto* dialog = new DueTodayDialog(m_dueToday, seams::clock().now().date(), widgethost::windowOf(this), m_dueNotLoaded);
    // The dialog deletes itself when closed; nothing here has to.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Neither loaded nor failed yet: the list is on its way, and no empty day is shown for it.
    if (!m_dueLoaded && !m_dueNotLoaded) dialog->setLoading();
    // Remembered so that the running load can find the dialog it has to fill in.
    m_dueDialog = dialog;
    QPointer<SearchCustomerScreen> self(this);
    connect(dialog, &DueTodayDialog::viewRequested, this, [this](const CustomerItem& row) { _viewCustomer(row); });
    connect(dialog, &DueTodayDialog::callRequested, this,
            [](const CustomerItem& row) { makePhoneCall(customerrows::phoneOf(row)); });
    connect(dialog, &DueTodayDialog::noticeRequested, this, [self](const CustomerItem& row) {
        if (!self) return;
        // Read at the click, so the notice carries the current settings. An empty shop name or
        // currency falls back to "Our Shop" and "PKR".
        const QString shop = Preferences::instance().stringOr(QLatin1String(prefkeys::shopNameSnake));
        const QString currency = Preferences::instance().stringOr(QLatin1String(prefkeys::currency));
        launchWhatsApp(
            [self](const QString& text) {
                if (self) self->context()->showSnackBar(text, 4000, ScreenContext::Tone::Error);
            },
            customerrows::phoneOf(row),
            customeractions::pickupNotice(row, shop.isEmpty() ? QStringLiteral("Our Shop") : shop,
                                          currency.isEmpty() ? QStringLiteral("PKR") : currency));
    });
    DialogPlacer::place(dialog);
    // open() returns at once and leaves the dialog up, so it is placed first and the answers come
    // through the signals connected above.
    dialog->open();
}

SearchCustomerScreen::~SearchCustomerScreen() {
    // A load that ends after this changes nothing.
    m_loads.invalidate();
}

ScreenContextPtr SearchCustomerScreen::context() { return WidgetScreenContext::of(this); }

QSet<QString> SearchCustomerScreen::selectedIds() const { return m_table->model()->selectedIds(); }

PageWindow SearchCustomerScreen::pageWindow() const {
    return PageWindow::of(m_state.currentPage, m_state.rowsPerPage, int(m_customers.size()), m_total);
}

// The role is kept in m_role, which decides on the delete buttons and is tested again by both
// delete methods.
void SearchCustomerScreen::_loadRole() {
    m_role = CustomerListState::storedRole();
    rebuild();
}

// Refreshes what surrounds the rows: the strip, its counts, and the choice between table and
// loader. It does not hand rows to the table; showTable() does that.
void SearchCustomerScreen::rebuild() {
    m_filters->setState(m_state, m_total, int(selectedIds().size()));
    m_filters->showCount(!m_table || m_table->model()->isLoaded());
    m_body->setCurrentWidget(m_loading ? static_cast<QWidget*>(m_loader) : m_table);
}

// Hands the table a complete page at once: rows, totals, sorting and the right to delete, as the
// screen knows them at this moment.
void SearchCustomerScreen::showTable() {
    CustomersTable::Page page;
    page.customers = m_customers;
    page.total = m_total;
    page.window = pageWindow();
    page.customerType = m_state.customerType;
    page.sortIndex = m_state.sortIndex;
    page.sortAscending = m_state.sortAscending;
    page.currentPage = m_state.currentPage;
    page.rowsPerPage = m_state.rowsPerPage;
    page.canDelete = CustomerListState::canDelete(m_role);
    m_table->setPage(std::move(page));
    // The page carries no busy marks. Rows whose status change is still running are marked again,
    // so a reload in between does not free them early.
    for (const QString& id : m_changing)
        m_table->setRowBusy(id, true);
}

// Loads the page that m_state describes and redraws. The result is true only when this very load
// delivered the list; a failed, overtaken or abandoned load gives false.
QCoro::Task<bool> SearchCustomerScreen::_fetchCustomers() {
    QPointer<SearchCustomerScreen> self(this);
    // Two quick changes of filter start two loads. If the first one answers last, its ticket is no
    // longer current and its rows cannot replace the newer ones.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    rebuild();
    const QString userId = CustomerListState::storedUserId();
    // Without a user no request is sent, so the reason is put on the list and on the bell here,
    // and the loader is taken away again.
    if (userId.isEmpty()) {
        m_loading = false;
        m_table->model()->setNotLoaded(NotLoaded::failed(trKey("no_shop_signed_in")).text());
        m_dueNotLoaded = NotLoaded::failed(trKey("no_shop_signed_in"));
        updateBell();
        rebuild();
        co_return false;
    }
    // The query is fixed before the wait, from the state and the search text of this moment. Later
    // changes start a load of their own.
    auto task = CustomerService::fetchCustomers(m_state.query(userId, m_filters->searchField()->text()));
    const CustomerFetchResult result = co_await std::move(task);
    // Closed meanwhile, or overtaken by a newer load: this answer is dropped.
    if (!self || !m_loads.isCurrent(ticket)) co_return false;
    // Reached only by the current load. An overtaken one leaves the loader on, because the newer
    // load is still running.
    m_loading = false;
    if (!result.ok()) {
        // The list says it could not be loaded, apart from a list with no records.
        const NotLoaded why = result.notLoaded ? *result.notLoaded : NotLoaded::failed(result.error);
        m_table->model()->setNotLoaded(why.text());
        // No due-today load follows a failed page: a bell that has never been loaded says why.
        if (!m_dueLoaded) {
            m_dueNotLoaded = why;
            updateBell();
        }
        rebuild();
        // Being offline has its own wording; any other failure is shown with its error text.
        // m_customers and m_total keep the values of the last good load.
        if (result.notLoaded && result.notLoaded->isOffline()) context()->showSnackBar(result.notLoaded->text(), 4000);
        else context()->showSnackBar(QStringLiteral("Failed to load: ") + result.error, 4000);
        emit loadFinished(false);
        co_return false;
    }
    m_customers = result.page.items;
    m_total = result.page.total;
    m_hasPrev = m_state.currentPage > 0;
    // Pages count from 0. On page 2 with 25 rows and 75 in total, 3 * 25 is not below 75, so there
    // is no next page; with 76 there is. The product is worked out in 64 bits, so a large page
    // number does not overflow an int.
    m_hasNext = qint64(m_state.currentPage + 1) * m_state.rowsPerPage < m_total;
    showTable();
    rebuild();
    // Not awaited: the bell follows in its own time, and loadFinished speaks only of the page.
    _fetchDueToday();
    emit loadFinished(true);
    co_return true;
}

// Any change of filter comes through here, because the narrower list may have fewer pages than the
// one being left.
QCoro::Task<> SearchCustomerScreen::reloadFromFirstPage() {
    m_state.currentPage = 0;
    rebuild();
    auto task = _fetchCustomers();
    co_await std::move(task);
}

// Takes the filter names that the strip sends and stores the untranslated value. An empty value
// falls back to the choice that filters nothing, and an unknown name returns without a reload.
void SearchCustomerScreen::onFilterPicked(const QString& filter, const QString& value) {
    if (filter == QLatin1String("kind")) m_state.customerType = value.isEmpty() ? QStringLiteral("All Customers") : value;
    else if (filter == QLatin1String("gender")) m_state.genderFilter = value.isEmpty() ? QStringLiteral("All") : value;
    else if (filter == QLatin1String("fulfillment")) m_state.fulfillmentFilter = value.isEmpty() ? QStringLiteral("All") : value;
    else if (filter == QLatin1String("birthday")) m_state.birthdayFilter = value.isEmpty() ? QStringLiteral("All") : value;
    else if (filter == QLatin1String("status")) m_state.statusFilter = value.isEmpty() ? QStringLiteral("All") : value;
    else if (filter == QLatin1String("balance")) m_state.balanceFilter = value.isEmpty() ? QStringLiteral("All Accounts") : value;
    else return;
    reloadFromFirstPage();
}

// m_hasNext comes from the last page that loaded, so a click at the end of the list does nothing.
// The page moves before the load, since the query is made from m_state.
QCoro::Task<> SearchCustomerScreen::_nextPage() {
    if (!m_hasNext) co_return;
    ++m_state.currentPage;
    rebuild();
    auto task = _fetchCustomers();
    co_await std::move(task);
}

// The mirror of _nextPage; the test also keeps the page number from going below 0.
QCoro::Task<> SearchCustomerScreen::_prevPage() {
    if (!m_hasPrev) co_return;
    --m_state.currentPage;
    rebuild();
    auto task = _fetchCustomers();
    co_await std::move(task);
}

// Opens the read-only screen that fits the row. Those screens are built from the raw record, so a
// row without one is refused with a message.
QCoro::Task<> SearchCustomerScreen::_viewCustomer(CustomerItem row) {
    if (row.rawJson().empty()) {
        context()->showSnackBar(QStringLiteral("Customer data is incomplete"), 4000);
        co_return;
    }
    // Compared in lower case, so the spelling of the type does not matter. Any type but these two
    // has no screen and is only logged.
    const QString kind = row.type.toLower();
    QWidget* screen = nullptr;
    if (kind == QLatin1String("prescriptions")) screen = customerscreens::customerDetail(row.rawJson());
    else if (kind == QLatin1String("repairing")) screen = customerscreens::repairReceipt(row.id, row.rawJson());
    if (!screen) {
        logLine(lcUi, QStringLiteral("Unrecognized type: ") + row.type);
        co_return;
    }
    // Pushing hands the new screen to the navigator. Without one nobody would own it, so it is
    // deleted.
    if (Navigator* nav = Navigator::of(this)) nav->push(screen);
    else screen->deleteLater();
}

// Reads the order afresh, opens the matching edit screen, and reloads the list only if that screen
// reports a saved change. row is a copy, because it is replaced on the way and must last through
// the waits.
QCoro::Task<> SearchCustomerScreen::_editCustomer(CustomerItem row) {
    QPointer<SearchCustomerScreen> self(this);
    // The edit starts from the order as it is stored now, with the changes still waiting in the
    // write queue, not from the copy this page was loaded with: another desk, or this one, may
    // have changed it since. Without an answer from the server it starts from the row.
    if (m_openingEdit) co_return;
    {
        // One flag for the whole screen: a second click while the read is running opens no second
        // editor. It is cleared right after the wait, whatever the answer was.
        m_openingEdit = true;
        const QString path = CustomerService::itemPath(row);
        Json params = Json::object();
        params["user_id"] = CustomerListState::storedUserId().toStdString();
        auto reading = ApiService::instance().get(path, params);
        const ApiResponse r = co_await std::move(reading);
        if (!self) co_return;
        m_openingEdit = false;
        // The answer is used only if it came from the server, is an object and carries the same
        // id. Otherwise the edit goes on with the row as the page had it.
        if (r.ok() && r.fromServer() && r.data.is_object() && json::text(r.data, "id") == row.id) {
            // Cuts the path after its last slash: "a/b/17" becomes "a/b/", which is the range of
            // queued changes to look through.
            const QString under = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
            row = CustomerItem::fromJson(SyncService::withQueuedChanges(SyncService::queuedChanges(under), path, r.data), row.type);
            // Searched again by id, since the list may have been reloaded or shortened during the
            // wait. A row that is no longer on the page is edited all the same.
            const auto it = std::find_if(m_customers.begin(), m_customers.end(), [&](const CustomerItem& c) { return c.id == row.id; });
            if (it != m_customers.end()) {
                *it = row;
                m_table->updateRow(row);
            }
        }
    }
    QWidget* screen = nullptr;
    if (row.type == CustomerService::kPrescriptions) screen = customerscreens::editCustomer(row.id, row.rawJson());
    else if (row.type == CustomerService::kRepairing) screen = customerscreens::editRepair(row.id, row.rawJson());
    if (!screen) co_return;
    Navigator* nav = Navigator::of(this);
    if (!nav) {
        screen->deleteLater();
        co_return;
    }
    auto task = nav->pushForResult(screen);
    const QVariant result = co_await std::move(task);
    // Only a result of true counts as saved. Going back without saving leaves the list as it is
    // and costs no request.
    if (!self || result != QVariant(true)) co_return;
    auto reload = _fetchCustomers();
    co_await std::move(reload);
}

// Asks first, then deletes one record. The row leaves the page only when the service confirms the
// deletion, so what is shown does not run ahead of what is stored.
QCoro::Task<> SearchCustomerScreen::_deleteCustomer(CustomerItem row) {
    QPointer<SearchCustomerScreen> self(this);
    // The role is checked here too, not only by the button's presence.
    if (!CustomerListState::canDelete(m_role)) {
        context()->showSnackBar(QStringLiteral("Access Denied: Staff cannot delete customers."), 4000,
                                ScreenContext::Tone::Error);
        co_return;
    }
    const QString userId = CustomerListState::storedUserId();
    if (userId.isEmpty()) co_return;
    auto ask = ConfirmDialog::ask(this, {QStringLiteral("Delete Customer?"),
                                         QStringLiteral("Are you sure to delete ") + row.name + QStringLiteral("?"),
                                         QStringLiteral("Cancel"), QStringLiteral("Delete")});
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    auto task = CustomerService::deleteCustomer(row, userId);
    const DeleteResult result = co_await std::move(task);
    if (!self) co_return;
    if (result.outcome == DeleteResult::Outcome::Offline) {
        // Nothing was deleted and nothing waits to be: the row stays.
        context()->showSnackBar(trKey("delete_needs_connection"), 4000, ScreenContext::Tone::Warning);
        co_return;
    }
    if (!result.deleted()) co_return;
    // The list and the table drop the same row. If it stayed in m_customers, the next showTable()
    // would bring it back.
    std::erase_if(m_customers, [&](const CustomerItem& c) { return c.id == row.id; });
    m_table->removeRow(row.id);
    rebuild();
}

// Deletes the ticked customers one after another behind a single question. It ends in a reload
// when all went well, or in a count of what was left undone.
QCoro::Task<> SearchCustomerScreen::_deleteSelectedCustomers() {
    QPointer<SearchCustomerScreen> self(this);
    if (!CustomerListState::canDelete(m_role)) {
        context()->showSnackBar(QStringLiteral("Access Denied: Staff cannot delete customers."), 4000,
                                ScreenContext::Tone::Error);
        co_return;
    }
    // A copy taken before the question, so ticking other rows while it is open does not change
    // what is deleted.
    const QSet<QString> selected = selectedIds();
    if (selected.isEmpty()) co_return;
    // Only the selected rows of the page shown.
    std::vector<CustomerItem> rows;
    // Copies the rows in list order. The question counts these rows and not the selection: with 5
    // ids selected and 3 of them on this page, it asks about 3.
    for (const CustomerItem& c : m_customers)
        if (selected.contains(c.id)) rows.push_back(c);
    auto ask = ConfirmDialog::ask(
        this, {QStringLiteral("Delete Selected"),
               QStringLiteral("Are you sure you want to delete ") + QString::number(rows.size()) +
                   QStringLiteral(" selected customers?\n\nThis action cannot be undone."),
               QStringLiteral("Cancel"), QStringLiteral("Delete"), fa::warning, true});
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    const QString userId = CustomerListState::storedUserId();
    if (userId.isEmpty()) co_return;

    // Deletes one row and answers with an empty string for success or with the reason for a
    // failure. The lambda is itself a coroutine and reads self from the lambda object after its
    // wait, so that object has to outlive the run; it is kept in a local of this method for that.
    std::function<QCoro::Task<StepError>(const CustomerItem&)> step =
        [self](const CustomerItem& row) -> QCoro::Task<StepError> {
        const QString uid = CustomerListState::storedUserId();
        auto task = CustomerService::deleteCustomer(row, uid);
        const DeleteResult r = co_await std::move(task);
        // Tested before the general failure, so that a lost connection gives its own reason.
        if (r.outcome == DeleteResult::Outcome::Offline) co_return trKey("delete_needs_connection");
        if (!r.deleted()) co_return r.error.isEmpty() ? QStringLiteral("failed") : r.error;
        // Each row disappears as soon as it is deleted. If the third of five fails, the first two
        // are gone and three are still shown. With the screen closed only the lists are left
        // alone.
        if (self) {
            std::erase_if(self->m_customers, [&](const CustomerItem& c) { return c.id == row.id; });
            self->m_table->removeRow(row.id);
        }
        co_return QString();
    };
    // Awaited as a whole, so rows and step stay alive in this frame until the last deletion has
    // answered.
    auto run = runSequentially<CustomerItem>(rows, step);
    const BulkOutcome outcome = co_await std::move(run);
    if (!self) co_return;
    if (!outcome.ok()) {
        // Stopped at the failure: no reload, the selection stays.
        rebuild();
        context()->showSnackBar(trKey("bulk_delete_incomplete", {{QStringLiteral("failed"), QString::number(outcome.notDone())},
                                                                 {QStringLiteral("total"), QString::number(outcome.total)}}),
                                4000, ScreenContext::Tone::Error);
        co_return;
    }
    // The shortened page is filled up again from the server. Only after that is the selection
    // emptied, and the last rebuild() takes the delete button away.
    auto reload = _fetchCustomers();
    co_await std::move(reload);
    if (!self) co_return;
    m_table->model()->clearSelection();
    rebuild();
}

// Copies the screen's filters and sorting into a request, so that changes made while the export
// runs do not reach it. The page number is left out: the export reaches beyond the page on
// display.
QCoro::Task<> SearchCustomerScreen::_handleExportToExcel() {
    const QString userId = CustomerListState::storedUserId();
    if (userId.isEmpty()) co_return;
    CustomerExportRequest request;
    request.userId = userId;
    request.customerType = m_state.customerType;
    request.searchText = m_filters->searchField()->text().trimmed();
    request.genderFilter = m_state.genderFilter;
    request.fulfillmentFilter = m_state.fulfillmentFilter;
    request.birthdayFilter = m_state.birthdayFilter;
    request.statusFilter = m_state.statusFilter;
    request.sortBy = m_state.sortKey();
    request.sortAscending = m_state.sortAscending;
    request.fromDate = m_state.fromDate;
    request.toDate = m_state.toDate;
    auto task = ExportCustomerHelper::exportToExcel(this, context(), request);
    co_await std::move(task);
}

// Shows the new status at once and then asks the server. A conflict reloads the page, any other
// refusal or failure puts the old row back, and success replaces the row with the stored one. A
// completion goes on to record the payment and send the customer a message, strictly in that
// order. The row stays locked against further changes until the last step has ended.
QCoro::Task<> SearchCustomerScreen::_changeStatus(CustomerItem row, QString status) {
    QPointer<SearchCustomerScreen> self(this);
    const QString userId = CustomerListState::storedUserId();
    if (userId.isEmpty()) co_return;
    // One change of a row at a time: a second one while the first still runs could record the
    // balance-clearance sale twice.
    if (m_changing.contains(row.id)) co_return;
    // "delivered" is stored as "completed", so both choices go through the completion steps below.
    const QString picked = status == QLatin1String("delivered") ? QStringLiteral("completed") : status;
    const auto it = std::find_if(m_customers.begin(), m_customers.end(), [&](const CustomerItem& c) { return c.id == row.id; });
    if (it == m_customers.end()) co_return;
    // Kept for two uses: putting the row back after a failure, and recording the payment, which
    // needs the balance from before the completion.
    const CustomerItem before = *it;
    // Completing an order settles it: with 1500 still owed, changed shows 0 while before keeps the
    // 1500. Any other status leaves the balance alone.
    const CustomerItem changed = before.copyWith(picked, picked == QLatin1String("completed") ? 0.0 : row.balance);
    *it = changed;
    // Remembered by id on the screen and not only in the table, so the lock outlasts a reload of
    // the page.
    m_changing.insert(row.id);
    m_table->updateRow(changed);
    m_table->setRowBusy(row.id, true);
    // The row's control waits until the sale and the message are done too, whichever way this ends.
    const auto release = [self, id = row.id] {
        if (!self) return;
        self->m_changing.remove(id);
        self->m_table->setRowBusy(id, false);
    };
    auto task = CustomerService::updateStatus(changed, picked, userId);
    const QueueResult r = co_await std::move(task);
    if (!self) co_return;
    // Tested before the other refusals, since a conflict is one of them. Putting the old row back
    // would be wrong here: the page's copy is the outdated one, so the list is loaded again.
    if (r.outcome == QueueResult::Outcome::Refused && r.status == 409) {
        // The order has changed since this page read it: nothing was written, and nothing is
        // recorded for it. The page shows it as it is now.
        release();
        m_table->forgetPickedStatus(row.id);
        context()->showSnackBar(customeractions::saleType(row) == QLatin1String("repairing") ? trKey("repair_changed_reloaded")
                                                                                             : trKey("order_changed_reloaded"),
                                6000, ScreenContext::Tone::Warning);
        auto reload = _fetchCustomers();
        co_await std::move(reload);
        co_return;
    }
    if (r.outcome == QueueResult::Outcome::Refused || r.outcome == QueueResult::Outcome::Failed) {
        release();
        // The page may have changed during the wait, so the iterator from before is not used again
        // and the row is looked up by its id.
        const auto again = std::find_if(m_customers.begin(), m_customers.end(), [&](const CustomerItem& c) { return c.id == row.id; });
        if (again != m_customers.end()) *again = before;
        m_table->updateRow(before);
        m_table->forgetPickedStatus(row.id);
        context()->showSnackBar(QStringLiteral("Failed to update status: ") + r.message, 4000);
        co_return;
    }
    // The row is the order as the change left it (the server's answer, or what waits in the write
    // queue), so that a further change or an edit starts from it.
    {
        // When the change was sent, the server's answer carries the stored order under "data". If
        // it waits in the queue, or the answer holds no such object, the row is built from the
        // body that was to be sent.
        const Json* stored = r.sent() ? json::member(r.response.data, "data") : nullptr;
        const CustomerItem now = CustomerItem::fromJson(
            stored && stored->is_object() ? *stored : CustomerService::statusBody(changed, picked, userId), row.type);
        const auto at = std::find_if(m_customers.begin(), m_customers.end(), [&](const CustomerItem& c) { return c.id == row.id; });
        // A record that came back without this id does not replace the row; the one shown since
        // the click stays.
        if (now.id == row.id && at != m_customers.end()) {
            *at = now;
            m_table->updateRow(now);
        }
    }
    // Payment and message belong to completions only, so for any other status the row is free
    // again here.
    if (picked != QLatin1String("completed")) {
        release();
        co_return;
    }
    // A completion waiting in the write queue takes its payment with it: the payment waits behind
    // it, and goes aside with it, unsent, when the server refuses the completion at the replay.
    auto sale = _postSaleFromCustomer(before, r.queued() ? r.key : QString());
    // Awaited before the message is sent, because its result decides whether a success note may
    // cover what the payment had to say.
    const bool successMayFollow = co_await std::move(sale);
    if (!self) co_return;
    // Gets the changed row, whose balance is 0, while the payment above was worked out from the
    // old one.
    auto message = _sendOrderCompletedWhatsApp(changed, successMayFollow);
    co_await std::move(message);
    release();
}

// Records the payment that clears the order's balance. The result does not say whether money was
// recorded: it is false when a warning or error about the payment has just been shown and should
// stay readable. It is true for a payment kept in the queue, too.
QCoro::Task<bool> SearchCustomerScreen::_postSaleFromCustomer(CustomerItem row, QString queuedCompletion) {
    QPointer<SearchCustomerScreen> self(this);
    const QString userId = CustomerListState::storedUserId();
    if (userId.isEmpty()) co_return true;
    // The backend records what is still owed, from the sales it holds for the order or job
    // (whatever this page's copy says, and whoever may read those sales); the amount sent counts
    // only where it has no order of that serial with a total to work from.
    const Json body = customeractions::balanceClearanceSale(row, userId, customeractions::saleAmountFromRecord(row),
                                                            seams::clock().now().date());
    // A key means the completion itself is still queued, so the payment is placed behind it
    // instead of being sent ahead of it.
    if (!queuedCompletion.isEmpty()) {
        auto follow = SyncService::queueFollowing(body, QStringLiteral("/api/sales"), queuedCompletion);
        const std::optional<QString> failed = co_await std::move(follow);
        if (self && failed)
            context()->showSnackBar(trKey("completion_payment_failed", {{QStringLiteral("reason"), *failed}}), 6000,
                                    ScreenContext::Tone::Error);
        co_return true;
    }
    auto task = ApiService::instance().post(QStringLiteral("/api/sales"), body);
    const ApiResponse r = co_await std::move(task);
    if (!self) co_return true;
    const bool repair = customeractions::saleType(row) == QLatin1String("repairing");
    // Shared by two answers that mean the same thing: a conflict, and a success that brings no
    // stored sale.
    const auto nothingOwed = [&] {
        context()->showSnackBar(repair ? trKey("repair_payment_already_recorded") : trKey("order_payment_already_recorded"),
                                4000, ScreenContext::Tone::Warning);
        return false;
    };
    if (!r.ok()) {
        logLine(lcUi, QStringLiteral("Error posting sale: ") + r.errorText);
        // The backend holds the order's payments at what it costs: this one was recorded before.
        if (r.error == ApiResponse::Error::ErrorAnswer && r.status == 409) co_return nothingOwed();
        // The server's own message is preferred as the reason; the general error text stands in
        // when there is none.
        context()->showSnackBar(trKey("completion_payment_failed", {{QStringLiteral("reason"), r.message().isEmpty() ? r.errorText : r.message()}}),
                                6000, ScreenContext::Tone::Error);
        co_return false;
    }
    // Kept in the write queue: the replay records it, and the queue says so.
    if (!r.fromServer()) co_return true;
    const Json* stored = r.data.is_object() ? json::member(r.data, "data") : nullptr;
    if (!stored || !stored->is_object()) co_return nothingOwed();
    const QString currency = Preferences::instance().stringOr(QLatin1String(prefkeys::currency), QStringLiteral("PKR"));
    // Shows the amount from the stored sale and not the one sent, since the backend works out what
    // was still owed.
    context()->showSnackBar(trKey("completion_payment_recorded",
                                  {{QStringLiteral("amount"), readingdir::ownDirection(pos::money(currency, json::number(*stored, "amount")))},
                                   {QStringLiteral("name"), row.name}}),
                            4000, ScreenContext::Tone::Success);
    co_return true;
}

// Sends the completion message through the gateway if the setting is on, the gateway is connected
// and there is a number; otherwise it ends quietly. showSuccess is the payment step's result.
QCoro::Task<> SearchCustomerScreen::_sendOrderCompletedWhatsApp(CustomerItem row, bool showSuccess) {
    QPointer<SearchCustomerScreen> self(this);
    // Automatic and in the background: whatever goes wrong ends up in the debug log only.
    try {
        const QString shopId = customeractions::gatewayShopId();
        // A row without any number ends here, before the gateway is asked for its status.
        if (row.whatsappNumber.isEmpty() && row.contactNumber.isEmpty()) co_return;
        const QString phone = customeractions::messagePhone(row);
        WhatsAppService& wa = WhatsAppService::instance();
        const bool enabled = wa.isAutoCompletionEnabled();
        auto status = wa.getStatus(shopId);
        const Json answer = co_await std::move(status);
        if (!WhatsAppService::isConnected(answer)) co_return;
        if (!enabled || phone.isEmpty()) co_return;
        // The balance is passed as 0, because the order has just been settled. The pickup reminder
        // passes the amount still owed.
        const QString text =
            customeractions::fillTemplate(wa.getOrderCompletionTemplate(), customeractions::messageValues(row, 0));
        auto send = wa.sendMessage(text, phone, shopId);
        const bool sent = co_await std::move(send);
        if (!self) co_return;
        // A warning or an error about the completion's payment stays readable: the message went
        // out all the same, and the list says nothing over it.
        if (sent && !showSuccess) co_return;
        if (sent)
            context()->showSnackBar(
                trKey("order_completed_sent", {{QStringLiteral("phone"), readingdir::phoneNumber(QLatin1Char('+') + phone)}}), 4000,
                ScreenContext::Tone::Success);
        else context()->showSnackBar(QStringLiteral("⚠️ WhatsApp Gateway dispatch failed."), 4000, ScreenContext::Tone::Warning);
    } catch (const std::exception& e) {
        // An exception ends here, so _changeStatus still reaches its release() and the row does
        // not stay locked.
        logLine(lcUi, QStringLiteral("Error sending completion WhatsApp: ") + QString::fromUtf8(e.what()));
    }
}

// Tells the customer that the order is ready, first through the gateway and otherwise by opening
// WhatsApp with the same text. The user asked for this one, so a missing number or a failed
// sending is shown and not only logged.
QCoro::Task<> SearchCustomerScreen::_sendPickupReminder(CustomerItem row) {
    QPointer<SearchCustomerScreen> self(this);
    const QString shopId = customeractions::gatewayShopId();
    if (row.whatsappNumber.isEmpty() && row.contactNumber.isEmpty()) {
        context()->showSnackBar(QStringLiteral("No phone number available for this customer."), 4000);
        co_return;
    }
    const QString phone = customeractions::messagePhone(row);
    WhatsAppService& wa = WhatsAppService::instance();
    // Made before the waits, so both ways of sending use the same words and the same balance.
    const QString text = customeractions::fillTemplate(wa.getOrderReadyTemplate(), customeractions::messageValues(row, row.balance));
    auto status = wa.getStatus(shopId);
    const Json answer = co_await std::move(status);
    if (!self) co_return;
    // Without a connection or a usable number the gateway is passed over without a message, and
    // WhatsApp is opened straight away.
    if (WhatsAppService::isConnected(answer) && !phone.isEmpty()) {
        auto send = wa.sendMessage(text, phone, shopId);
        const bool sent = co_await std::move(send);
        if (!self) co_return;
        if (sent) {
            context()->showSnackBar(QStringLiteral("✅ Order Ready notification sent to +") + phone + QStringLiteral("!"), 4000,
                                    ScreenContext::Tone::Success);
            // Stops here after a success; going on would open WhatsApp for a message already sent.
            co_return;
        }
        context()->showSnackBar(QStringLiteral("⚠️ Gateway dispatch failed. Opening WhatsApp Web..."), 4000,
                                ScreenContext::Tone::Warning);
    }
    // Reached when the gateway was not used or did not send. The callback holds the guarded
    // pointer, as it may outlive the screen.
    launchWhatsApp(
        [self](const QString& t) {
            if (self) self->context()->showSnackBar(t, 4000, ScreenContext::Tone::Error);
        },
        phone, text);
}
