// Saving through the sync service and replaying the write queue against the local backend.
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "core/wire_readers.h"
#include "support/json_text.h"
#include "support/request_log.h"
#include "support/shortcuts.h"
#include "support/signed_in.h"
#include "support/log_capture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QtTest>

using jsontext::obj;
using shortcuts::offlineQueue;

using namespace std::chrono_literals;

namespace {
// The refused entries as they are stored (each with the reason it was moved aside with).
QStringList rejected() { return Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncRejected)); }
// The queue entries kept aside as refused, as they waited in the queue.
QStringList rejectedAsQueued() {
    // The stored form may wrap an entry together with its reason, so the list is read through
    // refusedEntries, whose entryText can be compared directly with a snapshot of the queue.
    QStringList out;
    for (const RefusedEntry& entry : SyncService::refusedEntries()) out << entry.entryText;
    return out;
}
// Appends straight to the stored list, past the connection probe and the REST client, so a test
// can fill the queue while the backend is reachable. The 1000 is the time the change was made,
// which comes back as madeAtMs when a refused entry is read.
void enqueue(const QString& endpoint, const QString& method, const Json& body) {
    Preferences::instance().appendToStringList(QLatin1String(prefkeys::offlineSyncQueue),
                                               ApiService::queueEntryText(endpoint, method, body, 1000));
}
} // namespace

// The tests share one server, while each gets a fresh signed-in fixture. Most replay tests follow
// one path: put entries in the stored queue, plant a fault on the server, run processSyncQueue,
// then compare its return value (the shop's entries sent) with what stayed in the queue, what went
// aside and what the server logged. The queue lives in Preferences, so its entries can be read or
// added at any point, even during a run.
class TestSyncService : public QObject {
    Q_OBJECT
    TestServer server;
    // Rebuilt by init and destroyed by cleanup, so one test's backend address and connectivity do
    // not reach the next. Its connectivity object stands in for the network: kinds set to "none"
    // makes the service see no connection.
    std::unique_ptr<SignedInBackend> fx;

