/*
 * Runs one HTTP request as a coroutine under a single time limit and reduces the outcome to an
 * Answer, next to the settings lookups for base URLs and the default limit. An error status still
 * counts as answered, so callers must check the status themselves.
 */
#include "platform/firebase_http.h"

#include "core/seams.h"
#include "core/settings.h"

#include <QTimer>

namespace firebase_http {

std::chrono::milliseconds defaultTimeout(const QString& seamName) {
    const int configured = Settings::instance().intValue(QStringLiteral("firebase_timeout_ms"), 20000);
    // A zero or negative setting falls back to 20000 ms, because send() refuses a limit that is
    // not positive.
    return seams::timeout(seamName, std::chrono::milliseconds(configured > 0 ? configured : 20000));
}

QString baseUrl(const QString& settingsKey) {
    QString base = Settings::instance().value(settingsKey);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QCoro::Task<Answer> send(net::Client& client, net::Request request, std::chrono::milliseconds limit) {
    Answer out;
    // A caller whose deadline ran out before this point ends here, with nothing sent.
    if (limit.count() <= 0) {
        out.errorText = QStringLiteral("No time left for the request");
        co_return out;
    }
    request.header("Accept", "application/json");
    net::Reply* reply = client.send(request);

    // setTransferTimeout only measures silence; the limit here covers the whole request,
    // including its wait for one of the host's connections.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        // Set before the abort, so the code after the wait can tell a timeout from a network
        // failure.
        timedOut = true;
        reply->abort();
    });
    timer.start(limit);

    co_await reply->waitForFinished();
    timer.stop();

    if (!timedOut && reply->status() > 0) {
        out.answered = true;
        out.status = reply->status();
        const QByteArray bytes = reply->readAll();
        if (auto parsed = json::parse(bytes)) out.body = std::move(*parsed);
    } else {
        out.errorText = timedOut ? QStringLiteral("No answer within %1 ms").arg(limit.count()) : reply->errorString();
    }
    reply->deleteLater();
    co_return out;
}

} // namespace firebase_http
