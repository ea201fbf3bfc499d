// Session set-up against the local backend and its Firebase stand-in: both branches, offline
// from the read cache and the stored values, the time-outs, and the end of a session whose
// account the backend no longer knows.
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "platform/firestore_client.h"
#include "services/currency_provider.h"
#include "services/session_setup.h"
#include "support/app_fixture.h"
#include "support/auth_accounts.h"
#include "support/log_capture.h"
#include "support/shortcuts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

using shortcuts::prefs;

using namespace std::chrono_literals;

namespace {

QString stored(const char* key) {
    return prefs().stringOr(QLatin1String(key));
}
void put(const char* key, const QString& value) {
    prefs().setString(QLatin1String(key), value);
}

// Every key of the store with its text, the read cache aside.
QMap<QString, QString> snapshot() {
    // Only string values are taken, so the write queue, kept as a string list, needs a check of
    // its own. Cache entries are left out because a read may add or renew them without changing
    // the session. Two snapshots compare equal when they hold the same keys with the same texts.
    QMap<QString, QString> out;
    for (const QString& key : prefs().keys())
        if (!key.startsWith(QLatin1String(prefkeys::httpCachePrefix)) &&
            prefs().kindOf(key) == QLatin1String("string"))
            out.insert(key, prefs().stringOr(key));
    return out;
}

// A staff member whose own id (staff-1) differs from the shop's (owner-1), so a test can tell when
// one was written in place of the other. The shop name is stored under both of its keys.
void storeStaffSession() {
    put(prefkeys::uid, QStringLiteral("staff-1"));
    put(prefkeys::userId, QStringLiteral("owner-1"));
    put(prefkeys::ownerId, QStringLiteral("owner-1"));
    put(prefkeys::accountType, QStringLiteral("staff"));
    put(prefkeys::staffPermissions, QStringLiteral(R"({"POS":true})"));
    put(prefkeys::shopName, QStringLiteral("Vision Hub"));
    put(prefkeys::shopNameSnake, QStringLiteral("Vision Hub"));
    put(prefkeys::shopEmail, QStringLiteral("ali@shop.test"));
}

// The key comes from the client's own key function, so a later GET of the same path finds this
// record as if an earlier answer had been cached.
void cacheRecord(const QString& path, const Json& record) {
    ApiService& api = ApiService::instance();
    api._saveToDiskCache(api._getCacheKey(path, std::nullopt), record);
}

// The next GETs of path answer status with body (a fault of the backend's test control).
bool answerGets(TestServer& server, const QString& path, int status, const Json& body, int times = -1) {
    // A null body is left out of the fault. The result is true only when the control request
    // itself was answered with 200; callers wrap it in QVERIFY so that a fault that was not set
    // stops the test early.
    Json fault = Json::object();
    fault["method"] = "GET";
    fault["path"] = path.toStdString();
    fault["status"] = status;
    fault["times"] = times;
    if (!body.is_null()) fault["body"] = body;
    int st = 0;
    server.control("POST", QStringLiteral("faults"), json::dumpBytes(fault), &st);
    return st == 200;
}

// Counts exact matches of the path, so a request for /api/users/staff-2 does not count as one for
// /api/users.
int requestsTo(TestServer& server, const QString& path) {
    int n = 0;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "path") == path) ++n;
    return n;
}

// Each call uses a new SessionSetup, so what carries over between runs sits in the preferences,
// the credentials and the other shared instances. An empty result means there is no session.
std::optional<SessionResult> runSetUp(const FirebaseUser& user) {
    SessionSetup setup;
    return QCoro::waitFor(setup.initializeSession(user));
}

} // namespace

// The tests work on process-wide instances (preferences, credentials, Firebase client, currency
// state), so init() has to put these back before each test and each data row. A new test that
// changes another shared setting needs a matching reset there.
class TestSessionSetup : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

    // Moves only the REST backend to a port where nothing listens. Firebase and the document store
    // keep their address; a test that wants those silent has to point them elsewhere itself.
    void goOffline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }

