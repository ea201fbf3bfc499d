#pragma once

// Stock counts moved by a number of pieces: the stock change of the lens table, an edited order's
// corrections (POST /api/inventory/{frames,lens}/adjust-stock), the pieces a new glasses order
// takes out of stock and the items a point-of-sale sale takes (and its deletion puts back).
#include "json_util.h"
#include "values.h"

#include <optional>
#include <string>
#include <vector>

class Db;
class Store;

enum class StockKind { Frame, Lens, Product, ContactLens };

// Where a kind's count is kept and how far it goes.
struct StockKindInfo {
    const char* collection;
    const char* member;        // the stored count
    const char* updatedMember; // the stored time of the last change
    long long maxCount;        // the count stays within -maxCount..maxCount
};
const StockKindInfo& stockKindInfo(StockKind kind);
// The counts and prices that a stock record of the kind holds, as its writes must bring them.
const std::vector<MemberRule>& stockRecordRules(StockKind kind);

// A JSON number that is a whole number; nullopt for anything else (2.5, "3", null, missing).
std::optional<long long> wholeNumber(const Json* v);
// The record's `member` read as a whole number (a text or real stored by an older client
// included); 0 when missing or unreadable.
long long storedQuantity(const Json& record, const char* member);

struct StockMove {
    bool found = false;      // the record exists (in the shop, when one is named)
    bool outOfRange = false; // the sum leaves the kind's range: nothing was changed
    long long before = 0;    // the count found
    long long newQty = 0;
};

// Adds `delta` to the stock count of one record of the kind and stamps its update time. The
// count may go below 0: an order or a sale may take a piece the count says is not there (the
// pickers show such stock as negative). Run it inside the caller's transaction when it must go
// with other writes.
StockMove moveStock(Store& store, StockKind kind, const std::string& id, const std::optional<std::string>& shop,
                    long long delta);

// The stock ids an order record names: `frame_id` and `lens_id` split at "|||", without the
// empty ones, "custom" and "null" (typed frames and lenses).
std::vector<std::string> orderStockIds(const Json& order, const char* member);

// Glasses orders cancelled by a server from before cancelling gave an order's stock back (one whose
// derived tables were of a version below kCancellingReturnsStockSince) still hold their frames and
// lenses out of stock. The upgrade changes no count (the shop may have counted those pieces back
// by hand): it keeps, for each such order, the pieces it held (`order_stock_kept`, by the order's
// record, its `frame_id` and `lens_id` as they then stood), so that the order does not take them
// a second time when it is set back to another status, and is from then on an order like any other.
inline constexpr int kCancellingReturnsStockSince = 4;
// Creates the table; on a database last opened by an earlier server, keeps the pieces of every
// cancelled order. Run inside the start-up transaction that marks the derived tables current, so
// that it happens once.
void setUpKeptOrderStock(Db& db);
// The pieces (`frame_id`, `lens_id`) that the cancelled order `orderId` of the shop still holds
// from before the upgrade, forgotten as they are answered; nullopt when it holds none.
std::optional<Json> takeKeptOrderStock(Db& db, const std::string& shop, const std::string& orderId);

// One item of a sale that names a stock record: a product or a contact lens and how many (the
// item's `quantity` as sent; an item without one counts 1).
struct SaleStockItem {
    StockKind kind;
    std::string id;
    std::string member; // "products_json[2].quantity", to name it in a refusal
    Json quantity;
};
// The stock items of a sale record: the objects of its `products_json` (a JSON text or a list)
// whose `inventory_type` is "product" or "contact_lens" and whose `id` is a text or a number. An
// expense takes nothing.
std::vector<SaleStockItem> saleStockItems(const Json& sale);
// What a sale took out of stock is kept beside it (`sale_stock_taken`), so that its deletion or
// an edit of its items puts back exactly that, and a sale stored before sales took stock puts
// nothing back. Created by createSaleStockTable(); run the others inside the caller's transaction.
void createSaleStockTable(Db& db);
// The items a sale's list (`products_json` or `products`) holds at most. The point of sale adds
// its lines one by one by hand, an order's advance and balance sales hold one: no shop comes near
// it. Every item is a row of the reports, written with the sale.
inline constexpr std::size_t kMaxSaleItems = 1000;
// Every item of a sale (in `products_json` or `products`, whether it names a stock record or not,
// an expense's too) counts a whole number of pieces from 1 to the largest count of its kind
// (products: kMaxProductCount; anything else: kMaxCount), so that the reports' sums of them stay
// within their numbers. An item without `quantity` counts 1. Its quantity is a JSON number, or,
// for an item that takes no stock, a text holding one as older clients wrote it. A list holds at
// most kMaxSaleItems entries. Answers "" or the problem, naming the list or the item
// ("products_json[2].quantity must be ...").
std::string saleItemsProblem(const Json& sale);
// Takes the items out of stock for the stored sale `sale` (its `id` and `user_id`): those whose
// record exists, each by its quantity, a whole JSON number from 1 to the kind's largest count
// (each record once, by the sum of its items).
// Answers "" or the problem (an item that saleItemsProblem refuses, such a quantity that does not
// read, or a count that would leave its kind's range); the caller then abandons its transaction.
std::string takeSaleStock(Db& db, Store& store, const Json& sale);
// Puts back what the sale `saleId` of the shop took, and forgets it.
void returnSaleStock(Db& db, Store& store, const std::string& shop, const std::string& saleId);
