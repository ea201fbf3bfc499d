/*
 * Turns product rows into what the inventory list shows, exports and sends, and carries out the
 * delete, edit and stock requests. The productlist functions keep no state beyond a fixed category
 * list: readPage makes rows from an answer, sortRows orders them, and the text helpers format
 * cells and CSV lines. The ProductService coroutines build on them, pairing recordPath with a body
 * stamped by mysqlStamp. A stock change must read the server's copy first, since both the new
 * quantity and the decision to send may depend on it; an edit is sent without that look.
 */
#include "services/product_list.h"

#include "core/csv_writer.h"
#include "core/date_format.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "models/record_dates.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <functional>

namespace productlist {

const QList<Category>& listCategories() {
    static const QList<Category> list{{"All Categories", trKeyNoop("all_categories")},
                                      {"Sunglasses", trKeyNoop("sunglasses")},
                                      {"Accessories", trKeyNoop("accessories")},
                                      {"Medicine/Drops", trKeyNoop("medicine_drops")},
                                      {"IOLs", trKeyNoop("iols")},
                                      {"Other", trKeyNoop("Other")}};
    return list;
}

QByteArray formEncode(const QString& value) {
    // Percent-encoding keeps the blank as %20; a form encodes it as "+" (and "+" itself as %2B).
    QByteArray out = QUrl::toPercentEncoding(value, QByteArray(), QByteArray("+/"));
    // Done after the encoding, so a typed "%20" is left alone: its percent sign has already made
    // it "%2520". The text "a b+c" ends as "a+b%2Bc".
    out.replace("%20", "+");
    return out;
}

QUrl listUrl(const QString& baseUrl, int page, int limit, const QString& query, const QString& userId, const QString& category) {
    QByteArray q;
    const auto add = [&q](const char* key, const QString& value) {
        if (!q.isEmpty()) q += '&';
        q += key;
        q += '=';
        q += formEncode(value);
    };
    add("page", QString::number(page));
    add("limit", QString::number(limit));
    add("q", query);
    add("sortBy", QStringLiteral("created_at"));
    add("sortDir", QStringLiteral("desc"));
    add("user_id", userId);
    add("category", category);
    // The values are already escaped, so the whole URL is parsed as encoded text and the escapes
    // from formEncode are taken as they stand.
    return QUrl::fromEncoded((baseUrl + kListPath).toUtf8() + '?' + q);
}

std::optional<ProductPage> readPage(const Json& body, QString* error) {
    if (error) error->clear();
    ProductPage page;
    if (body.is_null()) return page;
    if (!body.is_object()) {
        if (error) *error = QStringLiteral("the answer is not a map: ") + json::dump(body).left(200);
        return std::nullopt;
    }
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array()) return page;
    page.hasData = true;
    // A row that is no object is still read, as an empty one, so the row count matches the length
    // of `data` and the fallback total below agrees with it.
    for (const Json& row : *data) page.rows.push_back(ProductItem::fromJson(row.is_object() ? row : Json::object()));
    page.total = qint64(page.rows.size());
    const auto info = body.find("pageInfo");
    if (info != body.end() && info->is_object()) {
        const auto total = info->find("total");
        if (total != info->end() && total->is_number()) page.total = json::wholeNumberValue(*total, page.total);
    }
    return page;
}

bool isLowStock(const ProductItem& product) { return product.quantity <= kLowStock; }

