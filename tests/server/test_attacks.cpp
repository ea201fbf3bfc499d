// Attacks on the local backend replayed over real HTTP and raw sockets: stored text that nests
// too deep, searches that would cost without bound, searches holding a NUL, imports that inflate
// at once, refused bodies a client writes in full, old sessions after a password change, wrong
// passwords in a row (one after another and all at once), texts long enough to exhaust a recursive
// matcher, addresses that differ only in blanks, two servers on one port, reused idempotency keys
// and messages sent by staff without the screens that send them.
#include "core/json.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/raw_http.h"
#include "support/records_file.h"
#include "support/test_server.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

struct RetryAnswer {
    int status = 0;
    QByteArray raw;
    Json json;
    QByteArray retryAfter;
};

RetryAnswer sendWithToken(QNetworkAccessManager& nam, const QString& url, const QByteArray& method,
                          const QByteArray& body = {}, const QString& token = {},
                          const QByteArray& idempotencyKey = {}) {
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!idempotencyKey.isEmpty()) req.setRawHeader("Idempotency-Key", idempotencyKey);
    const bool read = method == "GET" || method == "DELETE";
    QNetworkReply* reply = read ? nam.sendCustomRequest(req, method) : nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    RetryAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    a.retryAfter = reply->rawHeader("Retry-After");
    reply->deleteLater();
    return a;
}

// The records table as the backend keeps it, for databases that a test fills before the backend
// opens them.
const char* const kRecordsTable =
    "CREATE TABLE records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL, id TEXT NOT NULL, "
    "user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, "
    "readable INTEGER NOT NULL DEFAULT 1, UNIQUE (collection, user_id, id))";

// The lists that page and search themselves, and the query key of their search text.
const QList<std::pair<QString, QString>> kSearchedLists{
    {QStringLiteral("/api/prescriptions"), QStringLiteral("q")},
    {QStringLiteral("/api/repairing"), QStringLiteral("q")},
    {QStringLiteral("/api/sales"), QStringLiteral("search")},
    {QStringLiteral("/api/inventory/lens"), QStringLiteral("q")},
    {QStringLiteral("/api/inventory/contact-lenses"), QStringLiteral("q")},
    {QStringLiteral("/api/inventory/frames"), QStringLiteral("q")},
    {QStringLiteral("/api/inventory/products"), QStringLiteral("q")},
    {QStringLiteral("/api/vendors"), QStringLiteral("q")},
};

// A staff account of shop-a (with every screen open) made by its owner; answers its id.
QString makeStaff(QNetworkAccessManager& nam, const QString& base, const QString& ownerToken, const std::string& email,
                  const std::string& password) {
    Json permissions = Json::object();
    for (const char* name : {"Dashboard", "Add Customer", "Search Customer", "Repairing", "POS", "Stock Control"})
        permissions[name] = true;
    Json body = Json::object();
    body["accountType"] = "staff";
    body["branchId"] = "shop-a";
    body["email"] = email;
    body["password"] = password;
    body["subscription"] = json::dump(Json{{"permissions", permissions}}).toStdString();
    const RetryAnswer created = sendWithToken(nam, base + QStringLiteral("/api/users"), "POST", json::dumpBytes(body), ownerToken);
    if (created.status != 201) return {};
    return json::text(created.json["data"], "id");
}

RetryAnswer staffLogin(QNetworkAccessManager& nam, const QString& base, const std::string& email,
                       const std::string& password) {
    return sendWithToken(nam, base + QStringLiteral("/api/users/login"), "POST",
                         json::dumpBytes(Json{{"email", email}, {"password", password}}));
}

RetryAnswer firebaseCall(QNetworkAccessManager& nam, const QString& base, const char* method,
                         const std::string& email, const std::string& password) {
    return sendWithToken(
        nam,
        base + QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:") + QLatin1String(method) +
            QStringLiteral("?key=k"),
        "POST", json::dumpBytes(Json{{"email", email}, {"password", password}, {"returnSecureToken", true}}));
}

// Sends `count` copies of one request at once, each on a connection of its own that closes after
// the answer; answers the raw answers.
QList<QByteArray> sendAtOnce(quint16 port, const QByteArray& target, const QByteArray& body, int count) {
    const QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                               "Content-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
    }
    for (auto& socket : sockets)
        if (socket->waitForConnected(10000)) socket->write(request);
    for (auto& socket : sockets) socket->flush();
    QList<QByteArray> answers;
    for (auto& socket : sockets) {
        QByteArray got;
        while (socket->waitForReadyRead(10000)) got += socket->readAll();
        answers << got + socket->readAll();
    }
    return answers;
}

// A request to the identity service (`method`: "signUp", ...) sent from `source` (a loopback
// address of its own: Linux takes all of 127/8 on lo), on a connection of its own.
HttpAnswer identityFrom(const QString& source, quint16 port, const QByteArray& method, const Json& fields) {
    const QByteArray body = json::dumpBytes(fields);
    QTcpSocket socket;
    if (!socket.bind(QHostAddress(source))) return {};
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000)) return {};
    socket.write(requestHead("POST", "/identitytoolkit.googleapis.com/v1/accounts:" + method + "?key=k", {},
                             "application/json", body.size(), "Connection: close\r\n") +
                 body);
    return readWholeAnswer(socket);
}

HttpAnswer signInFrom(const QString& source, quint16 port, const std::string& email, const std::string& password) {
    return identityFrom(source, port, "signInWithPassword",
                        Json{{"email", email}, {"password", password}, {"returnSecureToken", true}});
}

