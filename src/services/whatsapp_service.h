#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>
#include <set>

namespace net {
class Client;
}

// The five message templates and the preference keys they live under.
enum class WaTemplate { OrderReceipt, OrderReady, OrderCompletion, RepairReady, EyeCheckup };

// The cloud copy of the templates: each member that is set is sent, the others go as null.
struct CloudTemplates {
    std::optional<QString> receipt;
    std::optional<QString> ready;
    std::optional<QString> completion;
    std::optional<QString> repair;
    std::optional<QString> checkup;
};

// The shop's WhatsApp messaging: message templates and automation switches (kept in the
// preferences store, nothing held here), placeholder filling, phone numbers in international
// digits, and the messaging gateway client. Gateway requests are plain HTTP of their own: never
// through ApiService, never cached or queued, each with one time-out over the whole request,
// and every failure turned into a fixed answer so that callers can fall back to a chat link.
class WhatsAppService {
public:
    // The one shared service (`WhatsAppService.instance`), made at first use.
    static WhatsAppService& instance();

    // --- Templates -------------------------------------------------------------------------
    static QString defaultTemplate(WaTemplate which);
    static const char* templateKey(WaTemplate which);

    // The receipt template, brought up to date from older texts (see the .cpp); the default
    // text when nothing or only blanks are stored.
    QString getOrderReceiptTemplate();
    // The stored text (an empty one too), else the default text.
    QString getOrderReadyTemplate();
    QString getOrderCompletionTemplate();
    QString getRepairReadyTemplate();
    QString getEyeCheckupTemplate();

    // Store the text (false when the store refused it, and then nothing is sent), then start
    // the gateway copy for the shop without waiting for it; its failure is only logged.
    bool setOrderReceiptTemplate(const QString& shopId, const QString& text);
    bool setOrderReadyTemplate(const QString& shopId, const QString& text);
    bool setOrderCompletionTemplate(const QString& shopId, const QString& text);
    bool setRepairReadyTemplate(const QString& shopId, const QString& text);
    bool setEyeCheckupTemplate(const QString& shopId, const QString& text);
    // Whether the gateway, when its templates were last read, held a text for `which` longer than
    // it may use (kept by an earlier version, read by it as none); until this desk stores a text
    // for it.
    bool storedTooLong(WaTemplate which) const;

    // --- Automation switches (true when nothing is stored) ---------------------------------
    bool isAutoReceiptEnabled() const;
    bool isAutoReadyEnabled() const;
    bool isAutoCompletionEnabled() const;
    bool isAutoRepairEnabled() const;
    bool isAutoCheckupEnabled() const;
    bool setAutoReceiptEnabled(bool enabled);
    bool setAutoReadyEnabled(bool enabled);
    bool setAutoCompletionEnabled(bool enabled);
    bool setAutoRepairEnabled(bool enabled);
    bool setAutoCheckupEnabled(bool enabled);

    // --- Filling and phone numbers ---------------------------------------------------------
    // Fills every placeholder alias; amounts are written as whole numbers (halves away from
    // zero). Without `discountedPrice` the discounted-price placeholders show the total and the
    // discount placeholders 0; with it, they show it and the total minus it (0 when not positive).
    static QString formatTemplate(const QString& tpl, const QString& customerName, const QString& deliveryDate,
                                  const QString& serialNo, const QString& shopName, double advanceAmount,
                                  double balanceAmount, double totalAmount, const QString& currency = {},
                                  std::optional<double> discountedPrice = std::nullopt);
    // An amount as the templates write it: rounded, no decimals, no grouping.
    static QString wholeAmount(double amount);

    // International digits, or "" when the text holds no digit.
    static QString normalizePhoneNumber(const QString& phone, const QString& countryCode);
    // The stored `countryCode` with every "+" removed, or "92" when none is stored.
    static QString storedCountryCode();

    // --- Messaging gateway -----------------------------------------------------------------
    // `whatsapp_backend_url` when stored, else the backend base URL; read for every request.
    QString baseUrl() const;

    // The status answer on 200; otherwise {"status":"DISCONNECTED","is_active":false}.
    QCoro::Task<Json> getStatus(QString shopId);
    // The status answer on 200 (a JSON object); nullopt when it could not be read (no answer, an
    // error answer, or not an object), for a caller that shows the state rather than acts on it.
    QCoro::Task<std::optional<Json>> readStatus(QString shopId);
    // Connected: `is_active` is the flag true, or `status` is "CONNECTED" or "RESTORED".
    static bool isConnected(const Json& status);
    // True only for 200 with `success` the flag true.
    QCoro::Task<bool> sendMessage(QString message, QString phone, QString shopId);
    // The QR image as a data URL, or nullopt.
    QCoro::Task<std::optional<QString>> getQRCode(QString shopId);
    QCoro::Task<std::optional<QString>> getPairingCode(QString shopId, QString phone);
    QCoro::Task<bool> disconnect(QString shopId);
    // Forgets the four order and repair templates (the check-up one stays), then unlinks.
    QCoro::Task<bool> wipeSessions(QString shopId);
    // The run's answer on 200; otherwise {"success":false,"message":"HTTP <status>"} or the
    // failure's text as `message`.
    QCoro::Task<Json> triggerCheckupReminders(QString shopId);
    // Copies the gateway's non-null template texts into the preferences store.
    QCoro::Task<void> fetchCloudTemplates(QString shopId);
    QCoro::Task<void> _saveCloudTemplate(QString shopId, CloudTemplates templates);
    // The link state that the settings card saw last.
    void updateGatewayLinkedLocal(bool linked);

    // Outcome of one gateway exchange.
    struct Exchange {
        bool answered = false; // an HTTP answer arrived within the time-out
        int status = 0;
        QByteArray body;
        QString error; // why there was no answer
    };

private:
    WhatsAppService();
    bool setTemplate(WaTemplate which, const QString& shopId, const QString& text);
    QString storedOrDefault(WaTemplate which) const;
    QCoro::Task<Exchange> exchange(QByteArray method, QString path, std::optional<Json> body, bool jsonHeader,
                                   QString timeoutName, std::chrono::milliseconds limit);
    QString shopPath(const char* prefix, const QString& shopId) const;

    net::Client* m_net = nullptr;
    std::set<WaTemplate> m_tooLong;
};
