#pragma once

#include "core/api_service.h"
#include "models/customer_item.h"

#include <QDate>
#include <QDialog>
#include <functional>
#include <optional>
#include <vector>

class QPushButton;
class QScrollArea;

// "Today's Due Deliveries": the pending orders due today, each with view, call and WhatsApp
// notice actions. Built from the list at the moment it opens; it does not follow later changes.
class DueTodayDialog : public QDialog {
    Q_OBJECT
public:
    // notLoaded: why the latest load of the list failed; the rows are then those of an earlier
    // load (none when there was none), and the dialog says that the list is not loaded rather
    // than "All Clear!".
    DueTodayDialog(std::vector<CustomerItem> rows, const QDate& today, QWidget* parent = nullptr,
                   std::optional<NotLoaded> notLoaded = std::nullopt);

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
