/*
 * Keeps the WhatsApp message templates and the automatic sending switches in the local
 * preferences, and talks to the messaging gateway over HTTP. formatTemplate and
 * normalizePhoneNumber only prepare texts; sendMessage sends what it is given and calls neither.
 * The gateway requests run through exchange, which adds the sign-in token and a time limit and
 * reports a missing answer apart from an HTTP status, so that each caller decides what a status or
 * body means. A template edit is stored locally first and then copied to the gateway, while
 * fetchCloudTemplates writes the gateway's texts into the same preference keys.
 */
#include "services/whatsapp_service.h"

#include "core/credentials.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/net.h"

#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// Each limit covers one whole gateway request. It goes to exchange together with a name, and
// seams::timeout settles from both the wait that is used. Sending has the shortest one, because
// its caller may be waiting to fall back to a chat link.
constexpr auto kStatusTimeout = 10s;
constexpr auto kSendTimeout = 3s;
constexpr auto kQrTimeout = 12s;
constexpr auto kPairTimeout = 12s;
constexpr auto kDisconnectTimeout = 10s;
constexpr auto kWipeTimeout = 12s;
constexpr auto kCheckupTimeout = 30s;
constexpr auto kTemplatesTimeout = 10s;

// Digits without a plus sign, because the code is put directly in front of the local number.
const QString kDefaultCountryCode = QStringLiteral("92");

QString logPrefix(const char* operation) {
    return QStringLiteral("WhatsAppService.") + QLatin1String(operation) + QStringLiteral(" error: ");
}

void logError(const char* operation, const QString& error) { logLine(lcWhatsApp, logPrefix(operation) + error); }

// Stands in for a status that could not be read. isConnected takes it as not connected, since
// is_active is false and the text is neither "CONNECTED" nor "RESTORED".
Json disconnectedStatus() {
    Json s = Json::object();
    s["status"] = "DISCONNECTED";
    s["is_active"] = false;
    return s;
}

// The answer body as a JSON object; nullopt with the reason in *error otherwise.
std::optional<Json> bodyObject(const QByteArray& body, QString* error) {
    auto parsed = json::parse(body, error);
    if (!parsed) return std::nullopt;
    // Valid JSON may still be an array or a number. Callers look members up by name, so only an
    // object passes; the reason quotes at most the first 200 bytes of the body.
    if (!parsed->is_object()) {
        *error = QStringLiteral("The answer is not a JSON object: ") + QString::fromUtf8(body.left(200));
        return std::nullopt;
    }
    return parsed;
}

// A text member that may be missing or null; any other kind is an unexpected answer.
std::optional<QString> optionalText(const Json& obj, const char* key, QString* error) {
    // Both a missing member and a wrong kind return nullopt, but only the wrong kind writes
    // *error. Callers therefore hand in an empty text and test it afterwards to tell the two
    // apart.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) {
        *error = QStringLiteral("The answer's %1 is not a text").arg(QLatin1String(key));
        return std::nullopt;
    }
    return QString::fromStdString(it->get<std::string>());
}

// Compared by range because QChar::isDigit also accepts the digits of other scripts, such as
// Arabic-Indic ones; digitsOnly drops those.
bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QString digitsOnly(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (isAsciiDigit(c)) out.append(c);
    return out;
}

// Ties a template to its preference key, its member name in the gateway's JSON and its built-in
// text. The text must be decoded with fromUtf8: read as Latin-1, its bullets and emoji would come
// out garbled.
struct TemplateInfo {
    const char* key;
    const char* cloudMember;
    const char* defaultText; // UTF-8
};

