#include "services/point_of_sale.h"

#include "core/api_service.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/barcode_service.h"

#include <QLocale>
#include <cmath>
#include <QRegularExpression>

namespace pos {

QString leadingNumber(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^\\d+\\.?\\d*"));
    const auto m = re.match(text);
    return m.hasMatch() ? m.captured(0) : QString();
}

double decimal(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

qint64 whole(const QString& text, qint64 fallback) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? v : fallback;
}

std::optional<double> readAmount(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // toDouble reads "inf", "nan" and overflows too; none of them is an amount of money.
    if (!ok || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
}

bool beyondLargestAmount(const QVector<Row>& rows) {
    for (const Row& r : rows)
        if (decimal(r.price) > kLargestAmount || lineTotal(r) > kLargestAmount) return true;
    return grandTotal(rows) > kLargestAmount;
}

double lineTotal(const Row& row) { return decimal(row.quantity) * decimal(row.price); }

double grandTotal(const QVector<Row>& rows) {
    double sum = 0;
    for (const Row& r : rows) sum += lineTotal(r);
    return sum;
}

QString money(const QString& currency, double value) {
    QLocale c(QLocale::English);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return currency + QLatin1Char(' ') + c.toString(value, 'f', 2);
}

QVector<sale::Item> collectItems(const QVector<Row>& rows) {
    QVector<sale::Item> out;
    for (const Row& r : rows) {
        const QString name = r.name.trimmed();
        const double price = decimal(r.price);
        const qint64 quantity = whole(r.quantity, 0);
        if (name.isEmpty() || price <= 0 || quantity <= 0) continue;
        out.push_back(sale::Item{r.id, r.kind, name, price, quantity});
    }
    return out;
}

bool hasUnresolved(const QVector<Row>& rows) {
    for (const Row& r : rows)
        if (!r.unresolved.isEmpty()) return true;
    return false;
}

bool looksLikeCode(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool digit = false;
    for (const QChar c : t) {
        if (c.isSpace()) return false;
        digit = digit || c.isDigit();
    }
    return digit;
}

QString stepDown(const QString& quantity) {
    const qint64 q = whole(quantity, 1);
    return q > 1 ? QString::number(q - 1) : quantity;
}

QString stepUp(const QString& quantity) { return QString::number(whole(quantity, 0) + 1); }

int applyPick(QVector<Row>& rows, int index, const Pick& pick) {
    for (int i = 0; i < rows.size(); ++i) {
        if (i == index || rows[i].id != pick.id || rows[i].kind != pick.kind) continue;
        rows[i].quantity = QString::number(whole(rows[i].quantity, 0) + 1);
        if (index >= 0 && index < rows.size()) {
            rows[index].name.clear();
            rows[index].id.reset();
            rows[index].kind.reset();
            rows[index].unresolved.clear();
            rows[index].soldAsTyped.clear();
        }
        return i;
    }
    if (index < 0 || index >= rows.size()) return -1;
    Row& row = rows[index];
    row.id = pick.id;
    row.kind = pick.kind;
    row.name = pick.name;
    row.price = pick.price;
    row.unresolved.clear();
    row.soldAsTyped.clear();
    if (index == rows.size() - 1) rows.push_back(Row{});
    return index;
}

Pick pickFromOption(const Json& option) {
    Pick p;
    const Json* id = json::member(option, "id");
    p.id = id ? json::valueText(*id) : QString();
    p.kind = json::text(option, "inventory_type", QStringLiteral("product"));
    p.name = json::text(option, "display_name");
    if (p.name.isEmpty()) p.name = json::text(option, "name");
    const Json* price = json::member(option, "display_price");
    p.price = price ? json::valueText(*price) : QStringLiteral("0");
    return p;
}

Pick pickFromBarcode(const Json& record, const QString& kind) {
    Pick p;
    const Json* id = json::member(record, "id");
    p.id = id ? json::valueText(*id) : QString();
    p.kind = kind;
    const bool lens = kind == QLatin1String("contact_lens");
    p.name = lens ? (json::text(record, "brand") + QLatin1Char(' ') + json::text(record, "lens_type")).trimmed()
                  : json::text(record, "name");
    const Json* price = json::member(record, lens ? "price" : "selling_price");
    p.price = price ? json::valueText(*price) : QString();
    return p;
}

QVector<Json> filterRecent(const QVector<Json>& recent, const QString& text) {
    QVector<Json> out;
    const QString lower = text.toLower();
    for (const Json& c : recent)
        if (json::text(c, "name").toLower().contains(lower) || json::text(c, "contact_number").contains(text))
            out.push_back(c);
    return out;
}

QString customerPhone(const Json& customer) {
    const QString c = json::text(customer, "contact_number");
    return c.isEmpty() ? json::text(customer, "whatsapp_number") : c;
}

namespace {

Json baseParams(const QString& query) {
    Json params = Json::object();
    params["user_id"] = json::toStd(Preferences::instance().stringOr(QLatin1String(prefkeys::userId)));
    params["q"] = json::toStd(query);
    params["limit"] = 10;
    return params;
}

// The rows of a list answer; nullopt (and why) when it has none to offer.
std::optional<QVector<Json>> rowsOf(const ApiResponse& r, QString* why) {
    if (!r.ok()) {
        *why = r.errorText.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.errorText;
        return std::nullopt;
    }
    const Json* data = r.data.is_object() ? json::member(r.data, "data") : nullptr;
    if (!data || !data->is_array()) {
        *why = QStringLiteral("the answer has no data list");
        return std::nullopt;
    }
    QVector<Json> out;
    for (const Json& row : *data)
        if (row.is_object()) out.push_back(row);
    return out;
}

} // namespace

QCoro::Task<QVector<Json>> searchCustomers(QString query) {
    Json params = baseParams(query);
    params["sortBy"] = "created_at";
    params["sortDir"] = "DESC";
    auto request = ApiService::instance().get(QStringLiteral("/api/prescriptions"), params);
    const ApiResponse r = co_await std::move(request);
    QString why;
    auto rows = rowsOf(r, &why);
    if (!rows) {
        logLine(lcApi, QStringLiteral("Customer Search Error: ") + why);
        co_return QVector<Json>();
    }
    co_return *rows;
}

QCoro::Task<QVector<Json>> searchInventory(QString query) {
    const Json params = baseParams(query);
    auto productsRequest = ApiService::instance().get(QStringLiteral("/api/inventory/products"), params);
    const ApiResponse products = co_await std::move(productsRequest);
    QString why;
    auto productRows = rowsOf(products, &why);
    if (!productRows) {
        logLine(lcApi, QStringLiteral("Inventory Search Error: ") + why);
        co_return QVector<Json>();
    }
    auto lensRequest = ApiService::instance().get(QStringLiteral("/api/inventory/contact-lenses"), params);
    const ApiResponse lenses = co_await std::move(lensRequest);
    auto lensRows = rowsOf(lenses, &why);
    if (!lensRows) {
        logLine(lcApi, QStringLiteral("Inventory Search Error: ") + why);
        co_return QVector<Json>();
    }
    QVector<Json> out;
    for (Json row : *productRows) {
        row["inventory_type"] = "product";
        row["display_name"] = json::toStd(json::text(row, "name"));
        const Json* price = json::member(row, "selling_price");
        if (!price) price = json::member(row, "price");
        row["display_price"] = price ? *price : Json(0);
        out.push_back(row);
    }
    for (Json row : *lensRows) {
        row["inventory_type"] = "contact_lens";
        row["display_name"] =
            json::toStd((json::text(row, "brand") + QLatin1Char(' ') + json::text(row, "lens_type")).trimmed());
        const Json* price = json::member(row, "price");
        if (!price) price = json::member(row, "selling_price");
        row["display_price"] = price ? *price : Json(0);
        out.push_back(row);
    }
    co_return out;
}

QCoro::Task<BarcodeLookup> lookupBarcode(QString code) {
    const QString products = QStringLiteral("/api/inventory/products");
    const QString lenses = QStringLiteral("/api/inventory/contact-lenses");
    auto productLookup = BarcodeService::findByBarcode(code, products);
    const BarcodeService::Found product = co_await std::move(productLookup);
    if (product.row) co_return BarcodeLookup{pickFromBarcode(*product.row, QStringLiteral("product")), true};
    auto lensLookup = BarcodeService::findByBarcode(code, lenses);
    const BarcodeService::Found lens = co_await std::move(lensLookup);
    if (lens.row) co_return BarcodeLookup{pickFromBarcode(*lens.row, QStringLiteral("contact_lens")), true};
    co_return BarcodeLookup{std::nullopt, product.checked && lens.checked};
}

} // namespace pos
