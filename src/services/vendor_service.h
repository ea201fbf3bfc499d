#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>

// One page of a vendor list answer: `items` (the answer's `data`, an empty list when it has
// none) and `total` (the answer's `total`, 0 when it has none). A failure that the REST client
// passes on (an answered 404, a body that is not a JSON object) comes back in `error`.
struct VendorPage {
    Json items = Json::array();
    qint64 total = 0;
    QString error; // empty: no failure

    bool ok() const { return error.isEmpty(); }
};

// The vendor screens' and the order form's way to the vendor records on the backend.
class VendorService {
public:
    // GET /api/vendors with `user_id`, `q` (trimmed), `page` and `limit`, all as texts.
    static QCoro::Task<VendorPage> fetchVendors(int limit, QString userId, int page = 1, QString query = {});
};
