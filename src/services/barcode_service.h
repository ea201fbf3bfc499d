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
};
