// The local backend's account records and device registration, over real HTTP.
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


// The credential of the requests that follow (an ID token of the backend's Firebase stand-in).
QString g_token;

HttpAnswer sendAsUser(QNetworkAccessManager& nam, const QString& url, const QByteArray& method = "GET",
                      const QByteArray& body = {}) {
    QNetworkRequest req{QUrl(url)};
    if (!g_token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + g_token.toUtf8());
    if (!body.isNull()) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return a;
}

} // namespace

class TestUsersRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    QNetworkAccessManager nam;

    QString url(const QString& path) const { return server.baseUrl() + path; }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        QVERIFY(server.reset());
        g_token = server.tokenFor(QStringLiteral("owner-1"));
    }

    void createdInCamelCaseAnsweredInSnakeCase() {
        // A staff account as the staff screen creates it: no id of its own.
        const HttpAnswer created = sendAsUser(nam, url("/api/users"), "POST",
                                    R"({"accountType":"staff","parentId":null,"branchId":"owner-1",)"
                                    R"("shopName":"Sara","email":"s@x.pk","shopContactNumber":"0300",)"
                                    R"("subscription":"{}","password":"s3cret-pass"})");
        QCOMPARE(created.status, 201);
        const QString staffId = json::text(created.json["data"], "id");
        QVERIFY(!staffId.isEmpty());
        const HttpAnswer got = sendAsUser(nam, url("/api/users/") + staffId);
        QCOMPARE(got.status, 200);
        const Json& r = got.json;
        QCOMPARE(json::text(r, "id"), staffId);
        QCOMPARE(json::text(r, "account_type"), QStringLiteral("staff"));
        QCOMPARE(json::text(r, "branch_id"), QStringLiteral("owner-1"));
        QVERIFY(r.contains("parent_id") && r["parent_id"].is_null());
        QCOMPARE(json::text(r, "shop_name"), QStringLiteral("Sara"));
        QCOMPARE(json::text(r, "shop_contact_number"), QStringLiteral("0300"));
        QVERIFY(!r.contains("accountType") && !r.contains("shopName"));
        // The password is neither kept in the record nor answered, in any form.
        QVERIFY(!created.raw.contains("s3cret-pass") && !got.raw.contains("s3cret-pass"));
        QVERIFY(!r.contains("password"));

        // The owner's own record under its id, once.
        const char* owner = R"({"id":"owner-1","accountType":"owner","shopName":"Vision"})";
        QCOMPARE(sendAsUser(nam, url("/api/users"), "POST", owner).status, 201);
        QCOMPARE(sendAsUser(nam, url("/api/users"), "POST", owner).status, 409);
    }

    void missingRecordAnswers200WithoutRole() {
        const HttpAnswer a = sendAsUser(nam, url("/api/users/no-such-user"));
        QCOMPARE(a.status, 200);
        QVERIFY(!a.raw.contains("account_type"));
        QVERIFY(a.raw.contains("not found"));
    }

    void putMerges() {
        QCOMPARE(sendAsUser(nam, url("/api/users"), "POST",
                      R"({"id":"owner-1","accountType":"owner","shopName":"Vision","shopAddress":"Road"})")
                     .status,
                 201);
        const HttpAnswer put = sendAsUser(nam, url("/api/users/owner-1"), "PUT", R"({"currency":"AED","countryCode":"971","shopName":"Vision Care"})");
        QCOMPARE(put.status, 200);
        const Json r = sendAsUser(nam, url("/api/users/owner-1")).json;
        QCOMPARE(json::text(r, "account_type"), QStringLiteral("owner"));
        QCOMPARE(json::text(r, "shop_address"), QStringLiteral("Road"));
        QCOMPARE(json::text(r, "shop_name"), QStringLiteral("Vision Care"));
        QCOMPARE(json::text(r, "currency"), QStringLiteral("AED"));
        QCOMPARE(json::text(r, "country_code"), QStringLiteral("971"));
        // No record to merge into.
        QCOMPARE(sendAsUser(nam, url("/api/users/nobody"), "PUT", R"({"currency":"AED"})").status, 404);
        QCOMPARE(sendAsUser(nam, url("/api/users/owner-1"), "PUT", "[1]").status, 400);
    }

    void devicePrefixPerDevice() {
        auto reg = [&](const char* body) { return sendAsUser(nam, url("/api/device/register"), "POST", body); };
        const HttpAnswer a = reg(R"({"user_id":"owner-1","device_id":"dev-a"})");
        const HttpAnswer b = reg(R"({"user_id":"owner-1","device_id":"dev-b"})");
        const HttpAnswer again = reg(R"({"user_id":"owner-1","device_id":"dev-a"})");
        QCOMPARE(a.status, 200);
        const QString pa = json::text(a.json, "prefix");
        const QString pb = json::text(b.json, "prefix");
        QVERIFY(!pa.isEmpty() && !pb.isEmpty());
        QVERIFY(pa != pb);
        QCOMPARE(json::text(again.json, "prefix"), pa);
        QCOMPARE(reg(R"({"user_id":"owner-1"})").status, 400);
        // Another shop's name in the body is refused.
        QCOMPARE(reg(R"({"user_id":"owner-9","device_id":"dev-a"})").status, 403);
        QCOMPARE(reg(R"({"user_id":"","device_id":"dev-c"})").status, 400);
    }

    void framesReadBackWithTheirRowDates() {
        g_token = server.tokenFor(QStringLiteral("shop-1"));
        const HttpAnswer created = sendAsUser(nam, url("/api/inventory/frames"), "POST",
                                    R"({"id":"F1","user_id":"shop-1","brand":"Ray","created_at":"2024-01-05T10:00:00.000",)"
                                    R"("updated_at":"2024-01-06T10:00:00.000"})");
        QCOMPARE(created.status, 201);
        sendAsUser(nam, url("/api/inventory/frames/F1"), "PUT", R"({"user_id":"shop-1","updated_at":"2024-02-01T09:00:00.000"})");
        const Json rows = sendAsUser(nam, url("/api/inventory/frames?user_id=shop-1")).json["data"];
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(json::text(rows[0], "date_added"), QStringLiteral("2024-01-05T10:00:00.000"));
        QCOMPARE(json::text(rows[0], "last_updated"), QStringLiteral("2024-02-01T09:00:00.000"));
    }
};

QRD_TEST_GUILESS_MAIN(TestUsersRoutes)
#include "test_users_routes.moc"
