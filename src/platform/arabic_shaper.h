#pragma once

#include <QString>
#include <optional>

// Replaces Arabic letters by their contextual presentation forms (isolated, initial, medial,
// final) and forms the mandatory lam-alef ligatures, keeping logical order; every other
// character stays as it is. A PDF page then shows joined letters whatever the text engine does
// with them, and a text extractor reads them back as the letters they stand for.
// nullopt when the text cannot be shaped (it is not valid UTF-16).
std::optional<QString> shapeArabic(const QString& text);
