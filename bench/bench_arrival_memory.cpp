// What the local backend's bounds on arriving requests cost in memory: the server's peak resident
// memory (VmHWM) grown during an attack of many large requests at once, from several client
// addresses, against what the requests' bodies hold. The figures stand in docs/ARCHITECTURE.md's
// table of what requests can hold.
//   bench_arrival_memory [scenario...]   (all when none is named)
#include "bench_headless.h"
#include "core/json.h"
#include "support/raw_http.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

const std::string kDocument = "projects/p/databases/(default)/documents/users/bench-owner";

// A JSON body of about `bytes` bytes: one text member (a "text bomb": few values, many bytes).
QByteArray textBody(const std::string& before, qint64 bytes, const std::string& after) {
    QByteArray body = QByteArray::fromStdString(before);
    body += QByteArray(bytes - body.size() - qint64(after.size()), 'a');
    return body + QByteArray::fromStdString(after);
}

struct Attack {
    const char* name;
    int count;
    int addresses;
    std::function<QByteArray(TestServer&, int)> request; // the i-th request, whole
    qint64 bodyBytes;
    qint64 heldBack; // bytes of each request left unsent (0: sent whole)
};

// Opens every connection and writes all of its request but the last byte (or `heldBack`), then
// the last bytes, so that the requests are whole at about the same moment; reads every answer.
// Answers the statuses seen, as "status x count".
QString run(TestServer& server, const Attack& a, qint64* grownKb) {
    server.resetPeakMemory();
    const qint64 before = server.peakMemoryKb();
    std::vector<int> fds;
    std::vector<QByteArray> requests;
    for (int i = 0; i < a.count; ++i) {
        const QByteArray from = "127.0.0." + QByteArray::number(2 + i % a.addresses);
        requests.push_back(a.request(server, i));
        const int fd = rawConnect(server.port(), from.constData(), 120);
        fds.push_back(fd);
        if (fd < 0) continue;
        const qint64 first = a.heldBack ? requests.back().size() - a.heldBack : requests.back().size() - 1;
        sendAll(fd, requests.back().constData(), first);
    }
    if (!a.heldBack)
        for (int i = 0; i < a.count; ++i)
            if (fds[i] >= 0) sendAll(fds[i], requests[i].constData() + requests[i].size() - 1, 1);
    QMap<int, int> statuses;
    for (int i = 0; i < a.count; ++i) {
        if (fds[i] < 0) {
            ++statuses[-1];
            continue;
        }
        const QByteArray answer = readRaw(fds[i], "\r\n\r\n", a.heldBack ? 2 : 120);
        ++statuses[answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0];
    }
    *grownKb = server.peakMemoryKb() - before;
    for (const int fd : fds)
        if (fd >= 0) close(fd);
    QStringList seen;
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        seen << QStringLiteral("%1 x%2").arg(it.key() == 0 ? QStringLiteral("none") : QString::number(it.key())).arg(it.value());
    return seen.join(QStringLiteral(", "));
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    const QStringList wanted = app.arguments().mid(1);
    const qint64 fourMb = 4 * 1024 * 1024 - 64;
    const auto jsonRequest = [](const QByteArray& target, const QString& token, const QByteArray& body) {
        return requestHead("POST", target, token, "application/json", body.size(), "Connection: close\r\n") + body;
    };
    const auto vendor = [&](TestServer& s, int i) {
        const QString shop = QStringLiteral("bench-%1").arg(i % 8);
        return jsonRequest("/api/vendors", s.tokenFor(shop),
                           textBody("{\"id\":\"v" + std::to_string(i) + "\",\"user_id\":\"" + shop.toStdString() + "\",\"name\":\"", fourMb,
                                    "\"}"));
    };
    const auto commit = [&](TestServer& s, int) {
        return jsonRequest("/firestore.googleapis.com/v1/projects/p/databases/(default)/documents:commit",
                           s.tokenFor(QStringLiteral("bench-owner")),
                           textBody("{\"writes\":[{\"update\":{\"name\":\"" + kDocument + "\",\"fields\":{\"t\":{\"stringValue\":\"", fourMb,
                                    "\"}}}}]}"));
    };
    const auto upload = [&](TestServer& s, int i) {
        const QString shop = QStringLiteral("bench-up-%1").arg(i);
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"p.xlsx\"\r\n\r\n" +
                                QByteArray(25 * 1000 * 1000, 'x') + "\r\n--b--\r\n";
        return requestHead("POST", "/api/inventory/bulk-import?category=products&user_id=" + shop.toUtf8(), s.tokenFor(shop),
                           "multipart/form-data; boundary=b", form.size(), "Connection: close\r\n") +
               form;
    };
    const std::vector<Attack> attacks = {
        {"text-vendors-16x1", 16, 1, vendor, fourMb, 0},
        {"text-vendors-32x8", 32, 8, vendor, fourMb, 0},
        {"text-vendors-64x16", 64, 16, vendor, fourMb, 0},
        {"text-commit-64x16", 64, 16, commit, fourMb, 0},
        {"held-back-160x5", 160, 5, vendor, fourMb, 1},
        {"uploads-8x8", 8, 8, upload, 25 * 1000 * 1000, 0},
    };
    std::printf("%-22s %6s %9s %12s %10s   %s\n", "attack", "count", "addresses", "peak grew", "x bodies", "answers");
    for (const Attack& a : attacks) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(a.name))) continue;
        // A server of its own: memory freed by an earlier attack would stay resident and hide the
        // next one's peak.
        TestServer server;
        if (!server.start()) {
            std::fprintf(stderr, "local backend did not start\n");
            return 1;
        }
        qint64 grownKb = 0;
        const QString answers = run(server, a, &grownKb);
        const double bodiesKb = double(a.count) * double(a.bodyBytes) / 1024.0;
        std::printf("%-22s %6d %9d %9.0f MB %10.2f   %s\n", a.name, a.count, a.addresses, double(grownKb) / 1024.0,
                    double(grownKb) / bodiesKb, qPrintable(answers));
        std::fflush(stdout);
    }
    return 0;
}