// The enum value is the row number, so the rows must stand in the order of WaTemplate's
// enumerators. A new enumerator needs its row at the matching place, or the lookup picks another
// template's row or runs past the table.
const TemplateInfo& info(WaTemplate which) {
    static const TemplateInfo table[] = {
        {prefkeys::waTemplateOrderReceipt, "receipt",
         "Hi {customer_name}! Thank you for visiting {shop_name}.\n\n👓 *Order Confirmation*\n"
         "• Order Serial: #{serial_no}\n• Total Bill: Rs. {total_amount}\n"
         "• Discounted Price: Rs. {discounted_price}\n• Advance Paid: Rs. {advance_amount}\n"
         "• Remaining Balance: Rs. {balance_amount}\n• Expected Date: {delivery_date}\n\n"
         "We will notify you once your glasses are ready for pickup!"},
        {prefkeys::waTemplateOrderReady, "ready",
         "Hello {customer_name}! 🎉\n\nYour optical glasses for Order #{serial_no} are *READY FOR PICKUP* at "
         "{shop_name}.\n\n• Remaining Balance: Rs. {balance_amount}\n\nPlease visit our store to collect your "
         "order. Thank you!"},
        {prefkeys::waTemplateOrderCompletion, "completion",
         "Dear {customer_name}! 👓✨\n\nYour order #{serial_no} has been *SUCCESSFULLY COMPLETED* and your "
         "balance is fully cleared at {shop_name}.\n\nThank you for choosing us! We hope to see you again soon."},
        {prefkeys::waTemplateRepairReady, "repair",
         "Dear {customer_name},\n\nYour spectacle repair job #{serial_no} has been *COMPLETED* at {shop_name}.\n"
         "You can collect your frame at your convenience!"},
        {prefkeys::waTemplateEyeCheckup, "checkup",
         "Dear {customer_name}! 👓✨\n\nIt has been 3 months since your last eyesight checkup at {shop_name}.\n"
         "Regular eye exams ensure healthy vision and optimal visual clarity.\n\nVisit us today for a routine "
         "eye re-test! Thank you."},
    };
    return table[static_cast<int>(which)];
}

QString templateKeyQ(WaTemplate which) { return QLatin1String(info(which).key); }

// A switch without a stored value counts as on, so automatic messages stay enabled until someone
// turns them off.
bool flagOrTrue(const char* key) { return Preferences::instance().getBool(QLatin1String(key)).value_or(true); }
bool storeFlag(const char* key, bool value) { return Preferences::instance().setBool(QLatin1String(key), value); }

} // namespace

WhatsAppService& WhatsAppService::instance() {
    // Never destroyed: its network manager must not outlive the application object at exit.
    static WhatsAppService* service = new WhatsAppService();
    return *service;
}

WhatsAppService::WhatsAppService() : m_net(new net::Client()) {}

// --- Templates -------------------------------------------------------------------------------

QString WhatsAppService::defaultTemplate(WaTemplate which) { return QString::fromUtf8(info(which).defaultText); }
const char* WhatsAppService::templateKey(WaTemplate which) { return info(which).key; }

// Falls back only when nothing is stored; a blank stored text is returned as it is. The receipt
// getter below differs: it replaces a blank text with the default.
QString WhatsAppService::storedOrDefault(WaTemplate which) const {
    return Preferences::instance().getString(templateKeyQ(which)).value_or(defaultTemplate(which));
}

// Reads the receipt text and brings an older one up to date on the way. The stored text is
// rewritten only in the branch that deals with a missing discounted price; when that price is
// already there, a discount line is cut from the returned text alone.
QString WhatsAppService::getOrderReceiptTemplate() {
    const QString key = templateKeyQ(WaTemplate::OrderReceipt);
    const std::optional<QString> stored = Preferences::instance().getString(key);
    if (!stored || stored->trimmed().isEmpty()) return defaultTemplate(WaTemplate::OrderReceipt);

    // Older receipt texts had a discount line and no discounted price: the line goes, and the
    // discounted price follows the total so that customers see what they actually pay.
    QString text = *stored;
    const QString discountLabel = QString::fromUtf8("• Discount Amount:");
    if (text.contains(discountLabel)) {
        // Takes the label, the rest of its line and the line break, so that no empty line stays
        // behind. The break is optional because the label may stand on the last line.
        static const QRegularExpression discountLine(QString::fromUtf8("• Discount Amount:[^\\n]*\\n?"));
        text.remove(discountLine);
    }
    // formatTemplate fills each of these three spellings with the net amount, so one of them is
    // enough. The added line holds {discounted_price} itself, which keeps the next read from
    // adding it again.
    if (!text.contains(QLatin1String("{discounted_price}")) && !text.contains(QLatin1String("{discount_price}")) &&
        !text.contains(QLatin1String("{net_amount}"))) {
        // Starts with the line break because it goes directly behind the total: "Rs.
        // {total_amount}" keeps its line and the discounted price gets the next one. A text with
        // neither total placeholder gets no such line.
        const QString added = QString::fromUtf8("\n• Discounted Price: Rs. {discounted_price}");
        if (text.contains(QLatin1String("{total_amount}")))
            text.replace(QLatin1String("{total_amount}"), QLatin1String("{total_amount}") + added);
        else if (text.contains(QLatin1String("{total}")))
            text.replace(QLatin1String("{total}"), QLatin1String("{total}") + added);
        Preferences::instance().setString(key, text);
    }
    return text;
}

