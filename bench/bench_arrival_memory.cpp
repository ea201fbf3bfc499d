// What the local backend's bounds on requests cost in memory: the server's peak resident memory
// (VmHWM) grown while many requests come at once from several client addresses, each attack on
// a server of its own (memory an earlier attack freed would stay resident and hide the next
// one's peak). The figures stand in docs/ARCHITECTURE.md's table of what requests can hold.
//   bench_arrival_memory [attack...]   (all when none is named)
#include "bench_headless.h"
#include "core/json.h"
#include "support/raw_http.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QMap>
#include <QThread>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QByteArray kCommit = "/firestore.googleapis.com/v1/projects/p/databases/(default)/documents:commit";
const std::string kDocument = "projects/p/databases/(default)/documents/users/bench-owner";

// A JSON body of `bytes` bytes: one long text between `before` and `after` (few values, many
// bytes).
QByteArray textBody(const std::string& before, qint64 bytes, const std::string& after) {
    QByteArray body = QByteArray::fromStdString(before);
    body += QByteArray(bytes - body.size() - qint64(after.size()), 'a');
    return body + QByteArray::fromStdString(after);
}

QByteArray jsonRequest(const QByteArray& target, const QString& token, const QByteArray& body) {
    return requestHead("POST", target, token, "application/json", body.size(), "Connection: close\r\n") + body;
}

struct Attack {
    const char* name;
    const char* what;
    int count;
    int addresses;
    std::function<QByteArray(TestServer&, int)> request; // the i-th request
    qint64 unsent = 0;                                    // bytes of each request never sent
    std::function<void(TestServer&)> before = {};
    std::function<void(TestServer&)> after = {};
};

