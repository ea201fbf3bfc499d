#pragma once

#include <QString>

#include <string>

// A path that a route's pattern (the regular expression the server routes by, as
// GET /__control/routes lists it) matches: every group of the expression takes `value`, an
// optional character is left out, an escaped one is written as it is.
QString routePathOf(const std::string& pattern, const QString& value);
