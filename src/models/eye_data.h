#pragma once

#include "core/json.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class TextCell;

namespace eyedata {
// Rows and columns of the prescription table, in the order the eye data is written.
inline const QStringList& rows() {
    static const QStringList r{QStringLiteral("RIGHT EYE"), QStringLiteral("LEFT EYE"), QStringLiteral("ADD"),
                               QStringLiteral("IPD")};
    return r;
}
inline const QStringList& columns() {
    static const QStringList c{QStringLiteral("SPH"), QStringLiteral("CYL"), QStringLiteral("AXIS"),
                               QStringLiteral("VA")};
    return c;
}
inline constexpr int kRowCount = 4;
inline constexpr int kColumnCount = 4;
} // namespace eyedata

// The value of an order's `eye_data`: one text per cell of the prescription table, by row and
// column, held without the " (Right)"/" (Left)" markers that the stored form puts after the
// additions. A cell that is absent (nullopt) was not entered, or not named by a stored record.
struct EyeData {
    std::array<std::array<std::optional<QString>, eyedata::kColumnCount>, eyedata::kRowCount> cells{};

    std::optional<QString> value(const QString& row, const QString& column) const;
    void set(const QString& row, const QString& column, const QString& text);

    // The stored object: "ROW COL" keys in table order, trimmed texts, empty cells left out, the
    // ADD row's SPH followed by " (Right)" and its CYL by " (Left)".
    Json toJson() const;
    // Reads a stored `eye_data`: an object or a text holding the JSON of one. Keys of two words
    // (row, column) or three (two-word row, column); other keys, unknown rows and columns are
    // skipped; the markers are taken off the additions. nullopt when the value is neither.
    static std::optional<EyeData> fromJson(const Json& value);

    friend bool operator==(const EyeData&, const EyeData&) = default;
};

// The program-wide prescription table (`eyeDataControllers`): sixteen editable cells shared by
// every glasses order form. Made at first use, never destroyed.
class EyeDataTable : public QObject {
    Q_OBJECT
public:
    static EyeDataTable& instance();

    // nullptr for a row or column that the table does not have.
    TextCell* cell(const QString& row, const QString& column) const;
    TextCell* cell(int row, int column) const { return m_cells[row][column]; }

    // The form's empty state: SPH and CYL "0.00" in the eye and addition rows, every other cell
    // (axis, acuity, the pupillary distance) empty.
    void reset();
    // Writes the cells that data names; the others are emptied when emptyOthers is set, else kept.
    void apply(const EyeData& data, bool emptyOthers);
    // The right eye's SPH, CYL, AXIS and VA into the left eye's cells.
    void copyRightToLeft();
    // Every cell's current text (empty cells absent).
    EyeData snapshot() const;

private:
    EyeDataTable();
    std::array<std::array<TextCell*, eyedata::kColumnCount>, eyedata::kRowCount> m_cells{};
};

inline EyeDataTable& eyeDataControllers() {
    return EyeDataTable::instance();
}
