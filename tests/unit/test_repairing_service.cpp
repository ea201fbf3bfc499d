// The repair services against the local backend: the serial counter (peek, next, what counts
// offline), the owner key, one job, the figures, and the form's save with its serial and outcome
// (sent, kept in the write queue, refused), also for staff accounts.
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/repairing_service.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/request_log.h"
#include "support/shortcuts.h"
#include "support/signed_in.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using jsontext::obj;
using shortcuts::prefs;
using shortcuts::queueLength;

using namespace std::chrono_literals;

namespace {

void setPref(const char* key, const QString& value) { prefs().setString(QLatin1String(key), value); }

// Runs the event loop until the coroutine has finished and returns its result, so a test can read
// as plain sequential code. The task can't be copied, hence the move.
template <class T>
T wait(QCoro::Task<T> task) {
    return QCoro::waitFor(std::move(task));
}

// The logged requests to a path: "METHOD path?query" (query keys in the order sent).
QStringList logged(TestServer& s, const QString& pathPrefix) {
    QStringList out;
    for (const Json& e : received(s)) {
        const QString path = json::text(e, "path");
        // The prefix chooses the requests precisely: "/api/repairing/" with its final slash finds
        // single jobs and the figures, but neither the list nor the POST of a new job, whose path
        // ends before that slash.
        if (!path.startsWith(pathPrefix)) continue;
        QStringList pairs;
        for (const auto& [k, v] : e["query"].items()) pairs << QString::fromStdString(k) + "=" + json::valueText(v);
        out << json::text(e, "method") + " " + path + (pairs.isEmpty() ? QString() : "?" + pairs.join("&"));
    }
    return out;
}

// A filled form as the user types it, with dates as day/month/year. The advance of 500 isn't zero,
// so saving a new job also makes a sale; the queue counts of 2 and 4 below rest on that.
repair::FormFields fields(const char* name = "Ali Raza") {
    repair::FormFields f;
    f.name = QString::fromUtf8(name);
    f.whatsapp = QStringLiteral("03001234567");
    f.remarks = QStringLiteral("hinge");
    f.total = QStringLiteral("1500");
    f.advance = QStringLiteral("500");
    f.balance = QStringLiteral("1000");
    f.date = QStringLiteral("14/12/2026");
    f.dueDate = QStringLiteral("15/12/2026");
    return f;
}

} // namespace

class TestRepairingService : public QObject {
    Q_OBJECT
    TestServer server;
    // Built anew for every test, while the server runs for the whole class. Tests count on finding
    // no jobs and a serial counter that begins at 1.
    std::unique_ptr<SignedInBackend> fx;

