#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "services/repair_receipt_pdf.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class ScreenTopBar;

// One repair job as a receipt on screen, read from the backend when the screen opens, from
// which its A5 receipt is printed or saved as a PDF. The customer list's view action for a repair
// row pushes it; the back arrow (or, while loading and when nothing was found, the back button)
// pops it without a result.
class RepairingCustomerReceiptScreen : public QWidget {
    Q_OBJECT
public:
    explicit RepairingCustomerReceiptScreen(QString id, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const std::optional<Json>& job() const { return m_job; }
    // Why no job is shown when it could not be loaded (offline, or the failure); unset when the
    // server answered that there is none.
    const std::optional<NotLoaded>& notLoaded() const { return m_notLoaded; }
    QString shopName() const { return m_shopName; }
    QString shopAddress() const { return m_shopAddress; }
    QString shopContactNumber() const { return m_shopContactNumber; }
    // The control that leaves the screen in its present state (bar arrow or back button).
    QWidget* backControl() const;
    QPushButton* printButton() const { return m_print; }
    QPushButton* downloadButton() const { return m_download; }

    // The stored date's day as "dd-MM-yyyy" ("" stays ""; a text of another form unchanged).
    static QString _formatDate(const QString& text);
    // Whether the "dd-MM-yyyy" day has begun by the clock seam's now (the due day counts).
    static bool _isOverdue(const QString& text);

    // The receipt PDF of `job` with the screen's shop details and `symbol`.
    QCoro::Task<repairpdf::Built> _generatePdf(Json job, QString symbol);
    QCoro::Task<> _printReceipt(Json job, QString symbol);
    QCoro::Task<> _downloadReceipt(Json job, QString name, QString symbol);

signals:
    // The job read has ended, whatever its outcome (tests wait for it).
    void loadFinished();
    // A print or save has ended, however it ended (tests wait for it).
    void flowFinished();

private:
    QCoro::Task<> _fetchRepairingData();
    void _fetchShopDetails();
    void showState();
    void buildReceipt();
    void leave();
    void showError(const QString& text);
    QWidget* _infoLine(const QString& label, const QString& value, std::optional<QColor> valueColor = std::nullopt);

    QString m_id;
    QString m_shopName = QStringLiteral("Shop Name");
    QString m_shopAddress = QStringLiteral("Shop Address Not Available");
    QString m_shopContactNumber = QStringLiteral("Contact Number Not Available");
    std::optional<Json> m_job;
    std::optional<NotLoaded> m_notLoaded;
    QLabel* m_none = nullptr;
    bool m_loading = true;
    bool m_busy = false;

    QStackedLayout* m_stack = nullptr;
    QPushButton* m_loadingBack = nullptr;
    QPushButton* m_emptyBack = nullptr;
    ScreenTopBar* m_bar = nullptr;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_download = nullptr;
};