    // The owner "owner-9" signed in, with the glasses orders `ids` stored (each at version 1).
    void ownerWithOrders(std::initializer_list<const char*> ids) {
        // The session and the owner_id preference name the same shop; a replay takes the id from
        // the preference when a queued body has none.
        signInAsOwner(server, QStringLiteral("owner-9"));
        Preferences::instance().setString(QStringLiteral("owner_id"), QStringLiteral("owner-9"));
        // The 201 matters: it shows that the server stored the order, whereas a write without an
        // answer would land in the offline queue and spoil the entry counts of the calling test.
        for (const char* id : ids)
            QCOMPARE(QCoro::waitFor(ApiService().post(QStringLiteral("/api/prescriptions"),
                                                      Json{{"id", id}, {"user_id", "owner-9"}, {"status", "pending"}}))
                         .status,
                     201);
    }
    static Json storedOrder(const char* id) {
        // Asks the server itself and blocks until the answer is in, so the result is the record as
        // stored at that moment. That makes it fit for polling while a late request is still being
        // handled.
        return QCoro::waitFor(ApiService().send(QStringLiteral("GET"), QStringLiteral("/api/prescriptions/") + QLatin1String(id),
                                                std::nullopt, std::nullopt))
            .data;
    }

private slots:
    // Started once for the whole class; a failure here keeps the tests from running against a
    // server that is not there.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server);
        // A failed check in init makes QtTest skip the test function, so no test runs on a
        // half-built fixture.
        QVERIFY(fx->ready);
    }
    void cleanup() { fx.reset(); }

    void normalizeEndpoint_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        // A vendor_id together with a ledger field sends the write to the ledger. The presence of
        // the key is enough, as serial is null here, and the trailing slash is absorbed so that no
        // double slash comes out.
        QTest::newRow("trailing slash, serial") << "/api/vendors/" << R"({"vendor_id":"v1","serial":null})" << "/api/vendors/ledger";
        // The rule also holds for a full address, whose scheme and host are left as they are;
        // transaction_type marks a ledger entry just as serial does.
        QTest::newRow("no slash, type") << "http://h/api/vendors" << R"({"vendor_id":"v1","transaction_type":"Purchase"})"
                                        << "http://h/api/vendors/ledger";
        // A path that already names the vendor is left alone, even with both keys in the body.
        QTest::newRow("vendor's own path") << "/api/vendors/v1" << R"({"vendor_id":"v1","serial":"S"})" << "/api/vendors/v1";
        QTest::newRow("no vendor_id") << "/api/vendors" << R"({"serial":"S"})" << "/api/vendors";
        // A vendor_id by itself is not enough: without serial or transaction_type this is the
        // vendor's own record.
        QTest::newRow("vendor alone") << "/api/vendors" << R"({"vendor_id":"v1","name":"X"})" << "/api/vendors";
        QTest::newRow("other path") << "/api/sales" << R"({"vendor_id":"v1","serial":"S"})" << "/api/sales";
    }
    void normalizeEndpoint() {
        QFETCH(QString, endpoint);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        QCOMPARE(SyncService::_normalizeEndpoint(endpoint, Json::parse(body.toStdString())), expected);
    }

    void offlineSaveQueuesTheRewrittenEndpoint() {
        // With no connection the request is queued without being tried, which is why the server's
        // log has to be empty at the end.
        fx->connectivity->kinds = {QStringLiteral("none")};
        LogCapture log;
        auto r = QCoro::waitFor(SyncService::queueRequest(obj(R"({"vendor_id":"v1","serial":"7"})"), QStringLiteral("/api/vendors/"),
                                                          QStringLiteral("POST")));
        QCOMPARE(r.outcome, QueueResult::Outcome::Queued);
        QVERIFY(!r.sent());
        QCOMPARE(offlineQueue().size(), 1);
        // The endpoint is rewritten before the entry is stored, so the queue holds the ledger path
        // and not the one the caller passed.
        QCOMPARE(json::text(Json::parse(offlineQueue().first().toStdString()), "endpoint"), QStringLiteral("/api/vendors/ledger"));
        QVERIFY(log.contains(QStringLiteral("📥 Record successfully secured in offline database queue. Queue Size: 1")));
        QCOMPARE(received(server).size(), size_t(0));
    }

    void offlineBatchKeepsEachRecordLikeASingleSaveWould() {
        fx->connectivity->kinds = {QStringLiteral("none")};
        QVERIFY(SyncService::noConnection());
        // An entry that was there before the batch, to show that the batch is appended behind it:
        // below, q[0] is this one, q[1] the first body and q[2] the third.
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"earlier"})"));
        LogCapture log;
        const QVector<Json> bodies{obj(R"({"vendor_id":"v1","serial":"1"})"), obj(R"({"id":"b","password":"x"})"),
                                   obj(R"({"id":"c"})")};
        // The answer has one result per body in the order of the bodies, the failed one included,
        // so a caller can match them by index. A body that cannot be kept does not hold back those
        // after it.
        const auto results = SyncService::queueAllOffline(bodies, QStringLiteral("/api/vendors"), QStringLiteral("POST"));
        QCOMPARE(results.size(), 3);
        QCOMPARE(results[0].outcome, QueueResult::Outcome::Queued);
        QCOMPARE(results[1].outcome, QueueResult::Outcome::Failed); // a password is never kept
        QCOMPARE(results[2].outcome, QueueResult::Outcome::Queued);
        const QStringList q = offlineQueue();
        QCOMPARE(q.size(), 3);
        QCOMPARE(json::text(Json::parse(q[1].toStdString()), "endpoint"), QStringLiteral("/api/vendors/ledger"));
        QCOMPARE(json::text(Json::parse(q[2].toStdString())["body"], "id"), QStringLiteral("c"));
        // The key is given when the entry is queued, not when it is sent, so repeated sends of it
        // can carry the same one.
        QVERIFY(!json::text(Json::parse(q[1].toStdString()), "idempotency_key").isEmpty());
        // The logged size is that of the whole queue: one earlier entry plus the two kept from
        // this batch.
        QVERIFY(log.contains(QStringLiteral("📥 Record successfully secured in offline database queue. Queue Size: 3")));
        QCOMPARE(received(server).size(), size_t(0));
    }

    void onlineSaveIsSent() {
        // Signed in as the user the body names, so that the server takes the order.
        signInAsOwner(server, QStringLiteral("u1"));
        auto r = QCoro::waitFor(SyncService::queueRequest(obj(R"({"id":"p1","user_id":"u1"})"), QStringLiteral("/api/prescriptions"),
                                                          QStringLiteral("POST")));
        QVERIFY(r.sent());
        QCOMPARE(r.outcome, QueueResult::Outcome::Sent);
        QVERIFY(offlineQueue().isEmpty());
        // Without an answer the REST client keeps it: the save is queued, not sent.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // Captured from here on, so that the lines checked below come from the second save alone.
        LogCapture log;
        // The probe still reports a network, but nothing listens on the closed port, so the
        // request is tried and gets no answer.
        r = QCoro::waitFor(SyncService::queueRequest(obj(R"({"id":"p2"})"), QStringLiteral("/api/prescriptions"), QStringLiteral("PUT")));
        QCOMPARE(r.outcome, QueueResult::Outcome::Queued);
        QVERIFY(!r.sent());
        // sent() and queued() exclude each other here: the change is kept for later but the server
        // does not have it yet, and a caller must not take one for the other.
        QVERIFY(r.queued());
        QCOMPARE(offlineQueue().size(), 1);
        QVERIFY(log.contains(QStringLiteral("📥 Offline action queued successfully (1 in queue).")));
        // Kept once, by the REST client: the sync service adds no second entry.
        QVERIFY(!log.containsPrefix(QStringLiteral("⚠️ Network up but server unreachable")));
    }

    void serverFailureOrRefusal_data() {
        QTest::addColumn<int>("status");
        // The outcome travels as the enum's integer value, and the test casts the result the same
        // way before comparing.
        QTest::addColumn<int>("outcome");
        QTest::newRow("500 queued") << 500 << int(QueueResult::Outcome::Queued);
        QTest::newRow("503 queued") << 503 << int(QueueResult::Outcome::Queued);
        QTest::newRow("408 queued") << 408 << int(QueueResult::Outcome::Queued);
        QTest::newRow("429 queued") << 429 << int(QueueResult::Outcome::Queued);
        QTest::newRow("422 refused") << 422 << int(QueueResult::Outcome::Refused);
        QTest::newRow("400 refused") << 400 << int(QueueResult::Outcome::Refused);
    }
    void serverFailureOrRefusal() {
        QFETCH(int, status);
        QFETCH(int, outcome);
        // The server does answer here, with a failure status. That sets this path apart from the
        // one without an answer: the sync service queues the write itself and logs its own
        // warning.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), status));
        LogCapture log;
        auto r = QCoro::waitFor(SyncService::queueRequest(obj(R"({"total":10})"), QStringLiteral("/api/sales"), QStringLiteral("POST")));
        QCOMPARE(int(r.outcome), outcome);
        const bool queued = outcome == int(QueueResult::Outcome::Queued);
        // A refusal leaves nothing behind: sending the same body again would be refused again, so
        // it goes back to the caller instead of into the queue.
        QCOMPARE(offlineQueue().size(), queued ? 1 : 0);
        QCOMPARE(log.containsPrefix(QStringLiteral("⚠️ Network up but server unreachable, shifting to local vault: ")), queued);
        // The caller gets the server's status with a refusal, for example 422, and can tell the
        // user about it.
        if (!queued) QCOMPARE(r.status, status);
    }

    void passwordBodyIsNeverQueued() {
        // Offline, any other body would be queued at this point. The preferences hold the queue as
        // plain text, so a body with a password is failed instead, and the caller has to report
        // that it was not kept.
        fx->connectivity->kinds = {QStringLiteral("none")};
        auto r = QCoro::waitFor(SyncService::queueRequest(obj(R"({"password":"x"})"), QStringLiteral("/api/users"), QStringLiteral("POST")));
        QCOMPARE(r.outcome, QueueResult::Outcome::Failed);
        QVERIFY(offlineQueue().isEmpty());
    }

    void replayDropsRefusedEntriesAndKeepsThemAside() {
        enqueue(QStringLiteral("/api/prescriptions"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"b","user_id":"u"})"));
        enqueue(QStringLiteral("/api/repairing"), QStringLiteral("POST"), obj(R"({"id":"c","user_id":"u"})"));
        // Taken before the run, which empties the queue. The body already has its user_id, so the
        // replay has nothing to fill in and the entry is put aside with exactly this text.
        const QString second = offlineQueue()[1];
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 422));
        LogCapture log;
        // The sale is refused and the run goes on past it, so the order before it and the repair
        // job after it make 2.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        QVERIFY(offlineQueue().isEmpty());
        QCOMPARE(rejectedAsQueued(), QStringList{second});
        // This text is the message the test server puts into a planted fault's answer.
        QCOMPARE(SyncService::refusedEntries()[0].reason, QStringLiteral("Simulated failure"));
        QCOMPARE(SyncService::refusedEntries()[0].status, 422);
        // The log line repeats the entry's text, so a refused write can also be traced from the
        // log.
        QVERIFY(log.containsPrefix(QStringLiteral("🔥 FATAL: 422 Client Error for: ") + second + QStringLiteral(". Response: ")));
        QVERIFY(log.contains(QStringLiteral("⚡ Processing queue logs. Found: 3 items.")));
        QVERIFY(log.contains(QStringLiteral("🚀 Thread closed. Synced: 2 items. Remainder: 0")));
    }

    // Each refused entry keeps the server's reason (its message, else its status) and when it was
    // refused; one kept aside by an earlier version (the entry's text alone) is read too, without
    // them. The run says what it did: nothing sent, both refused, the queue gone through.
    void refusedEntriesKeepTheServersReason() {
        // The order is created and deleted again so that the queued PUT meets a real 404 with the
        // server's own message, not a planted one.
        QVERIFY(QCoro::waitFor(ApiService().post(QStringLiteral("/api/prescriptions"), obj(R"({"id":"p1","user_id":"u","name":"Sana"})"))).ok());
        QCOMPARE(QCoro::waitFor(ApiService().del(QStringLiteral("/api/prescriptions/p1"))).status, 200);
        // The older stored form is the bare queue entry. Its timestamp of 5000 is told apart from
        // the 1000 that enqueue writes.
        const QString earlier =
            QStringLiteral(R"({"endpoint":"/api/repairing","method":"POST","body":{"name":"Omar","serial":7},"timestamp":5000})");
        Preferences::instance().appendToStringList(QLatin1String(prefkeys::offlineSyncRejected), earlier);
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"),
                obj(R"({"name":"Sana","serial":"31","status":"completed","user_id":"u"})"));
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"name":"Sana","user_id":"u"})"));
        // The texts as queued, for comparing with the refused entries once the run has emptied the
        // queue.
        const QStringList kept = offlineQueue();
        // A refusal without a message: only its status says why.
        int st = 0;
        // Planted through the control interface because the answer needs an empty body, while
        // server.fault answers with a message that would be recorded as the reason.
        server.control("POST", QStringLiteral("faults"),
                       R"({"method":"POST","path":"/api/sales","status":422,"times":1,"body":{}})", &st);
        QCOMPARE(st, 200);
        // The time of refusal comes from the clock during the run, so it can only be checked to
        // lie between these two readings.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        // The result counts what was sent, so 0 alone does not tell a run that refused everything
        // from one that never began; lastRun tells them apart.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(offlineQueue().isEmpty());
        const SyncRun run = SyncService::lastRun();
        QCOMPARE(run.sent, 0);
        QCOMPARE(run.refused, 2);
        // A refusal does not count as a stop. The run reached the end of the queue, so stopped
        // stays false.
        QVERIFY(!run.stopped);

        const QVector<RefusedEntry> entries = SyncService::refusedEntries();
        // One entry from before plus two from this run, in the order they were put aside.
        QCOMPARE(entries.size(), 3);
        QCOMPARE(entries[0].entryText, earlier);
        // An entry without its wrapper is still read for kind, name and serial; only the reason is
        // marked as not recorded, and the time of refusal below stays 0.
        QVERIFY(!entries[0].reasonRecorded);
        QCOMPARE(entries[0].kind, RefusedEntry::Kind::RepairJob);
        QCOMPARE(entries[0].name, QStringLiteral("Omar"));
        // The body holds the number 7, which is read out as text like a serial that was stored as
        // a string.
        QCOMPARE(entries[0].serial, QStringLiteral("7"));
        QCOMPARE(entries[0].madeAtMs, qint64(5000));
        QCOMPARE(entries[0].refusedAtMs, qint64(0));

        QCOMPARE(entries[1].entryText, kept[0]);
        QVERIFY(entries[1].reasonRecorded);
        QCOMPARE(entries[1].reason, QStringLiteral("Record not found"));
        QCOMPARE(entries[1].status, 404);
        QCOMPARE(entries[1].change, RefusedEntry::Change::Changed);
        QCOMPARE(entries[1].statusSet, QStringLiteral("completed"));
        // The time the change was made comes from the queue entry and is kept apart from the time
        // of refusal.
        QCOMPARE(entries[1].madeAtMs, qint64(1000));
        QVERIFY(entries[1].refusedAtMs >= before && entries[1].refusedAtMs <= after);

        QCOMPARE(entries[2].entryText, kept[1]);
        QVERIFY(entries[2].reasonRecorded);
        // The reason is recorded but empty, unlike the older entry, whose reason was never stored.
        // The status is then the one thing left to show.
        QCOMPARE(entries[2].reason, QString());
        QCOMPARE(entries[2].status, 422);
        QCOMPARE(entries[2].kind, RefusedEntry::Kind::Sale);
    }

    // A run that refused one entry and then got no answer for the next stopped early.
    void aRunStoppedAfterARefusalSaysSo() {
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"b","user_id":"u"})"));
        // This fault works once, so it answers the first sale with 400; the second sale then meets
        // the next fault, which drops the connection.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 400, 0, false, 1));
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 0, /*drop*/ true));
        // Neither sale counts as sent: one is refused and one stays queued. Without run.stopped
        // the result would look like that of a run that had dealt with everything.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        const SyncRun run = SyncService::lastRun();
        QCOMPARE(run.refused, 1);
        QVERIFY(run.stopped);
        QCOMPARE(offlineQueue().size(), 1);
    }

    // What names a refused entry's record and its change, from its path, method and body.
    void refusedEntryNamesItsRecord_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("statusSet");
        using K = RefusedEntry::Kind;
        // POST is read as a new record, PUT and PATCH as a change to an existing one; the rows
        // below expect one of these two unless the entry cannot be read.
        const int added = int(RefusedEntry::Change::New);
        const int changed = int(RefusedEntry::Change::Changed);
        // Builds the text with the same function the queue uses, so the rows follow the stored
        // format if it changes.
        const auto entry = [](const char* endpoint, const char* method, const char* body) {
            return ApiService::queueEntryText(QString::fromLatin1(endpoint), QString::fromLatin1(method), obj(body), 1000);
        };
        // Blanks around and inside the name are reduced, so " Ali  Raza " becomes "Ali Raza", and
        // the numeric serial 12 is read as "12".
        QTest::newRow("order, blanks in its name") << entry("/api/prescriptions", "POST", R"({"name":" Ali  Raza ","serial":12})")
                                                   << int(K::GlassesOrder) << added << "Ali Raza" << "12" << "";
        // Only the path decides the kind, so the host in front of it makes no difference, and the
        // part behind /api/prescriptions is the order's id.
        QTest::newRow("order's status, a full address of an earlier version")
            << entry("http://127.0.0.1:1/api/prescriptions/o1", "PUT", R"({"name":"Sana","status":"cancelled"})")
            << int(K::GlassesOrder) << changed << "Sana" << "" << "cancelled";
        QTest::newRow("repair job's edit") << entry("/api/repairing/r1", "PATCH", R"({"name":"Omar","serial":"7","status":"pending"})")
                                           << int(K::RepairJob) << changed << "Omar" << "7" << "pending";
        // A body of type expense turns a sale's path into an expense. Its remarks name it, since
        // the name field holds just the general "Shop Expense".
        QTest::newRow("expense") << entry("/api/sales", "POST", R"({"name":"Shop Expense","type":"expense","remarks":"Rent"})")
                                 << int(K::Expense) << added << "Rent" << "" << "";
        QTest::newRow("sale") << entry("/api/sales", "POST", R"({"customer_name":"Bilal","type":"product"})")
                              << int(K::Sale) << added << "Bilal" << "" << "";
        // The path is the vendor list's, but vendor_id and serial make it a ledger entry by the
        // same rule that normalizeEndpoint tests, and the description serves as the name.
        QTest::newRow("ledger entry, rewritten")
            << entry("/api/vendors/", "POST", R"({"vendor_id":"v1","serial":"31","description":"Lab bill"})")
            << int(K::LedgerEntry) << added << "Lab bill" << "31" << "";
        // The path already ends in the ledger, so no key in the body is needed to recognise it;
        // the tracking id stands in for a missing description.
        QTest::newRow("ledger entry of a vendor") << entry("/api/vendors/v1/ledger", "POST", R"({"tracking_id":"TRD-31"})")
                                                  << int(K::LedgerEntry) << added << "TRD-31" << "" << "";
        QTest::newRow("vendor's edit") << entry("/api/vendors/v1", "PUT", R"({"name":"Lab One"})")
                                       << int(K::Vendor) << changed << "Lab One" << "" << "";
        // The path lies below that of the frames but has to be read as a stock change and not as a
        // frame. The body has just an id and a number, so there is no name to show.
        QTest::newRow("frame stock") << entry("/api/inventory/frames/adjust-stock", "POST", R"({"frameId":"f1","delta":-1})")
                                     << int(K::FrameStockChange) << added << "" << "" << "";
        QTest::newRow("lens stock") << entry("/api/inventory/lens/adjust-stock", "POST", R"({"lensId":"l1","delta":1})")
                                    << int(K::LensStockChange) << added << "" << "" << "";
        // The query is no part of the path when the kind is decided.
        QTest::newRow("lens, with a query") << entry("/api/inventory/lens?user_id=u", "POST", R"({"brand":"Hoya"})")
                                            << int(K::SpectacleLens) << added << "Hoya" << "" << "";
        // Brand and model number are joined with a blank; the contact lens below, with a brand
        // alone, gets no trailing blank.
        QTest::newRow("frame") << entry("/api/inventory/frames/f1", "PUT", R"({"brand":"Ray-Ban","model_number":"RB2140"})")
                               << int(K::Frame) << changed << "Ray-Ban RB2140" << "" << "";
        QTest::newRow("contact lens") << entry("/api/inventory/contact-lenses", "POST", R"({"brand":"Acuvue"})")
                                      << int(K::ContactLens) << added << "Acuvue" << "" << "";
        QTest::newRow("product") << entry("/api/inventory/products/p1", "PUT", R"({"name":"Lens Cleaner"})")
                                 << int(K::Product) << changed << "Lens Cleaner" << "" << "";
        QTest::newRow("shop profile") << entry("/api/users/u", "PUT", R"({"shop_name":"Vision Optics"})")
                                      << int(K::ShopProfile) << changed << "Vision Optics" << "" << "";
        QTest::newRow("device") << entry("/api/device/register", "POST", R"({"device_id":"d"})")
                                << int(K::DeviceRegistration) << added << "" << "" << "";
        // The match is on whole path segments, so "/api/prescriptions-old" is not an order. The
        // name is still read from the body although the kind is unknown.
        QTest::newRow("a path that only begins alike") << entry("/api/prescriptions-old", "POST", R"({"name":"X"})")
                                                      << int(K::Other) << added << "X" << "" << "";
        // An entry that cannot be parsed still gets a result, with empty fields, so a list of
        // refused entries can show it instead of losing it.
        QTest::newRow("unreadable") << QStringLiteral("{broken") << int(K::Other)
                                    << int(RefusedEntry::Change::Unreadable) << "" << "" << "";
    }
    void refusedEntryNamesItsRecord() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(int, change);
        QFETCH(QString, name);
        QFETCH(QString, serial);
        QFETCH(QString, statusSet);
        // As this version keeps it, and as an earlier one did: read alike but for the reason.
        QString stored = text;
        // The first pass reads the bare text. The last line of the loop then wraps it with a
        // reason, and the second pass reads that form; all the other fields have to come out the
        // same.
        for (const bool withReason : {false, true}) {
            const RefusedEntry entry = SyncService::readRefused(stored);
            QCOMPARE(entry.entryText, text);
            QCOMPARE(entry.reasonRecorded, withReason);
            QCOMPARE(int(entry.kind), kind);
            QCOMPARE(int(entry.change), change);
            QCOMPARE(entry.name, name);
            QCOMPARE(entry.serial, serial);
            QCOMPARE(entry.statusSet, statusSet);
            // The entry is kept as a string inside the wrapper, not as nested JSON, which is why
            // even the "{broken" row survives the round trip unchanged.
            stored = json::dump(Json{{"entry", json::toStd(text)}, {"reason", "No"}, {"status", 400}, {"refused_at", 7}});
        }
    }

    void replayStopsAtAnEntryWithoutAnswer() {
        enqueue(QStringLiteral("/api/prescriptions"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"b","user_id":"u"})"));
        enqueue(QStringLiteral("/api/repairing"), QStringLiteral("POST"), obj(R"({"id":"c","user_id":"u"})"));
        // The expected rest is cut from this snapshot, so the check covers the texts and their
        // order, not just their number.
        const QStringList before = offlineQueue();
        // The connection is dropped without an answer. The client cannot know whether the server
        // took the write, so the entry must neither be removed nor put aside.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 0, /*drop*/ true));
        LogCapture log;
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        // The order went out and left the queue. The sale and the repair job behind it stay as
        // they were, the latter without having been tried.
        QCOMPARE(offlineQueue(), before.mid(1));
        QVERIFY(log.containsPrefix(QStringLiteral("⚠️ Transient Error (Server/Network): ")));
        QVERIFY(log.lines().filter(QStringLiteral("Transient")).first().endsWith(QStringLiteral(". Stopping sync.")));
    }

    // 408, 429 and a server's own failure (5xx) say "later", not "never": the entry stays where it
    // is and the run stops there, as without an answer. Any other 4xx moves the entry aside.
    void replayKeepsEntriesThatMayGoThroughLater_data() {
        QTest::addColumn<int>("status");
        // How many of the three entries the first run sends: 1 when it stops at the sale, 2 when
        // the sale is put aside and the repair job still goes out.
        QTest::addColumn<int>("sent");
        QTest::addColumn<bool>("kept");
        QTest::newRow("408") << 408 << 1 << true;
        QTest::newRow("429") << 429 << 1 << true;
        QTest::newRow("500") << 500 << 1 << true;
        QTest::newRow("503") << 503 << 1 << true;
        QTest::newRow("409") << 409 << 2 << false;
    }
    void replayKeepsEntriesThatMayGoThroughLater() {
        QFETCH(int, status);
        QFETCH(int, sent);
        QFETCH(bool, kept);
        enqueue(QStringLiteral("/api/prescriptions"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"b","user_id":"u"})"));
        enqueue(QStringLiteral("/api/repairing"), QStringLiteral("POST"), obj(R"({"id":"c","user_id":"u"})"));
        const QStringList before = offlineQueue();
        // The fault works once, so the second run below meets a working server.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), status, 0, false, 1));
        LogCapture log;
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), sent);
        if (kept) {
            QCOMPARE(offlineQueue(), before.mid(1));
            // An entry that is kept for later must not be listed as refused as well, or it would
            // be shown as failed and then be sent.
            QVERIFY(rejected().isEmpty());
            QVERIFY2(log.containsPrefix(QStringLiteral("⚠️ Transient Error (Server/Network): HTTP %1").arg(status)),
                     qPrintable(log.lines().join('\n')));
            // The next run sends them, in their order.
            QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
            QVERIFY(offlineQueue().isEmpty());
        } else {
            QVERIFY(offlineQueue().isEmpty());
            // The sale's body already has its user_id, so the text put aside equals the queued
            // one.
            QCOMPARE(rejectedAsQueued(), QStringList{before[1]});
        }
    }

    // The dashboard shows this number: it counts every stored entry, readable or not, and follows
    // what a replay leaves.
    void queueLengthCountsTheStoredEntries() {
        QCOMPARE(SyncService::getQueueLength(), 0);
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        QCOMPARE(SyncService::getQueueLength(), 1);
        enqueue(QStringLiteral("/api/repairing"), QStringLiteral("POST"), obj(R"({"id":"b","user_id":"u"})"));
        // Stored past enqueue, since this text is not JSON at all; the length still counts it,
        // which gives 3.
        Preferences::instance().appendToStringList(QLatin1String(prefkeys::offlineSyncQueue), QStringLiteral("{broken"));
        QCOMPARE(SyncService::getQueueLength(), 3);
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2); // the unreadable one ends the run
        // What is left is the unreadable entry, which is neither sent nor put aside.
        QCOMPARE(SyncService::getQueueLength(), 1);
    }

    void replaySendsEachMethodAndFillsTheShop() {
        signInAsOwner(server, QStringLiteral("owner-9"));
        Preferences::instance().setString(QStringLiteral("owner_id"), QStringLiteral("owner-9"));
        // Set to a different id than owner_id to show which of the two the replay fills in: the
        // bodies checked below carry "owner-9".
        Preferences::instance().setString(QStringLiteral("user_id"), QStringLiteral("user-9"));
        QCoro::waitFor(ApiService().post(QStringLiteral("/api/prescriptions"), obj(R"({"id":"p1","user_id":"owner-9","name":"A"})")));
        // An empty user_id counts as missing and is filled in like an absent one; the ledger entry
        // below has no such key at all.
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PATCH"), obj(R"({"status":"Completed","user_id":""})"));
        enqueue(QStringLiteral("/api/vendors/"), QStringLiteral("POST"),
                obj(R"({"vendor_id":"v1","transaction_type":"Purchase","amount":5.0})"));
        // The reset drops the stored order and the request log, and it also renews the signing
        // key, so the sign-in has to be repeated after it.
        server.reset();
        signInAsOwner(server, QStringLiteral("owner-9"));
        // The entry's vendor, as the shop's vendor list holds it.
        QCOMPARE(QCoro::waitFor(ApiService().post(QStringLiteral("/api/vendors"), obj(R"({"id":"v1","user_id":"owner-9","name":"Lab"})"))).status,
                 201);
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1); // the PATCH's record is gone after reset: 404 dropped
        const Json log = received(server);
        // The vendor created after the reset is log[0]; the two replayed entries follow as log[1]
        // and log[2].
        QCOMPARE(log.size(), size_t(3));
        QCOMPARE(log[1]["method"].get<std::string>(), std::string("PATCH"));
        QCOMPARE(log[1]["body"]["user_id"].get<std::string>(), std::string("owner-9"));
        // The entry was put into the queue directly with the vendor list's path, so this shows
        // that a replay rewrites the endpoint too.
        QCOMPARE(log[2]["path"].get<std::string>(), std::string("/api/vendors/ledger"));
        QCOMPARE(log[2]["body"]["user_id"].get<std::string>(), std::string("owner-9"));
    }

    // Changes of one record kept one after another were each made from the record as the one
    // before left it, all at the version first read: replayed, each goes at the version the
    // server answered for the one before. Changes of a copy older than the stored record are
    // refused, and those that follow them with them.
    void changesOfOneRecordFollowOneAnotherAtTheVersionsTheServerAnswers() {
        signInAsOwner(server, QStringLiteral("owner-9"));
        Preferences::instance().setString(QStringLiteral("owner_id"), QStringLiteral("owner-9"));
        for (const char* id : {"p1", "p2"})
            QCOMPARE(QCoro::waitFor(ApiService().post(QStringLiteral("/api/prescriptions"),
                                                      Json{{"id", id}, {"user_id", "owner-9"}, {"status", "pending"}}))
                         .status,
                     201);
        // p2 moved on after this desk read it.
        QCOMPARE(QCoro::waitFor(ApiService().put(QStringLiteral("/api/prescriptions/p2"), obj(R"({"remarks":"elsewhere"})"))).status, 200);
        // Queues the changes alternately, p1 at the even places and p2 at the odd ones. The
        // versions have to be followed per record, as the change before in the queue belongs to
        // the other order.
        for (const char* status : {"completed", "pending", "completed"}) {
            enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"status", status}, {"version", 1}});
            enqueue(QStringLiteral("/api/prescriptions/p2"), QStringLiteral("PUT"), Json{{"status", status}, {"version", 1}});
        }
        const QStringList kept = offlineQueue();
        // The three changes of p1 are sent. The three of p2 name version 1 while the server is at
        // 2, so each is refused and the run still reaches the end.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 3);
        QVERIFY(offlineQueue().isEmpty());
        // Kept aside as they were sent: with the shop's id that the replay filled in.
        QStringList sentAside;
        // The places of p2's changes in the snapshot. Parsing and dumping them again with the
        // user_id added gives the text that the replay stored.
        for (const qsizetype i : {1, 3, 5}) {
            Json entry = Json::parse(kept[i].toStdString());
            entry["body"]["user_id"] = "owner-9";
            sentAside << json::dump(entry);
        }
        QCOMPARE(rejectedAsQueued(), sentAside);
        QList<qint64> sent;
        for (const Json& request : received(server))
            if (request["method"] == "PUT" && request["path"] == "/api/prescriptions/p1") sent << json::integer(request["body"], "version");
        // All three were queued at version 1; the server answered 2 and then 3, and those replaced
        // the queued value in the second and third request.
        QCOMPARE(sent, (QList<qint64>{1, 2, 3}));
        const Json p1 = QCoro::waitFor(ApiService().send(QStringLiteral("GET"), QStringLiteral("/api/prescriptions/p1"), std::nullopt, std::nullopt)).data;
        QCOMPARE(json::text(p1, "status"), QStringLiteral("completed"));
        // Created at 1 and changed three times.
        QCOMPARE(json::integer(p1, "version"), qint64(4));
        const Json p2 = QCoro::waitFor(ApiService().send(QStringLiteral("GET"), QStringLiteral("/api/prescriptions/p2"), std::nullopt, std::nullopt)).data;
        // The status p2 was created with: none of its refused changes touched the stored record.
        QCOMPARE(json::text(p2, "status"), QStringLiteral("pending"));
    }

    // A run stopped between two changes of one record (the write between them got a 503), and
    // a restart between runs: the change behind waits stored at the version the server answered
    // for the one before, and the next run has it taken.
    void aStoppedRunLeavesTheChangeBehindAtTheAnsweredVersion_data() {
        QTest::addColumn<bool>("restart");
        QTest::newRow("next run") << false;
        QTest::newRow("after a restart") << true;
    }
    void aStoppedRunLeavesTheChangeBehindAtTheAnsweredVersion() {
        QFETCH(bool, restart);
        ownerWithOrders({"p1"});
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"status", "ready"}, {"version", 1}});
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"s1","user_id":"owner-9"})"));
        // The second change of p1 was made on top of the first, so it names version 1 as well.
        // Sent like that after the first has been taken, it would be refused as outdated.
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"remarks", "fitted"}, {"version", 1}});
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 503, 0, false, 1));
        // The first change is sent and the 503 on the sale ends the run, with the sale and the
        // second change still waiting.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        QCOMPARE(offlineQueue().size(), 2);
        // The version is already rewritten from 1 to 2 in the stored entry, not just in memory.
        // That is what carries the change over a restart.
        QCOMPARE(json::integer(Json::parse(offlineQueue()[1].toStdString())["body"], "version"), qint64(2));
        // Opening the same preferences file again stands for the restart: the next run can rely on
        // nothing but what was stored.
        if (restart) Preferences::useFile(Preferences::instance().path());
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        QVERIFY(offlineQueue().isEmpty());
        QVERIFY(rejected().isEmpty());
        const Json p1 = storedOrder("p1");
        QCOMPARE(json::text(p1, "status"), QStringLiteral("ready"));
        QCOMPARE(json::text(p1, "remarks"), QStringLiteral("fitted"));
        // Version 1 when created, 2 after the status and 3 after the remarks, so each change was
        // applied exactly once.
        QCOMPARE(json::integer(p1, "version"), qint64(3));
    }

    // The second of three changes of one record went out and was taken, but its answer was lost
    // (the client gave up). Sent again in the next run, it is the same request under the same key:
    // the server answers as it did, and the third goes at the version that answer names.
    void aChangeWhoseAnswerWasLostIsSentAgainAsItWas() {
        ownerWithOrders({"p1"});
        // The outer changes are PATCH and the middle one is PUT, so that a fault planted for PUT
        // strikes just the middle one and the requests can be counted by method.
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PATCH"), Json{{"status", "ready"}, {"version", 1}});
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"remarks", "fitted"}, {"version", 1}});
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PATCH"), Json{{"status", "completed"}, {"version", 1}});
        // The first run ends at the PUT (a passing failure), the second loses its answer.
        QVERIFY(server.fault(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/p1"), 503, 0, false, 1));
        // The first PATCH is taken and brings the order to version 2; the PUT gets the 503 and
        // stays first in the queue.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        // The fault delays the answer by 1500 ms, while the client gives up after 300 ms. The
        // server still applies the change, but the client never learns of it.
        QVERIFY(server.fault(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/p1"), 0, 1500, false, 1));
        seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        // The PUT whose answer was lost and the PATCH behind it both stay; the latter cannot go
        // out before the version the PUT led to is known.
        QCOMPARE(offlineQueue().size(), 2);
        // Waits until the server has applied the late PUT, which shows as version 3. A replay
        // started earlier could overtake it, and the test would no longer be about a repeated
        // request.
        QTRY_VERIFY_WITH_TIMEOUT(json::integer(storedOrder("p1"), "version") == 3, 60000);
        // The short timeout has done its work; kept in place, it could cut off the ordinary
        // answers of the next run.
        AppFixture::resetTimeouts();
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        QVERIFY(offlineQueue().isEmpty());
        QVERIFY(rejected().isEmpty());
        const Json p1 = storedOrder("p1");
        QCOMPARE(json::text(p1, "status"), QStringLiteral("completed"));
        QCOMPARE(json::text(p1, "remarks"), QStringLiteral("fitted"));
        // One step for each of the three changes. Had the repeated PUT been applied a second time,
        // the version would be higher.
        QCOMPARE(json::integer(p1, "version"), qint64(4));
        const QList<Json> puts = requests(server, QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/p1"));
        // The one answered with 503, the one whose answer was lost and the repeat. All must have
        // the same key and body, since the server recognises a repeat by its key.
        QCOMPARE(puts.size(), 3);
        for (const Json& put : puts) {
            QCOMPARE(json::text(put["headers"], "Idempotency-Key"), json::text(puts[0]["headers"], "Idempotency-Key"));
            QCOMPARE(json::dump(put["body"]), json::dump(puts[0]["body"]));
        }
        // The PUT was queued at version 1 and raised to 2 after the first PATCH. From then on it
        // must not change, even though the server has meanwhile moved to 3.
        QCOMPARE(json::integer(puts[0]["body"], "version"), qint64(2));
        const QList<Json> patches = requests(server, QStringLiteral("PATCH"), QStringLiteral("/api/prescriptions/p1"));
        QCOMPARE(patches.size(), 2);
        // The last PATCH takes its version from the answer to the repeated PUT.
        QCOMPARE(json::integer(patches[1]["body"], "version"), qint64(3));
    }

    // Only the changes made on top of a queued one follow it to the version the server answered.
    // One made from another read keeps the version it read and is refused when the record has
    // moved on since: in the same run (an older copy, queued behind a change of a newer one),
    // and after a run (a copy read after it, while another desk changed the record meanwhile).
    void aChangeFromAnotherReadKeepsItsVersion() {
        ownerWithOrders({"p1"});
        // The other desk's change takes the order from version 1 to 2.
        QCOMPARE(QCoro::waitFor(ApiService().put(QStringLiteral("/api/prescriptions/p1"), obj(R"({"remarks":"desk 2"})"))).status, 200);
        // Made from version 2, which is the current one, so it is taken and the server answers
        // with 3.
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"status", "ready"}, {"version", 2}});
        // Made from version 1, while the change before it was made from 2. It is therefore no
        // follow-up of that one and goes out at version 1; raising it to 3 would let an old copy
        // overwrite the other desk's remarks.
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"remarks", "old copy"}, {"version", 1}});
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        QCOMPARE(rejected().size(), 1);
        QCOMPARE(json::text(storedOrder("p1"), "remarks"), QStringLiteral("desk 2"));
        QCOMPARE(json::integer(storedOrder("p1"), "version"), qint64(3));

        // The order moves to version 4, past the 3 that the last run ended at.
        QCOMPARE(QCoro::waitFor(ApiService().put(QStringLiteral("/api/prescriptions/p1"), obj(R"({"remarks":"desk 2 again"})"))).status, 200);
        // Version 3 is just what the earlier run was answered, but this change was read after that
        // run. It must go out at 3 and be refused, as the server is at 4 by now.
        enqueue(QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT"), Json{{"remarks", "read at 3"}, {"version", 3}});
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        QCOMPARE(rejected().size(), 2);
        QCOMPARE(json::text(storedOrder("p1"), "remarks"), QStringLiteral("desk 2 again"));
        // The one accepted change of the first run is still in place, so the refusals have undone
        // nothing.
        QCOMPARE(json::text(storedOrder("p1"), "status"), QStringLiteral("ready"));
    }

    // Writes queued because of another (its advance's sale, a stock move) stand or fall with it:
    // the server refuses the lead, and they go aside with it, unsent, each with the reason (and
    // one queued because of those, in turn); a write queued after them that follows nothing is
    // still sent.
    void writesQueuedBecauseOfARefusedOneGoAsideWithIt() {
        ownerWithOrders({"p1"});
        // Raises the order to version 2, so the edit queued below with version 1 is certain to be
        // refused with a 409.
        QCOMPARE(QCoro::waitFor(ApiService().put(QStringLiteral("/api/prescriptions/p1"), obj(R"({"remarks":"desk 2"})"))).status, 200);
        // Offline, so that all writes are queued and the edit's key is known before its followers
        // are queued.
        fx->connectivity->kinds = {QStringLiteral("none")};
        const QueueResult edit = QCoro::waitFor(SyncService::queueRequest(Json{{"user_id", "owner-9"}, {"advance_amount", 900}, {"version", 1}},
                                                                         QStringLiteral("/api/prescriptions/p1"), QStringLiteral("PUT")));
        QVERIFY(edit.queued());
        // The key is what the followers refer to; without it they would count as independent
        // writes and be sent even when the edit is refused.
        QVERIFY(!edit.key.isEmpty());
        QVERIFY(!QCoro::waitFor(SyncService::queueFollowing(obj(R"({"id":"s-advance","user_id":"owner-9","amount":400})"),
                                                            QStringLiteral("/api/sales"), edit.key)));
        const QVector<QueueResult> moves =
            SyncService::queueAllOffline({obj(R"({"frameId":"F1","delta":-1})")}, QStringLiteral("/api/inventory/frames/adjust-stock"),
                                         QStringLiteral("POST"), edit.key);
        // Follows the first stock move and not the edit, which makes a chain of three. The refusal
        // of the edit has to reach this entry through the move.
        SyncService::queueAllOffline({obj(R"({"frameId":"F1","delta":1})")}, QStringLiteral("/api/inventory/frames/adjust-stock"),
                                     QStringLiteral("POST"), moves[0].key);
        QVERIFY(!QCoro::waitFor(SyncService::queueFollowing(obj(R"({"id":"s-other","user_id":"owner-9","amount":50})"),
                                                            QStringLiteral("/api/sales"), QString())));
        // In this order: the edit, the advance's sale, the move of -1, the move of 1 that follows
        // it, and the independent sale.
        const QStringList kept = offlineQueue();
        QCOMPARE(kept.size(), 5);
        fx->connectivity->kinds = {QStringLiteral("wifi")};

        LogCapture log;
        // Only the independent sale is sent. The refused lead does not end the run; it just takes
        // its followers out of it.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        QVERIFY(offlineQueue().isEmpty());
        const QVector<RefusedEntry> aside = SyncService::refusedEntries();
        QCOMPARE(aside.size(), 4);
        // The followers were never sent, yet they carry the 409 of the write they follow, so the
        // list shows why they are there.
        for (const RefusedEntry& entry : aside) QVERIFY2(entry.status == 409, qPrintable(entry.entryText));
        QCOMPARE(rejectedAsQueued(), kept.mid(0, 4));
        // Three lines for the three followers; the edit was sent and refused, so it is not
        // reported as moved aside unsent.
        QCOMPARE(log.lines().filter(QStringLiteral("↪️ Moved aside unsent with the write it follows: ")).size(), 3);
        QCOMPARE(requests(server, QStringLiteral("POST"), QStringLiteral("/api/inventory")).size(), 0);
        const QList<Json> sales = requests(server, QStringLiteral("POST"), QStringLiteral("/api/sales"));
        QCOMPARE(sales.size(), 1);
        QCOMPARE(json::text(sales[0]["body"], "id"), QStringLiteral("s-other"));
        // The 900 of the refused edit did not reach the order. The sale of 400 belonged to that
        // advance and would have been booked without it.
        QCOMPARE(json::integer(storedOrder("p1"), "advance_amount"), qint64(0));
    }

    void emptyQueueDoesNotAskTheProbe() {
        LogCapture log;
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        // The fixture counts how often it is asked. The queue is looked at first, so a run with
        // nothing to do costs no connectivity check.
        QCOMPARE(fx->connectivity->asked, 0);
        QVERIFY(log.contains(QStringLiteral("📋 Offline queue is pristine. Zero items found.")));
    }

    void offlineReplayKeepsTheQueue() {
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"a"})"));
        fx->connectivity->kinds = {QStringLiteral("none")};
        LogCapture log;
        // The connection is checked before the first entry is tried, so being offline neither
        // removes an entry nor puts one aside.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        QCOMPARE(offlineQueue().size(), 1);
        QVERIFY(log.contains(QStringLiteral("📡 Sync abort: Network framework is offline.")));
    }

    void secondRunDuringARunAnswersZeroAndAppendsStay() {
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        // Status 0 with a delay of 500 ms: the request is answered normally but late, which keeps
        // the first run busy long enough for the steps below.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 500));
        // A QCoro task starts at once and runs up to its first wait, so the syncing flag is
        // already set when this call returns, before the task is awaited.
        auto run = SyncService::processSyncQueue();
        QVERIFY(SyncService::isSyncing());
        // A second run must not go through the same queue beside the first, or the entry could be
        // sent twice. It ends at once with 0.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        // Appended while the first run waits for its answer, as a save made during a sync would
        // be.
        enqueue(QStringLiteral("/api/repairing"), QStringLiteral("POST"), obj(R"({"id":"late","user_id":"u"})"));
        const QString late = offlineQueue().last();
        QCOMPARE(QCoro::waitFor(std::move(run)), 1);
        QVERIFY(!SyncService::isSyncing());
        // The run covers the entries it began with and removes just what it has sent. If it wrote
        // its own copy of the list back, the late entry would be lost.
        QCOMPARE(offlineQueue(), QStringList{late});
    }

    void readQueueEntry_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("body"); // as replayed
        QTest::newRow("whole") << R"({"endpoint":"/api/sales","method":"POST","body":{"a":1},"uid":"u1","idempotency_key":"k"})"
                               << true << R"({"a":1})";
        // A null body and a missing one are both read as an empty object, so a replay can add the
        // shop's id to either of them.
        QTest::newRow("null body") << R"({"endpoint":"/api/x","method":"PUT","body":null})" << true << "{}";
        QTest::newRow("no body") << R"({"endpoint":"/api/x","method":"PUT"})" << true << "{}";
        // A body that is present but no object makes the whole entry unreadable instead of being
        // replaced by an empty one, which would send a different write.
        QTest::newRow("list body") << R"({"endpoint":"/api/x","method":"PUT","body":[1]})" << false << "";
        QTest::newRow("number endpoint") << R"({"endpoint":5,"method":"POST"})" << false << "";
        QTest::newRow("no method") << R"({"endpoint":"/api/x"})" << false << "";
        QTest::newRow("not an object") << R"(["/api/x","POST"])" << false << "";
        QTest::newRow("not JSON") << "{broken" << false << "";
        QTest::newRow("empty") << "" << false << "";
    }
    void readQueueEntry() {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(QString, body);
        QString error;
        // The leading colons are needed because the slot of the same name hides the free function
        // here.
        const auto entry = ::readQueueEntry(text, &error);
        QCOMPARE(entry.has_value(), readable);
        // The error text is filled exactly when no entry comes back, so it can be logged without a
        // further check.
        QCOMPARE(error.isEmpty(), readable);
        // Ends the rows without an entry, as the lines below read through the optional.
        if (!entry) return;
        QCOMPARE(json::dump(entry->body), body);
        // Only this row sets every field, so the account and the key are checked for it alone.
        if (QTest::currentDataTag() == QByteArray("whole")) {
            QCOMPARE(entry->endpoint, QStringLiteral("/api/sales"));
            QCOMPARE(entry->method, QStringLiteral("POST"));
            QCOMPARE(entry->account, QStringLiteral("u1"));
            QCOMPARE(entry->idempotencyKey, QStringLiteral("k"));
        }
    }

    void unreadableEntryStaysAndEndsTheRun() {
        Preferences::instance().appendToStringList(QLatin1String(prefkeys::offlineSyncQueue), QStringLiteral("{broken"));
        // A readable entry between two unreadable ones. It could be sent on its own, but it stays
        // because the run ends in front of it and the order of writes is kept.
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        Preferences::instance().appendToStringList(QLatin1String(prefkeys::offlineSyncQueue),
                                                   QStringLiteral(R"({"endpoint":5,"method":"POST","body":{}})"));
        LogCapture log;
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        // Nothing is dropped, not even what cannot be read, so no record is lost without a trace.
        QCOMPARE(offlineQueue().size(), 3);
        QVERIFY(log.containsPrefix(QStringLiteral("❌ Unknown error: ")));
        QCOMPARE(received(server).size(), size_t(0));
    }

    void replayKeepsOtherAccountsEntriesAndStopsOnARefusedCredential() {
        Preferences& prefs = Preferences::instance();
        // An entry takes the uid that is set when it is queued, so the preference has to change
        // between the calls of enqueue for the entries to belong to different accounts.
        prefs.setString(QStringLiteral("uid"), QStringLiteral("other"));
        enqueue(QStringLiteral("/api/repairing"), QStringLiteral("POST"), obj(R"({"id":"x","user_id":"u"})"));
        const QString others = offlineQueue().first();
        prefs.setString(QStringLiteral("uid"), QStringLiteral("me"));
        enqueue(QStringLiteral("/api/sales"), QStringLiteral("POST"), obj(R"({"id":"a","user_id":"u"})"));
        enqueue(QStringLiteral("/api/prescriptions"), QStringLiteral("POST"), obj(R"({"id":"b","user_id":"u"})"));
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 401));
        // The 401 speaks about the session and not about the sale, so the run ends there. The
        // order behind it would meet the same answer and is not tried.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        QCOMPARE(offlineQueue().size(), 3); // a 401 is not the 4xx drop
        QVERIFY(rejected().isEmpty());
        server.reset();
        signInAsOwner(server, QStringLiteral("u")); // the reset renewed the signing key
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        // The other account's entry comes first in the queue, yet it is passed over and does not
        // hold up the two behind it.
        QCOMPARE(offlineQueue(), QStringList{others});
        const Json log = received(server);
        QCOMPARE(log.size(), size_t(2)); // the other account's entry never went out
    }

    void writesCarryTheCredentialAndOneIdempotencyKey() {
        const QString token = server.tokenFor(QStringLiteral("u")); // any token the backend accepts
        QVERIFY(Credentials::instance().setStaffToken(token));
        // The mask covers Qt's group and other permission bits. None may be set, so that other
        // users of the machine cannot read the token file.
        QCOMPARE(QFile::permissions(Credentials::staffTokenPath()) & 0x0077, QFileDevice::Permissions());
        // Sent, but the answer is lost: the REST client queues it; the replay sends the same key.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 1500));
        // Both timeouts are well below the fault's 1500 ms, so the client gives up while the
        // server goes on to handle the request.
        seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        seams::setTimeout(QStringLiteral("api.connect"), 300ms);
        auto r = QCoro::waitFor(SyncService::queueRequest(obj(R"({"id":"s1","user_id":"u"})"), QStringLiteral("/api/sales"),
                                                          QStringLiteral("POST")));
        // To the client the write is unsent, while the server will still take it. The replay then
        // repeats a write that has already arrived, and the key has to make that harmless.
        QCOMPARE(r.outcome, QueueResult::Outcome::Queued);
        QCOMPARE(offlineQueue().size(), 1);
        // The late first request has been handled (its body is logged once it was routed).
        QTRY_VERIFY_WITH_TIMEOUT(received(server).size() == 1 && !received(server)[0]["body"].is_null(), 15000);
        // Removes the delay; with the 300 ms timeouts still in force, the replay would otherwise
        // lose its answer too.
        server.control("DELETE", QStringLiteral("faults"));
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        const Json log = received(server);
        QCOMPARE(log.size(), size_t(2));
        QCOMPARE(log[0]["headers"]["Authorization"].get<std::string>(), ("Bearer " + token).toStdString());
        // The key was made for the first attempt and stored with the entry. A new one for the
        // replay would make it look like a second sale.
        QCOMPARE(log[1]["headers"]["Idempotency-Key"], log[0]["headers"]["Idempotency-Key"]);
        // The credentials are shared by the whole process, so the token is cleared here to keep it
        // out of the tests that follow.
        Credentials::instance().clearStaffToken();
    }

    // An entry keeps the backend's path, whichever way its writer named the backend: replayed
    // after the backend's address changed, it goes to the backend the settings name then. A queue
    // kept by the version before holds full addresses, of a backend that may have moved since:
    // they go there too. The device registration among them waits like any write but is no record
    // of the shop's: it is counted neither as waiting nor as uploaded.
    void entriesFollowTheBackendsAddress() {
        Preferences& prefs = Preferences::instance();
        prefs.setString(QStringLiteral("uid"), QStringLiteral("u1"));
        prefs.setString(QStringLiteral("user_id"), QStringLiteral("u1"));
        signInAsOwner(server, QStringLiteral("u1"));
        const QString moved = QStringLiteral("http://127.0.0.1:%1").arg(closedPort()); // nothing answers there any more
        const QString key = QLatin1String(prefkeys::offlineSyncQueue);
        // As the version before wrote them.
        prefs.appendToStringList(key, QStringLiteral(R"({"endpoint":"%1/api/sales","method":"POST","body":{"id":"s1","user_id":"u1","amount":100},"timestamp":1000,"uid":"u1","idempotency_key":"k-1"})")
                                          .arg(moved));
        prefs.appendToStringList(key, QStringLiteral(R"({"endpoint":"%1/api/device/register","method":"POST","body":{"user_id":"u1","device_id":"d-1"},"timestamp":1001,"uid":"u1","idempotency_key":"k-2"})")
                                          .arg(moved));
        // Kept now, while the settings still name the old address, by a writer that names it in full.
        fx->setBackend(moved);
        const ApiResponse kept = QCoro::waitFor(ApiService::instance().post(moved + QStringLiteral("/api/repairing?user_id=u1"),
                                                                            obj(R"({"id":"r1","user_id":"u1"})")));
        QVERIFY(kept.isOfflineAnswer());
        // The host is cut off when the entry is stored, while the query stays, since it is part of
        // what the request asks for.
        QCOMPARE(json::text(Json::parse(offlineQueue().last().toStdString()), "endpoint"), QStringLiteral("/api/repairing?user_id=u1"));
        QCOMPARE(offlineQueue().size(), 3);
        // Three entries are stored but two are counted, because the device registration is left
        // out.
        QCOMPARE(SyncService::getQueueLength(), 2);

        fx->setBackend(server.baseUrl());
        // All three requests go out, as the list of paths below shows, but the result leaves out
        // the device registration as well.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        QVERIFY(offlineQueue().isEmpty());
        QStringList paths;
        for (const Json& r : received(server)) paths << json::text(r, "method") + QLatin1Char(' ') + json::text(r, "path");
        QCOMPARE(paths, (QStringList{QStringLiteral("POST /api/sales"), QStringLiteral("POST /api/device/register"),
                                     QStringLiteral("POST /api/repairing")}));
        // The key from the older entry is sent as stored. A fresh one would hide from the server
        // that it may have seen this sale before.
        QCOMPARE(json::text(received(server)[0]["headers"], "Idempotency-Key"), QStringLiteral("k-1"));
    }

    void checkInternet() {
        QVERIFY(QCoro::waitFor(SyncService::checkInternet()));
        // Names under .invalid are reserved never to resolve, so the check fails at the host
        // although the fixture still reports a network.
        Settings::instance().set(QStringLiteral("probe_host"), QStringLiteral("no-such-host.invalid"));
        QVERIFY(!QCoro::waitFor(SyncService::checkInternet()));
        Settings::instance().set(QStringLiteral("probe_host"), QStringLiteral("localhost"));
        // The host resolves again but the network is reported as gone, so the answer has to be no:
        // both conditions are needed.
        fx->connectivity->kinds = {QStringLiteral("none")};
        QVERIFY(!QCoro::waitFor(SyncService::checkInternet()));
    }
};

// The moc include has to stay below the class, since a Q_OBJECT class defined in a .cpp gets its
// generated code compiled in this way.
QRD_TEST_GUILESS_MAIN(TestSyncService)
#include "test_sync_service.moc"
