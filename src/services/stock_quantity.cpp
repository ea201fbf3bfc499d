/*
 * Reads a typed quantity and turns it into a signed stock change or an error key. Unusable text
 * becomes 0, which confirm refuses with the same test that stops negative numbers.
 */
#include "services/stock_quantity.h"

namespace stockquantity {

qint64 readQuantity(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        // A sign counts only when something follows it, so a lone "-" is refused.
        const bool sign = i == 0 && t.size() > 1 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        if (!sign && (c < QLatin1Char('0') || c > QLatin1Char('9'))) return 0;
    }
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    return ok ? v : 0; // beyond a signed 64-bit number: not a quantity anyone holds
}

Decision confirm(const QString& text, Direction direction, qint64 currentStock) {
    Decision d;
    const qint64 n = readQuantity(text);
    if (n <= 0) {
        d.errorKey = QStringLiteral("enter_valid_qty_error");
        return d;
    }
    if (direction == Direction::Add) {
        d.delta = n;
        return d;
    }
    // Removing exactly the whole stock is allowed: with 5 held, 5 gives a delta of -5, while 6
    // gives the error with "5" as its argument.
    if (n > currentStock) {
        d.errorKey = QStringLiteral("insufficient_stock_error");
        d.errorArgument = QString::number(currentStock);
        return d;
    }
    d.delta = -n;
    return d;
}

} // namespace stockquantity
