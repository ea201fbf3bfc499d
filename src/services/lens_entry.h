#pragma once

// What the spectacle-lens entry page computes, kept apart from its widgets: the power lists, the
// field checks, the edit prefill, the saved record, the power grid and the ids of new lenses.

#include "models/lens_model.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace lensentry {

// --- Lens types --------------------------------------------------------------------------------

// A choice the lens form offers: the value stored and the key of its label.
struct Choice {
    const char* value;
    const char* labelKey;
};
// The lens types, in the order offered.
const QList<Choice>& lensTypes();
// A lens type as it is shown: the label of a type the form offers, in the shown language ("Single
// Vision" in English, its translation elsewhere); any other type (typed in an import) as stored.
QString typeLabel(const QString& value);

// --- Power lists -------------------------------------------------------------------------------

// Powers counted in hundredths of a dioptre, two decimals; "+" before zero and positive values
// when signed ("-1.25", "+0.00"), no sign at all otherwise ("0.25").
QString powerText(int hundredths, bool signedText);

// SPH -20.00 … +20.00, CYL -10.00 … +10.00, ADD 0.00 … 5.00, steps of 0.25, ascending.
QStringList _generateSphOptions();
QStringList _generateCylOptions();
QStringList _generateAddOptions();

// The picker's shown selection: the option equal to text, character for character, else -1.
int selectedOption(const QStringList& options, const QString& text);
// A picker's check: a required picker without a selection fails with `required_field_error`.
QString checkPowerPick(const QStringList& options, const QString& text, bool isOptional);

// --- Field checks (each answers a message, "" when the text passes) ----------------------------

QString checkRequiredText(const QString& text);
QString checkAxis(const QString& text);
QString checkDiameter(const QString& text);
// The grid's own diameter check speaks in short fixed texts.
QString checkGridDiameter(const QString& text);
QString checkPrice(const QString& text);
QString checkStockQuantity(const QString& text);

// Reading typed numbers: trimmed, finite; nullopt when empty or unreadable.
std::optional<double> readNumber(const QString& text);
std::optional<qint64> readWholeNumber(const QString& text);

// --- The form's texts --------------------------------------------------------------------------

struct LensFormTexts {
    QString brand;
    QString type = QStringLiteral("Single Vision");
    QStringList coatings;
    QString sph, cyl, axis, add, va, diameter;
    QString purchasePrice, sellingPrice;
    QString stockQuantity = QStringLiteral("1");
    QString supplier, supplierContact;
    // Grid entry.
    QString startSph, endSph, startCyl, endCyl;
};

// The texts an edited lens opens with: SPH and CYL of zero or more as "+" and two decimals
// (other texts unchanged), the addition with two decimals, the axis without a decimal part when
// whole, empty where the lens has no value.
LensFormTexts prefillFrom(const LensModel& lens);

// A number as a form field shows it: "14" for a whole number, else the shortest exact text.
QString numberText(double value);

// The record that a single save hands over. `edited` is the lens being edited (its id, barcode,
// sold count and creation time stay); a new lens gets `newId`. `now` is the save's time.
LensModel buildLens(const LensFormTexts& texts, const std::optional<LensModel>& edited, const QString& userId,
                    const QString& newId, const PreciseDateTime& now);

// "/api/inventory/lens?user_id=<id>" for a new lens, "/api/inventory/lens/<lens id>?user_id=<id>"
// for an edited one, both percent-encoded.
QString createEndpoint(const QString& userId);
QString updateEndpoint(const QString& lensId, const QString& userId);

// --- The power grid ----------------------------------------------------------------------------

struct PowerGrid {
    int startSph = 0, endSph = 0, startCyl = 0, endCyl = 0; // hundredths

    enum class Check { Ok, Unreadable, SphReversed, CylReversed };
    // Reads the four range texts (trimmed, as numbers) into hundredths, rounded.
    static Check read(const LensFormTexts& texts, PowerGrid* out);

    int sphSteps() const { return (endSph - startSph) / 25 + 1; }
    int cylSteps() const { return (endCyl - startCyl) / 25 + 1; }
    qint64 cellCount() const { return qint64(sphSteps()) * cylSteps(); }
};

// The live count: 0 when a range text is unreadable or a start lies above its end.
qint64 _calculateBulkCount(const LensFormTexts& texts);

// One lens per cell, SPH outer and CYL inner, ascending; cell n gets the id base + n. All cells
// share `now` and the form's other values; axis and VA stay empty.
std::vector<LensModel> buildGridCells(const LensFormTexts& texts, const PowerGrid& grid, const QString& userId,
                                      qint64 idBase, const PreciseDateTime& now);

// --- Ids ---------------------------------------------------------------------------------------

// Hands out `count` consecutive ids for new lenses and answers the first: the clock's
// milliseconds, or the last id this installation handed out + 1 when that is higher. The last id
// is kept in the preferences store, so one installation never gives an id twice, whatever the
// clock does between saves.
qint64 allocateLensIds(qint64 count);

} // namespace lensentry
