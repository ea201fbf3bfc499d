// The local backend's generic record collections and its test control paths, over real HTTP.
#include "core/json.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {

// What came back for one request. Without an HTTP answer the status stays 0 and error says why;
// json is a discarded value, not an object, when raw does not parse.
struct NetAnswer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray raw;
    Json json;
};

// Requests to the test server go out as the owner of the shop they name (the query's `user_id`,
// else the body's); one that names none acts for the shop named last.
TestServer* g_server = nullptr;
// This carries over from request to request, so the order of calls within a test matters: after a
// create for shop "u", a plain GET of /api/sales/s1 also goes out as "u". init() puts it back to
// "u1".
QString g_lastShop;

// The query wins over the body. A body that is not JSON parses to a discarded value, which is no
// object, so malformed bodies name no shop and the caller falls back to the last one.
QString namedShop(const QString& url, const QByteArray& body) {
    const QString fromQuery = QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("user_id"), QUrl::FullyDecoded);
    if (!fromQuery.isEmpty()) return fromQuery;
    const Json j = Json::parse(body.toStdString(), nullptr, false);
    return j.is_object() ? json::text(j, "user_id") : QString();
}

// Sends one request and blocks in a local event loop until the reply finishes or 15 seconds pass,
// so tests read as straight sequences. The token is added here, which lets tests choose their shop
// just by writing a user_id.
NetAnswer sendAsShop(QNetworkAccessManager& nam, const QString& url, const QByteArray& method = "GET",
                     const QByteArray& body = {}, const QList<QPair<QByteArray, QByteArray>>& headers = {}) {
    QNetworkRequest req{QUrl(url)};
    // Null and empty differ here: the default {} is null and sends no Content-Type, while
    // QByteArray("") is empty but not null and still goes out as JSON. The "empty" row of
    // malformedBody needs that difference.
    if (!body.isNull()) req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto& [name, value] : headers) req.setRawHeader(name, value);
    // Only /api/ paths of the shared server get a token. Control paths and servers started by
    // startPlain do not match, and a header the caller gave is left alone; in those cases
    // g_lastShop does not change either.
    if (g_server && url.startsWith(g_server->baseUrl() + "/api/") && !req.hasRawHeader("Authorization")) {
        const QString shop = namedShop(url, body);
        // A request that names no shop must leave the last one in place, because the next line
        // takes its token from it.
        if (!shop.isEmpty()) g_lastShop = shop;
        req.setRawHeader("Authorization", "Bearer " + g_server->tokenFor(g_lastShop).toUtf8());
    }
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    // Connecting after the send loses nothing: the reply reports its end through the event loop,
    // which first runs in exec() below.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when this function returns
    // is dropped together with the loop.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    NetAnswer a;
    // With no HTTP answer the attribute is an invalid QVariant and toInt() gives 0;
    // faultDropsConnection relies on that.
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.error = reply->error();
    a.raw = reply->readAll();
    // The last argument turns parse exceptions off, so an empty or non-JSON answer gives a
    // discarded value and the test can still check status and raw.
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return a;
}

// Tests compare these bytes where number form matters: Json equality takes 2 and 2.0 as equal, the
// written text does not.
QByteArray text(const Json& j) { return json::dumpBytes(j); }

// Starts the server binary with exactly these arguments; answers its port, 0 when it did not come up.
quint16 startPlain(QProcess& proc, const QStringList& args) {
    proc.start(testpaths::serverBin(), args);
    if (!proc.waitForStarted(5000)) return 0;
    QByteArray out;
    QElapsedTimer t;
    t.start();
    // Output may come in pieces, so it is gathered until a line end shows up or ten seconds are
    // over. Each wait is at most 200 ms, so the time limit is looked at often.
    while (t.elapsed() < 10000 && !out.contains('\n')) {
        proc.waitForReadyRead(200);
        out += proc.readAllStandardOutput();
    }
    // The line end is part of the pattern, so a port that has only partly arrived cannot match:
    // "LISTENING 54" without its newline is not taken for port 54.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^QRD-SERVER LISTENING (\\d+)\\n"))
                                          .match(QString::fromUtf8(out));
    return m.hasMatch() ? m.captured(1).toUShort() : 0;
}

// Signs up an owner on a server without test control; answers its uid and ID token.
std::pair<QString, QString> signUpOwner(QNetworkAccessManager& nam, const QString& base) {
    // The base belongs to a server from startPlain, so sendAsShop adds no token. If the sign-up
    // fails, the members read below are missing, which fileDatabaseSurvivesRestart checks through
    // the token.
    const NetAnswer a = sendAsShop(nam, base + "/identitytoolkit.googleapis.com/v1/accounts:signUp?key=k", "POST",
                          R"({"email":"owner@shop.test","password":"secret-1","returnSecureToken":true})");
    return {json::text(a.json, "localId"), json::text(a.json, "idToken")};
}

// Passing this header keeps sendAsShop from adding a token of its own.
QList<QPair<QByteArray, QByteArray>> bearer(const QString& token) { return {{"Authorization", "Bearer " + token.toUtf8()}}; }

} // namespace

// The tests share one server process with test control, started once and wiped by init() before
// each test and each data row. That is why rows can create the same ids again without a conflict.
// Tests of the command line or of a restart start their own process through QProcess.
class TestCollections : public QObject {
    Q_OBJECT

    TestServer m_server;
    // Shared by the tests, so connections can be reused from one request to the next; a fault that
    // left a connection unusable would show up in the requests after it.
    QNetworkAccessManager m_nam;

