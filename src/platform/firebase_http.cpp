#include "platform/firebase_http.h"

#include "core/seams.h"
#include "core/settings.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace firebase_http {

std::chrono::milliseconds defaultTimeout(const QString& seamName) {
    const int configured = Settings::instance().intValue(QStringLiteral("firebase_timeout_ms"), 20000);
    return seams::timeout(seamName, std::chrono::milliseconds(configured > 0 ? configured : 20000));
}

QString baseUrl(const QString& settingsKey) {
    QString base = Settings::instance().value(settingsKey);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base;
}

QCoro::Task<Answer> send(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray verb, QByteArray payload,
                         std::chrono::milliseconds limit) {
    Answer out;
    if (limit.count() <= 0) {
        out.errorText = QStringLiteral("No time left for the request");
        co_return out;
    }
    request.setRawHeader("Accept", "application/json");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = payload.isNull() ? nam.sendCustomRequest(request, verb)
                                            : nam.sendCustomRequest(request, verb, payload);

    // setTransferTimeout only measures silence; the limit here covers the whole request,
    // including its wait for one of the host's connections.
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(limit);

    co_await qCoro(reply).waitForFinished();
    timer.stop();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!timedOut && status.isValid() && status.toInt() > 0) {
        out.answered = true;
        out.status = status.toInt();
        const QByteArray bytes = reply->readAll();
        if (auto parsed = json::parse(bytes)) out.body = std::move(*parsed);
    } else {
        out.errorText = timedOut ? QStringLiteral("No answer within %1 ms").arg(limit.count()) : reply->errorString();
    }
    reply->deleteLater();
    co_return out;
}

} // namespace firebase_http
