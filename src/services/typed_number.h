#pragma once

#include <QString>
#include <optional>

// A price as the stock forms' fields take it: digits with at most one point ("12", "12.5", ".5",
// "12."), no sign and no blanks; nullopt for anything else or a number that is not finite.
std::optional<double> readTypedDecimal(const QString& text);