// Opens every connection and writes its request but its last byte (or `unsent` bytes), then the
// last bytes, so that whole requests are whole at about the same moment; reads every answer (a
// request never sent whole is given 3 s). Answers the statuses seen.
QString run(TestServer& server, const Attack& a, qint64* grownKb) {
    if (a.before) a.before(server);
    server.resetPeakMemory();
    const qint64 before = server.peakMemoryKb();
    std::vector<int> fds;
    std::vector<QByteArray> requests;
    for (int i = 0; i < a.count; ++i) {
        const QByteArray from = "127.0.0." + QByteArray::number(2 + i % a.addresses);
        requests.push_back(a.request(server, i));
        const int fd = rawConnect(server.port(), from.constData(), 120);
        fds.push_back(fd);
        if (fd >= 0) sendAll(fd, requests.back().constData(), requests.back().size() - (a.unsent ? a.unsent : 1));
    }
    QMap<QString, int> statuses;
    if (a.unsent) {
        QThread::sleep(3);
        *grownKb = server.peakMemoryKb() - before;
        for (const int fd : fds) {
            char head[16] = {};
            const ssize_t n = fd < 0 ? -1 : recv(fd, head, sizeof head, MSG_DONTWAIT);
            ++statuses[n >= 12 ? QString::fromLatin1(head + 9, 3) : QStringLiteral("held")];
        }
    } else {
        for (std::size_t i = 0; i < fds.size(); ++i)
            if (fds[i] >= 0) sendAll(fds[i], requests[i].constData() + requests[i].size() - 1, 1);
        if (a.after) {
            QThread::sleep(3);
            *grownKb = server.peakMemoryKb() - before;
            a.after(server);
        }
        for (const int fd : fds) {
            const QByteArray answer = fd < 0 ? QByteArray() : readRaw(fd, "\r\n\r\n", 300);
            ++statuses[answer.startsWith("HTTP/1.1 ") ? QString::fromLatin1(answer.mid(9, 3)) : QStringLiteral("none")];
        }
        if (!a.after) *grownKb = server.peakMemoryKb() - before;
    }
    for (const int fd : fds)
        if (fd >= 0) close(fd);
    QStringList seen;
    for (auto it = statuses.begin(); it != statuses.end(); ++it) seen << QStringLiteral("%1 x%2").arg(it.key()).arg(it.value());
    return seen.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    // Thousands of connections of its own.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    const QStringList wanted = app.arguments().mid(1);
    const qint64 fourMb = 4 * 1024 * 1024 - 64;
    const auto vendorText = [&](TestServer& s, int i) {
        const QString shop = QStringLiteral("bench-%1").arg(i % 8);
        return jsonRequest("/api/vendors", s.tokenFor(shop),
                           textBody("{\"id\":\"v" + std::to_string(i) + "\",\"user_id\":\"" + shop.toStdString() + "\",\"name\":\"", fourMb, "\"}"));
    };
    const auto commitText = [&](TestServer& s, int) {
        return jsonRequest(kCommit, s.tokenFor(QStringLiteral("bench-owner")),
                           textBody("{\"writes\":[{\"update\":{\"name\":\"" + kDocument + "\",\"fields\":{\"t\":{\"stringValue\":\"", fourMb,
                                    "\"}}}}]}"));
    };
    const auto commitValues = [&](TestServer& s, int) {
        Json nulls = Json::array();
        for (int i = 0; i < 52000; ++i) nulls.push_back(Json{{"nullValue", nullptr}});
        const Json body = Json{{"writes", Json::array({Json{{"update", Json{{"name", kDocument}, {"fields", Json{{"n", Json{{"arrayValue", Json{{"values", nulls}}}}}}}}}}})}};
        return jsonRequest(kCommit, s.tokenFor(QStringLiteral("bench-owner")), json::dumpBytes(body));
    };
    // Signed in: a body is awaited for a checked credential only.
    const auto heldBack = [&](TestServer& s, int) {
        return requestHead("POST", "/api/vendors", s.tokenFor(QStringLiteral("bench-held")), "application/json", 4 * 1024 * 1024) +
               QByteArray(4 * 1024 * 1024, ' ');
    };
    const auto headComing = [&](TestServer&, int) { return QByteArray("GET /updates/version.json HTTP/1.1\r\nHost: 127.0.0.1\r\nX: ") + QByteArray(1000, 'x'); };
    const auto upload = [&](TestServer& s, int i) {
        const QString shop = QStringLiteral("bench-up-%1").arg(i);
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n" +
                                QByteArray(26000000 - 80, 'x') + "\r\n--b--\r\n";
        return requestHead("POST", "/api/inventory/bulk-import?category=products&user_id=" + shop.toUtf8(), s.tokenFor(shop),
                           "multipart/form-data; boundary=b", form.size(), "Connection: close\r\n") +
               form;
    };
    const auto plainGet = [&](TestServer&, int) { return requestHead("GET", "/updates/version.json", {}, "application/json", 0, "Connection: close\r\n"); };
    const auto holdGets = [](TestServer& s) { s.fault(QStringLiteral("GET"), QStringLiteral("/updates/version.json"), 0, 600000); };
    const auto endDelays = [](TestServer& s) { s.control("POST", QStringLiteral("delays/end")); };

    const std::vector<Attack> attacks = {
        {"connections", "3,000 connections, each with 1 KB of its head", 3000, 12, headComing, 2},
        {"bytes-buffered", "160 bodies of 4 MB held back by their last byte (the budget full)", 160, 5, heldBack, 1},
        {"text-commit", "64 commits of a 4 MB text, refused past parsing", 64, 16, commitText},
        {"text-vendors-16", "16 vendors of a 4 MB name, stored and answered", 16, 1, vendorText},
        {"text-vendors-64", "64 vendors of a 4 MB name, stored and answered", 64, 16, vendorText},
        {"values-commit", "40 commits of 160,000 values (1 MB each), stored", 40, 4, commitValues},
        {"uploads", "8 uploads of 26,000,000 bytes, no workbook", 8, 8, upload},
        {"workers", "511 requests held by their workers", 511, 4, plainGet, 0, holdGets, endDelays},
    };
    std::printf("%-16s %10s   %-66s %s\n", "attack", "peak grew", "what", "answers");
    for (const Attack& a : attacks) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(a.name))) continue;
        TestServer server;
        if (!server.start()) {
            std::fprintf(stderr, "local backend did not start\n");
            return 1;
        }
        qint64 grownKb = 0;
        const QString answers = run(server, a, &grownKb);
        std::printf("%-16s %7.0f MB   %-66s %s\n", a.name, double(grownKb) / 1024.0, a.what, qPrintable(answers));
        std::fflush(stdout);
    }
    return 0;
}
