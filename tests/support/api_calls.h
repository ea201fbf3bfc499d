#pragma once

#include "core/api_service.h"
#include "core/json.h"

#include <QString>
#include <optional>

// Calls through the program's ApiService, waited for: the tests sign it in first.
namespace apicalls {

ApiResponse call(const QString& method, const QString& path, std::optional<Json> body = std::nullopt,
                 std::optional<Json> params = std::nullopt);
// As call, with the query parameters first.
ApiResponse callWith(const QString& method, const QString& path, std::optional<Json> params = std::nullopt,
                     std::optional<Json> body = std::nullopt);
// The ids of the rows of a list answer, comma-separated.
QString idsOf(const ApiResponse& r);

} // namespace apicalls
