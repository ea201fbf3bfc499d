/*
 * Works out what a paged frame list asks the server for, reads the answer and sends changes to
 * single frames. An event goes through loadFor, which draws page and sorting from FrameListState,
 * then through listUrl, which makes the address; readPage turns the answer into rows and a total.
 * The text helpers format frames for display and the CSV table. FrameService's coroutines change
 * one frame at its recordPath, and updateStock takes its target count from clampedStock.
 */
#include "services/frame_list.h"

#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/save_outcome.h"

#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

std::optional<QString> FrameListState::sortKeyFor(int column) {
    // The order is the table's column order, counted from 1: column 6 gives "selling_price".
    // Column 0 and anything above 7 have no key, and the bounds check must follow the array's
    // length.
    static const char* const kKeys[] = {"brand", "model_number", "color", "size", "frame_type", "selling_price", "stock_quantity"};
    if (column < 1 || column > 7) return std::nullopt;
    return QString::fromLatin1(kKeys[column - 1]);
}

// Falls back to the date added both when no column is chosen and when the chosen one has no sort
// key.
QString FrameListState::columnKey() const {
    if (sortColumn)
        if (const auto key = sortKeyFor(*sortColumn)) return *key;
    return QStringLiteral("date_added");
}

// The set removes duplicates and sorts the types; kAllTypes is put in front afterwards. A chosen
// type that none of these rows has is reset to kAllTypes, so the choice is always one of the
// options.
void FrameListState::updateTypeOptions(const std::vector<FrameModel>& rows) {
    std::set<QString> types;
    for (const FrameModel& f : rows)
        if (!f.frameType.isEmpty()) types.insert(f.frameType);
    typeOptions = QStringList{kAllTypes};
    for (const QString& t : types) typeOptions << t;
    if (!typeOptions.contains(chosenType)) chosenType = kAllTypes;
}

