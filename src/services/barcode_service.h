#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// Finds one stock item by its exact barcode, for the point of sale.
class BarcodeService {
public:
    // GET `endpoint` (a stock list path) with the stored `user_id`, `q` = code and `limit` 1;
    // the first row whose barcode, as text and trimmed, equals the trimmed code, or nullopt.
    // Never fails to the caller: a failure is logged as "Barcode Fetch Error: " and the error.
    static QCoro::Task<std::optional<Json>> fetchByBarcode(QString code, QString endpoint);

    // The same lookup, telling "not in stock" from "could not be asked": `checked` is true only
    // when the server itself answered. Without its answer the row comes from the stock lists the
    // read cache keeps for `endpoint` (any page or search), when one of them holds the code.
    struct Found {
        std::optional<Json> row;
        bool checked = false;
    };
    static QCoro::Task<Found> findByBarcode(QString code, QString endpoint);
    // The first row of the cached answers of `endpoint` whose barcode is the code.
    static std::optional<Json> findInCachedLists(const QString& code, const QString& endpoint);
};