    QString url(const QString& path) const { return m_server.baseUrl() + path; }
    NetAnswer get(const QString& path) { return sendAsShop(m_nam, url(path)); }
    // The body goes out as JSON text, and a user_id in it also decides which shop the request acts
    // for.
    NetAnswer call(const QByteArray& method, const QString& path, const Json& body) {
        return sendAsShop(m_nam, url(path), method, text(body));
    }
    // Answers the stored record as the server returned it, or a null Json when the status was not
    // 201. Callers that ignore the result notice a failed create only through their later checks.
    Json create(const QString& path, const Json& body) {
        NetAnswer a = call("POST", path, body);
        return a.status == 201 ? a.json["data"] : Json();
    }
    // Keeps the order of the answer, so comparing with an expected list checks the sorting as well
    // as the selection. An object without "data" gives an empty list.
    static QStringList ids(const NetAnswer& a) {
        QStringList out;
        for (const auto& row : a.json.value("data", Json::array())) out << QString::fromStdString(row["id"].get<std::string>());
        return out;
    }
    Json requestLog() { return Json::parse(m_server.requestLog().toStdString(), nullptr, false); }

private slots:
    // g_server is set only once the server is up, because sendAsShop asks it for its base URL and
    // for tokens.
    void initTestCase() {
        QVERIFY(m_server.start());
        g_server = &m_server;
    }
    // QtTest runs this before each data row too, so records, faults and the request log of one row
    // do not reach the next.
    void init() {
        QVERIFY(m_server.reset());
        g_lastShop = QStringLiteral("u1");
    }

    void health() {
        NetAnswer a = get(QStringLiteral("/api/health"));
        QCOMPARE(a.status, 200);
        // The raw bytes are compared, so an extra member or added white space would fail too.
        QCOMPARE(a.raw, QByteArray(R"({"ok":true})"));
    }