QString WhatsAppService::getOrderReadyTemplate() { return storedOrDefault(WaTemplate::OrderReady); }
QString WhatsAppService::getOrderCompletionTemplate() { return storedOrDefault(WaTemplate::OrderCompletion); }
QString WhatsAppService::getRepairReadyTemplate() { return storedOrDefault(WaTemplate::RepairReady); }
QString WhatsAppService::getEyeCheckupTemplate() { return storedOrDefault(WaTemplate::EyeCheckup); }

bool WhatsAppService::setTemplate(WaTemplate which, const QString& shopId, const QString& text) {
    // A failed local write ends here, so the gateway never gets a text that this device could not
    // keep.
    if (!Preferences::instance().setString(templateKeyQ(which), text)) return false;
    // The text the gateway reported as too long is now replaced locally, so storedTooLong answers
    // false for this template until a later fetch names it again.
    m_tooLong.erase(which);
    // Only the edited template is set; the other four stay empty and _saveCloudTemplate sends them
    // as null.
    CloudTemplates copy;
    switch (which) {
    case WaTemplate::OrderReceipt: copy.receipt = text; break;
    case WaTemplate::OrderReady: copy.ready = text; break;
    case WaTemplate::OrderCompletion: copy.completion = text; break;
    case WaTemplate::RepairReady: copy.repair = text; break;
    case WaTemplate::EyeCheckup: copy.checkup = text; break;
    }
    // Not awaited: the local text is what counts; the copy logs its own failure.
    _saveCloudTemplate(shopId, std::move(copy));
    return true;
}

bool WhatsAppService::setOrderReceiptTemplate(const QString& shopId, const QString& text) {
    return setTemplate(WaTemplate::OrderReceipt, shopId, text);
}
bool WhatsAppService::setOrderReadyTemplate(const QString& shopId, const QString& text) {
    return setTemplate(WaTemplate::OrderReady, shopId, text);
}
bool WhatsAppService::setOrderCompletionTemplate(const QString& shopId, const QString& text) {
    return setTemplate(WaTemplate::OrderCompletion, shopId, text);
}
bool WhatsAppService::setRepairReadyTemplate(const QString& shopId, const QString& text) {
    return setTemplate(WaTemplate::RepairReady, shopId, text);
}
bool WhatsAppService::setEyeCheckupTemplate(const QString& shopId, const QString& text) {
    return setTemplate(WaTemplate::EyeCheckup, shopId, text);
}

// --- Switches --------------------------------------------------------------------------------

