// Repair jobs on the local backend: the repair serial counter, writes, one job and the figures,
// through the application's client. Runs in a zone five hours east of UTC, so "today" is the
// backend's local day, not UTC's.
#include "core/api_service.h"
#include "support/api_calls.h"
#include "support/json_text.h"
#include "support/signed_in.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using apicalls::callWith;
using jsontext::obj;

using namespace std::chrono_literals;

namespace {

Json shop(const char* id) { return Json{{"user_id", id}}; }
QStringList names(const Json& list) {
    QStringList out;
    for (const Json& j : list) out << json::text(j, "name");
    return out;
}
} // namespace

class TestRepairRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
    }
    void cleanup() { fx.reset(); }

    void serialCounterPerShopApartFromOrders() {
        const auto peek = [] { return callWith("GET", QStringLiteral("/api/serial-repairing/peek"), shop("u")); };
        const auto next = [] { return callWith("GET", QStringLiteral("/api/serial-repairing/next"), shop("u")); };
        ApiResponse r = peek();
        QCOMPARE(r.status, 200);
        QVERIFY(r.data["nextSerial"].is_string());
        QCOMPARE(json::text(r.data, "nextSerial"), QStringLiteral("1"));
        QCOMPARE(json::text(peek().data, "nextSerial"), QStringLiteral("1")); // a peek uses nothing up
        // `next` answers the serial a preceding peek showed, and takes it.
        QCOMPARE(json::text(next().data, "nextSerial"), QStringLiteral("1"));
        QVERIFY(next().data["nextSerial"].is_string());
        QCOMPARE(json::text(peek().data, "nextSerial"), QStringLiteral("3"));
        // The glasses orders keep their own counter.
        QCOMPARE(json::text(callWith("GET", QStringLiteral("/api/serial/peek"), shop("u")).data, "nextSerial"),
                 QStringLiteral("1"));
        // Another shop's counter starts at 1.
        signInAsOwnerOf(QStringLiteral("v"));
        QCOMPARE(json::text(callWith("GET", QStringLiteral("/api/serial-repairing/peek"), shop("v")).data, "nextSerial"),
                 QStringLiteral("1"));
    }

    void createKeepsMembersAndAddsIdDateStatus() {
        const Json sent = obj(R"({"user_id":"u","name":"Ali","whatsapp_number":"0300","serial":"5","total_amount":"1500",
                                 "advance_amount":"","balance":"1500","date":"2026-12-13","due_date":"2026-12-15"})");
        const ApiResponse r = callWith("POST", QStringLiteral("/api/repairing"), std::nullopt, sent);
        QCOMPARE(r.status, 201);
        const Json job = r.data["data"];
        for (const auto& [k, v] : sent.items()) QCOMPARE(json::dump(job[k]), json::dump(v));
        QVERIFY(job["id"].is_string() && !job["id"].get<std::string>().empty());
        QVERIFY(job["created_at"].is_string());
        QCOMPARE(json::text(job, "status"), QStringLiteral("pending"));

        // The stored job at the top level of GET /api/repairing/{id}.
        const QString id = json::text(job, "id");
        const ApiResponse read = callWith("GET", QStringLiteral("/api/repairing/") + id, shop("u"));
        QCOMPARE(read.status, 200);
        QCOMPARE(json::dump(read.data), json::dump(job));

        // A sent status stays; a numeric id becomes a text.
        const ApiResponse done =
            callWith("POST", QStringLiteral("/api/repairing"), std::nullopt, obj(R"({"id":77,"name":"B","status":"completed"})"));
        QCOMPARE(done.status, 201);
        QCOMPARE(json::text(done.data["data"], "status"), QStringLiteral("completed"));
        QVERIFY(done.data["data"]["id"].is_string());
        QCOMPARE(callWith("GET", QStringLiteral("/api/repairing/77"), shop("u")).status, 200);
    }

    void updateMergesButKeepsCreationTime() {
        const Json job = callWith("POST", QStringLiteral("/api/repairing"), std::nullopt,
                              obj(R"({"user_id":"u","name":"Ali","remarks":"hinge","balance":"500"})"))
                             .data["data"];
        const QString path = QStringLiteral("/api/repairing/") + json::text(job, "id");
        const ApiResponse r = callWith("PUT", path, std::nullopt,
                                   obj(R"({"user_id":"u","remarks":"hinge and screws","status":"completed","balance":0,
                                          "created_at":"2020-01-01T00:00:00.000Z"})"));
        QCOMPARE(r.status, 200);
        const Json stored = callWith("GET", path, shop("u")).data;
        QCOMPARE(json::text(stored, "name"), QStringLiteral("Ali"));
        QCOMPARE(json::text(stored, "remarks"), QStringLiteral("hinge and screws"));
        QCOMPARE(json::text(stored, "status"), QStringLiteral("completed"));
        QCOMPARE(json::dump(stored["balance"]), QStringLiteral("0"));
        QCOMPARE(json::text(stored, "created_at"), json::text(job, "created_at"));
    }

    void missingJobsAndBadBodies() {
        ApiResponse r = callWith("GET", QStringLiteral("/api/repairing/nope"), shop("u"));
        QCOMPARE(r.status, 404);
        QVERIFY(r.data["message"].is_string());
        r = callWith("PUT", QStringLiteral("/api/repairing/nope"), std::nullopt, obj(R"({"user_id":"u","name":"x"})"));
        QCOMPARE(r.status, 404);
        QVERIFY(r.data["message"].is_string());
        // Another shop's job answers as a missing one.
        const QString id = json::text(
            callWith("POST", QStringLiteral("/api/repairing"), std::nullopt, obj(R"({"name":"Mine"})")).data["data"], "id");
        signInAsOwnerOf(QStringLiteral("v"));
        QCOMPARE(callWith("GET", QStringLiteral("/api/repairing/") + id, shop("v")).status, 404);
        QCOMPARE(callWith("PUT", QStringLiteral("/api/repairing/") + id, std::nullopt, obj(R"({"name":"Theirs"})")).status, 404);
        // The application never sends such a body; another client may.
        QNetworkAccessManager nam;
        for (const char* method : {"POST", "PUT"}) {
            const QString path = QLatin1String(method) == QLatin1String("POST") ? QStringLiteral("/api/repairing")
                                                                                  : QStringLiteral("/api/repairing/") + id;
            QNetworkRequest req(QUrl(server.baseUrl() + path));
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            req.setRawHeader("Authorization", "Bearer " + server.tokenFor(QStringLiteral("v")).toUtf8());
            QNetworkReply* reply = nam.sendCustomRequest(req, method, QByteArrayLiteral("[1,2,3]"));
            QSignalSpy done(reply, &QNetworkReply::finished);
            QVERIFY(done.wait(5000));
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
            QVERIFY(Json::parse(reply->readAll().toStdString())["message"].is_string());
            reply->deleteLater();
        }
    }

    // The backend's local day: the test clock puts its now at noon (UTC+5) of a day D, and the jobs
    // are stamped around both of D's midnights.
    void figuresOfTheLocalDay() {
        const QDateTime realNowUtc = QDateTime::currentDateTimeUtc();
        const QDate d = realNowUtc.date().addDays(2);
        const QDateTime noonLocal(d, QTime(7, 0), Qt::UTC); // 12:00 at UTC+5
        QVERIFY(server.advanceClock(int(realNowUtc.secsTo(noonLocal))));
        // A token made at the backend's new now (the cached one has expired there).
        const QByteArray minted = server.control("POST", QStringLiteral("token"), R"({"uid":"u"})");
        useBearer(json::text(Json::parse(minted.toStdString()), "idToken"));
        const auto at = [](const QDate& day, const char* time) {
            return day.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + "T" + time;
        };
        struct Job {
            std::string created;
            Json total;
            bool today;
        };
        const std::vector<Job> jobs{
            {at(d.addDays(-1), "18:59:59.999Z"), Json("100"), false}, // 23:59:59.999 of D-1
            {at(d.addDays(-1), "19:00:00.000Z"), Json("1500"), true}, // 00:00 of D
            {at(d, "10:00:00.000Z"), Json(250.5), true},
            {at(d, "11:00:00.000Z"), Json(""), true}, // a field left empty
            {at(d, "15:30:00.000+05:00"), Json(nullptr), true}, // 10:30 UTC
            {at(d, "18:59:59.999Z"), Json(1000), true},   // 23:59:59.999 of D
            {at(d, "19:00:00.000Z"), Json(7000), false},  // 00:00 of D+1
        };
        int n = 0;
        for (const Job& j : jobs) {
            Json body = Json::object();
            body["name"] = "job" + std::to_string(++n);
            if (!j.total.is_null()) body["total_amount"] = j.total;
            body["created_at"] = j.created;
            QCOMPARE(callWith("POST", QStringLiteral("/api/repairing"), std::nullopt, body).status, 201);
        }
        const ApiResponse r = callWith("GET", QStringLiteral("/api/repairing/stats"), shop("u"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.data["todayCount"].is_number_integer());
        QCOMPARE(json::dump(r.data["todayCount"]), QStringLiteral("5"));
        QCOMPARE(json::dump(r.data["todayAmount"]), QStringLiteral("2750.5"));
        // The ten newest, newest first (by the moment they were taken, whatever zone it is written in).
        QCOMPARE(names(r.data["recent"]), (QStringList{"job7", "job6", "job4", "job5", "job3", "job2", "job1"}));
        QVERIFY(server.advanceClock(0));
    }

    void recentHoldsTheTenNewest() {
        for (int i = 1; i <= 12; ++i) {
            Json body = Json::object();
            body["name"] = "job" + std::to_string(i);
            body["total_amount"] = "100";
            QCOMPARE(callWith("POST", QStringLiteral("/api/repairing"), std::nullopt, body).status, 201);
        }
        const ApiResponse r = callWith("GET", QStringLiteral("/api/repairing/stats"), shop("u"));
        QCOMPARE(json::dump(r.data["todayCount"]), QStringLiteral("12"));
        QCOMPARE(json::dump(r.data["todayAmount"]), QStringLiteral("1200"));
        QCOMPARE(names(r.data["recent"]),
                 (QStringList{"job12", "job11", "job10", "job9", "job8", "job7", "job6", "job5", "job4", "job3"}));
        // "stats" is no job id, and another shop sees none of these.
        signInAsOwnerOf(QStringLiteral("v"));
        const ApiResponse other = callWith("GET", QStringLiteral("/api/repairing/stats"), shop("v"));
        QCOMPARE(json::dump(other.data), QStringLiteral(R"({"todayCount":0,"todayAmount":0,"recent":[]})"));
    }

    // A cancelled job (its status in any case, with blanks around it) counts in neither figure,
    // whether it came cancelled or was cancelled later; the list still shows it.
    void cancelledJobsCountInNoFigure() {
        const std::vector<std::pair<const char*, const char*>> jobs{
            {"pending", "100"}, {" CANCELLED\n", "200"}, {"Canceled", "300"}, {"completed", "400"}};
        int n = 0;
        for (const auto& [status, total] : jobs) {
            const Json body{{"id", "job" + std::to_string(++n)}, {"name", "job" + std::to_string(n)},
                            {"status", status}, {"total_amount", total}};
            QCOMPARE(callWith("POST", QStringLiteral("/api/repairing"), std::nullopt, body).status, 201);
        }
        ApiResponse r = callWith("GET", QStringLiteral("/api/repairing/stats"), shop("u"));
        QCOMPARE(json::dump(r.data["todayCount"]), QStringLiteral("2"));
        QCOMPARE(json::dump(r.data["todayAmount"]), QStringLiteral("500"));
        QCOMPARE(r.data["recent"].size(), std::size_t(4));
        QCOMPARE(callWith("PUT", QStringLiteral("/api/repairing/job1"), std::nullopt, Json{{"status", "cancelled"}}).status, 200);
        r = callWith("GET", QStringLiteral("/api/repairing/stats"), shop("u"));
        QCOMPARE(json::dump(r.data["todayCount"]), QStringLiteral("1"));
        QCOMPARE(json::dump(r.data["todayAmount"]), QStringLiteral("400"));
        QCOMPARE(r.data["recent"].size(), std::size_t(4));
    }

private:
    // Acts for another shop's owner; what is stored stays.
    void signInAsOwnerOf(const QString& uid) { signInAsOwner(server, uid); }
};

QRD_TEST_GUILESS_MAIN(TestRepairRoutes)
#include "test_repair_routes.moc"
