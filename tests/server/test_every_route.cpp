// Every route the server holds, read from its own table of routes and walked as a signed-in owner
// could, each write route at records of the shop's that exist (ids and shop filled in, bodies that
// the route takes), so that each body reaches the route's own work:
//  - each write route is sent the largest body the edge admits, shared by the members whose texts
//    a route may keep, and each read route is asked by a crowd of clients that never read their
//    answers. Whatever its table, what a request stores is bounded where it is written, and so is
//    what an answer holds while it waits for its reader: the database grows by little per write
//    (less than one of those texts), the server's peak by little per crowd, and another shop is
//    served all the while (its wait is measured and reported);
//  - each write route is sent bodies of the worst shapes (many members, one long text named many
//    times, deep nesting) at the size the edge admits and at half of it: the time a request takes
//    and the server's peak memory grow in proportion to the body, and another shop's writes are
//    served while it is under way.
#include "core/json.h"
#include "support/http_answer.h"
#include "support/raw_http.h"
#include "support/route_paths.h"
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
#include <atomic>
#include <thread>
#include <tuple>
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
// What one write of those bodies may add to the database: a record of its largest (64 KB; a sale
// may hold 1 MB, but not from a body whose texts are each past that) with its derived rows and
// the pages they touch; less than any one text of the body, so that a text kept whole is caught.
constexpr qint64 kGrowthPerWrite = 256 * 1024;
// What a crowd of clients that never read may raise the server's peak by: a piece of an answer
// each, and what their connections and workers take.
constexpr int kCrowd = 32;
constexpr qint64 kPeakPerCrowdKb = 32 * 1024;
// Twice the body may take this many times as long, or raise the peak this many times as much (in
// proportion: twice; the square of the size: four times), beyond what any request may take
// whatever its body (a scheduler's turn on a busy machine, a page of the allocator).
constexpr qint64 kGrowthFactor = 3;
constexpr qint64 kSteadyMs = 1000;
constexpr qint64 kSteadyPeakKb = 32 * 1024;
// The longest another shop's write may wait while a body of the walk is served: far longer than a
// write takes, shorter than a request may hold the writer.
constexpr qint64 kOtherShopWaitMs = 8000;
// Customers of the shop due for their check-up (orders of 2020).
constexpr int kCustomersDue = 40;

// The records every route with an id in its path names: each collection's record "walk" of the
// shop, the shop's own account (the messaging gateway is named by the shop, and so is the account
// its owner edits) and a staff account of the shop (whose password the owner sets and which the
// owner deletes).
const char* const kWalkId = "walk";
QString idFor(const std::string& method, const std::string& pattern, const QString& staffId) {
    if (pattern.rfind("/api/users/", 0) == 0 && (method == "DELETE" || pattern.find("/password") != std::string::npos))
        return staffId;
    return pattern.rfind("/api/whatsapp/", 0) == 0 || pattern.rfind("/api/users/", 0) == 0 ? QStringLiteral("shop-a")
                                                                                              : QString::fromLatin1(kWalkId);
}
bool isFirestoreWrite(const std::string& pattern) { return pattern.rfind("/firestore", 0) == 0; }
// Firestore's per-user collection: the signed-in account's own document, users/shop-a.
const char* const kFirestoreDocument = "projects/walk/databases/(default)/documents/users/shop-a";

