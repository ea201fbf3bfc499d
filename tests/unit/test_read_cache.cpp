// The read cache keeps up with the changes the server took: offline, every list, search and
// record shows them, an answer read after a change shows the server's word, and nothing of a
// change stays once it is of no use (a newer answer, a deleted record, a cleared store). Against
// the real local backend, with a store that an earlier version wrote.
#include "core/api_service.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using jsontext::obj;

namespace {

const QString kOrders = QStringLiteral("/api/prescriptions");
// The reads of the store kept by an earlier version (tests/unit/stores/read-cache-answers.sql):
// a page of the orders, a search for "Amna", and order o1 itself.
const Json kPage = obj(R"({"user_id":"shop-1","page":1,"limit":10})");
const Json kSearch = obj(R"({"user_id":"shop-1","q":"Amna"})");

// Order `id`'s status in a list answer, or in a record's own answer; "" when it is not there.
QString statusIn(const Json& answer, const char* id) {
    if (json::text(answer, "id") == QLatin1String(id)) return json::text(answer, "status");
    if (const Json* rows = json::member(answer, "data"); rows && rows->is_array())
        for (const Json& row : *rows)
            if (json::text(row, "id") == QLatin1String(id)) return json::text(row, "status");
    return {};
}

// Writes the SQL text `name` of tests/unit/stores/ into a new store file at `file`.
QString loadStore(const QString& file, const QString& name) {
    QFile source(testpaths::testSourceDir() + QStringLiteral("/unit/stores/") + name);
    if (!source.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + source.fileName();
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("earlier-store"));
        db.setDatabaseName(file);
        if (!db.open()) return db.lastError().text();
        QSqlQuery q(db);
        // One statement a line, as the dump writes them.
        for (const QByteArray& line : source.readAll().split('\n'))
            if (!line.trimmed().isEmpty() && !line.startsWith("--") && !q.exec(QString::fromUtf8(line))) {
                error = q.lastError().text() + QStringLiteral(": ") + QString::fromUtf8(line.left(80));
                break;
            }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("earlier-store"));
    return error;
}

// Whether any file in `folder` holds `text`.
bool anyFileHolds(const QString& folder, const QByteArray& text) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text)) return true;
    }
    return false;
}

} // namespace

