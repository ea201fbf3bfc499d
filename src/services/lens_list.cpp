#include "services/lens_list.h"

#include "core/csv_writer.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/save_outcome.h"

#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <cmath>

QString LensListState::sortKeyFor(std::optional<int> column) {
    static const char* const kKeys[] = {"brand", "type", "sph", "cyl", "axis", "quantity", "price", "updated_at"};
    if (!column || *column < 0 || *column > 7) return QStringLiteral("created_at");
    return QString::fromLatin1(kKeys[*column]);
}

Json LensListState::query(const QString& userId, int page, const QString& searchText) const {
    Json q = Json::object();
    q["user_id"] = userId.toStdString();
    q["page"] = QString::number(page + 1).toStdString();
    q["limit"] = QString::number(pageSize).toStdString();
    q["q"] = searchText.trimmed().toStdString();
    q["brand"] = chosenBrand == kAllBrands ? std::string() : chosenBrand.toStdString();
    q["type"] = chosenType == kAllTypes ? std::string() : chosenType.toStdString();
    q["sortBy"] = sortBy().toStdString();
    q["sortDir"] = sortDir().toStdString();
    return q;
}

namespace lenslist {

namespace {
QStringList distinctSorted(QStringList values) {
    values.removeDuplicates();
    // By character code: upper case before lower case, whatever the locale says.
    std::sort(values.begin(), values.end(), [](const QString& a, const QString& b) { return a < b; });
    return values;
}
} // namespace

std::optional<LensPage> readPage(const Json& body, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<LensPage> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!body.is_object()) return fail(QStringLiteral("the answer is not an object"));
    const auto data = body.find("data");
    if (data == body.end() || !data->is_array()) return fail(QStringLiteral("the answer has no data list"));
    const auto info = body.find("pageInfo");
    if (info == body.end() || !info->is_object()) return fail(QStringLiteral("the answer has no pageInfo"));
    LensPage page;
    QStringList types;
    QStringList brands;
    for (const Json& row : *data) {
        if (!row.is_object()) return fail(QStringLiteral("a lens row is not an object"));
        std::optional<QString> id;
        if (const auto it = row.find("id"); it != row.end()) {
            if (!it->is_string()) return fail(QStringLiteral("a lens id is not text"));
            id = QString::fromStdString(it->get<std::string>());
        }
        LensModel lens = LensModel::fromJson(row, id);
        const QString type = lens.type.trimmed();
        if (!type.isEmpty()) types << type;
        if (lens.brand) {
            const QString brand = lens.brand->trimmed();
            if (!brand.isEmpty()) brands << brand;
        }
        page.rows.push_back(std::move(lens));
    }
    const auto total = info->find("total");
    if (total == info->end() || total->is_null()) page.total = qint64(page.rows.size());
    else if (total->is_number_integer()) page.total = total->get<qint64>();
    else if (total->is_number_float() && std::isfinite(total->get<double>())) page.total = qint64(std::trunc(total->get<double>()));
    else return fail(QStringLiteral("the total is not a number"));
    page.types = distinctSorted(types);
    page.brands = distinctSorted(brands);
    return page;
}

QList<QStringList> csvTable(const std::vector<LensModel>& rows) {
    QList<QStringList> table;
    table << QStringList{QStringLiteral("Brand"),    QStringLiteral("Type"),           QStringLiteral("SPH"),
                         QStringLiteral("CYL"),      QStringLiteral("AXIS"),           QStringLiteral("ADD"),
                         QStringLiteral("Diameter"), QStringLiteral("Quantity"),       QStringLiteral("Purchase Price"),
                         QStringLiteral("Selling Price"), QStringLiteral("Barcode")};
    for (const LensModel& l : rows)
        table << QStringList{l.brand.value_or(QString()), l.type, l.sph, l.cyl, csv::real(l.axis), csv::real(l.addPower),
                             csv::real(l.diameter), QString::number(l.quantity), csv::real(l.purchasePrice),
                             csv::real(l.price), l.barcode};
    return table;
}

