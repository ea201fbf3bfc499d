// Databases written for a test as an earlier version left them.
#pragma once

#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QString>

// Runs a whole SQL script (a dump: its triggers hold statements of their own) on the database
// file `file`, made when missing; answers SQLite's error, empty when it ran.
inline QString loadScript(const QString& file, const QByteArray& script) {
    sqlite3* db = nullptr;
    QString error;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK) {
        error = QStringLiteral("cannot open ") + file;
    } else {
        char* message = nullptr;
        if (sqlite3_exec(db, script.constData(), nullptr, nullptr, &message) != SQLITE_OK)
            error = QString::fromUtf8(message ? message : "failed");
        sqlite3_free(message);
    }
    sqlite3_close(db);
    return error;
}
