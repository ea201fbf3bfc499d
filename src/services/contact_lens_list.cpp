/*
 * Backs a paged contact-lens list: it builds the list query from type, sort and search text, reads
 * the answer into rows and a total, and formats records for display and CSV export. It also sends
 * the stock, delete and barcode requests for a single record. Each of those awaits one HTTP call
 * and turns the response into a result object for the caller to inspect. Their arguments are taken
 * by value, so they stay alive in the coroutine while the request is under way.
 */
#include "services/contact_lens_list.h"

#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/save_outcome.h"

#include <QUrl>
#include <cmath>

// Apart from "All Types", these are the same values as in clform::lensTypes(). The chosen one is
// sent as lens_type, so a value changed in one list alone would stop matching records saved
// through the other.
const QList<ContactLensListState::TypeEntry>& ContactLensListState::typeFilter() {
    static const QList<TypeEntry> entries{
        {"All Types", "all_types"},
        {"Daily", "cl_type_daily"},
        {"Monthly", "cl_type_monthly"},
        {"Yearly", "cl_type_yealy"},
        {"Toric", "cl_type_toric"},
        {"Multifocal", "cl_type_multifocal"},
        {"Colored", "cl_type_colored"},
        {"Extended Wear", "cl_type_extended_wear"},
        {"Disposable", "cl_type_disposable"},
        {"Rigid Gas Permeable (RGP)", "cl_type_rgp"},
        {"Hybrid", "cl_type_hybrid"},
        {"Orthokeratology", "cl_type_orthokeratology"},
        {"Custom", "cl_type_custom"},
    };
    return entries;
}

QString ContactLensListState::_translateType(const QString& value) {
    for (const TypeEntry& e : typeFilter())
        if (value == QLatin1String(e.value)) return trKey(e.labelKey);
    // A type that is not in the list is shown as stored.
    return value;
}

QString ContactLensListState::sortKeyFor(std::optional<int> column) {
    static const char* const kKeys[] = {"brand", "lens_type", "sph", "cyl", "base_curve", "diameter", "quantity", "price"};
    // 7 is the last index of kKeys, so a new sortable column needs both changed. No column, or one
    // out of range, falls back to created_at.
    if (!column || *column < 0 || *column > 7) return QStringLiteral("created_at");
    return QString::fromLatin1(kKeys[*column]);
}

QString ContactLensListState::sortDir() const {
    // Without a chosen column sortAscending is ignored; together with the created_at fallback of
    // sortKeyFor this puts the newest records first.
    if (!sortColumn) return QStringLiteral("DESC");
    return sortAscending ? QStringLiteral("ASC") : QStringLiteral("DESC");
}

Json ContactLensListState::query(const QString& userId, int page, const QString& searchText) const {
    Json q = Json::object();
    q["user_id"] = userId.toStdString();
    q["limit"] = QString::number(pageSize).toStdString();
    // Pages count from 0 here and from 1 in the request, so page 0 is sent as "1".
    q["page"] = QString::number(page + 1).toStdString();
    q["sortBy"] = sortBy().toStdString();
    q["sortDir"] = sortDir().toStdString();
    // A filter that is not in use is left out of the query altogether, not sent empty; the same
    // goes for a search text of blanks only.
    if (chosenType != kAllTypes && !chosenType.isEmpty()) q["lens_type"] = chosenType.toStdString();
    const QString text = searchText.trimmed();
    if (!text.isEmpty()) q["q"] = text.toStdString();
    return q;
}

namespace cllist {

std::optional<ContactLensPage> readPage(const Json& body, QString* error) {
    // Stores the reason if the caller asked for it and gives the empty result, so one malformed
    // part rejects the whole page, including rows already read.
    auto fail = [&](const QString& why) -> std::optional<ContactLensPage> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!body.is_object()) return fail(QStringLiteral("the answer is not an object"));
    ContactLensPage page;
    // Missing or null data is not an error: the page simply has no rows.
    if (const auto data = body.find("data"); data != body.end() && !data->is_null()) {
        if (!data->is_array()) return fail(QStringLiteral("the answer's data is not a list"));
        for (const Json& row : *data) {
            if (!row.is_object()) return fail(QStringLiteral("a contact-lens row is not an object"));
            page.rows.push_back(ContactLensItemCL::fromJson(row));
        }
    }
    if (const auto info = body.find("pageInfo"); info != body.end() && !info->is_null()) {
        if (!info->is_object()) return fail(QStringLiteral("the answer's pageInfo is not an object"));
        if (const auto total = info->find("total"); total != info->end() && !total->is_null()) {
            // This tests the JSON kind, not the value: 12 is accepted, while 12.0 and "12" are
            // refused. A missing or null total leaves page.total at its default.
            if (total->is_number_integer()) page.total = total->get<qint64>();
            else return fail(QStringLiteral("the total is not a whole number"));
        }
    }
    return page;
}

// Only an absent value becomes "N/A"; a text that is present but empty stays empty.
QString orNA(const std::optional<QString>& text) { return text ? *text : QStringLiteral("N/A"); }

