#pragma once

#include "services/screen_context.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

// What the customer list hands to the export when its export button is pressed.
struct CustomerExportRequest {
    QString userId;
    QString customerType;
    QString searchText;
    QString genderFilter = QStringLiteral("All");
    QString fulfillmentFilter = QStringLiteral("All");
    QString birthdayFilter = QStringLiteral("All");
    QString statusFilter = QStringLiteral("All");
    QString sortBy = QStringLiteral("date");
    bool sortAscending = false;
    std::optional<QDateTime> fromDate;
    std::optional<QDateTime> toDate;
};

// "Export Customers Data": its own date range (starting as the screen's), then Cancel or Export.
class ExportCustomersDialog : public QDialog {
    Q_OBJECT
public:
    ExportCustomersDialog(std::optional<QDateTime> from, std::optional<QDateTime> to, QWidget* parent = nullptr);

    std::optional<QDateTime> fromDate() const { return m_from; }
    std::optional<QDateTime> toDate() const { return m_to; }
    void setRange(std::optional<QDateTime> from, std::optional<QDateTime> to);

    QPushButton* fromBox() const { return m_fromBox; }
    QPushButton* toBox() const { return m_toBox; }
    QPushButton* clearRange() const { return m_clear; }
    QPushButton* exportButton() const { return m_export; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* rangeLine() const { return m_range; }

private:
    void refresh();
    QCoro::Task<> pickFrom();
    QCoro::Task<> pickTo();

    std::optional<QDateTime> m_from;
    std::optional<QDateTime> m_to;
    QPushButton* m_fromBox = nullptr;
    QPushButton* m_toBox = nullptr;
    QWidget* m_rangeRow = nullptr;
    QLabel* m_range = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_cancel = nullptr;
};

class ExportCustomerHelper {
public:
    // Asks in the dialog, fetches up to 10000 matching rows, builds the records and hands them to
    // the spreadsheet export; tells the user through context.
    static QCoro::Task<> exportToExcel(QWidget* screen, ScreenContextPtr context, CustomerExportRequest request);
};