// The failures a client may make in a row before it is refused by its own count.
constexpr int kClientFailures = 20;

QString errorMessage(const Json& answer) { return json::text(answer["error"], "message"); }

bool tooManyAttempts(const Json& answer) {
    return errorMessage(answer).startsWith(QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER"));
}

} // namespace

class TestAttacks : public QObject {
    Q_OBJECT
    TestServer server;
    QNetworkAccessManager nam;

    QString url(const QString& path) const { return server.baseUrl() + path; }
    QString owner(const QString& shop) { return server.tokenFor(shop); }
    RetryAnswer as(const QString& token, const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        return sendWithToken(nam, url(path), method, body, token);
    }
    // The account that signs in at `email` with `password`: a staff member of shop-a, or an owner
    // signed up with the identity service; false when the backend refused to make it.
    bool makeAccount(bool staff, const std::string& email, const std::string& password) {
        if (staff) return !makeStaff(nam, server.baseUrl(), owner(QStringLiteral("shop-a")), email, password).isEmpty();
        return firebaseCall(nam, server.baseUrl(), "signUp", email, password).status == 200;
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() { QVERIFY(server.reset()); }

    // --- text kept as JSON is held to the body's nesting limit ------------------------------------

    void nestedTextIsRefusedAtWrite_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("status");
        QTest::newRow("64 levels") << 64 << 201;
        QTest::newRow("65 levels") << 65 << 400;
        QTest::newRow("100,000 levels") << 100000 << 400;
    }
    void nestedTextIsRefusedAtWrite() {
        QFETCH(int, depth);
        QFETCH(int, status);
        const QString a = owner(QStringLiteral("shop-a"));
        Json sale = Json::object();
        sale["user_id"] = "shop-a";
        sale["amount"] = 5;
        sale["products_json"] = nestedArrays(depth).toStdString();
        QCOMPARE(as(a, "POST", QStringLiteral("/api/sales"), json::dumpBytes(sale)).status, status);
        const RetryAnswer list = as(a, "GET", QStringLiteral("/api/sales?user_id=shop-a"));
        QCOMPARE(list.status, 200);
        QCOMPARE(list.json["total"], Json(status == 201 ? 1 : 0));
    }

    void storedDeepTextNeverDownsTheServer() {
        // A sale stored before writes were bounded, its items nested 100,000 deep, beside a good one.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("deep.sqlite"));
        const auto sale = [](const char* id, int amount, const QByteArray& items) {
            return json::dumpBytes(Json{{"id", id}, {"user_id", "shop-a"}, {"amount", amount}, {"products_json", items.toStdString()}});
        };
        QVERIFY(writeRecordsFile(file, QString::fromLatin1(kRecordsTable), QStringLiteral("sales"),
                                 {{QStringLiteral("good"), sale("good", 7, QByteArrayLiteral("[{\"name\":\"Case\"}]"))},
                                  {QStringLiteral("deep"), sale("deep", 5, nestedArrays(100000))}}));

        // Served, and served again after a restart.
        for (int run = 0; run < 2; ++run) {
            TestServer backend;
            QVERIFY(backend.start({QStringLiteral("--db"), file}));
            const QString a = backend.tokenFor(QStringLiteral("shop-a"));
            const RetryAnswer list = sendWithToken(nam, backend.baseUrl() + QStringLiteral("/api/sales?user_id=shop-a"), "GET", {}, a);
            QCOMPARE(list.status, 200);
            QCOMPARE(list.json["total"], Json(2));
            for (const Json& row : list.json["data"]) {
                const bool good = json::text(row, "id") == QLatin1String("good");
                QCOMPARE(row["products"].size(), std::size_t(good ? 1 : 0));
            }
            for (const char* path : {"/api/inventory/product-performance?user_id=shop-a",
                                     "/api/inventory/financial-audit?user_id=shop-a", "/api/sales/stats?user_id=shop-a"})
                QCOMPARE(sendWithToken(nam, backend.baseUrl() + QLatin1String(path), "GET", {}, a).status, 200);
            QCOMPARE(sendWithToken(nam, backend.baseUrl() + QStringLiteral("/api/health"), "GET", {}, a).status, 200);
        }
    }

    // --- what a search may cost ---------------------------------------------------------------------

