// What a request body may cost the backend, tried through its routes: a body is bounded in the
// values it holds as well as in bytes, the bodies held parsed at once share one budget, the routes
// open to anyone take small bodies only, and a Firestore document holds values of the types they
// say and is sized as it is stored. Floods are measured by the server's peak memory (VmHWM)
// while another shop is served, in the release build only (support/memory_bounds.h).
#include "core/json.h"
#include "support/http_answer.h"
#include "support/memory_bounds.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

namespace {

const QString kIdentityRoutes = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:");
const QString kDocumentRoutes = QStringLiteral("/firestore.googleapis.com/v1/projects/p/databases/(default)/documents");
const char* const kBoundsOwner = "bounds-owner";

std::string ownDocumentName(const std::string& uid) { return "projects/p/databases/(default)/documents/users/" + uid; }

// `{"<member>":[[],[],…]}` of `lists` empty lists: a text that costs far more parsed than sent.
QByteArray emptyListsBody(const char* member, std::size_t lists) {
    QByteArray out = QByteArray("{\"") + member + "\":[";
    out.reserve(out.size() + lists * 3 + 2);
    for (std::size_t i = 0; i < lists; ++i) out += i == 0 ? "[]" : ",[]";
    return out + "]}";
}

// A commit that writes the owner's document with one field.
Json commitFields(const Json& fields, const std::string& uid = kBoundsOwner) {
    return Json{{"writes", Json::array({Json{{"update", Json{{"name", ownDocumentName(uid)}, {"fields", fields}}}}})}};
}

// Fields whose deepest field is `depth` levels deep: "a" holding a map holding "a"… or, through
// lists, a list whose element is a map holding "a" (the map of a list's element is at the
// element's own level, so this nests twice as deep in JSON).
Json nestedDocFields(int depth, bool throughLists) {
    Json value = Json{{"stringValue", "deep"}};
    for (int level = depth; level > 1; --level) {
        const Json map = Json{{"mapValue", Json{{"fields", Json{{"a", value}}}}}};
        value = throughLists ? Json{{"arrayValue", Json{{"values", Json::array({map})}}}} : map;
    }
    return Json{{"a", value}};
}

int answerStatus(const QByteArray& answer) {
    if (!answer.startsWith("HTTP/1.1 ")) return 0;
    return answer.mid(9, 3).toInt();
}

// Requests written at once, each on a connection of its own that closes after its answer.
class BodyFlood {
public:
    BodyFlood(quint16 port, const QByteArray& request, int count) {
        // All but the last byte of every request first, then the last bytes: the requests are
        // whole at the same moment. Each connection starts its request as soon as it is open, as
        // a client does (the server lets a connection that sends nothing go after a while).
        // From four addresses, so that what the server buffers for one address (its share of the
        // arrival budget) leaves every body to be parsed.
        const QByteArray allButLast = request.chopped(1);
        for (int i = 0; i < count; ++i) {
            m_sockets.push_back(std::make_unique<QTcpSocket>());
            QTcpSocket& socket = *m_sockets.back();
            socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i % 4)));
            socket.connectToHost(QStringLiteral("127.0.0.1"), port);
            if (!socket.waitForConnected(30000)) continue;
            socket.write(allButLast);
            socket.flush();
        }
        writeAll();
        for (auto& socket : m_sockets) socket->write(request.right(1));
        writeAll();
    }
    // Runs the event loop until every socket has written what it was given, side by side.
    void writeAll() {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            for (auto& socket : m_sockets)
                if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) return;
            loop.quit();
        });
        poll.start(5);
        loop.exec();
    }
    // Every answer, read until each connection closes (a guard against a hang of minutes).
    QList<QByteArray> answers() {
        QList<QByteArray> out;
        for (auto& socket : m_sockets) {
            QByteArray got;
            while (socket->state() == QAbstractSocket::ConnectedState && socket->waitForReadyRead(180000))
                got += socket->readAll();
            out << got + socket->readAll();
        }
        return out;
    }

private:
    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;
};

QByteArray floodRequest(const QByteArray& target, const QString& token, const QByteArray& body) {
    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                         "Content-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\n";
    if (!token.isEmpty()) head += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    return head + "\r\n" + body;
}

} // namespace

