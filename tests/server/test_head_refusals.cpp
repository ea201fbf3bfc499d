// A caller that a route refuses is refused from the request's head: its body is never awaited.
// Every write route the server holds is walked with callers it refuses (a made-up credential, a
// staff member without the screen, an owner naming another shop in the query or the path); each
// refusal it gives to a small body sent whole is given as well to a head that announces 1 MB and
// never sends it. And on the shop's own server (no test control) the test control's paths take
// the small bodies of any path no route serves.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/raw_http.h"
#include "support/route_paths.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QNetworkAccessManager>
#include <QtTest>

#include <unistd.h>

#include <set>
#include <utility>
#include <vector>

namespace {

// The body a refused head announces: far past the 64 KB that a refused body is still read up to.
constexpr qint64 kAnnouncedBody = 1024 * 1024;

// A staff account's permission map, as the staff form writes it.
Json permissionsGranting(const QStringList& granted) {
    Json out = Json::object();
    for (const char* name : {"Dashboard", "Add Customer", "Search Customer", "Repairing", "POS", "Stock Control"})
        out[name] = granted.contains(QLatin1String(name));
    return out;
}

// The status and the body of a whole answer read off a raw connection.
std::pair<int, Json> statusAndBody(const QByteArray& raw) {
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    if (!raw.startsWith("HTTP/1.1 ") || headEnd < 0) return {0, Json()};
    return {raw.mid(9, 3).toInt(), Json::parse(raw.mid(headEnd + 4).toStdString(), nullptr, false)};
}

} // namespace

class TestHeadRefusals : public QObject {
    Q_OBJECT
    TestServer server;
    QNetworkAccessManager nam;

    HttpAnswer send(const QByteArray& method, const QString& target, const QByteArray& body, const QString& token,
                    TestServer* on = nullptr) {
        return sendJsonRequest(nam, (on ? on : &server)->baseUrl() + target, method, body, token);
    }

    // A staff account of shop-a holding `granted`, made by the owner; its session token and id.
    std::pair<QString, QString> staff(const QString& email, const QStringList& granted) {
        Json body = Json::object();
        body["accountType"] = "staff";
        body["branchId"] = "shop-a";
        body["shopName"] = "Sam";
        body["email"] = email.toStdString();
        body["subscription"] = json::dumpBytes(Json{{"permissions", permissionsGranting(granted)}}).toStdString();
        body["password"] = "secret-1";
        const HttpAnswer made = send("POST", QStringLiteral("/api/users"), json::dumpBytes(body), server.tokenFor(QStringLiteral("shop-a")));
        if (made.status != 201) return {};
        const HttpAnswer login = send("POST", QStringLiteral("/api/users/login"),
                                      json::dumpBytes(Json{{"email", email.toStdString()}, {"password", "secret-1"}}), {});
        return {json::text(login.json, "token"), json::text(made.json["data"], "id")};
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }

