#pragma once

#include "models/frame_model.h"

#include <QList>
#include <QString>
#include <optional>

// What the frame entry page decides without widgets: the colour presets and genders, the two
// number checks, the whole form's checks, the edit prefill and the saved record with its
// endpoint.
namespace frameform {

struct Choice {
    const char* value;    // stored as it stands
    const char* labelKey; // shown translated
};
// "Black", "Brown", "White", "Golden", "Silver".
const QList<Choice>& colorPresets();
// "Male", "Female", "Unisex".
const QList<Choice>& genders();
// The gender the form starts at: the frame's when it is exactly one of the three, else "Unisex".
QString startGender(const std::optional<FrameModel>& frame);
// The index of the preset equal to the colour text (letter case included), -1 for none.
int presetIndexOf(const QString& color);

// The message key for a price: required, not a number, or not above 0; empty when it passes.
QString _validatePositiveNumber(const QString& text);
// The message key for a count: required, not a whole number, or below 0; empty when it passes.
QString _validateNonNegativeInt(const QString& text);

// The form's texts and the gender, as typed.
struct FormValues {
    QString brand, model, color, size, type, shape, gender;
    QString purchase, selling, stock, minStock;
    QString supplier, supplierPhone, description;
};

// The message key under each field that failed (empty: passed).
struct FieldErrors {
    QString brand, model, purchase, selling, stock, minStock, gender;
    bool ok() const {
        return brand.isEmpty() && model.isEmpty() && purchase.isEmpty() && selling.isEmpty() && stock.isEmpty() &&
               minStock.isEmpty() && gender.isEmpty();
    }
};
FieldErrors check(const FormValues& v);
// True when the selling price is below the purchase price (equal passes).
bool sellingBelowPurchase(const FormValues& v);

// A price as the field shows it: the stored value exactly (1500.75, 1500), never rounded.
QString priceText(double value);
// The texts of an edited frame.
FormValues prefillFrom(const FrameModel& frame);

// The saved record: the edited frame's id, barcode, totals and date added kept; a new frame
// gets `newId`, an empty barcode, zero totals and `now` as its date added.
FrameModel buildRecord(const FormValues& v, const std::optional<FrameModel>& editing, const QString& newId, const QString& userId,
                       const PreciseDateTime& now);
// POST <base>/api/inventory/frames, or PUT <base>/api/inventory/frames/<id> (percent-encoded).
QString endpointFor(const std::optional<FrameModel>& editing, const QString& baseUrl);

} // namespace frameform
