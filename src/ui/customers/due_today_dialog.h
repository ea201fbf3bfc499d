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
// notice actions. Built from the list at the moment it opens; opened while the list is still
// loading it says so, and its owner fills it in once the load ends (setList).
class DueTodayDialog : public QDialog {
    Q_OBJECT
public:
    // notLoaded: why the latest load of the list failed; the rows are then those of an earlier
    // load (none when there was none), and the dialog says that the list is not loaded rather
    // than "All Clear!".
    DueTodayDialog(std::vector<CustomerItem> rows, const QDate& today, QWidget* parent = nullptr,
                   std::optional<NotLoaded> notLoaded = std::nullopt);

    // The list is being loaded: the dialog says so, with no count and no rows.
    void setLoading();
    bool isLoading() const { return m_loading; }
    // The list as loaded (notLoaded as in the constructor): the dialog shows it in place of what
    // it showed before.
    void setList(std::vector<CustomerItem> rows, std::optional<NotLoaded> notLoaded = std::nullopt);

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
    // Builds what stands under the head (rows, "All Clear!", not loaded or loading) anew.
    void rebuild(const std::optional<NotLoaded>& notLoaded);

    std::vector<CustomerItem> m_rows;
    bool m_loading = false;
    class QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    class QLabel* m_count = nullptr;
    QPushButton* m_close = nullptr;
    QScrollArea* m_scroll = nullptr;
};
