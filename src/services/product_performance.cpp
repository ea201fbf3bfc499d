/*
 * Reads per-product sales figures, filters, sorts and pages them, and works out the summary, bar
 * colours and CSV of the report. ReportState keeps the rows as received in `fetched` and a
 * filtered, ordered copy in `shown`: setFetched replaces the first and rebuilds the second through
 * applyLocalFilters, which ends in sortData. Paging, summary and export read `shown`, while the
 * sale lookups read `fetched` and so ignore the filter. After a change to `search` or
 * `categoryFilter`, applyLocalFilters has to run before `shown` matches them.
 */
#include "services/product_performance.h"

#include "core/csv_writer.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

ProductStat ProductStat::fromJson(const Json& row) {
    ProductStat s;
    s.productName = json::text(row, "productName", s.productName);
    s.category = json::text(row, "category", s.category);
    // The text form read as a whole decimal number: 12.0 is written "12.0" and is not one.
    if (json::has(row, "unitsSold")) {
        bool ok = false;
        const qint64 n = json::text(row, "unitsSold").trimmed().toLongLong(&ok);
        s.unitsSold = ok ? n : 0;
    }
    if (json::has(row, "totalRevenue")) {
        bool ok = false;
        const double v = json::text(row, "totalRevenue").trimmed().toDouble(&ok);
        s.totalRevenue = ok && std::isfinite(v) ? v : 0;
    }
    if (const Json* ids = json::member(row, "associatedSaleIds"); ids && ids->is_array()) {
        QSet<QString> seen;
        for (const Json& id : *ids) {
            const QString text = json::valueText(id);
            if (seen.contains(text)) continue;
            seen.insert(text);
            s.associatedSaleIds << text;
        }
    }
    return s;
}

namespace perf {

const QStringList& categoryChoices() {
    static const QStringList choices{QString::fromLatin1(kAllCategories), QStringLiteral("Frames"),
                                     QStringLiteral("Lenses"),            QStringLiteral("Contact Lenses"),
                                     QStringLiteral("Products/Accessories"), QStringLiteral("Repairing")};
    return choices;
}

const char* categoryLabelKey(int choice) {
    // Index for index the same order as categoryChoices, so a new category needs an entry in both
    // and a larger bound below. An index outside 0..5 falls back to the first key.
    static const char* const keys[] = {trKeyNoop("all_categories"),          trKeyNoop("frames"),
                                       trKeyNoop("lenses"),                  trKeyNoop("contact_lenses"),
                                       trKeyNoop("products_accessories_label"), trKeyNoop("repairing")};
    return choice >= 0 && choice < 6 ? keys[choice] : keys[0];
}

std::optional<std::vector<ProductStat>> readStats(const Json& body, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!body.is_object()) return fail(QStringLiteral("the answer is not an object: ") + json::dump(body).left(200));
    std::vector<ProductStat> rows;
    const Json* stats = json::member(body, "stats");
    // A missing or null `stats` is an answer with no rows, not a failure. On success *error is
    // left as it was.
    if (!stats || stats->is_null()) return rows;
    if (!stats->is_array()) return fail(QStringLiteral("stats is not a list: ") + json::dump(*stats).left(200));
    rows.reserve(stats->size());
    for (const Json& row : *stats) rows.push_back(ProductStat::fromJson(row));
    return rows;
}

QString wholeAmount(double value) {
    const double r = std::round(value); // halves away from zero
    // The test for zero also catches the -0 that rounding -0.4 yields, which would otherwise be
    // printed as "-0".
    if (r == 0 || !std::isfinite(r)) return QStringLiteral("0");
    return QString::number(r, 'f', 0);
}

QString dayStart(QDate day) {
    return QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

Json query(const QString& userId, std::optional<QDate> start, std::optional<QDate> end) {
    Json q = Json::object();
    q["user_id"] = userId.toStdString();
    // Each bound is sent as midnight at the start of its day, without a zone mark; a bound not
    // given leaves its key out.
    if (start) q["from"] = dayStart(*start).toStdString();
    if (end) q["to"] = dayStart(*end).toStdString();
    return q;
}

QString csvFileName(QDate today) {
    return QStringLiteral("product_performance_") + today.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".csv");
}

BarTone barTone(double ratio) {
    // The limits themselves fall to the lower tone: exactly 0.8 is Orange and exactly 0.4 is Red.
    if (ratio > 0.8) return BarTone::Green;
    if (ratio > 0.4) return BarTone::Orange;
    return BarTone::Red;
}

bool canDeleteSales() {
    // Without a stored account type the user counts as staff and gets false.
    const QString role = Preferences::instance()
                             .getString(QLatin1String(prefkeys::accountType))
                             .value_or(QStringLiteral("staff"));
    return role == QLatin1String("owner") || role == QLatin1String("admin");
}

void ReportState::setFetched(std::vector<ProductStat> rows) {
    fetched = std::move(rows);
    applyLocalFilters();
}

void ReportState::applyLocalFilters() {
    const QString needle = search.toLower();
    const bool anyCategory = categoryFilter == QLatin1String(kAllCategories);
    shown.clear();
    // The search ignores case and looks in name and category, but the chosen category must match
    // exactly as stored; a row has to pass both.
    for (const ProductStat& row : fetched) {
        const bool matches = needle.isEmpty() || row.productName.toLower().contains(needle) ||
                             row.category.toLower().contains(needle);
        if (matches && (anyCategory || categoryFilter == row.category)) shown.push_back(row);
    }
    sortData();
}

