// Who may reach what on the local backend: credentials, shops, roles and staff permissions, and
// writes that arrive more than once.
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/json.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "platform/firebase_auth.h"
#include "platform/firebase_credentials.h"
#include "services/repairing_service.h"
#include "support/app_fixture.h"
#include "support/http_answer.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// These spellings become the member names of the permission map that is sent to the backend.
// permissionMap walks this list and not its argument, so a permission missing here would be
// dropped without a word when a test grants it.
const char* const kPermissionNames[] = {"Dashboard", "Add Customer", "Search Customer", "Repairing", "POS", "Stock Control"};


// Waits for the reply in a local event loop, copies out status, body and parsed JSON, and then
// gives the reply up for deletion: the caller must not touch it afterwards. The loop also quits
// after 15 seconds, and a reply that has no HTTP status by then gives status 0.
HttpAnswer finish(QNetworkReply* reply) {
    // A reply that has already finished has sent its signal, so a loop started now would sit out
    // the full 15 seconds. This can happen in twoRequestsWithOneKeyAtOnceMakeOneRecord, where the
    // second reply may end while the first is being waited for.
    if (!reply->isFinished()) {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    // With exceptions switched off, a body that is no JSON gives a discarded value instead of
    // throwing, so status and raw can still be compared for such answers.
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return a;
}

// An empty token leaves the Authorization header out altogether, which is a different case from a
// header with a bad token. The idempotency key is likewise sent only when one is given.
QNetworkRequest request(const QString& url, const QString& token, const QByteArray& idempotencyKey = {}) {
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!idempotencyKey.isEmpty()) req.setRawHeader("Idempotency-Key", idempotencyKey);
    return req;
}

// The permission map of a staff account: the named permissions granted, the others not.
Json permissionMap(const QStringList& granted) {
    Json out = Json::object();
    // Every known name is written, the refused ones as false: granting just "POS" gives a map with
    // POS true and the other five false. Sending such a map therefore takes away what an earlier
    // one gave.
    for (const char* name : kPermissionNames) out[name] = granted.contains(QLatin1String(name));
    return out;
}

// The permissions travel as text, not as a nested object: the inner object is serialised first and
// the result wrapped in a JSON string. A body thus holds "subscription": "{...}" with the quotes
// inside escaped.
Json subscription(const Json& permissions) {
    return Json(json::dumpBytes(Json{{"permissions", permissions}, {"joiningDate", "2026-12-01T09:00:00.000"}}).toStdString());
}

// Tells whether access was denied, not whether the request worked. A 400 or 404 counts as let
// through, which lets the path tables send requests whose record is gone or whose body is
// incomplete and still learn if the permission opened the path.
bool refused(int status) { return status == 401 || status == 403; }

} // namespace

// One backend serves the whole class and is reset between test functions, while the application's
// side is built anew before each data row. Most tests speak plain HTTP through as(), with a token
// of their choice; the others go through ApiService and SyncService to see how the application
// itself takes the same answers.
class TestAccess : public QObject {
    Q_OBJECT
    TestServer server;
    // Made in init and dropped in cleanup, so preferences, credentials and queue entries written
    // through the application's singletons are set up by the test that needs them.
    std::unique_ptr<AppFixture> fx;
    // The tests' own network access, apart from the application's client: a request sent here
    // carries the token the test passes in, whatever session the application holds at that moment.
    QNetworkAccessManager nam;

    QString url(const QString& path) const { return server.baseUrl() + path; }

    // Sends one request and waits for its answer. An empty token means no credentials at all; `on`
    // sends the request to another backend than the shared one, as the test with short-lived
    // tokens needs.
    HttpAnswer as(const QString& token, const QByteArray& method, const QString& path, const QByteArray& body = {},
              TestServer* on = nullptr) {
        const QString base = (on ? on : &server)->baseUrl();
        // A write without a body still says so (Content-Length: 0), as the application's do.
        const bool read = method == "GET" || method == "DELETE";
        QNetworkReply* reply = read && body.isEmpty() ? nam.sendCustomRequest(request(base + path, token), method)
                                                      : nam.sendCustomRequest(request(base + path, token), method, body);
        return finish(reply);
    }
    // Literal bodies are wrapped in QByteArray at the call, because a bare string literal converts
    // to QByteArray as well as to Json and the compiler could not choose between the two
    // overloads.
    HttpAnswer as(const QString& token, const QByteArray& method, const QString& path, const Json& body) {
        return as(token, method, path, json::dumpBytes(body));
    }
    // A shop and its owner share one id here: the token for "shop-a" is that of the account whose
    // record is /api/users/shop-a, and records name the shop with the same text in user_id.
    QString owner(const QString& shop) { return server.tokenFor(shop); }

    // A staff (or admin) account of `shop`, made by its owner; answers its session token and id.
    QString staff(const QStringList& granted, QString* idOut = nullptr, const QString& role = QStringLiteral("staff"),
                  const QString& shop = QStringLiteral("shop-a"), TestServer* on = nullptr) {
        static int n = 0;
        const QString email = QStringLiteral("staff%1@shop.test").arg(++n);
        Json body = Json::object();
        body["accountType"] = role.toStdString();
        // The account is tied to its shop through branchId; parentId is sent as null, the same
        // shape that the rows for the staff form use.
        body["parentId"] = nullptr;
        body["branchId"] = shop.toStdString();
        body["shopName"] = "Sam";
        body["email"] = email.toStdString();
        body["shopContactNumber"] = "0300";
        body["subscription"] = subscription(permissionMap(granted));
        body["password"] = "secret-1";
        TestServer& s = on ? *on : server;
        // The request carries the token of the owner of `shop`, not of a fixed shop: an account
        // for shop-b has to come from shop-b's owner, since another shop's owner is refused.
        const HttpAnswer created = as(s.tokenFor(shop), "POST", QStringLiteral("/api/users"), json::dumpBytes(body), &s);
        // QVERIFY and QCOMPARE leave a function with a plain return, which does not fit one that
        // answers a string. A failed creation is therefore printed here, and the test fails at its
        // own checks later.
        if (created.status != 201) qWarning("staff not created: %d %s", created.status, created.raw.constData());
        // The answer to a creation holds the new record under "data", while reading an account
        // gives its members at the top level, as the tests that read /api/users/ with an id show.
        if (idOut) *idOut = json::text(created.json["data"], "id");
        // Signing in goes without a token. The password has to be the one given above, and tests
        // that change it later sign in by themselves instead of calling this helper again.
        const HttpAnswer login = as(QString(), "POST", QStringLiteral("/api/users/login"),
                                json::dumpBytes(Json{{"email", email.toStdString()}, {"password", "secret-1"}}), &s);
        return json::text(login.json, "token");
    }

    // One record of each kind in shop-a, under known ids.
    void seedShopA() {
        const QString a = owner(QStringLiteral("shop-a"));
        // The ids are what the path tables address later: "/api/prescriptions/o1",
        // "/api/repairing/r1", "/api/vendors/ledger/vl1". The counts matter too: each kind has
        // exactly one record, so a list of 2 means one was added and 0 means one was lost. The
        // vendor comes before the ledger entry that names it.
        const QList<std::pair<QString, const char*>> records{
            {QStringLiteral("/api/prescriptions"), R"({"id":"o1","user_id":"shop-a","name":"Ali","balance":500})"},
            {QStringLiteral("/api/repairing"), R"({"id":"r1","user_id":"shop-a","name":"Ali"})"},
            {QStringLiteral("/api/sales"), R"({"id":"s1","user_id":"shop-a","type":"product","amount":100})"},
            {QStringLiteral("/api/inventory/frames"), R"({"id":"f1","user_id":"shop-a","brand":"Ray","stock_quantity":3})"},
            {QStringLiteral("/api/inventory/lens"), R"({"id":"l1","user_id":"shop-a","sph":"-1.00","quantity":4})"},
            {QStringLiteral("/api/inventory/products"), R"({"id":"pr1","user_id":"shop-a","name":"Case"})"},
            {QStringLiteral("/api/inventory/contact-lenses"), R"({"id":"cl1","user_id":"shop-a","brand":"Acu"})"},
            {QStringLiteral("/api/vendors"), R"({"id":"v1","user_id":"shop-a","name":"Lab"})"},
            {QStringLiteral("/api/vendors/ledger"), R"({"id":"vl1","user_id":"shop-a","vendor_id":"v1","transaction_type":"Payment","amount":5.0})"},
        };
        // A failed check leaves just this helper; the calling test runs on, already marked as
        // failed, and its later failures may only be the result of the missing record.
        for (const auto& [path, body] : records) QCOMPARE(as(a, "POST", path, QByteArray(body)).status, 201);
    }

    // The rows of the path tables share one set-up per test function: accounts are slow to make
    // (their passwords are hashed) and those rows only need what the first one made.
    QString m_setUpFor;
    // Holds two entries for an account: its token under the name and its id under the name with
    // "#id" added, for instance "staff" and "staff#id". It is emptied together with the backend,
    // because the accounts behind these tokens are gone then.
    QHash<QString, QString> m_shared;
    bool sharedSetUp(const QString& function) const {
        // Functions are matched by their name as text. A renamed slot must be renamed here as
        // well: otherwise init resets the backend before each of its rows and leaves out the seed,
        // the owner's record and the gateway state that those rows count on.
        return function == QLatin1String("eachPermissionOpensItsScreensPaths") ||
               function == QLatin1String("withoutPermissionsOnlyTheSessionRemains") ||
               function == QLatin1String("managersOnlyPaths");
    }
    // A staff account of shop-a made once per test function under `name`; `id` gets its id.
    QString sharedStaff(const QString& name, const QStringList& granted, const QString& role = QStringLiteral("staff"),
                        QString* id = nullptr) {
        // The first call under a name makes the account, and its permissions and role hold from
        // then on: later calls with the same name get the stored token, whatever they pass. Use
        // another name for another role or set of permissions.
        if (!m_shared.contains(name)) {
            QString madeId;
            m_shared.insert(name, staff(granted, &madeId, role));
            m_shared.insert(name + QStringLiteral("#id"), madeId);
        }
        // The id comes from the stored entry, so a row that finds the account already made gets it
        // as well as the row that made it.
        if (id) *id = m_shared.value(name + QStringLiteral("#id"));
        return m_shared.value(name);
    }
    // Replaces the account's whole permission map, as its owner would on the staff form. The
    // account's token stays as it is: the backend judges the next request made with it by the new
    // map, so a test can switch permissions without signing in again.
    void setPermissions(const QString& id, const QStringList& granted) {
        Json change = Json::object();
        change["subscription"] = subscription(permissionMap(granted));
        QCOMPARE(as(owner(QStringLiteral("shop-a")), "PUT", QStringLiteral("/api/users/") + id, change).status, 200);
    }

