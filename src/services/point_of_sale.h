#pragma once

// What the point-of-sale form computes and asks, without widgets: the item rows and their totals,
// the items a sale keeps, picking and scanning into rows, and the customer and stock searches.
#include "core/json.h"
#include "models/sale_record.h"

#include <QCoroTask>
#include <QString>
#include <QVector>
#include <optional>

namespace pos {

// One item row as typed or picked.
struct Row {
    std::optional<QString> id;   // the stock record's id; none for a typed item
    std::optional<QString> kind; // "product" or "contact_lens"
    QString name;
    QString price;
    QString quantity = QStringLiteral("1");
    // A scanned code that could not be looked up (no answer from the server, and no stock list
    // kept on this computer holds it); empty otherwise. Such a row is no item of stock yet.
    QString unresolved;
    // A text that could not be looked up which the person chose to sell as typed: sold under
    // that name with no stock id, so no lookup of the same text marks the row again.
    QString soldAsTyped;
};

// The leading number of a typed price: digits, then at most one point and more digits.
QString leadingNumber(const QString& text);
// A text read as a decimal number, 0 when it does not read as one.
double decimal(const QString& text);
// A text read as a whole number, `fallback` when it does not read as one.
qint64 whole(const QString& text, qint64 fallback);

// The largest amount the form takes: fifteen significant digits with the two decimals, the most
// that a double gives back to the cent exactly as it was typed.
inline constexpr double kLargestAmount = 9999999999999.99;
// The grand total as typed: a number of 0 or more (the largest amount at most is checked apart);
// nullopt for anything else, an empty text included.
std::optional<double> readAmount(const QString& text);
// Whether some unit price, line total or the rows' sum lies beyond kLargestAmount.
bool beyondLargestAmount(const QVector<Row>& rows);

// Quantity times unit price over all rows.
double grandTotal(const QVector<Row>& rows);
double lineTotal(const Row& row);
// "<symbol> 1,234.50"
QString money(const QString& currency, double value);

// The rows that a sale keeps: a name, a unit price above 0 and a whole quantity above 0.
QVector<sale::Item> collectItems(const QVector<Row>& rows);
// Whether some row holds a scanned code that could not be looked up: such a sale is not saved.
bool hasUnresolved(const QVector<Row>& rows);
// Whether a text that could not be looked up reads as a scanned code rather than an item's name
// typed by hand: one word that holds a digit.
bool looksLikeCode(const QString& text);

// The steppers: minus never below 1; plus on an unreadable quantity gives 1.
QString stepDown(const QString& quantity);
QString stepUp(const QString& quantity);

// A stock record picked from the list or found by its barcode.
struct Pick {
    QString id;
    QString kind; // "product" or "contact_lens"
    QString name;
    QString price;
};
// Puts a pick into row `index`: when another row holds the same id and kind, that row's quantity
// goes up by 1 and this row is emptied; otherwise this row takes the pick, and a last row gets an
// empty row after it. Answers the index of the row that holds the item.
int applyPick(QVector<Row>& rows, int index, const Pick& pick);

// An item option of the search list (a stock row with inventory_type, display_name, display_price).
Pick pickFromOption(const Json& option);
// A record found by barcode: products by name and selling price, contact lenses by brand and type
// and price.
Pick pickFromBarcode(const Json& record, const QString& kind);

// The recent customers whose name (any case) or phone (as typed) holds the text.
QVector<Json> filterRecent(const QVector<Json>& recent, const QString& text);
// What a customer option shows as its phone: contact_number, else whatsapp_number.
QString customerPhone(const Json& customer);

// GET /api/prescriptions (user_id, q, limit 10, sortBy created_at, sortDir DESC); empty on any
// failure (logged "Customer Search Error: ").
QCoro::Task<QVector<Json>> searchCustomers(QString query);
// GET /api/inventory/products then /api/inventory/contact-lenses (user_id, q, limit 10), the
// options made from both; empty when either fails (logged "Inventory Search Error: ").
QCoro::Task<QVector<Json>> searchInventory(QString query);
// The barcode lookup of a scanned text: products first, then contact lenses. Without the
// server's answer, the stock lists kept on this computer are searched; `checked` is false when
// the code is then still not found, so "not in stock" is not known.
struct BarcodeLookup {
    std::optional<Pick> pick;
    bool checked = true;
};
QCoro::Task<BarcodeLookup> lookupBarcode(QString code);

} // namespace pos