bool WhatsAppService::isAutoReceiptEnabled() const { return flagOrTrue(prefkeys::waToggleAutoReceipt); }
bool WhatsAppService::isAutoReadyEnabled() const { return flagOrTrue(prefkeys::waToggleAutoReady); }
bool WhatsAppService::isAutoCompletionEnabled() const { return flagOrTrue(prefkeys::waToggleAutoCompletion); }
bool WhatsAppService::isAutoRepairEnabled() const { return flagOrTrue(prefkeys::waToggleAutoRepair); }
bool WhatsAppService::isAutoCheckupEnabled() const { return flagOrTrue(prefkeys::waToggleAutoCheckup); }
bool WhatsAppService::setAutoReceiptEnabled(bool e) { return storeFlag(prefkeys::waToggleAutoReceipt, e); }
bool WhatsAppService::setAutoReadyEnabled(bool e) { return storeFlag(prefkeys::waToggleAutoReady, e); }
bool WhatsAppService::setAutoCompletionEnabled(bool e) { return storeFlag(prefkeys::waToggleAutoCompletion, e); }
bool WhatsAppService::setAutoRepairEnabled(bool e) { return storeFlag(prefkeys::waToggleAutoRepair, e); }
bool WhatsAppService::setAutoCheckupEnabled(bool e) { return storeFlag(prefkeys::waToggleAutoCheckup, e); }

// --- Filling and phone numbers ---------------------------------------------------------------

QString WhatsAppService::wholeAmount(double amount) {
    // std::llround has no meaningful result for NaN or infinity, so both become "0".
    if (!std::isfinite(amount)) return QStringLiteral("0");
    // std::llround takes halves away from zero, as receipts do (1499.5 -> 1500, -2.5 -> -3).
    return QString::number(std::llround(amount));
}

QString WhatsAppService::formatTemplate(const QString& tpl, const QString& customerName, const QString& deliveryDate,
                                        const QString& serialNo, const QString& shopName, double advanceAmount,
                                        double balanceAmount, double totalAmount, const QString& currency,
                                        std::optional<double> discountedPrice) {
    // Without a discounted price the net is the total and the discount 0. A total of 2000 with a
    // discounted price of 1500 gives net "1500" and discount "500"; a discounted price of 2200
    // gives net "2200" and discount "0", never a negative one.
    const double net = discountedPrice.value_or(totalAmount);
    const double discount = totalAmount - net > 0 ? totalAmount - net : 0.0;
    const QString total = wholeAmount(totalAmount);
    const QString netText = wholeAmount(net);
    // Rounded from the exact difference and not from the two rounded texts, so the shown figures
    // need not add up: total 100.5 and net 50.25 show as "101" and "50", with a discount of "50".
    const QString discountText = wholeAmount(discount);
    const QString advance = wholeAmount(advanceAmount);
    const QString balance = wholeAmount(balanceAmount);

    // The order matters: a value may itself hold a later placeholder, which is then filled too.
    const std::pair<const char*, const QString*> steps[] = {
        {"{customer_name}", &customerName}, {"{customerName}", &customerName},
        {"{shop_name}", &shopName},         {"{shopName}", &shopName},
        {"{serial_no}", &serialNo},         {"{serial}", &serialNo},
        {"{total_amount}", &total},         {"{total}", &total},
        {"{discount_amount}", &discountText}, {"{discount}", &discountText},
        {"{discount_price}", &netText},     {"{discounted_price}", &netText},
        {"{discounted_amount}", &netText},  {"{net_amount}", &netText},
        {"{advance_amount}", &advance},     {"{advance}", &advance},
        {"{balance_amount}", &balance},     {"{balance}", &balance},
        {"{delivery_date}", &deliveryDate}, {"{dueDate}", &deliveryDate},
        {"{currency}", &currency},
    };
    QString out = tpl;
    // Every occurrence is replaced, and an unknown placeholder stays as written. The closing brace
    // keeps {total} from matching inside {total_amount}. By the order above, a customer name
    // holding {shop_name} has it filled, while a shop name holding {customer_name} keeps it.
    for (const auto& [placeholder, value] : steps) out.replace(QLatin1String(placeholder), *value);
    return out;
}

