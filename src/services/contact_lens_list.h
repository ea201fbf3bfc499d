#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "models/contact_lens_item_cl.h"
#include "services/delete_result.h"
#include "services/stock_change.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the contact-lens list holds and computes without widgets: its type filter, sort and
// paging, the query of a page load, the reading of the answer, the CSV of a page, the texts of
// the table and the details dialog, and the requests of its row actions.
struct ContactLensListState {
    static inline const QString kAllTypes = QStringLiteral("All Types");
    static inline const QString kSearchTag = QStringLiteral("contact_lens_search_tag");

    struct TypeEntry {
        const char* value;
        const char* labelKey;
    };
    // The 13 entries of the type filter, "All Types" first.
    static const QList<TypeEntry>& typeFilter();
    // The translated label of a type-filter value; any other value as it is.
    static QString _translateType(const QString& value);

    QString chosenType = kAllTypes;
    int pageSize = 10;
    int pageIndex = 0;             // 0-based; the server's page is pageIndex + 1
    std::optional<int> sortColumn; // 0..7 as the table reports it
    bool sortAscending = true;

    // "created_at" without a sort column, else brand, lens_type, sph, cyl, base_curve, diameter,
    // quantity, price.
    static QString sortKeyFor(std::optional<int> column);
    QString sortBy() const { return sortKeyFor(sortColumn); }
    // "DESC" without a sort column (newest first), else "ASC" or "DESC".
    QString sortDir() const;

    // The keys of a page load, in order, every value as text: user_id, limit, page, sortBy,
    // sortDir, then lens_type only when a type is chosen and q only when the trimmed search text
    // is not empty.
    Json query(const QString& userId, int page, const QString& searchText) const;
};

struct ContactLensPage {
    std::vector<ContactLensItemCL> rows;
    qint64 total = 0;
};

namespace cllist {

// Reads a page answer: `data` a list of objects (missing: none), `pageInfo`.`total` a whole
// number (missing: 0). nullopt with the reason in *error when the answer is of another shape.
std::optional<ContactLensPage> readPage(const Json& body, QString* error);

// The CSV table of the shown rows: the header and one row per record, in the order shown.
QList<QStringList> csvTable(const std::vector<ContactLensItemCL>& rows);
inline const QString kCsvFileName = QStringLiteral("contact_lenses_inventory.csv");

// A text that may be absent: "N/A" when absent; an empty text stays empty.
QString orNA(const std::optional<QString>& text);
// The symbol, a blank, the amount with two decimals and no grouping (Rs 1234.50).
QString money(const QString& symbol, double amount);
// The first character of the brand in capitals; "C" without one.
QString badgeLetter(const QString& brand);
// The details dialog's date pills: "05 Mar 2025" in local time, English month names.
QString pillDate(const PreciseDateTime& when);
// The expiry date as "yyyy-MM-dd" of the local day; `none` without one.
QString expiryText(const std::optional<PreciseDateTime>& when, const QString& none);
// Water content and oxygen permeability rounded to a whole number (37.6 gives "38").
QString wholeNumberText(std::optional<double> value);

// The path of one record (its id percent-encoded as one segment), without the base URL.
QString recordPath(const QString& id);
inline const QString kListPath = QStringLiteral("/api/inventory/contact-lenses");

} // namespace cllist

// The contact-lens requests of the table and the details dialog.
class ContactLensService {
public:
    // PATCH <record>/stock {stock_quantity, updated_at, delta}: the quantity the row showed plus
    // the change, the local time of the change, and the change itself, which the backend adds to
    // what it holds (so a change made meanwhile at another desk still counts). Updated carries
    // the server's record in `answer`.
    static QCoro::Task<StockChangeResult> updateStock(ContactLensItemCL record, qint64 delta);
    // DELETE <record>?user_id=<owner>.
    static QCoro::Task<DeleteResult> deleteRecord(QString id, QString ownerId);
    // PUT <record> {barcode}.
    static QCoro::Task<BarcodeSaveResult> saveBarcode(QString id, QString code);
    static QString storedUserId();
};
