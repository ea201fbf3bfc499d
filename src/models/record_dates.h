#pragma once

// How the stock and order records read their date members. Each record kind has kept its own
// rule over the backend's history; they sit together here so the differences stay visible.
#include "core/date_format.h"
#include "core/json.h"

#include <optional>

namespace recorddates {

// Spectacle lens and frame: a text read as ISO 8601 (a zone designator keeps it UTC); missing,
// empty, unreadable or not a text gives the current time, so one odd row does not stop a list.
PreciseDateTime orNow(const Json& map, const char* key);

// Contact lens: a non-empty text with every blank replaced by "T", read as ISO 8601 and turned
// into local time; anything else absent.
std::optional<PreciseDateTime> contactLens(const Json& map, const char* key);

// Product: any present value's text form read as ISO 8601 (a zone designator keeps it UTC);
// missing or unreadable absent.
std::optional<PreciseDateTime> product(const Json& map, const char* key);

// Order rows: every "Z" dropped, so a backend time written in UTC shows the same digits as
// local wall-clock time; missing, null or unreadable absent.
std::optional<PreciseDateTime> orderRow(const Json& map, const char* key);

// An optional date as the writers send it: the ISO text, or null.
Json isoOrNull(const std::optional<PreciseDateTime>& value);

} // namespace recorddates