    // Each refusal that the route gives a caller with a small body, whatever the body, comes from
    // the head: a head announcing 1 MB and sending none of it gets the same answer, never a wait
    // for the body (which would end in 408 once the body fell behind the least arrival rate).
    void everyRouteRefusesItsRefusedCallersFromTheHead() {
        const QString owner = server.tokenFor(QStringLiteral("shop-a"));
        const auto [repairer, repairerId] = staff(QStringLiteral("repairer@head.test"), {QStringLiteral("Repairing")});
        const auto [cashier, cashierId] = staff(QStringLiteral("cashier@head.test"), {QStringLiteral("POS")});
        QVERIFY(!repairer.isEmpty() && !cashierId.isEmpty());

        struct Caller {
            const char* who;
            QString token;
            QString pathValue; // what each group of a route's path takes
            QByteArray query;
        };
        const std::vector<Caller> callers{
            {"a made-up credential", QStringLiteral("made-up-token"), cashierId, {}},
            // Another account of the shop in the path: its record is the managers' to write.
            {"staff holding Repairing alone", repairer, cashierId, {}},
            {"the owner naming another shop in the query", owner, QStringLiteral("x1"), "user_id=shop-b"},
            {"the owner naming another shop in the path", owner, QStringLiteral("shop-b"), {}},
        };

        const Json routes = Json::parse(server.control("GET", QStringLiteral("routes")).toStdString(), nullptr, false);
        QVERIFY2(routes.is_array() && routes.size() > 50, routes.dump().c_str());
        struct Refused {
            QByteArray label, method, target;
            QString token;
            int status;
            Json body;
        };
        std::vector<Refused> refused;
        std::set<std::pair<std::string, std::string>> walked;
        int apiWrites = 0, refusedByQuery = 0;
        for (const Json& route : routes) {
            const std::string method = route["method"].get<std::string>(), pattern = route["pattern"].get<std::string>();
            const bool write = method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
            const bool api = pattern.rfind("/api/", 0) == 0;
            // The routes that take 4 MB bodies from a signed-in caller; the staff login is open to
            // anyone, and takes 16 KB.
            if (!write || !(api || pattern.rfind("/firestore", 0) == 0) || pattern == "/api/users/login") continue;
            if (!walked.insert({method, pattern}).second) continue;
            apiWrites += api ? 1 : 0;
            for (const Caller& caller : callers) {
                QByteArray target = routePathOf(pattern, caller.pathValue).toUtf8();
                if (!caller.query.isEmpty()) target += '?' + caller.query;
                // An empty body, but where the route refuses what an empty one lacks: a new
                // account, which the shop's owner may make, refused only to callers who may not.
                static int probes = 0;
                const QByteArray body = method == "POST" && pattern == "/api/users"
                                            ? json::dumpBytes(Json{{"accountType", "staff"}, {"branchId", "shop-a"},
                                                                   {"email", "probe" + std::to_string(++probes) + "@head.test"},
                                                                   {"password", "secret-1"}})
                                            : QByteArray("{}");
                const HttpAnswer small = send(QByteArray::fromStdString(method), QString::fromUtf8(target), body, caller.token);
                if (small.status != 401 && small.status != 403) continue;
                if (api && !caller.query.isEmpty()) ++refusedByQuery;
                refused.push_back({QByteArray(caller.who), QByteArray::fromStdString(method), target, caller.token, small.status,
                                   small.json});
            }
        }
        // Every write under /api/ refuses another shop named in the query: the walk is not empty.
        QCOMPARE(refusedByQuery, apiWrites);
        QVERIFY(apiWrites > 40);

        // Every refused head at once, spread over a few client addresses; then each answer.
        struct Connections {
            std::vector<int> fds;
            ~Connections() {
                for (const int fd : fds) ::close(fd);
            }
        } heads;
        for (std::size_t i = 0; i < refused.size(); ++i) {
            const Refused& r = refused[i];
            const QByteArray from = "127.0.0." + QByteArray::number(20 + int(i % 8));
            const int fd = rawConnect(server.port(), from.constData());
            QVERIFY(fd >= 0);
            heads.fds.push_back(fd);
            const QByteArray head = requestHead(r.method, r.target, r.token, "application/json", kAnnouncedBody);
            QVERIFY(sendAll(fd, head.constData(), head.size()));
        }
        QStringList wrong;
        for (std::size_t i = 0; i < refused.size(); ++i) {
            const Refused& r = refused[i];
            // (A guard against a hang: the answer comes at once, or after the 30 s a body may take.)
            const QByteArray raw = readRaw(heads.fds[i], {}, 180);
            const auto [status, body] = statusAndBody(raw);
            if (status != r.status || body != r.body)
                wrong << QStringLiteral("%1 %2 (%3): %4 with its body, %5 from its head")
                             .arg(QString::fromUtf8(r.method), QString::fromUtf8(r.target), QString::fromUtf8(r.label))
                             .arg(r.status)
                             .arg(QString::fromUtf8(raw.left(120)).simplified());
        }
        qInfo("%d refusals walked", int(refused.size()));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // Without the test control, a path under /__control/ is a path no route serves: a body past
    // 16 KB is refused with 413 (from the head when it is past 64 KB), as on any such path. With
    // it, the test control takes its larger bodies.
    void controlPathsOfAServerWithoutThemTakeSmallBodies_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("reset") << QStringLiteral("/__control/reset");
        QTest::newRow("a token") << QStringLiteral("/__control/token");
        QTest::newRow("the gateway's state") << QStringLiteral("/__control/whatsapp/state");
        QTest::newRow("no control route") << QStringLiteral("/__control/nowhere");
    }
    void controlPathsOfAServerWithoutThemTakeSmallBodies() {
        QFETCH(QString, target);
        TestServer plain;
        plain.setTestControl(false);
        QVERIFY(plain.start());
        const QByteArray overBound = json::dumpBytes(Json{{"uid", "padded"}, {"padding", std::string(20 * 1024, 'p')}});
        const HttpAnswer whole = send("POST", target, overBound, {}, &plain);
        QVERIFY2(whole.status == 413 && whole.raw.contains("16 KB"), whole.raw.left(300).constData());

        struct Connection {
            int fd;
            ~Connection() { ::close(fd); }
        } head{rawConnect(plain.port(), "127.0.0.1")};
        QVERIFY(head.fd >= 0);
        const QByteArray announced = requestHead("POST", target.toUtf8(), {}, "application/json", kAnnouncedBody);
        QVERIFY(sendAll(head.fd, announced.constData(), announced.size()));
        const QByteArray raw = readRaw(head.fd, {}, 180);
        QVERIFY2(raw.startsWith("HTTP/1.1 413 ") && raw.contains("16 KB"), raw.left(300).constData());

        // The test control's own server takes the same body on its token path.
        QCOMPARE(send("POST", QStringLiteral("/__control/token"), overBound, {}).status, 200);
    }
};

QRD_TEST_GUILESS_MAIN(TestHeadRefusals)
#include "test_head_refusals.moc"