namespace framelist {

// A case sets only what differs; the remaining fields keep FrameLoad's defaults. Search and
// TypeChosen pass on the direction but not the column, and only Search trims the text. The chosen
// type is not part of the load: listUrl takes it separately.
FrameLoad loadFor(FrameTrigger trigger, const FrameListState& state, const QString& fieldText) {
    FrameLoad load;
    load.limit = state.pageSize;
    load.query = fieldText;
    switch (trigger) {
    case FrameTrigger::Open:
    case FrameTrigger::Refresh:
    case FrameTrigger::AfterChange:
        break;
    case FrameTrigger::Search:
        load.query = fieldText.trimmed();
        load.sortDir = state.currentDir();
        break;
    case FrameTrigger::TypeChosen:
        load.sortDir = state.currentDir();
        break;
    case FrameTrigger::Sort:
    case FrameTrigger::PageSize:
        load.sortBy = state.columnKey();
        load.sortDir = state.currentDir();
        break;
    case FrameTrigger::PreviousPage:
        // Never below 1: from page 1 this asks for page 1 again.
        load.page = std::max(1, state.page - 1);
        load.sortBy = state.columnKey();
        load.sortDir = state.currentDir();
        break;
    case FrameTrigger::NextPage:
        load.page = state.page + 1;
        load.sortBy = state.columnKey();
        load.sortDir = state.currentDir();
        break;
    case FrameTrigger::AfterDelete:
        load.page = state.page;
        break;
    }
    return load;
}

QByteArray formEncode(const QString& value) {
    // Percent-encoding keeps the blank as %20; a form encodes it as "+" (and "+" itself as %2B).
    QByteArray out = QUrl::toPercentEncoding(value, QByteArray(), QByteArray("+/"));
    // Only blanks are affected, because a "%" typed by the user has already become "%25". "A B+C"
    // goes through "A%20B%2BC" to "A+B%2BC".
    out.replace("%20", "+");
    return out;
}

// The values are already encoded, so the address is put together as bytes and read with
// fromEncoded; encoding it again would spoil them. An empty search text is still sent as "q=",
// whereas frame_type is left out for kAllTypes.
QUrl listUrl(const QString& baseUrl, const FrameLoad& load, const QString& userId, const QString& chosenType) {
    QByteArray query;
    const auto add = [&query](const char* key, const QString& value) {
        if (!query.isEmpty()) query += '&';
        query += key;
        query += '=';
        query += formEncode(value);
    };
    add("page", QString::number(load.page));
    add("limit", QString::number(load.limit));
    add("q", load.query);
    add("sortBy", load.sortBy);
    add("sortDir", load.sortDir);
    add("user_id", userId);
    if (!chosenType.isEmpty() && chosenType != FrameListState::kAllTypes) add("frame_type", chosenType);
    return QUrl::fromEncoded((baseUrl + kListPath).toUtf8() + '?' + query);
}

// Two kinds of nothing come back: without an error text for a null body or one lacking a `data`
// array, and with a text for a body that is no object or a total that is not whole.
std::optional<FramePage> readPage(const Json& body, QString* error) {
    if (error) error->clear();
    if (body.is_null()) return std::nullopt;
    if (!body.is_object()) {
        if (error) *error = QStringLiteral("the answer is not a map: ") + json::dump(body).left(200);
        return std::nullopt;
    }
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array()) return std::nullopt;
    FramePage page;
    // A row that is not an object becomes a frame read from an empty object, so the row count
    // still matches the answer.
    for (const Json& row : *data) page.rows.push_back(FrameModel::fromJson(row.is_object() ? row : Json::object()));
    const auto wholeTotal = [&](const Json& v) -> std::optional<qint64> {
        if (v.is_number_integer()) return v.get<qint64>();
        if (error) *error = QStringLiteral("the total is not a whole number: ") + json::dump(v);
        return std::nullopt;
    };
    // The total is looked for in pageInfo first, then at the top level, a null counting as absent
    // in both. With neither, the number of rows received stands in. A total written as 12.0 is a
    // real number in JSON and is refused.
    const auto info = body.find("pageInfo");
    const Json* total = nullptr;
    if (info != body.end() && info->is_object())
        if (const auto t = info->find("total"); t != info->end() && !t->is_null()) total = &*t;
    if (!total)
        if (const auto t = body.find("total"); t != body.end() && !t->is_null()) total = &*t;
    if (!total) {
        page.total = qint64(page.rows.size());
        return page;
    }
    const auto read = wholeTotal(*total);
    if (!read) return std::nullopt;
    page.total = *read;
    return page;
}

// A minimum of 0 switches the warning off, even at stock 0. Reaching the minimum is enough: 5 left
// with a minimum of 5 is low.
bool isLowStock(const FrameModel& frame) { return frame.minStockLevel > 0 && frame.stockQuantity <= frame.minStockLevel; }

// The text ends in a blank, which csvTable passes on too. The day is taken in local time, so it
// can differ from the UTC date.
QString tableDate(const PreciseDateTime& when) {
    return when.dateTime.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ');
}

// Day and month are not padded: 5 March 2024 gives "5/3/2024".
QString detailsDate(const PreciseDateTime& when) {
    const QDate d = when.dateTime.toLocalTime().date();
    if (!d.isValid()) return QString();
    return QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year());
}

QString detailsMoney(double amount) {
    return QLatin1Char(' ') + QString::number(std::isfinite(amount) ? amount : 0.0, 'f', 2);
}

QString tableMoney(const QString& symbol, double amount) { return symbol + detailsMoney(amount); }

QString badgeLetter(const QString& brand) { return brand.isEmpty() ? QStringLiteral("F") : brand.left(1).toUpper(); }

