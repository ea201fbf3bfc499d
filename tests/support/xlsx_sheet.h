#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// A minimal .xlsx workbook of one sheet, built in memory for uploads: each row a list of cells,
// a cell written "#12.5" a number, any other text an inline string, "" an empty cell.
QByteArray xlsxSheet(const QList<QStringList>& rows);
