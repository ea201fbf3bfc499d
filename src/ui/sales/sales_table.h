#pragma once

#include "core/json.h"
#include "ui/widgets/record_table_model.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>

class AppCircularLoader;
class PagedTableView;
class PagerBar;
class QStackedLayout;

// One page of sales as the sales screen loaded it: the tick column, name, contact, serial,
// amount, date, type and the row actions (view the receipt, WhatsApp, the receipt PDF, delete),
// with the pager below. It holds no rows of its own beyond what the screen gave it; every choice
// goes back as a signal. Its own state is the sort mark, which outlives new pages.
class SalesTable : public QWidget {
    Q_OBJECT
public:
    struct Page {
        std::vector<Json> rows;
        int page = 0;
        int pageSize = 20;
        qint64 total = 0;
        QSet<QString> selected;
        QString identity; // a new identity starts the scroll positions again
        QString notLoaded; // not empty: the list could not be loaded, and this says why
    };

    explicit SalesTable(QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    void setPage(Page page);

    RecordTableModel<Json>* model() const { return m_model; }
    PagedTableView* view() const { return m_view; }
    PagerBar* pager() const { return m_pager; }
    int sortColumn() const { return m_sortColumn; }
    bool sortAscending() const { return m_ascending; }

    // The model column of a named column ("name", "amount", "actions", ...); -1 when absent.
    int columnOf(const QString& headerKey) const;

    QCoro::Task<> downloadReceipt(Json row);
    QCoro::Task<> confirmDelete(Json row);
    void _openWhatsApp(const QString& contact);
    void _handleSort(int column, bool ascending);

signals:
    void pageChosen(int page);
    void pageSizeChosen(int size);
    void sortChosen(int column, bool ascending);
    void deleteRequested(const QString& id);
    void selectionToggled(const QString& id, bool selected);
    // A receipt's download ended (tests wait for it).
    void receiptHandled();

private:
    std::vector<RecordColumn<Json>> buildColumns();
    void refreshCurrency();

    RecordTableModel<Json>* m_model = nullptr;
    PagedTableView* m_view = nullptr;
    PagerBar* m_pager = nullptr;
    AppCircularLoader* m_loader = nullptr;
    QWidget* m_tableHost = nullptr;
    QStackedLayout* m_stack = nullptr;
    Page m_page;
    bool m_loading = false;
    int m_sortColumn = -1;
    bool m_ascending = true;
    bool m_syncing = false;
};
