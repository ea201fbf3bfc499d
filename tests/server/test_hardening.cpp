// Attacks on the local backend replayed over real HTTP and raw sockets: member spellings that
// would slip past the account rules, self-granted permissions, passwords in other spellings,
// bodies that nest or weigh too much, stored records that cannot be read, shared e-mail
// addresses, keys reused on open paths, ids of other shops, paging at the ends of its range, idle
// connections and requests in any form but the one the server takes.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/raw_http.h"
#include "support/records_file.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/xlsx_sheet.h"

#include <QEventLoop>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace {

// Sends one request and blocks in a local event loop until the reply has finished, so the tests
// read as straight-line code. Empty values mean "leave the header out": no content type, no
// Authorization, no Idempotency-Key. When no HTTP answer came at all, the status attribute is
// unset and converts to 0, which matches none of the statuses the tests expect.
HttpAnswer sendTyped(QNetworkAccessManager& nam, const QString& url, const QByteArray& method,
                     const QByteArray& body = {}, const QString& token = {},
                     const QByteArray& contentType = "application/json",
                     const QByteArray& idempotencyKey = {}) {
    QNetworkRequest req{QUrl(url)};
    if (!contentType.isEmpty()) req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (!idempotencyKey.isEmpty()) req.setRawHeader("Idempotency-Key", idempotencyKey);
    // GET and DELETE go out through the overload without a body, so a body passed along with them
    // is dropped. Every other method sends its body, even an empty one.
    const bool read = method == "GET" || method == "DELETE";
    QNetworkReply* reply = read ? nam.sendCustomRequest(req, method) : nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    // Parsing runs with exceptions off: an empty or non-JSON body gives a discarded value instead
    // of throwing. Tests that expect such a body therefore look at `status` and `raw`.
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return a;
}

// A record whose `notes` member nests `depth` levels below the record itself.
QByteArray recordNesting(int depth) {
    // The record's own object counts as one level, so nestedArrays is asked for one fewer:
    // recordNesting(64) passes 63 and recordNesting(2001) passes 2000.
    return R"({"user_id":"shop-a","name":"Deep","notes":)" + nestedArrays(depth - 1) + "}";
}

// A staff permission map as the staff screen stores it: a JSON text under `subscription`.
QByteArray subscriptionText(bool everything) {
    // With `everything` false, only Dashboard and Add Customer are true and the other four names
    // are written as false, so a closed permission is stated rather than left out.
    Json permissions = Json::object();
    for (const char* name : {"Dashboard", "Add Customer", "Search Customer", "Repairing", "POS", "Stock Control"})
        permissions[name] = everything || std::string(name) == "Dashboard" || std::string(name) == "Add Customer";
    // Encoded twice on purpose. The inner dump makes the text {"permissions":{...}}; wrapping that
    // in a Json string and dumping again gives a quoted, escaped string literal. Callers can
    // splice it straight after `"subscription":` without adding quotes.
    return json::dumpBytes(Json(json::dump(Json{{"permissions", permissions}}).toStdString()));
}

// The status line and headers of what a raw socket got back, once the server has answered.
QByteArray rawAnswer(QTcpSocket& socket) {
    // Reads until the blank line that ends the headers, so the result may also hold the start of
    // the body. If ten seconds pass with nothing arriving and nothing buffered, what came so far
    // is returned, and a caller's startsWith check fails instead of hanging.
    QByteArray got;
    while (!got.contains("\r\n\r\n") && (socket.waitForReadyRead(10000) || socket.bytesAvailable()))
        got += socket.readAll();
    return got;
}


// What a raw connection is answered to `bytes` written at once: all that comes until the server
// ends the connection (a refusal ends it), waiting minutes at most: a guard against a hang.
HttpAnswer answerUntilEnd(quint16 port, const QByteArray& bytes) {
    HttpAnswer a;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Without a connection the answer goes back with an empty `raw`, so the caller's status check
    // fails there.
    if (!socket.waitForConnected(30000)) return a;
    socket.write(bytes);
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(180000)) a.raw += socket.readAll();
    // The last bytes can arrive together with the end of the connection. The loop then stops
    // because the socket is no longer connected while data still sits in its buffer; without this
    // read the tail of the answer would be lost.
    a.raw += socket.readAll();
    // "HTTP/1.1 " is nine characters long, so the three after it are the status: "HTTP/1.1 413
    // ..." gives 413.
    if (a.raw.startsWith("HTTP/1.1 ")) a.status = a.raw.mid(9, 3).toInt();
    const qsizetype headEnd = a.raw.indexOf("\r\n\r\n");
    // Everything after the blank line is parsed as one JSON text, with no regard to
    // Content-Length. A second answer on the same connection would make this parse fail, though
    // `raw` still shows both.
    if (headEnd >= 0) a.json = Json::parse(a.raw.mid(headEnd + 4).toStdString(), nullptr, false);
    return a;
}


// A workbook of one sheet: a header row, `rows` further rows and `sharedStrings` entries in its
// shared-string table.
QByteArray workbook(int rows, int sharedStrings) {
    // The smallest set of parts used here is a workbook naming one sheet, the shared-string table
    // and the sheet itself. All text cells are inline strings, so no cell refers to the table.
    // That lets `rows` and `sharedStrings` vary independently, and each bound can be tried alone.
    const QByteArray book = R"(<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheets><sheet name="Sheet1" sheetId="1"/></sheets></workbook>)";
    QByteArray strings = R"(<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    // Each entry is 17 bytes of XML, so 500,000 of them make a table of about 8.5 MB before
    // packing, although no cell uses a single one.
    for (int i = 0; i < sharedStrings; ++i) strings += "<si><t>s</t></si>";
    strings += "</sst>";
    QByteArray sheet = R"(<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    // Only the header cells carry cell references. The rows below have none, so the name, the
    // price 5 and the quantity 2 are matched to their columns by order alone; keep the order of
    // cells the same in both places.
    sheet += R"(<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c><c r="B1" t="inlineStr"><is><t>selling_price</t></is></c>)"
             R"(<c r="C1" t="inlineStr"><is><t>quantity</t></is></c></row>)";
    for (int i = 0; i < rows; ++i)
        // Each row its own item: a row that repeats an earlier one is refused.
        sheet += R"(<row><c t="inlineStr"><is><t>Case )" + QByteArray::number(i) + R"(</t></is></c><c><v>5</v></c><c><v>2</v></c></row>)";
    sheet += "</sheetData></worksheet>";
    return storedZip({{"xl/workbook.xml", book}, {"xl/sharedStrings.xml", strings}, {"xl/worksheets/sheet1.xml", sheet}});
}
} // namespace

// One server process serves the whole class. It is started once, then reset before every test and
// before every data row, so a row never sees records left by another. Tests that need a database
// file of their own or a server they can kill start a separate TestServer beside it. QtTest pairs
// each slot with the slot of the same name ending in _data, which fills the table that QFETCH
// reads.
class TestHardening : public QObject {
    Q_OBJECT
    TestServer server;
    // Shared by all tests, also for requests to the additional servers, so every URL has to be
    // absolute and built from the right server's baseUrl().
    QNetworkAccessManager nam;
    // Both are filled by makeStaff() and emptied by init(). A test that has not called makeStaff()
    // finds them empty, and a request with an empty token is sent without a credential.
    QString staffId;
    QString staffToken;

    QString url(const QString& path) const { return server.baseUrl() + path; }
    // The id need not belong to an existing account: "intruder" gets a token this way before it
    // has any record, which is how a first sign-in is played.
    QString owner(const QString& shop) { return server.tokenFor(shop); }
    // The usual way to send: always application/json and never an idempotency key. Pass {} as the
    // token to send without Authorization, as the staff logins do. Tests that need another content
    // type or a key call sendTyped directly.
    HttpAnswer as(const QString& token, const QByteArray& method, const QString& path, const QByteArray& body = {}) {
        return sendTyped(nam, url(path), method, body, token);
    }