class TestBodyBounds : public QObject {
    Q_OBJECT
    TestServer server;
    QNetworkAccessManager nam;

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const QString& token = {},
                    QByteArray* retryAfter = nullptr) {
        return sendJsonRequest(nam, server.baseUrl() + path, method, body, token, retryAfter);
    }
    QString token(const char* uid) { return server.tokenFor(QString::fromLatin1(uid)); }
    HttpAnswer commit(const Json& body, const char* uid = kBoundsOwner) {
        return send("POST", kDocumentRoutes + QStringLiteral(":commit"), json::dumpBytes(body), token(uid));
    }
    HttpAnswer document(const char* uid = kBoundsOwner) {
        return send("GET", kDocumentRoutes + QStringLiteral("/users/") + QLatin1String(uid), {}, token(uid));
    }
    // Another shop, served while a flood is under way.
    bool anotherShopIsServed() {
        return send("GET", QStringLiteral("/api/vendors?user_id=shop-b"), {}, token("shop-b")).status == 200;
    }
    Json parseBudget() {
        const Json report = Json::parse(server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false);
        return report.is_object() && report.contains("parse_budget") ? report["parse_budget"] : Json::object();
    }
    // A commit of `values` values that writes nothing: the object, "writes" and its text, "x",
    // its list (5 values), and empty lists.
    static QByteArray commitOf(std::size_t values) {
        return "{\"writes\":\"none\"," + emptyListsBody("x", values - 5).mid(1);
    }
    // The next `times` commits keep their parsed body and their answer until "delays/end".
    bool holdCommitAnswers(int times) {
        int status = 0;
        server.control("POST", QStringLiteral("faults"),
                       json::dumpBytes(Json{{"method", "POST"}, {"path", (kDocumentRoutes + QStringLiteral(":commit")).toStdString()},
                                            {"delay_ms", 600000}, {"hold_answer", true}, {"times", times}}),
                       &status);
        return status == 200;
    }
    // A commit of `values` values sent on a connection of its own.
    std::unique_ptr<QTcpSocket> sendCommit(std::size_t values) {
        const QByteArray body = commitOf(values);
        return connectAndWrite(server.port(), requestHead("POST", (kDocumentRoutes + QStringLiteral(":commit")).toUtf8(),
                                                          token(kBoundsOwner), "application/json", body.size()) +
                                                  body);
    }
    static QByteArray messageOf(const HttpAnswer& a) {
        const Json& error = a.json.is_object() && a.json.contains("error") ? a.json["error"] : a.json;
        return json::text(error, "message").toUtf8();
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    void init() { QVERIFY(server.reset()); }

    // --- what a body expands to when parsed ------------------------------------------------------

    // 4 MB of empty lists: some 1,400,000 values, about 190 MB once parsed. Twenty at once, to a
    // route open to anyone and to routes of a signed-in shop: each is refused before anything is
    // built (the open route from its head alone), and the server's peak memory grows by less than
    // the bodies' own bytes five times over (a connection's buffer, the request's body, which
    // doubles as it fills, and a copy) and 64 MB, while another shop is served. Before the bound,
    // the same flood took 0.7 to 3.3 GB.
    void aFloodOfExpandingBodiesIsRefusedBeforeItCosts_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("refusal");
        QTest::newRow("sign-up") << kIdentityRoutes + QStringLiteral("signUp?key=k") << false << 413 << QByteArray();
        QTest::newRow("Firestore commit") << kDocumentRoutes + QStringLiteral(":commit") << true << 400
                                          << QByteArray("more than 200,000 values");
        // A record's route refuses it for the record it cannot make, before it reads it.
        QTest::newRow("new vendor") << QStringLiteral("/api/vendors") << true << 400
                                    << QByteArray("A record of vendors may hold at most 2,000 values");
    }
    void aFloodOfExpandingBodiesIsRefusedBeforeItCosts() {
        QFETCH(QString, target);
        QFETCH(bool, signedIn);
        QFETCH(int, status);
        QFETCH(QByteArray, refusal);
        constexpr int kAtOnce = 20;
        const QByteArray body = emptyListsBody("email", (4 * 1024 * 1024 - 64) / 3);
        const QByteArray request = floodRequest(target.toUtf8(), signedIn ? token("shop-a") : QString(), body);
        QVERIFY(anotherShopIsServed());
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();
        QVERIFY(before > 0);

        BodyFlood flood(server.port(), request, kAtOnce);
        QVERIFY(anotherShopIsServed());
        const QList<QByteArray> answers = flood.answers();
        const qint64 grownKb = server.peakMemoryKb() - before;
        const qint64 boundKb = 5 * kAtOnce * body.size() / 1024 + 64 * 1024;
        qInfo("peak grew by %lld KB (bound %lld KB)", grownKb, boundKb);
        QVERIFY2(!memorybounds::kMeasured || grownKb < boundKb, qPrintable(QStringLiteral("grew %1 KB, bound %2 KB").arg(grownKb).arg(boundKb)));
        for (const QByteArray& answer : answers) QCOMPARE(answerStatus(answer), status);
        if (!refusal.isEmpty()) QVERIFY2(answers.first().contains(refusal), answers.first().left(400).constData());
        QVERIFY(anotherShopIsServed());
    }

    // Bodies within the bound, each a document of some 160,000 values (about 1 MB, some 20 MB
    // parsed and read as a document), forty at once: the parsed bodies share one budget of
    // 2,000,000 values, so those that do not fit wait for room (or are answered 503 with
    // Retry-After when they wait too long). Each is answered, the document is whole, and the peak
    // grows by less than the bodies' bytes three times over and 512 MB (the budget's values with
    // what a commit makes of them), while another shop is served. Before the budget, the same
    // flood took about 1 GB.
    void aFloodWithinTheBoundsSharesOneBudget() {
        constexpr int kAtOnce = 40;
        Json nulls = Json::array();
        for (int i = 0; i < 52000; ++i) nulls.push_back(Json{{"nullValue", nullptr}});
        const QByteArray body = json::dumpBytes(commitFields(Json{{"n", Json{{"arrayValue", Json{{"values", nulls}}}}}}));
        const QByteArray request = floodRequest((kDocumentRoutes + QStringLiteral(":commit")).toUtf8(), token(kBoundsOwner), body);
        QVERIFY(anotherShopIsServed());
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();

        BodyFlood flood(server.port(), request, kAtOnce);
        QVERIFY(anotherShopIsServed());
        const QList<QByteArray> answers = flood.answers();
        const qint64 grownKb = server.peakMemoryKb() - before;
        const qint64 boundKb = 3 * kAtOnce * body.size() / 1024 + 512 * 1024;
        qInfo("peak grew by %lld KB (bound %lld KB)", grownKb, boundKb);
        QVERIFY2(!memorybounds::kMeasured || grownKb < boundKb, qPrintable(QStringLiteral("grew %1 KB, bound %2 KB").arg(grownKb).arg(boundKb)));
        int written = 0;
        for (const QByteArray& answer : answers) {
            const int status = answerStatus(answer);
            QVERIFY2(status == 200 || (status == 503 && answer.contains("Retry-After: ")), answer.left(400).constData());
            written += status == 200;
        }
        QVERIFY(written > 0);
        QCOMPARE(document().json["fields"]["n"]["arrayValue"]["values"].size(), std::size_t(52000));
        QVERIFY(anotherShopIsServed());
    }

    // The bound counts every value and member name, and the values of JSON kept as text (a
    // sale's items, read again whenever the sale is): right at it a body is read, one more is
    // refused 400 with what was refused.
    void valuesPerBodyAreBounded_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refused");
        QTest::newRow("200,000 values") << kDocumentRoutes + QStringLiteral(":commit") << commitOf(200000) << false;
        QTest::newRow("200,001 values") << kDocumentRoutes + QStringLiteral(":commit") << commitOf(200001) << true;
        Json sale = Json{{"user_id", "shop-a"}, {"amount", 5}};
        sale["products_json"] = emptyListsBody("x", 200000).toStdString();
        QTest::newRow("a sale's items of 200,003 values kept as text") << QStringLiteral("/api/sales") << json::dumpBytes(sale) << true;
    }
    void valuesPerBodyAreBounded() {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(bool, refused);
        const HttpAnswer a = send("POST", path, body, token(path.startsWith(QStringLiteral("/api/")) ? "shop-a" : kBoundsOwner));
        QCOMPARE(a.status, 400);
        QCOMPARE(messageOf(a).contains("more than 200,000 values"), refused);
        if (path == QStringLiteral("/api/sales"))
            QCOMPARE(send("GET", QStringLiteral("/api/sales?user_id=shop-a"), {}, token("shop-a")).json["total"], Json(0));
    }

    // The parse budget, its room kept for small bodies and its wait, through a route: four
    // commits of 199,000 values each are held once their route has answered (as a long route
    // would hold them), 796,000 of the 900,000 values that large bodies may hold. A fifth waits
    // for room (it would fit in the room kept for small bodies); a body of 10,000 values is
    // served meanwhile from that room; once the fifth has waited 10 s on the server's clock it
    // is answered 503 with Retry-After. Each request gives its room back once it is answered.
    void theParseBudgetKeepsRoomForSmallBodies() {
        const QString commitPath = kDocumentRoutes + QStringLiteral(":commit");
        QVERIFY(holdCommitAnswers(5));
        const std::uint64_t waitedBefore = parseBudget().value("waits", std::uint64_t(0));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 4; ++i) held.push_back(sendCommit(199000));
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["values"], Json(4 * 199000), 120000);
        held.push_back(sendCommit(199000));
        // (Were there no room kept for small bodies, the fifth would have taken it.)
        const auto fifthIn = [&] {
            const Json budget = parseBudget();
            return budget["waits"] == Json(waitedBefore + 1) || budget["values"] == Json(5 * 199000);
        };
        QTRY_VERIFY_WITH_TIMEOUT(fifthIn(), 120000);
        const HttpAnswer small = send("POST", commitPath, commitOf(10000), token(kBoundsOwner));
        QVERIFY2(small.status == 400 && messageOf(small).contains("\"writes\" is required"), small.raw.left(300).constData());
        QVERIFY(server.advanceClock(11));
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["waiting"], Json(0), 120000);
        QCOMPARE(parseBudget()["values"], Json(4 * 199000));
        server.control("POST", QStringLiteral("delays/end"));
        const HttpAnswer refused = readWholeAnswer(*held.back());
        QVERIFY2(refused.status == 503 && refused.raw.contains("Retry-After: 2\r\n"), refused.raw.left(300).constData());
        QCOMPARE(messageOf(refused), QByteArray("The server is reading too many large bodies at once: try again in a few seconds"));
        held.pop_back();
        for (auto& socket : held) {
            const HttpAnswer answer = readWholeAnswer(*socket);
            QVERIFY2(answer.status == 400, answer.raw.left(300).constData());
        }
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["values"], Json(0), 120000);
    }

    // A body that found no room is asked to come back later on every route that parses one, never
    // answered as a body at fault: four held commits of 199,000 values leave 104,000 of the
    // 900,000 that large bodies may hold, and a shop's write of 150,000 values, new or repeating
    // an Idempotency-Key, waits for room; once it has waited 10 s on the server's clock it is
    // answered 503 with Retry-After.
    void aBodyWithoutRoomIsAskedToComeBack() {
        const QString a = token("shop-a");
        const QByteArray keyed = "Idempotency-Key: vendor-1\r\n";
        const QByteArray vendor = json::dumpBytes(Json{{"id", "v1"}, {"user_id", "shop-a"}, {"name", "Optics"}});
        auto first = connectAndWrite(server.port(), requestHead("POST", "/api/vendors", a, "application/json", vendor.size(), keyed) + vendor);
        QCOMPARE(readWholeAnswer(*first).status, 201);

        QVERIFY(holdCommitAnswers(4));
        std::vector<std::unique_ptr<QTcpSocket>> holders;
        for (int i = 0; i < 4; ++i) holders.push_back(sendCommit(199000));
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["values"], Json(4 * 199000), 120000);

        const QByteArray large = emptyListsBody("name", 150000);
        std::vector<std::unique_ptr<QTcpSocket>> waiting;
        // A body read by its route (a record's route refuses one that cannot make a record before
        // reading it), and one read for the write it repeats.
        const QByteArray commit = (kDocumentRoutes + QStringLiteral(":commit")).toUtf8();
        for (const auto& [target, extra] : {std::pair{commit, QByteArray()}, std::pair{QByteArray("/api/vendors"), keyed}})
            waiting.push_back(connectAndWrite(server.port(), requestHead("POST", target, a, "application/json", large.size(), extra) + large));
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["waiting"], Json(2), 120000);
        QVERIFY(server.advanceClock(11));
        for (auto& socket : waiting) {
            const HttpAnswer refused = readWholeAnswer(*socket);
            QVERIFY2(refused.status == 503 && refused.raw.contains("Retry-After: 2\r\n"), refused.raw.left(300).constData());
            QCOMPARE(messageOf(refused), QByteArray("The server is reading too many large bodies at once: try again in a few seconds"));
        }
        server.control("POST", QStringLiteral("delays/end"));
        for (auto& socket : holders) QCOMPARE(readWholeAnswer(*socket).status, 400);
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["values"], Json(0), 120000);
    }

    // A stored record read without room is asked to come back, as a body is: five held commits
    // leave 4,000 of the 900,000 values that large reads may hold, and a sale of 40,000 values,
    // stored before, waits for room when it is read, however far the server's clock has gone
    // before; once it has waited 10 s on that clock it is answered 503 with Retry-After. With the
    // room back, the same read answers the sale whole.
    void aStoredRecordReadWithoutRoomIsAskedToComeBack() {
        const QString a = token("shop-a");
        const QByteArray sale = "{\"id\":\"big\",\"user_id\":\"shop-a\",\"notes\":[" + QByteArray("0,").repeated(39999) + "0]}";
        const HttpAnswer stored = send("POST", QStringLiteral("/api/sales"), sale, a);
        QVERIFY2(stored.status == 201, stored.raw.left(300).constData());

        QVERIFY(holdCommitAnswers(5));
        // Held answers end with the test, however it ends.
        auto endHeld = qScopeGuard([&] { server.control("POST", QStringLiteral("delays/end")); });
        std::vector<std::unique_ptr<QTcpSocket>> holders;
        for (const std::size_t values : {199000, 199000, 199000, 199000, 100000}) holders.push_back(sendCommit(values));
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["values"], Json(4 * 199000 + 100000), 120000);

        QVERIFY(server.advanceClock(60));
        const QByteArray read = requestHead("GET", "/api/sales/big", a, "application/json", 0);
        auto waiting = connectAndWrite(server.port(), read);
        QTRY_VERIFY_WITH_TIMEOUT(waiting->bytesAvailable() > 0 || parseBudget()["waiting"] == Json(1), 120000);
        QVERIFY2(waiting->bytesAvailable() == 0, waiting->peek(300).constData()); // answered without waiting
        QVERIFY(server.advanceClock(11));
        const HttpAnswer refused = readWholeAnswer(*waiting);
        QVERIFY2(refused.status == 503 && refused.raw.contains("Retry-After: 2\r\n"), refused.raw.left(300).constData());
        QCOMPARE(messageOf(refused), QByteArray("The server is reading too many large records at once: try again in a few seconds"));

        server.control("POST", QStringLiteral("delays/end"));
        endHeld.dismiss();
        for (auto& socket : holders) QCOMPARE(readWholeAnswer(*socket).status, 400);
        QTRY_COMPARE_WITH_TIMEOUT(parseBudget()["values"], Json(0), 120000);
        const HttpAnswer whole = readWholeAnswer(*connectAndWrite(server.port(), read));
        QVERIFY2(whole.status == 200, whole.raw.left(300).constData());
        const Json& record = whole.json.contains("data") ? whole.json["data"] : whole.json;
        QCOMPARE(record["notes"].size(), std::size_t(40000));
    }

    // The shop's own server (no test control) gives back the room of a body once its answer is
    // made: one large body after another, more than the budget holds together, each parsed and
    // answered at once.
    void answeredBodiesGiveBackTheirRoomWithoutTestControl() {
        TestServer plain;
        plain.setTestControl(false);
        QVERIFY(plain.start());
        const HttpAnswer owner =
            sendJsonRequest(nam, plain.baseUrl() + kIdentityRoutes + QStringLiteral("signUp?key=k"), "POST",
                            json::dumpBytes(Json{{"email", "owner@bounds.test"}, {"password", "owner-secret"}, {"returnSecureToken", true}}));
        QVERIFY2(owner.status == 200, owner.raw.left(300).constData());
        const QString ownerToken = json::text(owner.json, "idToken");
        const QByteArray large = emptyListsBody("name", 190000);
        // 900,000 values of room for large bodies: a sixth would wait were the five before it still held.
        for (int i = 0; i < 12; ++i) {
            const HttpAnswer answer = sendJsonRequest(nam, plain.baseUrl() + QStringLiteral("/api/vendors"), "POST", large, ownerToken);
            QVERIFY2(answer.status == 400, answer.raw.left(300).constData());
        }
    }

    // --- the routes open to anyone take small bodies ---------------------------------------------

    // A body announced larger than 16 KB is answered 413: from the head, none of it written, when
    // it is larger than the 64 KB that a refused body is still read up to; a body of 16 KB is read
    // and answered as the route answers it.
    void openRoutesTakeSmallBodies_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("sign-up") << kIdentityRoutes + QStringLiteral("signUp?key=k");
        QTest::newRow("sign-in") << kIdentityRoutes + QStringLiteral("signInWithPassword?key=k");
        QTest::newRow("password reset") << kIdentityRoutes + QStringLiteral("sendOobCode?key=k");
        QTest::newRow("account lookup") << kIdentityRoutes + QStringLiteral("lookup?key=k");
        QTest::newRow("token refresh") << QStringLiteral("/securetoken.googleapis.com/v1/token?key=k");
        QTest::newRow("e-mail action page") << QStringLiteral("/__/auth/action");
        QTest::newRow("staff login") << QStringLiteral("/api/users/login");
        QTest::newRow("staff login, a trailing /") << QStringLiteral("/api/users/login/");
    }
    void openRoutesTakeSmallBodies() {
        QFETCH(QString, target);
        for (const int length : {65 * 1024, 1024 * 1024}) {
            const QByteArray head = "POST " + target.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
            QTcpSocket socket;
            socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(socket.waitForConnected(30000));
            socket.write(head);
            QByteArray got;
            while (!got.contains("16 KB") && socket.waitForReadyRead(180000)) got += socket.readAll();
            QCOMPARE(answerStatus(got), 413);
        }
        Json over = Json{{"email", std::string(16 * 1024, 'a')}, {"password", "secret-1"}};
        const HttpAnswer refused = send("POST", target, json::dumpBytes(over));
        QCOMPARE(refused.status, 413);
        QVERIFY2(refused.raw.contains("larger than 16 KB"), refused.raw.constData());

        // 16 KB exactly: an address of that length, refused as an address.
        Json fields = Json{{"email", ""}, {"password", "secret-1"}, {"requestType", "PASSWORD_RESET"}};
        const std::size_t rest = json::dumpBytes(fields).size();
        fields["email"] = std::string(16 * 1024 - rest - 10, 'a') + "@shop.test";
        const QByteArray body = json::dumpBytes(fields);
        QCOMPARE(body.size(), 16 * 1024);
        const HttpAnswer a = send("POST", target, body);
        QVERIFY2(a.status != 413 && a.status != 0 && a.status < 500, a.raw.left(300).constData());
    }

    // --- Firestore values are what their type says -----------------------------------------------

    // Each value is written as the field "v" of a map "outer": a good one is kept (as Firestore
    // serves it: an integer as its decimal text, a double as its number), a bad one refused 400
    // INVALID_ARGUMENT with a message that names the field.
    void firestoreValuesAreWhatTheirTypeSays_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("kept"); // "" when refused
        const auto good = [](const char* name, const char* value, const char* kept = nullptr) {
            QTest::newRow(name) << QByteArray(value) << QByteArray(kept ? kept : value);
        };
        const auto bad = [](const char* name, const QByteArray& value) { QTest::newRow(name) << value << QByteArray(); };
        good("integer", R"({"integerValue":"42"})");
        good("integer, signed", R"({"integerValue":"+7"})", R"({"integerValue":"7"})");
        good("integer, least", R"({"integerValue":"-9223372036854775808"})");
        good("integer, greatest", R"({"integerValue":"9223372036854775807"})");
        good("integer as a number", R"({"integerValue":42})", R"({"integerValue":"42"})");
        good("double", R"({"doubleValue":1.5})");
        good("double as a text", R"({"doubleValue":"2.5"})", R"({"doubleValue":2.5})");
        good("double NaN", R"({"doubleValue":"NaN"})");
        good("double -Infinity", R"({"doubleValue":"-Infinity"})");
        good("boolean", R"({"booleanValue":true})");
        good("time", R"({"timestampValue":"2026-12-14T10:30:00Z"})");
        good("time with nanoseconds and a zone", R"({"timestampValue":"2024-02-29T23:59:59.123456789+05:00"})");
        good("time on 29 February 2000, a leap year of a century", R"({"timestampValue":"2000-02-29T08:00:00Z"})");
        good("text", R"({"stringValue":"x"})");
        good("bytes", R"({"bytesValue":"aGVsbG8="})");
        good("bytes, URL-safe without padding", R"({"bytesValue":"-_8"})");
        good("reference", R"({"referenceValue":"projects/p/databases/(default)/documents/users/x"})");
        good("place", R"({"geoPointValue":{"latitude":-90,"longitude":180}})");
        good("null", R"({"nullValue":null})");
        good("null by name", R"({"nullValue":"NULL_VALUE"})", R"({"nullValue":null})");
        bad("integer of 3.5 MB", "{\"integerValue\":\"" + QByteArray(3500000, '7') + "\"}");
        bad("integer past 64 bits", R"({"integerValue":"9223372036854775808"})");
        bad("integer with a fraction", R"({"integerValue":"1.5"})");
        bad("integer as a real number", R"({"integerValue":1.5})");
        bad("integer with a blank", R"({"integerValue":" 5"})");
        bad("integer empty", R"({"integerValue":""})");
        bad("double a word", R"({"doubleValue":"abc"})");
        bad("double of 3.5 MB of text", "{\"doubleValue\":\"" + QByteArray(3500000, 'x') + "\"}");
        bad("double true", R"({"doubleValue":true})");
        bad("boolean as a text", R"({"booleanValue":"true"})");
        bad("time a word", R"({"timestampValue":"yesterday"})");
        bad("time of 3.5 MB", "{\"timestampValue\":\"2026-12-14T10:30:00" + QByteArray(3500000, '0') + "Z\"}");
        bad("time without a zone", R"({"timestampValue":"2026-12-14T10:30:00"})");
        bad("time on 30 February", R"({"timestampValue":"2026-02-30T10:30:00Z"})");
        bad("time on 29 February 1900, a century's common year", R"({"timestampValue":"1900-02-29T08:00:00Z"})");
        bad("date alone", R"({"timestampValue":"2026-12-14"})");
        bad("text a number", R"({"stringValue":5})");
        bad("bytes not Base64", R"({"bytesValue":"not base64!"})");
        bad("reference not a document", R"({"referenceValue":"users/x"})");
        bad("place out of range", R"({"geoPointValue":{"latitude":91,"longitude":0}})");
        bad("place a text", R"({"geoPointValue":{"latitude":"1","longitude":0}})");
        bad("null a number", R"({"nullValue":0})");
        bad("unknown type", R"({"fooValue":1})");
    }
    void firestoreValuesAreWhatTheirTypeSays() {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, kept);
        const QByteArray fields = R"({"outer":{"mapValue":{"fields":{"v":)" + value + "}}}}";
        const QByteArray body = "{\"writes\":[{\"update\":{\"name\":\"" + QByteArray::fromStdString(ownDocumentName(kBoundsOwner)) +
                                "\",\"fields\":" + fields + "}}]}";
        const HttpAnswer a = send("POST", kDocumentRoutes + QStringLiteral(":commit"), body, token(kBoundsOwner));
        if (kept.isEmpty()) {
            QCOMPARE(a.status, 400);
            QCOMPARE(json::text(a.json["error"], "status"), QStringLiteral("INVALID_ARGUMENT"));
            QVERIFY2(messageOf(a).contains("\"outer.v\""), a.raw.left(300).constData());
            QCOMPARE(document().status, 404);
            return;
        }
        QVERIFY2(a.status == 200, a.raw.left(300).constData());
        const Json stored = document().json["fields"]["outer"]["mapValue"]["fields"]["v"];
        QCOMPARE(QByteArray::fromStdString(stored.dump()), QByteArray::fromStdString(Json::parse(kept.toStdString()).dump()));
    }

    // --- a document is sized as it is stored -----------------------------------------------------

    // Thirty commits, each adding a field of 3.5 MB of digits as an integer, or of 100,000
    // control characters (kept as "\u0001", six bytes each): the integers are refused, and the
    // texts stop before the document, as stored, passes 1 MiB.
    void aDocumentGrownByCommitsStaysWithinItsSize() {
        QCOMPARE(commit(commitFields(Json{{"kept", Json{{"stringValue", "yes"}}}})).status, 200);
        const std::string digits(3500000, '7');
        const std::string controls(100000, '\x01');
        int written = 0;
        for (int i = 0; i < 30; ++i) {
            const std::string name = "f" + std::to_string(i);
            for (const bool integer : {true, false}) {
                Json write = commitFields(Json{{name, integer ? Json{{"integerValue", digits}} : Json{{"stringValue", controls}}}});
                write["writes"][0]["updateMask"] = Json{{"fieldPaths", Json::array({name})}};
                const HttpAnswer a = commit(write);
                if (integer || a.status != 200) {
                    QCOMPARE(a.status, 400);
                    QCOMPARE(json::text(a.json["error"], "status"), QStringLiteral("INVALID_ARGUMENT"));
                } else {
                    ++written;
                }
            }
        }
        QVERIFY(written >= 1);
        const Json fields = document().json["fields"];
        QCOMPARE(fields["kept"], Json({{"stringValue", "yes"}}));
        QCOMPARE(fields.size(), std::size_t(1 + written));
        QVERIFY2(fields.dump().size() < 1024 * 1024, std::to_string(fields.dump().size()).c_str());
        QVERIFY(anotherShopIsServed());
    }

    // --- a write nested too deep says so -----------------------------------------------------------

    void aWriteNestedTooDeepSaysWhatWasRefused_data() {
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("throughLists");
        QTest::addColumn<bool>("kept");
        QTest::newRow("maps 20 levels deep") << 20 << false << true;
        QTest::newRow("lists of maps 20 levels deep") << 20 << true << true;
        QTest::newRow("maps 21 levels deep") << 21 << false << false;
        QTest::newRow("lists of maps 21 levels deep") << 21 << true << false;
        QTest::newRow("maps 40 levels deep") << 40 << false << false;
        QTest::newRow("lists of maps 200 levels deep") << 200 << true << false;
    }
    void aWriteNestedTooDeepSaysWhatWasRefused() {
        QFETCH(int, depth);
        QFETCH(bool, throughLists);
        QFETCH(bool, kept);
        const Json fields = nestedDocFields(depth, throughLists);
        const HttpAnswer a = commit(commitFields(fields));
        if (kept) {
            QVERIFY2(a.status == 200, a.raw.left(300).constData());
            QCOMPARE(document().json["fields"], fields);
            return;
        }
        QCOMPARE(a.status, 400);
        QCOMPARE(json::text(a.json["error"], "status"), QStringLiteral("INVALID_ARGUMENT"));
        QVERIFY2(messageOf(a).contains("20 levels of maps and arrays"), a.raw.left(300).constData());
        QCOMPARE(document().status, 404);
    }

    // --- a commit writes the caller's own document only ------------------------------------------

    // A write's body is parsed for a caller who may write only: without a credential, with one
    // that is not valid, or to another account's document, the answer is the caller's refusal,
    // whatever the body holds (here more values than any body may bring).
    void aWritesCallerIsCheckedBeforeItsBody_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("token"); // "" none, "own" the writer's
        QTest::addColumn<int>("status");
        const QString commit = kDocumentRoutes + QStringLiteral(":commit");
        const QString other = kDocumentRoutes + QStringLiteral("/users/bounds-other");
        QTest::newRow("commit, no credential") << QByteArray("POST") << commit << QString() << 403;
        QTest::newRow("commit, a credential not valid") << QByteArray("POST") << commit << QStringLiteral("not-a-token") << 401;
        QTest::newRow("document, no credential") << QByteArray("PATCH") << other << QString() << 403;
        QTest::newRow("another account's document") << QByteArray("PATCH") << other << QStringLiteral("own") << 403;
    }
    void aWritesCallerIsCheckedBeforeItsBody() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QString, token);
        QFETCH(int, status);
        if (token == QLatin1String("own")) token = this->token(kBoundsOwner);
        const HttpAnswer a = send(method, path, emptyListsBody("writes", 200001), token);
        QVERIFY2(a.status == status, a.raw.left(300).constData());
    }

    // Whichever of its writes names another account's document, the commit is refused 403 and
    // neither document changes.
    void aCommitWritesNoOtherAccountsDocument_data() {
        QTest::addColumn<bool>("ownFirst");
        QTest::newRow("own document first") << true;
        QTest::newRow("other's document first") << false;
    }
    void aCommitWritesNoOtherAccountsDocument() {
        QFETCH(bool, ownFirst);
        const Json other = Json{{"owner", Json{{"stringValue", "other"}}}};
        QCOMPARE(commit(commitFields(other, "bounds-other"), "bounds-other").status, 200);
        QCOMPARE(commit(commitFields(Json{{"owner", Json{{"stringValue", "mine"}}}})).status, 200);

        const auto write = [](const std::string& uid) {
            return Json{{"update", Json{{"name", ownDocumentName(uid)}, {"fields", Json{{"owner", Json{{"stringValue", "taken"}}}}}}}};
        };
        Json both = Json{{"writes", Json::array()}};
        both["writes"].push_back(write(ownFirst ? kBoundsOwner : "bounds-other"));
        both["writes"].push_back(write(ownFirst ? "bounds-other" : kBoundsOwner));
        const HttpAnswer a = commit(both);
        QCOMPARE(a.status, 403);
        QCOMPARE(json::text(a.json["error"], "status"), QStringLiteral("PERMISSION_DENIED"));
        QCOMPARE(document("bounds-other").json["fields"], other);
        QCOMPARE(document().json["fields"], Json({{"owner", Json{{"stringValue", "mine"}}}}));
    }
};

QRD_TEST_GUILESS_MAIN(TestBodyBounds)
#include "test_body_bounds.moc"
