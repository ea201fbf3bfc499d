// Every route the server holds, read from its own table of routes and walked as a signed-in owner
// could: each write route is sent the largest body the edge admits, shared by the members whose
// texts a route may keep, and each read route is asked by a crowd of clients that never read their
// answers. Whatever its table, what a request stores is bounded where it is written, and so is what
// an answer holds while it waits for its reader: the database grows by little per write, the
// server's peak by little per crowd, and another shop is served all the while (its wait is
// measured and reported).
#include "core/json.h"
#include "support/http_answer.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <sqlite3.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 kFreedHeldBackKb = 256 * 1024; // AddressSanitizer's quarantine
#else
constexpr qint64 kFreedHeldBackKb = 0;
#endif

// The largest bodies the edge admits: JSON on a signed-in route, and on the routes open to anyone.
constexpr int kLargestBody = 4 * 1024 * 1024;
constexpr int kLargestOpenBody = 16 * 1024;
// The members whose texts a route may store; they share the body, each far past any bound of a
// text (a tenth of the largest body).
const char* const kTextMembers[] = {"name",    "message", "receipt", "ready",        "completion",
                                    "repair",  "checkup", "notes",   "phone_number", "displayName"};
// What one write may add to the database: a sale of its largest (1 MB) with its derived rows.
constexpr qint64 kGrowthPerWrite = 1280 * 1024;
// What a crowd of clients that never read may raise the server's peak by: a piece of an answer
// each, and what their connections and workers take.
constexpr int kCrowd = 32;
constexpr qint64 kPeakPerCrowdKb = 32 * 1024;
// Customers of the shop due for their check-up (orders of 2020).
constexpr int kCustomersDue = 40;

// A path the route's pattern matches: every group of the expression takes `value`, an optional
// character is left out, an escaped one written as it is.
QString pathOf(const std::string& pattern, const QString& value) {
    QString out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            out += QLatin1Char(pattern[++i]);
        } else if (c == '(') {
            int depth = 1;
            while (depth > 0 && ++i < pattern.size()) {
                if (pattern[i] == '\\') ++i;
                else if (pattern[i] == '(') ++depth;
                else if (pattern[i] == ')') --depth;
            }
            out += value;
        } else if (c == '?') {
            out.chop(1);
        } else {
            out += QLatin1Char(c);
        }
    }
    return out;
}

// Digits, so that a phone number or a count read from it is still taken.
std::string digits(int n) {
    std::string out(std::size_t(n), '0');
    for (int i = 0; i < n; ++i) out[std::size_t(i)] = char('0' + i % 10);
    return out;
}

// A body of at most `size` bytes whose text members share nearly all of it, beside what a route
// needs to take a body at all.
QByteArray largestBody(int size, int n) {
    Json body = Json::object();
    body["id"] = "walk-" + std::to_string(n);
    body["user_id"] = "shop-a";
    body["shop_id"] = "shop-a";
    body["email"] = "walk" + std::to_string(n) + "@shop.test";
    body["password"] = "walk-password-1";
    for (const char* member : kTextMembers) body[member] = "";
    const int room = (size - int(json::dumpBytes(body).size()) - 64) / int(std::size(kTextMembers));
    for (const char* member : kTextMembers) body[member] = digits(std::max(room, 1));
    return json::dumpBytes(body);
}

// The bytes the database holds in its pages in use, read as a reader of the file.
qint64 databaseBytes(const QString& file) {
    sqlite3* db = nullptr;
    qint64 bytes = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const auto pragma = [db](const char* sql) -> qint64 {
            sqlite3_stmt* st = nullptr;
            qint64 v = -1;
            if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                v = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
            return v;
        };
        const qint64 pages = pragma("PRAGMA page_count");
        const qint64 free = pragma("PRAGMA freelist_count");
        const qint64 size = pragma("PRAGMA page_size");
        if (pages >= 0 && free >= 0 && size > 0) bytes = (pages - free) * size;
    }
    sqlite3_close(db);
    return bytes;
}

// Requests written at once on raw connections of their own (from four addresses), never read.
class UnreadCrowd {
public:
    UnreadCrowd(quint16 port, const QByteArray& request, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i % 4);
            const int fd = rawConnect(port, from.constData());
            if (fd >= 0 && sendAll(fd, request.constData(), request.size())) m_fds.push_back(fd);
            else if (fd >= 0) ::close(fd);
        }
    }
    ~UnreadCrowd() {
        for (const int fd : m_fds) ::close(fd);
    }
    UnreadCrowd(const UnreadCrowd&) = delete;
    UnreadCrowd& operator=(const UnreadCrowd&) = delete;
    int size() const { return int(m_fds.size()); }
    // Whether the server has begun to answer every request: bytes wait, unread, on each connection.
    bool allAnswered() const {
        return std::all_of(m_fds.begin(), m_fds.end(), [](int fd) {
            int waiting = 0;
            return ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
        });
    }

private:
    std::vector<int> m_fds;
};

} // namespace

