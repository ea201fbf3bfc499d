/*
 * Declares the staff screen with its state and the widgets that its fetch, layout and dialog steps
 * share. The fetch writes the rows, the owner id and the failure reason, and the page choice is
 * derived from these together with the loading flag.
 */
#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "ui/shell/auth_widgets.h"

#include <QCoroTask>

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// Home-frame entry 7 ("Staff & Branches", owners and admins): the shop's staff accounts as
// cards, with adding, viewing, editing and removing.
class StaffManagementScreen : public authui::Background {
    Q_OBJECT
public:
    explicit StaffManagementScreen(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const Json& staffList() const { return m_staff; }
    QString ownerId() const { return m_ownerId; }
    int columnCount() const { return m_columns; }
    // The card of row i (its buttons: viewDetailsButton, editStaffButton, removeStaffButton).
    QWidget* card(int row) const;
    QPushButton* addButton() const { return m_add; }

    QCoro::Task<void> _fetchStaff();
    QCoro::Task<void> _deleteStaff(QString id, QString name);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setLoading(bool loading);
    void showList();
    void layoutCards();
    QWidget* _buildStaffCard(const Json& row, int index);
    void _showSnack(const QString& text, bool isError = false);
    void _showMessageDialog(const QString& title, const QString& message, bool isError = false);
    void _showStaffFormDialog(std::optional<Json> existingStaff = std::nullopt);

    bool m_loading = false;
    // Starts as an empty array and is replaced whole by a successful fetch.
    Json m_staff = Json::array();
    // Holds why the last fetch brought no list, and is empty when there is nothing to report.
    std::optional<NotLoaded> m_notLoaded;
    QLabel* m_noStaffText = nullptr;
    QLabel* m_notLoadedText = nullptr;
    QString m_ownerId;
    // Written by layoutCards() from the width at hand.
    int m_columns = 1;
    // Same order as m_staff; the widgets are children of m_gridHost.
    QList<QWidget*> m_cards;

    QPushButton* m_add = nullptr;
    QStackedWidget* m_pages = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_gridHost = nullptr;
    QGridLayout* m_grid = nullptr;
};
