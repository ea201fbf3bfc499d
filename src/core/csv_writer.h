#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The CSV exports of the stock lists: fields separated by ",", rows by "\r\n" with none after
// the last row, a field quoted only when it holds a comma, a double quote, a carriage return or a
// line feed (inner quotes doubled), UTF-8. A spreadsheet program runs a cell that starts with
// "=", "+", "-", "@", a tab or a carriage return as a formula, so such a field that does not read
// as a number gets a leading "'" ("+0.25" and "-1.50" stay as they are).
namespace csv {

// The field with the formula guard applied.
QString guarded(const QString& field);
// The field as it stands in a row: guarded, then quoted when it must be.
QString field(const QString& text);
// The whole table.
QString encode(const QList<QStringList>& rows);
// A real number as the exports write it: the shortest text that reads back as the number, with
// ".0" on a whole value (90 gives "90.0"); "" when there is none.
QString real(std::optional<double> value);
// Writes the text in UTF-8, replacing a file there only once the whole text is written. False
// with the reason in *error when it could not be written.
bool writeUtf8(const QString& path, const QString& text, QString* error);

} // namespace csv
