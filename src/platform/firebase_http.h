#pragma once

// The one HTTP exchange that the Firebase Authentication and Cloud Firestore clients share: a
// request with a limit on its whole run (connect, queue, send and answer), answered as the
// status and decoded JSON body, or as "no answer".
#include "core/json.h"

#include <QByteArray>
#include <QCoroTask>
#include "platform/net.h"
#include <QString>
#include <chrono>

namespace firebase_http {

struct Answer {
    bool answered = false; // an HTTP status came back within the limit
    int status = 0;
    Json body;             // decoded JSON, null when empty or not JSON
    QString errorText;     // why there was no answer
};

// The limit for a request that a caller gives no limit of its own: the setting
// "firebase_timeout_ms" (20 s when unset), under the seam name given.
std::chrono::milliseconds defaultTimeout(const QString& seamName);

// `request` goes as it is, with "Accept: application/json".
QCoro::Task<Answer> send(net::Client& client, net::Request request, std::chrono::milliseconds limit);

// Settings value with the trailing slashes removed (base URLs).
QString baseUrl(const QString& settingsKey);

} // namespace firebase_http
