#pragma once

#include "core/json.h"

#include <QWidget>

class QBoxLayout;
class QScrollArea;
class RepairingCustomerForm;
class RepairingStatsPanel;
class ScreenTopBar;

// Home-frame entry 3: a new repair job beside the repair figures. Up to 600 wide the figures
// stand below the form; wider, beside it (260 wide up to 1024, 340 above).
class AddRepairingCustomerScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddRepairingCustomerScreen(QWidget* parent = nullptr);
    RepairingCustomerForm* form() const { return m_form; }
    RepairingStatsPanel* panel() const { return m_panel; }
    bool isStacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrange();
    RepairingCustomerForm* m_form;
    RepairingStatsPanel* m_panel;
    QBoxLayout* m_row = nullptr;
    bool m_stacked = false;
};

// One stored repair job in the form, the figures beside it (two thirds and one third). Pops its
// route with true once the form has saved the change (sent or kept in the write queue), without
// a result when the user goes back. A change refused because the job changed after it was read
// pops with true too, so that the list loads the job as it is now.
class EditRepairingCustomerScreen : public QWidget {
    Q_OBJECT
public:
    EditRepairingCustomerScreen(QString id, Json record, QWidget* parent = nullptr);
    RepairingCustomerForm* form() const { return m_form; }
    RepairingStatsPanel* panel() const { return m_panel; }
    QWidget* backButton() const;

    // `_formatDate`: an ISO 8601 date or date-time as "dd/MM/yyyy", else "".
    static QString _formatDate(const Json* value);

signals:
    void finished(QVariant result);

private:
    void close(const QVariant& result);
    ScreenTopBar* m_bar;
    RepairingCustomerForm* m_form;
    RepairingStatsPanel* m_panel;
};