QString money(const QString& symbol, std::optional<double> amount) {
    if (!amount || !std::isfinite(*amount)) return QStringLiteral("---");
    const double whole = std::floor(*amount + 0.5);
    return symbol + QLatin1Char(' ') + QLocale(QLocale::English, QLocale::UnitedStates).toString(qint64(whole));
}

QString decimalText(std::optional<double> value, const QString& none) {
    return value ? csv::real(value) : none;
}

QRgb coatingColor(const QString& coating) {
    const QString c = coating.toLower();
    if (c.contains(QLatin1String("hydrophobic"))) return qRgb(0x43, 0xA0, 0x47);
    if (c.contains(QLatin1String("uv"))) return qRgb(0xD5, 0x00, 0x00);
    if (c.contains(QLatin1String("blue"))) return qRgb(0x42, 0xA5, 0xF5);
    if (c.contains(QLatin1String("hydrophilic"))) return qRgb(0xF9, 0xA8, 0x25);
    return qRgb(0x4C, 0xAF, 0x50);
}

QString detailsMoney(const QString& symbol, std::optional<double> amount) {
    if (!amount) return QStringLiteral("N/A");
    return symbol + QLatin1Char(' ') + QString::number(*amount, 'f', 2);
}

QString dayText(const PreciseDateTime& when) {
    return when.dateTime.date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace lenslist

QString LensService::storedUserId() { return Preferences::instance().stringOr(QLatin1String(prefkeys::userId)); }

QString LensService::lensPath(const QString& lensId, const QString& ownerId) {
    return kListPath + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(lensId)) +
           QStringLiteral("?user_id=") + QString::fromLatin1(QUrl::toPercentEncoding(ownerId));
}

QCoro::Task<StockChangeResult> LensService::updateStock(LensModel lens, qint64 delta) {
    StockChangeResult out;
    const QString userId = storedUserId();
    if (userId.isEmpty()) {
        out.message = QStringLiteral("User ID not found");
        co_return out;
    }
    Json body = Json::object();
    body["lensId"] = lens.id.toStdString();
    body["delta"] = delta;
    body["user_id"] = userId.toStdString();
    auto task = ApiService::instance().post(ApiService::instance().baseUrl() + kListPath + QStringLiteral("/adjust-stock"),
                                            std::move(body));
    const ApiResponse r = co_await std::move(task);
    // The REST client keeps a queued adjustment for the next replay: sending it again now would
    // count it twice.
    if (auto unsent = StockChangeResult::unlessSent(r, QStringLiteral("Failed to update stock: ") + json::dump(r.data)))
        co_return *unsent;
    const auto it = r.data.is_object() ? r.data.find("newQty") : r.data.end();
    if (r.status == 200 && r.data.is_object() && it != r.data.end() && it->is_number()) {
        out.outcome = StockChangeResult::Outcome::Updated;
        out.newQty = it->is_number_integer() ? it->get<qint64>() : qint64(std::trunc(it->get<double>()));
        co_return out;
    }
    out.message = QStringLiteral("Failed to update stock: ") + json::dump(r.data);
    co_return out;
}

QCoro::Task<DeleteResult> LensService::deleteLens(QString lensId, QString ownerId) {
    auto task = ApiService::instance().del(ApiService::instance().baseUrl() + lensPath(lensId, ownerId));
    const ApiResponse r = co_await std::move(task);
    co_return DeleteResult::fromResponse(r);
}

QCoro::Task<BarcodeSaveResult> LensService::saveBarcode(LensModel lens, QString code) {
    Json body = Json::object();
    body["barcode"] = code.toStdString();
    auto task = ApiService::instance().put(ApiService::instance().baseUrl() + lensPath(lens.id, lens.userId), std::move(body));
    const ApiResponse r = co_await std::move(task);
    co_return BarcodeSaveResult::fromResponse(r);
}