private slots:
    void initTestCase() {
        QVERIFY(server.start());
        // One data folder for the whole run: the Firebase client keeps its session file there.
        fx = std::make_unique<AppFixture>();
        // Installed once, since the same FirebaseAuth instance serves the whole run.
        installFirebaseCredentials(FirebaseAuth::instance());
    }
    void init() {
        QVERIFY(server.reset());
        // Clearing the preferences would not be enough: the Firebase session and the staff token
        // each have a file of their own and would let one test's sign-in leak into the next.
        FirebaseAuth::instance().signOut();
        Credentials::instance().clearStaffToken();
        prefs().clear();
        // Undoes the 300 ms limits that the time-out test sets, which would otherwise hold for the
        // tests after it.
        AppFixture::resetTimeouts();
        // Brings the client back from the closed port after a test that went offline.
        fx->setBackend(server.baseUrl());
        testauth::pointFirebaseAt(server.baseUrl());
    }
    void cleanupTestCase() {
        // Signed out while the fixture still exists, because the Firebase client keeps its session
        // file in the fixture's data folder.
        FirebaseAuth::instance().signOut();
        fx.reset();
    }

    // ---- account branch (no Firebase user) ---------------------------------------------------

    void storedStaffSessionOfflineFromTheCachedRecord() {
        storeStaffSession();
        // The cached record differs from the stored session on purpose. Its permissions add
        // Dashboard and hold POS as the text "true", so finding them in the store afterwards
        // proves that the record was read. Its branch_id repeats the stored owner link.
        cacheRecord(QStringLiteral("/api/users/staff-1"),
                    Json{{"id", "staff-1"},
                         {"account_type", "staff"},
                         {"branch_id", "owner-1"},
                         {"subscription", R"({"permissions":{"Dashboard":true,"POS":"true"}})"},
                         {"shop_name", "Ali"}});
        goOffline();
        // Created before the set-up runs, so that the lines it writes are captured.
        LogCapture logs;

        const auto result = runSetUp(FirebaseUser{});
        QVERIFY(result);
        // The shop's stored name wins over "Ali", the shop_name in the staff member's own record.
        QCOMPARE(result->shopName(), QStringLiteral("Vision Hub"));
        QVERIFY(logs.contains(
            QStringLiteral("📡 Hot Reload / Sync: Refreshing profile variables from SQL Server...")));
        QCOMPARE(stored(prefkeys::userId), QStringLiteral("owner-1"));
        QCOMPARE(stored(prefkeys::ownerId), QStringLiteral("owner-1"));
        QCOMPARE(stored(prefkeys::uid), QStringLiteral("staff-1"));
        QCOMPARE(stored(prefkeys::accountType), QStringLiteral("staff"));
        // The permissions are taken out of the subscription text and stored with their values as
        // they were: "true" stays a text and is not turned into a boolean.
        QCOMPARE(stored(prefkeys::staffPermissions), QStringLiteral(R"({"Dashboard":true,"POS":"true"})"));
    }

    // A null QString in a row means that the key is absent, which the test tells apart from an
    // empty text with isNull(). The rows go down the order of preference: shopName first, then
    // shop_name, then the fixed "Staff Account".
    void storedStaffSessionOfflineWithoutCache_data() {
        QTest::addColumn<QString>("shopName");
        QTest::addColumn<QString>("shopNameSnake");
        QTest::addColumn<QString>("shown");
        QTest::newRow("shopName") << "Vision Hub"
                                  << "Other"
                                  << "Vision Hub";
        QTest::newRow("shop_name only") << QString() << "Snake Shop"
                                        << "Snake Shop";
        QTest::newRow("neither") << QString() << QString() << "Staff Account";
    }
    void storedStaffSessionOfflineWithoutCache() {
        QFETCH(QString, shopName);
        QFETCH(QString, shopNameSnake);
        QFETCH(QString, shown);
        storeStaffSession();
        // Both names were just written by storeStaffSession(), so they are removed first and only
        // the row's own values are put back.
        prefs().remove(QLatin1String(prefkeys::shopName));
        prefs().remove(QLatin1String(prefkeys::shopNameSnake));
        if (!shopName.isNull()) put(prefkeys::shopName, shopName);
        if (!shopNameSnake.isNull()) put(prefkeys::shopNameSnake, shopNameSnake);
        // Taken once the row's values are in place. The comparison after the run shows that a
        // failed refresh writes nothing: in the "neither" row "Staff Account" is shown but not
        // stored.
        const auto before = snapshot();
        goOffline();
        LogCapture logs;

        const auto result = runSetUp(FirebaseUser{});
        QVERIFY(result);
        QCOMPARE(result->shopName(), shown);
        QCOMPARE(snapshot(), before);
        QVERIFY(logs.containsPrefix(QStringLiteral("SQL Silent Session Error (Offline Mode): ")));
    }

    void nothingStoredAndNoUserIsNoSession() {
        goOffline();
        QVERIFY(!runSetUp(FirebaseUser{}));
        // The attempt must leave no trace either, not even a cache entry or an empty default.
        QVERIFY(prefs().keys().isEmpty());
    }

    // The account's own record decides its shop: the owner link, never a name that matches.
    void ownerLinkOfAStaffRecord_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("ownerId");
        QTest::addColumn<QString>("permissions");
        QTest::addColumn<QString>("shop");
        // The null branch_id is passed over and parentId gives owner-7. No record can be read for
        // that shop, so the name falls back to "Staff Account"; "Sara", from the staff record, is
        // not used as the shop's name.
        QTest::newRow("parentId after a null branch_id")
            << R"({"id":"staff-2","account_type":"staff","branch_id":null,"parentId":"owner-7","shop_name":"Sara"})"
            << "owner-7"
            << "[]"
            << "Staff Account"; // owner-7 has no record
        // The four letters "null" count as no value, so the search goes on from parentId to
        // ownerId and ends at owner-8.
        QTest::newRow("the text null is no link")
            << R"({"id":"staff-2","parentId":"null","ownerId":"owner-8","shop_name":"Sara"})"
            << "owner-8"
            << "[]"
            << "Staff Account";
        // With no usable link the account stands for itself: user and owner id both become
        // staff-2, and here its own shop_name is shown. The owner list set up below has owner-5
        // with the same name, which must not be chosen.
        QTest::newRow("no link, a shop name like an owner's")
            << R"({"id":"staff-2","account_type":"staff","parentId":"null","shop_name":"Vision Hub"})"
            << "staff-2"
            << "[]"
            << "Vision Hub";
        // Dumped to text before it goes into the record, so the subscription arrives as a string
        // that holds JSON and has to be parsed a second time. Only its permissions part is
        // expected in the store, as {"POS":true}; joiningDate is not part of it.
        const Json subscription{{"permissions", {{"POS", true}}}, {"joiningDate", "2026-01-02T10:00:00.000"}};
        QTest::newRow("permissions as JSON text")
            << json::dump(Json{{"id", "staff-2"},
                               {"branchId", "owner-9"},
                               {"subscription", json::dump(subscription).toStdString()}})
            << "owner-9"
            << R"({"POS":true})"
            << "Nine Optics";
    }
    void ownerLinkOfAStaffRecord() {
        QFETCH(QString, record);
        QFETCH(QString, ownerId);
        QFETCH(QString, permissions);
        QFETCH(QString, shop);
        // Only the id and the role are stored beforehand, so the owner link, permissions and shop
        // details checked below must come from the records.
        put(prefkeys::uid, QStringLiteral("staff-2"));
        put(prefkeys::accountType, QStringLiteral("staff"));
        // An owner whose shop is called like the staff member: never a reason to join its shop.
        QVERIFY(answerGets(server, QStringLiteral("/api/users"), 200,
                       Json{{"data", Json::array({Json{{"id", "owner-5"}, {"shop_name", "Vision Hub"}}})}}));
        QVERIFY(answerGets(server, QStringLiteral("/api/users/staff-2"), 200, Json::parse(record.toStdString())));
        // Set up for each row, but only the last one links to owner-9. In the other rows this
        // answer must have no effect.
        QVERIFY(answerGets(server, QStringLiteral("/api/users/owner-9"), 200,
                       Json{{"id", "owner-9"},
                            {"account_type", "owner"},
                            {"shop_name", "Nine Optics"},
                            {"shop_address", "9 Road"},
                            {"shop_contact_number", "0309"},
                            {"email", "nine@shop.test"},
                            {"currency", "AED"}}));

        const auto result = runSetUp(FirebaseUser{});
        QVERIFY(result);
        QCOMPARE(result->shopName(), shop);
        // Both keys take the resolved shop id, while uid keeps naming the person who signed in.
        QCOMPARE(stored(prefkeys::userId), ownerId);
        QCOMPARE(stored(prefkeys::ownerId), ownerId);
        QCOMPARE(stored(prefkeys::uid), QStringLiteral("staff-2"));
        QCOMPARE(stored(prefkeys::accountType), QStringLiteral("staff"));
        // A record without permissions leaves "[]" in the store, not an absent key.
        QCOMPARE(stored(prefkeys::staffPermissions), permissions);
        QCOMPARE(requestsTo(server, QStringLiteral("/api/users")), 0); // no owner list is asked for
        // The currency state holds the shop's symbol (the owner's record's), or the default when
        // the shop's record has none.
        const QString currency = ownerId == QLatin1String("owner-9") ? QStringLiteral("AED")
                                                                      : CurrencyProvider::defaultSymbol();
        QCOMPARE(CurrencyProvider::instance().currency(), currency);
        // Only owner-9 has a record with shop details, so these values are checked for that row
        // alone. They show that the shop's address, contact and e-mail are copied from the owner's
        // record.
        if (ownerId == QLatin1String("owner-9")) {
            QCOMPARE(stored(prefkeys::currency), QStringLiteral("AED"));
            QCOMPARE(stored(prefkeys::shopAddress), QStringLiteral("9 Road"));
            QCOMPARE(stored(prefkeys::shopContactNumber), QStringLiteral("0309"));
            QCOMPARE(stored(prefkeys::shopEmail), QStringLiteral("nine@shop.test"));
        }
    }

    // A session without a Firebase user rests on the REST service alone: when the server says
    // the account is gone or refused, the session ends. Anything that is not the server's own
    // word (no answer, a server failure answered from the cache) keeps the stored session.
    void staffRecordGoneEndsTheSession_data() {
        // A row with drop set gives no answer at all, and its status and body are then not used.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<bool>("ends");
        // A 200 alone does not keep the session: success is false and no user record comes with
        // it, so this counts as the server saying the account is gone.
        QTest::newRow("answer without a record")
            << 200 << R"({"success":false,"message":"User not found"})" << false << true;
        QTest::newRow("404") << 404 << R"({"message":"User not found"})" << false << true;
        QTest::newRow("401") << 401 << R"({"message":"Invalid token"})" << false << true;
        QTest::newRow("403") << 403 << R"({"message":"Forbidden"})" << false << true;
        // A failing server says nothing about the account, so the session stays, unlike after 401,
        // 403 and 404.
        QTest::newRow("500 answered offline") << 500 << QString() << false << false;
        QTest::newRow("no answer") << 0 << QString() << true << false;
    }
    void staffRecordGoneEndsTheSession() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, drop);
        QFETCH(bool, ends);
        storeStaffSession();
        put(prefkeys::currency, QStringLiteral("Rs"));
        // The token is kept apart from the preferences, so it is checked separately at the end:
        // its file must be gone, or its value unchanged.
        QVERIFY(Credentials::instance().setStaffToken(QStringLiteral("qrds1.token")));
        const QString entry =
            ApiService::queueEntryText(QStringLiteral("/api/sales"), QStringLiteral("POST"),
                                       Json{{"user_id", "owner-1"}}, 1, QStringLiteral("k-1"));
        // A write still waiting when the session is checked. The same text is compared at the end
        // for both outcomes, since unsent sales must outlive the session.
        QVERIFY(prefs().appendToStringList(QLatin1String(prefkeys::offlineSyncQueue), entry) == 1);
        // Either the connection is dropped or the row's status is answered. An empty body becomes
        // a null Json, which answerGets() leaves out of the fault.
        if (drop)
            QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/users/staff-1"), 0, 0, true));
        else
            QVERIFY(answerGets(server, QStringLiteral("/api/users/staff-1"), status,
                           body.isEmpty() ? Json() : Json::parse(body.toStdString())));
        // Taken after the session, currency and queue are stored, so it is the state that a kept
        // session must still have.
        const auto before = snapshot();

        {
            // The shop's symbol is shown before the session is checked again.
            goOffline();
            // Loaded while offline, so "Rs" can only come from this device and not from a server
            // answer. The backend is put back before the set-up, which has to reach the faults set
            // above.
            QCoro::waitFor(CurrencyProvider::instance().loadCurrency(QStringLiteral("owner-1")));
            QCOMPARE(CurrencyProvider::instance().currency(), QStringLiteral("Rs"));
            fx->setBackend(server.baseUrl());
        }
        const auto result = runSetUp(FirebaseUser{});
        // An empty result is the sign of an ended session. Only the rows that keep it may read the
        // result further down.
        QCOMPARE(!result, ends);
        // An ended session leaves no shop's symbol behind for the next one.
        QCOMPARE(CurrencyProvider::instance().currency(), ends ? CurrencyProvider::defaultSymbol() : QStringLiteral("Rs"));
        if (ends) {
            // Each key must be gone, not merely empty. The key is passed as the message, so a
            // failure names the one left behind.
            for (const char* key : {prefkeys::uid, prefkeys::userId, prefkeys::ownerId, prefkeys::accountType,
                                    prefkeys::staffPermissions, prefkeys::shopName, prefkeys::shopNameSnake,
                                    prefkeys::shopEmail, prefkeys::currency})
                QVERIFY2(!prefs().contains(QLatin1String(key)), key);
            QVERIFY(!QFile::exists(Credentials::staffTokenPath()));
        } else {
            QCOMPARE(result->shopName(), QStringLiteral("Vision Hub"));
            // The currency is a plain string in the store, so this comparison covers it along with
            // the ids, permissions and shop name.
            QCOMPARE(snapshot(), before);
            QCOMPARE(Credentials::instance().staffToken(), QStringLiteral("qrds1.token"));
        }
        // The write queue is never touched.
        QCOMPARE(prefs().getStringList(QLatin1String(prefkeys::offlineSyncQueue)), QStringList{entry});
    }

    // ---- owner branch (a Firebase user) ---------------------------------------------------------

    void ownerWhoseReloadAndDocumentReadTimeOut() {
        // The account and its sign-in need a server that answers, so both come first. Only then
        // are Firebase and the document store moved to the stalled server.
        const auto owner =
            testauth::createOwner(server, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"));
        QVERIFY(!owner.uid.isEmpty());
        const AuthResult signedIn =
            QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password));
        QVERIFY(signedIn.ok());
        // Stored under one spelling of each key only. The checks at the end expect the second
        // spelling filled as well, which shows that the set-up writes both.
        put(prefkeys::shopName, QStringLiteral("Stored Optics"));
        put(prefkeys::shopAddress, QStringLiteral("12 Mall Road"));
        put(prefkeys::shopContactNumber, QStringLiteral("0300-1234567"));
        put(prefkeys::shopEmail, QStringLiteral("desk@stored.test"));

        // Firebase and the document store accept the connection and never answer; the backend
        // is unreachable.
        StallServer stall;
        // A stalled server differs from a closed port: the connection succeeds and only a time
        // limit can end the wait. The REST client, sent to a closed port, fails without needing
        // one.
        testauth::pointFirebaseAt(stall.baseUrl());
        goOffline();
        // The two reads that meet the stalled server get separate limits under their own names, so
        // each can be checked by its own log line.
        seams::setTimeout(QStringLiteral("firebase.reload"), 300ms);
        seams::setTimeout(QStringLiteral("firestore.get"), 300ms);
        LogCapture logs;

        const auto result = runSetUp(signedIn.user);
        QVERIFY(result);
        // Each read was ended by its own shortened limit (the stalled servers never answer). Each
        // is given what is left of its 300 ms once the token is at hand, so its limit is at most
        // 300 ms and more than nothing; how much less than 300 ms depends on the machine's load.
        const QStringList lines = logs.lines();
        // Gives the milliseconds from the first line that has both the prefix and the limit text:
        // "No answer within 287 ms" gives 287. A line with the prefix but another reason is passed
        // over. Without a match the result is -1, which fails the "> 0" checks below.
        const auto endedWithin = [&lines](const QString& prefix) {
            static const QRegularExpression limit(QStringLiteral("No answer within (\\d+) ms"));
            for (const QString& line : lines)
                if (line.startsWith(prefix))
                    if (const auto m = limit.match(line); m.hasMatch()) return m.captured(1).toInt();
            return -1;
        };
        const int reload = endedWithin(QStringLiteral("Firebase request without answer: "));
        // The captured lines are the failure message, so a failed run shows what was logged
        // instead.
        QVERIFY2(reload > 0 && reload <= 300, qPrintable(lines.join(QLatin1Char('\n'))));
        const int document = endedWithin(QStringLiteral("Firestore fetch notice (likely offline): "));
        QVERIFY2(document > 0 && document <= 300, qPrintable(lines.join(QLatin1Char('\n'))));
        // One notice for each of the four reads that failed: the reload, the document, the user
        // record and the owner details. The set-up goes through them all and does not stop at the
        // first failure.
        QVERIFY(logs.containsPrefix(QStringLiteral("User reload notice (likely offline): ")));
        QVERIFY(logs.containsPrefix(QStringLiteral("Firestore fetch notice (likely offline): ")));
        QVERIFY(logs.containsPrefix(QStringLiteral("Node.js User Fetch Error (offline mode): ")));
        QVERIFY(logs.containsPrefix(QStringLiteral("Failed to fetch Owner Details (offline mode): ")));
        // The fallback document: the user's e-mail and the stored shop name.
        QCOMPARE(json::text(result->document, "email"), owner.email);
        QCOMPARE(result->shopName(), QStringLiteral("Stored Optics"));
        QCOMPARE(stored(prefkeys::shopName), QStringLiteral("Stored Optics"));
        QCOMPARE(stored(prefkeys::shopNameSnake), QStringLiteral("Stored Optics"));
        QCOMPARE(stored(prefkeys::shopAddress), QStringLiteral("12 Mall Road"));
        // This key was not set by the test; the set-up filled it from the other spelling of the
        // address.
        QCOMPARE(stored(prefkeys::shopAddressSnake), QStringLiteral("12 Mall Road"));
        QCOMPARE(stored(prefkeys::shopContactNumber), QStringLiteral("0300-1234567"));
        QCOMPARE(stored(prefkeys::shopContact), QStringLiteral("0300-1234567"));
        // An owner is their own shop, so the three ids are the same here, unlike in a staff
        // session.
        QCOMPARE(stored(prefkeys::uid), owner.uid);
        QCOMPARE(stored(prefkeys::userId), owner.uid);
        QCOMPARE(stored(prefkeys::ownerId), owner.uid);
        QCOMPARE(stored(prefkeys::accountType), QStringLiteral("owner"));
        // An owner's session stores no permissions at all, whereas a staff record without them
        // leaves "[]".
        QVERIFY(!prefs().contains(QLatin1String(prefkeys::staffPermissions)));
    }

    // A document store without the project's database is a configuration error, said as such in
    // the log; set-up goes on as for any failed read, from the stored shop details.
    void ownerWhoseDatabaseIsMissing() {
        // The document does exist and names another shop. If the read got through in spite of the
        // fault, "Document Optics" would show up in the result and fail the test.
        const auto owner =
            testauth::createOwner(server, QStringLiteral("owner@shop.test"), QStringLiteral("secret-1"), true,
                                  Json{{"shopName", "Document Optics"}});
        const AuthResult signedIn =
            QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password));
        QVERIFY(signedIn.ok());
        put(prefkeys::shopName, QStringLiteral("Stored Optics"));
        const QString message = QStringLiteral("The database (default) does not exist for project qrd-test");
        // The fault is bound to the full path of this one document. Sign-in is already done and
        // the other requests are answered as usual.
        QVERIFY(answerGets(server,
                       QStringLiteral("/firestore.googleapis.com/v1/projects/qrd-test/databases/(default)/documents/users/") +
                           owner.uid,
                       404, Json{{"error", Json{{"code", 404}, {"message", message.toStdString()}, {"status", "NOT_FOUND"}}}}));
        LogCapture logs;
        const auto result = runSetUp(signedIn.user);
        QVERIFY(result);
        // The same message has to appear twice: once as the configuration error, and once in the
        // ordinary notice for a failed read, which shows that the normal fallback was still taken.
        QVERIFY(logs.contains(QStringLiteral("Cloud Firestore configuration error (check the project id and base URL): ") +
                              message));
        QVERIFY(logs.contains(QStringLiteral("Firestore fetch notice (likely offline): ") + message));
        QCOMPARE(result->shopName(), QStringLiteral("Stored Optics"));
        QCOMPARE(stored(prefkeys::shopNameSnake), QStringLiteral("Stored Optics"));
    }

    // A Firebase account whose REST record names another shop works in that shop; the role and
    // the link go into its document.
    void adminRecordWithABranch() {
        // Two shop names are in play: "Doc Optics" in the Firebase document and "Main Branch" in
        // the REST record of shop-9. The checks below tell by the name which source was used.
        const auto owner =
            testauth::createOwner(server, QStringLiteral("admin@shop.test"), QStringLiteral("secret-1"), true,
                                  Json{{"email", "admin@shop.test"}, {"shopName", "Doc Optics"}});
        QVERIFY(!owner.uid.isEmpty());
        const AuthResult signedIn =
            QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password));
        QVERIFY(signedIn.ok());
        // The subscription is a JSON object here and a text in the staff rows; the permissions
        // must come out of both forms alike.
        QVERIFY(answerGets(server, QStringLiteral("/api/users/") + owner.uid, 200,
                       Json{{"id", owner.uid.toStdString()},
                            {"account_type", "admin"},
                            {"branch_id", "shop-9"},
                            {"subscription", Json{{"permissions", {{"POS", true}}}}}}));
        // This record spells the number shop_contact, where the record of owner-9 has
        // shop_contact_number. Both have to end up under the same stored key.
        QVERIFY(answerGets(server, QStringLiteral("/api/users/shop-9"), 200,
                       Json{{"id", "shop-9"},
                            {"account_type", "owner"},
                            {"shop_name", "Main Branch"},
                            {"shop_address", "1 Canal Road"},
                            {"shop_contact", "042-111"},
                            {"email", "main@shop.test"}}));

        const auto result = runSetUp(signedIn.user);
        QVERIFY(result);
        QCOMPARE(result->shopName(), QStringLiteral("Doc Optics")); // the document as read
        QCOMPARE(stored(prefkeys::uid), owner.uid);
        // Only uid still names the admin; the other two ids follow branch_id to shop-9, so the
        // shop's data is used.
        QCOMPARE(stored(prefkeys::userId), QStringLiteral("shop-9"));
        QCOMPARE(stored(prefkeys::ownerId), QStringLiteral("shop-9"));
        QCOMPARE(stored(prefkeys::accountType), QStringLiteral("admin"));
        QCOMPARE(stored(prefkeys::staffPermissions), QStringLiteral(R"({"POS":true})"));
        // The store takes the linked shop's details although the result above still shows the name
        // from the admin's own document.
        QCOMPARE(stored(prefkeys::shopName), QStringLiteral("Main Branch"));
        QCOMPARE(stored(prefkeys::shopAddress), QStringLiteral("1 Canal Road"));
        QCOMPARE(stored(prefkeys::shopContactNumber), QStringLiteral("042-111"));
        QCOMPARE(stored(prefkeys::shopEmail), QStringLiteral("main@shop.test"));

        // The merge into the owner document is not waited for; it lands shortly.
        Json fields;
        // The macro evaluates the expression again until it holds or five seconds pass. The comma
        // operator first reads the document into fields and then tests it, so fields holds the
        // matching version for the checks that follow. The outer parentheses keep the macro from
        // splitting the expression at its commas.
        QTRY_VERIFY_WITH_TIMEOUT((fields = QCoro::waitFor(FirestoreClient::instance().getDocument(
                                                              QStringLiteral("users"), owner.uid))
                                               .data,
                                  json::text(fields, "account_type") == QLatin1String("admin")),
                                 5000);
        QCOMPARE(json::text(fields, "branch_id"), QStringLiteral("shop-9"));
        // A merge and not a replacement: the role and the link are added, and the name that was
        // there before stays.
        QCOMPARE(json::text(fields, "shopName"), QStringLiteral("Doc Optics"));
    }

    // Owners are governed by Firebase: no REST record yet does not end their session.
    void ownerWithoutRecordKeepsTheSession() {
        // No answer is set up for this user's REST record, which is the case that ends a staff
        // session. The shop details are in the document only, so finding them in the store shows
        // that they were taken from there.
        const auto owner =
            testauth::createOwner(server, QStringLiteral("new@shop.test"), QStringLiteral("secret-1"), true,
                                  Json{{"email", "new@shop.test"},
                                       {"shopName", "New Optics"},
                                       {"shopAddress", "5 Street"},
                                       {"shopContactNumber", "0311"}});
        const AuthResult signedIn =
            QCoro::waitFor(FirebaseAuth::instance().signInWithEmailAndPassword(owner.email, owner.password));
        QVERIFY(signedIn.ok());
        const auto result = runSetUp(signedIn.user);
        QVERIFY(result);
        QCOMPARE(result->shopName(), QStringLiteral("New Optics"));
        QCOMPARE(stored(prefkeys::userId), owner.uid);
        QCOMPARE(stored(prefkeys::accountType), QStringLiteral("owner"));
        QCOMPARE(stored(prefkeys::shopAddress), QStringLiteral("5 Street"));
        // The document has only shopContactNumber; its value must also reach the second contact
        // key.
        QCOMPARE(stored(prefkeys::shopContact), QStringLiteral("0311"));
        QCOMPARE(stored(prefkeys::shopEmail), QStringLiteral("new@shop.test"));
    }
};

// The test class is declared in this source file with Q_OBJECT, so the moc output has to be
// included here, after the class, for the program to link.
QRD_TEST_MAIN(TestSessionSetup)
#include "test_session_setup.moc"