void sortRows(std::vector<ProductItem>& rows, int column, bool ascending, const PreciseDateTime& now) {
    // A row without a date borrows `now`, one fixed moment for the whole sort. Reading the clock
    // here instead could change the order midway, which std::stable_sort does not allow for.
    const auto created = [&now](const ProductItem& p) {
        const PreciseDateTime& t = p.createdAt ? *p.createdAt : now;
        return std::make_pair(t.dateTime.toMSecsSinceEpoch(), t.microseconds);
    };
    std::function<bool(const ProductItem&, const ProductItem&)> less;
    switch (column) {
    case 1: less = [](const ProductItem& a, const ProductItem& b) { return a.name < b.name; }; break;
    case 2: less = [](const ProductItem& a, const ProductItem& b) { return a.brand < b.brand; }; break;
    case 3: less = [](const ProductItem& a, const ProductItem& b) { return a.quantity < b.quantity; }; break;
    case 4: less = [](const ProductItem& a, const ProductItem& b) { return a.purchasePrice < b.purchasePrice; }; break;
    case 5: less = [](const ProductItem& a, const ProductItem& b) { return a.sellingPrice < b.sellingPrice; }; break;
    case 6: less = [](const ProductItem& a, const ProductItem& b) { return a.supplier < b.supplier; }; break;
    case 7: less = [created](const ProductItem& a, const ProductItem& b) { return created(a) < created(b); }; break;
    // Leaves before the sort, so `less` is never called while empty, which would throw
    // std::bad_function_call.
    default: return;
    }
    // Rows with equal keys keep the order they had in both directions. Descending swaps the
    // arguments rather than negating the result, because a negated `less` would say true for equal
    // rows and break the strict ordering the sort requires.
    if (ascending) std::stable_sort(rows.begin(), rows.end(), less);
    else std::stable_sort(rows.begin(), rows.end(), [&less](const ProductItem& a, const ProductItem& b) { return less(b, a); });
}

QString formatDate(const std::optional<PreciseDateTime>& when) {
    if (!when || !when->isValid()) return {};
    return formatShortDate(when->dateTime.toLocalTime());
}

QString capitalized(const QString& text) {
    if (text.isEmpty()) return QStringLiteral("-");
    // The rest stays as stored: a name's own capitals ("ZeissCare", "RAY-BAN") are part of it.
    return text.left(1).toUpper() + text.mid(1);
}

QString badgeLetter(const QString& name) { return name.isEmpty() ? QStringLiteral("P") : name.left(1).toUpper(); }

QString money(const QString& symbol, double amount) {
    // An infinite or not-a-number amount is written as zero: "$" with NaN gives "$ 0.00", and with
    // 1234.5 "$ 1234.50".
    return symbol + QLatin1Char(' ') + QString::number(std::isfinite(amount) ? amount : 0.0, 'f', 2);
}

QList<QStringList> csvTable(const std::vector<ProductItem>& rows) {
    QList<QStringList> table;
    QStringList head;
    for (const char* key : {trKeyNoop("product_name"), trKeyNoop("brand"), trKeyNoop("quantity_label"),
                            trKeyNoop("purchase_price"), trKeyNoop("selling_price"), trKeyNoop("supplier_label"),
                            trKeyNoop("added_on_col"), trKeyNoop("barcode_tooltip")})
        head << trKey(key);
    table << head;
    // The cells follow the captions above position by position, so a column added or moved in one
    // list needs the same in the other.
    for (const ProductItem& p : rows)
        table << QStringList{p.name,
                             p.brand,
                             QString::number(p.quantity),
                             csv::real(p.purchasePrice),
                             csv::real(p.sellingPrice),
                             p.supplier,
                             formatDate(p.createdAt),
                             p.barcode};
    return table;
}

// An id such as "a/b" becomes "a%2Fb", so its slash can't split the path into another segment.
QString recordPath(const QString& id) { return kListPath + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)); }

qint64 clampedQuantity(qint64 quantity, qint64 delta) {
    qint64 next = 0;
    // The builtin reports a sum beyond 64 bits instead of overflowing, which is undefined for
    // signed numbers; the sign of delta then picks the end of the range. Ordinary sums are only
    // clamped: 3 with -5 gives -2 and so 0, 999990 with 20 gives 999999.
    if (__builtin_add_overflow(quantity, delta, &next)) next = delta > 0 ? kMaxQuantity : 0;
    return std::clamp<qint64>(next, 0, kMaxQuantity);
}

QString mysqlStamp(const PreciseDateTime& when) {
    QString iso = toIsoString(when);
    const int t = iso.indexOf(QLatin1Char('T'));
    // With "2024-03-05T14:07:09.123" the blank goes in at position 10 and the cut falls at 19,
    // leaving "2024-03-05 14:07:09". A text without a "." is not cut.
    if (t >= 0) iso[t] = QLatin1Char(' ');
    const int dot = iso.indexOf(QLatin1Char('.'));
    return dot >= 0 ? iso.left(dot) : iso;
}

