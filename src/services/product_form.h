#pragma once

#include "core/date_format.h"
#include "core/json.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <optional>

// What the product entry page decides without widgets: the categories, the category it starts
// at, the texts it starts with, the checks, the new id and the body with its endpoint.
namespace productform {

struct Category {
    const char* value;    // stored as it stands
    const char* labelKey; // shown translated
};
// "Sunglasses", "Accessories", "Medicine/Drops", "IOLs", "Other".
const QList<Category>& categories();
// The index of a category among the five; -1 for any other text.
int categoryIndex(const QString& category);

// The category the form starts at: "Accessories" for a new product and for values without a
// `category`; otherwise the stored text, one of the five or not (one outside the five shows no
// choice and is sent back unchanged unless the user picks one).
QString startCategory(const std::optional<QVariantMap>& product);

// The form's texts and the category.
struct FormValues {
    QString name, brand, purchase, selling, quantity, description, supplier, supplierContact;
    QString category;
};
// The texts of an edited product: the given texts, the prices as plain numbers with at least one
// decimal (1500 → "1500.0"), the quantity as a whole number.
FormValues prefill(const QVariantMap& product);

// The message key under each field that failed (empty: passed).
struct FieldErrors {
    QString name, purchase, selling, quantity;
    bool ok() const { return name.isEmpty() && purchase.isEmpty() && selling.isEmpty() && quantity.isEmpty(); }
};
// The name must hold more than blanks; an empty price or quantity is 0; a price must be a number
// of 0 or more, the quantity a whole number of 0 or more.
FieldErrors check(const FormValues& v);

// A new product's id: the milliseconds, "_" and a whole number from 0 to 9998.
QString newId(qint64 milliseconds, int random);
// The time as the body writes it: "yyyy-MM-dd HH:mm:ss" from its ISO text.
QString _toMySQLDate(const PreciseDateTime& when);

// The body, keys in order: id, user_id, name, brand, category, purchase_price, selling_price,
// quantity, description, supplier, supplier_contact, created_at, updated_at, name_lower,
// brand_lower, supplier_lower, isSynced (0). created_at: the time of saving for a new product;
// for an edit the given date in the body's form, a given text unchanged, and left out (the
// stored one stays) when the values hold none.
Json buildBody(const FormValues& v, const std::optional<QVariantMap>& editing, const QString& newId, const QString& userId,
               const PreciseDateTime& now);
// POST <base>/api/inventory/products, or PUT <base>/api/inventory/products/<id> (percent-encoded).
QString endpointFor(const std::optional<QVariantMap>& editing, const QString& baseUrl);

} // namespace productform
