/*
 * Saves a new or edited order and then the writes that depend on it: the vendor's ledger entry,
 * the sale for the advance and, for edits, stock corrections. saveOrder copies what it needs from
 * the form, takes a serial for a new order and sends the order first; only when that was sent or
 * queued do the others follow, tied to the queued order by its key. Their refusals are collected
 * and shown, while the order stays saved. After that, sendReceipt can send the WhatsApp receipt by
 * itself, and openReceiptChat opens a chat with the text ready.
 */
#include "services/order_save.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "models/customer_item.h"
#include "models/prescription_order.h"
#include "models/sale_record.h"
#include "services/customer_form_helpers.h"
#include "services/customer_form_state.h"
#include "services/provisional_serial.h"
#include "services/shop_service.h"
#include "services/whatsapp_service.h"

#include <QHash>
#include <cmath>
#include <QPointer>
#include <QUrl>

namespace ordersave {

namespace {

const QString kFramesAdjust = QStringLiteral("/api/inventory/frames/adjust-stock");
const QString kLensAdjust = QStringLiteral("/api/inventory/lens/adjust-stock");

// A write that follows the order (SyncService::queueFollowing): `lead` is the key of the order's
// entry in the write queue, empty when the order was sent.
QCoro::Task<std::optional<QString>> sendLinked(Json body, QString endpoint, QString lead,
                                               QString method = QStringLiteral("POST")) {
    // Not a coroutine itself: it passes its arguments on and returns the task for the caller to
    // await. Callers take an empty optional as nothing to report and a text as the reason of a
    // refusal.
    return SyncService::queueFollowing(std::move(body), std::move(endpoint), std::move(lead), std::move(method));
}

// The lab cost of an edited outsourced order: its ledger entry follows the cost and the vendor
// (the backend settles both vendors' balances), or is made when the order has none yet.
QCoro::Task<std::optional<QString>> saveLabCost(QString userId, QString vendorId, QString serial, double cost,
                                                QString customerName, LabEntry entry, QString lead) {
    // An entry found when the order was opened moves with it to another vendor; without one, the
    // chosen vendor's ledger is asked now.
    if (entry.lookup != LabEntry::Lookup::Found) {
        // Runs both when the form's lookup failed and when it found nothing, so the choice below
        // rests on the ledger as it reads now.
        auto finding = findLabEntry(vendorId, serial);
        entry = co_await std::move(finding);
    }
    // Without the ledger it is unknown whether an entry exists, and adding one blindly could book
    // the same cost twice. The text returned here ends up among the refusals that saveOrder shows.
    if (entry.lookup == LabEntry::Lookup::Failed)
        co_return QStringLiteral("the vendor's ledger could not be read, so the lab cost was not saved");
    if (entry.lookup == LabEntry::Lookup::None) {
        auto adding = sendLinked(labPurchaseEntry(userId, vendorId, serial, cost, customerName),
                                 QStringLiteral("/api/vendors/ledger"), lead);
        co_return co_await std::move(adding);
    }
    // Same vendor and same cost, so there is nothing to send. Both amounts are compared in whole
    // hundredths, because doubles that stand for the same price may differ in their last bits:
    // 1500 and 1500.004 both give 150000.
    if (entry.vendorId == vendorId && std::llround(entry.amount * 100) == std::llround(cost * 100)) co_return std::nullopt;
    // Only the owner, the vendor and the amount are sent. The vendor is the one now chosen, which
    // is how the entry moves to another ledger; its id stays in the path, percent-encoded so that
    // it remains a single segment.
    Json change = Json::object();
    change["user_id"] = json::toStd(userId);
    change["vendor_id"] = json::toStd(vendorId);
    change["amount"] = cost;
    auto changing = sendLinked(std::move(change),
                               QStringLiteral("/api/vendors/ledger/") + QString::fromLatin1(QUrl::toPercentEncoding(entry.id)),
                               lead, QStringLiteral("PUT"));
    co_return co_await std::move(changing);
}

QString bodyText(const Json& data) {
    // A null body gives an empty text, which lets saveOrder fall back to the error text of the
    // response.
    if (data.is_null()) return {};
    return data.is_string() ? json::valueText(data) : json::dump(data);
}

void report(const ScreenContextPtr& ctx, const QString& text, ScreenContext::Tone tone) {
    // The user may have left the screen while a request was running; the message is then dropped.
    if (ctx && ctx->isShown()) ctx->showSnackBar(text, 4000, tone);
}

} // namespace

// Splits a list such as "12|||custom|||15" into "12" and "15". The words "custom" and "null" name
// no stock item and are skipped. An id that occurs twice is kept twice, because each occurrence
// stands for one piece.
QStringList stockIds(const Json& order, const char* member) {
    QStringList ids;
    const Json* v = json::member(order, member);
    if (!v || v->is_null()) return ids;
    for (const QString& part : json::valueText(*v).split(QStringLiteral("|||"))) {
        const QString id = part.trimmed();
        if (!id.isEmpty() && id != QLatin1String("custom") && id != QLatin1String("null")) ids << id;
    }
    return ids;
}

std::vector<StockCorrection> stockCorrections(const Json& stored, const Json& edited) {
    std::vector<StockCorrection> out;
    // A cancelled order holds no stock: the backend puts its pieces back when it is cancelled
    // and takes those of the edited order when it is no longer, so an edit that cancels it or
    // brings it back corrects nothing itself.
    const auto cancelled = [](const Json& order) { return CustomerItem::normaliseStatus(order) == QLatin1String("cancelled"); };
    if (cancelled(stored) || cancelled(edited)) return out;
    // Compares one id list of both orders and adds a correction of a single piece for each
    // difference: +1 returns a piece to stock, -1 takes one out.
    const auto differences = [&](const char* member, const QString& endpoint, const char* key) {
        QStringList before = stockIds(stored, member);
        QStringList after = stockIds(edited, member);
        // Ids in both lists cancel out, one for one.
        QStringList left = before;
        QStringList came;
        for (const QString& id : after) {
            // removeAt drops one occurrence only, so quantities count. Before A, A, B and after A,
            // C leaves A and B to return and C to take: three corrections.
            if (const qsizetype at = left.indexOf(id); at >= 0) left.removeAt(at);
            else came << id;
        }
        for (const QString& id : left) out.push_back({endpoint, Json{{key, json::toStd(id)}, {"delta", 1}}});
        for (const QString& id : came) out.push_back({endpoint, Json{{key, json::toStd(id)}, {"delta", -1}}});
    };
    // The key must match the endpoint, and saveOrder tells a frame from a lens by whether the body
    // contains "frameId".
    differences("frame_id", kFramesAdjust, "frameId");
    differences("lens_id", kLensAdjust, "lensId");
    return out;
}

qint64 advanceChange(const Json& stored, const Json& edited) {
    // A completed order has been paid in full; its balance stays 0 whatever its advance reads.
    if (CustomerItem::normaliseStatus(stored) == QLatin1String("completed")) return 0;
    // As the form showed the stored advance: a whole number, 0 when there is none.
    const qint64 before = static_cast<qint64>(StoredOrder::read(stored).advanceAmount.value_or(0));
    // Signed: 500 edited to 800 gives 300 taken, 800 edited to 500 gives -300 given back. With 0,
    // saveOrder records no sale.
    return json::integer(edited, "advance_amount") - before;
}

double labCost(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // An empty or unreadable cost becomes 0, which saveOrder treats as no lab cost to book.
    return ok && std::isfinite(v) ? v : 0;
}

Json labPurchaseEntry(const QString& userId, const QString& vendorId, const QString& serial, double cost,
                      const QString& customerName) {
    Json j = Json::object();
    j["user_id"] = json::toStd(userId);
    j["vendor_id"] = json::toStd(vendorId);
    j["serial"] = json::toStd(serial);
    j["transaction_type"] = "Purchase";
    j["amount"] = cost;
    // findLabEntry recognises the entry by this text or by the serial, so the prefix must stay the
    // same in both places.
    j["tracking_id"] = json::toStd(QStringLiteral("TRD-") + serial);
    j["description"] =
        json::toStd(QStringLiteral("Auto-linked: Outsourced order for customer '") + customerName.trimmed() + QLatin1Char('\''));
    return j;
}

// Looks in one vendor's purchase ledger for the entry of an order. The result tells three cases
// apart: a ledger that could not be read, one without such an entry, and a match with its id and
// amount. saveLabCost acts differently on each of them.
QCoro::Task<LabEntry> findLabEntry(QString vendorId, QString serial) {
    LabEntry out;
    Json params = Json::object();
    params["type"] = "Purchase";
    auto reading = ApiService::instance().get(
        QStringLiteral("/api/vendors/") + QString::fromLatin1(QUrl::toPercentEncoding(vendorId)) + QStringLiteral("/ledger"),
        params);
    const ApiResponse r = co_await std::move(reading);
    const Json* rows = r.ok() && r.data.is_object() ? json::member(r.data, "data") : nullptr;
    if (!rows || !rows->is_array()) {
        logLine(lcApi, QStringLiteral("Lab cost of order ") + serial + QStringLiteral(" not read: ") +
                           (r.errorText.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.errorText));
        // Returned before `lookup` is set to None, so that a ledger that could not be read is not
        // mistaken for one without an entry.
        co_return out;
    }
    out.lookup = LabEntry::Lookup::None;
    // An empty serial would equal the empty text of any row that has no serial, and a foreign
    // entry would be taken for this order's.
    if (serial.isEmpty()) co_return out;
    const QString tracking = QStringLiteral("TRD-") + serial;
    for (const Json& row : *rows) {
        // Either field is enough for a match, and the first matching row wins.
        if (json::text(row, "serial") != serial && json::text(row, "tracking_id") != tracking) continue;
        out.lookup = LabEntry::Lookup::Found;
        out.id = json::text(row, "id");
        // Taken from the ledger that was asked, not from the row; saveLabCost compares it with the
        // chosen vendor.
        out.vendorId = vendorId;
        out.amount = json::number(row, "amount");
        break;
    }
    co_return out;
}

QString labCostText(double amount) {
    // Works on whole hundredths so that the number of decimals can be chosen exactly: 1500 gives
    // "1500", 12.5 gives "12.5" and 12.25 gives "12.25".
    const qint64 cents = std::llround(amount * 100);
    if (cents % 100 == 0) return QString::number(cents / 100);
    return QString::number(double(cents) / 100, 'f', cents % 10 == 0 ? 1 : 2);
}

// Gets the serial for a new order. It reports no failure to the caller: when the server reserves
// none, a provisional serial takes its place and the reason goes to the log, so an order can also
// be saved offline.
QCoro::Task<QString> takeSerial(QString userId, std::optional<QString> peeked, std::optional<QString> provisional) {
    Json params = Json::object();
    params["user_id"] = json::toStd(userId);
    if (!peeked || peeked->isEmpty()) {
        // The form had no serial to show: ask as it would have. Its answer is not the order's
        // serial (another desk may take it meanwhile); the reservation below is.
        auto peek = ApiService::instance().get(QStringLiteral("/api/serial/peek"), params);
        // Awaited but its answer is dropped on purpose; only the reservation that follows counts.
        co_await std::move(peek);
    }
    auto next = ApiService::instance().get(QStringLiteral("/api/serial/next"), params);
    const ApiResponse r = co_await std::move(next);
    // An answer that did not come from the server has reserved nothing, so its serial must not be
    // used even if it has one.
    if (r.ok() && r.fromServer() && r.data.is_object()) {
        const Json* serial = json::member(r.data, "nextSerial");
        if (serial && serial->is_string() && !serial->get<std::string>().empty()) co_return json::valueText(*serial);
    }
    // The provisional serial handed in by the form comes first; a new one is made only when that
    // is missing or empty.
    const QString serial = provisional && !provisional->isEmpty() ? *provisional : provisionalOrderSerial();
    logLine(lcApi, QStringLiteral("Order serial not reserved (") +
                       (r.ok() ? (r.fromServer() ? QStringLiteral("no serial in the answer") : QStringLiteral("no answer from the server"))
                               : (r.errorText.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.errorText)) +
                       QStringLiteral("); provisional serial ") + serial);
    co_return serial;
}

QString receiptPhone(const QString& whatsapp) {
    return WhatsAppService::normalizePhoneNumber(whatsapp, WhatsAppService::storedCountryCode());
}

QString receiptText(const ReceiptMessage& m) {
    const Preferences& prefs = Preferences::instance();
    const QString shop = m.shopName.isEmpty() ? QStringLiteral("Our Store") : m.shopName;
    const QString currency = prefs.getString(QLatin1String(prefkeys::currency)).value_or(QStringLiteral("PKR"));
    // Advance, balance and total stand side by side, and the net amount comes last, after the
    // currency. Keep this order when changing the call, as a swap of two amounts would be easy to
    // miss.
    return WhatsAppService::formatTemplate(WhatsAppService::instance().getOrderReceiptTemplate(), m.name, m.dueDate,
                                           m.serial, shop, m.advance, m.balance, m.total, currency, m.net);
}

// Runs one save from the form to the last message. Each early return leaves the result without
// `saved`, and none of the dependent writes has been sent by then. Once the order is sent or
// queued, nothing below undoes it.
QCoro::Task<Result> saveOrder(CustomerFormState* state, ScreenContextPtr ctx) {
    Result out;
    const auto generalError = [&](const QString& description) {
        report(ctx, QStringLiteral("General Error: ") + description, ScreenContext::Tone::Error);
    };
    const std::optional<QString> userId = Preferences::instance().getString(QLatin1String(prefkeys::userId));
    if (!userId || userId->isEmpty()) {
        generalError(QStringLiteral("User ID not found"));
        co_return out;
    }
    // One moment serves the record and the sales booked with it, so a save around midnight does
    // not get two different days.
    const QDateTime now = seams::clock().now();
    QString recordError;
    std::optional<Json> built = state->buildRecord(now, &recordError);
    if (!built) {
        generalError(recordError);
        co_return out;
    }
    Json record = std::move(*built);

    // Everything the steps below need of the form, read while it is certainly there.
    QPointer<CustomerFormState> form(state);
    // This reference points into the form, which may be gone after the first co_await. Use it only
    // up to there; the id and the stored order are copied for the later steps.
    const CustomerFormState::Options& options = state->options();
    // Without an id there is no order to address, so the record is then sent as a new one.
    const bool isEdit = state->isEditingStored() && !options.customerId.isEmpty();
    // The order as it was before the edit, against which the advance and the stock are compared
    // further down.
    const Json stored = isEdit ? *options.existingData : Json();
    const QString customerId = options.customerId;
    const QString name = state->nameController.trimmed();
    const QString contact = state->contactController.trimmed();
    const QString remarks = state->remarksController.trimmed();
    const qint64 advance = json::integer(record, "advance_amount");
    const bool outsourced = state->isOutsourced();
    const std::optional<QString> vendorId = state->selectedVendorId();
    const double cost = labCost(state->labCostController.text());
    const LabEntry knownLabEntry = state->labEntry();
    out.isEdit = isEdit;
    out.receipt.whatsapp = state->whatsappController.trimmed();
    out.receipt.name = name;
    // Where the receipt reads it: sign-in keeps only shop_name.
    out.receipt.shopName = ShopService::storedShopName().value_or(QString());
    out.receipt.dueDate = state->dueDate();
    out.receipt.advance = double(advance);
    out.receipt.balance = json::number(record, "balance");
    out.receipt.total = json::number(record, "total_amount");
    // `discount` holds the amount payable after the discount, not the amount taken off, hence the
    // net amount of the receipt.
    out.receipt.net = json::number(record, "discount");

    if (!isEdit) {
        // Asked only after the record was built, so a form that cannot be saved uses up no serial.
        auto taking = takeSerial(*userId, state->serial(), state->takeProvisionalSerial());
        const QString serial = co_await std::move(taking);
        // The form may have been closed during the wait; the save goes on without it.
        if (form) form->setSerial(serial);
        // Written before the order is sent, because the ledger entry, the advance sale and the
        // receipt all refer to the order by this serial.
        record["serial"] = json::toStd(serial);
    }
    out.receipt.serial = json::text(record, "serial");

    const QString endpoint = isEdit ? QStringLiteral("/api/prescriptions/") + QString::fromLatin1(QUrl::toPercentEncoding(customerId))
                                    : QStringLiteral("/api/prescriptions");
    auto sending = SyncService::queueRequest(record, endpoint, isEdit ? QStringLiteral("PUT") : QStringLiteral("POST"));
    const QueueResult sent = co_await std::move(sending);
    // Must come before the general refusal below, which would catch this case as well. A 409 on a
    // new order is not a changed order and is handled there.
    if (sent.outcome == QueueResult::Outcome::Refused && isEdit && sent.status == 409) {
        // Another change reached the order after the form read it: this edit, and the money and
        // stock it would move, are not written over it.
        out.changedMeanwhile = true;
        report(ctx, trKey("order_changed_reloaded"), ScreenContext::Tone::Warning);
        co_return out;
    }
    if (sent.outcome == QueueResult::Outcome::Refused) {
        // The server said no: nothing is kept, the form keeps what was typed.
        const QString body = bodyText(sent.response.data);
        logLine(lcApi, QStringLiteral("🔥 API Error Response: ") + body);
        // Takes the first text that is not empty: the queue's message, then the response body,
        // then the transport error.
        const QString message = sent.message.isEmpty() ? (body.isEmpty() ? sent.response.errorText : body) : sent.message;
        report(ctx, QStringLiteral("Error: ") + message, ScreenContext::Tone::Error);
        co_return out;
    }
    // The order was not saved, so no money or stock may move for it.
    if (sent.outcome == QueueResult::Outcome::Failed) {
        generalError(sent.message);
        co_return out;
    }
    // From here on the order counts as saved. Refusals of the writes below are gathered in
    // `refusals` and do not stop the writes after them.
    out.saved = true;
    out.queued = sent.queued();
    out.record = record;
    const QString serial = out.receipt.serial;
    // Kept in the write queue, the order leads what follows it there: refused at the replay, it
    // takes them aside with it, unsent.
    const QString lead = out.queued ? sent.key : QString();

    if (!isEdit) {
        if (outsourced && vendorId && !vendorId->isEmpty() && cost > 0) {
            // A new order's entry is added without searching the ledger first; saveLabCost does
            // that search for an edit, where an entry may exist already.
            auto ledger = sendLinked(labPurchaseEntry(*userId, *vendorId, serial, cost, name),
                                     QStringLiteral("/api/vendors/ledger"), lead);
            if (const auto refused = co_await std::move(ledger))
                out.refusals << QStringLiteral("Vendor ledger entry: ") + *refused;
        }
        // Without an advance no money has changed hands, so there is no sale to record.
        if (advance > 0) {
            const Json saleBody = sale::advanceRecord(Json(json::toStd(*userId)), name, contact, Json(json::toStd(serial)),
                                                      remarks, advance, json::text(record, "date"), now.date());
            auto saleTask = sendLinked(saleBody, QStringLiteral("/api/sales"), lead);
            if (const auto refused = co_await std::move(saleTask)) out.refusals << QStringLiteral("Advance sale: ") + *refused;
        }
    } else {
        if (outsourced && vendorId && !vendorId->isEmpty() && cost > 0) {
            // The entry found when the form was opened goes along, so that a change of vendor can
            // move it instead of adding a second one.
            auto ledger = saveLabCost(*userId, *vendorId, serial, cost, name, knownLabEntry, lead);
            if (const auto refused = co_await std::move(ledger))
                out.refusals << QStringLiteral("Vendor ledger entry: ") + *refused;
        }
        // Money taken or given back with the edit is recorded now, as the advance of a new order
        // is; the balance paid at completion is then what is still owed.
        if (const qint64 change = advanceChange(stored, record); change != 0) {
            // An order stored without a serial sends null rather than an empty text.
            const Json* storedSerial = json::member(record, "serial");
            const Json saleBody = sale::advanceChangeRecord(Json(json::toStd(*userId)), name, contact,
                                                            storedSerial ? *storedSerial : Json(nullptr), remarks, change, now);
            auto saleTask = sendLinked(saleBody, QStringLiteral("/api/sales"), lead);
            if (const auto refused = co_await std::move(saleTask)) out.refusals << QStringLiteral("Advance sale: ") + *refused;
        }
        // Each correction is a request of its own for one piece, sent one after the other. If one
        // is refused, the rest still go out, and the refusal names the item and the direction.
        for (const StockCorrection& c : stockCorrections(stored, record)) {
            auto correction = sendLinked(c.body, c.endpoint, lead);
            if (const auto refused = co_await std::move(correction)) {
                const bool frame = c.body.contains("frameId");
                out.refusals << (frame ? QStringLiteral("Stock of frame ") : QStringLiteral("Stock of lens ")) +
                                    json::text(c.body, frame ? "frameId" : "lensId") +
                                    (json::integer(c.body, "delta") > 0 ? QStringLiteral(" (+1): ") : QStringLiteral(" (-1): ")) +
                                    *refused;
            }
        }
    }

    // One message at a time is shown: kept offline is what the user must know, sent is green.
    if (out.queued)
        report(ctx,
               isEdit ? QStringLiteral("Changes Saved Offline! Will update server when online.")
                      : QStringLiteral("Saved Offline! Will sync automatically when online."),
               ScreenContext::Tone::Warning);
    else
        report(ctx, isEdit ? QStringLiteral("Customer updated!") : QStringLiteral("Customer added successfully!"),
               ScreenContext::Tone::Success);
    if (!out.refusals.isEmpty()) {
        // Logged first and in any case, since the notice appears only while the screen is still
        // shown.
        logLine(lcApi, QStringLiteral("Order ") + serial + QStringLiteral(" saved; refused: ") + out.refusals.join(QStringLiteral("; ")));
        if (ctx && ctx->isShown())
            ctx->showNotice(QStringLiteral("The order was saved, but the server refused:\n") + out.refusals.join(QLatin1Char('\n')));
    }
    co_return out;
}

// Prepares the receipt and sends it when automatic receipts are on, WhatsApp is connected and
// there is a number. The phone and the text are filled in before these checks, so the caller also
// has them when nothing was sent, for instance to pass to openReceiptChat.
QCoro::Task<ReceiptStep> sendReceipt(ReceiptMessage message, QString userId, ScreenContextPtr ctx) {
    ReceiptStep step;
    step.phone = receiptPhone(message.whatsapp);
    step.message = receiptText(message);
    WhatsAppService& wa = WhatsAppService::instance();
    const bool automatic = wa.isAutoReceiptEnabled();
    auto asking = wa.getStatus(userId);
    const Json status = co_await std::move(asking);
    // Not an error: the step goes back unsent and without a message to the user.
    if (!automatic || !WhatsAppService::isConnected(status) || step.phone.isEmpty()) co_return step;
    auto sending = wa.sendMessage(step.message, step.phone, userId);
    step.sent = co_await std::move(sending);
    if (step.sent)
        report(ctx, QStringLiteral("✅ WhatsApp receipt sent automatically to +") + step.phone + QStringLiteral("!"),
               ScreenContext::Tone::Success);
    else
        report(ctx, QStringLiteral("⚠️ Auto-WhatsApp dispatch failed. Please check connection."), ScreenContext::Tone::Warning);
    co_return step;
}

// Builds the digits for a chat link, country code first. With code "92", both "0300 1234567" and
// "300 1234567" give "923001234567"; "+92 300 1234567" already has 12 digits and keeps them.
QString chatDigits(const QString& phone, const QString& countryCode) {
    QString digits;
    for (const QChar c : phone)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    // Checked before the code is added, otherwise a text without digits would give a number made
    // of the country code alone.
    if (digits.isEmpty()) return {};
    if (digits.startsWith(QLatin1Char('0'))) return countryCode + digits.mid(1);
    // Fewer than 11 digits are taken as a national number written without its leading 0.
    if (digits.size() < 11) return countryCode + digits;
    return digits;
}

// Returns true once the link has been handed to the launcher, which does not mean that a message
// was sent: the user still does that in the chat. showError may be empty, so it is tested before
// each call.
bool openReceiptChat(const ShowError& showError, const QString& phone, const QString& message) {
    const QString digits = chatDigits(phone, WhatsAppService::storedCountryCode());
    if (digits.isEmpty()) {
        if (showError) showError(QStringLiteral("Invalid phone number"));
        return false;
    }
    // Handed over as encoded, so that Qt does not normalise the message's encoding again.
    const QUrl url = QUrl::fromEncoded(whatsAppChatLink(digits, message).toUtf8(), QUrl::StrictMode);
    // In strict mode a badly encoded link gives an invalid URL, which is reported like a failed
    // launch.
    if (!url.isValid() || !seams::launcher().openUrl(url)) {
        if (showError) showError(QStringLiteral("Could not open WhatsApp. Make sure it is installed."));
        return false;
    }
    return true;
}

} // namespace ordersave