class TestReadCache : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    ApiService& api() { return ApiService::instance(); }
    void postOrders() {
        for (const char* body :
             {R"({"id":"o1","user_id":"shop-1","name":"Amna","contact_number":"03001234567","serial":"1","total_amount":2500,"status":"pending"})",
              R"({"id":"o2","user_id":"shop-1","name":"Bilal","contact_number":"03007654321","serial":"2","total_amount":1800,"status":"pending"})"}) {
            const ApiResponse r = QCoro::waitFor(api().post(kOrders, obj(body)));
            QVERIFY2(r.ok() && r.fromServer(), qPrintable(r.errorText));
        }
    }
    // Reads the page, the search and order o1 from the server, and keeps them.
    void readAll() {
        for (const auto& [url, params] : {std::pair{kOrders, std::optional<Json>(kPage)}, std::pair{kOrders, std::optional<Json>(kSearch)},
                                          std::pair{kOrders + QStringLiteral("/o1"), std::optional<Json>()}}) {
            const ApiResponse r = QCoro::waitFor(api().get(url, params));
            QVERIFY2(r.fromServer() && r.ok(), qPrintable(url + QStringLiteral(": ") + r.errorText));
        }
    }
    // A change the server takes and this program sends: sent at once, or kept offline and replayed.
    void change(const char* id, const QString& status, bool replayed) {
        const QString url = kOrders + QLatin1Char('/') + QLatin1String(id);
        const Json body = Json{{"status", status.toStdString()}};
        if (replayed) {
            QVERIFY(api()._queueOfflineRequest(url, QStringLiteral("PUT"), body));
            QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        } else {
            const ApiResponse r = QCoro::waitFor(api().put(url, body));
            QVERIFY2(r.ok() && r.fromServer(), qPrintable(r.errorText));
        }
    }
    // Another desk's change: the server takes it, this program does not see it.
    void changeElsewhere(const char* id, const QString& status) {
        const ApiResponse r = QCoro::waitFor(api().send(QStringLiteral("PUT"), kOrders + QLatin1Char('/') + QLatin1String(id),
                                                        std::nullopt, Json{{"status", status.toStdString()}}));
        QVERIFY2(r.ok(), qPrintable(r.errorText));
    }
    void goOffline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }
    // Order `id`'s status in what the read `url`, `params` shows offline.
    QString offlineStatus(const QString& url, const std::optional<Json>& params, const char* id) {
        const ApiResponse r = QCoro::waitFor(api().get(url, params));
        if (r.source != ApiResponse::Source::Cache) return QStringLiteral("(not from the read cache)");
        return statusIn(r.data, id);
    }
    std::size_t keptChanges() { return Preferences::instance().cachedChangesAfter(kOrders, 0).size(); }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // The page, the search and the record read online show offline each change taken since,
    // sent or replayed; the other order stays as read. Two changes of one record keep one copy.
    void offlineReadsShowTheChangesTaken_data() {
        QTest::addColumn<bool>("replayed");
        QTest::newRow("sent") << false;
        QTest::newRow("replayed") << true;
    }
    void offlineReadsShowTheChangesTaken() {
        QFETCH(bool, replayed);
        postOrders();
        readAll();
        // A change costs what the record costs: the answers kept are not written again.
        const QString pageKey = api()._getCacheKey(kOrders, kPage);
        const QString pageText = Preferences::instance().stringOr(pageKey);
        change("o1", QStringLiteral("completed"), replayed);
        change("o1", QStringLiteral("delivered"), replayed);
        QCOMPARE(keptChanges(), std::size_t(1));
        QCOMPARE(Preferences::instance().stringOr(pageKey), pageText);
        goOffline();
        QCOMPARE(offlineStatus(kOrders, kPage, "o1"), QStringLiteral("delivered"));
        QCOMPARE(offlineStatus(kOrders, kPage, "o2"), QStringLiteral("pending"));
        QCOMPARE(offlineStatus(kOrders, kSearch, "o1"), QStringLiteral("delivered"));
        QCOMPARE(offlineStatus(kOrders + QStringLiteral("/o1"), std::nullopt, "o1"), QStringLiteral("delivered"));
        // The scanner's look through the kept lists finds the record as changed too.
        const std::vector<Json> answers = api().cachedAnswers(kOrders);
        QCOMPARE(answers.size(), std::size_t(2));
        for (const Json& answer : answers) QCOMPARE(statusIn(answer, "o1"), QStringLiteral("delivered"));
    }

    // An answer read after a change holds the server's word, which may be newer than the change
    // (another desk's): it wins there, while answers read before the change still take it. Once
    // every answer is newer than the change, the change is no longer kept.
    void aLaterAnswerWinsOverAnOlderChange() {
        postOrders();
        readAll();
        change("o1", QStringLiteral("completed"), false);
        changeElsewhere("o1", QStringLiteral("delivered"));
        QVERIFY(QCoro::waitFor(api().get(kOrders, kPage)).fromServer());
        QCOMPARE(keptChanges(), std::size_t(1)); // the search and the record were read before it
        goOffline();
        QCOMPARE(offlineStatus(kOrders, kPage, "o1"), QStringLiteral("delivered"));
        QCOMPARE(offlineStatus(kOrders, kSearch, "o1"), QStringLiteral("completed"));
        QCOMPARE(offlineStatus(kOrders + QStringLiteral("/o1"), std::nullopt, "o1"), QStringLiteral("completed"));

        fx->setBackend(server.baseUrl());
        readAll();
        QCOMPARE(keptChanges(), std::size_t(0));
        goOffline();
        QCOMPARE(offlineStatus(kOrders, kSearch, "o1"), QStringLiteral("delivered"));
        QCOMPARE(offlineStatus(kOrders + QStringLiteral("/o1"), std::nullopt, "o1"), QStringLiteral("delivered"));
    }

    // A change is kept only while a copy may need it: not for a list nothing was read of, not
    // after the record is deleted, and nothing of it stays in the store's files once the store is
    // cleared (as at logout).
    void nothingOfAChangeIsLeftBehind() {
        postOrders();
        change("o1", QStringLiteral("completed"), false);
        QCOMPARE(keptChanges(), std::size_t(0)); // nothing read: no copy to keep current

        readAll();
        change("o1", QStringLiteral("completed"), false);
        QCOMPARE(keptChanges(), std::size_t(1));
        QVERIFY(QCoro::waitFor(api().del(kOrders + QStringLiteral("/o1"))).ok());
        QCOMPARE(keptChanges(), std::size_t(0));

        change("o2", QStringLiteral("collected-by-zainab"), false);
        QCOMPARE(keptChanges(), std::size_t(1));
        QVERIFY(anyFileHolds(fx->dir(), "collected-by-zainab"));
        QVERIFY(Preferences::instance().clear());
        QCOMPARE(keptChanges(), std::size_t(0));
        QCOMPARE(Preferences::instance().readCacheClock(), qint64(0));
        QVERIFY(!anyFileHolds(fx->dir(), "collected-by-zainab"));
        goOffline();
        QCOMPARE(QCoro::waitFor(api().get(kOrders, kPage)).source, ApiResponse::Source::Offline);
    }

    // A store an earlier version kept its answers in: after the upgrade they show the changes
    // taken since, and a newer read of one of them leaves the others taking the change.
    void answersKeptByAnEarlierVersion() {
        const QString file = fx->dir() + QStringLiteral("/earlier.sqlite");
        const QString error = loadStore(file, QStringLiteral("read-cache-answers.sql"));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        Preferences::useFile(file);
        postOrders();
        change("o1", QStringLiteral("completed"), false);
        QVERIFY(QCoro::waitFor(api().get(kOrders, kPage)).fromServer());
        changeElsewhere("o1", QStringLiteral("delivered"));
        goOffline();
        QCOMPARE(offlineStatus(kOrders, kPage, "o1"), QStringLiteral("completed")); // read after the change
        QCOMPARE(offlineStatus(kOrders, kPage, "o2"), QStringLiteral("pending"));
        QCOMPARE(offlineStatus(kOrders, kSearch, "o1"), QStringLiteral("completed"));
        QCOMPARE(offlineStatus(kOrders + QStringLiteral("/o1"), std::nullopt, "o1"), QStringLiteral("completed"));
        QCOMPARE(keptChanges(), std::size_t(1));
    }
};

QRD_TEST_MAIN(TestReadCache)
#include "test_read_cache.moc"