// Gives digits only, dialling code first and no plus sign; an empty result means that the input
// held no digits. With code 92, "0300 1234567", "+92 300 1234567" and "3001234567" all become
// "923001234567".
QString WhatsAppService::normalizePhoneNumber(const QString& phone, const QString& countryCode) {
    QString code = digitsOnly(countryCode);
    if (code.isEmpty()) code = kDefaultCountryCode;

    QString text = phone.trimmed();
    // The international prefix must go before the test for a leading zero. Otherwise
    // "00923001234567" would lose one zero and get the code once more, as "920923001234567".
    if (text.startsWith(QLatin1Char('+'))) text.remove(0, 1);
    else if (text.startsWith(QLatin1String("00"))) text.remove(0, 2);

    const QString digits = digitsOnly(text);
    if (digits.isEmpty()) return {};
    // Tested before the length: "03001234567" has 11 digits and would otherwise be returned as if
    // it already held a dialling code.
    if (digits.startsWith(QLatin1Char('0'))) return code + digits.mid(1);
    // More than ten digits are taken to include a dialling code, whichever it is, so foreign
    // numbers keep theirs. A shorter number that begins with the code's digits is returned
    // unchanged too.
    if (digits.size() > 10 || digits.startsWith(code)) return digits;
    return code + digits;
}

QString WhatsAppService::storedCountryCode() {
    Preferences& prefs = Preferences::instance();
    const QString key = QLatin1String(prefkeys::countryCode);
    std::optional<QString> stored = prefs.getString(key);
    // The shop profile may have kept the dialling code as a number.
    if (!stored) {
        if (auto n = prefs.getInt(key)) stored = QString::number(*n);
    }
    if (!stored) return kDefaultCountryCode;
    // Only plus signs go, so "+92" gives "92". An empty stored text stays empty here, and
    // normalizePhoneNumber then puts the default code in its place.
    return QString(*stored).remove(QLatin1Char('+'));
}

// --- Messaging gateway -----------------------------------------------------------------------

