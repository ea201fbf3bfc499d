#pragma once

#include <QString>
#include <optional>

// What the stock quantity dialogs decide when the user confirms: a signed change of whole units,
// or the message that keeps the dialog open.
namespace stockquantity {

enum class Direction { Add, Remove };

struct Decision {
    std::optional<qint64> delta; // never 0
    QString errorKey;            // `enter_valid_qty_error` or `insufficient_stock_error`
    QString errorArgument;       // the current stock, for `insufficient_stock_error`
};

// The typed quantity: a decimal whole number, blanks around it ignored, a leading sign allowed;
// 0 for anything else, a number beyond a signed 64-bit one included.
qint64 readQuantity(const QString& text);

Decision confirm(const QString& text, Direction direction, qint64 currentStock);

} // namespace stockquantity
