#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "models/lens_model.h"
#include "services/delete_result.h"
#include "services/stock_change.h"

#include <QCoroTask>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the spectacle-lens list holds and computes without widgets: its filters, sort and
// paging, the query of a page load, the reading of the answer, the CSV of a page and the texts
// of the table's cells.
struct LensListState {
    static inline const QString kAllTypes = QStringLiteral("All Types");
    static inline const QString kAllBrands = QStringLiteral("All Brands");
    static inline const QString kSearchTag = QStringLiteral("lens_search_tag");

    QString chosenType = kAllTypes;
    QString chosenBrand = kAllBrands;
    QStringList typeOptions{kAllTypes};
    QStringList brandOptions{kAllBrands};
    int pageSize = 10;
    int pageIndex = 0;                // 0-based; the server's page is pageIndex + 1
    std::optional<int> sortColumn;    // 0..7 as the table reports it
    bool sortAscending = true;

    // The sort column's `sortBy` key: "created_at" without one, else brand, type, sph, cyl, axis,
    // quantity, price, updated_at.
    static QString sortKeyFor(std::optional<int> column);
    QString sortBy() const { return sortKeyFor(sortColumn); }
    // "asc" only when a column is chosen and the direction is ascending.
    QString sortDir() const { return sortColumn && sortAscending ? QStringLiteral("asc") : QStringLiteral("desc"); }

    // The eight query keys of a page load, in order, every value as text.
    Json query(const QString& userId, int page, const QString& searchText) const;
};

// One page as the list shows it.
struct LensPage {
    std::vector<LensModel> rows;
    qint64 total = 0;
    QStringList types;  // distinct trimmed types of the rows, sorted by character code
    QStringList brands; // the same for brands
};

namespace lenslist {

// Reads a page answer: `data` must be a list and `pageInfo` an object; a row whose `id` is
// present but not text makes the page unreadable. nullopt with the reason in *error otherwise.
std::optional<LensPage> readPage(const Json& body, QString* error);

// The CSV table of the loaded rows: the header row and one row per lens, in the order shown.
QList<QStringList> csvTable(const std::vector<LensModel>& rows);
inline const QString kCsvFileName = QStringLiteral("lens_inventory.csv");

// "---" without a price; else the symbol, a blank and the amount rounded to whole units (halves
// upward), grouped by thousands with "," (1234.5 → "₨ 1,235").
QString money(const QString& symbol, std::optional<double> amount);
// The shortest decimal text, whole values with one decimal place (90 → "90.0"); `none` without.
QString decimalText(std::optional<double> value, const QString& none);
// yyyy-MM-dd of the time as read: a UTC time by its UTC day, a local one by its local day.
QString dayText(const PreciseDateTime& when);
// The chip colour of a coating, by the first rule its lower-cased text matches: "hydrophobic"
// #43A047, "uv" #D50000, "blue" #42A5F5, "hydrophilic" #F9A825, else #4CAF50.
QRgb coatingColor(const QString& coating);
// The details dialog's money: the symbol, a blank and two decimals without grouping; "N/A".
QString detailsMoney(const QString& symbol, std::optional<double> amount);
// Low stock: 5 or fewer.
inline bool isLowStock(qint64 quantity) { return quantity <= 5; }

} // namespace lenslist

// The spectacle-lens requests of the list, the table and the details dialog.
class LensService {
public:
    // POST /api/inventory/lens/adjust-stock {lensId, delta, user_id}.
    static QCoro::Task<StockChangeResult> updateStock(LensModel lens, qint64 delta);
    // DELETE /api/inventory/lens/<id>?user_id=<owner>.
    static QCoro::Task<DeleteResult> deleteLens(QString lensId, QString ownerId);
    // PUT /api/inventory/lens/<id>?user_id=<the lens's own user_id> {barcode}.
    static QCoro::Task<BarcodeSaveResult> saveBarcode(LensModel lens, QString code);

    // The path of one lens with the owner in its query, both percent-encoded.
    static QString lensPath(const QString& lensId, const QString& ownerId);
    static QString storedUserId();
    static inline const QString kListPath = QStringLiteral("/api/inventory/lens");
};
