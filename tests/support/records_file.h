#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// A backend database file written by hand before the backend opens it, for records that the
// routes would no longer take (stored by an older version, say). `createTable` is the records
// table as that version made it; each row is (id, JSON text) of `collection` for the shop
// "shop-a", stamped one day apart from 2026-01-01. False (with a warning) when it cannot be written.
bool writeRecordsFile(const QString& file, const QString& createTable, const QString& collection,
                      const QList<std::pair<QString, QByteArray>>& rows);

// JSON arrays nested `depth` deep.
inline QByteArray nestedArrays(int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); }