// What a route needs of a body to take it at all, beside what the walk sends.
Json routeMembers(const std::string& method, const std::string& pattern, int n) {
    Json out = Json::object();
    if (pattern == "/api/users" && method == "POST") {
        // A staff account of the shop, made by its owner.
        out["parent_id"] = "shop-a";
        out["account_type"] = "staff";
        out["email"] = "walk" + std::to_string(n) + "@shop.test";
        out["password"] = "walk-password-1";
    } else if (pattern.rfind("/api/users/", 0) == 0) {
        out["password"] = "walk-password-1";
    } else if (pattern.rfind("/api/device/register", 0) == 0) {
        out["user_id"] = "shop-a";
        out["device_id"] = "walk-device-" + std::to_string(n);
    } else if (pattern.rfind("/api/vendors/ledger", 0) == 0) {
        out["user_id"] = "shop-a";
        out["vendor_id"] = kWalkId;
        out["transaction_type"] = "Purchase";
        out["amount"] = 1;
    } else if (pattern.rfind("/api/", 0) == 0) {
        out["user_id"] = "shop-a";
        out["name"] = "Walk";
        out["shop_id"] = "shop-a";
        out["phone_number"] = "03001234567";
        out["email"] = "walk" + std::to_string(n) + "@shop.test";
        out["password"] = "walk-password-1";
    } else {
        out["email"] = "walk" + std::to_string(n) + "@shop.test";
        out["password"] = "walk-password-1";
    }
    return out;
}

// The fields of a Firestore write as the stand-in takes them: each text a string value, a number an
// integer one, and a commit's one write of the document walk/walk.
Json firestoreValue(const Json& v) {
    if (v.is_string()) return Json{{"stringValue", v}};
    if (v.is_number_integer()) return Json{{"integerValue", std::to_string(v.get<long long>())}};
    return Json{{"nullValue", nullptr}};
}
std::string firestoreBody(const std::string& pattern, const std::string& fields) {
    if (pattern.find(":commit") == std::string::npos) return R"({"fields":)" + fields + "}";
    return R"({"writes":[{"update":{"name":")" + std::string(kFirestoreDocument) + R"(","fields":)" + fields + "}}]}";
}

// The path the walk sends a write route: its records' ids filled in, the identity service's API
// key in the query, a Firestore document the account may write.
QString walkPath(const std::string& method, const std::string& pattern, const QString& staffId) {
    if (isFirestoreWrite(pattern)) {
        const bool commit = pattern.find(":commit") != std::string::npos;
        return QStringLiteral("/firestore.googleapis.com/v1/") +
               (commit ? QStringLiteral("projects/walk/databases/(default)/documents:commit") : QString::fromLatin1(kFirestoreDocument));
    }
    QString path = routePathOf(pattern, idFor(method, pattern, staffId));
    if (pattern.rfind("/identitytoolkit", 0) == 0 || pattern.rfind("/securetoken", 0) == 0) path += QStringLiteral("?key=walk-key");
    return path;
}

// Digits, so that a phone number or a count read from it is still taken.
std::string digits(int n) {
    std::string out(std::size_t(n), '0');
    for (int i = 0; i < n; ++i) out[std::size_t(i)] = char('0' + i % 10);
    return out;
}

// A body of at most `size` bytes whose text members share nearly all of it, beside what a route
// needs to take a body at all.
QByteArray largestBody(const std::string& method, const std::string& pattern, int size, int n) {
    const bool firestore = isFirestoreWrite(pattern);
    Json body = firestore ? Json::object() : routeMembers(method, pattern, n);
    if (!firestore && method == "POST" && pattern.rfind("/api/users", 0) != 0) body["id"] = "walk-" + std::to_string(n);
    for (const char* member : kTextMembers) body[member] = "";
    const int framing = firestore ? 200 + 20 * int(std::size(kTextMembers)) : 64;
    const int room = (size - int(json::dumpBytes(body).size()) - framing) / int(std::size(kTextMembers));
    for (const char* member : kTextMembers) body[member] = digits(std::max(room, 1));
    if (!firestore) return json::dumpBytes(body);
    Json fields = Json::object();
    for (const auto& [name, value] : body.items()) fields[name] = firestoreValue(value);
    return QByteArray::fromStdString(firestoreBody(pattern, fields.dump()));
}

