#pragma once

#include "ui/widgets/card_dialog.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ToggleSwitch;
namespace authui {
class LoadingButton;
}

// The pairing-code dialog: dialling code and number, the requesting guard, the code box.
class PairingCodeDialog : public CardDialog {
    Q_OBJECT
public:
    PairingCodeDialog(QWidget* context, QString shopId);
    QString dialCode() const { return m_dial; }
    QString flag() const { return m_flag; }
    std::optional<QString> pairingCode() const { return m_code; }
    bool isRequesting() const { return m_requesting; }
    void setCountry(const QString& dial, const QString& flag);

private:
    QCoro::Task<void> generate();
    QCoro::Task<void> pickCountry();
    void refresh();

    QString m_shopId;
    QString m_dial = QStringLiteral("92");
    QString m_flag;
    std::optional<QString> m_code;
    bool m_requesting = false;
    QPushButton* m_country = nullptr;
    QLineEdit* m_phone = nullptr;
    QWidget* m_codeBox = nullptr;
    QLabel* m_codeLabel = nullptr;
    authui::LoadingButton* m_generate = nullptr;
};

// The country list as a sheet: a search field ("Search country...") over the list; choosing a
// country closes it with that country.
class CountryPickerSheet : public CardDialog {
    Q_OBJECT
public:
    explicit CountryPickerSheet(QWidget* context);
    QString chosenDial() const { return m_dial; }
    QString chosenFlag() const { return m_flag; }
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }

private:
    void fill(const QString& query);
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QString m_dial;
    QString m_flag;
};

// The template editor of one automation row.
class TemplateEditorDialog : public CardDialog {
    Q_OBJECT
public:
    // `storedTooLong`: the gateway holds a text for this template too long to be used (the editor
    // says so above the text it shows).
    TemplateEditorDialog(QWidget* context, const QString& titleKey, const QString& text, QString defaultText,
                         std::function<bool(const QString&)> store, bool storedTooLong = false);
    QPlainTextEdit* editor() const { return m_editor; }
    QString previewText() const;
    // Puts the tag at the cursor (over a selection), or at the end when the field never had one.
    void insertTag(const QString& tag);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updatePreview();
    void save();

    QString m_default;
    std::function<bool(const QString&)> m_store;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_preview = nullptr;
    bool m_hadCursor = false;
};

// The messaging settings under the shop profile: the gateway link of the shop (by QR code or
// pairing code), the test message, unlink and reset, and the five automatic messages with their
// switches and templates; the eye check-up row also starts the reminder run. The shop is the
// stored owner id (`user_id`); without one the card sends nothing.
class WhatsAppSettingsCard : public QWidget {
    Q_OBJECT
public:
    explicit WhatsAppSettingsCard(QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    bool isLinked() const { return m_linked; }
    // False when the gateway's last status answer could not be read: the link state is unknown.
    bool statusRead() const { return m_statusRead; }
    std::optional<QString> linkedNumber() const { return m_number; }
    // The five switch values: receipt, ready, completion, repair, check-up.
    QList<bool> switches() const { return m_switches; }

    QCoro::Task<void> _loadSettingsAndStatus();
    QCoro::Task<void> _showQRCodeDialog();
    QCoro::Task<void> _showPairingCodeDialog();
    QCoro::Task<void> _confirmDisconnect();
    QCoro::Task<void> _confirmResetSession();
    QCoro::Task<void> _openTemplateEditorModal(int row);
    QCoro::Task<void> _sendTestNotification();
    QCoro::Task<void> _runManualCheckupScan();

signals:
    // The stored templates changed: the gateway's copies were read in, or one was saved here.
    void templatesChanged();

private:
    void rebuild();
    void setLoading(bool loading);
    QWidget* _buildStatusBanner();
    QWidget* _buildPersonalWhatsAppNoticeBanner();
    QWidget* _buildSectionHeader(const QString& titleKey, const FaIconData& icon);
    QWidget* _buildConnectionActions();
    QWidget* _buildActionButton(const QColor& colour, const FaIconData& icon, std::function<void()> action,
                                const QString& subtitle, const QString& title, const char* name);
    QWidget* _buildAutomationToggles();
    void snack(const QString& text, int ms, int tone);

    bool m_loading = true;
    bool m_linked = false;
    bool m_statusRead = true;
    bool m_scanning = false;
    std::optional<QString> m_number;
    QList<bool> m_switches{true, true, true, true, true};
    QStackedWidget* m_pages = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QPushButton> m_scanButton;
};