    // A missing, an empty and a null id are to be treated alike: the server makes one.
    void createKeepsOrMakesId_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expectedId"); // empty: a new one is made
        QTest::newRow("client id") << QByteArray(R"({"id":"c-1","user_id":"u1","name":"A"})") << "c-1";
        QTest::newRow("no id") << QByteArray(R"({"user_id":"u1","name":"A"})") << QString();
        QTest::newRow("empty id") << QByteArray(R"({"id":"","user_id":"u1","name":"A"})") << QString();
        QTest::newRow("null id") << QByteArray(R"({"id":null,"user_id":"u1"})") << QString();
    }
    void createKeepsOrMakesId() {
        QFETCH(QByteArray, body);
        QFETCH(QString, expectedId);
        NetAnswer a = sendAsShop(m_nam, url("/api/prescriptions"), "POST", body);
        QCOMPARE(a.status, 201);
        QCOMPARE(a.json["success"], Json(true));
        const QString id = QString::fromStdString(a.json["data"]["id"].get<std::string>());
        // A made id must be a random (version 4) UUID in lower case: the third group starts with 4
        // and the fourth with 8, 9, a or b.
        if (expectedId.isEmpty())
            QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                         .match(id)
                         .hasMatch(),
                     qPrintable(id));
        else
            QCOMPARE(id, expectedId);
        const QString created = QString::fromStdString(a.json["data"]["created_at"].get<std::string>());
        // The server fills in the creation time, as no row sends one: UTC with exactly three
        // digits of milliseconds, such as 2024-01-02T03:04:05.000Z.
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)").match(created).hasMatch(),
                 qPrintable(created));
        // This GET names no shop and goes out as "u1", the shop of the body just posted. The
        // stored record must match the answer byte for byte, so the POST may not report something
        // other than what it saved.
        NetAnswer stored = get("/api/prescriptions/" + id);
        QCOMPARE(stored.status, 200);
        QCOMPARE(text(stored.json), text(a.json["data"]));
    }

    // The body already has an id and a creation time, so the server has nothing to add and the
    // answer can be compared as raw bytes. 1500.0 turning into 1500, or members being sorted by
    // name, would fail here.
    void createKeepsBodyAsSent() {
        // Member order, reals written as reals and a creation time the client gave stay as sent.
        const QByteArray body = R"({"name":"Z","amount":1500.0,"qty":3,"created_at":"2024-01-02T03:04:05.000Z",)"
                                R"("user_id":"u1","id":"s-1"})";
        NetAnswer a = sendAsShop(m_nam, url("/api/sales"), "POST", body);
        QCOMPARE(a.status, 201);
        QCOMPARE(a.raw, QByteArray(R"({"success":true,"data":)") + body + "}");
        // Two creates without an id must get different ones. The second body names no shop and so
        // also goes out as "u1", which puts both records in the same shop.
        NetAnswer other = sendAsShop(m_nam, url("/api/sales"), "POST", R"({"user_id":"u1"})");
        QVERIFY(other.json["data"]["id"] != sendAsShop(m_nam, url("/api/sales"), "POST", "{}").json["data"]["id"]);
    }

    void duplicateIdConflicts() {
        QVERIFY(!create("/api/vendors", {{"id", "v1"}, {"user_id", "u1"}, {"name", "A"}}).is_null());
        NetAnswer again = call("POST", "/api/vendors", {{"id", "v1"}, {"user_id", "u1"}, {"name", "B"}});
        QCOMPARE(again.status, 409);
        QVERIFY(again.json.contains("message"));
        // Ids are each shop's own: another shop's record under the same id is no conflict.
        QCOMPARE(call("POST", "/api/vendors", {{"id", "v1"}, {"user_id", "u2"}, {"name", "C"}}).status, 201);
        // The name is still "A", so the refused create with "B" changed nothing, and each shop
        // reads its own v1.
        QCOMPARE(get("/api/vendors/v1?user_id=u1").json["name"], Json("A"));
        QCOMPARE(get("/api/vendors/v1?user_id=u2").json["name"], Json("C"));
    }

    void lensWritesKeepIdsAndWholeCounts() {
        // The id is made of digits but sent as text, and it must come back as text, not as a
        // number.
        const QByteArray body = R"({"id":"1765708200000","user_id":"u1","sph":"-1.25","cyl":"+0.00","quantity":3,"sold":0,)"
                                R"("price":1500.0})";
        NetAnswer a = sendAsShop(m_nam, url("/api/inventory/lens?user_id=u1"), "POST", body);
        QCOMPARE(a.status, 201);
        QCOMPARE(a.json["data"]["id"], Json("1765708200000"));
        // The same id again, as a grid that overlaps a saved lens would send it: refused, kept.
        NetAnswer again = sendAsShop(m_nam, url("/api/inventory/lens?user_id=u1"), "POST",
                            R"({"id":"1765708200000","user_id":"u1","sph":"+4.00","quantity":9})");
        QCOMPARE(again.status, 409);
        QVERIFY(!json::text(again.json, "message").isEmpty());
        NetAnswer put = sendAsShop(m_nam, url("/api/inventory/lens/1765708200000?user_id=u1"), "PUT",
                          R"({"quantity":5,"sold":2,"brand":"Hoya"})");
        QCOMPARE(put.status, 200);
        const NetAnswer stored = get("/api/inventory/lens/1765708200000?user_id=u1");
        // "-1.25" proves two things: the refused POST with "+4.00" did not overwrite the lens, and
        // the PUT, which does not mention sph, left it alone.
        QCOMPARE(stored.json["sph"], Json("-1.25"));
        QCOMPARE(stored.json["brand"], Json("Hoya"));
        // The type is checked on its own because Json equality would let 5.0 pass for 5.
        QVERIFY(stored.json["quantity"].is_number_integer());
        QVERIFY(stored.json["sold"].is_number_integer());
        QCOMPARE(stored.json["quantity"], Json(5));
        QCOMPARE(stored.json["price"], Json(1500.0));
        // The same goes for the price: only the raw text shows that it is still written as a real
        // after the update.
        QVERIFY(stored.raw.contains(R"("price":1500.0)"));
    }

    void updateMerges_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::newRow("PUT") << QByteArray("PUT");
        QTest::newRow("PATCH") << QByteArray("PATCH");
    }
    // PUT and PATCH must behave the same: members sent replace or join the stored ones, members
    // not sent stay. Here name changes from "Old" to "New", status is added and qty stays 2.
    void updateMerges() {
        QFETCH(QByteArray, method);
        create("/api/repairing", {{"id", "r1"}, {"user_id", "u1"}, {"name", "Old"}, {"qty", 2}});
        // The id in the body is bait. The path decides which record is meant, so r1 must keep its
        // id and no record "other" may appear.
        NetAnswer a = call(method, "/api/repairing/r1", {{"name", "New"}, {"id", "other"}, {"status", "done"}});
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json["success"], Json(true));
        Json stored = get("/api/repairing/r1").json;
        QCOMPARE(text(a.json["data"]), text(stored));
        QCOMPARE(stored["id"], Json("r1"));
        QCOMPARE(stored["name"], Json("New"));
        QCOMPARE(stored["qty"], Json(2));
        QCOMPARE(stored["status"], Json("done"));
        QCOMPARE(get("/api/repairing/other").status, 404);
    }

    // The list is newest first and shop A has a00 to a24. Page 3 with limit 10 skips 20 rows and
    // starts at a04, with 5 rows left. A page past the end is an empty list with the true total,
    // not an error.
    void listPagesAndCounts_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstId");
        QTest::addColumn<QByteArray>("pageInfo");
        QTest::newRow("page 1") << "&page=1&limit=10" << 10 << "a24" << QByteArray(R"({"total":25,"page":1,"limit":10})");
        QTest::newRow("page 3") << "&page=3&limit=10" << 5 << "a04" << QByteArray(R"({"total":25,"page":3,"limit":10})");
        QTest::newRow("past the end") << "&page=9&limit=10" << 0 << "" << QByteArray(R"({"total":25,"page":9,"limit":10})");
        QTest::newRow("limit alone") << "&limit=4" << 4 << "a24" << QByteArray(R"({"total":25,"page":1,"limit":4})");
        // Without a limit, the largest page.
        QTest::newRow("no paging") << "" << 25 << "a24" << QByteArray(R"({"total":25,"page":1,"limit":10000})");
        QTest::newRow("unreadable") << "&page=x&limit=y" << 25 << "a24" << QByteArray(R"({"total":25,"page":1,"limit":10000})");
    }
    void listPagesAndCounts() {
        QFETCH(QString, query);
        QFETCH(int, rows);
        QFETCH(QString, firstId);
        QFETCH(QByteArray, pageInfo);
        // The number is padded to two digits, so i = 4 gives "a04".
        for (int i = 0; i < 25; ++i)
            create("/api/inventory/lens", {{"id", QStringLiteral("a%1").arg(i, 2, 10, QChar('0')).toStdString()},
                                           {"user_id", "A"}});
        // Three records of another shop, which must not count: the expected total stays 25, not
        // 28. They also leave B as the last shop, so the list below has to name A.
        for (int i = 0; i < 3; ++i) create("/api/inventory/lens", {{"user_id", "B"}});
        NetAnswer a = get("/api/inventory/lens?user_id=A" + query);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.json["data"].size(), std::size_t(rows));
        // A page without rows has no first id to compare, and first() on an empty list is not
        // allowed.
        if (rows) QCOMPARE(ids(a).first(), firstId);
        // Counts are whole JSON numbers: the application's strict readers take 25.0 as 0.
        QVERIFY2(a.raw.contains(R"(,"total":25,"pageInfo":)" + pageInfo + "}"), a.raw.right(80).constData());
    }

    void listSearches_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // The order lists search names, numbers and serials only (routes_customers.cpp), the
        // product list name, brand, supplier and barcode (routes_stock_lists.cpp); the generic
        // collections search every text member.
        QTest::newRow("any case") << "/api/inventory/products" << "q=ALI" << QStringList{"p1"};
        QTest::newRow("inside a word") << "/api/prescriptions" << "q=ham" << QStringList{"p3"};
        QTest::newRow("any text member") << "/api/prescriptions" << "q=0300" << QStringList{"p2"};
        // p1 has the balance 77 as a JSON number, and only text members are searched.
        QTest::newRow("numbers are not text") << "/api/prescriptions" << "q=77" << QStringList{};
        QTest::newRow("not the bookkeeping") << "/api/prescriptions" << "q=p2" << QStringList{};
        // No name, note or status in the rows contains a "t" in either case, so a hit could only
        // come from the T inside created_at.
        QTest::newRow("nor the creation time") << "/api/prescriptions" << "q=T" << QStringList{};
        QTest::newRow("empty text lists all") << "/api/prescriptions" << "q=" << QStringList{"p3", "p2", "p1"};
        // The sales list searches name, contact number, serial and remarks (routes_sales.cpp).
        QTest::newRow("sales take search") << "/api/sales" << "search=ali" << QStringList{"p1"};
        // In this collection "ali" alone finds p1 by its name and p3 by its note; the status
        // filter then leaves p1.
        QTest::newRow("with a filter") << "/api/prescriptions" << "q=ali&status=pending" << QStringList{"p1"};
    }
    void listSearches() {
        QFETCH(QString, path);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const Json rows[] = {
            {{"id", "p1"}, {"user_id", "u1"}, {"name", "Ali Raza"}, {"status", "pending"}, {"balance", 77}},
            {{"id", "p2"}, {"user_id", "u1"}, {"name", "Sara"}, {"whatsapp_number", "03001234567"}},
            {{"id", "p3"}, {"user_id", "u1"}, {"name", "Hamid"}, {"note", "friend of ali"}, {"status", "done"}},
            {{"id", "p4"}, {"user_id", "u2"}, {"name", "Ali of another shop"}},
        };
        // p4 belongs to u2 and would match "ali", so the searches also show that they stay within
        // one shop.
        for (const Json& row : rows) create(path, row);
        NetAnswer a = get(path + "?user_id=u1&" + query);
        QCOMPARE(ids(a), expected);
        // The total counts the matches of the search, not the records the shop has.
        QCOMPARE(a.json["total"], Json(expected.size()));
    }

    void listSorts_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("name asc") << "sortBy=name&sortDir=ASC" << QStringList{"x2", "x3", "x1"};
        QTest::newRow("name desc") << "sortBy=name&sortDir=desc" << QStringList{"x1", "x3", "x2"};
        // As numbers the order is 3.5, 20, 100. Compared as text it would be "100", "20", "3.5",
        // giving x2, x1, x3.
        QTest::newRow("numbers as numbers") << "sortBy=balance&sortDir=asc" << QStringList{"x3", "x1", "x2"};
        QTest::newRow("created asc") << "sortBy=created_at&sortDir=asc" << QStringList{"x1", "x2", "x3"};
        QTest::newRow("default newest first") << "" << QStringList{"x3", "x2", "x1"};
        // A key the server does not know is ignored together with its direction: the list comes
        // newest first although ascending was asked for.
        QTest::newRow("unknown key") << "sortBy=secret&sortDir=asc" << QStringList{"x3", "x2", "x1"};
        QTest::newRow("sql in key") << "sortBy=name%3B%20DROP%20TABLE%20records%3B--&sortDir=asc"
                                    << QStringList{"x3", "x2", "x1"};
        // The key is valid and the direction is not, so the list is still sorted by name, but
        // descending: zed, bilal, Amir.
        QTest::newRow("sql in dir") << "sortBy=name&sortDir=asc%3B%20DELETE%20FROM%20records"
                                    << QStringList{"x1", "x3", "x2"};
    }
    void listSorts() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        create("/api/prescriptions", {{"id", "x1"}, {"user_id", "u"}, {"name", "zed"}, {"balance", 20}});
        create("/api/prescriptions", {{"id", "x2"}, {"user_id", "u"}, {"name", "Amir"}, {"balance", 100}});
        create("/api/prescriptions", {{"id", "x3"}, {"user_id", "u"}, {"name", "bilal"}, {"balance", 3.5}});
        QCOMPARE(ids(get("/api/prescriptions?user_id=u&" + query)), expected);
        QCOMPARE(get("/api/prescriptions?user_id=u").json["total"], Json(3)); // nothing was dropped or wiped
    }

    // The shop can come from the query or from the body, so both ways are tried. The answer is the
    // same 404 as for a missing record and does not reveal that s1 exists.
    void otherShopSeesNothing_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("GET") << QByteArray("GET") << "/api/sales/s1?user_id=B" << QByteArray();
        QTest::newRow("PUT by query") << QByteArray("PUT") << "/api/sales/s1?user_id=B" << QByteArray(R"({"amount":0})");
        QTest::newRow("PUT by body") << QByteArray("PUT") << "/api/sales/s1" << QByteArray(R"({"user_id":"B","amount":0})");
        QTest::newRow("PATCH by body") << QByteArray("PATCH") << "/api/sales/s1" << QByteArray(R"({"user_id":"B"})");
        QTest::newRow("DELETE") << QByteArray("DELETE") << "/api/sales/s1?user_id=B" << QByteArray();
    }
    void otherShopSeesNothing() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        Json record = create("/api/sales", {{"id", "s1"}, {"user_id", "A"}, {"amount", 10}});
        NetAnswer a = sendAsShop(m_nam, url(path), method, body);
        QCOMPARE(a.status, 404);
        QVERIFY(a.json["message"].is_string());
        // Naming A switches back to the owner's token; the record must be byte for byte what the
        // create answered, so none of the refused writes left a trace.
        QCOMPARE(text(get("/api/sales/s1?user_id=A").json), text(record));
        QCOMPARE(get("/api/sales?user_id=B").json["total"], Json(0));
    }

    void notFound_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("GET missing") << QByteArray("GET") << "/api/vendors/nope";
        QTest::newRow("PUT missing") << QByteArray("PUT") << "/api/vendors/nope";
        QTest::newRow("DELETE missing") << QByteArray("DELETE") << "/api/vendors/nope";
        QTest::newRow("unknown path") << QByteArray("GET") << "/api/nowhere";
        // Vendor v1 is not created in this test; the row is about the longer path, which must also
        // answer with a JSON message.
        QTest::newRow("below an item") << QByteArray("GET") << "/api/vendors/v1/unknown";
        QTest::newRow("control without reason") << QByteArray("GET") << "/__control/__fault__";
    }
    void notFound() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        // PUT gets an empty object, because a body that is not a JSON object is answered with 400
        // (see malformedBody) and could hide the 404 wanted here.
        NetAnswer a = sendAsShop(m_nam, url(path), method, method == "PUT" ? QByteArray("{}") : QByteArray());
        QCOMPARE(a.status, 404);
        QVERIFY2(a.json.is_object() && a.json["message"].is_string(), a.raw.constData());
    }

    // Valid JSON is not enough: a list, a text or a number is refused like broken text, since a
    // record has to be an object.
    void malformedBody_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("not JSON") << QByteArray("POST") << QByteArray("{name: 1");
        QTest::newRow("a list") << QByteArray("POST") << QByteArray("[{\"id\":\"1\"}]");
        QTest::newRow("a text") << QByteArray("POST") << QByteArray("\"x\"");
        QTest::newRow("empty") << QByteArray("POST") << QByteArray("");
        QTest::newRow("PUT not JSON") << QByteArray("PUT") << QByteArray("nope");
        QTest::newRow("PATCH a number") << QByteArray("PATCH") << QByteArray("12");
    }
    void malformedBody() {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        // This record is the target of the PUT and PATCH rows. It also makes "u" the last shop,
        // which the malformed requests then act for, as their bodies name none.
        create("/api/inventory/frames", {{"id", "f1"}, {"user_id", "u"}});
        NetAnswer a = sendAsShop(m_nam, url(method == "POST" ? "/api/inventory/frames" : "/api/inventory/frames/f1"),
                              method, body);
        QCOMPARE(a.status, 400);
        QVERIFY(a.json["message"].is_string());
        // Still just f1: the refused POST rows stored nothing.
        QCOMPARE(get("/api/inventory/frames").json["total"], Json(1));
    }

    void deleteRemoves() {
        create("/api/inventory/contact-lenses", {{"id", "cl1"}, {"user_id", "u"}});
        create("/api/inventory/contact-lenses", {{"id", "cl2"}, {"user_id", "u"}});
        NetAnswer a = sendAsShop(m_nam, url("/api/inventory/contact-lenses/cl1?user_id=u"), "DELETE");
        QCOMPARE(a.status, 200);
        QCOMPARE(a.raw, QByteArray(R"({"success":true})"));
        QCOMPARE(get("/api/inventory/contact-lenses/cl1").status, 404);
        QCOMPARE(ids(get("/api/inventory/contact-lenses?user_id=u")), QStringList{"cl2"});
        // Deleting the same record a second time answers 404, not another success.
        QCOMPARE(sendAsShop(m_nam, url("/api/inventory/contact-lenses/cl1"), "DELETE").status, 404);
    }

    void ledgerIsNotAVendor() {
        // "/api/vendors/ledger" must not be taken for the vendor with the id "ledger".
        QCOMPARE(call("POST", "/api/vendors", {{"id", "v1"}, {"user_id", "u"}, {"name", "Lab"}}).status, 201);
        NetAnswer a = call("POST", "/api/vendors/ledger",
                        {{"user_id", "u"}, {"vendor_id", "v1"}, {"serial", "7"}, {"transaction_type", "Purchase"}, {"amount", 5.0}});
        QCOMPARE(a.status, 201);
        const QString id = QString::fromStdString(a.json["data"]["id"].get<std::string>());
        // One entry in the ledger and still one vendor: had the POST gone to the vendors
        // collection, the next line would count 2.
        QCOMPARE(get("/api/vendors/ledger").json["total"], Json(1));
        QCOMPARE(get("/api/vendors").json["total"], Json(1));
        QCOMPARE(get("/api/vendors/ledger/" + id).status, 200);
        QCOMPARE(get("/api/vendors/ledger/").json["total"], Json(1)); // a trailing "/" is the same path
        QCOMPARE(sendAsShop(m_nam, url("/api/vendors/ledger/" + id), "DELETE").status, 200);
    }

    // The posts are started without waiting in between, so several are under way at once.
    // sendAsShop cannot be used because it blocks until each reply is done, hence the token set by
    // hand.
    void concurrentCreatesAllLand() {
        QNetworkAccessManager nam;
        QList<QNetworkReply*> replies;
        for (int i = 0; i < 30; ++i) {
            QNetworkRequest req{QUrl(url("/api/sales"))};
            req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            req.setRawHeader("Authorization", "Bearer " + m_server.tokenFor(QStringLiteral("u")).toUtf8());
            replies << nam.post(req, QByteArray(R"({"user_id":"u"})"));
        }
        for (QNetworkReply* r : replies) {
            // Replies finish in no fixed order, so one may be done before its turn comes; only an
            // unfinished one is waited for.
            if (!r->isFinished()) QVERIFY(QTest::qWaitFor([r] { return r->isFinished(); }, 15000));
            QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
            r->deleteLater();
        }
        // A status of 201 alone does not prove that a record was kept; the total shows that no
        // create overwrote or lost another.
        QCOMPARE(get("/api/sales?user_id=u").json["total"], Json(30));
    }

    void faultAnswersWithStatus() {
        // After method and path come the status, the delay in milliseconds, whether to drop the
        // connection, and how many requests the fault applies to; here it answers 500 once.
        QVERIFY(m_server.fault("POST", "/api/sales", 500, 0, false, 1));
        NetAnswer failed = call("POST", "/api/sales", {{"id", "s1"}, {"user_id", "u"}});
        QCOMPARE(failed.status, 500);
        QVERIFY(failed.json["message"].is_string());
        QCOMPARE(get("/api/sales/s1").status, 404); // the faulted write never happened
        // The same id gives 201 and not 409, a second sign that the faulted create stored nothing.
        QCOMPARE(call("POST", "/api/sales", {{"id", "s1"}, {"user_id", "u"}}).status, 201); // used up
        // The faulted request's body was read: it is in the log, and the connection stays usable.
        Json log = requestLog();
        // Three entries: the failed POST, the GET and the second POST. The call that set the fault
        // is a control call and is not logged.
        QCOMPARE(log.size(), std::size_t(3));
        QCOMPARE(log[0]["body"]["id"], Json("s1"));
    }

    void faultWithBody() {
        // Sent through control() because the body of the answer has to be given as well. That body
        // then replaces the usual JSON message.
        QVERIFY(m_server.control("POST", "faults",
                                 R"({"method":"GET","path":"/api/vendors","status":422,"body":{"error":"x"}})")
                    .contains("success"));
        NetAnswer a = get("/api/vendors");
        QCOMPARE(a.status, 422);
        QCOMPARE(a.raw, QByteArray(R"({"error":"x"})"));
    }

    void faultMatching_data() {
        QTest::addColumn<QString>("faultMethod");
        QTest::addColumn<QString>("faultPath");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::newRow("any method") << "*" << "/api/repairing/r1" << QByteArray("DELETE") << "/api/repairing/r1" << 503;
        QTest::newRow("query ignored") << "GET" << "/api/repairing" << QByteArray("GET") << "/api/repairing?user_id=u" << 503;
        QTest::newRow("other method") << "POST" << "/api/repairing" << QByteArray("GET") << "/api/repairing" << 200;
        QTest::newRow("other path") << "GET" << "/api/repairing" << QByteArray("GET") << "/api/repairing/r1" << 200;
        // Faults are matched before the path is looked up: without one this path answers 404 (see
        // notFound).
        QTest::newRow("unknown path") << "GET" << "/api/nowhere" << QByteArray("GET") << "/api/nowhere" << 503;
    }
    void faultMatching() {
        QFETCH(QString, faultMethod);
        QFETCH(QString, faultPath);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        create("/api/repairing", {{"id", "r1"}, {"user_id", "u"}});
        QVERIFY(m_server.fault(faultMethod, faultPath, 503));
        QCOMPARE(sendAsShop(m_nam, url(path), method).status, status);
        // Asking again shows that a fault without a count does not wear out after one use. In the
        // DELETE row it also shows that the first 503 kept the server from handling the request.
        QCOMPARE(sendAsShop(m_nam, url(path), method).status == 503, status == 503); // -1: until cleared
    }

    void faultsCleared_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("DELETE faults") << QByteArray("DELETE") << "faults";
        QTest::newRow("reset") << QByteArray("POST") << "reset";
    }
    // Both ways of clearing must remove all faults, so two different kinds are set: a status on
    // one path and a dropped connection on another.
    void faultsCleared() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QVERIFY(m_server.fault("GET", "/api/health", 500));
        QVERIFY(m_server.fault("*", "/api/sales", 0, 0, true));
        QCOMPARE(get("/api/health").status, 500);
        int status = 0;
        // Called directly to get the HTTP status, which control() writes through the pointer.
        m_server.control(method, path, "{}", &status);
        QCOMPARE(status, 200);
        QCOMPARE(get("/api/health").status, 200);
        QCOMPARE(get("/api/sales").status, 200);
    }

    // A fault needs a path and a numeric status within range. Accepting a bad one quietly would
    // leave a test waiting for a fault that never comes.
    void invalidFaultRefused_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("no path") << QByteArray(R"({"method":"GET","status":500})");
        QTest::newRow("status out of range") << QByteArray(R"({"path":"/x","status":1000})");
        QTest::newRow("wrong type") << QByteArray(R"({"path":"/x","status":"500"})");
        QTest::newRow("not JSON") << QByteArray("nope");
    }
    void invalidFaultRefused() {
        QFETCH(QByteArray, body);
        int status = 0;
        m_server.control("POST", "faults", body, &status);
        QCOMPARE(status, 400);
    }

    void faultDelays() {
        // A delay alone only holds the answer back; with a status the status follows the wait.
        QVERIFY(m_server.fault("POST", "/api/sales", 0, 400));
        QVERIFY(m_server.fault("GET", "/api/health", 502, 300, false, 1));
        QElapsedTimer t;
        t.start();
        NetAnswer served = call("POST", "/api/sales", {{"id", "d1"}, {"user_id", "u"}});
        // Only the lower bound is checked, so a slow machine cannot fail the test.
        QVERIFY2(t.elapsed() >= 400, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(served.status, 201);
        QCOMPARE(get("/api/sales/d1").status, 200);
        t.restart();
        QCOMPARE(get("/api/health").status, 502);
        QVERIFY(t.elapsed() >= 300);
    }

    void faultDropsConnection() {
        QVERIFY(m_server.fault("POST", "/api/sales", 0, 0, true));
        // The fault is set for POST only, so the GET requests further down get through.
        NetAnswer a = call("POST", "/api/sales", {{"id", "gone"}, {"user_id", "u"}});
        QCOMPARE(a.status, 0); // no HTTP answer at all
        QCOMPARE(a.error, QNetworkReply::RemoteHostClosedError);
        QVERIFY(a.raw.isEmpty());
        // It did reach the server, body and all, before the connection was closed on it.
        Json log = requestLog();
        QVERIFY(!log.empty());
        QCOMPARE(log[0]["body"]["id"], Json("gone"));
        // Being in the log does not mean being served: the record was not stored.
        QCOMPARE(get("/api/sales/gone").status, 404);
        QCOMPARE(get("/api/health").status, 200); // the server itself carries on
    }

    void requestLogKeepsWhatArrived() {
        // The caller's own Authorization header stays as given, so the log can be compared with a
        // known token. The null body is what the log shows as null further down.
        sendAsShop(m_nam, url("/api/inventory/lens?user_id=u1&q=%2B0.50&brand=&page=1"), "GET", {},
             {{"Authorization", "Bearer tok"}});
        sendAsShop(m_nam, url("/api/sales"), "POST", R"({"b":1,"a":2.0})", {{"Idempotency-Key", "k-1"}});
        sendAsShop(m_nam, url("/api/sales"), "POST", "not json");
        m_server.fault("GET", "/api/health", 500); // control calls are not logged
        Json log = requestLog();
        QCOMPARE(log.size(), std::size_t(3));
        QCOMPARE(log[0]["method"], Json("GET"));
        QCOMPARE(log[0]["path"], Json("/api/inventory/lens"));
        // Values are logged decoded and as text, in the order sent: %2B0.50 becomes "+0.50", the
        // empty brand is kept and page is "1", not a number.
        QCOMPARE(text(log[0]["query"]), QByteArray(R"({"user_id":"u1","q":"+0.50","brand":"","page":"1"})"));
        QCOMPARE(log[0]["body"], Json(nullptr));
        // Qt sends further headers such as Host, so this exact match shows that the log keeps only
        // selected ones.
        QCOMPARE(text(log[0]["headers"]), QByteArray(R"({"Authorization":"Bearer tok"})"));
        QCOMPARE(text(log[1]["body"]), QByteArray(R"({"b":1,"a":2.0})"));
        QCOMPARE(log[1]["headers"]["Idempotency-Key"], Json("k-1"));
        QCOMPARE(log[1]["headers"]["Content-Type"], Json("application/json"));
        // A body that does not parse is logged as a JSON text with its content instead of being
        // left out.
        QCOMPARE(log[2]["body"], Json("not json"));
        QVERIFY(m_server.reset());
        // The reset empties the log and, as a control call, does not add itself to it.
        QCOMPARE(requestLog().size(), std::size_t(0));
    }

    // The log lists a request once it has arrived, with its body: one whose body is still on its
    // way is not in the log yet (nor served), and one that arrives whole after a reset is in the
    // new log once, with its body.
    void requestLogHoldsRequestsThatHaveArrived() {
        // A raw socket is used because QNetworkAccessManager would send the whole body.
        // Content-Length announces the full length while only the first bytes follow, so the
        // server has to wait for the rest.
        const auto startPost = [this](QTcpSocket& socket, const QByteArray& firstBytes, int length) {
            socket.connectToHost(QStringLiteral("127.0.0.1"), m_server.port());
            if (!socket.waitForConnected(5000)) return false;
            socket.write("POST /api/sales HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Authorization: Bearer " + m_server.tokenFor(QStringLiteral("u1")).toUtf8() +
                         "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n" + firstBytes);
            return socket.waitForBytesWritten(5000);
        };
        // Asks the server how many requests have begun but not yet arrived whole.
        const auto arriving = [this] {
            const Json activity = Json::parse(m_server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false);
            return activity["requests_arriving"];
        };
        const QByteArray body = R"({"id":"late","user_id":"u1"})";

        QTcpSocket post;
        QVERIFY(startPost(post, body.left(5), int(body.size())));
        // The server reads the bytes in its own time, so the count is polled. Once it is 1 the
        // request is known to have reached the server, and the empty log below is not just a
        // matter of being early.
        QTRY_COMPARE(arriving(), Json(1));
        QCOMPARE(requestLog(), Json::array());
        post.write(body.mid(5));
        QVERIFY(post.waitForBytesWritten(5000));
        // The answer shows that the request was handled; reading the log earlier could miss it.
        QVERIFY(post.waitForReadyRead(10000));
        Json log = requestLog();
        QCOMPARE(log.size(), std::size_t(1));
        QCOMPARE(log[0]["body"]["id"], Json("late"));
        // No shop is named, so this goes out as "u1" from init(), the shop whose token the socket
        // sent.
        QCOMPARE(get("/api/sales/late").status, 200);

        QVERIFY(m_server.reset());
        QTcpSocket stale;
        QVERIFY(startPost(stale, body.left(5), int(body.size())));
        QTRY_COMPARE(arriving(), Json(1));
        // This reset falls between the two halves of the request; the request must survive it and
        // appear in the new log.
        QVERIFY(m_server.reset());
        // A complete request in between fixes the order: it must be logged first, although the
        // POST began earlier, because entries are made on arrival.
        QCOMPARE(get("/api/health").status, 200);
        stale.write(body.mid(5));
        QVERIFY(stale.waitForBytesWritten(5000));
        QVERIFY(stale.waitForReadyRead(10000));
        log = requestLog();
        QCOMPARE(log.size(), std::size_t(2));
        QCOMPARE(log[0]["path"], Json("/api/health"));
        QCOMPARE(log[1]["path"], Json("/api/sales"));
        QCOMPARE(log[1]["body"]["id"], Json("late"));
    }

    // Only init() sets the last shop back, so after the reset both requests still act for "u"; the
    // missing records are not simply those of another shop.
    void resetWipesData() {
        create("/api/vendors", {{"id", "v1"}, {"user_id", "u"}});
        QVERIFY(m_server.reset());
        QCOMPARE(get("/api/vendors/v1").status, 404);
        QCOMPARE(get("/api/vendors").json["total"], Json(0));
    }

    void controlPathsNeedTheFlag() {
        QProcess proc;
        // Port 0 lets the system choose a free one, which startPlain reads from the output. The
        // arguments do not turn test control on, and the database lives in memory.
        const quint16 port = startPlain(proc, {"--port", "0", "--db", ":memory:"});
        QVERIFY(port);
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        QCOMPARE(sendAsShop(m_nam, base + "/__control/reset", "POST", "{}").status, 404);
        QCOMPARE(sendAsShop(m_nam, base + "/__control/requests").status, 404);
        // The same server does answer its normal paths, so the 404s above are about the control
        // paths and not about a server that fails to respond.
        QCOMPARE(sendAsShop(m_nam, base + "/api/health", "GET", {}, bearer(signUpOwner(m_nam, base).second)).status, 200);
        proc.terminate();
        QVERIFY(proc.waitForFinished(3000));
    }

    // Stores a record, stops the server, starts a second one on the same file and reads the record
    // back with the old token.
    void fileDatabaseSurvivesRestart() {
        QTemporaryDir dir;
        const QString db = dir.filePath("backend.sqlite");
        QNetworkAccessManager nam; // keeps a connection open while the server stops
        QProcess first;
        quint16 port = startPlain(first, {"--port", "0", "--db", db});
        QVERIFY(port);
        QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        const auto [shop, token] = signUpOwner(nam, base);
        QVERIFY(!token.isEmpty());
        // The body names no shop, so the record belongs to the owner of the token. It is read back
        // below under the uid that the sign-up gave.
        QCOMPARE(sendAsShop(nam, base + "/api/inventory/products", "POST", R"({"id":"v1","rate":2.50})", bearer(token)).status, 201);
        first.terminate(); // SIGTERM
        // The server must end within three seconds even though nam may still hold a connection,
        // and the checks below want an orderly exit with code 0 rather than a kill by the signal.
        QVERIFY(first.waitForFinished(3000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);

        QProcess second;
        port = startPlain(second, {"--port", "0", "--db", db});
        QVERIFY(port);
        // The second server picks its own port, so the base address has to be built again.
        base = QStringLiteral("http://127.0.0.1:%1").arg(port);
        NetAnswer a = sendAsShop(nam, base + "/api/inventory/products/v1?user_id=" + shop, "GET", {}, bearer(token)); // tokens outlive a restart
        QCOMPARE(a.status, 200);
        // 2.50 and 2.5 are the same number, so it is written back in the shorter form; the stored
        // value has to remain a real.
        QVERIFY2(a.raw.contains(R"("rate":2.5)"), a.raw.constData());
        second.terminate();
        QVERIFY(second.waitForFinished(3000));
    }

    void refusesBadArguments() {
        QProcess proc;
        proc.start(testpaths::serverBin(), {"--port", "abc"});
        // The server has to end by itself. If it took "abc" for some port and kept running, this
        // wait would time out and fail.
        QVERIFY(proc.waitForFinished(3000));
        QVERIFY(proc.exitCode() != 0);
    }
};

QRD_TEST_GUILESS_MAIN(TestCollections)
#include "test_collections.moc"