    // Reads the shop's jobs through the same client as the services, so the backend must point at
    // the real server again before it is called. Callers that take front() first make sure that a
    // job was stored, since front() of an empty vector is undefined.
    std::vector<Json> storedJobs() {
        auto t = ApiService::instance().send(QStringLiteral("GET"), QStringLiteral("/api/repairing"),
                                             Json{{"user_id", "u"}}, std::nullopt);
        const ApiResponse r = QCoro::waitFor(std::move(t));
        std::vector<Json> out;
        for (const Json& j : r.data["data"]) out.push_back(j);
        return out;
    }
    // Takes a serial from the counter without going through the service, as another desk of the
    // same shop would.
    QString takeNext() {
        auto t = ApiService::instance().send(QStringLiteral("GET"), QStringLiteral("/api/serial-repairing/next"),
                                             Json{{"user_id", "u"}}, std::nullopt);
        return json::text(QCoro::waitFor(std::move(t)).data, "nextSerial");
    }
    // Tells the test server to answer the given method and path with this status and body. `body`
    // is pasted in as it is, so it must be valid JSON, and it is filled in last so that a percent
    // sign in it is not taken for a placeholder. A failed check here leaves only this helper; the
    // test itself goes on.
    void faultWithBody(const char* method, const char* path, int status, const char* body) {
        const QByteArray text = QStringLiteral(R"({"method":"%1","path":"%2","status":%3,"body":%4})")
                                    .arg(QLatin1String(method), QLatin1String(path))
                                    .arg(status)
                                    .arg(QLatin1String(body))
                                    .toUtf8();
        int st = 0;
        server.control("POST", QStringLiteral("faults"), text, &st);
        QCOMPARE(st, 200);
    }
    // A staff account of shop "u" holding only `permission`, signed in; answers false on failure.
    bool signInAsStaffWith(const char* permission) {
        // The server outlives each test, so the number goes on counting to give every staff
        // account an address of its own.
        static int n = 0;
        const QString email = QStringLiteral("desk%1@shop.test").arg(++n);
        Json perms = Json::object();
        for (const char* name : {"Dashboard", "Add Customer", "Search Customer", "Repairing", "POS", "Stock Control"})
            perms[name] = std::string(name) == permission;
        Json body = Json::object();
        body["accountType"] = "staff";
        body["branchId"] = "u";
        body["shopName"] = "Desk";
        body["email"] = email.toStdString();
        // The subscription is sent as a string holding JSON, not as a nested object.
        body["subscription"] = json::dump(Json{{"permissions", perms}}).toStdString();
        body["password"] = "secret-1";
        // The shop's owner account comes first, since the staff account names it as its branch.
        // Only the staff account's 201 decides whether the helper goes on.
        auto owner = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/users"), std::nullopt,
                                                 obj(R"({"id":"u","accountType":"owner"})"));
        QCoro::waitFor(std::move(owner));
        auto made = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/users"), std::nullopt, body);
        const ApiResponse created = QCoro::waitFor(std::move(made));
        if (created.status != 201) return false;
        auto login = ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/users/login"), std::nullopt,
                                                 Json{{"email", email.toStdString()}, {"password", "secret-1"}});
        const QString token = json::text(QCoro::waitFor(std::move(login)).data, "token");
        if (token.isEmpty()) return false;
        // The accounts are made and the login is asked for before this point, still with the
        // credentials the test began with. The old ones are then dropped, so that what follows
        // runs on the staff token alone, with `uid` naming the new account.
        signOutCredentials();
        setPref(prefkeys::uid, json::text(created.data["data"], "id"));
        return Credentials::instance().setStaffToken(token);
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
        // Both keys name the same shop: the serial counter reads `userId`, while the jobs and
        // figures prefer `ownerId`. Tests change one of them to show which is used.
        setPref(prefkeys::userId, QStringLiteral("u"));
        setPref(prefkeys::ownerId, QStringLiteral("u"));
    }
    void cleanup() { fx.reset(); }

    void peekShowsAndNextTakes() {
        LogCapture log;
        // Peeking leaves the counter alone and taking moves it: peek 1, next 1, peek 2.
        QCOMPARE(wait(SerialRepairingService::peekSerial()), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(wait(SerialRepairingService::getNextSerial()), std::optional<QString>(QStringLiteral("1")));
        QVERIFY(log.contains(QStringLiteral("Repairing next serial (incremented): 1")));
        QCOMPARE(wait(SerialRepairingService::peekSerial()), std::optional<QString>(QStringLiteral("2")));
        // Both name the shop by `user_id` alone, even where an owner key says otherwise.
        setPref(prefkeys::ownerId, QStringLiteral("elsewhere"));
        QCOMPARE(wait(SerialRepairingService::peekSerial()), std::optional<QString>(QStringLiteral("2")));
        // The whole list is compared, so an extra request would fail too. The last entry still
        // says user_id=u although the owner key was changed before it.
        QCOMPARE(logged(server, QStringLiteral("/api/serial-repairing")),
                 (QStringList{"GET /api/serial-repairing/peek?user_id=u", "GET /api/serial-repairing/next?user_id=u",
                              "GET /api/serial-repairing/peek?user_id=u", "GET /api/serial-repairing/peek?user_id=u"}));
    }

    void noUserIdNoRequest() {
        prefs().remove(QLatin1String(prefkeys::userId));
        QVERIFY(!(wait(SerialRepairingService::peekSerial())).has_value());
        QVERIFY(!(wait(SerialRepairingService::getNextSerial())).has_value());
        // An early return and a failed request would both answer nothing; the empty log tells that
        // no request was sent.
        QVERIFY(logged(server, QStringLiteral("/api/serial-repairing")).isEmpty());
    }

    void serialThatIsNoTextIsNone_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("peek") << "/api/serial-repairing/peek" << "Repairing serial peek error: ";
        QTest::newRow("next") << "/api/serial-repairing/next" << "Repairing serial next error: ";
    }
    void serialThatIsNoTextIsNone() {
        QFETCH(QString, path);
        QFETCH(QString, line);
        // The answer is a proper 200 whose serial is the number 12 instead of a string, so it is
        // the type alone that makes it no serial.
        faultWithBody("GET", qPrintable(path), 200, R"({"nextSerial":12})");
        LogCapture log;
        const bool next = path.endsWith(QLatin1String("next"));
        // Only the chosen branch is evaluated, so just one of the two requests is started. Each
        // service has its own log line, which the row's `line` checks.
        const auto serial = wait(next ? SerialRepairingService::getNextSerial() : SerialRepairingService::peekSerial());
        QVERIFY(!(serial).has_value());
        QVERIFY(log.containsPrefix(line));
    }

    void offlineNeitherComesFromTheCache() {
        // Both reads succeed online first, so that there is an earlier answer which could wrongly
        // be served once the backend is out of reach.
        QCOMPARE(wait(SerialRepairingService::peekSerial()), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(wait(SerialRepairingService::getNextSerial()), std::optional<QString>(QStringLiteral("1")));
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        LogCapture log;
        // The last peek read online names a serial that a job has taken since ...
        QVERIFY(!(wait(SerialRepairingService::peekSerial())).has_value());
        QVERIFY(log.containsPrefix(QStringLiteral("Repairing serial peek error: ")));
        // ... and a cached `next` is a serial an earlier job already took.
        QVERIFY(!(wait(SerialRepairingService::getNextSerial())).has_value());
        QVERIFY(log.containsPrefix(QStringLiteral("Repairing serial next error: ")));
        // Nothing cached: the client's offline answer carries no serial.
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("other-shop"));
        QVERIFY(!(wait(SerialRepairingService::peekSerial())).has_value());
    }

    void ownerKeyChain_data() {
        QTest::addColumn<QStringList>("stored"); // owner_id, branch_id, user_id, uid ("-": missing)
        QTest::addColumn<QString>("key");
        // Each row takes away one more key from the front, while the later ones keep different
        // values, so the result shows exactly which key was used.
        QTest::newRow("owner id first") << QStringList{"o", "b", "u2", "x"} << "o";
        QTest::newRow("then branch id") << QStringList{"-", "b", "u2", "x"} << "b";
        QTest::newRow("then user id") << QStringList{"-", "-", "u2", "x"} << "u2";
        QTest::newRow("then uid") << QStringList{"-", "-", "-", "x"} << "x";
        QTest::newRow("none") << QStringList{"-", "-", "-", "-"} << "-";
    }
    void ownerKeyChain() {
        QFETCH(QStringList, stored);
        QFETCH(QString, key);
        // The same order as the values in the `stored` column.
        const char* keys[] = {prefkeys::ownerId, prefkeys::branchId, prefkeys::userId, prefkeys::uid};
        for (int i = 0; i < 4; ++i) {
            // The key is removed, not emptied, because init() has already set two of them.
            if (stored[i] == QLatin1String("-")) prefs().remove(QLatin1String(keys[i]));
            else setPref(keys[i], stored[i]);
        }
        const auto got = RepairingService::getUserId();
        // An absent result is turned into "-", the same mark the rows use for a missing key.
        QCOMPARE(got.value_or(QStringLiteral("-")), key);
    }

    void oneJobByItsId() {
        QVERIFY(wait(saveRepairJob(fields(), false, {}, QStringLiteral("1"))).feedback.stored());
        const QString id = json::text(storedJobs().front(), "id");
        const ApiResponse r = wait(RepairingService::getRepairingById(id));
        QCOMPARE(r.status, 200);
        QCOMPARE(json::text(r.data, "name"), QStringLiteral("Ali Raza"));
        // The read of the single job is the last request under this path, and it carries the
        // shop's id in its query.
        QCOMPARE(logged(server, QStringLiteral("/api/repairing/")).last(),
                 QStringLiteral("GET /api/repairing/") + id + QStringLiteral("?user_id=u"));
        // An unknown id is an answered 404 that reaches the caller; an id never leaves its segment.
        for (const QString& bad : {QStringLiteral("nope"), QStringLiteral("../users/u")}) {
            // The slashes in "../users/u" are encoded, so the text is looked up as one unknown job
            // id and answers 404 instead of reaching the path of a user.
            const ApiResponse missing = wait(RepairingService::getRepairingById(bad));
            QCOMPARE(missing.error, ApiResponse::Error::ErrorAnswer);
            QCOMPARE(missing.status, 404);
        }
        // The slash becomes %2F, the space %20 and the question mark %3F, so none of them can end
        // the segment or begin a query.
        QCOMPARE(RepairingService::jobPath(QStringLiteral("a/b c?")), QStringLiteral("/api/repairing/a%2Fb%20c%3F"));
    }

    void figuresThroughTheService() {
        QVERIFY(wait(saveRepairJob(fields("A"), false, {}, std::nullopt)).feedback.stored());
        QVERIFY(wait(saveRepairJob(fields("B"), false, {}, std::nullopt)).feedback.stored());
        const repair::Stats s = wait(RepairingService::fetchStats());
        QCOMPARE(s.todayCount, qint64(2));
        // Two jobs with a total of 1500 each. The figure adds up the totals, not the advances,
        // which would give 1000.
        QCOMPARE(s.todayAmount, 3000.0);
        QCOMPARE(int(s.recent.size()), 2);
        // The newest job comes first.
        QCOMPARE(json::text(s.recent.front(), "name"), QStringLiteral("B"));
        QCOMPARE(logged(server, QStringLiteral("/api/repairing/stats")),
                 QStringList{QStringLiteral("GET /api/repairing/stats?user_id=u")});
        // Without an answer and nothing cached for the shop: zeros.
        setPref(prefkeys::ownerId, QStringLiteral("other"));
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const repair::Stats offline = wait(RepairingService::fetchStats());
        QCOMPARE(offline.todayCount, qint64(0));
        QCOMPARE(offline.todayAmount, 0.0);
        QVERIFY(offline.recent.empty());
    }

    void newJobSendsTheNextSerialNotThePeeked() {
        QCOMPARE(wait(SerialRepairingService::peekSerial()), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(takeNext(), QStringLiteral("1")); // another desk took the peeked serial meanwhile
        // The form still holds the peeked serial 1, but the counter now stands at 2. Saving takes
        // a fresh serial, since sending the shown one would give two jobs the same number.
        const RepairSaveResult r = wait(saveRepairJob(fields(), false, {}, QStringLiteral("1")));
        QCOMPARE(r.feedback.outcome, SaveOutcome::Sent);
        QCOMPARE(json::text(r.body, "serial"), QStringLiteral("2"));
        QCOMPARE(json::text(storedJobs().front(), "serial"), QStringLiteral("2"));
        QCOMPARE(json::text(storedJobs().front(), "user_id"), QStringLiteral("u"));
    }

    void editKeepsItsSerialAndAsksNone() {
        QVERIFY(wait(saveRepairJob(fields(), false, {}, std::nullopt)).feedback.stored());
        const QString id = json::text(storedJobs().front(), "id");
        // The first save has already used the counter, so the number of reads so far is kept and
        // must not grow with the edit.
        const int serialReads = logged(server, QStringLiteral("/api/serial-repairing")).size();
        repair::FormFields f = fields("Ali R.");
        // An edit passes true, the job's id and the serial it was stored with, and that serial
        // goes out unchanged.
        RepairSaveResult r = wait(saveRepairJob(f, true, id, QStringLiteral("1")));
        QCOMPARE(r.feedback.outcome, SaveOutcome::Sent);
        QCOMPARE(json::text(r.body, "serial"), QStringLiteral("1"));
        QCOMPARE(logged(server, QStringLiteral("/api/serial-repairing")).size(), serialReads);
        // The compared text ends with the id, so the PUT carries no query.
        QCOMPARE(logged(server, QStringLiteral("/api/repairing/")).last(), QStringLiteral("PUT /api/repairing/") + id);
        const Json stored = storedJobs().front();
        QCOMPARE(json::text(stored, "name"), QStringLiteral("Ali R."));
        // The form has no field for the status, yet the edited job keeps the one it had.
        QCOMPARE(json::text(stored, "status"), QStringLiteral("pending"));
        // A job stored without a serial is sent with "N/A".
        r = wait(saveRepairJob(f, true, id, std::nullopt));
        QCOMPARE(json::text(r.body, "serial"), QStringLiteral("N/A"));
    }

    // `queued` counts entries of the write queue and `stored` the jobs found on the server
    // afterwards. A job is in one place or the other, and a refused one is in neither.
    void saveOutcomes_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("stored");
        QTest::newRow("sent") << "online" << int(SaveOutcome::Sent) << 0 << 1;
        // Kept: the job, and the sale of its advance behind it.
        QTest::newRow("probe offline") << "probe" << int(SaveOutcome::Queued) << 2 << 0;
        QTest::newRow("stalled server") << "stall" << int(SaveOutcome::Queued) << 2 << 0;
        // Refused: no job, so no money either, neither sent nor kept.
        QTest::newRow("refused, 422") << "422" << int(SaveOutcome::Refused) << 0 << 0;
        QTest::newRow("refused, 400") << "400" << int(SaveOutcome::Refused) << 0 << 0;
    }
    void saveOutcomes() {
        QFETCH(QString, how);
        QFETCH(int, outcome);
        QFETCH(int, queued);
        QFETCH(int, stored);
        StallServer stall;
        // Only the connectivity probe says offline; the backend can still be reached. The counter
        // therefore answers with a normal serial, although the job itself goes to the queue.
        if (how == QLatin1String("probe")) fx->connectivity->kinds = {QStringLiteral("none")};
        if (how == QLatin1String("stall")) {
            // The backend accepts the connection and never answers: the watchdog gives up.
            fx->setBackend(stall.baseUrl());
            // Each stalled request is given up after 300 ms, which keeps this row short.
            seams::setTimeout(QStringLiteral("api.connect"), 300ms);
            seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        }
        // The fault covers only the POST of the job, so the serial is still read normally before
        // the refusal.
        if (how == QLatin1String("422") || how == QLatin1String("400"))
            faultWithBody("POST", "/api/repairing", how.toInt(), R"({"message":"Name is too long"})");
        const RepairSaveResult r = wait(saveRepairJob(fields(), false, {}, QStringLiteral("1")));
        QCOMPARE(int(r.feedback.outcome), outcome);
        QCOMPARE(queueLength(), queued);
        switch (r.feedback.outcome) {
        case SaveOutcome::Sent:
            QCOMPARE(r.feedback.tone, ScreenContext::Tone::Success);
            QCOMPARE(r.feedback.text, trKey("repairing_record_added"));
            break;
        case SaveOutcome::Queued:
            QCOMPARE(r.feedback.tone, ScreenContext::Tone::Warning);
            QCOMPARE(r.feedback.text, trKey("saved_offline_queue"));
            // Without an answer from the counter the job still gets a serial of its own, never
            // "N/A"; with the probe alone saying offline, the counter did answer.
            QCOMPARE(json::text(r.body, "serial").startsWith(QStringLiteral("OF-")), how == QLatin1String("stall"));
            QVERIFY(json::text(r.body, "serial") != QLatin1String("N/A"));
            break;
        // The refused rows end here. The server's own message is shown to the user after "Error:
        // ".
        default:
            QCOMPARE(r.feedback.tone, ScreenContext::Tone::Error);
            QCOMPARE(r.feedback.text, QStringLiteral("Error: Name is too long"));
        }
        // The stalled row has pointed the client elsewhere; the stored jobs can only be read from
        // the real server.
        fx->setBackend(server.baseUrl());
        QCOMPARE(int(storedJobs().size()), stored);
        // A new job says that its money is recorded as sales, as sent and as kept.
        QCOMPARE(r.body.value(repair::kPaymentsRecorded, Json()), Json(true));
        if (stored) QCOMPARE(storedJobs().front().value(repair::kPaymentsRecorded, Json()), Json(true));
        // The advance's sale reached the backend with the job sent, and with no other.
        QCOMPARE(r.payment.has_value(), r.feedback.stored());
        // Each sent job has exactly one sale, so the number of stored jobs is also the number of
        // requests to the sales path.
        QCOMPARE(logged(server, QStringLiteral("/api/sales")).size(), stored);
    }

    // What an edit takes or gives back: the change of the advance, to the cent; nothing on a
    // completed job.
    void advanceChanges_data() {
        // The change is the new advance minus the stored one: positive when more money is taken,
        // negative when some is given back. For "lowered", 100.5 - 300 = -199.5.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<double>("change");
        QTest::newRow("raised") << "300" << "pending" << "450" << 150.0;
        QTest::newRow("lowered") << "300" << "ready" << "100.5" << -199.5;
        // An empty advance counts as zero on either side, giving 200 here and -300 in the next
        // row.
        QTest::newRow("none before") << "" << "pending" << "200" << 200.0;
        QTest::newRow("emptied") << "300" << "pending" << "" << -300.0;
        // The amounts are compared as numbers, so another way of writing 300 is no change.
        QTest::newRow("unchanged, written otherwise") << "300" << "pending" << "300.00" << 0.0;
        // Without the completed status this would be 500; the stored status alone makes it zero.
        QTest::newRow("completed") << "300" << "completed" << "800" << 0.0;
    }
    void advanceChanges() {
        QFETCH(QString, stored);
        QFETCH(QString, status);
        QFETCH(QString, edited);
        // Only the advance and the status are set on the stored side; the result needs nothing
        // else from it.
        repair::FormInputs before;
        before.advance = stored;
        before.status = status;
        repair::FormFields after = fields();
        after.advance = edited;
        QTEST(repairAdvanceChange(before, after), "change");
    }

    void offlineJobsGetDistinctSerials() {
        auto clock = std::make_unique<FakeClock>();
        // The clock stands still, so both jobs are saved in the same millisecond. That is the hard
        // case for serials made from the time.
        clock->current = QDateTime::fromMSecsSinceEpoch(1765000000123);
        seams::setClock(std::move(clock));
        // No connection: the counter cannot be read, and the jobs wait in the write queue.
        fx->connectivity->kinds = {QStringLiteral("none")};
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // The peeked "7" is handed over with both jobs and must not be used, as another desk may
        // have taken it.
        const RepairSaveResult a = wait(saveRepairJob(fields("A"), false, {}, QStringLiteral("7")));
        const RepairSaveResult b = wait(saveRepairJob(fields("B"), false, {}, QStringLiteral("7")));
        // The serial is "OF-" and the last eleven digits of the clock's milliseconds:
        // 1765000000123 gives 65000000123.
        QCOMPARE(json::text(a.body, "serial"), QStringLiteral("OF-65000000123"));
        // The time is the same, so the second serial goes one higher, to ...124, instead of
        // repeating the first.
        QCOMPARE(json::text(b.body, "serial"), QStringLiteral("OF-65000000124"));
        QCOMPARE(queueLength(), 4); // each job with the sale of its advance
        // Replayed, both reach the backend under their own serials.
        fx->connectivity->kinds = {QStringLiteral("wifi")};
        fx->setBackend(server.baseUrl());
        // Both the probe and the backend have to be back before the replay. All four entries go
        // out: two jobs and two sales.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 4);
        QStringList serials;
        for (const Json& j : storedJobs()) serials << json::text(j, "serial");
        // Sorted, so the check doesn't depend on the order in which the server lists the jobs.
        serials.sort();
        QCOMPARE(serials, (QStringList{"OF-65000000123", "OF-65000000124"}));
    }

    void staffWithRepairingTakesAJobAndSeesTheFigures() {
        // This permission alone covers the whole path: reading the counter, saving the job and
        // seeing the figures.
        QVERIFY(signInAsStaffWith("Repairing"));
        const RepairSaveResult r = wait(saveRepairJob(fields(), false, {}, std::nullopt));
        QCOMPARE(r.feedback.outcome, SaveOutcome::Sent);
        QCOMPARE(json::text(r.body, "serial"), QStringLiteral("1"));
        const repair::Stats s = wait(RepairingService::fetchStats());
        QCOMPARE(s.todayCount, qint64(1));
        QCOMPARE(int(s.recent.size()), 1);
    }

    void staffWithSearchCustomerEditsAndReadsAJob() {
        // The job is saved before the staff account signs in, because that account may not take a
        // new one itself.
        QVERIFY(wait(saveRepairJob(fields(), false, {}, std::nullopt)).feedback.stored());
        const QString id = json::text(storedJobs().front(), "id");
        QVERIFY(signInAsStaffWith("Search Customer"));
        const RepairSaveResult r = wait(saveRepairJob(fields("Edited"), true, id, QStringLiteral("1")));
        QCOMPARE(r.feedback.outcome, SaveOutcome::Sent);
        const ApiResponse job = wait(RepairingService::getRepairingById(id));
        QCOMPARE(job.status, 200);
        QCOMPARE(json::text(job.data, "name"), QStringLiteral("Edited"));
        // Still one job: the edit changed the existing record and added none.
        QCOMPARE(wait(RepairingService::fetchStats()).todayCount, qint64(1));
        // Taking a new job is not this account's: the server refuses it, nothing is queued.
        const RepairSaveResult refused = wait(saveRepairJob(fields(), false, {}, std::nullopt));
        QCOMPARE(refused.feedback.outcome, SaveOutcome::Refused);
        // A refusal is final. Had the job or its sale been queued, it would be sent again later
        // only to be refused once more.
        QCOMPARE(queueLength(), 0);
    }
};

QRD_TEST_GUILESS_MAIN(TestRepairingService)
#include "test_repairing_service.moc"