QList<QStringList> csvTable(const std::vector<ContactLensItemCL>& rows) {
    QList<QStringList> table;
    // Headings and cells are matched by position alone, fifteen in each, so a column added here
    // needs its cell at the same place in the rows below.
    table << QStringList{QStringLiteral("Brand"),          QStringLiteral("Lens Type"),     QStringLiteral("SPH"),
                         QStringLiteral("CYL"),            QStringLiteral("AXIS"),          QStringLiteral("BC"),
                         QStringLiteral("DIA"),            QStringLiteral("Color"),         QStringLiteral("Material"),
                         QStringLiteral("Stock"),          QStringLiteral("Purchase Price"), QStringLiteral("Selling Price"),
                         QStringLiteral("Supplier"),       QStringLiteral("Expiry Date"),   QStringLiteral("Barcode")};
    for (const ContactLensItemCL& r : rows)
        table << QStringList{r.brand,
                             orNA(r.lensType),
                             orNA(r.sph),
                             orNA(r.cyl),
                             orNA(r.axis),
                             orNA(r.baseCurve),
                             orNA(r.diameter),
                             orNA(r.color),
                             orNA(r.material),
                             QString::number(r.quantity),
                             csv::real(r.purchasePrice),
                             csv::real(r.price),
                             r.supplier,
                             expiryText(r.expiryDate, QStringLiteral("N/A")),
                             r.barcode};
    return table;
}

QString money(const QString& symbol, double amount) {
    // NaN and infinity are shown as 0.00. With the symbol "$", 12.5 gives "$ 12.50".
    return symbol + QLatin1Char(' ') + QString::number(std::isfinite(amount) ? amount : 0.0, 'f', 2);
}

// Blanks are trimmed before the first letter is taken: " acme" gives "A", and a blank brand gives
// "C".
QString badgeLetter(const QString& brand) {
    const QString t = brand.trimmed();
    return t.isEmpty() ? QStringLiteral("C") : t.left(1).toUpper();
}

QString pillDate(const PreciseDateTime& when) { return formatShortDate(when.dateTime.toLocalTime()); }

QString expiryText(const std::optional<PreciseDateTime>& when, const QString& none) {
    if (!when || !when->isValid()) return none;
    // The local day is the one picked in the form, since clform::expiryText sends local midnight
    // in UTC; taking the date without converting could show the day before.
    return when->dateTime.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString wholeNumberText(std::optional<double> value) {
    // llround has no defined result for NaN or infinity, so these become 0 first, like an absent
    // value. Halves round away from zero: 2.5 gives 3, -2.5 gives -3.
    const double v = value && std::isfinite(*value) ? *value : 0.0;
    return QString::number(qint64(std::llround(v)));
}

// The id is encoded here, so callers can append "/stock" or a query without an id's own "/" or "?"
// changing the path.
QString recordPath(const QString& id) { return kListPath + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)); }

} // namespace cllist

QString ContactLensService::storedUserId() { return Preferences::instance().stringOr(QLatin1String(prefkeys::userId)); }

QCoro::Task<StockChangeResult> ContactLensService::updateStock(ContactLensItemCL record, qint64 delta) {
    StockChangeResult out;
    Json body = Json::object();
    // Both the new total and the change are sent: a record of 10 with delta -3 sends
    // stock_quantity 7 and delta -3. The total rests on the quantity in the caller's copy of the
    // record.
    body["stock_quantity"] = record.quantity + delta;
    body["updated_at"] = PreciseDateTime::now().dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    body["delta"] = delta;
    auto task = ApiService::instance().patch(ApiService::instance().baseUrl() + cllist::recordPath(record.id) + QStringLiteral("/stock"),
                                             std::move(body));
    const ApiResponse r = co_await std::move(task);
    // A result from unlessSent is final; the answer's body is not looked at in that case.
    if (auto unsent = StockChangeResult::unlessSent(r, r.errorText)) co_return *unsent;
    // The answer is the stored record.
    const auto id = r.data.is_object() ? r.data.find("id") : r.data.end();
    // The object test comes first because for any other kind id is just end() and must not be
    // read. The id may be text or a number; without one the answer goes into the message for
    // diagnosis.
    if (!r.data.is_object() || id == r.data.end() || !(id->is_string() || id->is_number())) {
        out.message = QStringLiteral("the answer is not a contact lens: ") + json::dump(r.data);
        co_return out;
    }
    out.outcome = StockChangeResult::Outcome::Updated;
    out.answer = r.data;
    // Taken from the answer, not from the sum sent above, so the caller sees the quantity the
    // backend reports.
    out.newQty = json::integer(r.data, "quantity");
    co_return out;
}

QCoro::Task<DeleteResult> ContactLensService::deleteRecord(QString id, QString ownerId) {
    // The owner's id is encoded as well, since an "&" in it would otherwise start another query
    // parameter.
    const QString url = ApiService::instance().baseUrl() + cllist::recordPath(id) + QStringLiteral("?user_id=") +
                        QString::fromLatin1(QUrl::toPercentEncoding(ownerId));
    auto task = ApiService::instance().del(url);
    const ApiResponse r = co_await std::move(task);
    co_return DeleteResult::fromResponse(r);
}

QCoro::Task<BarcodeSaveResult> ContactLensService::saveBarcode(QString id, QString code) {
    // The body holds the barcode alone; the record's other fields are not part of this request.
    Json body = Json::object();
    body["barcode"] = code.toStdString();
    auto task = ApiService::instance().put(ApiService::instance().baseUrl() + cllist::recordPath(id), std::move(body));
    const ApiResponse r = co_await std::move(task);
    co_return BarcodeSaveResult::fromResponse(r);
}
