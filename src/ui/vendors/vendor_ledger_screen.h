#pragma once

#include "core/json.h"
#include "core/paged_list.h"
#include "ui/vendors/vendor_ui.h"
#include "ui/widgets/record_table_model.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>
#include <optional>

class PagedTableView;
class PagerBar;
class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

// One vendor's ledger: name and phone, the balance the shop owes it, bills and payments to add,
// the kind and date filters, and the entries 15 a page, each to view or delete. The balance
// starts from the vendor record and moves with every entry this screen adds or deletes; the
// vendor list reloads when the screen closes.
class VendorLedgerScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 15;

    explicit VendorLedgerScreen(Json vendor, QWidget* parent = nullptr);
    ~VendorLedgerScreen() override;

    QCoro::Task<> _fetchLedger(bool resetPage = false);
    QCoro::Task<> _deleteEntry(Json entry);
    // Opens the entry dialog for "Purchase" or "Payment" and returns at once.
    void _showAddEntryDialog(const QString& type);
    void _showEntryDetailsDialog(const Json& entry);
    static QString _generateTrackingId();

    const Json& vendor() const { return m_vendor; }
    double currentBalance() const { return m_currentBalance; }
    // Moves the shown balance by a saved entry: a payment lowers it, any other kind raises it.
    void applyEntry(const QString& type, double amount);
    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    QString typeFilter() const { return m_type; }
    std::optional<QDate> fromDate() const { return m_from; }
    std::optional<QDate> toDate() const { return m_to; }
    const std::vector<Json>& rows() const { return m_rows; }
    RecordTableModel<Json>* model() const { return m_model; }
    PagedTableView* table() const { return m_view; }
    PagerBar* pager() const { return m_pager; }
    QLabel* balanceLabel() const { return m_balance; }
    QLabel* emptyLabel() const { return m_emptyText; }
    QComboBox* typeBox() const { return m_typeBox; }
    QPushButton* fromChip() const { return m_fromChip; }
    QPushButton* toChip() const { return m_toChip; }
    QToolButton* fromClear() const { return m_fromClear; }
    QToolButton* toClear() const { return m_toClear; }

signals:
    // A load ended (shown or failed); dropped loads say nothing.
    void loadFinished();
    void balanceChanged(double balance);

private:
    void buildUi();
    void retranslate();
    void refresh();
    void showBalance();
    QWidget* _buildDateFilter(QPushButton*& chip, QToolButton*& clear, const char* name);
    void updateDateChips();
    QCoro::Task<> pickDate(bool from);
    std::vector<RecordColumn<Json>> columns() const;

    Json m_vendor;
    vendorui::AppBar m_appBar;
    QLabel* m_name = nullptr;
    QLabel* m_phone = nullptr;
    QLabel* m_balanceCaption = nullptr;
    QLabel* m_balance = nullptr;
    QPushButton* m_addBill = nullptr;
    QPushButton* m_addPayment = nullptr;
    QComboBox* m_typeBox = nullptr;
    QPushButton* m_fromChip = nullptr;
    QToolButton* m_fromClear = nullptr;
    QPushButton* m_toChip = nullptr;
    QToolButton* m_toClear = nullptr;
    QToolButton* m_refresh = nullptr;
    QStackedLayout* m_body = nullptr;
    QWidget* m_progress = nullptr;
    QLabel* m_emptyText = nullptr;
    PagedTableView* m_view = nullptr;
    RecordTableModel<Json>* m_model = nullptr;
    PagerBar* m_pager = nullptr;

    LoadSequencer m_loads;
    double m_currentBalance = 0;
    bool m_loading = false;
    QString m_type = QStringLiteral("All");
    std::optional<QDate> m_from;
    std::optional<QDate> m_to;
    int m_page = 1;
    qint64 m_total = 0;
    std::vector<Json> m_rows;
};
