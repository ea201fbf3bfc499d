#pragma once

#include "core/json.h"
#include "platform/pdf_document.h"
#include "ui/widgets/fa_icon.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;
class ToggleSwitch;

// One glasses order as a receipt preview, from which its receipt is printed or saved as a PDF
// on a 57 mm or 80 mm roll, A4 or A5, with or without the eye examination. Opened by the view
// action of the customer list (and its due-today list) and after an order is saved; it reads and
// sends nothing on the backend. Pushed on the navigator; the back arrow pops it.
class CustomerDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit CustomerDetailScreen(Json order, QWidget* parent = nullptr);

    const Json& order() const { return m_order; }
    bool isLoaded() const { return m_loaded; }
    int selectedPaper() const { return m_selectedPaper; }
    bool eyeExam() const { return m_eyeExam; }
    QString currency() const { return m_currency; }
    std::optional<QString> logoFile() const { return m_logoFile; }

    // The two flows behind the buttons; each press runs one with the paper and switch as they
    // are at that moment.
    QCoro::Task<> _printReceipt();
    QCoro::Task<> _downloadReceipt();

signals:
    // A print or save flow has ended, however it ended (tests wait for it).
    void flowFinished();

private:
    void _loadShopDetails();
    void _loadLogoFile();
    void _loadCurrency();
    std::optional<QByteArray> _loadLogoBytes() const;
    // The receipt for `format` with the screen's shop, logo, currency and eye-exam switch as they
    // are now, and its bytes; nullopt (and the reason in the snack bar) when it could not be made.
    struct BuiltReceipt {
        pdf::PdfDocument document;
        QByteArray bytes;
    };
    QCoro::Task<std::optional<BuiltReceipt>> buildReceipt(seams::PageFormat format);
    void showError(const QString& text);
    void rebuild();

    QWidget* _detailText(const QString& labelKey, const QString& value, bool isAlert = false, bool throwsTeal = false);
    QWidget* _financeText(const QString& labelKey, const QString& value, bool isTotal = false);
    QWidget* _buildPreviewCard(QWidget* content, const FaIconData& icon, const QString& title);
    QWidget* _buildEyeDetailsPreview();

    Json m_order;
    QString m_shopName = QStringLiteral("Shop Name");
    QString m_shopAddress = QStringLiteral("Shop Address Not Available");
    QString m_shopContactNumber = QStringLiteral("Contact Number Not Available");
    bool m_loaded = false;
    std::optional<QString> m_logoFile;
    bool m_eyeExam = true;
    int m_selectedPaper;
    QString m_currency = QStringLiteral("PKR");

    QStackedLayout* m_stack = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};
