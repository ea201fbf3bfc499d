#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// What the backend answered a request sent straight over the network.
struct HttpAnswer {
    int status = 0;
    QByteArray raw;
    Json json; // discarded when the body is no JSON
};

// Sends a JSON request (GET without a body) with `nam` and waits for its answer; `retryAfter`,
// when given, takes the answer's Retry-After header.
inline HttpAnswer sendJsonRequest(QNetworkAccessManager& nam, const QString& url, const QByteArray& method, const QByteArray& body,
                                  const QString& token = {}, QByteArray* retryAfter = nullptr) {
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply* reply = method == "GET" ? nam.get(req) : nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.raw = reply->readAll();
    a.json = Json::parse(a.raw.toStdString(), nullptr, false);
    if (retryAfter) *retryAfter = reply->rawHeader("Retry-After");
    reply->deleteLater();
    return a;
}