    // A staff account of shop-a with only "Add Customer" (and the dashboard) open to it.
    void makeStaff(const QString& email = QStringLiteral("sam@shop-a.test")) {
        // Creates the account as shop-a's owner, then signs in through the real staff login, so
        // staffToken carries what the server itself grants. A failed QCOMPARE returns from this
        // helper only: the calling test runs on with whatever of staffId and staffToken was set by
        // then.
        Json body = Json::object();
        body["accountType"] = "staff";
        body["parentId"] = nullptr;
        // The tie to the shop is carried by branchId alone, as parentId is sent as null. Tests
        // check it later under its stored name, branch_id.
        body["branchId"] = "shop-a";
        body["shopName"] = "Sam";
        body["email"] = email.toStdString();
        // Parsing undoes the outer of the two encodings, so the member becomes a JSON string that
        // holds the permission text, not an object.
        body["subscription"] = Json::parse(subscriptionText(false).toStdString());
        body["password"] = "secret-1";
        const HttpAnswer created = as(owner(QStringLiteral("shop-a")), "POST", QStringLiteral("/api/users"), json::dumpBytes(body));
        QCOMPARE(created.status, 201);
        staffId = json::text(created.json["data"], "id");
        const HttpAnswer login = as({}, "POST", QStringLiteral("/api/users/login"),
                                json::dumpBytes(Json{{"email", email.toStdString()}, {"password", "secret-1"}}));
        QCOMPARE(login.status, 200);
        staffToken = json::text(login.json, "token");
        QVERIFY(!staffToken.isEmpty());
    }
    // Read with the owner's token, so what is seen does not depend on the staff member's own
    // permissions. Members come back in snake case: accountType was sent, account_type is read.
    Json storedStaff() { return as(owner(QStringLiteral("shop-a")), "GET", QStringLiteral("/api/users/") + staffId).json; }
    // Called after a refusal to prove that the server process survived it and still answers new
    // requests, not just that the one connection got its status.
    bool alive() { return as(owner(QStringLiteral("shop-a")), "GET", QStringLiteral("/api/health")).status == 200; }

private slots:
    // QtTest runs this once before the other slots and skips them all if it fails, so no test has
    // to check again that the server is up.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        // Runs before every data row, but after the _data slot of the test. Tokens therefore have
        // to be fetched in the test body and not in the table, since the reset comes in between.
        QVERIFY(server.reset());
        staffId.clear();
        staffToken.clear();
    }

    // --- the account rules see every spelling --------------------------------------------------

    void spellingsOfRoleAndShopAreRuled_data() {
        // `who` chooses the token and `method` the path: POST creates an account, PUT changes the
        // staff member's own record. 403 stands for a rule that was broken, 400 for a body that
        // names one member twice.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // A new account (its first sign-in) that knows another owner's id.
        QTest::newRow("new account, BranchId") << "new" << QByteArray("POST")
                                               << QByteArray(R"({"id":"intruder","AccountType":"owner","BranchId":"shop-a"})") << 403;
        QTest::newRow("new account, BRANCH_ID") << "new" << QByteArray("POST")
                                                << QByteArray(R"({"id":"intruder","accountType":"owner","BRANCH_ID":"shop-a"})") << 403;
        QTest::newRow("new account, Parent-Id") << "new" << QByteArray("POST")
                                                << QByteArray(R"({"id":"intruder","account_type":"owner","Parent-Id":"shop-a"})") << 403;
        // No shop is named here, so the refusal has to come from the role alone.
        QTest::newRow("new account, admin role") << "new" << QByteArray("POST")
                                                 << QByteArray(R"({"id":"intruder","ACCOUNT_TYPE":"admin"})") << 403;
        // A staff member on its own record.
        QTest::newRow("staff, AccountType") << "staff" << QByteArray("PUT") << QByteArray(R"({"AccountType":"admin"})") << 403;
        // Besides admin, owner is a step up as well: a staff member may give itself neither role.
        QTest::newRow("staff, ACCOUNT_TYPE") << "staff" << QByteArray("PUT") << QByteArray(R"({"ACCOUNT_TYPE":"owner"})") << 403;
        QTest::newRow("staff, BranchId") << "staff" << QByteArray("PUT") << QByteArray(R"({"BranchId":"shop-b"})") << 403;
        QTest::newRow("staff, OwnerID") << "staff" << QByteArray("PUT") << QByteArray(R"({"OwnerID":"shop-b"})") << 403;
        // An owner planting an admin in another shop.
        QTest::newRow("owner, admin elsewhere") << "owner" << QByteArray("POST")
                                                << QByteArray(R"({"accountType":"admin","BranchId":"shop-b","email":"x@b.test"})") << 403;
        // One member in two spellings: refused whatever the values.
        QTest::newRow("two spellings") << "owner" << QByteArray("POST")
                                       << QByteArray(R"({"accountType":"staff","branchId":"shop-a","BRANCH_ID":"shop-b"})") << 400;
        // A staff member may change its shop name, as the profile test shows. The 400 thus comes
        // from the two spellings alone, not from a rule about the member.
        QTest::newRow("two spellings, own record") << "staff" << QByteArray("PUT")
                                                   << QByteArray(R"({"shop_name":"A","shopName":"B"})") << 400;
    }
    void spellingsOfRoleAndShopAreRuled() {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        makeStaff();
        // Shop-b gets exactly one record before the request under test, so that the total of 1
        // further down shows that nothing was added to it or taken from it.
        const QString shopB = owner(QStringLiteral("shop-b"));
        QCOMPARE(as(shopB, "POST", QStringLiteral("/api/prescriptions"), R"({"id":"b1","user_id":"shop-b","name":"B"})").status, 201);

        // Any value of `who` other than "new" and "staff" falls through to the owner of shop-a, so
        // a mistyped name in the table would run with the owner's rights.
        QString token = who == QLatin1String("new") ? owner(QStringLiteral("intruder"))
                        : who == QLatin1String("staff") ? staffToken
                                                        : owner(QStringLiteral("shop-a"));
        // A PUT always targets the staff member's own record, whose id is known only after
        // makeStaff() has run; that is why the table holds the method and not the path.
        const QString path = method == "PUT" ? QStringLiteral("/api/users/") + staffId : QStringLiteral("/api/users");
        const HttpAnswer a = as(token, method, path, body);
        QCOMPARE(a.status, status);

        // Nothing changed hands: the staff member is still staff of shop-a, the new account
        // owns no record and reaches nothing of shop-a, shop-b's records are its own.
        const Json staff = storedStaff();
        QCOMPARE(json::text(staff, "account_type"), QStringLiteral("staff"));
        QCOMPARE(json::text(staff, "branch_id"), QStringLiteral("shop-a"));
        QCOMPARE(as(owner(QStringLiteral("intruder")), "GET", QStringLiteral("/api/prescriptions?user_id=shop-a")).status, 403);
        // The refused POST must not have left a role behind. Only the absence of account_type is
        // checked, whatever status this read is answered with.
        QCOMPARE(as(owner(QStringLiteral("intruder")), "GET", QStringLiteral("/api/users/intruder")).json.contains("account_type"),
                 false);
        const HttpAnswer list = as(shopB, "GET", QStringLiteral("/api/prescriptions?user_id=shop-b"));
        QCOMPARE(list.json["total"], Json(1));
        // The account was opened for customers and the dashboard only, so sales must still be
        // closed to it. A role that had slipped through would show up here even if the stored
        // record looked unchanged.
        QCOMPARE(as(staffToken, "GET", QStringLiteral("/api/sales")).status, 403);
    }

    void staffChangesProfileButNotRolePermissionsOrId_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Already a quoted JSON string, so the rows below place it into their bodies without
        // quotes of their own.
        const QByteArray allOpen = subscriptionText(true);
        QTest::newRow("subscription") << QByteArray(R"({"subscription":)" + allOpen + "}") << 403;
        QTest::newRow("Subscription") << QByteArray(R"({"Subscription":)" + allOpen + "}") << 403;
        QTest::newRow("permissions") << QByteArray(R"({"permissions":{"POS":true}})") << 403;
        QTest::newRow("id") << QByteArray(R"({"id":"someone-else"})") << 403;
        // On its own record a staff member may not set a password by this route, and the capital
        // letter must not get around that.
        QTest::newRow("Password") << QByteArray(R"({"Password":"new-secret"})") << 403;
        QTest::newRow("profile") << QByteArray(R"({"shopName":"Samira","shopContactNumber":"0301"})") << 200;
        // Sending back the role the account already has is accepted, since only a change of it is
        // refused. A screen that saves the whole record thus keeps working for staff.
        QTest::newRow("role as it is") << QByteArray(R"({"accountType":"staff","shopName":"Samira"})") << 200;
    }
    void staffChangesProfileButNotRolePermissionsOrId() {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        makeStaff();
        // The stored record is taken before and after the request and compared by value, so the
        // check holds for accepted and refused rows alike.
        const Json before = storedStaff();
        QCOMPARE(as(staffToken, "PUT", QStringLiteral("/api/users/") + staffId, body).status, status);
        const Json after = storedStaff();
        QCOMPARE(after["subscription"], before["subscription"]);
        QCOMPARE(after["id"], before["id"]);
        // A permission map sent at the top level must not be kept there either, even as a member
        // that nothing reads.
        QVERIFY(!after.contains("permissions"));
        // Still only what its owner opened.
        QCOMPARE(as(staffToken, "GET", QStringLiteral("/api/inventory/products?user_id=shop-a")).status, 403);
        // Both accepted rows send shopName "Samira". This proves that the 200 stands for a write
        // that was made and not for a body quietly ignored.
        if (status == 200) QCOMPARE(json::text(after, "shop_name"), QStringLiteral("Samira"));
    }

    void passwordsInAnySpellingAreHashedOrRefused_data() {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<int>("status");
        // The first four spellings come down to the same member once case and underscores are
        // disregarded, and are taken as the password. The last two name something else that still
        // speaks of a password, and are refused rather than stored as ordinary members.
        QTest::newRow("password") << QByteArray("password") << 201;
        QTest::newRow("Password") << QByteArray("Password") << 201;
        QTest::newRow("PASSWORD") << QByteArray("PASSWORD") << 201;
        QTest::newRow("pass_word") << QByteArray("pass_word") << 201;
        QTest::newRow("newPassword") << QByteArray("newPassword") << 400;
        QTest::newRow("password_hash") << QByteArray("password_hash") << 400;
    }
    void passwordsInAnySpellingAreHashedOrRefused() {
        QFETCH(QByteArray, member);
        QFETCH(int, status);
        const QString a = owner(QStringLiteral("shop-a"));
        // An unusual text, so that finding it anywhere in a raw answer can only mean the password
        // was echoed.
        const QByteArray secret = "Kl4r-Text-77";
        const HttpAnswer created = as(a, "POST", QStringLiteral("/api/users"),
                                  json::dumpBytes(Json{{"accountType", "staff"},
                                                       {"branchId", "shop-a"},
                                                       {"email", "p@shop-a.test"},
                                                       {member.toStdString(), secret.toStdString()}}));
        QCOMPARE(created.status, status);
        // Checked before the early return below, so a refusal may not repeat the password any more
        // than a success may.
        QVERIFY(!created.raw.contains(secret));
        if (status != 201) return;
        const QString id = json::text(created.json["data"], "id");
        const HttpAnswer got = as(a, "GET", QStringLiteral("/api/users/") + id);
        QVERIFY(!got.raw.contains(secret));
        // Lower-casing the whole answer catches a member of any case whose name contains
        // "password", a stored hash among them.
        QVERIFY(!got.raw.toLower().contains("password"));
        // Kept as a hash that the staff login checks.
        const HttpAnswer login = as({}, "POST", QStringLiteral("/api/users/login"), json::dumpBytes(Json{{"email", "p@shop-a.test"}, {"password", secret.toStdString()}}));
        // The login always sends the plain spelling `password`. Its success shows that each
        // accepted spelling ended up as the same credential.
        QCOMPARE(login.status, 200);
        QVERIFY(!login.raw.contains(secret));
        // A password sent twice in two spellings is refused.
        QCOMPARE(as(a, "PUT", QStringLiteral("/api/users/") + id, R"({"password":"a-secret","Password":"b-secret"})").status, 400);
    }

    // --- bodies that nest or weigh too much ------------------------------------------------------

    void deepBodiesAreRefusedOnEveryPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<bool>("signedIn");
        // These six paths are tried without a token. Each is sent under both content types, so
        // calling the body plain text must not lead it around the depth check. That makes twelve
        // rows, and the two signed-in ones follow.
        const QStringList open{QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"),
                               QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k"),
                               QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:sendOobCode?key=k"),
                               QStringLiteral("/securetoken.googleapis.com/v1/token?key=k"),
                               QStringLiteral("/__/auth/action"), QStringLiteral("/api/users/login")};
        for (const QString& p : open)
            for (const QByteArray& type : {QByteArray("application/json"), QByteArray("text/plain")})
                QTest::newRow(qPrintable(p + QLatin1Char(' ') + QString::fromLatin1(type))) << p << type << false;
        QTest::newRow("record") << QStringLiteral("/api/prescriptions") << QByteArray("application/json") << true;
        QTest::newRow("account") << QStringLiteral("/api/users") << QByteArray("application/json") << true;
    }
    void deepBodiesAreRefusedOnEveryPath() {
        QFETCH(QString, path);
        QFETCH(QByteArray, contentType);
        QFETCH(bool, signedIn);
        const QString token = signedIn ? owner(QStringLiteral("shop-a")) : QString();
        // 200,000 levels in 400 KB, and 2,001 levels (which SQLite's JSON functions refuse).
        for (const QByteArray& body : {nestedArrays(200000), recordNesting(2001)}) {
            const HttpAnswer a = sendTyped(nam, url(path), "POST", body, token, contentType);
            // Any refusal of the 4xx kind will do, because the paths and content types may refuse
            // for different reasons. A 5xx, or a status of 0 from a connection that broke, fails
            // the row.
            QVERIFY2(a.status >= 400 && a.status < 500, qPrintable(QString::number(a.status)));
            // Asked after each body and not once at the end, so that a process brought down by
            // deep recursion is pinned to the body that did it.
            QVERIFY(alive());
        }
        // Shop-a starts without prescriptions after the reset, so a total of 0 means that neither
        // body was stored.
        if (signedIn) QCOMPARE(as(token, "GET", QStringLiteral("/api/prescriptions?user_id=shop-a")).json["total"], Json(0));
    }

    void nestingUpTo64LevelsIsKept() {
        // The bound includes 64: recordNesting(64) is stored and recordNesting(65) gets 400. The
        // two stand side by side so that a change by one level in either direction fails here.
        const QString a = owner(QStringLiteral("shop-a"));
        QCOMPARE(as(a, "POST", QStringLiteral("/api/prescriptions"), recordNesting(64)).status, 201);
        QCOMPARE(as(a, "POST", QStringLiteral("/api/prescriptions"), recordNesting(65)).status, 400);
        // JSON only as JSON: the same record as text/plain is not parsed.
        QCOMPARE(sendTyped(nam, url("/api/prescriptions"), "POST", recordNesting(3), a, "text/plain").status, 415);
        // recordNesting names each record "Deep", so this search would count all three bodies sent
        // above. Only the first may be there.
        QCOMPARE(as(a, "GET", QStringLiteral("/api/prescriptions?user_id=shop-a&q=Deep")).json["total"], Json(1));
    }

    void oversizedBodiesAreRefusedBeforeTheyAreRead_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QByteArray>("expected");
        // Only the headers are sent: an answer proves the body was not waited for.
        QTest::newRow("500 MB, no credential") << QStringLiteral("/api/prescriptions") << false << qint64(500) * 1024 * 1024
                                               << QByteArray("HTTP/1.1 413");
        // 1 MB is within what a record may take, so the size does not decide and the missing
        // credential does: 401, where the 500 MB row gets 413 without any look at who sent it.
        QTest::newRow("1 MB, no credential") << QStringLiteral("/api/prescriptions") << false << qint64(1024 * 1024)
                                             << QByteArray("HTTP/1.1 401");
        QTest::newRow("50 MB record") << QStringLiteral("/api/prescriptions") << true << qint64(50) * 1024 * 1024
                                      << QByteArray("HTTP/1.1 413");
        // Just over the 4 MB an ordinary body may have, where the row above is far over it. Both
        // are refused though the credential is valid.
        QTest::newRow("5 MB record") << QStringLiteral("/api/prescriptions") << true << qint64(5) * 1024 * 1024
                                     << QByteArray("HTTP/1.1 413");
        QTest::newRow("30 MB upload") << QStringLiteral("/api/inventory/bulk-import") << true << qint64(30) * 1024 * 1024
                                      << QByteArray("HTTP/1.1 413");
        // Sign-up is open to anyone and has a bound of its own, far below that of a record: the
        // path test further down expects its refusal to name 16 KB.
        QTest::newRow("5 MB, sign-up") << QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k") << false
                                       << qint64(5) * 1024 * 1024 << QByteArray("HTTP/1.1 413");
        // The largest length of digits taken as a number: its time to arrive is never worked out
        // past what any body may take.
        QTest::newRow("18 digits, upload") << QStringLiteral("/api/inventory/bulk-import") << true << qint64(999999999999999999)
                                           << QByteArray("HTTP/1.1 413");
        QTest::newRow("18 digits, record") << QStringLiteral("/api/prescriptions") << true << qint64(999999999999999999)
                                           << QByteArray("HTTP/1.1 413");
    }
    void oversizedBodiesAreRefusedBeforeTheyAreRead() {
        QFETCH(QString, path);
        QFETCH(bool, signedIn);
        QFETCH(qint64, length);
        QFETCH(QByteArray, expected);
        // A raw socket is used because the head has to announce a length that is never sent;
        // QNetworkAccessManager would work out the length from a real body.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(5000));
        QByteArray head = "POST " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        if (signedIn) head += "Authorization: Bearer " + owner(QStringLiteral("shop-a")).toUtf8() + "\r\n";
        // One byte of the announced body follows the head, so the server has seen a body begin and
        // must still answer without the rest, which never comes.
        head += "Content-Length: " + QByteArray::number(length) + "\r\n\r\n[";
        socket.write(head);
        QVERIFY(socket.waitForBytesWritten(5000));
        // If the server waited for the body, rawAnswer would give up after ten seconds with
        // nothing in hand and this check would fail.
        QVERIFY(rawAnswer(socket).startsWith(expected));
        QVERIFY(alive());
    }

    // A head that never ends is answered 431 once it is larger than 64 KB, and its connection
    // ended.
    void aHeadThatNeverEndsIsRefusedPast64KB() {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(5000));
        // Each padding line is 113 bytes (11 for the name, 100 of padding, 2 for the line end),
        // far below the 8 KB allowed to one header line. The loop stops just past 70 KB and no
        // blank line is ever added, so it is the total size that gets refused.
        QByteArray head = "GET /api/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        while (head.size() <= 70 * 1024) head += "X-Padding: " + QByteArray(100, 'x') + "\r\n";
        socket.write(head);
        QVERIFY(socket.waitForBytesWritten(5000));
        QByteArray answer = rawAnswer(socket);
        QVERIFY2(answer.startsWith("HTTP/1.1 431"), answer.constData());
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000)) answer += socket.readAll();
        // The state is looked at first because waitForDisconnected returns false on a socket that
        // is already disconnected, which is the usual case once the loop above has ended.
        QVERIFY(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000));
        QVERIFY(alive());
    }

    void chunkedBodiesAreRefused() {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(5000));
        // A chunked request states no length in its head, so there is nothing to measure. The
        // first chunk claims 100000 in hex, which is 1,048,576 bytes, and only four of them are
        // sent: the 411 has to come from the head alone.
        socket.write("POST /api/prescriptions HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                     "Authorization: Bearer " + owner(QStringLiteral("shop-a")).toUtf8() +
                     "\r\nTransfer-Encoding: chunked\r\n\r\n100000\r\n[[[[");
        QVERIFY(socket.waitForBytesWritten(5000));
        QVERIFY(rawAnswer(socket).startsWith("HTTP/1.1 411"));
        QVERIFY(alive());
    }

    // --- a request is taken in one form only -----------------------------------------------------

    // A body is taken as it is sent, never inflated: one announced compressed, however the coding
    // is spelled, is refused from its head, none of it written.
    void compressedBodiesAreRefusedFromTheirHead_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QByteArray>("coding");
        const QString signUp = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k");
        QTest::newRow("sign-up, gzip") << signUp << false << QByteArray("gzip");
        QTest::newRow("sign-up, brotli") << signUp << false << QByteArray("br");
        QTest::newRow("sale, gzip") << QStringLiteral("/api/sales") << true << QByteArray("gzip");
        QTest::newRow("sale, deflate") << QStringLiteral("/api/sales") << true << QByteArray("deflate");
        // %67 is an escaped "g". A check that compared the header as sent would miss this one, so
        // the decoded spelling has to be judged.
        QTest::newRow("sale, escaped") << QStringLiteral("/api/sales") << true << QByteArray("%67zip");
        // "identity" alone means no coding at all. The gzip after it shows that the whole list is
        // judged and not just its first entry.
        QTest::newRow("sale, a list of codings") << QStringLiteral("/api/sales") << true << QByteArray("identity, gzip");
    }
    void compressedBodiesAreRefusedFromTheirHead() {
        QFETCH(QString, target);
        QFETCH(bool, signedIn);
        QFETCH(QByteArray, coding);
        // The head announces 20,000 bytes and none are written. That is more than the 16 KB a
        // sign-up may take, yet 415 is expected and not 413: the coding is judged before the
        // length.
        const HttpAnswer a = answerUntilEnd(server.port(), requestHead("POST", target.toUtf8(), signedIn ? owner(QStringLiteral("shop-a")) : QString(),
                                                                       "application/json", 20000, "Content-Encoding: " + coding + "\r\n"));
        QVERIFY2(a.status == 415, a.raw.constData());
        QVERIFY(alive());
    }

    // Written whole, a body that would inflate past 4 MB is refused all the same, and nothing of
    // it is kept: no sale, no account.
    void aCompressedBodyIsNeitherInflatedNorKept() {
        // Blanks after a JSON value are allowed, so the inflated body would still be a valid
        // record, only one of more than 6 MB. Deflated, the blanks shrink to some kilobytes, less
        // than even the 16 KB of a sign-up, so the announced length gives no reason to refuse. The
        // four bytes cut off below are the length that qCompress puts before the zlib stream.
        const QByteArray blanks(6 * 1024 * 1024, ' ');
        // A zlib stream, which httplib inflates under either name.
        const auto deflated = [&](const Json& body) { return qCompress(json::dumpBytes(body) + blanks, 9).mid(4); };
        const QByteArray signUpPath = "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k";
        const Json signUp = Json{{"email", "inflated@shop.test"}, {"password", "secret-1"}, {"returnSecureToken", true}};
        const Json sale = Json{{"id", "inflated"}, {"user_id", "shop-a"}, {"type", "product"}, {"amount", 100}};
        const QString token = owner(QStringLiteral("shop-a"));
        // An open path and a signed-in one are both tried. The length in each head is that of the
        // compressed bytes and is correct, so the coding is the only thing wrong with the request.
        for (const auto& [target, credential, body] : {std::tuple{signUpPath, QString(), deflated(signUp)},
                                                       std::tuple{QByteArray("/api/sales"), token, deflated(sale)}}) {
            const HttpAnswer a = answerUntilEnd(
                server.port(), requestHead("POST", target, credential, "application/json", body.size(), "Content-Encoding: gzip\r\n") + body);
            QVERIFY2(a.status == 415, a.raw.left(300).constData());
        }
        // The exact empty array is compared, so a sale kept under any id would fail the check.
        QCOMPARE(as(token, "GET", QStringLiteral("/api/sales?user_id=shop-a")).json["data"], Json::array());
        // The address is free: the refused sign-up made no account.
        QCOMPARE(sendTyped(nam, url(QString::fromLatin1(signUpPath)), "POST", json::dumpBytes(signUp)).status, 200);
    }

    // A head outside the one form the server takes is answered from the head alone (any body
    // announced is not written) and its connection ended: what httplib would read in it otherwise
    // is not what was measured.
    void headsOutsideTheOneFormAreRefused_data() {
        QTest::addColumn<QByteArray>("head"); // {token}: the owner's credential
        QTest::addColumn<int>("status");
        // Both beginnings end after a complete header line, so a row adds further lines and must
        // add the blank line itself. `write` goes to a route that needs a credential, `read` to
        // one that is asked without any.
        const QByteArray write = "POST /api/vendors HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
                                 "Content-Type: application/json\r\n";
        const QByteArray read = "GET /updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // If the first length were measured and the second used for reading, a body measured at 61
        // bytes could run to 999,999,999,999.
        QTest::newRow("two lengths, the first small") << write + "Content-Length: 61\r\nContent-Length: 999999999999\r\n\r\n" << 400;
        // Even two equal lengths are refused. The rule is one Content-Length per request, which
        // needs no comparison of their values.
        QTest::newRow("two lengths alike") << write + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n" << 400;
        QTest::newRow("a multipart form to a JSON route")
            << QByteArray("POST /api/vendors HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
                          "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 40\r\n\r\n") << 415;
        QTest::newRow("a GET with a body") << read + "Content-Length: 5\r\n\r\n" << 400;
        // Past any number of 64 bits: never converted, however it is announced.
        QTest::newRow("a length of 20 digits, no credential")
            << QByteArray("POST /api/vendors HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                          "Content-Length: 99999999999999999999\r\n\r\n") << 400;
        QTest::newRow("a method no route takes") << QByteArray("TRACE /updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 501;
        QTest::newRow("HEAD") << QByteArray("HEAD /updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 501;
        QTest::newRow("ranges") << read + "Range: bytes=0-0,0-0,0-0\r\n\r\n" << 416;
        QTest::newRow("another expectation") << read + "Expect: 200-ok\r\n\r\n" << 417;
        QTest::newRow("the server's own header") << read + "REMOTE_ADDR: 10.1.2.3\r\n\r\n" << 400;
        // The one judged from the head must be the one the guard checks.
        QTest::newRow("two credentials")
            << QByteArray("GET /api/vendors?user_id=shop-a HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer {token}\r\n"
                          "Authorization: Bearer made-up\r\n\r\n") << 400;
        QTest::newRow("a blank before the colon") << read + "X-Note : a\r\n\r\n" << 400;
        // The note ends in a bare line feed, and the CR LF after it is the blank line. A reader
        // that accepts either ending and one that insists on both characters would split this head
        // differently.
        QTest::newRow("a line ending without CR") << read + "X-Note: a\n\r\n" << 400;
        // 9,000 characters exceed 8 KB (8,192), while the whole head stays far below the 64 KB
        // allowed in total, so this row tries the bound on a single line.
        QTest::newRow("a header line past 8 KB") << read + "X-Note: " + QByteArray(9000, 'a') + "\r\n\r\n" << 431;
        QTest::newRow("two blanks in the request line") << QByteArray("GET  /updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 400;
        QTest::newRow("a target that is no path") << QByteArray("GET ?/updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 400;
        QTest::newRow("a fragment") << QByteArray("GET /updates/version.json#top HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << 400;
    }
    void headsOutsideTheOneFormAreRefused() {
        QFETCH(QByteArray, head);
        QFETCH(int, status);
        // The credential is filled in here because init() resets the server after the table is
        // built. Rows without the placeholder pass through unchanged.
        head.replace("{token}", owner(QStringLiteral("shop-a")).toUtf8());
        // The call returns once the server has ended the connection, so a server that answered but
        // kept it open would hold the test for minutes instead of passing quickly.
        const HttpAnswer a = answerUntilEnd(server.port(), head);
        QVERIFY2(a.status == status, a.raw.constData());
        QVERIFY(alive());
    }

    // A client that waits to be asked for its body ("Expect: 100-continue") is asked only where
    // the body is wanted: a request refused from its head, and an upload without a valid
    // credential, get their refusal alone; a signed-in sale and upload are asked, then served.
    void onlyAWantedBodyIsAskedFor_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("credential"); // "owner": the owner's; else the Bearer text
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("asked");
        const QByteArray upload = "/api/inventory/bulk-import?category=products&user_id=shop-a";
        // The form is well made, but its file is 200,000 times the letter x and no spreadsheet. A
        // signed-in upload is therefore asked for, read in full and only then refused with 422.
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n" +
                                QByteArray(200000, 'x') + "\r\n--b--\r\n";
        // The leading blanks are valid JSON whitespace. They make the body about 200 KB long
        // without changing the sale it describes, and stay well within 4 MB.
        const QByteArray sale = QByteArray(200000, ' ') + R"({"id":"asked","user_id":"shop-a","type":"product","amount":100})";
        const QByteArray multipart = "multipart/form-data; boundary=b", jsonType = "application/json";
        // The credential is valid here and 5 MB is over the bound, so the client must get the 413
        // without ever being invited to send.
        QTest::newRow("a sale too large for its request") << QByteArray("/api/sales") << QStringLiteral("owner") << jsonType
                                                          << QByteArray(5 * 1024 * 1024, ' ') << 413 << false;
        QTest::newRow("a sale without a credential") << QByteArray("/api/sales") << QString() << jsonType << sale << 401 << false;
        // A credential that is present but not valid has to be told apart on the head alone, or
        // the client would be asked for a body that is then thrown away.
        QTest::newRow("a sale with a credential not valid") << QByteArray("/api/sales") << QStringLiteral("not-a-token") << jsonType << sale << 401 << false;
        QTest::newRow("an upload without a credential") << upload << QString() << multipart << form << 401 << false;
        QTest::newRow("an upload with a credential not valid") << upload << QStringLiteral("not-a-token") << multipart << form << 401 << false;
        QTest::newRow("a signed-in sale") << QByteArray("/api/sales") << QStringLiteral("owner") << jsonType << sale << 201 << true;
        QTest::newRow("a signed-in upload") << upload << QStringLiteral("owner") << multipart << form << 422 << true;
    }
    void onlyAWantedBodyIsAskedFor() {
        QFETCH(QByteArray, target);
        QFETCH(QString, credential);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(bool, asked);
        // Replaced here and not in the table, since the token must come from the server after
        // init() has reset it.
        if (credential == QLatin1String("owner")) credential = owner(QStringLiteral("shop-a"));
        // Each QVERIFY and QCOMPARE below may return from the test, so the descriptor is closed by
        // a destructor and no path can leave it open. If connecting failed, close() merely returns
        // an error for the negative number.
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } client{rawConnect(server.port(), "127.0.0.1")};
        QVERIFY(client.fd >= 0);
        // "Connection: close" matters for the last read of an accepted request: it is given no end
        // marker and is over when the server ends the connection.
        const QByteArray head =
            requestHead("POST", target, credential, type, body.size(), "Expect: 100-continue\r\nConnection: close\r\n");
        QVERIFY(sendAll(client.fd, head.constData(), head.size()));
        const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(status) + ' ';
        if (asked) {
            // The interim answer has to be exactly this, with no further header. The body is sent
            // only afterwards, as a waiting client would do it.
            QCOMPARE(readRaw(client.fd, "\r\n\r\n", 120), QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
            QVERIFY(sendAll(client.fd, body.constData(), body.size()));
            const QByteArray answer = readRaw(client.fd, {}, 120);
            QVERIFY2(answer.startsWith(statusLine), answer.left(300).constData());
            return;
        }
        // The refusal alone, its body a JSON object: nothing asks for the body first.
        const QByteArray answer = readRaw(client.fd, "}", 120);
        QVERIFY2(answer.startsWith(statusLine), answer.left(300).constData());
        QVERIFY(alive());
    }

    // The path is judged as the router reads it, %-escapes decoded: a body too large for it, or
    // sent without the credential it needs, is refused from the head however the path is
    // spelled; and the spreadsheet's bound is the upload's alone, not its path's.
    void pathsAreJudgedAsTheRouterReadsThem_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<bool>("credential"); // "Authorization: x", not checked before the head is judged
        QTest::addColumn<qint64>("length");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        // The host's beginning and its first dot are left out, so that the two sign-up rows can
        // put the dot in as %2E and as %u002E.
        const QByteArray signUp = "googleapis.com/v1/accounts:signUp?key=k";
        // 3,000,000 bytes would pass as an ordinary body under 4 MB. A 413 that names 16 KB
        // therefore proves the escaped path was recognised as the sign-up.
        QTest::newRow("sign-up, an escaped dot") << QByteArray("POST") << "/identitytoolkit%2E" + signUp << false
                                                 << qint64(3000000) << 413 << QByteArray("16 KB");
        QTest::newRow("sign-up, a %u escape") << QByteArray("POST") << "/identitytoolkit%u002E" + signUp << false
                                              << qint64(3000000) << 413 << QByteArray("16 KB");
        // Decoded, this is /api/vendors, which needs a credential. The size is allowed there, so
        // 401 is the answer; the empty message is contained in any text and checks nothing more.
        QTest::newRow("an escaped slash under /api") << QByteArray("POST") << QByteArray("/api%2Fvendors") << false
                                                     << qint64(3000000) << 401 << QByteArray();
        QTest::newRow("an escaped letter of /api") << QByteArray("POST") << QByteArray("/%61pi/vendors") << false
                                                   << qint64(3000000) << 401 << QByteArray();
        // The path is the upload's but the method is not. The message has to name the 4 MB of
        // ordinary bodies, which shows that method and path are judged together.
        QTest::newRow("the upload's path, PUT") << QByteArray("PUT") << QByteArray("/api/inventory/bulk-import") << true
                                                << qint64(25000000) << 413 << QByteArray("4 MB");
        // The same with a trailing slash and another method, so neither may open the larger bound.
        QTest::newRow("the upload's path, PATCH") << QByteArray("PATCH") << QByteArray("/api/inventory/bulk-import/") << true
                                                  << qint64(25000000) << 413 << QByteArray("4 MB");
    }
    void pathsAreJudgedAsTheRouterReadsThem() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, target);
        QFETCH(bool, credential);
        QFETCH(qint64, length);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        // No body is written. The made-up Authorization line is enough to get past the question
        // whether there is a credential, so the length decides and 413 comes instead of 401.
        const HttpAnswer a = answerUntilEnd(server.port(), requestHead(method, target, {}, "application/json", length,
                                                                       credential ? "Authorization: x\r\n" : ""));
        QVERIFY2(a.status == status, a.raw.constData());
        QVERIFY2(a.raw.contains(message), a.raw.constData());
        QVERIFY(alive());
    }

    // A body that httplib stops reading half way (here a spreadsheet form whose part header never
    // ends) leaves the rest unread on the connection: that rest is never read as a request of its
    // own, the connection ends with the one answer.
    void aBodyLeftHalfReadIsNeverTakenForARequest() {
        // After the boundary comes one line of 20,000 characters where the headers of the part
        // should be. The announced length is right and all of it is sent, so the only thing wrong
        // is inside the body.
        const QByteArray form = "--b\r\n" + QByteArray(20000, 'x') + "\r\n\r\n";
        const HttpAnswer a = answerUntilEnd(server.port(), requestHead("POST", "/api/inventory/bulk-import?category=products&user_id=shop-a",
                                                                       owner(QStringLiteral("shop-a")), "multipart/form-data; boundary=b",
                                                                       form.size()) + form);
        QVERIFY2(a.status == 400, a.raw.constData());
        // Everything up to the end of the connection is in `raw`. A second status line would mean
        // that the unread x's had been taken for the start of another request.
        QVERIFY2(a.raw.count("HTTP/1.1 ") == 1, a.raw.constData());
        QVERIFY(alive());
    }

    // Qt offers brotli; compressing at httplib's highest quality cost about a millisecond per
    // record of a page, so answers go out as they are made.
    void answersAreNotCompressed() {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(5000));
        // All three codings are offered explicitly and the head is read as it came over the wire,
        // with no client library in between to unpack the answer or alter its headers.
        socket.write("GET /api/prescriptions?user_id=shop-a HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                     "Accept-Encoding: gzip, deflate, br\r\nAuthorization: Bearer " +
                     owner(QStringLiteral("shop-a")).toUtf8() + "\r\n\r\n");
        QVERIFY(socket.waitForBytesWritten(5000));
        const QByteArray head = rawAnswer(socket);
        QVERIFY2(head.startsWith("HTTP/1.1 200"), head.constData());
        // Header names may come in any case, so the head is lower-cased before the search.
        QVERIFY2(!head.toLower().contains("content-encoding"), head.constData());
    }

    // --- stored records that cannot be read -----------------------------------------------------

    void listsSurviveAnUnreadableStoredRecord() {
        // A database of the earlier layout (ids unique across shops, no readability mark) with a
        // record nested 2,001 levels deep in every collection, beside good ones of the same shop.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("legacy.sqlite"));
        // IF NOT EXISTS lets the same statement go with each call on the one file, once per
        // collection. The unique key covers collection and id, so "good" and "bad" can be used
        // again in every collection.
        const QString legacyTable =
            QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT, collection TEXT NOT NULL, "
                           "id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT '', "
                           "data TEXT NOT NULL, UNIQUE (collection, id))");
        // One text serves as the bad record of every collection. It belongs to shop-a, so each
        // list below would meet it and has to leave it out.
        const QByteArray deep = R"({"id":"bad","user_id":"shop-a","name":"Deep","x":)" + nestedArrays(2001) + "}";
        // The bad product lies between two good ones, so a list that stopped at it would lose the
        // second.
        QVERIFY(writeRecordsFile(file, legacyTable, QStringLiteral("products"),
                                 {{QStringLiteral("g1"), R"({"id":"g1","user_id":"shop-a","name":"Good one","barcode":"111"})"},
                                  {QStringLiteral("bad"), deep},
                                  {QStringLiteral("g2"), R"({"id":"g2","user_id":"shop-a","name":"Good two","barcode":"222"})"}}));
        // Each other collection, its list, and a good record of it.
        const QList<std::tuple<QString, QString, QByteArray>> others{
            {QStringLiteral("frames"), QStringLiteral("/api/inventory/frames?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","brand":"Ray","stock_quantity":2})"},
            {QStringLiteral("lens"), QStringLiteral("/api/inventory/lens?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","brand":"Zeiss","quantity":2})"},
            {QStringLiteral("contact_lenses"), QStringLiteral("/api/inventory/contact-lenses?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","brand":"Acuvue","quantity":2})"},
            {QStringLiteral("prescriptions"), QStringLiteral("/api/prescriptions?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","name":"Amna","serial":"1","status":"cancelled","frame_id":"good","total_amount":900})"},
            {QStringLiteral("repairing"), QStringLiteral("/api/repairing?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","name":"Bilal","serial":"1","total_amount":300})"},
            {QStringLiteral("sales"), QStringLiteral("/api/sales?user_id=shop-a"),
             json::dumpBytes(Json{{"id", "good"}, {"user_id", "shop-a"}, {"name", "Walk-in"}, {"type", "product"}, {"amount", 120},
                                  {"products_json", R"([{"product":"Case","amount":120}])"}})},
            {QStringLiteral("vendors"), QStringLiteral("/api/vendors?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","name":"City Lab","opening_balance":100})"},
            {QStringLiteral("vendor_ledger"), QStringLiteral("/api/vendors/good/ledger?user_id=shop-a"),
             R"({"id":"good","user_id":"shop-a","vendor_id":"good","transaction_type":"Purchase","amount":50,"date":"2026-01-02T10:00:00"})"},
            {QStringLiteral("users"), QStringLiteral("/api/users?parent_id=shop-a"),
             R"({"id":"good","account_type":"staff","branch_id":"shop-a","email":"good@shop-a.test"})"},
        };
        for (const auto& [collection, list, good] : others)
            QVERIFY(writeRecordsFile(file, legacyTable, collection, {{QStringLiteral("good"), good}, {QStringLiteral("bad"), deep}}));

        // The server starts, and every list, figure and record but the unreadable ones is served.
        TestServer legacy;
        // The file has to be complete before the server starts, because the earlier layout is
        // converted on opening. This server is separate from the shared one, so its own tokens and
        // base URL must be used with it.
        QVERIFY(legacy.start({QStringLiteral("--db"), file}));
        const QString a = legacy.tokenFor(QStringLiteral("shop-a"));
        // A plain list, a search by name, a search by barcode and a sorted list: each asks the
        // store in a different way, and each could trip over the bad record by itself.
        for (const QString& query : {QStringLiteral(""), QStringLiteral("&q=Good"), QStringLiteral("&q=222"),
                                     QStringLiteral("&sortBy=name&sortDir=asc")}) {
            const HttpAnswer list =
                sendTyped(nam, legacy.baseUrl() + QStringLiteral("/api/inventory/products?user_id=shop-a&page=1&limit=10") + query,
                     "GET", {}, a);
            QCOMPARE(list.status, 200);
            for (const Json& row : list.json["data"]) QVERIFY(json::text(row, "id") != QLatin1String("bad"));
            // Guards the loop above, which would pass on an empty list without checking anything.
            QVERIFY(!list.json["data"].empty());
        }
        for (const auto& [collection, list, good] : others) {
            const HttpAnswer answer = sendTyped(nam, legacy.baseUrl() + list, "GET", {}, a);
            QVERIFY2(answer.status == 200, qPrintable(list));
            const Json& rows = answer.json["data"];
            // Exactly one row is expected, and it must be the good one: losing the good record
            // fails just as serving the bad one does.
            QVERIFY2(rows.is_array() && rows.size() == 1 && json::text(rows[0], "id") == QLatin1String("good"),
                     answer.raw.constData());
        }
        // Gives a null value when the request failed or the member is missing, so the comparisons
        // below fail on the value instead of reading a figure out of an error answer.
        const auto figure = [&](const char* path, const char* member) {
            const HttpAnswer answer = sendTyped(nam, legacy.baseUrl() + QLatin1String(path), "GET", {}, a);
            return answer.status == 200 ? answer.json.value(member, Json()) : Json();
        };
        // Only the sale of 120 counts. Neither the cancelled prescription's 900 nor the repair's
        // 300 is part of the figure.
        QCOMPARE(figure("/api/sales/stats?user_id=shop-a", "totalRevenue"), Json(120));
        QCOMPARE(figure("/api/inventory/financial-audit?user_id=shop-a", "actualTotalRevenue"), Json(120.0));
        QCOMPARE(figure("/api/inventory/financial-audit?user_id=shop-a", "actualItemsSold"), Json(1));
        QCOMPARE(figure("/api/inventory/product-performance?user_id=shop-a", "stats").size(), std::size_t(1));
        // The opening balance of 100 plus the one purchase of 50 gives 150. The unreadable ledger
        // record adds nothing and does not break the sum.
        QCOMPARE(figure("/api/vendors/good?user_id=shop-a", "current_balance"), Json(150.0));
        QVERIFY(figure("/api/sales/totals?user_id=shop-a", "monthlyRevenue").is_number());
        // Asked for by its id, an unreadable record is answered like one that does not exist, not
        // with a server error.
        QCOMPARE(sendTyped(nam, legacy.baseUrl() + QStringLiteral("/api/sales/bad"), "GET", {}, a).status, 404);
        // The rebuilt store keys ids by shop: shop-b may use g1 as well.
        QCOMPARE(sendTyped(nam, legacy.baseUrl() + QStringLiteral("/api/inventory/products"), "POST",
                      R"({"id":"g1","user_id":"shop-b","name":"Shop B"})", legacy.tokenFor(QStringLiteral("shop-b")))
                     .status,
                 201);
    }

    // --- one e-mail address, one account -----------------------------------------------------------

    void anEmailAddressBelongsToOneAccount_data() {
        QTest::addColumn<QByteArray>("email");
        QTest::newRow("another owner's") << QByteArray("owner-b@shop.test");
        // Differs from the address that signed up in case and in the blanks around it, so the
        // comparison has to disregard both.
        QTest::newRow("another owner's, other case") << QByteArray(" Owner-B@Shop.TEST ");
        QTest::newRow("a staff member's") << QByteArray("sam@shop-a.test");
    }
    void anEmailAddressBelongsToOneAccount() {
        QFETCH(QByteArray, email);
        // Owner B signs up with the Firebase stand-in.
        const HttpAnswer signUp = sendTyped(nam, url("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"), "POST",
                                   R"({"email":"owner-b@shop.test","password":"owner-b-secret"})");
        QCOMPARE(signUp.status, 200);
        // Besides the token, this puts sam@shop-a.test into use, which the third row and the last
        // sign-up of the test rely on.
        makeStaff();
        const QString a = owner(QStringLiteral("shop-a"));
        // The new staff account would have owner B's address and owner B's password, so if it were
        // created, owner B's next login would find the staff account first.
        const HttpAnswer created = as(a, "POST", QStringLiteral("/api/users"),
                                  json::dumpBytes(Json{{"accountType", "staff"},
                                                       {"branchId", "shop-a"},
                                                       {"email", email.toStdString()},
                                                       {"password", "owner-b-secret"}}));
        QCOMPARE(created.status, 409);
        // The whole body is compared: it says that the address is taken and nothing about who has
        // it.
        QCOMPARE(created.json, Json::parse(R"({"message":"EMAIL_EXISTS"})"));
        // Nor by changing an existing staff record's address.
        QCOMPARE(as(a, "PUT", QStringLiteral("/api/users/") + staffId, R"({"email":"owner-b@shop.test"})").status, 409);
        // Owner B is not locked out: the staff login lets the owner's sign-in go on.
        const HttpAnswer login = as({}, "POST", QStringLiteral("/api/users/login"),
                                R"({"email":"owner-b@shop.test","password":"owner-b-secret"})");
        QCOMPARE(login.status, 200);
        // A 200 with isStaff false means "not a staff account", which is different from a refused
        // login.
        QCOMPARE(login.json["isStaff"], Json(false));
        // And nobody signs up as owner with a staff member's address.
        const HttpAnswer taken = sendTyped(nam, url("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"), "POST",
                                  R"({"email":"sam@shop-a.test","password":"another-secret"})");
        // The same conflict has two forms: the account route answers 409 with a plain message,
        // while the sign-up keeps the form of its service, 400 with the message inside `error`.
        QCOMPARE(taken.status, 400);
        QCOMPARE(json::text(taken.json["error"], "message"), QStringLiteral("EMAIL_EXISTS"));
    }

    // --- idempotency keys ------------------------------------------------------------------------

    void openPathsNeverAnswerFromTheKeyStore() {
        const QString signUp = url("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k");
        QCOMPARE(sendTyped(nam, signUp, "POST", R"({"email":"o@shop.test","password":"right-secret"})").status, 200);
        const QString signIn = url("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=k");
        // The key is first used with the right password and then with a wrong one. An answer
        // repeated from the key store would hand the second request the tokens of the first.
        const HttpAnswer right = sendTyped(nam, signIn, "POST", R"({"email":"o@shop.test","password":"right-secret"})", {},
                                  "application/json", "key-1");
        QCOMPARE(right.status, 200);
        const HttpAnswer wrong = sendTyped(nam, signIn, "POST", R"({"email":"o@shop.test","password":"wrong-secret"})", {},
                                  "application/json", "key-1");
        QCOMPARE(wrong.status, 400);
        QVERIFY(!wrong.raw.contains("idToken") && !wrong.raw.contains("refreshToken"));
        // A keyed write of a signed-in account is still made once.
        const QString a = owner(QStringLiteral("shop-a"));
        for (int i = 0; i < 2; ++i)
            QCOMPARE(sendTyped(nam, url("/api/sales"), "POST", R"({"user_id":"shop-a","amount":5})", a, "application/json", "key-2").status,
                     201);
        // Both posts got 201 although only one sale exists: the second was given the first one's
        // answer. The body carries no id, so without the key it would have made a second sale.
        QCOMPARE(as(a, "GET", QStringLiteral("/api/sales?user_id=shop-a")).json["total"], Json(1));
    }

    // --- ids are the shop's own ----------------------------------------------------------------------

    void anotherShopsIdIsFreeHere() {
        const QString a = owner(QStringLiteral("shop-a"));
        const QString b = owner(QStringLiteral("shop-b"));
        QCOMPARE(as(a, "POST", QStringLiteral("/api/inventory/lens"), R"({"id":"lens-1734","user_id":"shop-a","brand":"A"})").status, 201);
        // Shop B learns nothing of shop A's id, and uses it for its own record.
        QCOMPARE(as(b, "POST", QStringLiteral("/api/inventory/lens"), R"({"id":"lens-1734","user_id":"shop-b","brand":"B"})").status, 201);
        // Within one shop an id is still unique, so the second use by shop-b is a conflict with
        // its own record.
        QCOMPARE(as(b, "POST", QStringLiteral("/api/inventory/lens"), R"({"id":"lens-1734","user_id":"shop-b","brand":"C"})").status, 409);
        QCOMPARE(as(b, "PUT", QStringLiteral("/api/inventory/lens/lens-1734"), R"({"brand":"B2"})").status, 200);
        QCOMPARE(as(b, "DELETE", QStringLiteral("/api/inventory/lens/lens-1734")).status, 200);
        // Shop-b has by now changed and deleted its lens of the same id. Shop-a's must still be
        // there with brand "A", which shows that both writes were confined to the shop that sent
        // them.
        const HttpAnswer mine = as(a, "GET", QStringLiteral("/api/inventory/lens/lens-1734"));
        QCOMPARE(mine.status, 200);
        QCOMPARE(json::text(mine.json, "brand"), QStringLiteral("A"));
    }

    // --- paging ------------------------------------------------------------------------------------

    void pagingValuesAreClamped_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        // The largest signed 64-bit number. Multiplying it by the limit to find the first row
        // would overflow, so it has to be bounded before that; the page is then simply past the
        // end.
        QTest::newRow("page at the end of its range") << "page=9223372036854775807&limit=2" << 0;
        QTest::newRow("page beyond its range") << "page=99999999999999999999999&limit=2" << 0;
        // Three records at two per page fill page 1 with two and page 2 with one, so page 3 is
        // empty and still answered with 200.
        QTest::newRow("page past the end") << "page=3&limit=2" << 0;
        // Zero, negative and unreadable pages all count as page 1, which holds two rows at this
        // limit.
        QTest::newRow("page 0") << "page=0&limit=2" << 2;
        QTest::newRow("negative page") << "page=-4&limit=2" << 2;
        QTest::newRow("page not a number") << "page=two&limit=2" << 2;
        // A limit below 1 is raised to 1 and does not mean "no limit", so one row comes back.
        QTest::newRow("limit 0") << "page=1&limit=0" << 1;
        QTest::newRow("negative limit") << "page=1&limit=-5" << 1;
        // A number too large to convert is brought down to a usable limit. With three records
        // stored, all of them fit.
        QTest::newRow("huge limit") << "page=1&limit=99999999999999999999999" << 3;
    }
    void pagingValuesAreClamped() {
        QFETCH(QString, query);
        QFETCH(int, rows);
        const QString a = owner(QStringLiteral("shop-a"));
        for (int i = 0; i < 3; ++i) QCOMPARE(as(a, "POST", QStringLiteral("/api/vendors"), R"({"user_id":"shop-a","name":"V"})").status, 201);
        const HttpAnswer list = as(a, "GET", QStringLiteral("/api/vendors?user_id=shop-a&") + query);
        QCOMPARE(list.status, 200);
        QCOMPARE(list.json["data"].size(), std::size_t(rows));
        // The total counts all matching records whatever the page, so it stays 3 even where no
        // rows are returned.
        QCOMPARE(list.json["total"], Json(3));
    }

    // --- spreadsheet uploads -------------------------------------------------------------------------

    void spreadsheetsThatClaimTooMuchAreRefusedEarly_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("sharedStrings");
        QTest::addColumn<int>("status");
        QTest::newRow("a few rows") << 3 << 1 << 200;
        // One item row only, so the shared-string table must be what is refused.
        QTest::newRow("500,000 shared strings") << 1 << 500000 << 413;
        // The reverse of the row above: a single shared string, and one item row more than
        // 100,000.
        QTest::newRow("100,001 item rows") << 100001 << 1 << 413;
    }
    void spreadsheetsThatClaimTooMuchAreRefusedEarly() {
        QFETCH(int, rows);
        QFETCH(int, sharedStrings);
        QFETCH(int, status);
        const QString a = owner(QStringLiteral("shop-a"));
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const auto field = [multi](const char* name, const QByteArray& value) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + "\"");
            part.setBody(value);
            multi->append(part);
        };
        // The category and the shop are sent as form fields here, whereas the raw upload tests put
        // them into the query.
        field("category", "products");
        field("user_id", "shop-a");
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray(R"(form-data; name="file"; filename="p.xlsx")"));
        file.setBody(workbook(rows, sharedStrings));
        multi->append(file);
        QNetworkRequest req{QUrl(url(QStringLiteral("/api/inventory/bulk-import")))};
        req.setRawHeader("Authorization", "Bearer " + a.toUtf8());
        QNetworkReply* reply = nam.post(req, multi);
        // Qt reads the parts while it sends, so the multipart object has to live as long as the
        // reply. Making it the reply's child frees both together.
        multi->setParent(reply);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 60000);
        const QByteArray raw = reply->readAll();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        reply->deleteLater();
        const HttpAnswer list = as(a, "GET", QStringLiteral("/api/inventory/products?user_id=shop-a"));
        // Either all rows are stored or none: a refused workbook must not leave behind the items
        // read before the bound was hit.
        QCOMPARE(list.json["total"], Json(status == 200 ? rows : 0));
        if (status == 200) QCOMPARE(Json::parse(raw.toStdString())["successCount"], Json(rows));
    }

    // --- a crash in the middle of writes ------------------------------------------------------------

    void killedDuringWritesNothingIsLostOrDoubled() {
        // Declared before both servers and so destroyed after them: the directory is removed only
        // when no process uses the database file in it any more.
        QTemporaryDir dir;
        const QStringList args{QStringLiteral("--db"), dir.filePath(QStringLiteral("crash.sqlite"))};
        auto first = std::make_unique<TestServer>();
        QVERIFY(first->start(args));
        const QString token = first->tokenFor(QStringLiteral("shop-a"));
        const int writes = 50;
        // Sends one sale and returns at once without waiting. The key is derived from `i` alone,
        // so the first and the second server are sent the same keys, and `n` tells the sales apart
        // afterwards.
        const auto post = [&](TestServer& s, const QString& bearer, int i) {
            QNetworkRequest req{QUrl(s.baseUrl() + QStringLiteral("/api/sales"))};
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
            req.setRawHeader("Idempotency-Key", "sale-" + QByteArray::number(i));
            return nam.post(req, R"({"user_id":"shop-a","n":)" + QByteArray::number(i) + "}");
        };
        QList<QNetworkReply*> inFlight;
        for (int i = 0; i < writes; ++i) inFlight << post(*first, token, i);
        // At least five answers are awaited, so some sales are certainly made before the kill. The
        // rest may be stored, half done or not yet read when the process ends.
        QTRY_VERIFY(std::count_if(inFlight.begin(), inFlight.end(), [](QNetworkReply* r) { return r->isFinished(); }) >= 5);
        first->kill();
        // Replies cut off by the kill finish with an error. All have to be finished before they
        // are deleted, and their statuses are not looked at, since either outcome is allowed.
        QTRY_VERIFY(std::all_of(inFlight.begin(), inFlight.end(), [](QNetworkReply* r) { return r->isFinished(); }));
        qDeleteAll(inFlight);

        // The application sends again what got no answer; here simply everything, with its key.
        TestServer second;
        QVERIFY(second.start(args));
        // The token comes from the second server, while the keys are the ones used before the
        // restart.
        const QString again = second.tokenFor(QStringLiteral("shop-a"));
        for (int i = 0; i < writes; ++i) {
            QNetworkReply* reply = post(second, again, i);
            QTRY_VERIFY(reply->isFinished());
            // 201 is expected in both cases: for a sale made only now and for one stored before
            // the kill, whose repeated key is answered without a second record.
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
            reply->deleteLater();
        }
        const HttpAnswer list = sendTyped(nam, second.baseUrl() + QStringLiteral("/api/sales?user_id=shop-a"), "GET", {}, again);
        QCOMPARE(list.json["total"], Json(writes));
        // A total of 50 alone could hide one lost sale behind one doubled sale. Fifty different
        // values of `n` rule that out.
        QSet<int> seen;
        for (const Json& row : list.json["data"]) seen.insert(row["n"].get<int>());
        QCOMPARE(seen.size(), writes);
    }

    // --- idle connections --------------------------------------------------------------------------

    void idleConnectionsDoNotHoldUpARequest() {
        const QByteArray token = owner(QStringLiteral("shop-a")).toUtf8();
        // Holds the sockets open until the test ends; a socket destroyed earlier would no longer
        // be an idle connection.
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        // These connections send nothing at all. A server that tied up one of a limited number of
        // workers for each would have none left for the request below.
        for (int i = 0; i < 200; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(socket->waitForConnected(5000));
            idle.push_back(std::move(socket));
        }
        QNetworkRequest req{QUrl(url("/api/health"))};
        req.setRawHeader("Authorization", "Bearer " + token);
        QNetworkReply* reply = nam.get(req);
        // QTRY_VERIFY waits five seconds by default, and this is the real check: the answer has to
        // come while all 200 connections are still open.
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        reply->deleteLater();
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included below
// it; without that its meta-object code is not compiled in and the test does not link.
QRD_TEST_GUILESS_MAIN(TestHardening)
#include "test_hardening.moc"