void ReportState::sortData() {
    const int column = sortColumn;
    const auto less = [column](const ProductStat& a, const ProductStat& b) {
        switch (column) {
        case 1: return a.productName < b.productName; // UTF-16 code units
        case 2: return a.category < b.category;
        case 3: return a.unitsSold < b.unitsSold;
        default: return a.totalRevenue < b.totalRevenue;
        }
    };
    if (ascending) std::stable_sort(shown.begin(), shown.end(), less);
    else std::stable_sort(shown.begin(), shown.end(), [&less](const ProductStat& a, const ProductStat& b) { return less(b, a); });
    const int pages = pageCount();
    // A filter can leave the page past the end: on page 3 with 12 rows left at 10 a page, it moves
    // to 2. An empty list gives page 1, as pages count from 1.
    if (page > pages) page = pages > 0 ? pages : 1;
}

void ReportState::sortBy(int column) {
    ascending = column == sortColumn ? !ascending : true;
    sortColumn = column;
    sortData();
}

void ReportState::setPageSize(int size) {
    // At least 1, because pageCount divides by it.
    pageSize = std::max(1, size);
    page = 1;
}

int ReportState::pageCount() const {
    const qint64 n = qint64(shown.size());
    // Rounds up: 21 rows at 10 a page give 30 / 10 = 3; no rows give 9 / 10 = 0.
    return int((n + pageSize - 1) / pageSize);
}

PageWindow ReportState::window() const {
    const qint64 n = qint64(shown.size());
    const qint64 start = qint64(page - 1) * pageSize;
    // Page 3 of 21 rows at 10 a page starts at 20 and holds 1; a start past the end gives 0 rather
    // than a negative count.
    const int onPage = int(std::clamp<qint64>(n - start, 0, pageSize));
    return PageWindow::of(page - 1, pageSize, onPage, n);
}

std::vector<ProductStat> ReportState::pageRows() const {
    // Held at 0 before the conversion, as a negative page index would become a huge unsigned
    // number.
    const std::size_t start = std::size_t(std::max(0, page - 1)) * std::size_t(pageSize);
    if (start >= shown.size()) return {};
    const std::size_t stop = std::min(shown.size(), start + std::size_t(pageSize));
    return {shown.begin() + std::ptrdiff_t(start), shown.begin() + std::ptrdiff_t(stop)};
}

Summary ReportState::summary() const {
    Summary s;
    // topEarner and mostSold are positions in `shown`, negative until a row is seen, so a Summary
    // goes stale once the list is filtered or sorted again.
    for (int i = 0; i < int(shown.size()); ++i) {
        const ProductStat& row = shown[std::size_t(i)];
        // Among equal highest values the later row wins.
        if (s.topEarner < 0 || row.totalRevenue >= shown[std::size_t(s.topEarner)].totalRevenue) s.topEarner = i;
        if (s.mostSold < 0 || row.unitsSold >= shown[std::size_t(s.mostSold)].unitsSold) s.mostSold = i;
        s.overallRevenue += row.totalRevenue;
    }
    return s;
}

double ReportState::ratio(const ProductStat& row, const Summary& s) const {
    if (s.topEarner < 0) return 0;
    // The index is used unchecked, so `s` must come from the present `shown`. With a top of 200 a
    // row of 50 gives 0.25; a top of 0 or less gives 0, which avoids dividing by zero.
    const double top = shown[std::size_t(s.topEarner)].totalRevenue;
    return top > 0 ? row.totalRevenue / top : 0;
}

QStringList ReportState::saleIdsOf(const QSet<QString>& names) const {
    QStringList ids;
    QSet<QString> seen;
    // Every fetched row bearing a chosen name contributes, even one the filter hides; an id shared
    // by several rows is listed once.
    for (const ProductStat& row : fetched) {
        if (!names.contains(row.productName)) continue;
        for (const QString& id : row.associatedSaleIds) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            ids << id;
        }
    }
    return ids;
}

QStringList ReportState::otherProductsIn(const QStringList& saleIds, const QSet<QString>& names) const {
    const QSet<QString> sales(saleIds.cbegin(), saleIds.cend());
    QStringList others;
    for (const ProductStat& row : fetched) {
        if (names.contains(row.productName) || others.contains(row.productName)) continue;
        // One shared sale is enough to list a product, so the search stops at the first.
        for (const QString& id : row.associatedSaleIds)
            if (sales.contains(id)) {
                others << row.productName;
                break;
            }
    }
    return others;
}

QList<QStringList> ReportState::csvTable() const {
    QList<QStringList> table;
    table << QStringList{trKey("product_item_name"), trKey("category"), trKey("quantity_sold_label"),
                         trKey("total_revenue_generated")};
    // Writes all filtered rows in the present sort order, not just the current page.
    for (const ProductStat& row : shown)
        table << QStringList{row.productName, row.category, QString::number(row.unitsSold), csv::real(row.totalRevenue)};
    return table;
}

} // namespace perf
