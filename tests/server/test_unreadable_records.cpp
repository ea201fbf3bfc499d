// A record that an earlier version stored but this server cannot read is out of everything alike:
// out of the list, of its total and of the figures, so that a desk never shows "Showing 1 to 0 of
// 1" beside a revenue that counts what no list shows. Started on a database the version before
// wrote (derived-tables-4.sql), with one unreadable sale of each kind beside its readable one.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "sql_script.h"

#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The dump of derived-tables-4.sql with `rows` added to its records before its triggers are made,
// as that version stored them, into `file`; an error, or empty.
QString dumpWithExtraRows(const QString& file, const QByteArray& rows) {
    QFile source(testpaths::testSourceDir() + QStringLiteral("/server/databases/derived-tables-4.sql"));
    if (!source.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + source.fileName();
    QByteArray script = source.readAll();
    const qsizetype triggers = script.indexOf("\nCREATE TRIGGER");
    if (triggers < 0) return QStringLiteral("the dump makes no triggers");
    script.insert(triggers + 1, rows);
    return loadScript(file, script);
}

// A sale of the dump's shop for 500, with `extra` members, as a row that version stored.
QByteArray saleRow(const QByteArray& id, const QByteArray& extra) {
    return "INSERT INTO records (collection, id, user_id, created_at, data) VALUES ('sales', '" + id +
           "', 'shop', '2026-12-17T08:00:00.000Z', '{\"id\":\"" + id +
           "\",\"user_id\":\"shop\",\"name\":\"Walk-in\",\"type\":\"product\",\"amount\":500," + extra + "}');\n";
}

} // namespace

class TestUnreadableRecords : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TestServer server;
    QNetworkAccessManager nam;
    int databases = 0;

    Json get(const QString& path) {
        const HttpAnswer a = sendJsonRequest(nam, server.baseUrl() + path, "GET", {}, server.tokenFor(QStringLiteral("shop")));
        return a.status == 200 ? a.json : Json();
    }

private slots:
    void anUnreadableRecordIsOutOfTheListItsTotalAndTheFigures_data() {
        QTest::addColumn<QByteArray>("extra");
        QByteArray nested = "\"notes\":";
        for (int i = 0; i < 80; ++i) nested += '[';
        for (int i = 0; i < 80; ++i) nested += ']';
        QTest::newRow("nested too deep") << nested;
        QTest::newRow("larger than a sale may be") << "\"remarks\":\"" + QByteArray(1100 * 1024, 'r') + "\"";
    }
    void anUnreadableRecordIsOutOfTheListItsTotalAndTheFigures() {
        QFETCH(QByteArray, extra);
        const QString file = dir.filePath(QStringLiteral("earlier-%1.sqlite").arg(++databases));
        const QString error = dumpWithExtraRows(file, saleRow("unreadable", extra));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(server.start({QStringLiteral("--db"), file}));

        // The dump's own sale of 240 alone, everywhere.
        const Json list = get(QStringLiteral("/api/sales?user_id=shop"));
        QCOMPARE(list["data"].size(), std::size_t(1));
        QCOMPARE(list["data"][0]["id"], Json("s1"));
        QCOMPARE(list["total"], Json(1));
        QCOMPARE(list["pageInfo"]["total"], Json(1));
        const Json stats = get(QStringLiteral("/api/sales/stats?user_id=shop"));
        QCOMPARE(stats["totalSalesCount"], Json(1));
        QCOMPARE(stats["totalRevenue"].get<double>(), 240.0);
        // A single read finds it missing, as the list does.
        QCOMPARE(sendJsonRequest(nam, server.baseUrl() + QStringLiteral("/api/sales/unreadable"), "GET", {},
                                 server.tokenFor(QStringLiteral("shop")))
                     .status,
                 404);
        server.stop();
    }
};

QRD_TEST_GUILESS_MAIN(TestUnreadableRecords)
#include "test_unreadable_records.moc"
