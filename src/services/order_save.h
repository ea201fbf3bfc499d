#pragma once

#include "core/json.h"
#include "services/chat_link.h"
#include "services/screen_context.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class CustomerFormState;

// Saving a glasses order without widgets: the serial, the order itself through the sync service,
// the lab's "Purchase" entry in the vendor ledger, the advance as a sale (and a change of it in an
// edit), the stock corrections of an edit, what the user is told, and the receipt message that
// follows a new order. The order form (CustomerForm) runs it after its field checks and does the
// rest: the reset, the next serial, the receipt dialog and the detail view.
namespace ordersave {

// One stock correction of an edit: POST {frameId|lensId, delta} to the adjust-stock path.
struct StockCorrection {
    QString endpoint;
    Json body;
};

// The stock ids an order names under `frame_id` or `lens_id` (every pair): split at "|||",
// trimmed, without the empty ones, "custom" and "null" (typed frames and lenses).
QStringList stockIds(const Json& order, const char* member);

// What an edit moves, given that a new order took its stock pieces out: +1 for every stock id of
// the stored order that the edited one no longer names, -1 for every id it names anew (counted,
// so a frame named in two pairs counts twice). Frames first, then lenses; in each, what goes back
// before what goes out. Nothing when either is cancelled: the backend moves a cancelled order's
// pieces as its status changes.
std::vector<StockCorrection> stockCorrections(const Json& stored, const Json& edited);

// The money an edit takes in (above 0) or gives back (below 0): the edited advance less the
// stored one (as the form showed it, a whole number). 0 for a completed order, which has been
// paid in full.
qint64 advanceChange(const Json& stored, const Json& edited);

// The lab cost field: its trimmed text read as a real number, 0 when it does not read as one.
double labCost(const QString& text);

// The "Purchase" entry of an outsourced order: user_id, vendor_id (text), serial, transaction_type,
// amount (real), tracking_id ("TRD-" + serial), description, in this order.
Json labPurchaseEntry(const QString& userId, const QString& vendorId, const QString& serial, double labCost,
                      const QString& customerName);

// The lab's "Purchase" entry of a stored outsourced order, looked up in its vendor's ledger by the
// order's serial (`serial`, else `tracking_id` "TRD-" + serial). `Failed` when the ledger could not
// be read at all, so that an edit neither shows nor writes a cost it does not know.
struct LabEntry {
    enum class Lookup { Failed, None, Found };
    Lookup lookup = Lookup::Failed;
    QString id;
    QString vendorId;
    double amount = 0;
};
QCoro::Task<LabEntry> findLabEntry(QString vendorId, QString serial);
// A lab cost as the field holds it: digits, and at most two decimals when it has any.
QString labCostText(double amount);

// The serial a new order takes. Peeks first when the form has none (as it would have shown it),
// then reserves one with /api/serial/next and takes its answer when the server itself gave it as
// text. Otherwise (no connection, a read-cache answer — the serial an earlier order took —, an
// answer without a text) a provisional "OF-" serial: `provisional` when the form showed one it had
// set aside, else a new one, never one given before.
QCoro::Task<QString> takeSerial(QString userId, std::optional<QString> peeked,
                                std::optional<QString> provisional = std::nullopt);

// What the receipt message of a new order needs, kept when it was saved.
struct ReceiptMessage {
    QString whatsapp; // trimmed; empty: no message step
    QString name;
    QString shopName; // the stored shop name (ShopService::storedShopName); empty when none
    QString serial;
    QString dueDate;  // as the form shows it, "dd/MM/yyyy HH:mm"
    double advance = 0, balance = 0, total = 0;
    double net = 0; // the amount payable after the discount (the record's `discount`)
};
// International digits of the number, with the stored dialling code ("92" when none).
QString receiptPhone(const QString& whatsapp);
// The order-receipt template filled in ("Our Store" without a shop name, the stored currency or
// "PKR").
QString receiptText(const ReceiptMessage& m);

struct Result {
    bool saved = false;  // the order was sent or kept in the write queue
    bool isEdit = false;
    bool queued = false; // kept in the write queue
    Json record;         // the order as it was handed over, with its serial
    ReceiptMessage receipt;
    QStringList refusals; // the linked requests that the server refused
    // An edit refused because the order was changed after the form read it (409): nothing was
    // written; the form's host closes so that the order is loaded again.
    bool changedMeanwhile = false;
};

// Steps 3 to 9 of the save: the owner id, the record, the serial, the order, the ledger entry, the
// advance sale (an edit: the change of the advance) and the stock corrections, each awaited before
// the next; what happened is told on `ctx` (green sent, orange kept offline, red refused or failed,
// a notice naming what the server refused of the linked requests). Everything it needs of the
// form is read before the first request, so the form may close meanwhile. Once the order has gone
// to the write queue, the linked requests go there behind it without trying the server.
QCoro::Task<Result> saveOrder(CustomerFormState* state, ScreenContextPtr ctx);

// The automatic part of the receipt message step.
struct ReceiptStep {
    bool sent = false; // sent through the gateway: nothing to offer
    QString phone;
    QString message;
};
// Sends the receipt through the messaging gateway when automatic receipts are on, the gateway is
// connected and there is a number; reports the outcome on `ctx` while it is shown. Not sent: the
// caller offers the chat link.
QCoro::Task<ReceiptStep> sendReceipt(ReceiptMessage message, QString userId, ScreenContextPtr ctx);

// The digits the form's chat link opens: without a leading "0" and with the dialling code in
// front, or with it in front when fewer than 11, else as they are; "" when there are none.
QString chatDigits(const QString& phone, const QString& countryCode);
// The form's chat link with the message typed in. Shows "Invalid phone number" for a number
// without digits and "Could not open WhatsApp. Make sure it is installed." when it cannot be
// opened.
bool openReceiptChat(const ShowError& showError, const QString& phone, const QString& message);

} // namespace ordersave