    void searchTextIsBoundedOnEveryList_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        for (const auto& [path, key] : kSearchedLists) QTest::newRow(qPrintable(path)) << path << key;
    }
    void searchTextIsBoundedOnEveryList() {
        QFETCH(QString, path);
        QFETCH(QString, key);
        const QString a = owner(QStringLiteral("shop-a"));
        const auto search = [&](const QString& text) {
            return as(a, "GET", path + QStringLiteral("?user_id=shop-a&") + key + QLatin1Char('=') +
                                    QString::fromLatin1(QUrl::toPercentEncoding(text)));
        };
        QCOMPARE(search(QString(100, QLatin1Char('x'))).status, 200);
        // Characters, not bytes: 100 two-byte letters are still a search.
        QCOMPARE(search(QString(100, QChar(0x00E9))).status, 200);
        QCOMPARE(search(QString(101, QLatin1Char('x'))).status, 400);
        QCOMPARE(search(QString(2000, QLatin1Char('x'))).status, 400);
        // A NUL ends FTS5's reading of a query: refused rather than failing inside the search.
        for (const QString& text : {QString::fromLatin1("ab\0cd", 5), QString(QChar(0)), QString::fromLatin1("abc\0", 4)}) {
            const RetryAnswer a400 = search(text);
            QCOMPARE(a400.status, 400);
            QVERIFY(a400.json.contains("message"));
        }
    }

    void onlyTheStartOfALongMemberIsSearched_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        for (const auto& [path, key] : kSearchedLists) QTest::newRow(qPrintable(path)) << path << key;
    }
    void onlyTheStartOfALongMemberIsSearched() {
        QFETCH(QString, path);
        QFETCH(QString, key);
        const QString a = owner(QStringLiteral("shop-a"));
        // A 25,000-character name (and brand, which the stock lists search), as long as a record
        // may hold both: one mark near its start, another far beyond the searched part.
        const std::string name = "near-mark " + std::string(20000, 'a') + " far-mark " + std::string(5000, 'b');
        Json record = Json::object();
        record["user_id"] = "shop-a";
        record["name"] = name;
        record["brand"] = name;
        QCOMPARE(as(a, "POST", path, json::dumpBytes(record)).status, 201);
        const auto hits = [&](const QString& text) {
            const RetryAnswer list = as(a, "GET", path + QStringLiteral("?user_id=shop-a&") + key + QLatin1Char('=') + text);
            return list.status == 200 ? list.json["total"].get<int>() : -1;
        };
        QCOMPARE(hits(QStringLiteral("near-mark")), 1);
        QCOMPARE(hits(QStringLiteral("far-mark")), 0);
        QCOMPARE(hits(QString(90, QLatin1Char('a'))), 1);
    }

    // --- reads on their own connections ---------------------------------------------------------------

    void aFileDatabaseServesReadsBesideWrites() {
        // Lists, figures and searches of a file database read on connections of their own: each
        // sees what was written before it, and the functions the lists use are there too.
        QTemporaryDir dir;
        TestServer backend;
        QVERIFY(backend.start({QStringLiteral("--db"), dir.filePath(QStringLiteral("reads.sqlite"))}));
        const QString a = backend.tokenFor(QStringLiteral("shop-a"));
        const auto call = [&](const QByteArray& method, const QString& path, const QByteArray& body = {}) {
            return sendWithToken(nam, backend.baseUrl() + path, method, body, a);
        };
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(call("POST", QStringLiteral("/api/sales"),
                          R"({"user_id":"shop-a","name":"Walk-in )" + QByteArray::number(i) + R"(","amount":10})")
                         .status,
                     201);
            const RetryAnswer list = call("GET", QStringLiteral("/api/sales?user_id=shop-a&search=walk-in"));
            QCOMPARE(list.status, 200);
            QCOMPARE(list.json["total"], Json(i + 1));
        }
        QCOMPARE(call("POST", QStringLiteral("/api/inventory/frames"), R"({"user_id":"shop-a","brand":"Oakley","quantity":2})").status, 201);
        QCOMPARE(call("GET", QStringLiteral("/api/inventory/frames?user_id=shop-a&q=oak")).json["total"], Json(1));
        QCOMPARE(call("GET", QStringLiteral("/api/sales/stats?user_id=shop-a")).json["totalRevenue"], Json(30));
        for (const char* path : {"/api/prescriptions?user_id=shop-a&q=abc", "/api/repairing/stats?user_id=shop-a",
                                 "/api/sales/totals?user_id=shop-a", "/api/inventory/financial-audit?user_id=shop-a",
                                 "/api/inventory/product-performance?user_id=shop-a", "/api/vendors?user_id=shop-a&q=x"})
            QCOMPARE(call("GET", QLatin1String(path)).status, 200);
        // Writes still go through: a serial is taken by a GET that writes.
        QCOMPARE(call("GET", QStringLiteral("/api/serial/next?user_id=shop-a")).status, 200);
    }

    // --- a refused body is read before the connection closes ------------------------------------------

    void aClientThatWritesItsWholeBodyGetsTheRefusal_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("no credential") << false;
    }
    void aClientThatWritesItsWholeBodyGetsTheRefusal() {
        QFETCH(bool, signedIn);
        // 20 MB: more than the socket buffers hold, so the client is still writing when the
        // refusal is sent, and reads only once everything is written.
        const QByteArray body(20 * 1024 * 1024, ' ');
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(5000));
        const QString token = signedIn ? owner(QStringLiteral("shop-a")) : QString();
        socket.write(requestHead("POST", "/api/prescriptions", token, "application/json", body.size()) + body);
        while (socket.bytesToWrite() > 0 && socket.state() == QAbstractSocket::ConnectedState)
            socket.waitForBytesWritten(10000);
        QCOMPARE(socket.bytesToWrite(), qint64(0));
        const QByteArray answer = readAnswer(socket, "}");
        QVERIFY2(answer.startsWith("HTTP/1.1 413"), answer.left(200).constData());
        QVERIFY(answer.contains("larger than 4 MB"));
    }

    // --- a new password ends the sessions before it ----------------------------------------------------

    void aNewPasswordEndsTheStaffMembersSessions_data() {
        QTest::addColumn<QString>("route");
        QTest::newRow("password route") << QStringLiteral("/password");
        QTest::newRow("record") << QString();
    }
    void aNewPasswordEndsTheStaffMembersSessions() {
        QFETCH(QString, route);
        const QString a = owner(QStringLiteral("shop-a"));
        const QString staffId = makeStaff(nam, server.baseUrl(), a, "sam@shop-a.test", "first-secret");
        QVERIFY(!staffId.isEmpty());
        const QString old = json::text(staffLogin(nam, server.baseUrl(), "sam@shop-a.test", "first-secret").json, "token");
        QVERIFY(!old.isEmpty());
        const QString self = QStringLiteral("/api/users/") + staffId;
        QCOMPARE(as(old, "GET", QStringLiteral("/api/prescriptions?user_id=shop-a")).status, 200);
        // A change of another member keeps the session.
        QCOMPARE(as(a, "PUT", self, R"({"shopName":"Sam"})").status, 200);
        QCOMPARE(as(old, "GET", QStringLiteral("/api/prescriptions?user_id=shop-a")).status, 200);

        QCOMPARE(as(a, "PUT", self + route, R"({"password":"second-secret"})").status, 200);
        QCOMPARE(as(old, "GET", QStringLiteral("/api/prescriptions?user_id=shop-a")).status, 401);
        QCOMPARE(as(old, "GET", self).status, 401);
        QCOMPARE(staffLogin(nam, server.baseUrl(), "sam@shop-a.test", "first-secret").status, 401);
        const QString fresh = json::text(staffLogin(nam, server.baseUrl(), "sam@shop-a.test", "second-secret").json, "token");
        QCOMPARE(as(fresh, "GET", QStringLiteral("/api/prescriptions?user_id=shop-a")).status, 200);
    }

    // --- wrong passwords in a row ---------------------------------------------------------------------

    void wrongPasswordsInARowLockTheAddressForAWhile_data() {
        QTest::addColumn<bool>("staff");
        QTest::newRow("staff login") << true;
        QTest::newRow("owner sign-in") << false;
    }
    void wrongPasswordsInARowLockTheAddressForAWhile() {
        QFETCH(bool, staff);
        const QString base = server.baseUrl();
        const std::string email = "someone@shop-a.test";
        const std::string right = "right-secret";
        QVERIFY(makeAccount(staff, email, right));
        // Staff answers: 401 for a wrong password, 429 once locked; the owner's sign-in answers as
        // Firebase does, with its "too many attempts" message.
        const auto attempt = [&](const std::string& address, const std::string& password) {
            if (staff) return staffLogin(nam, base, address, password);
            return firebaseCall(nam, base, "signInWithPassword", address, password);
        };
        const auto locked = [&](const RetryAnswer& a) {
            if (staff) return a.status == 429 && !a.retryAfter.isEmpty();
            return a.status == 400 && json::text(a.json["error"], "message").startsWith(QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER"));
        };
        // A right password clears the count.
        for (int i = 0; i < 4; ++i) QVERIFY(!locked(attempt(email, "wrong")));
        QCOMPARE(attempt(email, right).status, 200);
        for (int i = 0; i < 5; ++i) {
            const RetryAnswer a = attempt(email, "wrong");
            QVERIFY(!locked(a));
            QVERIFY(a.status == 401 || a.status == 400);
        }
        QVERIFY(locked(attempt(email, right)));
        QVERIFY(locked(attempt(" SomeOne@shop-a.test ", right)));
        // The other sign-in of the same address is locked too (the application tries both), and
        // other addresses are not.
        QVERIFY(staffLogin(nam, base, email, right).status == 429);
        QCOMPARE(json::text(firebaseCall(nam, base, "signInWithPassword", email, right).json["error"], "message")
                     .startsWith(QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER")),
                 true);
        QCOMPARE(staffLogin(nam, base, "other@shop-a.test", "x").status, 200);
        // For a while: five minutes on, the right password goes through.
        QVERIFY(server.advanceClock(301));
        QCOMPARE(attempt(email, right).status, 200);
    }

    // A lock that has run out leaves no count behind: the address has its attempts again.
    void anEndedLockCountsFromZero_data() { wrongPasswordsInARowLockTheAddressForAWhile_data(); }
    void anEndedLockCountsFromZero() {
        QFETCH(bool, staff);
        const QString base = server.baseUrl();
        const std::string email = "someone@shop-a.test";
        const std::string right = "right-secret";
        QVERIFY(makeAccount(staff, email, right));
        // Answers whether the wrong password was checked (and refused as such).
        const auto wrongChecked = [&] {
            if (staff) return staffLogin(nam, base, email, "wrong").status == 401;
            const RetryAnswer a = firebaseCall(nam, base, "signInWithPassword", email, "wrong");
            return json::text(a.json["error"], "message") == QLatin1String("INVALID_LOGIN_CREDENTIALS");
        };
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 5; ++i) QVERIFY2(wrongChecked(), qPrintable(QStringLiteral("round %1, try %2").arg(round).arg(i)));
            QVERIFY(!wrongChecked());
            QVERIFY(server.advanceClock(300));
        }
        QCOMPARE(staff ? staffLogin(nam, base, email, right).status : firebaseCall(nam, base, "signInWithPassword", email, right).status, 200);
    }

    // Sign-ins for one address that come all at once: no more passwords are checked than one
    // address may try, however many come.
    void wrongPasswordsAtOnceAreCheckedNoMoreThanAllowed_data() { wrongPasswordsInARowLockTheAddressForAWhile_data(); }
    void wrongPasswordsAtOnceAreCheckedNoMoreThanAllowed() {
        QFETCH(bool, staff);
        const QString base = server.baseUrl();
        const std::string email = "someone@shop-a.test";
        const std::string right = "right-secret";
        QVERIFY(makeAccount(staff, email, right));
        const QByteArray target = staff ? "/api/users/login" : "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k";
        const auto passwordChecks = [&] {
            return Json::parse(server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false)["password_checks"];
        };
        const Json checksBefore = passwordChecks();
        QVERIFY(checksBefore.is_number_integer());
        const QList<QByteArray> answers =
            sendAtOnce(server.port(), target, json::dumpBytes(Json{{"email", email}, {"password", "wrong"}}), 200);
        // The attempt is counted before its password is checked: five hashes are computed, not
        // one for every sign-in that came before the lock.
        QCOMPARE(passwordChecks().get<long long>() - checksBefore.get<long long>(), 5LL);
        const QByteArray checkedMark = staff ? "HTTP/1.1 401" : "INVALID_LOGIN_CREDENTIALS";
        const QByteArray refusedMark = staff ? "HTTP/1.1 429" : "TOO_MANY_ATTEMPTS_TRY_LATER";
        const auto count = [&](const QByteArray& mark) {
            return std::count_if(answers.begin(), answers.end(), [&](const QByteArray& a) { return a.contains(mark); });
        };
        QCOMPARE(count(checkedMark), 5l);
        QCOMPARE(count(refusedMark), 195l);
        // The lock holds for the right password too.
        QCOMPARE(staff ? staffLogin(nam, base, email, right).status : firebaseCall(nam, base, "signInWithPassword", email, right).status,
                 staff ? 429 : 400);
        QCOMPARE(passwordChecks().get<long long>() - checksBefore.get<long long>(), 5LL);
    }

    // --- a flood of made-up addresses closes no account ----------------------------------------------

    // Many clients each send made-up addresses until the room for addresses without an account
    // (made small here) has been filled many times over. Every account is still let in with its
    // right password, an address locked before the flood stays locked, the room holds, and each
    // flooding client is refused by its own count.
    void aFloodOfMadeUpAddressesLocksNoAccountOut() {
        const QString base = server.baseUrl();
        QVERIFY(makeAccount(false, "owner@shop-a.test", "owner-secret"));
        QVERIFY(makeAccount(true, "sam@shop-a.test", "sam-secret"));
        QVERIFY(makeAccount(false, "locked@shop-b.test", "locked-secret"));
        QVERIFY(makeAccount(true, "kim@shop-a.test", "kim-secret"));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(errorMessage(firebaseCall(nam, base, "signInWithPassword", "locked@shop-b.test", "wrong").json),
                     QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
            QCOMPARE(staffLogin(nam, base, "kim@shop-a.test", "wrong").status, 401);
        }
        const int room = 40;
        int status = 0;
        server.control("POST", QStringLiteral("sign-in-locks"), json::dumpBytes(Json{{"unknown_addresses", room}}), &status);
        QCOMPARE(status, 200);

        const int clients = 12, perClient = 25;
        QList<QList<HttpAnswer>> flood;
        for (int c = 0; c < clients; ++c) {
            flood.append(QList<HttpAnswer>());
            for (int i = 0; i < perClient; ++i)
                flood.back() << signInFrom(QStringLiteral("127.0.0.%1").arg(c + 2), server.port(),
                                           "guess-" + std::to_string(c) + "-" + std::to_string(i) + "@nowhere.test", "guess");
        }

        // The owner and a staff member sign in, from here and from a flooder's own address.
        QCOMPARE(firebaseCall(nam, base, "signInWithPassword", "owner@shop-a.test", "owner-secret").status, 200);
        QCOMPARE(staffLogin(nam, base, "sam@shop-a.test", "sam-secret").status, 200);
        QCOMPARE(json::text(staffLogin(nam, base, "sam@shop-a.test", "sam-secret").json, "token").isEmpty(), false);
        QCOMPARE(signInFrom(QStringLiteral("127.0.0.2"), server.port(), "owner@shop-a.test", "owner-secret").status, 200);
        // The addresses locked before the flood stay locked.
        const RetryAnswer locked = firebaseCall(nam, base, "signInWithPassword", "locked@shop-b.test", "locked-secret");
        QCOMPARE(locked.status, 400);
        QVERIFY(tooManyAttempts(locked.json));
        QCOMPARE(staffLogin(nam, base, "kim@shop-a.test", "kim-secret").status, 429);
        // The room held through it all.
        const Json tables = Json::parse(server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false)["sign_in_locks"];
        QVERIFY2(tables["unknown_addresses"].is_number_unsigned() && tables["unknown_addresses"].get<int>() <= room,
                 tables.dump().c_str());
        // Each flooder was answered as for a wrong address until its own count was reached, then refused.
        for (int c = 0; c < clients; ++c)
            for (int i = 0; i < perClient; ++i) {
                const HttpAnswer& a = flood[c][i];
                QCOMPARE(a.status, 400);
                QVERIFY2(i < kClientFailures ? errorMessage(a.json) == QLatin1String("INVALID_LOGIN_CREDENTIALS") : tooManyAttempts(a.json),
                         qPrintable(QStringLiteral("client %1, sign-in %2: %3").arg(c).arg(i).arg(QString::fromUtf8(a.raw))));
            }
    }

    // With e-mail enumeration protection, an address without an account and an account's wrong
    // password are answered alike, one sign-in after another up to the lock: from a client of
    // its own, from a client refused by its own count (whose right password still goes through),
    // and after a flood filled the room for addresses without an account.
    void aWrongAddressAndAWrongPasswordAnswerAlike_data() {
        QTest::addColumn<QString>("client");
        QTest::addColumn<int>("flooders");      // clients that flood before, from 127.0.0.10 on
        QTest::addColumn<bool>("clientRefused"); // the client flooded first itself
        QTest::newRow("a client of its own") << QStringLiteral("127.0.0.1") << 0 << false;
        QTest::newRow("a client refused by its own count") << QStringLiteral("127.0.0.3") << 0 << true;
        QTest::newRow("after a flood filled the room") << QStringLiteral("127.0.0.1") << 4 << false;
    }
    void aWrongAddressAndAWrongPasswordAnswerAlike() {
        QFETCH(QString, client);
        QFETCH(int, flooders);
        QFETCH(bool, clientRefused);
        const quint16 port = server.port();
        QVERIFY(makeAccount(false, "known@shop-a.test", "known-secret"));
        int status = 0;
        server.control("POST", QStringLiteral("sign-in-locks"), json::dumpBytes(Json{{"unknown_addresses", 40}}), &status);
        QCOMPARE(status, 200);
        const auto flood = [&](const QString& from) {
            for (int i = 0; i < kClientFailures; ++i)
                signInFrom(from, port, "guess-" + from.toStdString() + "-" + std::to_string(i) + "@nowhere.test", "guess");
        };
        for (int c = 0; c < flooders; ++c) flood(QStringLiteral("127.0.0.%1").arg(10 + c));
        if (clientRefused) flood(client);
        QCOMPARE(signInFrom(client, port, "known@shop-a.test", "known-secret").status, 200);

        const auto answers = [&](const std::string& email, const std::string& password) {
            QStringList got;
            for (int i = 0; i < 6; ++i) {
                const HttpAnswer a = signInFrom(client, port, email, password);
                got << QStringLiteral("%1 %2").arg(a.status).arg(errorMessage(a.json).section(QLatin1Char(' '), 0, 0));
            }
            return got;
        };
        const QStringList wrongPassword = answers("known@shop-a.test", "wrong-secret");
        const QStringList wrongAddress = answers("nobody@shop-a.test", "wrong-secret");
        QCOMPARE(wrongAddress, wrongPassword);
        QStringList expected;
        for (int i = 0; i < 6; ++i)
            expected << (clientRefused || i == 5 ? QStringLiteral("400 TOO_MANY_ATTEMPTS_TRY_LATER")
                                                 : QStringLiteral("400 INVALID_LOGIN_CREDENTIALS"));
        QCOMPARE(wrongPassword, expected);
    }

    // Wrong passwords for an address that has no account lock it as an account's would, and the
    // lock holds once the address has an account: a staff member's made meanwhile is refused
    // until the lock runs out, and an owner's sign-up is refused as throttled, making no account,
    // rather than made and then refused at its first sign-in.
    void aLockEarnedBeforeTheAccountHoldsOnceItExists_data() {
        QTest::addColumn<bool>("staff");
        QTest::newRow("a staff member's account made meanwhile") << true;
        QTest::newRow("an owner's sign-up") << false;
    }
    void aLockEarnedBeforeTheAccountHoldsOnceItExists() {
        QFETCH(bool, staff);
        const QString base = server.baseUrl();
        const std::string email = "new@shop-a.test";
        const std::string right = "right-secret";
        for (int i = 0; i < 5; ++i)
            QCOMPARE(errorMessage(firebaseCall(nam, base, "signInWithPassword", email, "guess").json),
                     QStringLiteral("INVALID_LOGIN_CREDENTIALS"));
        QVERIFY(tooManyAttempts(firebaseCall(nam, base, "signInWithPassword", email, right).json));
        const auto signsIn = [&] {
            return staff ? staffLogin(nam, base, email, right).status : firebaseCall(nam, base, "signInWithPassword", email, right).status;
        };
        if (staff) {
            QVERIFY(makeAccount(true, email, right));
            QCOMPARE(signsIn(), 429);
        } else {
            const RetryAnswer signUp = firebaseCall(nam, base, "signUp", email, right);
            QCOMPARE(signUp.status, 400);
            QVERIFY2(tooManyAttempts(signUp.json), signUp.raw.constData());
            QVERIFY(server.advanceClock(150));
            QVERIFY(tooManyAttempts(firebaseCall(nam, base, "signUp", email, right).json));
            QVERIFY(server.advanceClock(151));
            // No account was made by the refused sign-ups: the address is still free.
            QVERIFY(makeAccount(false, email, right));
        }
        QVERIFY(server.advanceClock(301));
        QCOMPARE(signsIn(), 200);
    }

    // --- what anyone may have made: accounts and e-mails ----------------------------------------------

    // One client signs up accounts, asks for password-reset mails or for verification mails: it
    // is given ten in a row, then refused as Firebase refuses a device it throttles, and the
    // refusal makes nothing (nor tells whether a reset's address has an account). Another client
    // is served meanwhile; an hour after the first one's latest, it is served again.
    void accountsAndMailsAreBoundedPerClient_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("kind"); // "account", or the mails' type
        QTest::newRow("sign-ups") << QByteArray("signUp") << QString();
        QTest::newRow("password-reset mails") << QByteArray("sendOobCode") << QStringLiteral("PASSWORD_RESET");
        QTest::newRow("verification mails") << QByteArray("sendOobCode") << QStringLiteral("VERIFY_EMAIL");
    }
    void accountsAndMailsAreBoundedPerClient() {
        QFETCH(QByteArray, method);
        QFETCH(QString, kind);
        constexpr int kPerClient = 10;
        const RetryAnswer owner = firebaseCall(nam, server.baseUrl(), "signUp", "owner@shop-a.test", "owner-secret");
        QCOMPARE(owner.status, 200);
        Json idToken = owner.json["idToken"];
        int serial = 0;
        const auto request = [&](const std::string& email) {
            const std::string address = email.empty() ? "new-" + std::to_string(++serial) + "@shop-a.test" : email;
            if (kind.isEmpty()) return Json{{"email", address}, {"password", "new-secret"}, {"returnSecureToken", true}};
            if (kind == QLatin1String("VERIFY_EMAIL")) return Json{{"requestType", "VERIFY_EMAIL"}, {"idToken", idToken}};
            return Json{{"requestType", "PASSWORD_RESET"}, {"email", email.empty() ? std::string("owner@shop-a.test") : email}};
        };
        // What the server made: mails in its outbox, or accounts (each one a sign-in that works).
        const auto made = [&] {
            if (!kind.isEmpty()) return int(Json::parse(server.control("GET", QStringLiteral("outbox")).toStdString()).size());
            int accounts = 0;
            for (int i = 1; i <= serial; ++i)
                accounts += firebaseCall(nam, server.baseUrl(), "signInWithPassword", "new-" + std::to_string(i) + "@shop-a.test",
                                         "new-secret").status == 200;
            return accounts;
        };
        const int before = made();
        const QString client = QStringLiteral("127.0.0.2");
        for (int i = 0; i < kPerClient; ++i) {
            const HttpAnswer given = identityFrom(client, server.port(), method, request({}));
            QVERIFY2(given.status == 200, qPrintable(QStringLiteral("%1: %2").arg(i).arg(QString::fromUtf8(given.raw))));
        }
        QCOMPARE(made(), before + kPerClient);
        QList<Json> refusals{request({})};
        if (kind == QLatin1String("PASSWORD_RESET")) refusals << request("nobody@shop-a.test");
        for (const Json& refused : refusals) {
            const HttpAnswer a = identityFrom(client, server.port(), method, refused);
            QCOMPARE(a.status, 400);
            QVERIFY2(tooManyAttempts(a.json), a.raw.constData());
        }
        QCOMPARE(made(), before + kPerClient);
        QCOMPARE(identityFrom(QStringLiteral("127.0.0.3"), server.port(), method, request({})).status, 200);
        // The count lasts an hour after the latest one given.
        QVERIFY(server.advanceClock(3500));
        QVERIFY(tooManyAttempts(identityFrom(client, server.port(), method, request({})).json));
        QVERIFY(server.advanceClock(101));
        idToken = firebaseCall(nam, server.baseUrl(), "signInWithPassword", "owner@shop-a.test", "owner-secret").json["idToken"];
        QCOMPARE(identityFrom(client, server.port(), method, request({})).status, 200);
    }

    // --- one long text must not down the server ----------------------------------------------------

    // Texts that a recursive matcher would take one character at a time, sent without any
    // credential (the document name with one, as a write is read for a signed-in account only):
    // each is refused, and the server goes on answering. The routes open to anyone take bodies of
    // up to 16 KB.
    void aLongTextIsRefusedAndTheServerLives_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        const std::string address = std::string(16000, 'a') + "@shop.test";
        const QString identity = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:");
        const auto credentials = json::dumpBytes(Json{{"email", address}, {"password", "secret-1"}});
        QTest::newRow("sign-in address") << QByteArray("POST") << identity + QStringLiteral("signInWithPassword?key=k")
                                         << credentials << 400 << QByteArray("INVALID_EMAIL");
        QTest::newRow("sign-up address") << QByteArray("POST") << identity + QStringLiteral("signUp?key=k") << credentials
                                         << 400 << QByteArray("INVALID_EMAIL");
        QTest::newRow("reset address") << QByteArray("POST") << identity + QStringLiteral("sendOobCode?key=k")
                                       << json::dumpBytes(Json{{"requestType", "PASSWORD_RESET"}, {"email", address}})
                                       << 400 << QByteArray("INVALID_EMAIL");
        const std::string name = "projects/p/databases/(default)/documents/users/" + std::string(40000, 'u');
        QTest::newRow("document name")
            << QByteArray("POST") << QStringLiteral("/firestore.googleapis.com/v1/projects/p/databases/(default)/documents:commit")
            << json::dumpBytes(Json{{"writes", Json::array({Json{{"update", Json{{"name", name}, {"fields", Json::object()}}}}})}})
            << 400 << QByteArray("Invalid document name");
        QTest::newRow("path") << QByteArray("GET") << QStringLiteral("/api/users/") + QString(8000, QLatin1Char('u'))
                              << QByteArray() << 414 << QByteArray("The path is longer than");
    }
    void aLongTextIsRefusedAndTheServerLives() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        const bool signedIn = path.contains(QStringLiteral("firestore"));
        const RetryAnswer a = sendWithToken(nam, url(path), method, body, signedIn ? owner(QStringLiteral("shop-a")) : QString());
        QCOMPARE(a.status, status);
        QVERIFY2(a.raw.contains(message), a.raw.left(200).constData());
        QCOMPARE(firebaseCall(nam, server.baseUrl(), "signUp", "after@shop.test", "secret-1").status, 200);
    }

    // --- one address, one normalisation ---------------------------------------------------------------

    void addressesThatDifferOnlyInBlanksAreOneAddress_data() {
        QTest::addColumn<QByteArray>("staffEmail");
        QTest::newRow("tab after") << QByteArray("tabbed@example.com\t");
        QTest::newRow("line break after") << QByteArray("tabbed@example.com\n");
        QTest::newRow("tab before, capitals") << QByteArray("\tTabbed@Example.com");
        QTest::newRow("spaces") << QByteArray("  tabbed@example.com ");
    }
    void addressesThatDifferOnlyInBlanksAreOneAddress() {
        QFETCH(QByteArray, staffEmail);
        const QString base = server.baseUrl();
        const QString a = owner(QStringLiteral("shop-a"));
        QVERIFY(!makeStaff(nam, base, a, staffEmail.toStdString(), "staff-secret").isEmpty());
        // Nobody else takes the address, in either spelling.
        const RetryAnswer signUp = firebaseCall(nam, base, "signUp", "tabbed@example.com", "owner-secret");
        QCOMPARE(signUp.status, 400);
        QCOMPARE(json::text(signUp.json["error"], "message"), QStringLiteral("EMAIL_EXISTS"));
        QVERIFY(makeStaff(nam, base, a, "tabbed@example.com", "other-secret").isEmpty());
        // And the staff member signs in with the address as typed on the sign-in screen.
        const RetryAnswer login = staffLogin(nam, base, "tabbed@example.com", "staff-secret");
        QCOMPARE(login.status, 200);
        QCOMPARE(login.json["isStaff"], Json(true));
    }

    void anOwnersAddressWithBlanksIsNotGivenToStaff() {
        const QString base = server.baseUrl();
        QCOMPARE(firebaseCall(nam, base, "signUp", "tabbed@example.com", "owner-secret").status, 200);
        const RetryAnswer created = sendWithToken(nam, base + QStringLiteral("/api/users"), "POST",
                                    json::dumpBytes(Json{{"accountType", "staff"},
                                                         {"branchId", "shop-a"},
                                                         {"email", "tabbed@example.com\t"},
                                                         {"password", "staff-secret"}}),
                                    owner(QStringLiteral("shop-a")));
        QCOMPARE(created.status, 409);
    }

    // --- one server per port ---------------------------------------------------------------------------

    void aPortInUseEndsASecondServer() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("second.sqlite"));
        QProcess second;
        second.start(testpaths::serverBin(), {QStringLiteral("--port"), QString::number(server.port()),
                                              QStringLiteral("--db"), file});
        QVERIFY(second.waitForFinished(120000));
        // It took the port before anything else: no database was opened, nothing was started
        // that would keep it running.
        QVERIFY(!QFileInfo::exists(file));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 3);
        QVERIFY(!second.readAllStandardOutput().contains("LISTENING"));
        QVERIFY(second.readAllStandardError().contains("in use"));
        // The first one still answers.
        QCOMPARE(as(owner(QStringLiteral("shop-a")), "GET", QStringLiteral("/api/health")).status, 200);
    }

    // --- an idempotency key names one body -------------------------------------------------------------

    void aKeyReusedWithAnotherBodyIsRefused() {
        const QString a = owner(QStringLiteral("shop-a"));
        const auto post = [&](const QByteArray& body, const QByteArray& key) {
            return sendWithToken(nam, url(QStringLiteral("/api/sales")), "POST", body, a, key);
        };
        const RetryAnswer first = post(R"({"id":"s1","user_id":"shop-a","amount":5})", "key-1");
        QCOMPARE(first.status, 201);
        // The same body, spelled otherwise: the first answer again.
        const RetryAnswer again = post("{ \"amount\": 5, \"user_id\": \"shop-a\", \"id\": \"s1\" }", "key-1");
        QCOMPARE(again.status, 201);
        QCOMPARE(again.raw, first.raw);
        // Another body under the key: refused, naming the key, and nothing of it kept.
        const RetryAnswer other = post(R"({"id":"s2","user_id":"shop-a","amount":900})", "key-1");
        QCOMPARE(other.status, 422);
        QVERIFY2(other.raw.contains("key-1"), other.raw.constData());
        // A body too large to read before refusing is still compared.
        Json big = Json::object();
        big["user_id"] = "shop-a";
        big["remarks"] = std::string(200000, 'r');
        QCOMPARE(post(json::dumpBytes(big), "key-1").status, 422);
        const RetryAnswer list = as(a, "GET", QStringLiteral("/api/sales?user_id=shop-a"));
        QCOMPARE(list.json["total"], Json(1));
        QCOMPARE(list.json["data"][0]["amount"], Json(5));
    }

    // --- a burst of new connections -------------------------------------------------------------------

    void aBurstOfNewConnectionsIsQueued() {
        // A backend that takes no connection for a moment (stopped here): the kernel completes
        // the handshakes of as many new connections as the listen queue holds, and drops the
        // others until it is taken from.
        QProcess backend;
        backend.start(testpaths::serverBin(), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"),
                                               QStringLiteral(":memory:")});
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += backend.readAllStandardOutput()).contains('\n'), 10000);
        const quint16 port = quint16(out.mid(out.indexOf("LISTENING ") + 10).trimmed().toUInt());
        QVERIFY(port != 0);
        QCOMPARE(::kill(pid_t(backend.processId()), SIGSTOP), 0);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i < 64; ++i) {
            sockets.push_back(std::make_unique<QTcpSocket>());
            sockets.back()->connectToHost(QStringLiteral("127.0.0.1"), port);
        }
        const auto connected = [&] {
            return std::count_if(sockets.begin(), sockets.end(), [](const auto& s) {
                return s->state() == QAbstractSocket::ConnectedState;
            });
        };
        QTRY_COMPARE_WITH_TIMEOUT(connected(), 64l, 5000);
        QCOMPARE(::kill(pid_t(backend.processId()), SIGCONT), 0);
        const QByteArray request = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        for (auto& socket : sockets) {
            socket->write(request);
            QVERIFY(readAnswer(*socket).startsWith("HTTP/1.1 "));
        }
        backend.terminate();
        QVERIFY(backend.waitForFinished(10000));
    }
};

QRD_TEST_GUILESS_MAIN(TestAttacks)
#include "test_attacks.moc"
