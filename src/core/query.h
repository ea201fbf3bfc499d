#pragma once

#include "core/json.h"
#include <QString>

// Query parameters keep the caller's order (an ordered_json object). Values are written as
// text (numbers as JSON writes them) and percent-encoded; "+" goes out as %2B so that a
// power like "+0.50" does not arrive as " 0.50".
QString buildQueryString(const Json& params);
