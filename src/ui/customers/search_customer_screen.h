#pragma once

#include "core/api_service.h"
#include "core/paged_list.h"
#include "models/customer_item.h"
#include "services/customer_list_state.h"
#include "services/screen_context.h"
#include "ui/customers/due_today_dialog.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class AppCircularLoader;
class CustomersTable;
class FiltersBar;
class QLabel;
class QStackedLayout;
class QToolButton;

// Screen 2 of the home frame, "Search Customer": the shop's glasses orders and repair jobs as
// one list, a page at a time. It holds every filter, the sort, the paging and the selection; the
// filters bar and the table only show them and report choices back.
class SearchCustomerScreen : public QWidget {
    Q_OBJECT
public:
    explicit SearchCustomerScreen(QWidget* parent = nullptr);
    ~SearchCustomerScreen() override;

    // The page load: answers whether it succeeded (a superseded or refused load answers false).
    QCoro::Task<bool> _fetchCustomers();
    void _loadRole();
    QCoro::Task<> _nextPage();
    QCoro::Task<> _prevPage();
    QCoro::Task<> _viewCustomer(CustomerItem row);
    QCoro::Task<> _editCustomer(CustomerItem row);
    QCoro::Task<> _deleteCustomer(CustomerItem row);
    QCoro::Task<> _deleteSelectedCustomers();
    QCoro::Task<> _handleExportToExcel();
    QCoro::Task<> _changeStatus(CustomerItem row, QString status);
    // amount: what is still owed; completedBefore: the row was completed on this page before,
    // so a sale of 0 would only repeat the first one.
    // Records what the completed order or job still owes (the backend works it out); answers
    // whether what it showed may give way to a later message of success (false after a warning
    // or an error, which stays readable for its time).
    QCoro::Task<bool> _postSaleFromCustomer(CustomerItem row, QString queuedCompletion = {});
    QCoro::Task<> _sendOrderCompletedWhatsApp(CustomerItem row, bool showSuccess = true);
    QCoro::Task<> _sendPickupReminder(CustomerItem row);
    QCoro::Task<> _fetchDueToday();
    void _showDueTodayDialog();
    const std::vector<CustomerItem>& dueTodayCustomers() const { return m_dueToday; }
    // Why the latest due-today load brought nothing (unset once one succeeds).
    const std::optional<NotLoaded>& dueTodayNotLoaded() const { return m_dueNotLoaded; }
    QToolButton* dueTodayBell() const { return m_bell; }
    QLabel* dueTodayBadge() const { return m_badge; }

    // State, for the screen's own parts and tests.
    const CustomerListState& state() const { return m_state; }
    const std::vector<CustomerItem>& customers() const { return m_customers; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    bool hasNextPage() const { return m_hasNext; }
    bool hasPrevPage() const { return m_hasPrev; }
    QString role() const { return m_role; }
    QSet<QString> selectedIds() const;
    PageWindow pageWindow() const;

    FiltersBar* filtersBar() const { return m_filters; }
    CustomersTable* table() const { return m_table; }

signals:
    // After each load has been shown (or has failed).
    void loadFinished(bool ok);

private:
    void rebuild();
    void updateBell();
    void fillDueTodayDialog();
    void showTable();
    QCoro::Task<> reloadFromFirstPage();
    void onFilterPicked(const QString& filter, const QString& value);
    ScreenContextPtr context();

    CustomerListState m_state;
    QString m_role = QStringLiteral("staff");
    bool m_loading = false;
    bool m_hasNext = true;
    bool m_hasPrev = false;
    std::vector<CustomerItem> m_customers;
    qint64 m_total = 0;
    LoadSequencer m_loads;
    // Rows whose status change runs; their control waits.
    QSet<QString> m_changing;
    // An edit is being opened (its order read): a second press opens nothing more.
    bool m_openingEdit = false;
    std::vector<CustomerItem> m_dueToday;
    std::optional<NotLoaded> m_dueNotLoaded;
    bool m_dueLoaded = false; // a due-today load has succeeded
    LoadSequencer m_dueLoads;
    // The due-today dialog while it is open; filled in when it opened before the list came.
    QPointer<DueTodayDialog> m_dueDialog;
    QToolButton* m_bell = nullptr;
    QLabel* m_badge = nullptr;

    QLabel* m_title = nullptr;
    FiltersBar* m_filters = nullptr;
    CustomersTable* m_table = nullptr;
    AppCircularLoader* m_loader = nullptr;
    QStackedLayout* m_body = nullptr;
};
