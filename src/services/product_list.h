#pragma once

#include "core/api_service.h"
#include "core/date_format.h"
#include "core/json.h"
#include "models/product_item.h"
#include "services/delete_result.h"
#include "services/save_outcome.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <optional>
#include <vector>

// What the product list holds and computes without widgets: the category choice, the local
// column sort, the list URL built by hand, the reading of the answer, the low-stock rule, the
// cell and CSV texts, the bodies of an edit and a stock change, and the requests of the rows.
struct ProductListState {
    static inline const QString kAllCategories = QStringLiteral("All Categories");
    static inline const QString kSearchTag = QStringLiteral("products_search_tag");
    static inline const QList<int> kPageSizes{10, 20, 50, 100};

    QString category = kAllCategories;
    int pageSize = 10;
    int page = 1;                  // 1-based
    std::optional<int> sortColumn; // the table's column, 1..7
    bool sortAscending = true;
};

struct ProductPage {
    std::vector<ProductItem> rows;
    qint64 total = 0;
    // False for no body, or a map without a `data` list: the table empties and the page stays.
    bool hasData = false;
};

namespace productlist {

inline const QString kListPath = QStringLiteral("/api/inventory/products");
inline const QString kCsvFileName = QStringLiteral("products_inventory.csv");
// A product is low on stock at this quantity or below.
inline constexpr qint64 kLowStock = 5;
// The stock change keeps the quantity within 0..kMaxQuantity.
inline constexpr qint64 kMaxQuantity = 999999;

struct Category {
    const char* value;    // sent and stored as it stands
    const char* labelKey; // shown translated
};
// "All Categories", "Sunglasses", "Accessories", "Medicine/Drops", "IOLs", "Other".
const QList<Category>& listCategories();

// A value as a form-encoded query component: a blank becomes "+", "+" becomes "%2B", "/" "%2F".
QByteArray formEncode(const QString& value);
// The list URL: page, limit, q (as typed), sortBy "created_at", sortDir "desc", user_id and
// category (always), in this order, each value form-encoded.
QUrl listUrl(const QString& baseUrl, int page, int limit, const QString& query, const QString& userId, const QString& category);

// Reads a list answer: a map whose `data` is a list gives the rows and the total
// (pageInfo.total, else the number of rows); no body or a map without a `data` list gives an
// empty page without data; anything else sets *error and answers nullopt.
std::optional<ProductPage> readPage(const Json& body, QString* error);

bool isLowStock(const ProductItem& product);

// Sorts the loaded rows in place by a table column (1 name, 2 brand, 3 quantity, 4 purchase
// price, 5 selling price, 6 supplier, 7 created; texts by character code, a product without a
// creation time counts as created `now`). Other columns leave the rows as they are.
void sortRows(std::vector<ProductItem>& rows, int column, bool ascending, const PreciseDateTime& now);

// The creation date as the lists show it (formatShortDate of the local date: "05 Mar 2024");
// empty without a date.
QString formatDate(const std::optional<PreciseDateTime>& when);
// The first character in capitals, the rest as stored ("zeissCare" → "ZeissCare"); "-" when empty.
QString capitalized(const QString& text);
// The first character of the name in capitals; "P" without one.
QString badgeLetter(const QString& name);
// The symbol, a blank and the amount with two decimals, no grouping.
QString money(const QString& symbol, double amount);

// The loaded page as the CSV writes it: the translated captions, then one line per row in the
// table's order (brand and supplier as stored).
QList<QStringList> csvTable(const std::vector<ProductItem>& rows);

// The path of one product, its id percent-encoded as one segment.
QString recordPath(const QString& id);

// quantity + delta within 0..999999.
qint64 clampedQuantity(qint64 quantity, qint64 delta);

// "yyyy-MM-dd HH:mm:ss" from the time's ISO text: the first "T" made a blank, cut at the first
// "." (the fraction and any zone mark dropped; the time's own clock time remains).
QString mysqlStamp(const PreciseDateTime& when);

// The values the edit page starts from: id, name, brand, purchase_price, selling_price, quantity,
// description, supplier, supplier_contact, created_at (a QDateTime, or null without one) and the
// stored category.
QVariantMap editValues(const ProductItem& product);

// The edit body: the changes, then user_id, updated_at, isSynced 1 and the lower-case copies of
// the name, brand and supplier that are among the changes.
Json editBody(const Json& changes, const QString& userId, const QString& updatedAt);

// The stock body, 16 keys in order (no barcode, no category), then `delta`.
Json stockBody(const ProductItem& product, qint64 newQuantity, qint64 delta, const QString& userId, const QString& updatedAt);

// Whether a stock change stamped `localStamp` is newer than the server copy: true when the copy
// has no readable `updated_at`, or when the stamp (local time) lies after it (read in its own
// zone when it carries one).
bool localIsNewer(const Json& serverCopy, const QString& localStamp);

} // namespace productlist

// A product's stock change as the list tells the user.
struct ProductStockChange {
    enum class Outcome {
        Sent,    // the server took the PUT
        Queued,  // no answer: the write queue keeps it for the next replay
        Skipped, // the server's copy is as new as the change or newer: nothing sent
        Refused, // the server refused the PUT (message), or it could not be sent
    };
    Outcome outcome = Outcome::Refused;
    qint64 newQuantity = 0;
    QString message;
    Json body; // what was sent (or would have been)
};

// The product requests of the list.
class ProductService {
public:
    static QString storedUserId();
    // DELETE <product>. Any 2xx from the server itself is a deletion; the REST client's "deleted
    // locally" answer deleted nothing.
    static QCoro::Task<DeleteResult> deleteProduct(QString id);
    // PUT <product> with the edit body.
    static QCoro::Task<SaveFeedback> editProduct(QString id, Json changes, QString userId, PreciseDateTime now);
    // Reads the server's copy, and PUTs the stock body (with `delta`) when the change is the newer:
    // the new quantity starts from the server's quantity when the copy came from the server, else
    // from the row's.
    static QCoro::Task<ProductStockChange> updateStock(ProductItem product, qint64 delta, QString userId, PreciseDateTime now);
};
