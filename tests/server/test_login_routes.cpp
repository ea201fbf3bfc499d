// The local backend's staff login, over real HTTP: staff accounts with salted password hashes,
// the answers that sign-in tells apart, and the staff session token.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QtTest>

namespace {

// Sends one request and blocks in a local event loop until the reply is finished or 15 seconds
// have passed. On a timeout before any answer the status attribute is missing, so status is 0 and
// the caller's comparison fails instead of hanging. The manager is made anew each time, so no
// connection is carried from call to call.
HttpAnswer sendOnce(const QString& url, const QByteArray& method, const QByteArray& body = {},
                    const QString& bearer = {}) {
    QNetworkAccessManager nam;
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!bearer.isEmpty()) req.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    // A null body, the default, sends none at all, as the GET needs; an empty body that is not
    // null would still take the second form.
    QNetworkReply* reply =
        body.isNull() ? nam.sendCustomRequest(req, method) : nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    // Parsing without exceptions turns an answer that is not JSON into a discarded value, so its
    // status can still be checked.
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return a;
}

const QByteArray kStaffPassword = "Kh4lid-pass";

} // namespace

class TestLoginRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    // Set anew by init before each test. The owner's uid serves as the id of the owner's record
    // and as the branch of the staff account, and login must give it back as branch_id.
    QString ownerUid;
    QString ownerToken;
    QString staffId;

    QString url(const QString& path) const { return server.baseUrl() + path; }

    HttpAnswer login(const Json& body) { return sendOnce(url("/api/users/login"), "POST", json::dumpBytes(body)); }

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    // An owner (Firebase stand-in account, its first-sign-in record) and one staff account that
    // the owner creates, as the application does it.
    void init() {
        QVERIFY(server.reset());
        // The host name is only the first part of a path on the test server, so the sign-up goes
        // to that server.
        const HttpAnswer signUp =
            sendOnce(url("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k"), "POST",
                 R"({"email":"owner@shop.test","password":"owner-pass","returnSecureToken":true})");
        QCOMPARE(signUp.status, 200);
        ownerUid = json::text(signUp.json, "localId");
        ownerToken = json::text(signUp.json, "idToken");
        Json owner{{"id", ownerUid.toStdString()},
                   {"email", "owner@shop.test"},
                   {"shopName", "Vision Optics"},
                   {"accountType", "owner"}};
        QCOMPARE(sendOnce(url("/api/users"), "POST", json::dumpBytes(owner), ownerToken).status, 201);
        Json staff = Json::object();
        staff["accountType"] = "staff";
        staff["parentId"] = nullptr;
        // The link to the owner is sent as the branch, while parentId stays null.
        staff["branchId"] = ownerUid.toStdString();
        staff["shopName"] = "Khalid";
        staff["email"] = "khalid@shop.test";
        staff["shopContactNumber"] = "0300";
        staff["subscription"] = R"({"permissions":{"POS":true}})";
        staff["password"] = kStaffPassword.toStdString();
        const HttpAnswer created = sendOnce(url("/api/users"), "POST", json::dumpBytes(staff), ownerToken);
        QCOMPARE(created.status, 201);
        // The request carries no id, so the one given to the account is read from the answer,
        // where the record sits under data.
        staffId = json::text(created.json["data"], "id");
        QVERIFY(!staffId.isEmpty());
        QVERIFY(!created.raw.contains(kStaffPassword));
    }

    // The isStaff column also selects the checks that answers() makes: empty stands for the
    // refusal, false for an answer with that one member, true for the full account and token.
    void answers_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("isStaff"); // "true", "false" or "" (no member)
        QTest::newRow("staff, right password")
            << "khalid@shop.test" << QString(kStaffPassword) << 200 << "true";
        // Blanks around the e-mail and its letter case are ignored; a row below shows that case
        // does count in the password.
        QTest::newRow("e-mail in other letter case")
            << " Khalid@Shop.TEST " << QString(kStaffPassword) << 200 << "true";
        QTest::newRow("staff, wrong password") << "khalid@shop.test"
                                               << "nope-123" << 401 << "";
        QTest::newRow("password differs in case")
            << "khalid@shop.test" << QString(kStaffPassword).toUpper() << 401 << "";
        QTest::newRow("unknown e-mail") << "nobody@shop.test"
                                        << "whatever" << 200 << "false";
        // Even with the password of the sign-up, an owner is answered just like an unknown e-mail,
        // with 200 and isStaff false.
        QTest::newRow("an owner's e-mail") << "owner@shop.test"
                                           << "owner-pass" << 200 << "false";
        QTest::newRow("empty e-mail") << ""
                                      << "" << 200 << "false";
    }
    void answers() {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, isStaff);
        const HttpAnswer a = login(Json{{"email", email.toStdString()}, {"password", password.toStdString()}});
        QCOMPARE(a.status, status);
        QVERIFY(!a.raw.contains(kStaffPassword));
        if (isStaff.isEmpty()) {
            // A known staff e-mail with another password: the reason, nothing else.
            QCOMPARE(json::dump(a.json), QStringLiteral(R"({"message":"Incorrect password"})"));
            return;
        }
        // The dump of a boolean is bare true or false, while a text would keep its quotes and fail
        // the comparison.
        QCOMPARE(json::dump(a.json["isStaff"]), isStaff);
        if (isStaff == QLatin1String("false")) {
            QCOMPARE(a.json.size(), std::size_t(1));
            return;
        }
        const Json& data = a.json["data"];
        QCOMPARE(json::text(data, "id"), staffId);
        QCOMPARE(json::text(data, "account_type"), QStringLiteral("staff"));
        QCOMPARE(json::text(data, "branch_id"), ownerUid);
        QCOMPARE(json::text(data, "shop_name"), QStringLiteral("Khalid"));
        QVERIFY(!data.contains("password"));
        QVERIFY(json::text(a.json, "token").startsWith(QLatin1String("qrds1.")));
    }

    void malformedBodiesAreRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("email=x");
        // A missing password makes the request malformed, while empty texts for both fields are
        // answered with 200 in the table above.
        QTest::newRow("no password") << QByteArray(R"({"email":"khalid@shop.test"})");
        QTest::newRow("password not a text") << QByteArray(R"({"email":"khalid@shop.test","password":123})");
    }
    void malformedBodiesAreRefused() {
        QFETCH(QByteArray, body);
        QCOMPARE(sendOnce(url("/api/users/login"), "POST", body).status, 400);
    }

    // The token names the account and is accepted as its credential; each login makes its own.
    void tokenIsTheStaffCredential() {
        const Json body{{"email", "khalid@shop.test"}, {"password", kStaffPassword.toStdString()}};
        const QString first = json::text(login(body).json, "token");
        QVERIFY(server.advanceClock(1)); // tokens carry their issue time in seconds
        const QString second = json::text(login(body).json, "token");
        QVERIFY(!first.isEmpty() && first != second);
        // The first token is used after the second login, so a newer token must not end an older
        // one.
        const HttpAnswer own = sendOnce(url("/api/users/") + staffId, "GET", QByteArray(), first);
        QCOMPARE(own.status, 200);
        QCOMPARE(json::text(own.json, "id"), staffId);
        QVERIFY(!own.raw.contains(kStaffPassword));
    }
};

// The class is declared in a .cpp file, so the moc output is included after it; without that its
// Q_OBJECT members would not link.
QRD_TEST_MAIN(TestLoginRoutes)
#include "test_login_routes.moc"
