#pragma once

#include "core/json.h"

#include <QString>

// Reads the first sheet of an XLSX file with an independent reader (python3-openpyxl) and answers
// its rows as a JSON list of lists (cell values as openpyxl reads them, null for empty cells);
// null when the file cannot be read.
Json readXlsxRows(const QString& path);
