/*
 * Turns a customer row and the raw JSON record behind it into what the list's actions send, show
 * or export. Amounts, texts and dates may be missing, or stored as text or as numbers, so they are
 * read through small helpers that fall back to a default. The current day or time comes in from
 * the caller, while the message values, the phone number and the shop id also draw on stored
 * settings. fetchDueToday pages through the customer service for both kinds of order and picks its
 * rows with isDueOn.
 */
#include "services/customer_actions.h"

#include "core/date_format.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "platform/excel_exporter.h"
#include "platform/firebase_auth.h"
#include "services/shop_service.h"
#include "services/whatsapp_service.h"

#include <QLocale>
#include <QSet>
#include <algorithm>

namespace customeractions {

namespace {

// A fixed locale keeps month names and AM/PM in English whatever language the system runs in.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// A setting stored as an empty text counts as absent and gives the fallback.
QString stored(const char* key, const QString& fallback) {
    const QString v = Preferences::instance().stringOr(QLatin1String(key));
    return v.isEmpty() ? fallback : v;
}

// The first present member read as a decimal number; 0 when none is present or it is unreadable.
double firstAmount(const Json& record, std::initializer_list<const char*> keys) {
    // The first key that is present and not null decides, even when its value cannot be read: with
    // advance "abc" and advance_amount 500 the result is 0, not 500.
    for (const char* key : keys) {
        const Json* v = json::member(record, key);
        if (!v || v->is_null()) continue;
        bool ok = false;
        const double d = json::valueText(*v).trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    return 0.0;
}

// Takes the calendar day without converting to local time: "2025-03-05T22:00:00Z" gives 2025-03-05
// even where the local clock already shows 6 March. *ok tells an unreadable text apart from a day.
QString isoDayOf(const QString& text, bool* ok) {
    const auto parsed = parseIsoDateTime(text.trimmed());
    *ok = parsed.has_value();
    if (!parsed) return {};
    // A zone designator is held as UTC; a time without one as written.
    return parsed->dateTime.date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

QString formatDateForDisplay(const Json& value) {
    if (value.is_null()) return {};
    const QString text = json::valueText(value);
    if (text.isEmpty()) return {};
    const auto parsed = parseIsoDateTime(text.trimmed());
    if (!parsed) return text;
    // Unlike isoDayOf, this converts to local time first. With AP in the format, hh runs on the
    // 12-hour clock, so 14:30 local time comes out as "02:30 PM".
    return kEnglish.toString(parsed->dateTime.toLocalTime(), QStringLiteral("dd/MM/yyyy hh:mm AP"));
}

// Whatever does not match, an empty kind included, counts as a repair job.
QString saleType(const CustomerItem& row) {
    return row.type.toLower().contains(QLatin1String("prescript")) ? QStringLiteral("prescription")
                                                                    : QStringLiteral("repairing");
}

double saleAmountFromRecord(const CustomerItem& row) {
    const Json& r = row.rawJson();
    // The presence of the key decides, not its content: a `balance` that is null or unreadable
    // gives 0, and the row's own figure is used only when the record has no such key.
    if (r.is_object() && r.contains("balance")) {
        bool ok = false;
        const double d = json::valueText(r["balance"]).trimmed().toDouble(&ok);
        return ok ? d : 0.0;
    }
    return row.balance;
}

Json balanceClearanceSale(const CustomerItem& row, const QString& userId, double amount, const QDate& today) {
    const Json& r = row.rawJson();
    const QString type = saleType(row);
    QString product;
    if (json::has(r, "frame_details")) product += QStringLiteral("Frame: ") + json::text(r, "frame_details") + QLatin1Char(' ');
    if (json::has(r, "lens_details")) product += QStringLiteral("Lens: ") + json::text(r, "lens_details");
    const QString advance = json::has(r, "advance_amount") ? json::valueText(r["advance_amount"]) : QStringLiteral("0");
    // With frame "A12", lens "CR39", an advance of 500 and no date this reads "Frame: A12 Lens:
    // CR39 | ADV_AMT: 500 | ADV_DATE:". The inner trim drops the blank left after a frame without
    // a lens; the outer one drops the blanks at the ends when the product or the date is empty.
    const QString remarks = (product.trimmed() + QStringLiteral(" | ADV_AMT: ") + advance + QStringLiteral(" | ADV_DATE: ") +
                             formatDateForDisplay(r.is_object() && r.contains("date") ? r["date"] : Json()))
                                .trimmed();
    Json item = Json::object();
    item["product"] = type == QLatin1String("prescription") ? "Prescription Glasses (Balance Clearance)" : "Repairing Charges";
    // The line item carries its amount as text, while the sale's own `amount` below is a number.
    item["amount"] = json::dump(Json(double(amount))).toStdString();
    Json body = Json::object();
    body["user_id"] = userId.toStdString();
    body["name"] = row.name.toStdString();
    // A sale prefers the contact number and falls back to the WhatsApp number; messagePhone
    // prefers them the other way round.
    body["contact_number"] = (row.contactNumber.isEmpty() ? row.whatsappNumber : row.contactNumber).toStdString();
    body["date"] = today.toString(QStringLiteral("yyyy-MM-dd")).toStdString();
    body["serial"] = row.serial.toStdString();
    body["type"] = type.toStdString();
    body["status"] = "completed";
    body["remarks"] = remarks.toStdString();
    body["amount"] = double(amount);
    // products_json is a text that holds a JSON array, not a nested array, so the one-item list is
    // dumped to a string first.
    body["products_json"] = json::dump(Json::array({item})).toStdString();
    // The backend records what is still owed in place of `amount` (its own reading of the sales
    // taken for the order or job), or nothing when nothing is.
    body["settles_balance"] = true;
    return body;
}

MessageValues messageValues(const CustomerItem& row, double balance) {
    const Json& r = row.rawJson();
    MessageValues v;
    v.customerName = row.name;
    // The date goes into the message as the record stores it, without reformatting.
    if (json::has(r, "due_date")) v.deliveryDate = json::valueText(r["due_date"]);
    else if (json::has(r, "dueDate")) v.deliveryDate = json::valueText(r["dueDate"]);
    else v.deliveryDate = QStringLiteral("N/A");
    v.serialNo = row.serial;
    // Where the receipt reads it: sign-in keeps only shop_name.
    v.shopName = ShopService::storedShopName().value_or(QString());
    if (v.shopName.isEmpty()) v.shopName = QStringLiteral("Our Store");
    v.advanceAmount = firstAmount(r, {"advance", "advance_paid", "advance_amount"});
    v.balanceAmount = balance;
    v.totalAmount = firstAmount(r, {"total", "amount", "total_amount"});
    v.currency = stored(prefkeys::currency, QStringLiteral("PKR"));
    // firstAmount gives 0 for a missing discount as well as for an unreadable one, so the test
    // above 0 leaves discountedPrice unset in both cases.
    if (const double net = firstAmount(r, {"discount"}); net > 0) v.discountedPrice = net;
    return v;
}

QString fillTemplate(const QString& tpl, const MessageValues& v) {
    // The advance, balance and total are neighbouring arguments of the same type, so swapping two
    // of them would still compile and put wrong sums into the message.
    return WhatsAppService::formatTemplate(tpl, v.customerName, v.deliveryDate, v.serialNo, v.shopName, v.advanceAmount,
                                           v.balanceAmount, v.totalAmount, v.currency, v.discountedPrice);
}

QString messagePhone(const CustomerItem& row) {
    const QString phone = row.whatsappNumber.isEmpty() ? row.contactNumber : row.whatsappNumber;
    if (phone.isEmpty()) return {};
    return WhatsAppService::normalizePhoneNumber(phone, WhatsAppService::storedCountryCode());
}

QString gatewayShopId() {
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (!userId.isEmpty()) return userId;
    return FirebaseAuth::instance().currentUser().uid;
}

bool isDueOn(const CustomerItem& row, const QDate& today) {
    const Json& r = row.rawJson();
    if (!json::has(r, "due_date")) return false;
    const Json& due = r["due_date"];
    // Only a text can be due: a due date stored as a number, for example, is never matched.
    if (!due.is_string()) return false;
    bool ok = false;
    const QString day = isoDayOf(QString::fromStdString(due.get<std::string>()), &ok);
    return ok && day == today.toString(QStringLiteral("yyyy-MM-dd"));
}

QString pickupNotice(const CustomerItem& row, const QString& shopName, const QString& currency) {
    // The asterisks are WhatsApp's marks for bold text. The cast cuts any fraction off the
    // balance, so 1250.75 would be written as 1250.
    return QStringLiteral("Dear *") + row.name + QStringLiteral("*,\n\nYour order from *") + shopName +
           QStringLiteral("* is ready for pickup today!\n\n*Serial No:* ") + row.serial +
           QStringLiteral("\n*Remaining Balance:* ") + QString::number(qint64(row.balance)) + QLatin1Char(' ') + currency +
           QStringLiteral("\n\nPlease visit us to collect your items. Thank you!");
}

// The parameters are taken by value because the coroutine goes on using them after it has been
// suspended, when a caller's temporaries may be gone.
QCoro::Task<DueToday> fetchDueToday(QString userId, QDate today) {
    DueToday out;
    QSet<QString> seen;
    constexpr int kPage = 150;
    for (const QString& kind : {CustomerService::kPrescriptions, CustomerService::kRepairing}) {
        // The loop has no end condition of its own: it ends at the break below, or with the
        // co_return after a failed read.
        for (int page = 1;; ++page) {
            CustomerQuery q;
            q.limit = kPage;
            q.status = QStringLiteral("pending");
            q.type = kind;
            q.userId = userId;
            q.page = page;
            auto task = CustomerService::fetchCustomers(q);
            const CustomerFetchResult r = co_await std::move(task);
            if (!r.ok()) {
                // A failure on any page also throws away the rows already found, those of the
                // first kind included, so a partial list is never handed out as the whole day.
                out.error = r.error;
                out.notLoaded = r.notLoaded ? *r.notLoaded : NotLoaded::failed(r.error);
                out.rows.clear();
                co_return out;
            }
            // The query asks only for pending rows of one kind; the due day is checked here, row
            // by row. The kind is part of the key because a prescription and a repair job could
            // carry the same id.
            for (const CustomerItem& row : r.page.items) {
                // A row can come twice when orders were added between two pages.
                const QString key = row.type + QLatin1Char('/') + row.id;
                if (seen.contains(key) || !isDueOn(row, today)) continue;
                seen.insert(key);
                out.rows.push_back(row);
            }
            // Both this and the total are measured on the rows as received, before the due-day
            // filter; counting the kept rows would end the paging too early.
            const bool shortPage = int(r.page.items.size()) < kPage;
            // With a total of 300, page 2 is full but 2 * 150 reaches the total, so no empty third
            // page is requested. With 310, page 3 brings 10 rows and ends the loop as a short
            // page.
            const bool reachedTotal = qint64(page) * kPage >= r.page.total;
            // A cached or offline answer has no total to page by.
            if (shortPage || reachedTotal || !r.page.totalReported || !r.page.fresh) break;
        }
    }
    // Newest first over both kinds, as one merged list reads.
    std::stable_sort(out.rows.begin(), out.rows.end(), [](const CustomerItem& a, const CustomerItem& b) {
        // The stable sort leaves rows that compare as equal in the order they were fetched,
        // prescriptions before repair jobs.
        return CustomerService::compareRows(a, b, QStringLiteral("created_at"), false) < 0;
    });
    co_return out;
}

Json exportRecord(const CustomerItem& row, bool withType) {
    const Json& r = row.rawJson();
    // Despite its name this hands back the stored value with its JSON type, so a number stays a
    // number; only the fallback is sure to be a text.
    auto textOr = [&](const char* key, const char* fallback) -> Json {
        if (!json::has(r, key)) return fallback;
        return r[key];
    };
    // Amounts and counts are written as numbers whatever form the record keeps them in (a repair
    // job keeps them as text).
    auto numberOr0 = [&](const char* key) -> Json { return json::has(r, key) ? ExcelExporter::numberCell(r[key]) : Json(0); };
    auto longDate = [](const QDateTime& dt) { return kEnglish.toString(dt, QStringLiteral("dd MMM yyyy hh:mm AP")); };

    Json rec = Json::object();
    rec["Serial"] = row.serial.toStdString();
    rec["Name"] = row.name.toStdString();
    rec["Gender"] = textOr("gender", "Male");
    rec["Age"] = ExcelExporter::numberCell(textOr("age", "-"));
    QString dob = json::has(r, "dob") ? json::valueText(r["dob"]) : QString();
    if (dob.isEmpty()) {
        rec["DOB"] = "-";
    } else {
        const auto parsed = parseIsoDateTime(dob.trimmed());
        // Only the day is written, taken from the date as parsed, without a shift to local time
        // that could move a birthday.
        rec["DOB"] = (parsed ? kEnglish.toString(parsed->dateTime.date(), QStringLiteral("dd MMM yyyy")) : dob).toStdString();
    }
    rec["Contact"] = row.contactNumber.toStdString();
    rec["WhatsApp"] = row.whatsappNumber.toStdString();
    rec["Total Amount"] = numberOr0("total_amount");
    rec["Discount"] = numberOr0("discount");
    rec["Advance Paid"] = numberOr0("advance_amount");
    rec["Balance"] = double(row.balance);
    rec["Status"] = row.status.toStdString();
    rec["Fulfillment Mode"] = textOr("fulfillment_mode", "Self-Collection");
    rec["Delivery Address"] = textOr("delivery_address", "-");
    // The flag may be stored as a boolean or as a number, so true and 1 both count as outsourced;
    // any other value gives "No".
    const Json* outsourced = json::member(r, "is_outsourced");
    const bool isOut = outsourced && ((outsourced->is_boolean() && outsourced->get<bool>()) ||
                                      (outsourced->is_number() && outsourced->get<double>() == 1));
    rec["Outsourced"] = isOut ? "Yes" : "No";
    rec["Vendor Name"] = textOr("vendor_name", "-");
    rec["Frame Details"] = textOr("frame_details", "-");
    // Line breaks become " | " so that the details stay on one line in their cell: "R -1.00" and
    // "L -1.25" on two lines give "R -1.00 | L -1.25".
    rec["Lens Details"] =
        json::has(r, "lens_details") ? json::valueText(r["lens_details"]).replace(QLatin1Char('\n'), QStringLiteral(" | ")).toStdString()
                                     : std::string("-");
    rec["Remarks"] = textOr("remarks", "-");
    rec["Order Date"] = row.createdAt ? longDate(row.createdAt->dateTime).toStdString() : std::string("-");
    if (!json::has(r, "due_date")) {
        rec["Delivery Due"] = "-";
    } else {
        // An unreadable due date is written as stored rather than failing the whole export.
        const QString due = json::valueText(r["due_date"]);
        const auto parsed = parseIsoDateTime(due.trimmed());
        rec["Delivery Due"] = (parsed ? longDate(parsed->dateTime) : due).toStdString();
    }
    // Without withType the column is left out altogether, not written empty. A row of any kind
    // other than kRepairing is labelled "Prescription".
    if (withType) rec["Type"] = row.type == CustomerService::kRepairing ? "Repairing" : "Prescription";
    // The eye data comes stored in both forms: an object (as the order form saves it) or the JSON
    // text of one (older records). Either gives one column per value.
    const auto eyeColumns = [&rec](const Json& eye) {
        // The keys of the eye object become column names in the same record as the fixed columns,
        // and their values are written as text.
        for (const auto& [key, value] : eye.items())
            rec[key] = value.is_null() ? std::string("-") : json::valueText(value).toStdString();
    };
    const Json* storedEye = json::member(r, "eye_data");
    // An eye_data that is present but null does not hide a value kept under the other spelling.
    if (!storedEye || storedEye->is_null()) storedEye = json::member(r, "eyeData");
    if (storedEye && storedEye->is_object()) {
        // A stored object is used directly. Otherwise the row's text is parsed, and a text that
        // does not hold a JSON object goes unchanged into a single "Eye Data" column.
        eyeColumns(*storedEye);
    } else if (row.eyeData && !row.eyeData->isEmpty()) {
        const auto eye = json::parse(*row.eyeData);
        if (eye && eye->is_object())
            eyeColumns(*eye);
        else
            rec["Eye Data"] = row.eyeData->toStdString();
    }
    return rec;
}

// The name is exact to the minute and has no extension, so two exports within the same minute get
// the same name.
QString exportFileName(const QDateTime& now) {
    return QStringLiteral("customers_export_") + now.toString(QStringLiteral("yyyy_MM_dd_HH_mm"));
}

} // namespace customeractions