QVariantMap editValues(const ProductItem& p) {
    QVariantMap m;
    m.insert(QStringLiteral("id"), p.id);
    m.insert(QStringLiteral("name"), p.name);
    m.insert(QStringLiteral("brand"), p.brand);
    m.insert(QStringLiteral("purchase_price"), p.purchasePrice);
    m.insert(QStringLiteral("selling_price"), p.sellingPrice);
    m.insert(QStringLiteral("quantity"), p.quantity);
    m.insert(QStringLiteral("description"), p.description);
    m.insert(QStringLiteral("supplier"), p.supplier);
    m.insert(QStringLiteral("supplier_contact"), p.supplierContact);
    // The key is present even without a date, holding a null QVariant.
    m.insert(QStringLiteral("created_at"), p.createdAt ? QVariant(p.createdAt->dateTime) : QVariant());
    // The stored category goes with the values: the page keeps it unless the user picks another.
    m.insert(QStringLiteral("category"), p.category);
    return m;
}

Json editBody(const Json& changes, const QString& userId, const QString& updatedAt) {
    // Changes that are no object count as none. The fixed keys are set after the copy, so a
    // user_id, updated_at or isSynced among the changes is overwritten.
    Json body = changes.is_object() ? changes : Json::object();
    body["user_id"] = userId.toStdString();
    body["updated_at"] = updatedAt.toStdString();
    body["isSynced"] = 1;
    // Only changed texts get a lower-case copy: a new brand "RAY-BAN" adds brand_lower "ray-ban",
    // while an edit without a name gets no name_lower here.
    for (const char* key : {"name", "brand", "supplier"})
        if (changes.is_object() && changes.contains(key))
            body[std::string(key) + "_lower"] = json::valueText(changes[key]).toLower().toStdString();
    return body;
}

Json stockBody(const ProductItem& p, qint64 newQuantity, qint64 delta, const QString& userId, const QString& updatedAt) {
    Json body = Json::object();
    body["id"] = p.id.toStdString();
    body["user_id"] = userId.toStdString();
    body["name"] = p.name.toStdString();
    body["brand"] = p.brand.toStdString();
    body["purchase_price"] = p.purchasePrice;
    body["selling_price"] = p.sellingPrice;
    body["quantity"] = newQuantity;
    body["description"] = p.description.toStdString();
    body["supplier"] = p.supplier.toStdString();
    body["supplier_contact"] = p.supplierContact.toStdString();
    body["created_at"] = recorddates::isoOrNull(p.createdAt);
    body["updated_at"] = updatedAt.toStdString();
    body["name_lower"] = p.name.toLower().toStdString();
    body["brand_lower"] = p.brand.toLower().toStdString();
    body["supplier_lower"] = p.supplier.toLower().toStdString();
    body["isSynced"] = 1;
    // The change itself: the backend applies it to what it holds, so another desk's change since
    // this row was loaded is not written over.
    body["delta"] = delta;
    return body;
}

bool localIsNewer(const Json& serverCopy, const QString& localStamp) {
    const QString serverText = serverCopy.is_object() ? json::text(serverCopy, "updated_at") : QString();
    const std::optional<PreciseDateTime> server = serverText.isEmpty() ? std::nullopt : parseIsoDateTime(serverText);
    // A server copy without a usable time can't outrank the change, so this is settled before the
    // local stamp is parsed.
    if (!server) return true;
    const std::optional<PreciseDateTime> local = parseIsoDateTime(localStamp);
    if (!local) return false;
    const auto moment = [](const PreciseDateTime& t) { return std::make_pair(t.dateTime.toMSecsSinceEpoch(), t.microseconds); };
    // Equal moments answer false, and updateStock then skips the PUT.
    return moment(*local) > moment(*server);
}

} // namespace productlist

QString ProductService::storedUserId() { return Preferences::instance().stringOr(QLatin1String(prefkeys::userId)); }