// The worst shapes of a body of about `size` bytes, within the bounds every body is held to (its
// values, its nesting), beside what its route needs (written first).
enum class Shape { ManyMembers, OneTextManyTimes, DeepNesting };
const char* shapeName(Shape shape) {
    switch (shape) {
    case Shape::ManyMembers: return "many members";
    case Shape::OneTextManyTimes: return "one long text named many times";
    case Shape::DeepNesting: return "deep nesting";
    }
    return "";
}
// Most values a body may hold, less room for what the route needs.
constexpr int kMostMembers = 99'000;
// Deeper than any record nests, within the bound of every body (64).
constexpr int kDeepLevels = 60;
// Times the one long text is named.
constexpr int kTextNamed = 64;
QByteArray shapedBody(Shape shape, const std::string& method, const std::string& pattern, int size, int n) {
    const bool firestore = isFirestoreWrite(pattern);
    std::string members;
    if (!firestore) {
        Json fixed = routeMembers(method, pattern, n);
        if (method == "POST" && pattern.rfind("/api/users", 0) != 0) fixed["id"] = "shaped-" + std::to_string(n);
        members = fixed.dump();
        members = members.substr(1, members.size() - 2);
    }
    const auto value = [&](const std::string& json) {
        return firestore ? firestoreValue(Json::parse(json)).dump() : json;
    };
    std::string more;
    const int room = std::max(size - int(members.size()) - 200, 1024);
    switch (shape) {
    case Shape::ManyMembers: {
        // As many members as a body may hold in half the largest body and more; their names take
        // the rest of the bytes.
        const int count = std::max(1, int(std::llround(double(kMostMembers) * size / kLargestBody)) / (firestore ? 2 : 1));
        const std::string zero = value("0");
        const int name = std::max(1, room / count - int(zero.size()) - 4 - 7);
        const std::string pad(std::size_t(name), 'm');
        for (int i = 0; i < count; ++i)
            more += (i ? "," : "") + std::string("\"") + pad + std::to_string(1000000 + i) + "\":" + zero;
        break;
    }
    case Shape::OneTextManyTimes: {
        const std::string text = value("\"" + digits(room / kTextNamed - 40) + "\"");
        for (int i = 0; i < kTextNamed; ++i) more += (i ? "," : "") + std::string("\"notes\":") + text;
        break;
    }
    case Shape::DeepNesting: {
        // Lists in lists, the innermost holding a long text and many numbers.
        const int numbers = std::max(1, int(std::llround(80'000.0 * size / kLargestBody)));
        std::string inner = "\"" + digits(std::max(1, room - 2 * numbers - 4 * kDeepLevels)) + "\"";
        for (int i = 0; i < numbers; ++i) inner += ",0";
        if (firestore) {
            // A map's fields are as deep as the stand-in takes them (its own bound is lower).
            std::string nested = R"({"stringValue":)" + inner.substr(0, inner.find(',')) + "}";
            for (int i = 0; i < 16; ++i) nested = R"({"mapValue":{"fields":{"a":)" + nested + "}}}";
            more = "\"notes\":" + nested;
        } else {
            std::string nested = "[" + inner + "]";
            for (int i = 1; i < kDeepLevels; ++i) nested = "[" + nested + "]";
            more = "\"notes\":" + nested;
        }
        break;
    }
    }
    if (firestore) return QByteArray::fromStdString(firestoreBody(pattern, "{" + more + "}"));
    return QByteArray::fromStdString("{" + members + (members.empty() ? "" : ",") + more + "}");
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
    QString staffId;
    int staffMade = 0;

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

    // The records that the routes' paths name: each collection's "walk" and the shop's account.
    // (Made again before each deletion: a record already there answers 409.)
    void seedRecords() {
        const auto made = [](int status) { return status == 201 || status == 409; };
        QVERIFY(made(send("POST", QStringLiteral("/api/users"),
                          json::dumpBytes(Json{{"id", "shop-a"}, {"account_type", "owner"}, {"email", "owner@shop.test"}}))
                         .status));
        if (staffId.isEmpty() || send("GET", QStringLiteral("/api/users/") + staffId, {}).json.value("success", true) == false) {
            const HttpAnswer staff = send("POST", QStringLiteral("/api/users"),
                                          json::dumpBytes(Json{{"parent_id", "shop-a"}, {"account_type", "staff"},
                                                               {"email", "staff" + std::to_string(++staffMade) + "@shop.test"},
                                                               {"password", "walk-password-1"}}));
            QCOMPARE(staff.status, 201);
            staffId = QString::fromStdString(staff.json["data"].value("id", ""));
        }
        const Json walk{{"id", kWalkId}, {"user_id", "shop-a"}, {"name", "Walk"}};
        for (const char* list : {"/api/prescriptions", "/api/repairing", "/api/inventory/lens", "/api/inventory/contact-lenses",
                                 "/api/inventory/frames", "/api/inventory/products", "/api/vendors"})
            QVERIFY2(made(send("POST", QString::fromLatin1(list), json::dumpBytes(walk)).status), list);
        Json entry = walk;
        entry["vendor_id"] = kWalkId;
        entry["transaction_type"] = "Purchase";
        entry["amount"] = 1;
        QVERIFY(made(send("POST", QStringLiteral("/api/vendors/ledger"), json::dumpBytes(entry)).status));
        Json sale = walk;
        sale["type"] = "product";
        sale["amount"] = 1;
        QVERIFY(made(send("POST", QStringLiteral("/api/sales"), json::dumpBytes(sale)).status));
    }

    // A write sent on a connection of its own while another shop writes again and again: how long
    // it took, its status, and the server's peak raised meanwhile.
    struct Measured {
        int status = 0;
        qint64 ms = 0;
        qint64 peakRaisedKb = 0;
    };
    Measured measure(const QByteArray& method, const QString& path, const QByteArray& body) {
        Measured out;
        if (!server.resetPeakMemory()) return out;
        const qint64 before = server.peakMemoryKb();
        const QByteArray head = "" + method + " " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                "Content-Type: application/json\r\nAuthorization: Bearer " + server.tokenFor(QStringLiteral("shop-a")).toUtf8() +
                                "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
        std::atomic<bool> done{false};
        QByteArray answer;
        QElapsedTimer took;
        took.start();
        std::thread sender([&] {
            const int fd = rawConnect(server.port(), "127.0.0.1", 600);
            if (fd >= 0) {
                if (sendAll(fd, head.constData(), head.size()) && sendAll(fd, body.constData(), body.size()))
                    answer = readRaw(fd, {}, 600);
                ::close(fd);
            }
            out.ms = took.elapsed();
            done = true;
        });
        while (!done) anotherShopWrites();
        sender.join();
        out.peakRaisedKb = server.peakMemoryKb() - before;
        if (answer.startsWith("HTTP/1.1 ")) out.status = answer.mid(9, 3).toInt();
        return out;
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
        seedRecords();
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
            const QString path = method == "GET" ? routePathOf(pattern, shop) : walkPath(method, pattern, staffId);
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
            // The gateway stays linked whatever a route before did to it, and what a deletion
            // before took is there again.
            link();
            if (method == "DELETE") seedRecords();
            const qint64 before = databaseBytes(file);
            QVERIFY(before > 0);
            HttpAnswer a = send(QByteArray::fromStdString(method), path, largestBody(method, pattern, kLargestBody, writes));
            if (a.status == 413)
                a = send(QByteArray::fromStdString(method), path, largestBody(method, pattern, kLargestOpenBody, writes));
            if (a.status == 404 || a.status == 403) failures << name + QStringLiteral(": the body did not reach the route's work: ") + QString::fromUtf8(a.raw.left(200));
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
        for (const QString& failure : failures) qWarning("%s", qPrintable(failure));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY(writes > 40 && reads > 20);
        QCOMPARE(reminderRuns, 1);
    }

    // Each write route but the deletions (which take no body), sent the worst shapes at half the
    // largest body and at the largest: a route whose work grows faster than its body (a search
    // among the members for each member, a copy per member) takes more than a few times as long,
    // or raises the peak more than a few times as much, at twice the size; one that holds the
    // writer while it works keeps another shop's writes waiting.
    void everyWriteRouteWorksInProportionToItsBody() {
        QVERIFY(server.reset());
        staffId.clear();
        link();
        seedRecords();
        const Json routes = Json::parse(server.control("GET", QStringLiteral("routes")).toStdString(), nullptr, false);
        QVERIFY(routes.is_array());
        QStringList failures;
        int walked = 0;
        qint64 slowest = 0, mostRaisedKb = 0;
        longestWaitMs = 0;
        for (const Json& route : routes) {
            const std::string method = route.value("method", "");
            const std::string pattern = route.value("pattern", "");
            if (pattern.rfind("/__control/", 0) == 0 || pattern.rfind("/__pipeline__/", 0) == 0) continue;
            if (method != "POST" && method != "PUT" && method != "PATCH") continue;
            const QString path = walkPath(method, pattern, staffId);
            // Bodies past what a route open to anyone takes are refused from the head alike.
            const int largest = send(QByteArray::fromStdString(method), path, QByteArray(kLargestOpenBody + 1, ' ')).status == 413
                                    ? kLargestOpenBody
                                    : kLargestBody;
            ++walked;
            for (const Shape shape : {Shape::ManyMembers, Shape::OneTextManyTimes, Shape::DeepNesting}) {
                const QString name = QString::fromStdString(method) + QLatin1Char(' ') + path + QStringLiteral(" (") +
                                     QLatin1String(shapeName(shape)) + QLatin1Char(')');
                const auto pair = [&] {
                    link();
                    const Measured half =
                        measure(QByteArray::fromStdString(method), path, shapedBody(shape, method, pattern, largest / 2, 2 * walked));
                    link();
                    const Measured full =
                        measure(QByteArray::fromStdString(method), path, shapedBody(shape, method, pattern, largest, 2 * walked + 1));
                    return std::pair{half, full};
                };
                auto [half, full] = pair();
                // A time out of proportion is measured once more: a busy machine may stall one
                // request, while work that grows faster than its body does so every time.
                if (full.ms > kGrowthFactor * half.ms + kSteadyMs) std::tie(half, full) = pair();
                slowest = std::max(slowest, full.ms);
                mostRaisedKb = std::max(mostRaisedKb, full.peakRaisedKb);
                if (half.status == 0 || full.status == 0) failures << name + QStringLiteral(": no answer");
                if (full.ms > kGrowthFactor * half.ms + kSteadyMs)
                    failures << name + QStringLiteral(": took %1 ms at half the size, %2 ms at the size").arg(half.ms).arg(full.ms);
                if (full.peakRaisedKb > kGrowthFactor * std::max<qint64>(half.peakRaisedKb, 0) + kSteadyPeakKb + kFreedHeldBackKb)
                    failures << name + QStringLiteral(": raised the peak by %1 KB at half the size, %2 KB at the size")
                                           .arg(half.peakRaisedKb)
                                           .arg(full.peakRaisedKb);
            }
        }
        qInfo("walked %d write routes with the worst shapes; the slowest took %lld ms, the most the peak rose: %lld KB;"
              " another shop's longest wait: %lld ms",
              walked, slowest, mostRaisedKb, longestWaitMs);
        for (const QString& failure : failures) qWarning("%s", qPrintable(failure));
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QVERIFY2(longestWaitMs <= kOtherShopWaitMs, qPrintable(QStringLiteral("another shop waited %1 ms").arg(longestWaitMs)));
        QVERIFY(walked > 40);
    }
};

QRD_TEST_GUILESS_MAIN(TestEveryRoute)
#include "test_every_route.moc"
