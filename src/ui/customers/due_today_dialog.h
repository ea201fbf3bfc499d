#pragma once

#include "models/customer_item.h"

#include <QDate>
#include <QDialog>
#include <functional>
#include <vector>

class QPushButton;
class QScrollArea;

// "Today's Due Deliveries": the pending orders due today, each with view, call and WhatsApp
// notice actions. Built from the list at the moment it opens; it does not follow later changes.
class DueTodayDialog : public QDialog {
    Q_OBJECT
public:
    DueTodayDialog(std::vector<CustomerItem> rows, const QDate& today, QWidget* parent = nullptr);

    int rowCount() const { return int(m_rows.size()); }
    // The action button of a row: "view", "call" or "whatsapp".
    QPushButton* actionButton(int row, const QString& action) const;
    QPushButton* closeButton() const { return m_close; }
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    void viewRequested(const CustomerItem& row);
    void callRequested(const CustomerItem& row);
    void noticeRequested(const CustomerItem& row);

private:
    std::vector<CustomerItem> m_rows;
    QPushButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
};
