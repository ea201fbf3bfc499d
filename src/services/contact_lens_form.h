#pragma once

// What the contact-lens form computes, kept apart from its widgets: the offered choices, the
// form's values, its checks, the prefill of an edited record, the expiry date's text and range,
// and the request body with its endpoints.

#include "core/json.h"
#include "models/contact_lens_item_cl.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace clform {

// One entry of a picker: the stored value and the key of its label.
struct Choice {
    const char* value;
    const char* labelKey;
};

const QList<Choice>& eyeSides();      // Left Eye, Right Eye, Not Specified
const QList<Choice>& lensTypes();     // the twelve contact-lens types
const QList<Choice>& brandSegments(); // Economy, Mid-range, Premium, Other
const QStringList& coatingOptions();  // the fourteen coatings, shown as they are

// The picker's selection: the option equal to the trimmed value, else -1 (no selection).
int choiceIndex(const QList<Choice>& choices, const std::optional<QString>& value);

inline const QString kToric = QStringLiteral("Toric");
inline const QString kSingleVision = QStringLiteral("Single Vision");

// Everything the form holds: the picks and the nineteen texts as typed.
struct FormValues {
    std::optional<QString> eyeSide;
    std::optional<QString> lensType;
    std::optional<QString> brandSegment;
    std::optional<QString> lensDesign; // carried from the edited record; no control shows it
    std::optional<QDate> expiryDate;
    QStringList coatings; // in the order chosen

    QString sph, cyl, axis, add, baseCurve, diameter, color, material, waterContent, oxygenPermeability;
    QString stockQuantity, price, purchasePrice, supplier, supplierContact, brand, va, internalNotes, storageLocation;

    // CYL and axis are shown (and CYL required) only for a toric lens.
    bool showsCyl() const { return lensType && lensType->trimmed() == kToric; }
    // Add is shown unless the form holds "Single Vision" (only an edited record carries it).
    bool showsAdd() const { return !(lensType && *lensType == kSingleVision); }
};

// The message key of each failed check; empty where the field passed.
struct FieldErrors {
    QString lensType, brand, sph, cyl, stockQuantity, price;
    bool ok() const {
        return lensType.isEmpty() && brand.isEmpty() && sph.isEmpty() && cyl.isEmpty() && stockQuantity.isEmpty() &&
               price.isEmpty();
    }
};

// The checks of the save: a type among the twelve, a brand, an SPH (and, for a toric lens, a CYL)
// from the lists, a stock of a whole number of 0 or more, a price of a number of 0 or more.
FieldErrors check(const FormValues& values);

// The values an edited record opens with.
FormValues prefillFrom(const ContactLensItemCL& record);

// The expiry date as sent: the day's local midnight in UTC, "yyyy-MM-dd HH:mm:ss" (no zone mark;
// the backend reads such a date as UTC).
QString expiryText(const QDate& day);
// The calendar's last day: 1 January of the year ten years after today's.
QDate expiryLastDay(const QDate& today);

// The 28 keys of a save, in order. `edited` is the record being edited (its barcode stays).
Json buildBody(const FormValues& values, const QString& id, const QString& userId,
               const std::optional<ContactLensItemCL>& edited);

// The full URLs of a save: the list path for a new record, the record's path (its id
// percent-encoded) for an edited one. No query.
QString createUrl();
QString updateUrl(const QString& id);

} // namespace clform
