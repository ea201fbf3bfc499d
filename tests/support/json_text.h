#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <string>

// JSON the tests write into their sources.
namespace jsontext {

// `text` parsed.
Json obj(const std::string& text);
// `text` with each single quote made a double one: JSON written without escaped quotes.
QString q(const char* text);
// q(text) parsed.
Json jq(const char* text);
// The member names of the object `j`, in its order.
QStringList keysOf(const Json& j);

} // namespace jsontext
