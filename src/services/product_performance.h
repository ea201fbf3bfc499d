#pragma once

#include "core/json.h"
#include "core/paged_list.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The product performance report without widgets: its rows, the local search, category filter,
// sort and paging over the rows of the last load, the summary figures, the performance bar, the
// request's query, the sale ids behind selected products and the CSV table.

// One row of the report: one element of the answer's `stats`.
struct ProductStat {
    QString productName = QStringLiteral("Product");
    QString category = QStringLiteral("General");
    qint64 unitsSold = 0;
    double totalRevenue = 0;
    // The ids of the sales behind the row, each once, in the order first met.
    QStringList associatedSaleIds;

    // Missing or null values take the defaults; `unitsSold` must read as a whole number (12.0 and
    // 3.5 give 0); `associatedSaleIds` is read only from a list.
    static ProductStat fromJson(const Json& row);
};

namespace perf {

inline constexpr auto kEndpoint = "/api/inventory/product-performance";
inline constexpr auto kAllCategories = "All Categories";
// The category choices, in order, and the label keys that name them.
const QStringList& categoryChoices();
const char* categoryLabelKey(int choice);

// The rows of an answer: `stats` (missing or null: none) must be a list and the body an
// object; nullopt with the reason in *error otherwise.
std::optional<std::vector<ProductStat>> readStats(const Json& body, QString* error);

// An amount in whole units, halves away from zero, no grouping ("251", "-3", "0").
QString wholeAmount(double value);

// The first moment of a day in local time, as the request sends it ("2026-12-14T00:00:00.000").
QString dayStart(QDate day);

// The query of a load: `user_id`, then `from` and `to` when set.
Json query(const QString& userId, std::optional<QDate> start, std::optional<QDate> end);

// "product_performance_20261214.csv"
QString csvFileName(QDate today);

// How full a row's bar is drawn and in which colour.
enum class BarTone { Green, Orange, Red };
BarTone barTone(double ratio);

// Whether the signed-in account may delete sales: "owner" and "admin" only (no stored role
// counts as "staff"), as the backend allows.
bool canDeleteSales();

// The summary figures over all shown rows: indexes into the shown rows (-1: none).
struct Summary {
    int topEarner = -1;
    int mostSold = -1;
    double overallRevenue = 0;
};

// The report's rows and what the screen does with them locally.
class ReportState {
public:
    // The rows of the last successful load, in the answer's order.
    std::vector<ProductStat> fetched;
    // The fetched rows that pass the search and the category filter, in the sort order.
    std::vector<ProductStat> shown;
    QString search;
    QString categoryFilter = QString::fromLatin1(kAllCategories);
    int pageSize = 10;
    int page = 1; // from 1
    int sortColumn = 3;
    bool ascending = false;
    std::optional<QDate> start;
    std::optional<QDate> end;

    // Makes these the fetched rows and applies the filters.
    void setFetched(std::vector<ProductStat> rows);
    // Search (lower-cased, not trimmed) in name or category, and the exact category; then sorts.
    void applyLocalFilters();
    // Sorts the shown rows by the sort column and corrects a page beyond the last.
    void sortData();
    // A tap on a sortable header: ascending for a new column, the other direction for the same.
    void sortBy(int column);
    // A new page size starts at page 1.
    void setPageSize(int size);

    int pageCount() const;
    // The pager's numbers (first and last row, previous, next).
    PageWindow window() const;
    // The rows of the current page.
    std::vector<ProductStat> pageRows() const;
    Summary summary() const;
    // The row's share of the top earner's revenue (0 without a top earner above 0).
    double ratio(const ProductStat& row, const Summary& s) const;

    // The sale ids of every fetched row (hidden ones too) whose name is selected: each once,
    // in the order met.
    QStringList saleIdsOf(const QSet<QString>& names) const;
    // The products outside `names` that these sales also hold, in the order the rows were
    // fetched: a sale is deleted whole, so their sales go too.
    QStringList otherProductsIn(const QStringList& saleIds, const QSet<QString>& names) const;

    // The export: the translated header, then every shown row in the current order.
    QList<QStringList> csvTable() const;
};

} // namespace perf
