// What stored records and answers cost the backend, tried through its routes: a record is bounded
// by its kind when it is written; the caller is known without its record being read, however large
// an earlier version let it grow; a list reads its records one at a time, and writes its answer as
// it reads it, so that clients that never read hold no more than a piece each, and so does a report
// (a page of many pieces holding every record);
// an import holds only the barcodes its sheet names; a page is at most the largest page; the
// database's page caches have one bound together. The costs are measured by the server's peak and
// resident memory (VmHWM, VmRSS) while another shop is served, in the release build only
// (support/memory_bounds.h).
#include "core/json.h"
#include "support/http_answer.h"
#include "support/memory_bounds.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "sql_script.h"
#include "support/xlsx_sheet.h"

#include <sqlite3.h>

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

#include <tuple>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

namespace {

// A file database of the shop "shop" as an earlier version wrote it (derived-tables-3.sql), with
// `rows` added to its records as that version stored them: before the dump makes its triggers.
QString earlierShop(const QString& file, const QByteArray& rows) {
    QFile source(testpaths::testSourceDir() + QStringLiteral("/server/databases/derived-tables-3.sql"));
    if (!source.open(QIODevice::ReadOnly)) return QStringLiteral("cannot read ") + source.fileName();
    QByteArray script = source.readAll();
    const qsizetype triggers = script.indexOf("\nCREATE TRIGGER");
    if (triggers < 0) return QStringLiteral("the dump makes no triggers");
    script.insert(triggers + 1, rows);
    return loadScript(file, script);
}

// A row of `records` as an earlier version stored it.
QByteArray storedRow(const char* collection, const QByteArray& id, const char* shop, const QByteArray& data) {
    return QByteArray("INSERT INTO records (collection, id, user_id, created_at, data) VALUES ('") + collection + "', '" + id +
           "', '" + shop + "', '2026-12-01T10:00:00.000Z', '" + data + "');\n";
}

// "0,0,…" of `n` zeros: a list of n values in 2n bytes.
QByteArray zeros(int n) {
    QByteArray out;
    out.reserve(2 * n);
    for (int i = 0; i < n; ++i) out += i == 0 ? "0" : ",0";
    return out;
}

int statusOf(const QByteArray& answer) { return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0; }

// Records as the tests write or store them.
const QByteArray kCaseProduct = R"({"id":"p1","user_id":"shop-a","name":"Case"})";
const QByteArray kOwnerRecord = R"({"id":"shop-a","account_type":"owner","email":"a@shop.test"})";
// A staff account of "shop" that may use the point of sale alone, with a member of `listed` empty
// lists (3 bytes each as text, far more parsed).
QByteArray clerkRecord(int listed) {
    QByteArray lists;
    lists.reserve(3 * listed);
    for (int i = 0; i < listed; ++i) lists += i == 0 ? "[]" : ",[]";
    return R"({"id":"clerk","account_type":"staff","branch_id":"shop","email":"clerk@shop.test",)"
           R"("subscription":{"permissions":{"POS":true,"Stock Control":false}},"notes":[)" +
           lists + "]}";
}
// A sale of shop-a of ten items (kept as JSON text, as the application writes them), each with a
// list of `listed` sizes.
QByteArray saleOfTen(int listed) {
    QByteArray items = "[";
    for (int i = 0; i < 10; ++i)
        items += QByteArray(i == 0 ? "" : ",") + R"({\"id\":\"x)" + QByteArray::number(i) + R"(\",\"quantity\":1,\"sizes\":[)" +
                 zeros(listed) + "]}";
    return R"({"user_id":"shop-a","type":"product","amount":5,"products_json":")" + items + "]\"}";
}
// A product of "shop" with a list of sizes.
QByteArray sizedProduct(const QByteArray& id, const QByteArray& sizes) {
    return R"({"id":")" + id + R"(","user_id":"shop","name":"Big","created_at":"2026-12-01T10:00:00.000Z","sizes":[)" + sizes + "]}";
}
// A product of "shop" with long notes.
QByteArray notedProduct(int i, const QByteArray& notes) {
    return R"({"id":"p)" + QByteArray::number(i) + R"(","user_id":"shop","name":"Lens case","notes":")" + notes + "\"}";
}
QByteArray casedProduct(const QByteArray& id) { return R"({"id":")" + id + R"(","user_id":"shop","name":"Case )" + id + "\"}"; }