QString WhatsAppService::baseUrl() const {
    // The stored preference wins over the general backend setting. Trailing slashes are cut
    // because the paths appended in exchange begin with one.
    QString base = Preferences::instance()
                       .getString(QLatin1String(prefkeys::whatsappBackendUrl))
                       .value_or(Settings::instance().value(QStringLiteral("backend_url")));
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QString WhatsAppService::shopPath(const char* prefix, const QString& shopId) const {
    // Ids are plain tokens; encoding only matters for one that holds "/", "?" or "#", which
    // must stay inside its path segment instead of naming another path.
    return QLatin1String(prefix) + QString::fromLatin1(QUrl::toPercentEncoding(shopId));
}

bool WhatsAppService::isConnected(const Json& status) {
    if (!status.is_object()) return false;
    const auto active = status.find("is_active");
    // Either sign is enough. An is_active of false does not settle it: together with the status
    // "CONNECTED" it still counts as connected. The kind is checked before each get, which would
    // throw on a mismatch.
    if (active != status.end() && active->is_boolean() && active->get<bool>()) return true;
    const auto s = status.find("status");
    if (s == status.end() || !s->is_string()) return false;
    const std::string text = s->get<std::string>();
    return text == "CONNECTED" || text == "RESTORED";
}

// Sends one request and waits for its end. `answered` means that an HTTP status arrived, 404 and
// 500 included, and only then do `status` and `body` count; otherwise `error` says why. Callers
// must test `answered` first. The parameters are values because they are still used after the
// coroutine has been suspended.
QCoro::Task<WhatsAppService::Exchange> WhatsAppService::exchange(QByteArray method, QString path,
                                                                 std::optional<Json> body, bool jsonHeader,
                                                                 QString timeoutName,
                                                                 std::chrono::milliseconds limit) {
    Exchange out;
    // The gateway, like the backend, answers only the signed-in account of the shop it names.
    const BearerToken token = co_await Credentials::instance().bearerToken();
    // Nothing is sent when the token refresh got no answer. An empty token without that mark goes
    // on, and the request merely lacks its Authorization header.
    if (token.noAnswer) {
        out.error = QStringLiteral("The sign-in token could not be refreshed (no answer)");
        co_return out;
    }
    // shopPath has already percent-encoded the id, so the address is read as encoded text;
    // encoding it again would turn "%2F" into "%252F".
    net::Request req(QUrl::fromEncoded((baseUrl() + path).toUtf8(), QUrl::TolerantMode));
    req.verb = method;
    if (jsonHeader) req.header("Content-Type", "application/json");
    if (!token.token.isEmpty()) req.header("Authorization", "Bearer " + token.token.toUtf8());
    // A POST without a body still says so (Content-Length: 0): servers may refuse one that does not.
    if (method != "GET") req.body = body ? json::dumpBytes(*body) : QByteArray();
    net::Reply* reply = m_net->send(req);

    // One limit for the whole request, answer included: a gateway that trickles bytes must not
    // keep a caller (who would otherwise fall back to a chat link) waiting.
    const auto wait = seams::timeout(timeoutName, limit);
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5% early
    // The flag is set before abort(), because aborting may finish the reply at once and resume the
    // wait below, which then reads the flag. With the reply as context object, the connection ends
    // when the reply is destroyed.
    QObject::connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    timer.start(wait);
    co_await reply->waitForFinished();
    timer.stop();

    // The time limit is tested first: an aborted reply may already have a status, but its body
    // could be cut short.
    if (!timedOut && reply->status() > 0) {
        out.answered = true;
        out.status = reply->status();
        out.body = reply->readAll();
    } else if (timedOut) {
        out.error = QStringLiteral("No answer within %1 ms (%2)").arg(wait.count()).arg(path);
    } else {
        out.error = reply->errorString();
    }
    // Not deleted directly, since the coroutine may have been resumed from one of the reply's own
    // signals.
    reply->deleteLater();
    co_return out;
}

// Returns nullopt when the state is unknown: no answer, another status than 200 or an unreadable
// body. getStatus turns the same case into a disconnected status, so a caller that must tell
// "unknown" from "not linked" needs this method.
QCoro::Task<std::optional<Json>> WhatsAppService::readStatus(QString shopId) {
    const Exchange ex = co_await exchange("GET", shopPath("/api/whatsapp/status/", shopId), std::nullopt, false,
                                          QStringLiteral("whatsapp.status"), kStatusTimeout);
    if (!ex.answered) {
        logError("getStatus", ex.error);
        co_return std::nullopt;
    }
    if (ex.status != 200) co_return std::nullopt;
    QString error;
    auto obj = bodyObject(ex.body, &error);
    if (!obj) {
        logError("getStatus", error);
        co_return std::nullopt;
    }
    co_return std::move(*obj);
}

QCoro::Task<Json> WhatsAppService::getStatus(QString shopId) {
    auto reading = readStatus(std::move(shopId));
    std::optional<Json> status = co_await std::move(reading);
    co_return status ? std::move(*status) : disconnectedStatus();
}

// True needs both a 200 and the gateway's own confirmation. False after a timeout does not prove
// that nothing was sent, since the gateway may have accepted the message before the limit ran out.
QCoro::Task<bool> WhatsAppService::sendMessage(QString message, QString phone, QString shopId) {
    Json body = Json::object();
    body["shop_id"] = shopId.toStdString();
    body["phone_number"] = phone.toStdString();
    body["message"] = message.toStdString();
    const Exchange ex = co_await exchange("POST", QStringLiteral("/api/whatsapp/send"), std::move(body), true,
                                          QStringLiteral("whatsapp.send"), kSendTimeout);
    if (!ex.answered) {
        logError("sendMessage", ex.error);
        co_return false;
    }
    if (ex.status != 200) co_return false;
    QString error;
    auto obj = bodyObject(ex.body, &error);
    if (!obj) {
        logError("sendMessage", error);
        co_return false;
    }
    // Only the flag true counts: a gateway saying "true" as text has not confirmed anything.
    const auto success = obj->find("success");
    co_return success != obj->end() && success->is_boolean() && success->get<bool>();
}

namespace {
// The text member of a 200 answer, for the QR and pairing requests.
std::optional<QString> codeFrom(const WhatsAppService::Exchange& ex, const char* member, const char* operation) {
    if (!ex.answered) {
        logError(operation, ex.error);
        return std::nullopt;
    }
    if (ex.status != 200) return std::nullopt;
    QString error;
    auto obj = bodyObject(ex.body, &error);
    if (!obj) {
        logError(operation, error);
        return std::nullopt;
    }
    auto text = optionalText(*obj, member, &error);
    // optionalText writes the reason only for a wrong kind, so a missing or null code gives
    // nullopt without a log line.
    if (!error.isEmpty()) logError(operation, error);
    return text;
}
} // namespace

QCoro::Task<std::optional<QString>> WhatsAppService::getQRCode(QString shopId) {
    const Exchange ex = co_await exchange("POST", shopPath("/api/whatsapp/qr/", shopId), std::nullopt, false,
                                          QStringLiteral("whatsapp.qr"), kQrTimeout);
    co_return codeFrom(ex, "qr_code", "getQRCode");
}

QCoro::Task<std::optional<QString>> WhatsAppService::getPairingCode(QString shopId, QString phone) {
    Json body = Json::object();
    body["phone_number"] = phone.toStdString();
    const Exchange ex = co_await exchange("POST", shopPath("/api/whatsapp/pair/", shopId), std::move(body), true,
                                          QStringLiteral("whatsapp.pair"), kPairTimeout);
    co_return codeFrom(ex, "pairing_code", "getPairingCode");
}

QCoro::Task<bool> WhatsAppService::disconnect(QString shopId) {
    const Exchange ex = co_await exchange("POST", shopPath("/api/whatsapp/disconnect/", shopId), std::nullopt, false,
                                          QStringLiteral("whatsapp.disconnect"), kDisconnectTimeout);
    if (!ex.answered) {
        logError("disconnect", ex.error);
        co_return false;
    }
    // The status alone decides; the body is not read.
    co_return ex.status == 200;
}

// Removes the local templates first and then calls the same gateway path as disconnect, with its
// own limit. A removal that fails ends the wipe before the gateway is asked, so the session there
// is left alone. Templates removed up to then stay removed, also when the request fails, and their
// getters return the defaults again.
QCoro::Task<bool> WhatsAppService::wipeSessions(QString shopId) {
    // The check-up template stays: reminders keep their wording across a fresh pairing.
    for (WaTemplate which : {WaTemplate::OrderReceipt, WaTemplate::OrderReady, WaTemplate::OrderCompletion,
                             WaTemplate::RepairReady}) {
        if (!Preferences::instance().remove(templateKeyQ(which))) {
            logError("wipeSessions", QStringLiteral("Could not remove %1 from the preferences store")
                                         .arg(templateKeyQ(which)));
            co_return false;
        }
    }
    const Exchange ex = co_await exchange("POST", shopPath("/api/whatsapp/disconnect/", shopId), std::nullopt, false,
                                          QStringLiteral("whatsapp.wipe"), kWipeTimeout);
    if (!ex.answered) {
        logError("wipeSessions", ex.error);
        co_return false;
    }
    co_return ex.status == 200;
}

QCoro::Task<Json> WhatsAppService::triggerCheckupReminders(QString shopId) {
    const Exchange ex = co_await exchange("POST", shopPath("/api/whatsapp/send-checkup-reminders/", shopId),
                                          std::nullopt, true, QStringLiteral("whatsapp.checkup"), kCheckupTimeout);
    // Gives failures the shape of a gateway answer, so the caller reads `success` and `message`
    // either way. An object that came with a 200 is passed on untouched, and its own `success` may
    // be false.
    auto failed = [](const QString& message) {
        Json r = Json::object();
        r["success"] = false;
        r["message"] = message.toStdString();
        return r;
    };
    if (!ex.answered) co_return failed(ex.error);
    if (ex.status != 200) co_return failed(QStringLiteral("HTTP %1").arg(ex.status));
    QString error;
    auto obj = bodyObject(ex.body, &error);
    if (!obj) co_return failed(error);
    co_return *obj;
}

// Overwrites the local templates with the gateway's. The texts are stored one by one and the first
// failure ends the run, so an error at the third member leaves the first two new and the last two
// as they were.
QCoro::Task<void> WhatsAppService::fetchCloudTemplates(QString shopId) {
    const Exchange ex = co_await exchange("GET", shopPath("/api/whatsapp/templates/", shopId), std::nullopt, false,
                                          QStringLiteral("whatsapp.templates"), kTemplatesTimeout);
    if (!ex.answered) {
        logError("fetchCloudTemplates", ex.error);
        co_return;
    }
    if (ex.status != 200) co_return;
    QString error;
    auto obj = bodyObject(ex.body, &error);
    if (!obj) {
        logError("fetchCloudTemplates", error);
        co_return;
    }
    const auto success = obj->find("success");
    // Without a confirmed success nothing local changes, and the remembered too-long set stays as
    // well.
    if (success == obj->end() || !success->is_boolean() || !success->get<bool>()) co_return;
    const auto templates = obj->find("templates");
    if (templates == obj->end() || templates->is_null()) co_return;
    if (!templates->is_object()) {
        logError("fetchCloudTemplates", QStringLiteral("The answer's templates is not an object"));
        co_return;
    }
    // The members the gateway read as none because their stored text is longer than a template may be.
    std::set<WaTemplate> tooLong;
    // Expected as an array of the gateway's member names: ["ready"] marks only the order-ready
    // template. If it is missing or of another kind, the set stays empty.
    const auto named = obj->find("too_long");
    for (WaTemplate which : {WaTemplate::OrderReceipt, WaTemplate::OrderReady, WaTemplate::OrderCompletion,
                             WaTemplate::RepairReady, WaTemplate::EyeCheckup})
        if (named != obj->end() && named->is_array() &&
            std::find(named->begin(), named->end(), Json(info(which).cloudMember)) != named->end())
            tooLong.insert(which);
    // Replaced and not merged, so a template the gateway no longer names is cleared. It comes
    // before the texts are stored and so holds even if the loop below stops early.
    m_tooLong = tooLong;
    for (WaTemplate which : {WaTemplate::OrderReceipt, WaTemplate::OrderReady, WaTemplate::OrderCompletion,
                             WaTemplate::RepairReady, WaTemplate::EyeCheckup}) {
        const char* member = info(which).cloudMember;
        auto text = optionalText(*templates, member, &error);
        if (!error.isEmpty()) {
            // What was stored before this member stays stored.
            logError("fetchCloudTemplates", error);
            co_return;
        }
        // A missing or null member keeps the local text, or the default if there is none. An empty
        // text is not the same as none and is stored.
        if (!text) continue;
        if (!Preferences::instance().setString(templateKeyQ(which), *text)) {
            logError("fetchCloudTemplates",
                     QStringLiteral("Could not store %1 in the preferences store").arg(templateKeyQ(which)));
            co_return;
        }
    }
}

// Sends all five members each time, null for those that are not set. Only a missing answer is
// logged; the status is not looked at.
QCoro::Task<void> WhatsAppService::_saveCloudTemplate(QString shopId, CloudTemplates templates) {
    auto member = [](const std::optional<QString>& t) -> Json { return t ? Json(t->toStdString()) : Json(nullptr); };
    Json body = Json::object();
    body["receipt"] = member(templates.receipt);
    body["ready"] = member(templates.ready);
    body["completion"] = member(templates.completion);
    body["repair"] = member(templates.repair);
    body["checkup"] = member(templates.checkup);
    const Exchange ex = co_await exchange("POST", shopPath("/api/whatsapp/templates/", shopId), std::move(body), true,
                                          QStringLiteral("whatsapp.templates"), kTemplatesTimeout);
    if (!ex.answered) logError("_saveCloudTemplate", ex.error);
}

// Answers from memory, not from the preferences: false until a fetch has named the template, and
// false again once setTemplate has stored a new text for it.
bool WhatsAppService::storedTooLong(WaTemplate which) const { return m_tooLong.count(which) > 0; }

void WhatsAppService::updateGatewayLinkedLocal(bool linked) {
    // The flag only remembers what the settings card saw; a store failure changes nothing else.
    Preferences::instance().setBool(QLatin1String(prefkeys::waGatewayConnected), linked);
}
