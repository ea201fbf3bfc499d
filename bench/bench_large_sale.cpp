// Sales of many items on the local backend: the time of one sale by its number of items (the
// work should grow with the items, not with their square), with items naming no product in stock,
// one product, or each a product of its own, the refusal of a sale past the bound, and another
// shop's read and repair job while sales of 1,000 items are written one after another.
#include "core/json.h"
#include "support/raw_http.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <string>
#include <utility>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// What the items name: no stored product, the one product "p0", or each its own ("p0", "p1"...).
enum class Stock { None, One, Each };

QByteArray saleRequest(const QString& token, int items, Stock stock) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
        const std::string id = stock == Stock::None ? "gone" : "p" + std::to_string(stock == Stock::Each ? i : 0);
        list.push_back(Json{{"id", id}, {"inventory_type", "product"}, {"product", "Case"}, {"amount", 100}, {"quantity", 1}});
    }
    const QByteArray body = json::dumpBytes(
        Json{{"user_id", "shop-a"}, {"name", "Walk-in"}, {"type", "product"}, {"amount", 100 * items}, {"products_json", list.dump()}});
    return requestHead("POST", "/api/sales", token, "application/json", body.size(), "Connection: close\r\n") + body;
}

// Milliseconds of one request, and its status.
std::pair<double, int> timed(quint16 port, const QByteArray& request) {
    QElapsedTimer t;
    t.start();
    auto socket = connectAndWrite(port, request);
    const HttpAnswer answer = readWholeAnswer(*socket);
    return {double(t.nsecsElapsed()) / 1e6, answer.status};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    TestServer server;
    if (!server.start({QStringLiteral("--db"), dir.filePath(QStringLiteral("shops.sqlite"))})) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    const QString a = server.tokenFor(QStringLiteral("shop-a"));
    const QString b = server.tokenFor(QStringLiteral("shop-b"));
    for (int i = 0; i < 1000; ++i) {
        const QByteArray product = json::dumpBytes(
            Json{{"id", "p" + std::to_string(i)}, {"user_id", "shop-a"}, {"name", "Case"}, {"quantity", 999999}});
        if (timed(server.port(), requestHead("POST", "/api/inventory/products", a, "application/json", product.size()) + product)
                .second != 201) {
            std::fprintf(stderr, "could not store the products\n");
            return 1;
        }
    }

    for (const auto& [stock, what] : {std::pair{Stock::None, ""}, std::pair{Stock::One, ", one product in stock"},
                                      std::pair{Stock::Each, ", each a product in stock"}}) {
        double perItem[2] = {0, 0};
        for (const int items : {100, 1000}) {
            const auto [ms, status] = timed(server.port(), saleRequest(a, items, stock));
            perItem[items == 1000] = ms / items;
            std::printf("%-60s %10.3f ms%s\n", qPrintable(QStringLiteral("POST /api/sales, %1 items%2").arg(items).arg(what)), ms,
                        status == 201 ? "" : " FAILED");
        }
        std::printf("%-60s %10.2f      (goal: < 2, the cost grows with the items)\n", "  per item, 1,000 against 100",
                    perItem[1] / perItem[0]);
    }
    const auto [refusedMs, refusedStatus] = timed(server.port(), saleRequest(a, 1001, Stock::One));
    std::printf("%-60s %10.3f ms%s\n", "POST /api/sales, 1,001 items (refused)", refusedMs, refusedStatus == 400 ? "" : " FAILED");

    // Another shop while sales of 1,000 items, each a product in stock, are written on three
    // connections.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    const QByteArray sale = saleRequest(a, 1000, Stock::Each);
    for (int i = 0; i < 3; ++i)
        writers.emplace_back([&, port = server.port()] {
            while (!stop) {
                const int fd = rawConnect(port, "127.0.0.1", 120);
                if (fd < 0) return;
                if (sendAll(fd, sale.constData(), sale.size())) readRaw(fd, {}, 120);
                ::close(fd);
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto [readMs, readStatus] = timed(server.port(), requestHead("GET", "/api/sales?user_id=shop-b", b, "application/json", 0));
    const QByteArray job = json::dumpBytes(Json{{"user_id", "shop-b"}, {"name", "Bilal"}, {"total_amount", 300}});
    const auto [jobMs, jobStatus] =
        timed(server.port(), requestHead("POST", "/api/repairing", b, "application/json", job.size()) + job);
    stop = true;
    for (std::thread& writer : writers) writer.join();
    std::printf("%-60s %10.3f ms   (goal: < 100 ms)%s\n", "another shop's GET /api/sales meanwhile", readMs,
                readStatus == 200 ? "" : " FAILED");
    std::printf("%-60s %10.3f ms   (goal: < 3000 ms)%s\n", "another shop's POST /api/repairing meanwhile", jobMs,
                jobStatus == 201 ? "" : " FAILED");
    return 0;
}