// Requests written at once, each on a raw connection of its own (from four addresses), that nothing
// reads until asked to.
class Crowd {
public:
    Crowd(quint16 port, const QByteArray& request, int count) {
        for (int i = 0; i < count; ++i) {
            const QByteArray from = "127.0.0." + QByteArray::number(2 + i % 4);
            const int fd = rawConnect(port, from.constData());
            if (fd >= 0 && sendAll(fd, request.constData(), request.size())) m_fds.push_back(fd);
            else if (fd >= 0) ::close(fd);
        }
    }
    ~Crowd() { close(); }
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    int size() const { return int(m_fds.size()); }
    // Whether the server has begun to answer every request: bytes wait, unread, on each connection.
    bool allAnswered() const {
        for (const int fd : m_fds) {
            int waiting = 0;
            if (ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0) return false;
        }
        return true;
    }
    // Every answer, each read until the server ends its connection, all side by side (a server
    // that writes to a client that does not read gives up on it after a while). Gives up when
    // nothing comes for three minutes, a guard against a hang.
    QList<QByteArray> answers() {
        QList<QByteArray> out(int(m_fds.size()));
        std::vector<pollfd> open;
        for (const int fd : m_fds) open.push_back(pollfd{fd, POLLIN, 0});
        char chunk[65536];
        while (std::any_of(open.begin(), open.end(), [](const pollfd& p) { return p.fd >= 0; })) {
            const int ready = poll(open.data(), open.size(), 180000);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) break;
            for (std::size_t i = 0; i < open.size(); ++i) {
                if (open[i].fd < 0 || !(open[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                const ssize_t n = recv(open[i].fd, chunk, sizeof chunk, 0);
                if (n > 0) out[int(i)].append(chunk, n);
                else if (n == 0 || errno != EINTR) open[i].fd = -1;
            }
        }
        return out;
    }
    void close() {
        for (const int fd : m_fds) ::close(fd);
        m_fds.clear();
    }

private:
    std::vector<int> m_fds;
};

QByteArray getRequest(const QByteArray& target, const QString& token) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nAuthorization: Bearer " + token.toUtf8() +
           "\r\n\r\n";
}

} // namespace

class TestStoredRecords : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    TestServer server;
    QNetworkAccessManager nam;
    int databases = 0;

    HttpAnswer send(const QByteArray& method, const QString& path, const QByteArray& body, const char* uid) {
        return sendJsonRequest(nam, server.baseUrl() + path, method, body, server.tokenFor(QString::fromLatin1(uid)));
    }
    // Another shop, served while the flood is under way.
    bool anotherShopIsServed() {
        return send("GET", QStringLiteral("/api/vendors?user_id=shop-b"), {}, "shop-b").status == 200;
    }
    Json activity() { return Json::parse(server.control("GET", QStringLiteral("activity")).toStdString(), nullptr, false); }
    bool startOn(const QString& name, const QByteArray& rows) {
        // A file of its own for each start: no log of an earlier database is left beside it.
        const QString file = dir.filePath(QString::number(++databases) + QLatin1Char('-') + name);
        const QString error = earlierShop(file, rows);
        if (!error.isEmpty()) qWarning("%s", qPrintable(error));
        return error.isEmpty() && server.start({QStringLiteral("--db"), file});
    }
    qint64 grownKb(qint64 beforeKb) const { return server.peakMemoryKb() - beforeKb; }
    // `clients` clients ask for `target` at once as `uid`, another shop served before and while
    // they are answered: the server's peak grows by less than 256 MB, and every answer is a 200.
    void askedByACrowd(const QByteArray& target, const char* uid, int clients, QList<QByteArray>* answers) {
        const QString token = server.tokenFor(QString::fromLatin1(uid));
        QVERIFY(anotherShopIsServed());
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();
        QVERIFY(before > 0);
        Crowd crowd(server.port(), getRequest(target, token), clients);
        QCOMPARE(crowd.size(), clients);
        QVERIFY(anotherShopIsServed());
        *answers = crowd.answers();
        const qint64 grown = grownKb(before);
        const qint64 bound = 256 * 1024;
        qInfo("peak grew by %lld KB (bound %lld KB)", grown, bound);
        QVERIFY2(!memorybounds::kMeasured || grown < bound, qPrintable(QStringLiteral("grew %1 KB").arg(grown)));
        for (const QByteArray& answer : *answers) QCOMPARE(statusOf(answer), 200);
    }

