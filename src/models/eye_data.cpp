#include "models/eye_data.h"

#include "core/text_cell.h"

namespace {

int rowIndex(const QString& row) {
    return static_cast<int>(eyedata::rows().indexOf(row));
}
int columnIndex(const QString& column) {
    return static_cast<int>(eyedata::columns().indexOf(column));
}

const QString kRightMarker = QStringLiteral(" (Right)");
const QString kLeftMarker = QStringLiteral(" (Left)");

} // namespace

std::optional<QString> EyeData::value(const QString& row, const QString& column) const {
    const int r = rowIndex(row), c = columnIndex(column);
    if (r < 0 || c < 0) return std::nullopt;
    return cells[r][c];
}

void EyeData::set(const QString& row, const QString& column, const QString& text) {
    const int r = rowIndex(row), c = columnIndex(column);
    if (r >= 0 && c >= 0) cells[r][c] = text;
}

Json EyeData::toJson() const {
    Json out = Json::object();
    for (int r = 0; r < eyedata::kRowCount; ++r) {
        for (int c = 0; c < eyedata::kColumnCount; ++c) {
            const QString text = cells[r][c].value_or(QString()).trimmed();
            if (text.isEmpty()) continue;
            QString stored = text;
            if (eyedata::rows()[r] == QLatin1String("ADD") && c == 0) stored += kRightMarker;
            if (eyedata::rows()[r] == QLatin1String("ADD") && c == 1) stored += kLeftMarker;
            const QString key = eyedata::rows()[r] + QLatin1Char(' ') + eyedata::columns()[c];
            out[key.toStdString()] = stored.toStdString();
        }
    }
    return out;
}

std::optional<EyeData> EyeData::fromJson(const Json& value) {
    Json object;
    if (value.is_object()) {
        object = value;
    } else if (value.is_string()) {
        const auto parsed = json::parse(QString::fromStdString(value.get<std::string>()));
        if (!parsed || !parsed->is_object()) return std::nullopt;
        object = *parsed;
    } else {
        return std::nullopt;
    }
    EyeData out;
    for (const auto& [key, member] : object.items()) {
        const QStringList parts = QString::fromStdString(key).split(QLatin1Char(' '));
        QString row, column;
        if (parts.size() == 3) {
            row = parts[0] + QLatin1Char(' ') + parts[1];
            column = parts[2];
        } else if (parts.size() == 2) {
            row = parts[0];
            column = parts[1];
        } else {
            continue;
        }
        const int r = rowIndex(row), c = columnIndex(column);
        if (r < 0 || c < 0) continue;
        QString text = json::valueText(member);
        if (row == QLatin1String("ADD"))
            text = text.remove(QStringLiteral("(Right)")).remove(QStringLiteral("(Left)")).trimmed();
        out.cells[r][c] = text;
    }
    return out;
}

EyeDataTable& EyeDataTable::instance() {
    // Lives as long as the program: every form works on these same cells.
    static EyeDataTable* table = new EyeDataTable();
    return *table;
}

EyeDataTable::EyeDataTable() {
    for (auto& row : m_cells)
        for (auto& cell : row) cell = new TextCell(this);
}

TextCell* EyeDataTable::cell(const QString& row, const QString& column) const {
    const int r = rowIndex(row), c = columnIndex(column);
    if (r < 0 || c < 0) return nullptr;
    return m_cells[r][c];
}

void EyeDataTable::reset() {
    for (int r = 0; r < eyedata::kRowCount; ++r) {
        auto& row = m_cells[r];
        // The powers and the additions are chosen from a list that starts at 0.00; the pupillary
        // distance is typed, and stays empty until someone types it (no 0.00 to save or print).
        const bool powers = eyedata::rows()[r] != QLatin1String("IPD");
        for (int c : {0, 1}) {
            if (powers)
                row[c]->setText(QStringLiteral("0.00"));
            else
                row[c]->clear();
        }
        row[2]->clear();
        row[3]->clear();
    }
}

void EyeDataTable::apply(const EyeData& data, bool emptyOthers) {
    for (int r = 0; r < eyedata::kRowCount; ++r) {
        for (int c = 0; c < eyedata::kColumnCount; ++c) {
            if (data.cells[r][c])
                m_cells[r][c]->setText(*data.cells[r][c]);
            else if (emptyOthers)
                m_cells[r][c]->clear();
        }
    }
}

void EyeDataTable::copyRightToLeft() {
    for (int c = 0; c < eyedata::kColumnCount; ++c) m_cells[1][c]->setText(m_cells[0][c]->text());
}

EyeData EyeDataTable::snapshot() const {
    EyeData out;
    for (int r = 0; r < eyedata::kRowCount; ++r)
        for (int c = 0; c < eyedata::kColumnCount; ++c)
            if (!m_cells[r][c]->text().isEmpty()) out.cells[r][c] = m_cells[r][c]->text();
    return out;
}
