#pragma once

#include "core/paged_list.h"
#include "models/customer_item.h"
#include "ui/widgets/record_table_model.h"

#include <QHash>
#include <QSet>
#include <QWidget>

class PagedTableView;
class PagerBar;

// The body of the customer list: one page of orders as a table (tick, name, contact, serial,
// balance, status, fulfilment, date, the kind with "All Customers", actions) and the pager. It
// owns no business data: the screen hands it the page, the numbers, the sort, the selection
// and the role, and every choice goes back as a signal.
class CustomersTable : public QWidget {
    Q_OBJECT
public:
    struct Page {
        std::vector<CustomerItem> customers;
        qint64 total = 0;
        PageWindow window;
        QString customerType;
        int sortIndex = 5;
        bool sortAscending = false;
        int currentPage = 0;
        int rowsPerPage = 10;
        bool canDelete = false;
    };

    explicit CustomersTable(QWidget* parent = nullptr);

    // A new page (after a load): new statuses picked, scroll positions at the start.
    void setPage(Page page);
    // The same page with a changed row (a status change shown at once, or put back).
    void updateRow(const CustomerItem& row);
    void removeRow(const QString& id);
    // A row's status control is disabled while its change runs.
    void setRowBusy(const QString& id, bool busy);
    // Drops the status picked in a row, so that the row's own status shows again.
    void forgetPickedStatus(const QString& id);

    RecordTableModel<CustomerItem>* model() const { return m_model; }
    PagedTableView* view() const { return m_view; }
    PagerBar* pager() const { return m_pager; }
    // The model column of a named column ("name", "status", "actions", "type", ...); -1 when absent.
    int columnOf(const QString& headerKey) const;

signals:
    void selectToggled(const QString& id, bool selected);
    void sortRequested(int sortIndex, bool ascending);
    void statusChangeRequested(const CustomerItem& row, const QString& status);
    void whatsAppRequested(const CustomerItem& row);
    void pickupReminderRequested(const CustomerItem& row);
    void viewRequested(const CustomerItem& row);
    void editRequested(const CustomerItem& row);
    void deleteRequested(const CustomerItem& row);
    void prevPageRequested();
    void nextPageRequested();
    void rowsPerPageChanged(int rowsPerPage);

private:
    std::vector<RecordColumn<CustomerItem>> buildColumns(bool withKind, bool canDelete);
    QString shownStatusOf(const CustomerItem& row) const;

    RecordTableModel<CustomerItem>* m_model = nullptr;
    PagedTableView* m_view = nullptr;
    PagerBar* m_pager = nullptr;
    Page m_page;
    QHash<QString, QString> m_statusOverrides;
    QSet<QString> m_busy;
};