private slots:
    void cleanup() { server.stop(); }

    // --- what a record may be ----------------------------------------------------------------

    // Each kind of record is held to the values and bytes its kind may have as it is written:
    // right at the bound a record is kept, past it the write is refused with 400 naming the
    // bound, and nothing of it is stored (an edit leaves the record as it was).
    void aRecordIsBoundedByItsKindWhenWritten_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("refusal"); // "" when kept
        // A product as stored: its members, the list, and the id and creation time added (11 values).
        const auto product = [](int listed) { return "{\"user_id\":\"shop-a\",\"name\":\"P\",\"sizes\":[" + zeros(listed) + "]}"; };
        QTest::newRow("a product of 2,000 values") << QByteArray("POST") << QStringLiteral("/api/inventory/products") << product(1989)
                                                   << QByteArray();
        QTest::newRow("a product of 2,001 values") << QByteArray("POST") << QStringLiteral("/api/inventory/products") << product(1990)
                                                   << QByteArray("may hold at most 2,000 values");
        const auto noted = [](int bytes) {
            return "{\"user_id\":\"shop-a\",\"name\":\"P\",\"notes\":\"" + QByteArray(bytes, 'n') + "\"}";
        };
        QTest::newRow("a product of 63 KB") << QByteArray("POST") << QStringLiteral("/api/inventory/products") << noted(63 * 1024)
                                            << QByteArray();
        QTest::newRow("a product of 64 KB and more") << QByteArray("POST") << QStringLiteral("/api/inventory/products")
                                                     << noted(64 * 1024) << QByteArray("may be at most 64 KB as stored");
        QTest::newRow("an edit that grows a product past its bound")
            << QByteArray("PUT") << QStringLiteral("/api/inventory/products/p1") << QByteArray("{\"sizes\":[" + zeros(1990) + "]}")
            << QByteArray("may hold at most 2,000 values");
        QTest::newRow("a sale of ten items of 5,000 values each")
            << QByteArray("POST") << QStringLiteral("/api/sales") << saleOfTen(5000) << QByteArray("may hold at most 50,000 values");
        QTest::newRow("an owner's record with a member of 199,000 values")
            << QByteArray("PUT") << QStringLiteral("/api/users/shop-a") << QByteArray("{\"notes\":[" + zeros(199000) + "]}")
            << QByteArray("may hold at most 2,000 values");
        QTest::newRow("an owner's record of 2,001 values")
            << QByteArray("PUT") << QStringLiteral("/api/users/shop-a") << QByteArray("{\"notes\":[" + zeros(1990) + "]}")
            << QByteArray("may hold at most 2,000 values");
    }
    void aRecordIsBoundedByItsKindWhenWritten() {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, refusal);
        QVERIFY(server.start());
        QCOMPARE(send("POST", QStringLiteral("/api/inventory/products"), kCaseProduct, "shop-a").status, 201);
        QCOMPARE(send("POST", QStringLiteral("/api/users"), kOwnerRecord, "shop-a").status, 201);
        const HttpAnswer a = send(method, path, body, "shop-a");
        if (refusal.isEmpty()) {
            QVERIFY2(a.status == 201 || a.status == 200, a.raw.left(300).constData());
            return;
        }
        QCOMPARE(a.status, 400);
        QVERIFY2(a.raw.contains(refusal), a.raw.left(300).constData());
        // Nothing was stored: no new record, and the edited ones as they were.
        QCOMPARE(send("GET", QStringLiteral("/api/inventory/products?user_id=shop-a"), {}, "shop-a").json["total"], Json(1));
        QCOMPARE(send("GET", QStringLiteral("/api/sales?user_id=shop-a"), {}, "shop-a").json["total"], Json(0));
        QVERIFY(!send("GET", QStringLiteral("/api/inventory/products/p1"), {}, "shop-a").json["data"].contains("sizes"));
        QVERIFY(!send("GET", QStringLiteral("/api/users/shop-a"), {}, "shop-a").json.contains("notes"));
    }

    // A request's hold on the writer has its budget: a write past it (here a budget of nothing, so
    // that every write is past it at its first look, in a statement or in a loop) is refused with
    // 503 (with Retry-After) naming the budget and rolled back, nothing of it kept: no sale, no stock taken, no
    // edit; another shop's reads go on, and with the server's own budget the same writes are kept.
    void aWritePastTheWritersBudgetKeepsNothing() {
        QVERIFY(server.start());
        QCOMPARE(send("POST", QStringLiteral("/api/inventory/products"), kCaseProduct, "shop-a").status, 201);
        int set = 0;
        server.control("POST", QStringLiteral("write-budget"), R"({"ms":0})", &set);
        QCOMPARE(set, 200);
        const Json item{{"id", "p1"}, {"inventory_type", "product"}, {"product", "Case"}, {"amount", 100}, {"quantity", 1}};
        const QByteArray sale = json::dumpBytes(Json{{"id", "s1"}, {"user_id", "shop-a"}, {"name", "Walk-in"}, {"type", "product"},
                                                     {"amount", 100}, {"products_json", Json::array({item}).dump()}});
        const QByteArray edit = json::dumpBytes(Json{{"name", "Case of many members"}, {"m0", 0}});
        for (const auto& [method, path, body] : {std::tuple{QByteArray("POST"), QStringLiteral("/api/sales"), sale},
                                                 std::tuple{QByteArray("PUT"), QStringLiteral("/api/inventory/products/p1"), edit}}) {
            QByteArray retryAfter;
            const HttpAnswer a = sendJsonRequest(nam, server.baseUrl() + path, method, body, server.tokenFor(QStringLiteral("shop-a")),
                                                 &retryAfter);
            QVERIFY2(a.status == 503, a.raw.left(300).constData());
            QVERIFY(!retryAfter.isEmpty());
            QVERIFY2(a.raw.contains("longer than one request may"), a.raw.left(300).constData());
            QVERIFY(anotherShopIsServed());
        }
        QCOMPARE(send("GET", QStringLiteral("/api/sales?user_id=shop-a"), {}, "shop-a").json["total"], Json(0));
        const Json product = send("GET", QStringLiteral("/api/inventory/products/p1"), {}, "shop-a").json["data"];
        QCOMPARE(product.value("name", Json()), Json("Case"));
        QVERIFY(!product.contains("quantity") || product["quantity"] == Json(0));

        server.control("POST", QStringLiteral("write-budget"), R"({"ms":null})", &set);
        QCOMPARE(set, 200);
        QCOMPARE(send("POST", QStringLiteral("/api/sales"), sale, "shop-a").status, 201);
        QCOMPARE(send("PUT", QStringLiteral("/api/inventory/products/p1"), edit, "shop-a").status, 200);
        QCOMPARE(send("GET", QStringLiteral("/api/sales?user_id=shop-a"), {}, "shop-a").json["total"], Json(1));
    }

    // --- who the caller is -------------------------------------------------------------------

    // A staff account whose record an earlier version let grow by a member of 199,000 values
    // (400 KB). A hundred of its list reads at once: the credential check reads what it needs of
    // the record (its shop, role and permissions, kept beside it), never the record itself, so the
    // server's peak grows by far less than 256 MB (it took 1.0 to 1.35 GB when each read parsed the
    // record), while another shop is served; and the account is still what its record says.
    void theCallerIsKnownWithoutReadingItsRecord() {
        QVERIFY(startOn(QStringLiteral("clerk.sqlite"), storedRow("users", "clerk", "", clerkRecord(199000))));
        QList<QByteArray> answers;
        askedByACrowd("/api/inventory/products?user_id=shop&limit=1", "clerk", 100, &answers);
        if (QTest::currentTestFailed()) return;

        // The shop, role and permissions are the record's: the point of sale's lists, not the
        // sales, and not another shop's.
        QCOMPARE(send("GET", QStringLiteral("/api/inventory/products?user_id=shop"), {}, "clerk").status, 200);
        QCOMPARE(send("GET", QStringLiteral("/api/sales?user_id=shop"), {}, "clerk").status, 403);
        QCOMPARE(send("GET", QStringLiteral("/api/inventory/frames?user_id=shop"), {}, "clerk").status, 403);
        QCOMPARE(send("GET", QStringLiteral("/api/inventory/products?user_id=clerk"), {}, "clerk").status, 403);
    }

    // A staff session whose account's record came to be stored as SQLite cannot read it (nested
    // 2,001 deep, as servers before the nesting bound could store it): the session is no caller's,
    // answered 401 as any session that has ended, and the sign-in finds no staff account.
    void aSessionWhoseRecordCannotBeReadIsNoCaller() {
        const QString file = dir.filePath(QStringLiteral("session.sqlite"));
        QVERIFY(server.start({QStringLiteral("--db"), file}));
        const QByteArray staff = R"({"account_type":"staff","branch_id":"shop","email":"sam@shop.test","password":"secret-1",)"
                                 R"("subscription":{"permissions":{"POS":true}}})";
        const HttpAnswer created = send("POST", QStringLiteral("/api/users"), staff, "shop");
        QCOMPARE(created.status, 201);
        const std::string id = created.json["data"]["id"].get<std::string>();
        const QByteArray signIn = R"({"email":"sam@shop.test","password":"secret-1"})";
        const HttpAnswer login = sendJsonRequest(nam, server.baseUrl() + QStringLiteral("/api/users/login"), "POST", signIn, {});
        QCOMPARE(login.status, 200);
        const QString token = QString::fromStdString(login.json["token"].get<std::string>());
        const auto list = [&] {
            return sendJsonRequest(nam, server.baseUrl() + QStringLiteral("/api/inventory/products?user_id=shop"), "GET", {}, token);
        };
        QCOMPARE(list().status, 200);
        server.stop();

        // As an earlier server left it: the record unreadable, the tables derived from it of an
        // earlier version, to be built again.
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        const QByteArray deep = QByteArray(2001, '[') + QByteArray(2001, ']');
        QByteArray spoil = "SELECT 1;";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'trigger'", -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            spoil += "DROP TRIGGER \"" + QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "\";";
        sqlite3_finalize(st);
        spoil += "UPDATE records SET readable = 0, data = '{\"id\":\"" + QByteArray::fromStdString(id) + "\",\"x\":" + deep +
                 "}' WHERE collection = 'users' AND id = '" + QByteArray::fromStdString(id) + "'; PRAGMA user_version = 0;";
        char* message = nullptr;
        const int rc = sqlite3_exec(db, spoil.constData(), nullptr, nullptr, &message);
        const QString error = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        sqlite3_close(db);
        QVERIFY2(rc == SQLITE_OK, qPrintable(error));

        QVERIFY(server.start({QStringLiteral("--db"), file}));
        QCOMPARE(list().status, 401);
        const HttpAnswer again = sendJsonRequest(nam, server.baseUrl() + QStringLiteral("/api/users/login"), "POST", signIn, {});
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json["isStaff"], Json(false));
        QVERIFY(anotherShopIsServed());
    }

    // --- what a list reads -------------------------------------------------------------------

    // Products that an earlier version stored, read three lists at a time: 40 of 199,000 values
    // each (400 KB, larger than a product may be), or 200 of 30,000 values each (60 KB, within a
    // product's bytes). A list reads its records one at a time, each parsed within the values
    // budget; a record larger than its kind may be is left out of the list and its count as an
    // unreadable one is.
    // The peak grows by far less than 256 MB (a whole-list read parsed every row at once: 740 to
    // 790 MB a read), while another shop is served.
    void aListReadsItsRecordsOneAtATime_data() {
        QTest::addColumn<int>("products");
        QTest::addColumn<int>("values");
        QTest::addColumn<int>("listed"); // of the products added, beside the dump's one
        QTest::newRow("40 larger than a product may be") << 40 << 199000 << 0;
        QTest::newRow("200 of many values within a product's bytes") << 200 << 30000 << 200;
    }
    void aListReadsItsRecordsOneAtATime() {
        QFETCH(int, products);
        QFETCH(int, values);
        QFETCH(int, listed);
        QByteArray rows;
        const QByteArray sizes = zeros(values);
        for (int i = 0; i < products; ++i) {
            const QByteArray id = "big-" + QByteArray::number(i);
            rows += storedRow("products", id, "shop", sizedProduct(id, sizes));
        }
        QVERIFY(startOn(QStringLiteral("products-%1.sqlite").arg(products), rows));
        QList<QByteArray> answers;
        askedByACrowd("/api/inventory/products?user_id=shop&limit=1000", "shop", 3, &answers);
        if (QTest::currentTestFailed()) return;
        for (const QByteArray& answer : answers) QVERIFY(answer.endsWith("\r\n0\r\n\r\n")); // whole, to its last piece

        const HttpAnswer list = send("GET", QStringLiteral("/api/inventory/products?user_id=shop&limit=1000"), {}, "shop");
        QCOMPARE(list.status, 200);
        QCOMPARE(list.json["total"], Json(listed + 1)); // what the list leaves out, its count does too
        QCOMPARE(list.json["data"].size(), std::size_t(listed + 1));
        QCOMPARE(list.json["data"][0]["id"], Json("P1")); // the newest
        if (listed > 0) QCOMPARE(list.json["data"][1]["sizes"].size(), std::size_t(values));
    }

    // A page whose records fill more than one piece of the answer (about 64 KB each) holds every
    // record of the page, in order, whichever way its records go into the answer: shaped (the
    // products, the sales) or as stored (the vendors).
    void aPageSpanningPiecesHoldsEveryRecord_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("member"); // the long text's member
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("kb"); // of each long text
        QTest::newRow("three products of 40 KB") << QStringLiteral("/api/inventory/products") << QByteArray("notes") << 3 << 40;
        QTest::newRow("five products of 63 KB") << QStringLiteral("/api/inventory/products") << QByteArray("notes") << 5 << 63;
        QTest::newRow("nine products of 16 KB") << QStringLiteral("/api/inventory/products") << QByteArray("notes") << 9 << 16;
        QTest::newRow("three sales of 40 KB") << QStringLiteral("/api/sales") << QByteArray("remarks") << 3 << 40;
        QTest::newRow("three vendors of 40 KB") << QStringLiteral("/api/vendors") << QByteArray("address") << 3 << 40;
    }
    void aPageSpanningPiecesHoldsEveryRecord() {
        QFETCH(QString, path);
        QFETCH(QByteArray, member);
        QFETCH(int, records);
        QFETCH(int, kb);
        QVERIFY(server.start({QStringLiteral("--db"), dir.filePath(QStringLiteral("pieces-%1.sqlite").arg(++databases))}));
        Json ids = Json::array();
        for (int i = 0; i < records; ++i) {
            const std::string id = "r" + std::to_string(i);
            // Each made a second after the one before: the list's newest first.
            Json record{{"id", id}, {"user_id", "shop"}, {"name", "Long " + id}, {member.toStdString(), std::string(kb * 1024 - 200, 'x')},
                        {"created_at", "2026-12-01T10:00:0" + std::to_string(i) + ".000Z"}};
            QCOMPARE(send("POST", path, json::dumpBytes(record), "shop").status, 201);
            ids.insert(ids.begin(), id);
        }
        for (const QString& query : {QStringLiteral("?user_id=shop&limit=%1").arg(records), QStringLiteral("?user_id=shop")}) {
            const HttpAnswer list = send("GET", path + query, {}, "shop");
            QCOMPARE(list.status, 200);
            QCOMPARE(list.json["total"], Json(records));
            Json listed = Json::array();
            for (const Json& row : list.json["data"]) listed.push_back(row.value("id", Json()));
            QVERIFY2(listed == ids, qPrintable(QStringLiteral("%1 listed %2").arg(query, QString::fromStdString(listed.dump()))));
        }
    }

    // --- what an answer holds ----------------------------------------------------------------

    // A list of 6 MB (100 products of 60 KB) asked for on 60 connections that never read it. The
    // answer is written as it is read, so each connection holds a piece of it and its socket's
    // buffer: the peak grows by far less than 128 MB (answers built whole held 189 to 760 MB),
    // another shop is served while they stay unread, and once they close the server holds no more
    // than it did before them, give or take 64 MB (what whole answers took stayed held after).
    void connectionsThatNeverReadHoldAPieceEach() {
        QVERIFY(server.start({QStringLiteral("--db"), dir.filePath(QStringLiteral("unread.sqlite"))}));
        const QByteArray notes(60 * 1024, 'n');
        for (int i = 0; i < 100; ++i) {
            QCOMPARE(send("POST", QStringLiteral("/api/inventory/products"), notedProduct(i, notes), "shop").status, 201);
        }
        const QByteArray request = getRequest("/api/inventory/products?user_id=shop&limit=100", server.tokenFor(QStringLiteral("shop")));
        QVERIFY(anotherShopIsServed());
        const qint64 residentBefore = server.residentMemoryKb();
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();

        Crowd crowd(server.port(), request, 60);
        QCOMPARE(crowd.size(), 60);
        QVERIFY(QTest::qWaitFor([&] { return crowd.allAnswered(); }, 180000));
        QVERIFY(anotherShopIsServed());
        const qint64 grown = grownKb(before);
        const qint64 bound = 128 * 1024;
        qInfo("peak grew by %lld KB (bound %lld KB)", grown, bound);
        QVERIFY2(!memorybounds::kMeasured || grown < bound, qPrintable(QStringLiteral("grew %1 KB").arg(grown)));

        crowd.close();
        QVERIFY(QTest::qWaitFor([&] { return activity()["arrival_budget"]["connections"].get<int>() < 10; }, 180000));
        const qint64 held = server.residentMemoryKb() - residentBefore;
        qInfo("resident grew by %lld KB once they closed", held);
        QVERIFY2(!memorybounds::kMeasured || held < 64 * 1024, qPrintable(QStringLiteral("held %1 KB").arg(held)));
        QVERIFY(anotherShopIsServed());
    }

    // The product performance report of a shop that sold 200,000 different items (200 sales of
    // 1,000 items each, as an earlier version stored them), asked for on three connections at
    // once. The report is written as its rows are read, the sums and the order worked out by
    // SQLite within its page caches: the peak grows by far less than 256 MB (built whole, the
    // three took 900 MB), another shop is served, and the report is whole.
    void aReportIsWrittenAsItIsRead() {
        QByteArray rows;
        for (int sale = 0; sale < 200; ++sale) {
            const QByteArray id = "sale-" + QByteArray::number(sale);
            QByteArray items;
            for (int i = 0; i < 1000; ++i)
                items += QByteArray(i == 0 ? "" : ",") + "{\"product\":\"item-" + QByteArray::number(sale) + '-' +
                         QByteArray::number(i) + "\",\"quantity\":1,\"amount\":5}";
            rows += storedRow("sales", id, "shop",
                              "{\"id\":\"" + id + "\",\"user_id\":\"shop\",\"type\":\"product\",\"date\":\"2026-12-01\",\"products\":[" +
                                  items + "]}");
        }
        QVERIFY(startOn(QStringLiteral("report.sqlite"), rows));
        QList<QByteArray> answers;
        askedByACrowd("/api/inventory/product-performance?user_id=shop", "shop", 3, &answers);
        if (QTest::currentTestFailed()) return;
        for (const QByteArray& answer : answers) QVERIFY(answer.endsWith("\r\n0\r\n\r\n")); // whole, to its last piece

        const HttpAnswer report = send("GET", QStringLiteral("/api/inventory/product-performance?user_id=shop"), {}, "shop");
        QCOMPARE(report.status, 200);
        const Json& stats = report.json["stats"];
        QCOMPARE(stats.size(), std::size_t(200001)); // and the dump's own item
        QCOMPARE(stats[0]["productName"], Json("Case")); // the dump's sale earned the most
        const auto item = std::find_if(stats.begin(), stats.end(), [](const Json& s) { return s["productName"] == "item-7-9"; });
        QVERIFY(item != stats.end());
        QCOMPARE((*item)["unitsSold"], Json(1));
        QCOMPARE((*item)["totalRevenue"], Json(5.0));
        QCOMPARE((*item)["associatedSaleIds"], Json::array({"sale-7"}));
    }

    // The check-up reminders of a shop whose 3,000 customers each have an order of a 60 KB name
    // (180 MB of names, as an earlier version stored them): the orders are read one at a time and
    // of each customer only its number, day and row is kept, on file rather than in memory, so the
    // peak grows by the writer's page cache at most (it held every name, some 180 MB, before). Each
    // customer is reminded once, and another shop is served meanwhile.
    void remindersReadTheShopsOrdersOneAtATime() {
        const QByteArray name(60 * 1024, 'n');
        QByteArray rows;
        for (int i = 0; i < 3000; ++i) {
            const QByteArray id = "order-" + QByteArray::number(i);
            rows += storedRow("prescriptions", id, "shop",
                              "{\"id\":\"" + id + "\",\"user_id\":\"shop\",\"name\":\"" + name +
                                  "\",\"whatsapp_number\":\"0300" + QByteArray::number(1000000 + i) +
                                  "\",\"date\":\"2020-01-15 10:00:00\",\"status\":\"completed\"}");
        }
        QVERIFY(startOn(QStringLiteral("reminders.sqlite"), rows));
        int linked = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), R"({"shop_id":"shop","status":"CONNECTED"})", &linked);
        QCOMPARE(linked, 200);
        QCOMPARE(send("POST", QStringLiteral("/api/whatsapp/templates/shop"), R"({"checkup":"Time for your eye check-up"})", "shop").status,
                 200);
        QVERIFY(anotherShopIsServed());
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();

        const HttpAnswer run = send("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop"), "{}", "shop");
        const qint64 grown = grownKb(before);
        const qint64 bound = 128 * 1024;
        qInfo("peak grew by %lld KB (bound %lld KB)", grown, bound);
        QCOMPARE(run.status, 200);
        QCOMPARE(run.json.value("total_eligible", Json(-1)), Json(3000));
        QCOMPARE(run.json.value("sent_count", Json(-1)), Json(3000));
        QVERIFY2(!memorybounds::kMeasured || grown < bound, qPrintable(QStringLiteral("grew %1 KB").arg(grown)));
        QVERIFY(anotherShopIsServed());
        // Run again, none is reminded twice.
        const HttpAnswer again = send("POST", QStringLiteral("/api/whatsapp/send-checkup-reminders/shop"), "{}", "shop");
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json.value("sent_count", Json(-1)), Json(0));
    }

    // A spreadsheet of products uploaded to a shop that holds 1,000 products with barcodes of
    // 60 KB each (60 MB, as an earlier version stored them). The import reads the shop's barcodes
    // one at a time and keeps those the sheet names: the peak grows by far less than 64 MB (it
    // took 120 MB when every barcode was held), and a barcode already in stock is still refused.
    void anImportKeepsOnlyTheBarcodesTheSheetNames() {
        QByteArray rows = storedRow("products", "old", "shop", R"({"id":"old","user_id":"shop","name":"Case","barcode":"old-code"})");
        const QByteArray tail(60 * 1024, 'x');
        for (int i = 0; i < 1000; ++i) {
            const QByteArray id = "long-" + QByteArray::number(i);
            rows += storedRow("products", id, "shop",
                              "{\"id\":\"" + id + "\",\"user_id\":\"shop\",\"name\":\"Case\",\"barcode\":\"" + id + tail + "\"}");
        }
        QVERIFY(startOn(QStringLiteral("barcodes.sqlite"), rows));
        QVERIFY(anotherShopIsServed());
        QVERIFY(server.resetPeakMemory());
        const qint64 before = server.peakMemoryKb();

        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto& [name, value] : {std::pair<const char*, QByteArray>{"category", "products"}, {"user_id", "shop"}}) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + "\"");
            part.setBody(value);
            form->append(part);
        }
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"file\"; filename=\"products.xlsx\""));
        file.setBody(xlsxSheet({{"name", "selling_price", "quantity", "barcode"},
                                {"New case", "#10", "#2", "new-code"},
                                {"Old case", "#10", "#1", "old-code"}}));
        form->append(file);
        QNetworkRequest request{QUrl(server.baseUrl() + QStringLiteral("/api/inventory/bulk-import"))};
        request.setRawHeader("Authorization", "Bearer " + server.tokenFor(QStringLiteral("shop")).toUtf8());
        QNetworkReply* reply = nam.post(request, form);
        form->setParent(reply);
        QVERIFY(QTest::qWaitFor([&] { return reply->isFinished(); }, 180000));
        reply->deleteLater();
        const qint64 grown = grownKb(before);
        const qint64 bound = 64 * 1024;
        qInfo("peak grew by %lld KB (bound %lld KB)", grown, bound);
        QVERIFY2(!memorybounds::kMeasured || grown < bound, qPrintable(QStringLiteral("grew %1 KB").arg(grown)));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        const Json report = Json::parse(reply->readAll().toStdString());
        QCOMPARE(report["successCount"], Json(1));
        QCOMPARE(report["failures"].size(), std::size_t(1));
        QCOMPARE(report["failures"][0]["reason"], Json("Duplicate barcode: old-code is already in stock"));
    }

    // Each connection to the database has a page cache of a size set as it is opened, temporary
    // tables and sorts go to files once past it, and no file is mapped into memory: the writing
    // connection 64 MiB, the kept readers 16 MiB, the others 4 MiB, so that all of them together
    // hold at most 244 MiB.
    void theDatabaseConnectionsCachesAreBounded() {
        QVERIFY(server.start({QStringLiteral("--db"), dir.filePath(QStringLiteral("caches.sqlite"))}));
        QVERIFY(anotherShopIsServed());
        const Json caches = activity()["page_caches"];
        QVERIFY2(caches.is_array(), caches.dump().c_str());
        std::map<std::string, std::vector<qint64>> sizes;
        for (const Json& c : caches) {
            QCOMPARE(c["temp_store"], Json(1)); // FILE
            QCOMPARE(c["mmap_size"], Json(0));
            sizes[c["connection"].get<std::string>()].push_back(-c["cache_size"].get<qint64>());
        }
        QCOMPARE(sizes["writer"], std::vector<qint64>{64 * 1024});
        QCOMPARE(sizes["committed"], std::vector<qint64>{4 * 1024});
        QCOMPARE(sizes["reader"], std::vector<qint64>(4, 16 * 1024));
    }

    // A page is the largest page at most (10,000 rows), however large a limit is asked for, and
    // without a limit; the rows past it are the next page's. A short list without a limit is
    // whole, its limit the largest page.
    void aPageIsTheLargestPageAtMost() {
        QByteArray records;
        for (int i = 0; i < 10001; ++i) {
            const QByteArray id = "case-" + QByteArray::number(i);
            records += storedRow("products", id, "shop", casedProduct(id));
        }
        QVERIFY(startOn(QStringLiteral("products.sqlite"), records));
        struct Page {
            const char* query;
            int rows;
            int limit;
        };
        for (const Page& page : {Page{"&limit=1000000", 10000, 10000}, Page{"", 10000, 10000},
                                 Page{"&limit=10000&page=2", 2, 10000}, Page{"&limit=500&page=3", 500, 500}}) {
            const HttpAnswer a = send("GET", QStringLiteral("/api/inventory/products?user_id=shop") + QLatin1String(page.query), {}, "shop");
            QCOMPARE(a.status, 200);
            QCOMPARE(a.json["total"], Json(10002)); // and the dump's own product
            QCOMPARE(a.json["data"].size(), std::size_t(page.rows));
            QCOMPARE(a.json["pageInfo"]["limit"], Json(page.limit));
        }
        const HttpAnswer vendors = send("GET", QStringLiteral("/api/vendors?user_id=shop"), {}, "shop");
        QCOMPARE(vendors.json["data"].size(), std::size_t(1));
        QCOMPARE(vendors.json["pageInfo"]["limit"], Json(10000));
    }
};

QRD_TEST_GUILESS_MAIN(TestStoredRecords)
#include "test_stored_records.moc"
