#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <utility>

// A minimal .xlsx workbook of one sheet, built in memory for uploads: each row a list of cells,
// a cell written "#12.5" a number, any other text an inline string, "" an empty cell.
QByteArray xlsxSheet(const QList<QStringList>& rows);

// A zip archive whose entries (name, bytes) are stored as they are: a workbook needs no
// compression to be read.
QByteArray storedZip(const QList<std::pair<QByteArray, QByteArray>>& entries);
// The same with each entry deflated, as spreadsheet programs write them.
QByteArray deflatedZip(const QList<std::pair<QByteArray, QByteArray>>& entries);
