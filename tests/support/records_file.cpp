#include "support/records_file.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

bool writeRecordsFile(const QString& file, const QString& createTable, const QString& collection,
                      const QList<std::pair<QString, QByteArray>>& rows) {
    const QString connection = QStringLiteral("records-file");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(createTable);
            int day = 0;
            for (const auto& [id, data] : rows) {
                if (!ok) break;
                ok = q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) "
                                              "VALUES (?, ?, 'shop-a', ?, ?)"));
                q.addBindValue(collection);
                q.addBindValue(id);
                q.addBindValue(QStringLiteral("2026-01-%1T00:00:00.000Z").arg(++day, 2, 10, QLatin1Char('0')));
                q.addBindValue(QString::fromUtf8(data));
                ok = ok && q.exec();
            }
            if (!ok) qWarning("writeRecordsFile: %s", qPrintable(q.lastError().text()));
            db.close();
        } else {
            qWarning("writeRecordsFile: %s", qPrintable(db.lastError().text()));
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return ok;
}