// Each row must list its cells in the order of the headings above, since nothing but the position
// ties them together.
QList<QStringList> csvTable(const std::vector<FrameModel>& rows) {
    QList<QStringList> table;
    table << QStringList{QStringLiteral("Brand"),         QStringLiteral("Model Number"),   QStringLiteral("Color"),
                         QStringLiteral("Size"),          QStringLiteral("Frame Type"),     QStringLiteral("Selling Price"),
                         QStringLiteral("Stock Quantity"), QStringLiteral("Date Added"),    QStringLiteral("Barcode")};
    for (const FrameModel& f : rows)
        table << QStringList{f.brand,         f.modelNumber,
                             f.color,         f.size,
                             f.frameType,     csv::real(f.sellingPrice),
                             QString::number(f.stockQuantity), tableDate(f.dateAdded),
                             f.barcode};
    return table;
}

// Encoding the id keeps it a single path segment: "a/b" becomes "a%2Fb".
QString recordPath(const QString& id) { return kListPath + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)); }

// Keeps the result between 0 and 2147483647: 5 with -8 gives 0. Should the 64-bit sum itself
// overflow, the sign of delta tells which end was passed, and that end is used.
qint64 clampedStock(qint64 stock, qint64 delta) {
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    qint64 next = 0;
    if (__builtin_add_overflow(stock, delta, &next)) next = delta > 0 ? kMax : 0;
    return std::clamp<qint64>(next, 0, kMax);
}

// The direction carries the sign, so the count is shown without it: -3 reads as decreased by 3.
QString stockUpdateText(qint64 delta) {
    return trKey("stock_update_success", {{QStringLiteral("direction"), trKey(delta < 0 ? "decreased" : "increased")},
                                          {QStringLiteral("count"), QString::number(delta < 0 ? -delta : delta)}});
}

} // namespace framelist

QString FrameService::storedUserId() { return Preferences::instance().stringOr(QLatin1String(prefkeys::userId)); }

// The frame is taken by value, because the coroutine still needs it after suspending, when a
// caller's own object may be gone. The new count is worked out from the stock in this copy.
QCoro::Task<StockChangeResult> FrameService::updateStock(FrameModel frame, qint64 delta) {
    StockChangeResult out;
    const qint64 next = framelist::clampedStock(frame.stockQuantity, delta);
    Json body = Json::object();
    body["stock_quantity"] = next;
    body["delta"] = delta;
    auto task = ApiService::instance().patch(ApiService::instance().baseUrl() + framelist::recordPath(frame.id) + QStringLiteral("/stock"),
                                             std::move(body));
    const ApiResponse r = co_await std::move(task);
    // A result handed back here ends the call before any new quantity is reported.
    if (auto unsent = StockChangeResult::unlessSent(r, QStringLiteral("Failed to update stock on server"),
                                                    QStringLiteral("Failed to update stock on server")))
        co_return *unsent;
    out.outcome = StockChangeResult::Outcome::Updated;
    out.newQty = next;
    // A body that is the stored frame tells what the server holds now (another desk's change
    // included); a 204 tells nothing more than that it was taken.
    if (r.data.is_object() && r.data.contains("id")) {
        out.answer = r.data;
        out.newQty = json::wholeNumber(r.data, "stock_quantity");
    }
    co_return out;
}

// A failure that brings neither a message nor an error text gets a general one here, so Failed
// always has something to show. An offline ending keeps its own text.
QCoro::Task<DeleteResult> FrameService::deleteFrame(QString id) {
    auto task = ApiService::instance().del(ApiService::instance().baseUrl() + framelist::recordPath(id));
    const ApiResponse r = co_await std::move(task);
    DeleteResult out = DeleteResult::fromResponse(r);
    if (out.outcome == DeleteResult::Outcome::Failed && out.error.isEmpty()) out.error = QStringLiteral("Failed to delete frame");
    co_return out;
}

// Sends the barcode alone, to the same record path that a full edit uses.
QCoro::Task<BarcodeSaveResult> FrameService::saveBarcode(QString id, QString code) {
    Json body = Json::object();
    body["barcode"] = code.toStdString();
    auto task = ApiService::instance().put(ApiService::instance().baseUrl() + framelist::recordPath(id), std::move(body));
    const ApiResponse r = co_await std::move(task);
    co_return BarcodeSaveResult::fromResponse(r);
}
