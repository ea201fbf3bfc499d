#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QString>
#include <vector>

// What an export ends with: the written file, nothing (the folder choice was dismissed), or an
// error text for the caller to show.
struct ExcelExportResult {
    QString filePath; // the written file; empty when nothing was written
    QString error;    // the failure's text; empty when there was none

    bool ok() const { return error.isEmpty(); }
    bool cancelled() const { return error.isEmpty() && filePath.isEmpty(); }
};

// Writes a table (one JSON object a row, member names as column names) to an XLSX workbook in a
// folder that the user picks. The customer and sales exports build the rows and the file name
// and report the result themselves.
class ExcelExporter {
public:
    static inline const QString kEmptyTableError = QStringLiteral("Table data is empty");
    static inline const QString kFolderDialogTitle = QStringLiteral("Select Folder");

    // What becomes of a file that already has the name: replaced, or kept, the new file taking
    // the first free name <fileName>_2, <fileName>_3, ... (for names made from the clock, which
    // two exports close together share).
    enum class ExistingFile { Replace, Keep };

    // Fails with "Table data is empty" before any dialog when rows is empty; answers a
    // cancelled result when the folder dialog is dismissed; otherwise writes
    // <folder>/<fileName>.xlsx, replacing a file of that name only once the new one is complete,
    // or beside it (see ExistingFile).
    static QCoro::Task<ExcelExportResult> exportTableToExcel(std::vector<Json> rows, QString fileName,
                                                             ExistingFile existing = ExistingFile::Replace);

    // The writing step alone, to a given path (same replace-on-success rule).
    static ExcelExportResult writeWorkbook(const std::vector<Json>& rows, const QString& path);

    // The column names: every member name met in the rows, in first-met order.
    static QStringList columnNames(const std::vector<Json>& rows);

    // A cell of a column of amounts or counts: a number as it is; a text that is a decimal number
    // (digits with an optional sign and fraction, blanks around it) as that number, so that a
    // spreadsheet's sums take it (records keep some amounts as text: "800"); anything else (no
    // value, "-", words) as it is.
    static Json numberCell(const Json& value);

    // How a value that is neither null, a flag, a number nor a text is written: a `_seconds`
    // time stamp as local ISO 8601 text with milliseconds, anything else as its JSON text.
    static QString cellText(const Json& value);
};