    // Reads the "total" member of a list's answer, not the number of rows on the page. An answer
    // without it, such as a refusal, gives -1 and so cannot pass for an empty list.
    int countOf(const QString& token, const QString& path) {
        return static_cast<int>(as(token, "GET", path).json.value("total", -1));
    }

private slots:
    // Runs once, before the first test. init only resets this backend, so a start that fails here
    // ends the run of the class.
    void initTestCase() { QVERIFY(server.start()); }
    // Runs before each data row, not just before each function. The order counts: the fixture is
    // renewed and pointed at the backend in every case, and only then may a row that shares its
    // set-up return early and keep the backend's data.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        const QString function = QString::fromLatin1(QTest::currentTestFunction());
        // From the second row of a path table on, the backend keeps what earlier rows did to it.
        // Such rows may find a record changed or deleted, which is why they look at access and not
        // at the stored data.
        if (function == m_setUpFor && sharedSetUp(function)) return;
        QVERIFY(server.reset());
        // Noted only after the reset succeeded. If the reset fails, QVERIFY returns before this
        // line and the next row of the same function tries the whole set-up again.
        m_setUpFor = function;
        m_shared.clear();
        if (sharedSetUp(function)) {
            seedShopA();
            // The owner's own account record is needed besides the seeded ones: the row that reads
            // /api/users/shop-a as staff expects a 2xx answer.
            QCOMPARE(as(owner(QStringLiteral("shop-a")), "POST", QStringLiteral("/api/users"),
                        QByteArray(R"({"id":"shop-a","accountType":"owner","shopName":"A"})"))
                         .status,
                     201);
            // The shop's phone link is set directly through the test control path, so no row has
            // to go through linking by code first. The answer must contain "true", otherwise the
            // gateway rows would run against an unlinked shop.
            QVERIFY(server.control("POST", QStringLiteral("whatsapp/state"),
                                   R"({"shop_id":"shop-a","status":"CONNECTED","is_active":true})")
                        .contains("true"));
        }
    }
    // The credentials are signed out while the fixture still exists, and only then is the fixture
    // dropped. Swapped, the sign-out would run after the application's side was taken down.
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // --- credentials -------------------------------------------------------------------------

    void withoutAValidTokenNothingIsServed_data() {
        // The authorization column holds the complete header value, empty for no header, because
        // the rows also vary the scheme and not just the token.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<QByteArray>("body");
        const QByteArray order = R"({"user_id":"shop-a","name":"X"})";
        QTest::newRow("list, no header") << QByteArray("GET") << "/api/prescriptions?user_id=shop-a" << QByteArray() << QByteArray();
        QTest::newRow("write, no header") << QByteArray("POST") << "/api/prescriptions" << QByteArray() << order;
        QTest::newRow("not a bearer") << QByteArray("POST") << "/api/prescriptions" << QByteArray("Basic c2hvcC1hOng=") << order;
        QTest::newRow("unknown token") << QByteArray("POST") << "/api/prescriptions" << QByteArray("Bearer nonsense") << order;
        // "FORGED" is no header value but a mark: the test replaces it with a valid token that has
        // one character changed. The token has to come from the running backend, so it is made in
        // the test and not in this table.
        QTest::newRow("forged signature") << QByteArray("POST") << "/api/prescriptions" << QByteArray("FORGED") << order;
        QTest::newRow("deletion") << QByteArray("DELETE") << "/api/prescriptions/o1?user_id=shop-a" << QByteArray() << QByteArray();
        QTest::newRow("user record") << QByteArray("GET") << "/api/users/shop-a" << QByteArray() << QByteArray();
        QTest::newRow("new user") << QByteArray("POST") << "/api/users" << QByteArray()
                                  << QByteArray(R"({"id":"shop-a","accountType":"owner"})");
        QTest::newRow("device") << QByteArray("POST") << "/api/device/register" << QByteArray()
                                << QByteArray(R"({"user_id":"shop-a","device_id":"d"})");
        QTest::newRow("gateway status") << QByteArray("GET") << "/api/whatsapp/status/shop-a" << QByteArray() << QByteArray();
        QTest::newRow("gateway send") << QByteArray("POST") << "/api/whatsapp/send" << QByteArray()
                                      << QByteArray(R"({"shop_id":"shop-a","phone_number":"923001234567","message":"hi"})");
        QTest::newRow("gateway unlink") << QByteArray("POST") << "/api/whatsapp/disconnect/shop-a" << QByteArray() << QByteArray();
        // Even the health path is closed without a token. The paths that are open to anyone have
        // their own table in exemptPathsNeedNoToken_data.
        QTest::newRow("health") << QByteArray("GET") << "/api/health" << QByteArray() << QByteArray();
    }
    void withoutAValidTokenNothingIsServed() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, authorization);
        QFETCH(QByteArray, body);
        // The shop gets real records and a linked phone first. Without them a request that slipped
        // through could go unseen: a deletion needs something to delete, and unlinking needs a
        // link.
        seedShopA();
        QVERIFY(server.control("POST", QStringLiteral("whatsapp/state"),
                               R"({"shop_id":"shop-a","status":"CONNECTED","is_active":true})")
                    .contains("true"));
        if (authorization == "FORGED") {
            QByteArray token = owner(QStringLiteral("shop-a")).toUtf8();
            // Changes the last character but one, to 'A' or, if it is 'A' already, to 'B', so the
            // token differs in every case. In base64 text the very last character may carry bits
            // that decoding drops, and a change there could leave the decoded bytes as they were.
            token[token.size() - 2] = token[token.size() - 2] == 'A' ? 'B' : 'A';
            authorization = "Bearer " + token;
        }
        // Built by hand and not with request(), which puts "Bearer " before whatever it is given;
        // the rows with another scheme need the header exactly as written.
        QNetworkRequest req{QUrl(url(path))};
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        if (!authorization.isEmpty()) req.setRawHeader("Authorization", authorization);
        const HttpAnswer a = finish(method == "GET" || method == "DELETE" ? nam.sendCustomRequest(req, method)
                                                                       : nam.sendCustomRequest(req, method, body));
        QCOMPARE(a.status, 401);
        // The refusal may hold a message and nothing else. Checking the size as well as the member
        // catches an answer that adds details about the record or the account that was asked for.
        QVERIFY2(a.json.is_object() && a.json.size() == 1 && a.json["message"].is_string(), a.raw.constData());

        // Nothing changed.
        const QString a1 = owner(QStringLiteral("shop-a"));
        // One order means that neither the POST rows (which would make it 2) nor the deletion row
        // (which would make it 0) had an effect.
        QCOMPARE(countOf(a1, QStringLiteral("/api/prescriptions?user_id=shop-a")), 1);
        // The seed leaves out the owner's account record, so an account_type in this answer would
        // mean that the "new user" row had created it.
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/users/shop-a")).json.contains("account_type"), false);
        QCOMPARE(json::text(as(a1, "GET", QStringLiteral("/api/whatsapp/status/shop-a")).json, "status"),
                 QStringLiteral("CONNECTED"));
        // "hi" is the text that the "gateway send" row tries to send; the list of messages is read
        // through the control path, so it shows what was handed on and not what the API chose to
        // answer.
        QVERIFY(!server.control("GET", QStringLiteral("whatsapp/messages")).contains("hi"));
    }

    void exemptPathsNeedNoToken_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // A failed sign-in is answered with 200, so the status says nothing about success here;
        // staffAccountsAreMadeByManagersOfTheShop reads the isStaff member to tell the two apart.
        QTest::newRow("staff login") << QByteArray("POST") << "/api/users/login"
                                     << QByteArray(R"({"email":"nobody@shop.test","password":"x"})") << 200;
        QTest::newRow("identity toolkit") << QByteArray("POST") << "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"
                                          << QByteArray(R"({"email":"new@shop.test","password":"secret-1"})") << 200;
        // The 400 is a complaint about the refresh token in the body. It shows that the request
        // got past the check for credentials, which is what this table is about.
        QTest::newRow("secure token") << QByteArray("POST") << "/securetoken.googleapis.com/v1/token?key=k"
                                      << QByteArray("grant_type=refresh_token&refresh_token=r") << 400;
        // -1 stands for "no fixed status": the test then accepts anything except a refusal or no
        // answer, since a missing manifest is no matter of access.
        QTest::newRow("update manifest") << QByteArray("GET") << "/updates/version.json" << QByteArray() << -1;
        QTest::newRow("e-mail action page") << QByteArray("GET") << "/__/auth/action?mode=verifyEmail&oobCode=x" << QByteArray()
                                            << -1;
    }
    void exemptPathsNeedNoToken() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const HttpAnswer a = as(QString(), method, path, body);
        // Status 0 is ruled out along with 401 and 403, because it is what finish gives when no
        // HTTP answer came; a dead backend would otherwise pass as an open path.
        if (status >= 0) QCOMPARE(a.status, status);
        else QVERIFY2(a.status != 401 && a.status != 403 && a.status != 0, qPrintable(QString::number(a.status)));
    }

    void expiredCredentialsAreRefused() {
        // A backend of its own, since token lifetimes are set when it starts and its clock is
        // moved forward later. Doing that to the shared one would reach into the other tests.
        TestServer shortLived;
        qputenv("QRD_SERVER_ID_TOKEN_TTL", "60");
        qputenv("QRD_SERVER_STAFF_TOKEN_TTL", "60");
        // The two variables are set just for this start and removed before its result is checked.
        // A QVERIFY in between would return on failure and leave them set for whatever is started
        // next.
        const bool started = shortLived.start();
        qunsetenv("QRD_SERVER_ID_TOKEN_TTL");
        qunsetenv("QRD_SERVER_STAFF_TOKEN_TTL");
        QVERIFY(started);
        const QString ownerToken = shortLived.tokenFor(QStringLiteral("shop-a"));
        QString staffId;
        const QString staffToken = staff({QStringLiteral("Search Customer")}, &staffId, QStringLiteral("staff"),
                                         QStringLiteral("shop-a"), &shortLived);
        QVERIFY(!staffToken.isEmpty());
        const QString list = QStringLiteral("/api/prescriptions?user_id=shop-a");
        // Both tokens are shown to work first, so that the 401 after the clock has moved can be
        // put down to their age: 61 seconds against a lifetime of 60.
        QCOMPARE(as(ownerToken, "GET", list, {}, &shortLived).status, 200);
        QCOMPARE(as(staffToken, "GET", list, {}, &shortLived).status, 200);

        QVERIFY(shortLived.advanceClock(61)); // the backend's test clock: no real waiting
        for (const QString& token : {ownerToken, staffToken}) {
            const HttpAnswer a = as(token, "GET", list, {}, &shortLived);
            QCOMPARE(a.status, 401);
            QVERIFY(a.json["message"].is_string());
        }

        // The application with the expired staff session: the refusal sends the user to sign-in
        // and the waiting writes stay for the next session.
        fx->setBackend(shortLived.baseUrl());
        // The application takes over the expired staff token. It does not learn of the expiry from
        // the token itself in this test, but from the backend's 401.
        QVERIFY(Credentials::instance().setStaffToken(staffToken));
        Preferences& prefs = Preferences::instance();
        prefs.setString(QLatin1String(prefkeys::uid), staffId);
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        // One write waits in the queue as if it had been made offline. Its body has no user_id,
        // which matters for the comparison at the end, where the replay has filled it in.
        prefs.appendToStringList(QLatin1String(prefkeys::offlineSyncQueue),
                                 ApiService::queueEntryText(QStringLiteral("/api/prescriptions/o1"), QStringLiteral("PUT"),
                                                            Json::parse(R"({"status":"completed"})"), 1000));
        const QStringList queued = prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue));
        // The spy is connected before the request, as it counts only what is emitted from then on.
        // The signal has to come exactly once for the one refused read.
        QSignalSpy rejected(&ApiService::instance(), &ApiService::sessionRejected);
        const ApiResponse r = QCoro::waitFor(ApiService::instance().get(list));
        QCOMPARE(r.status, 401);
        QVERIFY(r.fromServer());
        QCOMPARE(rejected.count(), 1);
        // 0 is the number of writes that were sent. A replay that took the 401 for a final answer
        // would drop the entry, and the user would lose the change by signing in too late.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        // It stays as it was sent (with the shop's id the replay filled in), under its key.
        Json sent = Json::parse(queued.value(0).toStdString());
        sent["body"]["user_id"] = "shop-a";
        QCOMPARE(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)), QStringList{json::dump(sent)});
    }

    // Follows an owner's session through the application's own Firebase client, from signing up
    // over a request with a fresh token to one with an expired token, and counts the refreshes in
    // the backend's request log.
    void expiredOwnerTokenIsRefreshedBeforeTheRequest() {
        Settings& s = Settings::instance();
        s.set(QStringLiteral("firebase_api_key"), QStringLiteral("test-key"));
        // Both Firebase addresses are led to the local backend, which answers under the same path
        // names. Signing up and refreshing thus appear in the same request log as the API calls,
        // in the order they arrived.
        s.set(QStringLiteral("firebase_auth_url"), server.baseUrl() + QStringLiteral("/identitytoolkit.googleapis.com/v1"));
        s.set(QStringLiteral("firebase_token_url"), server.baseUrl() + QStringLiteral("/securetoken.googleapis.com/v1"));
        // The seam owns the clock; the plain pointer is kept only to move the time later and is
        // good as long as no other clock is installed.
        auto* clock = new FakeClock;
        seams::setClock(std::unique_ptr<seams::Clock>(clock));
        FirebaseAuth auth;
        const AuthResult signedUp =
            QCoro::waitFor(auth.createUserWithEmailAndPassword(QStringLiteral("owner@shop.test"), QStringLiteral("secret-1")));
        QVERIFY2(signedUp.ok(), qPrintable(signedUp.code));
        installFirebaseCredentials(auth);
        // The shop id is the uid the sign-up gave, not "shop-a": the token belongs to the new
        // account, and a list for another shop would be refused.
        const QString shop = signedUp.user.uid;
        const QString list = QStringLiteral("/api/prescriptions?user_id=") + shop;
        // Counts requests to the token path in the log so far. It is a total and not a difference,
        // so the test expects 0 after the first read and 1 after the second.
        const auto refreshes = [&] {
            int n = 0;
            for (const Json& e : Json::parse(server.requestLog().toStdString()))
                if (json::text(e, "path") == QLatin1String("/securetoken.googleapis.com/v1/token")) ++n;
            return n;
        };

        QCOMPARE(QCoro::waitFor(ApiService::instance().get(list)).status, 200);
        QCOMPARE(refreshes(), 0);
        // An hour later by the application's clock the token has expired: the next request gets
        // a fresh one first and is served.
        clock->current = clock->current.addSecs(3700);
        const ApiResponse r = QCoro::waitFor(ApiService::instance().get(list));
        QCOMPARE(r.status, 200);
        QVERIFY(r.fromServer());
        // This count is the real proof. Only the application's clock was moved, not the backend's,
        // so the old token could still have been accepted there and a status of 200 alone would
        // not show that a refresh took place.
        QCOMPARE(refreshes(), 1);
        const Json log = Json::parse(server.requestLog().toStdString());
        // The list request is the last entry, so the refresh came before it and there was no
        // second try after a refusal. The log gives the path without its query, hence the
        // comparison with the bare path.
        QCOMPARE(json::text(log.back(), "path"), QStringLiteral("/api/prescriptions"));
        // The header must carry the token that the client holds now. A refresh whose result was
        // stored but not used for the waiting request would fail here.
        QCOMPARE(json::text(log.back()["headers"], "Authorization"),
                 QStringLiteral("Bearer ") + QCoro::waitFor(auth.getIdToken()).token);
        QVERIFY(auth.signOut());
    }

    // --- shops -------------------------------------------------------------------------------

    void anotherShopIsRefused_data() {
        // The rows are all sent with the token of shop-b's owner, a valid session. They name
        // shop-a in each place where a request can name a shop: the query, the path and the body.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("list") << QByteArray("GET") << "/api/prescriptions?user_id=shop-a" << QByteArray();
        // The caller's own shop comes first and the other one second. A check that looked at just
        // one of the two values could pass while the list was read with the other.
        QTest::newRow("key sent twice") << QByteArray("GET") << "/api/prescriptions?user_id=shop-b&user_id=shop-a" << QByteArray();
        QTest::newRow("deletion") << QByteArray("DELETE") << "/api/prescriptions/o1?user_id=shop-a" << QByteArray();
        QTest::newRow("new record") << QByteArray("POST") << "/api/prescriptions" << QByteArray(R"({"user_id":"shop-a","name":"X"})");
        // b1 is shop-b's own order, so access to the record is in order; what is refused is
        // handing it over to shop-a through user_id.
        QTest::newRow("changed record") << QByteArray("PUT") << "/api/prescriptions/b1" << QByteArray(R"({"user_id":"shop-a"})");
        QTest::newRow("staff list") << QByteArray("GET") << "/api/users?parent_id=shop-a" << QByteArray();
        QTest::newRow("device") << QByteArray("POST") << "/api/device/register" << QByteArray(R"({"user_id":"shop-a","device_id":"d"})");
        QTest::newRow("gateway status") << QByteArray("GET") << "/api/whatsapp/status/shop-a" << QByteArray();
        QTest::newRow("gateway send") << QByteArray("POST") << "/api/whatsapp/send"
                                      << QByteArray(R"({"shop_id":"shop-a","phone_number":"923001234567","message":"hi"})");
        QTest::newRow("gateway unlink") << QByteArray("POST") << "/api/whatsapp/disconnect/shop-a" << QByteArray();
        QTest::newRow("gateway link") << QByteArray("POST") << "/api/whatsapp/qr/shop-a" << QByteArray();
        QTest::newRow("gateway templates") << QByteArray("POST") << "/api/whatsapp/templates/shop-a" << QByteArray(R"({"receipt":"x"})");
        QTest::newRow("reminder run") << QByteArray("POST") << "/api/whatsapp/send-checkup-reminders/shop-a" << QByteArray();
    }
    // Sends the row's request as shop-b and expects 403 with a message, then reads both shops'
    // data as their owners to see that nothing moved, changed or was sent.
    void anotherShopIsRefused() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        seedShopA();
        const QString b = owner(QStringLiteral("shop-b"));
        // Made first so that the "changed record" row has a target that belongs to the caller.
        // Without it the answer could be that of a missing record instead of a refusal.
        QCOMPARE(as(b, "POST", QStringLiteral("/api/prescriptions"), QByteArray(R"({"id":"b1","user_id":"shop-b"})")).status, 201);
        QVERIFY(server.control("POST", QStringLiteral("whatsapp/state"),
                               R"({"shop_id":"shop-a","status":"CONNECTED","is_active":true,"phone_number":"923000000000"})")
                    .contains("true"));
        const HttpAnswer a = as(b, method, path, body);
        QCOMPARE(a.status, 403);
        QVERIFY(a.json["message"].is_string());

        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(countOf(a1, QStringLiteral("/api/prescriptions")), 1);
        // Together with the count above this covers the hand-over: b1 must still carry shop-b, and
        // shop-a must still have just its one order.
        QCOMPARE(json::text(as(b, "GET", QStringLiteral("/api/prescriptions/b1")).json, "user_id"), QStringLiteral("shop-b"));
        QCOMPARE(json::text(as(a1, "GET", QStringLiteral("/api/whatsapp/status/shop-a")).json, "status"),
                 QStringLiteral("CONNECTED"));
        // Looks for the exact text that the "gateway templates" row tries to store. Default
        // templates may be present, so the test cannot ask for an empty answer.
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/whatsapp/templates/shop-a")).raw.contains("\"receipt\":\"x\""), false);
        QVERIFY(!server.control("GET", QStringLiteral("whatsapp/messages")).contains("hi"));
    }

    // The bulk import is a multipart form, where the shop is named in a form field and not in a
    // query or a JSON body. It needs its own test, as the table above sends its bodies as JSON.
    void bulkImportIntoAnotherShopIsRefused() {
        const QString b = owner(QStringLiteral("shop-b"));
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [&](const QByteArray& name, const QByteArray& value) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"" + name + "\""));
            part.setBody(value);
            multi->append(part);
        };
        field("category", "products");
        field("user_id", "shop-a");
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray(R"(form-data; name="file"; filename="p.xlsx")"));
        // The content is deliberately no workbook. An import that read the file before judging the
        // shop would complain about the file, so a 403 shows which check came first.
        file.setBody("PK not a workbook");
        multi->append(file);
        // No content type is set, because QNetworkAccessManager writes the multipart one with its
        // boundary itself. request() would put JSON there, so it is not used.
        QNetworkRequest req{QUrl(url(QStringLiteral("/api/inventory/bulk-import")))};
        req.setRawHeader("Authorization", "Bearer " + b.toUtf8());
        QNetworkReply* reply = nam.post(req, multi);
        // The multipart object must live until the upload is done. As a child of the reply it
        // does, and goes with it when finish has the reply deleted; the reply exists only after
        // post, hence the order.
        multi->setParent(reply);
        const HttpAnswer a = finish(reply);
        QCOMPARE(a.status, 403);
    }

    void anotherShopsRecordAnswersLikeAMissingOne_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path"); // "%1" stands for the id
        // The id has a column of its own so that the test can build the same path twice, once with
        // the real id and once with one that does not exist. "staff" is replaced by the id of an
        // account made in the test.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("order") << QByteArray("GET") << "/api/prescriptions/%1" << "o1" << QByteArray();
        QTest::newRow("order, own shop named") << QByteArray("GET") << "/api/prescriptions/%1?user_id=shop-b" << "o1" << QByteArray();
        QTest::newRow("order changed") << QByteArray("PUT") << "/api/prescriptions/%1" << "o1" << QByteArray(R"({"name":"Zed"})");
        QTest::newRow("order patched") << QByteArray("PATCH") << "/api/prescriptions/%1" << "o1" << QByteArray(R"({"name":"Zed"})");
        QTest::newRow("order deleted") << QByteArray("DELETE") << "/api/prescriptions/%1?user_id=shop-b" << "o1" << QByteArray();
        QTest::newRow("repair deleted") << QByteArray("DELETE") << "/api/repairing/%1" << "r1" << QByteArray();
        QTest::newRow("frame") << QByteArray("GET") << "/api/inventory/frames/%1" << "f1" << QByteArray();
        QTest::newRow("vendor") << QByteArray("PUT") << "/api/vendors/%1" << "v1" << QByteArray(R"({"name":"Zed"})");
        QTest::newRow("sale deleted") << QByteArray("DELETE") << "/api/sales/%1" << "s1" << QByteArray();
        QTest::newRow("account") << QByteArray("GET") << "/api/users/%1" << "staff" << QByteArray();
        QTest::newRow("account changed") << QByteArray("PUT") << "/api/users/%1" << "staff" << QByteArray(R"({"shopName":"Zed"})");
        QTest::newRow("shop owner's account") << QByteArray("GET") << "/api/users/%1" << "shop-a" << QByteArray();
    }
    // Sends the same request as shop-b for a record of shop-a and for an id that exists nowhere,
    // and wants the two answers equal byte for byte. A difference would tell shop-b that the id is
    // in use elsewhere.
    void anotherShopsRecordAnswersLikeAMissingOne() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, id);
        QFETCH(QByteArray, body);
        seedShopA();
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), QByteArray(R"({"id":"shop-a","accountType":"owner","shopName":"A"})"))
                     .status,
                 201);
        QString staffId;
        staff({QStringLiteral("POS")}, &staffId);
        if (id == QLatin1String("staff")) id = staffId;
        const QString target = path.arg(id);
        // The snapshot is read by shop-a's owner without the query:
        // "/api/prescriptions/o1?user_id=shop-b" becomes "/api/prescriptions/o1". With the query
        // left in, the owner would name a foreign shop and be refused.
        const QByteArray before = as(a1, "GET", target.section('?', 0, 0)).raw;

        const QString b = owner(QStringLiteral("shop-b"));
        const HttpAnswer other = as(b, method, target, body);
        // The row's method and body are the same as above, so nothing but the id can make the two
        // answers differ.
        const HttpAnswer missing = as(b, method, path.arg(QStringLiteral("no-such-id")), body);
        QCOMPARE(other.status, missing.status);
        QCOMPARE(other.raw, missing.raw);
        // Two forms of "not there" are accepted: 404, and a 200 whose body has no account_type.
        // Equality alone would not do, since two equal answers could both be wrong.
        QVERIFY(other.status == 404 || (other.status == 200 && !other.json.contains("account_type")));
        QCOMPARE(as(a1, "GET", target.section('?', 0, 0)).raw, before); // untouched
    }

    void listsHoldOnlyTheCallersShop() {
        seedShopA();
        const QString b = owner(QStringLiteral("shop-b"));
        // The body leaves user_id out on purpose; the checks below see which shop the backend
        // filled in.
        QCOMPARE(as(b, "POST", QStringLiteral("/api/prescriptions"), QByteArray(R"({"id":"b1","name":"Bo"})")).status, 201);
        const HttpAnswer list = as(b, "GET", QStringLiteral("/api/prescriptions"));
        QCOMPARE(list.json["total"], Json(1));
        QCOMPARE(json::text(list.json["data"][0], "id"), QStringLiteral("b1"));
        // A record sent without its shop belongs to the sender's.
        QCOMPARE(json::text(list.json["data"][0], "user_id"), QStringLiteral("shop-b"));

        QCOMPARE(countOf(owner(QStringLiteral("shop-a")), QStringLiteral("/api/prescriptions")), 1);
        // shop-a has one record behind each of these lists. Two entries go further than the plain
        // list: the product search asks for "Case", the very name of shop-a's product, and the
        // contact lens list names the caller's own shop.
        for (const char* path : {"/api/repairing", "/api/sales", "/api/inventory/frames", "/api/inventory/lens", "/api/vendors",
                                 "/api/vendors/ledger", "/api/inventory/products?q=Case", "/api/inventory/contact-lenses?user_id=shop-b"})
            QCOMPARE(countOf(b, QString::fromLatin1(path)), 0);
    }

    // --- accounts ----------------------------------------------------------------------------

    void firstSignInCreatesOnlyTheOwnersOwnRecord_data() {
        // The account "new-owner" has a valid token but no record yet, as after a first sign-in.
        // The bodies differ in whose record they would make, in the role, and in the links to
        // another shop.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("own record") << QByteArray(R"({"id":"new-owner","email":"n@shop.test","accountType":"owner"})") << 201;
        QTest::newRow("another account's") << QByteArray(R"({"id":"shop-a","accountType":"owner"})") << 403;
        QTest::newRow("as staff") << QByteArray(R"({"id":"new-owner","accountType":"staff"})") << 403;
        QTest::newRow("as admin") << QByteArray(R"({"id":"new-owner","accountType":"admin"})") << 403;
        QTest::newRow("in another shop") << QByteArray(R"({"id":"new-owner","accountType":"owner","branchId":"shop-a"})") << 403;
        // The link is spelled parent_id here, while the row before uses branchId in camel case:
        // both ways of tying the new account to an existing shop have to be refused.
        QTest::newRow("linked by parent") << QByteArray(R"({"id":"new-owner","accountType":"owner","parent_id":"shop-a"})") << 403;
    }
    void firstSignInCreatesOnlyTheOwnersOwnRecord() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QString token = owner(QStringLiteral("new-owner"));
        QCOMPARE(as(token, "POST", QStringLiteral("/api/users"), body).status, status);
        // No owner record is made for shop-a in this test, so one with an account_type could only
        // come from the row that tries to create it.
        const QString a1 = owner(QStringLiteral("shop-a"));
        QVERIFY(!as(a1, "GET", QStringLiteral("/api/users/shop-a")).json.contains("account_type"));
    }

    void accountChanges_data() {
        QTest::addColumn<QString>("who");    // "owner", "admin", "staff", "other owner"
        QTest::addColumn<QString>("target"); // "self", "staff", "owner"
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("staff renames itself") << "staff" << "self" << QByteArray(R"({"shopName":"Sam B"})") << 200;
        QTest::newRow("staff makes itself admin") << "staff" << "self" << QByteArray(R"({"accountType":"admin"})") << 403;
        // The same member in its other spelling. A check for accountType alone would let this body
        // through, and the account would have a new role.
        QTest::newRow("staff, snake case") << "staff" << "self" << QByteArray(R"({"account_type":"owner"})") << 403;
        QTest::newRow("staff moves shop") << "staff" << "self" << QByteArray(R"({"branchId":"shop-b"})") << 403;
        // An explicit null counts as a change just like another shop's id: without its link the
        // account would no longer belong under its owner.
        QTest::newRow("staff drops its link") << "staff" << "self" << QByteArray(R"({"branchId":null})") << 403;
        QTest::newRow("staff sets a password") << "staff" << "self" << QByteArray(R"({"password":"secret-2"})") << 403;
        QTest::newRow("staff edits a colleague") << "staff" << "staff" << QByteArray(R"({"shopName":"X"})") << 403;
        QTest::newRow("staff edits the owner") << "staff" << "owner" << QByteArray(R"({"currency":"AED"})") << 403;
        QTest::newRow("owner edits itself") << "owner" << "self" << QByteArray(R"({"currency":"AED","countryCode":"971"})") << 200;
        QTest::newRow("owner demotes itself") << "owner" << "self" << QByteArray(R"({"accountType":"staff"})") << 403;
        QTest::newRow("owner joins a shop") << "owner" << "self" << QByteArray(R"({"branchId":"shop-b"})") << 403;
        // This body repeats the role and the shop that the account has already, as a form that
        // sends its whole content does. Only a differing value is refused, which the rows with
        // "admin" and "shop-b" show.
        QTest::newRow("owner edits staff") << "owner" << "staff"
                                          << QByteArray(R"({"accountType":"staff","parentId":null,"branchId":"shop-a","shopName":"Sue"})")
                                          << 200;
        // Roles are given when an account is made: the staff form writes "staff" for every
        // account it edits, which must never demote an admin, nor promote staff by a stray member.
        QTest::newRow("owner promotes staff") << "owner" << "staff" << QByteArray(R"({"accountType":"admin"})") << 403;
        QTest::newRow("staff form over an admin") << "owner" << "admin"
                                                 << QByteArray(R"({"accountType":"staff","parentId":null,"branchId":"shop-a","shopName":"Ada"})")
                                                 << 403;
        QTest::newRow("owner sends staff away") << "owner" << "staff" << QByteArray(R"({"branchId":"shop-b"})") << 403;
        QTest::newRow("admin edits staff") << "admin" << "staff" << QByteArray(R"({"shopName":"Sue"})") << 200;
        // The shop's admin keeps the shop profile: the owner's profile members, nothing that
        // decides who the owner is.
        QTest::newRow("admin edits the owner") << "admin" << "owner" << QByteArray(R"({"shopName":"Mine"})") << 200;
        // Sends the whole profile with both spellings of its members and the owner's own id. The
        // id changes nothing, so its presence must not turn the save into a refusal.
        QTest::newRow("admin saves the shop profile") << "admin" << "owner"
            << QByteArray(R"({"id":"shop-a","shopName":"Mine","shop_name":"Mine","email":"o@shop.test","shopContactNumber":"1","shop_contact_number":"1","shop_contact":"1","shopAddress":"A","shop_address":"A","currency":"AED","countryCode":"971"})")
            << 200;
        QTest::newRow("admin demotes the owner") << "admin" << "owner" << QByteArray(R"({"accountType":"admin"})") << 403;
        QTest::newRow("admin links the owner") << "admin" << "owner" << QByteArray(R"({"branchId":"shop-b"})") << 403;
        QTest::newRow("admin sets the owner's password") << "admin" << "owner" << QByteArray(R"({"password":"secret-9"})") << 403;
        QTest::newRow("admin gives the owner permissions") << "admin" << "owner" << QByteArray(R"({"subscription":"{}"})") << 403;
        QTest::newRow("admin makes itself owner") << "admin" << "self" << QByteArray(R"({"accountType":"owner"})") << 403;
    }
    // Sets up an owner, two staff accounts and an admin in shop-a, picks the caller and the target
    // from the row, and sends the change. The second staff account is there so that staff can aim
    // at a colleague.
    void accountChanges() {
        QFETCH(QString, who);
        QFETCH(QString, target);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), QByteArray(R"({"id":"shop-a","accountType":"owner"})")).status, 201);
        QString staffId, colleagueId, adminId;
        const QString staffToken = staff({QStringLiteral("POS")}, &staffId);
        staff({QStringLiteral("POS")}, &colleagueId);
        const QString adminToken = staff({}, &adminId, QStringLiteral("admin"));
        const QString token = who == QLatin1String("owner") ? a1 : who == QLatin1String("admin") ? adminToken : staffToken;
        const QString selfId = who == QLatin1String("owner") ? QStringLiteral("shop-a") : who == QLatin1String("admin") ? adminId : staffId;
        // "staff" as a target depends on the caller: for a staff caller it is the colleague, for
        // the owner and the admin it is the first staff account. Without this the row "staff edits
        // a colleague" would be an edit of itself.
        const QString id = target == QLatin1String("self")    ? selfId
                           : target == QLatin1String("owner") ? QStringLiteral("shop-a")
                           : target == QLatin1String("admin") ? adminId
                           : who == QLatin1String("staff")    ? colleagueId
                                                              : staffId;
        const QByteArray before = as(a1, "GET", QStringLiteral("/api/users/") + id).raw;
        QCOMPARE(as(token, "PUT", QStringLiteral("/api/users/") + id, body).status, status);
        // For a refused change the record, read by the owner, must be the same text as before: a
        // body that is turned down for one member may not leave another one written.
        if (status == 403) QCOMPARE(as(a1, "GET", QStringLiteral("/api/users/") + id).raw, before);
    }

    // --- Staff & Branches: the list, passwords and removals ---------------------------------

    void staffListHoldsTheShopsStaffOnly() {
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), QByteArray(R"({"id":"shop-a","accountType":"owner"})")).status, 201);
        QString first, second, admin, other;
        // The admin is made between the two staff accounts, so the check below shows two things at
        // once: the admin is left out, and the others keep the order in which they were made.
        staff({QStringLiteral("POS")}, &first);
        staff({}, &admin, QStringLiteral("admin"));
        staff({QStringLiteral("Repairing")}, &second);
        // An account in shop-b, made by that shop's owner. It must not show up in shop-a's list,
        // which the size of 2 covers.
        staff({}, &other, QStringLiteral("staff"), QStringLiteral("shop-b"));
        const HttpAnswer list = as(a1, "GET", QStringLiteral("/api/users?parent_id=shop-a"));
        QCOMPARE(list.status, 200);
        const Json& rows = list.json["data"];
        QVERIFY(rows.is_array());
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(json::text(rows[0], "id"), first);
        QCOMPARE(json::text(rows[1], "id"), second);
        // Searches the raw text and not single members, so a password would be found at whatever
        // depth and under whatever name: "secret-1" is the one staff() gives, and "hash" is
        // matched without regard to case.
        QVERIFY(!list.raw.contains("secret-1") && !list.raw.toLower().contains("hash") && !list.raw.contains("password"));
        // The shop's admin sees the same list; another shop's id and no id are refused.
        const QString adminToken = staff({}, nullptr, QStringLiteral("admin"));
        // Still 2 although another admin has just been made, since admins are not listed.
        QCOMPARE(as(adminToken, "GET", QStringLiteral("/api/users?parent_id=shop-a")).json["data"].size(), std::size_t(2));
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/users?parent_id=shop-b")).status, 403);
        // Leaving out the shop is a 400 and not a list: the caller's shop is not filled in here,
        // unlike in the lists of orders.
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/users")).status, 400);
        // This staff account is made after the counts above, as it would raise them to 3.
        const QString staffToken = staff({QStringLiteral("POS")});
        QCOMPARE(as(staffToken, "GET", QStringLiteral("/api/users?parent_id=shop-a")).status, 403);
    }

    void newAccountsNeedSixCharactersAndAFreeAddress_data() {
        QTest::addColumn<QByteArray>("email");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // Seven characters as sent, but five without the blanks around them. The limit of six is
        // applied to the trimmed text, so this one is too short.
        QTest::newRow("five with blanks") << QByteArray("new@shop.test") << QByteArray(" abcde ") << 400 << QString();
        QTest::newRow("six") << QByteArray("new@shop.test") << QByteArray("abcdef") << 201 << QString();
        QTest::newRow("owner's address, other case") << QByteArray(" OWNER@Shop.test ") << QByteArray("abcdef") << 409
                                                     << QStringLiteral("EMAIL_EXISTS");
        QTest::newRow("staff address") << QByteArray("taken@shop.test") << QByteArray("abcdef") << 409
                                       << QStringLiteral("EMAIL_EXISTS");
    }
    void newAccountsNeedSixCharactersAndAFreeAddress() {
        QFETCH(QByteArray, email);
        QFETCH(QByteArray, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString a1 = owner(QStringLiteral("shop-a"));
        // The owner's record is given an address here, unlike in most tests, because the "owner's
        // address" row has to collide with it.
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"),
                    QByteArray(R"({"id":"shop-a","accountType":"owner","email":"owner@shop.test"})")).status, 201);
        const QByteArray taken = R"({"accountType":"staff","parentId":null,"branchId":"shop-a","shopName":"T","email":"taken@shop.test","password":"secret-1"})";
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), taken).status, 201);
        Json body = Json::parse(R"({"accountType":"staff","parentId":null,"branchId":"shop-a","shopName":"N"})");
        body["email"] = email.toStdString();
        body["password"] = password.toStdString();
        const HttpAnswer created = as(a1, "POST", QStringLiteral("/api/users"), body);
        QCOMPARE(created.status, status);
        // An empty message in the row means that the wording is not fixed. EMAIL_EXISTS is, as a
        // code that a caller can compare.
        if (!message.isEmpty()) QCOMPARE(json::text(created.json, "message"), message);
    }

    void staffPasswordChange() {
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), QByteArray(R"({"id":"shop-a","accountType":"owner"})")).status, 201);
        QString staffId, adminId;
        const QString staffToken = staff({QStringLiteral("POS")}, &staffId);
        const QString adminToken = staff({}, &adminId, QStringLiteral("admin"));
        const QString path = QStringLiteral("/api/users/") + staffId + QStringLiteral("/password");
        // Again blanks around a short text: seven characters as sent, three when trimmed. Changing
        // a password follows the same rule as making an account.
        const HttpAnswer shortOne = as(a1, "PUT", path, QByteArray(R"({"password":"  ab3  "})"));
        QCOMPARE(shortOne.status, 400);
        QVERIFY(!json::text(shortOne.json, "message").isEmpty());
        const HttpAnswer changed = as(a1, "PUT", path, QByteArray(R"({"password":"fresh-pass"})"));
        QCOMPARE(changed.status, 200);
        QCOMPARE(changed.json, Json::parse(R"({"success":true})"));
        // staff() does not say which address it made up, so it is read back from the record for
        // the sign-ins below.
        const HttpAnswer email = as(a1, "GET", QStringLiteral("/api/users/") + staffId);
        const Json login = Json{{"email", json::text(email.json, "email").toStdString()}, {"password", "fresh-pass"}};
        // Signing in with the new password shows that the change was stored, not just answered
        // with success.
        QCOMPARE(as(QString(), "POST", QStringLiteral("/api/users/login"), login).status, 200);
        // The new password ended the staff member's session.
        QCOMPARE(as(staffToken, "GET", QStringLiteral("/api/users/") + staffId).status, 401);
        // The admin may too; staff may not (signed in again, with the password the admin set); the
        // owner's and an admin's passwords are not changed here.
        QCOMPARE(as(adminToken, "PUT", path, QByteArray(R"({"password":"other-pass"})")).status, 200);
        const Json again = Json{{"email", json::text(email.json, "email").toStdString()}, {"password", "other-pass"}};
        // A new token is needed, because the old one would give 401 and hide what is asked here:
        // whether staff with a valid session may set its own password by this path.
        const QString staffAgain = json::text(as(QString(), "POST", QStringLiteral("/api/users/login"), again).json, "token");
        QCOMPARE(as(staffAgain, "PUT", path, QByteArray(R"({"password":"third-pass"})")).status, 403);
        QCOMPARE(as(a1, "PUT", QStringLiteral("/api/users/shop-a/password"), QByteArray(R"({"password":"other-pass"})")).status, 403);
        // A role above staff is out of reach for this path even when the owner asks: the same call
        // that worked for the staff account is refused for the admin's.
        QCOMPARE(as(a1, "PUT", QStringLiteral("/api/users/") + adminId + QStringLiteral("/password"),
                    QByteArray(R"({"password":"other-pass"})")).status, 403);
    }

    void removingAnAccountEndsItsSession() {
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), QByteArray(R"({"id":"shop-a","accountType":"owner"})")).status, 201);
        QString staffId, adminId, otherId;
        const QString staffToken = staff({QStringLiteral("POS")}, &staffId);
        const QString adminToken = staff({}, &adminId, QStringLiteral("admin"));
        staff({}, &otherId, QStringLiteral("staff"), QStringLiteral("shop-b"));
        // The token is used once before the removal, so the 401 further down can be traced to the
        // removal.
        QCOMPARE(as(staffToken, "GET", QStringLiteral("/api/users/") + staffId).status, 200);
        // The attempts that must fail come first, while the accounts they aim at still exist. They
        // cover staff and admin removing themselves, the admin removing the owner, and the owner
        // removing itself.
        QCOMPARE(as(staffToken, "DELETE", QStringLiteral("/api/users/") + staffId).status, 403);
        QCOMPARE(as(adminToken, "DELETE", QStringLiteral("/api/users/shop-a")).status, 403);
        QCOMPARE(as(adminToken, "DELETE", QStringLiteral("/api/users/") + adminId).status, 403);
        QCOMPARE(as(a1, "DELETE", QStringLiteral("/api/users/shop-a")).status, 403);
        // 404 and not 403: an account of another shop is answered as if it did not exist, as in
        // anotherShopsRecordAnswersLikeAMissingOne.
        QCOMPARE(as(a1, "DELETE", QStringLiteral("/api/users/") + otherId).status, 404);
        QCOMPARE(as(a1, "DELETE", QStringLiteral("/api/users/") + staffId).status, 200);
        // The token was valid a moment ago and is now refused as a credential, 401, and not merely
        // told that the record is gone. A removed staff member is out at once, without waiting for
        // the token to expire.
        QCOMPARE(as(staffToken, "GET", QStringLiteral("/api/users/") + staffId).status, 401);
        QVERIFY(!as(a1, "GET", QStringLiteral("/api/users/") + staffId).json.contains("account_type"));
        // The admin made above is still there, but does not count in this list, so it must be
        // empty.
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/users?parent_id=shop-a")).json["data"].size(), std::size_t(0));
    }

    // Staff may read its own record and the shop owner's, and is refused a colleague's. The last
    // check reads the same colleague as the owner, which shows that the record exists and that the
    // 403 was about the caller.
    void staffReadsItsOwnAndItsOwnersRecordOnly() {
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "POST", QStringLiteral("/api/users"), QByteArray(R"({"id":"shop-a","accountType":"owner"})")).status, 201);
        QString self, colleague;
        const QString token = staff({QStringLiteral("POS")}, &self);
        staff({QStringLiteral("POS")}, &colleague);
        QCOMPARE(json::text(as(token, "GET", QStringLiteral("/api/users/") + self).json, "id"), self);
        QCOMPARE(json::text(as(token, "GET", QStringLiteral("/api/users/shop-a")).json, "account_type"), QStringLiteral("owner"));
        QCOMPARE(as(token, "GET", QStringLiteral("/api/users/") + colleague).status, 403);
        QCOMPARE(json::text(as(a1, "GET", QStringLiteral("/api/users/") + colleague).json, "id"), colleague);
    }

    void staffAccountsAreMadeByManagersOfTheShop_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray ok = R"({"accountType":"staff","parentId":null,"branchId":"shop-a","shopName":"N","email":"n@shop.test","password":"secret-1"})";
        QTest::newRow("owner") << "owner" << ok << 201;
        QTest::newRow("admin") << "admin" << ok << 201;
        QTest::newRow("staff") << "staff" << ok << 403;
        QTest::newRow("owner of another shop") << "other owner" << ok << 403;
        QTest::newRow("without an owner link") << "owner"
                                               << QByteArray(R"({"accountType":"staff","parentId":null,"branchId":null,"email":"n@shop.test"})")
                                               << 403;
        // The ids of staff accounts are given by the backend; an id in the body is refused even
        // when the sender is the shop's owner.
        QTest::newRow("under a chosen id") << "owner"
                                           << QByteArray(R"({"id":"someone","accountType":"staff","branchId":"shop-a","email":"n@shop.test"})")
                                           << 403;
    }
    void staffAccountsAreMadeByManagersOfTheShop() {
        QFETCH(QString, who);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const QString a1 = owner(QStringLiteral("shop-a"));
        // Any value of `who` that is not named here gives a staff account with just the first
        // permission, "Dashboard".
        const QString token = who == QLatin1String("owner")         ? a1
                              : who == QLatin1String("other owner") ? owner(QStringLiteral("shop-b"))
                              : who == QLatin1String("admin")       ? staff({}, nullptr, QStringLiteral("admin"))
                                                                    : staff(QStringList{QString::fromLatin1(kPermissionNames[0])});
        QCOMPARE(as(token, "POST", QStringLiteral("/api/users"), body).status, status);
        const HttpAnswer login = as(QString(), "POST", QStringLiteral("/api/users/login"), QByteArray(R"({"email":"n@shop.test","password":"secret-1"})"));
        // The sign-in has to succeed exactly when the row expects 201. For the refused rows this
        // shows that no account was left behind in spite of the answer.
        QCOMPARE(login.json.value("isStaff", false), status == 201);
    }

    // --- roles and permissions ---------------------------------------------------------------

    void salesListIsForOwnersAndAdmins() {
        seedShopA();
        const QString list = QStringLiteral("/api/sales?user_id=shop-a&page=1&limit=20");
        const QByteArray sale = R"({"user_id":"shop-a","name":"Walk-in","type":"product","amount":250})";
        // Two permissions that touch figures and stock, but not the point of sale: neither of them
        // opens the sales paths, for reading or for writing.
        const QString withoutPos = staff({QStringLiteral("Dashboard"), QStringLiteral("Stock Control")});
        QCOMPARE(as(withoutPos, "GET", list).status, 403);
        QCOMPARE(as(withoutPos, "POST", QStringLiteral("/api/sales"), sale).status, 403);

        // The point of sale gives the sale form and expenses; the list and figures stay closed.
        const QString pos = staff({QStringLiteral("POS")});
        // The one sale that is accepted from staff in this test. It is the reason why the total
        // below is 2 and not 1.
        QCOMPARE(as(pos, "POST", QStringLiteral("/api/sales"), sale).status, 201);
        QCOMPARE(as(pos, "GET", list).status, 403);
        QCOMPARE(as(pos, "GET", QStringLiteral("/api/sales/stats?user_id=shop-a")).status, 403);
        QCOMPARE(as(pos, "DELETE", QStringLiteral("/api/sales/s1")).status, 403);

        // The application's own read of the list as that account: the refusal reaches the caller.
        QVERIFY(Credentials::instance().setStaffToken(withoutPos));
        const ApiResponse r = QCoro::waitFor(ApiService::instance().get(QStringLiteral("/api/sales"), Json{{"user_id", "shop-a"}}));
        QCOMPARE(r.status, 403);
        QVERIFY(r.fromServer());

        const QString admin = staff({}, nullptr, QStringLiteral("admin"));
        QCOMPARE(as(admin, "GET", list).status, 200);
        // The seeded s1 and the sale of the point of sale account make 2; the sale that was
        // refused must not be among them. The admin's deletion of s1 comes after this count.
        QCOMPARE(as(owner(QStringLiteral("shop-a")), "GET", list).json["total"], Json(2));
        QCOMPARE(as(admin, "DELETE", QStringLiteral("/api/sales/s1")).status, 200);
    }

    void staffCannotDeleteOrdersEvenPastTheScreensCheck() {
        seedShopA();
        // All six permissions together still do not allow a deletion: it depends on the role, and
        // no permission stands in for it.
        const QString all = staff({QStringLiteral("Dashboard"), QStringLiteral("Add Customer"), QStringLiteral("Search Customer"),
                                   QStringLiteral("Repairing"), QStringLiteral("POS"), QStringLiteral("Stock Control")});
        QVERIFY(Credentials::instance().setStaffToken(all));
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        // What the customer list would send, had its role check been skipped.
        for (const QString& path : {QStringLiteral("/api/prescriptions/o1?user_id=shop-a"), QStringLiteral("/api/repairing/r1?user_id=shop-a")}) {
            const ApiResponse r = QCoro::waitFor(ApiService::instance().del(path));
            QCOMPARE(r.status, 403);
            // The client reports the refusal as an error answer, which is apart from a connection
            // that failed. The latter could lead a caller to keep the deletion for a later try.
            QCOMPARE(r.error, ApiResponse::Error::ErrorAnswer);
        }
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/prescriptions/o1")).status, 200);
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/repairing/r1")).status, 200);

        // The same paths then work for an admin without a single permission and for the owner, so
        // the refusals above were about the role and not about the records or the paths.
        const QString admin = staff({}, nullptr, QStringLiteral("admin"));
        QCOMPARE(as(admin, "DELETE", QStringLiteral("/api/prescriptions/o1?user_id=shop-a")).status, 200);
        QCOMPARE(as(a1, "DELETE", QStringLiteral("/api/repairing/r1?user_id=shop-a")).status, 200);
        QCOMPARE(as(a1, "GET", QStringLiteral("/api/prescriptions/o1")).status, 404);
    }

    // Each screen that a permission opens keeps working for a staff account holding just that
    // permission, and the same requests are refused once the permission is taken away.
    void eachPermissionOpensItsScreensPaths_data() {
        QTest::addColumn<QString>("permission");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        // Builds the row's name from permission, method and path, so a failure names the request.
        // The body has a default, because the reads send none.
        const auto row = [](const char* permission, const char* method, const char* path, const char* body = "") {
            QTest::addRow("%s: %s %s", permission, method, path)
                << QString::fromLatin1(permission) << QByteArray(method) << QString::fromLatin1(path) << QByteArray(body);
        };
        for (const char* p : {"Add Customer", "Search Customer"}) {
            // The order form: stock, recent customers, vendors; an edit's save and stock moves.
            row(p, "GET", "/api/inventory/frames?user_id=shop-a");
            row(p, "GET", "/api/inventory/lens?user_id=shop-a");
            row(p, "GET", "/api/prescriptions?user_id=shop-a&q=&limit=10&sortBy=created_at&sortDir=DESC");
            row(p, "GET", "/api/vendors?user_id=shop-a&q=&page=1&limit=1000");
            row(p, "PUT", "/api/prescriptions/o1", R"({"user_id":"shop-a","name":"Ali","status":"pending"})");
            row(p, "POST", "/api/vendors/ledger",
                R"({"user_id":"shop-a","vendor_id":"v1","serial":"7","transaction_type":"Purchase","amount":1200.5})");
            row(p, "POST", "/api/sales", R"({"user_id":"shop-a","name":"Ali","type":"prescription","amount":500})");
            // Stock moves are open to the order form although the stock screens are not: saving an
            // order changes what is on the shelf. The full stock paths are further down, under
            // "Stock Control".
            row(p, "POST", "/api/inventory/frames/adjust-stock", R"({"frameId":"f1","delta":1})");
            row(p, "POST", "/api/inventory/lens/adjust-stock", R"({"lensId":"l1","delta":-1})");
        }
        // A new order: its serial and its record.
        row("Add Customer", "GET", "/api/serial/peek?user_id=shop-a");
        row("Add Customer", "GET", "/api/serial/next?user_id=shop-a");
        row("Add Customer", "POST", "/api/prescriptions", R"({"user_id":"shop-a","name":"New"})");
        // The customer list: repair jobs, status changes, the repair receipt and edit screen.
        row("Search Customer", "GET", "/api/repairing?user_id=shop-a&q=&page=1&limit=10&sortBy=created_at&sortDir=DESC");
        row("Search Customer", "PUT", "/api/repairing/r1", R"({"user_id":"shop-a","status":"completed","balance":0})");
        // "Search Customer" reads and edits a single repair job here, but taking a new one is
        // listed under "Repairing" alone.
        row("Search Customer", "GET", "/api/repairing/r1?user_id=shop-a");
        row("Search Customer", "GET", "/api/repairing/stats?user_id=shop-a");
        // The messages that the order form and the customer list send.
        for (const char* p : {"Add Customer", "Search Customer"})
            row(p, "POST", "/api/whatsapp/send", R"({"shop_id":"shop-a","phone_number":"923001234567","message":"Ready"})");
        // The repair module.
        row("Repairing", "POST", "/api/repairing", R"({"user_id":"shop-a","name":"Job"})");
        row("Repairing", "GET", "/api/serial-repairing/peek?user_id=shop-a");
        row("Repairing", "GET", "/api/serial-repairing/next?user_id=shop-a");
        row("Repairing", "GET", "/api/repairing/stats?user_id=shop-a");
        // The advance paid when a job is taken.
        row("Repairing", "POST", "/api/sales", R"({"user_id":"shop-a","name":"Job","type":"repairing","amount":300})");
        // The point of sale: sale form, expense, customer and item search, barcodes.
        row("POS", "POST", "/api/sales", R"({"user_id":"shop-a","name":"Walk-in","type":"product","amount":10})");
        row("POS", "POST", "/api/sales", R"({"user_id":"shop-a","name":"Tea","type":"expense","amount":3})");
        row("POS", "GET", "/api/prescriptions?user_id=shop-a&q=Ali&limit=10&sortBy=created_at&sortDir=DESC");
        row("POS", "GET", "/api/inventory/products?user_id=shop-a&q=Case&limit=10");
        row("POS", "GET", "/api/inventory/contact-lenses?user_id=shop-a&q=123&limit=1");
        // The stock-control hub and what it opens.
        for (const char* list : {"/api/inventory/lens?user_id=shop-a", "/api/inventory/contact-lenses?user_id=shop-a",
                                 "/api/inventory/frames?user_id=shop-a", "/api/inventory/products?user_id=shop-a",
                                 "/api/inventory/financial-audit?user_id=shop-a", "/api/inventory/product-performance?user_id=shop-a",
                                 "/api/inventory/templates/lens", "/api/vendors?user_id=shop-a", "/api/vendors/v1/ledger?page=1&limit=15&type=All"})
            row("Stock Control", "GET", list);
        // From here on the rows write and delete shared data. The same request is also sent twice
        // within a row, first with and then without the permission, so its record may be gone by
        // the second time.
        row("Stock Control", "POST", "/api/inventory/frames", R"({"user_id":"shop-a","brand":"New"})");
        row("Stock Control", "PUT", "/api/inventory/products/pr1", R"({"user_id":"shop-a","quantity":9})");
        row("Stock Control", "DELETE", "/api/inventory/contact-lenses/cl1?user_id=shop-a");
        row("Stock Control", "POST", "/api/inventory/lens/adjust-stock", R"({"lensId":"l1","delta":2})");
        row("Stock Control", "POST", "/api/inventory/bulk-import?category=lens&user_id=shop-a", R"({})");
        row("Stock Control", "POST", "/api/vendors", R"({"user_id":"shop-a","name":"Lab 2"})");
        // Removes the seeded vendor. The ledger row after it may thus find its vendor missing; any
        // answer but a refusal will do.
        row("Stock Control", "DELETE", "/api/vendors/v1");
        row("Stock Control", "POST", "/api/vendors/ledger", R"({"user_id":"shop-a","vendor_id":"v1","transaction_type":"Payment","amount":5.0})");
        row("Stock Control", "DELETE", "/api/vendors/ledger/vl1");
    }
    // Uses one staff account for the whole table and changes its permissions around each request:
    // just the row's permission first, then none. The token stays the same throughout, so a change
    // that took effect only at the next sign-in would fail the second check.
    void eachPermissionOpensItsScreensPaths() {
        QFETCH(QString, permission);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QString id;
        const QString token = sharedStaff(QStringLiteral("staff"), {}, QStringLiteral("staff"), &id);
        setPermissions(id, {permission});
        const HttpAnswer allowed = as(token, method, path, body);
        // The status itself is left open, since earlier rows may have removed or altered the
        // record. What counts is that the backend did not turn the caller away.
        QVERIFY2(!refused(allowed.status), allowed.raw.constData());

        // Taken away again, the same request is refused.
        setPermissions(id, {});
        const HttpAnswer again = as(token, method, path, body);
        // 403 and not simply "refused": a 401 would mean that taking a permission away had ended
        // the session.
        QCOMPARE(again.status, 403);
    }

    void withoutPermissionsOnlyTheSessionRemains_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("open");
        // The `open` flag tells the test what to ask for: a 2xx answer when true, exactly 403 when
        // false.
        const auto row = [](const char* method, const char* path, const char* body, bool open) {
            QTest::addRow("%s %s", method, path) << QByteArray(method) << QString::fromLatin1(path) << QByteArray(body) << open;
        };
        // What every signed-in account needs: its session, device and whether the shop is linked.
        row("GET", "/api/users/shop-a", "", true);
        row("GET", "/api/whatsapp/status/shop-a", "", true);
        // Sending from the shop's phone is the order form's and the customer list's.
        row("POST", "/api/whatsapp/send", R"({"shop_id":"shop-a","phone_number":"923001234567","message":"Ready"})", false);
        row("POST", "/api/device/register", R"({"user_id":"shop-a","device_id":"dev-1"})", true);
        // Everything a screen opens.
        row("GET", "/api/prescriptions?user_id=shop-a", "", false);
        row("POST", "/api/prescriptions", R"({"user_id":"shop-a"})", false);
        row("PUT", "/api/prescriptions/o1", R"({"status":"completed"})", false);
        row("GET", "/api/repairing?user_id=shop-a", "", false);
        row("POST", "/api/repairing", R"({"user_id":"shop-a"})", false);
        row("POST", "/api/sales", R"({"user_id":"shop-a","amount":1})", false);
        row("GET", "/api/inventory/frames?user_id=shop-a", "", false);
        row("GET", "/api/inventory/products?user_id=shop-a", "", false);
        row("POST", "/api/inventory/lens/adjust-stock", R"({"lensId":"l1","delta":1})", false);
        row("GET", "/api/vendors?user_id=shop-a", "", false);
        row("GET", "/api/serial/peek?user_id=shop-a", "", false);
        // A path that the backend does not have is refused with 403 and not answered with 404. For
        // staff, whatever is not named by a permission is closed, so a path added later starts out
        // closed as well.
        row("GET", "/api/some-new-path?user_id=shop-a", "", false);
    }
    void withoutPermissionsOnlyTheSessionRemains() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, open);
        const QString token = sharedStaff(QStringLiteral("none"), {});
        const HttpAnswer a = as(token, method, path, body);
        // Open rows need a real success, not just the absence of a refusal. They depend on the
        // owner's record and the gateway state that init makes for this function.
        if (open) QVERIFY2(a.status >= 200 && a.status < 300, a.raw.constData());
        else QCOMPARE(a.status, 403);
    }

    void managersOnlyPaths_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        const auto row = [](const char* method, const char* path, const char* body = "") {
            QTest::addRow("%s %s", method, path) << QByteArray(method) << QString::fromLatin1(path) << QByteArray(body);
        };
        row("GET", "/api/sales?user_id=shop-a");
        row("GET", "/api/sales/stats?user_id=shop-a");
        row("GET", "/api/sales/totals?user_id=shop-a");
        row("DELETE", "/api/sales/s1");
        row("DELETE", "/api/prescriptions/o1?user_id=shop-a");
        row("DELETE", "/api/repairing/r1?user_id=shop-a");
        row("GET", "/api/users?parent_id=shop-a");
        // %STAFF% is filled in by the test, as the id is known only once the account exists. This
        // row comes before the one that deletes the same account, and the rows after that one do
        // not use the id.
        row("PUT", "/api/users/%STAFF%/password", R"({"password":"secret-9"})");
        row("DELETE", "/api/users/%STAFF%");
        row("POST", "/api/whatsapp/qr/shop-a");
        row("POST", "/api/whatsapp/pair/shop-a", R"({"phone_number":"923001234567"})");
        row("POST", "/api/whatsapp/disconnect/shop-a");
        row("GET", "/api/whatsapp/templates/shop-a");
        row("POST", "/api/whatsapp/templates/shop-a", R"({"receipt":"Hi {customer_name}"})");
        row("POST", "/api/whatsapp/send-checkup-reminders/shop-a");
    }
    // Each request is sent twice: by a staff account with every permission there is, which must
    // get 403, and then by an admin with none, which must not be refused. The order keeps the
    // record in place for the staff attempt, as the admin's request may delete it.
    void managersOnlyPaths() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QString colleague;
        // The account that the %STAFF% rows aim at is neither of the two callers, so no row has a
        // caller changing or removing itself.
        sharedStaff(QStringLiteral("colleague"), {}, QStringLiteral("staff"), &colleague);
        path.replace(QLatin1String("%STAFF%"), colleague);
        QStringList every;
        for (const char* p : kPermissionNames) every << QString::fromLatin1(p);
        QCOMPARE(as(sharedStaff(QStringLiteral("every"), every), method, path, body).status, 403);
        const HttpAnswer admin = as(sharedStaff(QStringLiteral("admin"), {}, QStringLiteral("admin")), method, path, body);
        QVERIFY2(!refused(admin.status), admin.raw.constData());
    }

    // The order form as a staff account with "Add Customer" alone, through the application's own
    // client: it loads, saves a new order with its ledger entry and advance, and saves an edit
    // that moves frames and lenses.
    void addCustomerAloneLoadsSavesAndEditsAnOrder() {
        seedShopA();
        QString staffId;
        // The application now acts with the staff token, and the preferences follow: uid is the
        // staff member's own id, while userId and ownerId name the shop whose records are read and
        // written.
        QVERIFY(Credentials::instance().setStaffToken(staff({QStringLiteral("Add Customer")}, &staffId)));
        Preferences& prefs = Preferences::instance();
        prefs.setString(QLatin1String(prefkeys::uid), staffId);
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        prefs.setString(QLatin1String(prefkeys::ownerId), QStringLiteral("shop-a"));
        ApiService& api = ApiService::instance();

        // One frame and one lens come from the seed. A size of 1 shows that the form gets the
        // stock itself and not an empty list in place of a refusal.
        for (const QString& path : {QStringLiteral("/api/inventory/frames?user_id=shop-a"), QStringLiteral("/api/inventory/lens?user_id=shop-a")}) {
            const ApiResponse r = QCoro::waitFor(api.get(path));
            QVERIFY(r.fromServer());
            QCOMPARE(r.data["data"].size(), size_t(1));
        }
        const ApiResponse vendors = QCoro::waitFor(
            api.get(QStringLiteral("/api/vendors"), Json{{"user_id", "shop-a"}, {"q", ""}, {"page", "1"}, {"limit", "1000"}}));
        QCOMPARE(json::text(vendors.data["data"][0], "id"), QStringLiteral("v1"));
        const ApiResponse recent = QCoro::waitFor(api.get(
            QStringLiteral("/api/prescriptions"),
            Json{{"user_id", "shop-a"}, {"q", ""}, {"limit", "10"}, {"sortBy", "created_at"}, {"sortDir", "DESC"}}));
        QVERIFY(recent.fromServer());
        const ApiResponse peek = QCoro::waitFor(api.get(QStringLiteral("/api/serial/peek"), Json{{"user_id", "shop-a"}}));
        QVERIFY(!refused(peek.status));

        // Saves the way the form does, through queueRequest. sent() is asked of its result,
        // because a write that went to the offline queue is also a result without an error, but
        // nothing would have reached the backend.
        const auto save = [](const char* body, const char* endpoint, const char* method) {
            return QCoro::waitFor(SyncService::queueRequest(Json::parse(body), QString::fromLatin1(endpoint), QString::fromLatin1(method)));
        };
        QVERIFY(save(R"({"user_id":"shop-a","name":"Nadia","serial":"7","frame_id":"f1"})", "/api/prescriptions", "POST").sent());
        QVERIFY(save(R"({"user_id":"shop-a","vendor_id":"v1","serial":"7","transaction_type":"Purchase","amount":1200.5,"tracking_id":"TRD-7"})",
                     "/api/vendors/ledger", "POST")
                    .sent());
        QVERIFY(save(R"({"user_id":"shop-a","name":"Nadia","serial":"7","type":"prescription","amount":500})", "/api/sales", "POST").sent());
        QVERIFY(save(R"({"user_id":"shop-a","name":"Ali","frame_id":"f2"})", "/api/prescriptions/o1", "PUT").sent());
        // For the stock moves the test asks for less: the backend must have answered and must not
        // have refused. Whether the amount was accepted is not judged here.
        for (const auto& [endpoint, body] : {std::pair{"/api/inventory/frames/adjust-stock", R"({"frameId":"f1","delta":1})"},
                                             std::pair{"/api/inventory/lens/adjust-stock", R"({"lensId":"l1","delta":-1})"}}) {
            const QueueResult r = save(body, endpoint, "POST");
            QVERIFY2(!refused(r.status) && r.outcome != QueueResult::Outcome::Queued, qPrintable(r.message));
        }
        // An empty queue shows that none of the writes above was put aside for later, whatever
        // their results said.
        QCOMPARE(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)), QStringList());

        const QString a1 = owner(QStringLiteral("shop-a"));
        // Each of the three lists held one seeded record and gains one: the new order, its ledger
        // entry and its advance. The edit of o1 adds nothing, and the frame_id read below shows
        // that it was stored.
        QCOMPARE(countOf(a1, QStringLiteral("/api/prescriptions")), 2);
        QCOMPARE(countOf(a1, QStringLiteral("/api/vendors/ledger")), 2);
        QCOMPARE(countOf(a1, QStringLiteral("/api/sales")), 2);
        QCOMPARE(json::text(as(a1, "GET", QStringLiteral("/api/prescriptions/o1")).json, "frame_id"), QStringLiteral("f2"));
    }

    // The repair screens as staff, through the application's own services: "Repairing" alone takes
    // a job with the counter's serial and reads today's figures; "Search Customer" alone reads a
    // job for its receipt, saves an edit of it and reads the figures beside the form.
    void repairingAndSearchCustomerAloneDoTheirRepairWork() {
        seedShopA();
        Preferences& prefs = Preferences::instance();
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        prefs.setString(QLatin1String(prefkeys::ownerId), QStringLiteral("shop-a"));
        // Makes a staff account with the given permissions and hands its session to the
        // application. Token and uid have to change together, since the application keeps both for
        // the signed-in account.
        const auto actAs = [&](const QStringList& granted) {
            QString id;
            const QString token = staff(granted, &id);
            prefs.setString(QLatin1String(prefkeys::uid), id);
            return Credentials::instance().setStaffToken(token);
        };
        repair::FormFields job;
        job.name = QStringLiteral("Nadia");
        job.whatsapp = QStringLiteral("03001234567");
        job.total = QStringLiteral("900");
        job.advance = QStringLiteral("300");
        job.date = QStringLiteral("14/12/2026");
        job.dueDate = QStringLiteral("15/12/2026");

        QVERIFY(actAs({QStringLiteral("Repairing")}));
        // A new job: no id, and no serial handed in, so the service has to fetch one from the
        // repair counter. That takes the serial path as well as the save itself.
        const RepairSaveResult taken = QCoro::waitFor(saveRepairJob(job, false, QString(), std::nullopt));
        QCOMPARE(int(taken.feedback.outcome), int(SaveOutcome::Sent));
        // The backend was reset before this test and the seeded r1 carries no serial, so the
        // counter gives its first number.
        QCOMPARE(json::text(taken.body, "serial"), QStringLiteral("1"));
        // The advance taken with it is recorded by the same desk.
        QVERIFY(taken.refusals.isEmpty());
        // The job was filled in with an advance of 300, which is a write to the sales path. It
        // would be missing, or be listed in refusals, if "Repairing" did not open that path.
        QVERIFY(taken.payment.has_value());
        const ApiResponse figures = QCoro::waitFor(RepairingService::getRepairingStats());
        QVERIFY(figures.fromServer());
        QCOMPARE(RepairingService::readStats(figures).todayCount, 2); // r1 of the seed and Nadia's

        QVERIFY(actAs({QStringLiteral("Search Customer")}));
        const ApiResponse stored = QCoro::waitFor(RepairingService::getRepairingById(QStringLiteral("r1")));
        QVERIFY(stored.fromServer());
        QCOMPARE(stored.status, 200);
        QCOMPARE(json::text(stored.data, "name"), QStringLiteral("Ali"));
        job.name = QStringLiteral("Ali Khan");
        // An edit of the seeded job with its id and a serial given, so no new number is drawn.
        // That matters, as the serial path for repairs is listed under "Repairing" and this
        // account does not hold it.
        const RepairSaveResult edited = QCoro::waitFor(saveRepairJob(job, true, QStringLiteral("r1"), QStringLiteral("7")));
        QCOMPARE(int(edited.feedback.outcome), int(SaveOutcome::Sent));
        QVERIFY(QCoro::waitFor(RepairingService::getRepairingStats()).fromServer());
        // Read by the owner through plain HTTP, to see what the backend stored and not what the
        // application believes.
        QCOMPARE(json::text(as(owner(QStringLiteral("shop-a")), "GET", QStringLiteral("/api/repairing/r1?user_id=shop-a")).json, "name"),
                 QStringLiteral("Ali Khan"));
        QCOMPARE(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)), QStringList());
    }

    // --- writes that arrive twice ------------------------------------------------------------

    void aDelayedWriteReplayedMakesOneRecord() {
        // The application gets the owner's session, and uid and userId are set to the same id: the
        // replay must recognise the waiting write as this account's.
        signInAsOwner(server, QStringLiteral("shop-a"));
        Preferences& prefs = Preferences::instance();
        prefs.setString(QLatin1String(prefkeys::uid), QStringLiteral("shop-a"));
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        // The answer comes long after the application has stopped waiting: the record is stored,
        // the application keeps it in its queue and replays it later.
        seams::setTimeout(QStringLiteral("api.receive"), 300ms);
        // The next POST to this path is held back for 4600 ms, against 300 ms that the client
        // waits for an answer. It applies to one request, so the replay further down goes through
        // without delay.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"), 0, 4600, false, 1));
        const QueueResult r = QCoro::waitFor(SyncService::queueRequest(Json::parse(R"({"user_id":"shop-a","name":"Once"})"),
                                                                       QStringLiteral("/api/prescriptions"), QStringLiteral("POST")));
        // The client cannot tell a lost request from a lost answer, so it reports the write as
        // queued although the backend has it.
        QCOMPARE(r.outcome, QueueResult::Outcome::Queued);
        QCOMPARE(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)).size(), 1);
        const QString a1 = owner(QStringLiteral("shop-a"));
        // Waits up to 5 seconds for the record, a little longer than the delay of 4600 ms.
        // Replaying earlier would test two writes that overlap, which is the subject of the next
        // test.
        QTRY_COMPARE_WITH_TIMEOUT(countOf(a1, QStringLiteral("/api/prescriptions")), 1, 5000);

        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 1);
        QVERIFY(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)).isEmpty());
        // The replay counted as sent and emptied the queue, and still there is one order: the
        // backend recognised the write by its key.
        QCOMPARE(countOf(a1, QStringLiteral("/api/prescriptions")), 1);
        QStringList keys;
        for (const Json& e : Json::parse(server.requestLog().toStdString()))
            if (json::text(e, "method") == QLatin1String("POST")) keys << json::text(e["headers"], "Idempotency-Key");
        QCOMPARE(keys.size(), 2);
        // Checked before the two are compared, because two requests without a key would be equal
        // as well, both being empty.
        QVERIFY(!keys[0].isEmpty());
        QCOMPARE(keys[1], keys[0]);
    }

    void twoRequestsWithOneKeyAtOnceMakeOneRecord() {
        const QString a1 = owner(QStringLiteral("shop-a"));
        // The first to arrive is held back a little, so that both are in the server together.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 0, 300, false, 1));
        const QByteArray body = R"({"user_id":"shop-a","name":"Twice","amount":10})";
        const QByteArray key = "0b4f3c1e-7a55-4d7e-9a4e-2f1d7c9b8a01";
        // Both are posted before either is waited for. Once finish runs its event loop for the
        // first, the second is under way too; as() would wait in between and make them follow one
        // another.
        QNetworkReply* first = nam.post(request(url(QStringLiteral("/api/sales")), a1, key), body);
        QNetworkReply* second = nam.post(request(url(QStringLiteral("/api/sales")), a1, key), body);
        const HttpAnswer one = finish(first);
        const HttpAnswer two = finish(second);
        QCOMPARE(one.status, 201);
        QCOMPARE(two.status, 201);
        // The second request gets the answer of the first, down to the text and so with the same
        // record id. A sender therefore need not know which of its two tries made the record.
        QCOMPARE(two.raw, one.raw);
        QCOMPARE(countOf(a1, QStringLiteral("/api/sales")), 1);

        // Keys are kept per account: another shop's write under the same key is its own.
        const QString b = owner(QStringLiteral("shop-b"));
        const HttpAnswer other = finish(nam.post(request(url(QStringLiteral("/api/sales")), b, key), QByteArray(R"({"name":"B"})")));
        QCOMPARE(other.status, 201);
        // The ids differ, so shop-b got a record of its own and not the stored answer of shop-a,
        // which would also have shown it another shop's data.
        QVERIFY(other.json["data"]["id"] != one.json["data"]["id"]);
        QCOMPARE(countOf(b, QStringLiteral("/api/sales")), 1);
        QCOMPARE(countOf(a1, QStringLiteral("/api/sales")), 1);
    }

    void replayKeepsTheQueueOnARefusalAndOtherAccountsEntries() {
        Preferences& prefs = Preferences::instance();
        // Puts a write straight into the stored queue, as if it had been made offline, without a
        // try to send it first.
        const auto enqueue = [&](const char* endpoint, const char* body) {
            prefs.appendToStringList(QLatin1String(prefkeys::offlineSyncQueue),
                                     ApiService::queueEntryText(QString::fromLatin1(endpoint), QStringLiteral("POST"),
                                                                Json::parse(body), 1000));
        };
        // uid is set to shop-b before its write is queued and to shop-a before the other two. The
        // queue thus holds three entries of two accounts, shop-b's first.
        prefs.setString(QLatin1String(prefkeys::uid), QStringLiteral("shop-b"));
        enqueue("/api/repairing", R"({"user_id":"shop-b","name":"Job of B"})");
        prefs.setString(QLatin1String(prefkeys::uid), QStringLiteral("shop-a"));
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
        enqueue("/api/sales", R"({"user_id":"shop-a","amount":1})");
        enqueue("/api/prescriptions", R"({"user_id":"shop-a","name":"A"})");
        const QStringList before = prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue));

        // A session the backend no longer accepts: nothing is lost.
        useBearer(QStringLiteral("expired-or-revoked"));
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        QCOMPARE(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)), before);

        signInAsOwner(server, QStringLiteral("shop-a"));
        // Two of the three are sent, those of the account that is signed in now. The entry of
        // shop-b stands before them and must not hold them up.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 2);
        // What remains is shop-b's entry, unchanged to the letter. It waits until that account
        // signs in on this machine again.
        QCOMPARE(prefs.getStringList(QLatin1String(prefkeys::offlineSyncQueue)), QStringList{before.first()});
        const QString a1 = owner(QStringLiteral("shop-a"));
        QCOMPARE(countOf(a1, QStringLiteral("/api/sales")), 1);
        QCOMPARE(countOf(a1, QStringLiteral("/api/prescriptions")), 1);
        // Had the entry gone out with shop-a's session, it would have been refused or stored under
        // the wrong account; shop-b's list shows that it was not sent.
        QCOMPARE(countOf(owner(QStringLiteral("shop-b")), QStringLiteral("/api/repairing")), 0);
    }
};

// The class with Q_OBJECT is declared in this source file and not in a header, so the output of
// moc for it is included below, after the class it refers to.
QRD_TEST_GUILESS_MAIN(TestAccess)
#include "test_access.moc"