class TestEveryRoute : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TestServer server;
    QNetworkAccessManager nam;
    QString file;
    qint64 longestWaitMs = 0;
    int shopBWrites = 0;

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const char* uid = "shop-a") {
        return sendJsonRequest(nam, server.baseUrl() + path, method, body, server.tokenFor(QString::fromLatin1(uid)));
    }
    // Another shop's write, served now: its wait is measured.
    bool anotherShopWrites() {
        QElapsedTimer waited;
        waited.start();
        const HttpAnswer a =
            send("POST", QStringLiteral("/api/prescriptions"),
                 json::dumpBytes(Json{{"user_id", "shop-b"}, {"name", "B" + std::to_string(++shopBWrites)}}),
                 "shop-b");
        longestWaitMs = std::max(longestWaitMs, waited.elapsed());
        return a.status == 201;
    }

    void link() {
        int linked = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), R"({"shop_id":"shop-a","status":"CONNECTED"})", &linked);
        QCOMPARE(linked, 200);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        file = dir.filePath(QStringLiteral("walk.sqlite"));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
    }

    void everyRouteIsBoundedWhereItWritesAndAnswers() {
        // The shop's gateway is linked and its customers are due for their check-up.
        link();
        for (int i = 0; i < kCustomersDue; ++i) {
            const Json order{{"user_id", "shop-a"}, {"name", "Customer " + std::to_string(i)},
                             {"whatsapp_number", "0300" + std::to_string(1000000 + i)}, {"date", "2020-01-15 10:00:00"},
                             {"status", "completed"}};
            QCOMPARE(send("POST", QStringLiteral("/api/prescriptions"), json::dumpBytes(order)).status, 201);
        }
        QVERIFY(anotherShopWrites());

        const Json routes = Json::parse(server.control("GET", QStringLiteral("routes")).toStdString(), nullptr, false);
        QVERIFY2(routes.is_array() && routes.size() > 50, routes.dump().c_str());
        QStringList failures;
        int writes = 0, reads = 0, reminderRuns = 0;
        qint64 mostGrown = 0, mostRaisedKb = 0;
        const QString shop = QStringLiteral("shop-a");

        for (const Json& route : routes) {
            const std::string method = route.value("method", "");
            const std::string pattern = route.value("pattern", "");
            // The test control's own routes and the pipeline's are no route of the shop's server.
            if (pattern.rfind("/__control/", 0) == 0 || pattern.rfind("/__pipeline__/", 0) == 0) continue;
            const QString path = pathOf(pattern, shop);
            const QString name = QString::fromStdString(method) + QLatin1Char(' ') + path;

            if (method == "GET") {
                ++reads;
                QVERIFY(server.resetPeakMemory());
                const qint64 before = server.peakMemoryKb();
                QVERIFY(before > 0);
                const QByteArray request = "GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                           "Authorization: Bearer " + server.tokenFor(shop).toUtf8() + "\r\n\r\n";
                UnreadCrowd crowd(server.port(), request, kCrowd);
                QCOMPARE(crowd.size(), kCrowd);
                QTRY_VERIFY_WITH_TIMEOUT(crowd.allAnswered(), 180000);
                if (!anotherShopWrites()) failures << name + QStringLiteral(": another shop's write was not served");
                const qint64 grown = server.peakMemoryKb() - before;
                mostRaisedKb = std::max(mostRaisedKb, grown);
                if (grown > kPeakPerCrowdKb + kFreedHeldBackKb)
                    failures << name + QStringLiteral(": %1 clients that never read raised the peak by %2 KB").arg(kCrowd).arg(grown);
                continue;
            }
            if (method != "POST" && method != "PUT" && method != "PATCH" && method != "DELETE") continue;
            ++writes;
            // The gateway stays linked whatever a route before did to it.
            link();
            const qint64 before = databaseBytes(file);
            QVERIFY(before > 0);
            HttpAnswer a = send(QByteArray::fromStdString(method), path, largestBody(kLargestBody, writes));
            if (a.status == 413) a = send(QByteArray::fromStdString(method), path, largestBody(kLargestOpenBody, writes));
            if (path.startsWith(QStringLiteral("/api/whatsapp/send-checkup-reminders"))) {
                ++reminderRuns;
                if (a.json.value("sent_count", Json(-1)) != Json(kCustomersDue))
                    failures << name + QStringLiteral(": the run answered ") + QString::fromUtf8(a.raw.left(200));
            }
            const qint64 grown = databaseBytes(file) - before;
            mostGrown = std::max(mostGrown, grown);
            if (grown > kGrowthPerWrite)
                failures << name + QStringLiteral(" (answered %1): the database grew by %2 bytes").arg(a.status).arg(grown);
            if (a.status == 0) failures << name + QStringLiteral(": no answer");
            if (!anotherShopWrites()) failures << name + QStringLiteral(": another shop's write was not served");
        }
        qInfo("walked %d write and %d read routes; the most a write grew the database by: %lld bytes; the most a crowd"
              " raised the peak by: %lld KB; another shop's longest wait: %lld ms",
              writes, reads, mostGrown, mostRaisedKb, longestWaitMs);
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY(writes > 40 && reads > 20);
        QCOMPARE(reminderRuns, 1);
    }
};

QRD_TEST_GUILESS_MAIN(TestEveryRoute)
#include "test_every_route.moc"
