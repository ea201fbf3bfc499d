#pragma once

// Stock counts of frames and spectacle lenses moved by a number of pieces: the stock change of the
// lens table, an edited order's corrections (POST /api/inventory/{frames,lens}/adjust-stock) and
// the pieces a new glasses order takes out of stock.
#include "json_util.h"

#include <optional>
#include <string>

class Store;

enum class StockKind { Frame, Lens };

// A JSON number that is a whole number; nullopt for anything else (2.5, "3", null, missing).
std::optional<long long> wholeNumber(const Json* v);
// The record's `member` read as a whole number (a text or real stored by an older client
// included); 0 when missing or unreadable.
long long storedQuantity(const Json& record, const char* member);

struct StockMove {
    bool found = false;      // the record exists (in the shop, when one is named)
    bool outOfRange = false; // the sum does not fit: nothing was changed
    long long newQty = 0;
};

// Adds `delta` to the stock count of one frame (`stock_quantity`) or lens (`quantity`) and stamps
// its update time. The count may go below 0: an order may take a piece the count says is not
// there (the pickers show such stock as negative). Run it inside the caller's transaction when
// it must go with other writes.
StockMove moveStock(Store& store, StockKind kind, const std::string& id, const std::optional<std::string>& shop,
                    long long delta);

// The stock ids an order record names: `frame_id` and `lens_id` split at "|||", without the
// empty ones, "custom" and "null" (typed frames and lenses).
std::vector<std::string> orderStockIds(const Json& order, const char* member);