QCoro::Task<DeleteResult> ProductService::deleteProduct(QString id) {
    auto task = ApiService::instance().del(ApiService::instance().baseUrl() + productlist::recordPath(id));
    const ApiResponse r = co_await std::move(task);
    DeleteResult out = DeleteResult::fromResponse(r);
    // Any 2xx from the server itself deleted the product (a 202 as well as a 200 or 204).
    if (out.outcome == DeleteResult::Outcome::Failed && r.ok() && r.fromServer()) out = DeleteResult{};
    co_return out;
}

QCoro::Task<SaveFeedback> ProductService::editProduct(QString id, Json changes, QString userId, PreciseDateTime now) {
    const Json body = productlist::editBody(changes, userId, productlist::mysqlStamp(now));
    auto task = ApiService::instance().put(ApiService::instance().baseUrl() + productlist::recordPath(id), body);
    const ApiResponse r = co_await std::move(task);
    co_return describeSave(r, SaveTexts{});
}

// The parameters are taken by value so that the coroutine frame owns them: product and userId are
// needed after the first co_await, when a caller's own objects could be gone.
QCoro::Task<ProductStockChange> ProductService::updateStock(ProductItem product, qint64 delta, QString userId, PreciseDateTime now) {
    ProductStockChange out;
    // One stamp serves both the comparison with the server's copy and the body's updated_at, so
    // the time that is judged is the time that is sent.
    const QString stamp = productlist::mysqlStamp(now);
    const QString url = ApiService::instance().baseUrl() + productlist::recordPath(product.id);
    auto read = ApiService::instance().get(url);
    const ApiResponse copyAnswer = co_await std::move(read);
    // The copy to compare with: the server's own, or the read cache's when the server gave no
    // answer. The REST client's synthesised offline answer holds no copy.
    std::optional<Json> copy;
    // If no copy is found, the change is built from the row and sent, since there is nothing to
    // compare it with.
    if (copyAnswer.ok() && !copyAnswer.isOfflineAnswer() && copyAnswer.data.is_object())
        if (const auto d = copyAnswer.data.find("data"); d != copyAnswer.data.end() && d->is_object()) copy = *d;
    // The server's quantity counts only when the server itself answered: a cached copy may be
    // older than the row.
    const qint64 base = copy && copyAnswer.fromServer() ? json::wholeNumber(*copy, "quantity") : product.quantity;
    // With a row of 10, a server copy of 7 and a delta of -2 the result is 5; if the copy came
    // from the cache, the row counts and it is 8.
    out.newQuantity = productlist::clampedQuantity(base, delta);
    out.body = productlist::stockBody(product, out.newQuantity, delta, userId, stamp);
    // The quantity and body are already filled in, so a skipped result still shows what would have
    // been sent; its message is the server's time, not a sentence.
    if (copy && !productlist::localIsNewer(*copy, stamp)) {
        out.outcome = ProductStockChange::Outcome::Skipped;
        out.message = json::text(*copy, "updated_at");
        logLine(lcUi, QStringLiteral("[updateProductStock] Error syncing: the server's copy is newer (") + out.message +
                          QStringLiteral(")"));
        co_return out;
    }
    auto put = ApiService::instance().put(url, out.body);
    const ApiResponse r = co_await std::move(put);
    switch (saveOutcomeOf(r)) {
    case SaveOutcome::Sent:
        out.outcome = ProductStockChange::Outcome::Sent;
        // The server may have applied delta to another quantity than the one read above, so the
        // quantity in its answer wins; without one the computed value stays.
        if (r.data.is_object())
            if (const auto d = r.data.find("data"); d != r.data.end() && d->is_object())
                out.newQuantity = json::wholeNumber(*d, "quantity", out.newQuantity);
        break;
    case SaveOutcome::Queued: out.outcome = ProductStockChange::Outcome::Queued; break;
    // Both end as Refused for the caller, with describeSave's text as the message.
    case SaveOutcome::Refused:
    case SaveOutcome::Failed: {
        out.outcome = ProductStockChange::Outcome::Refused;
        const SaveFeedback f = describeSave(r, SaveTexts{});
        out.message = f.message;
        logLine(lcUi, QStringLiteral("[updateProductStock] Error syncing: ") + out.message);
        break;
    }
    }
    co_return out;
}
