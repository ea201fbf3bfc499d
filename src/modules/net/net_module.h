#pragma once

// The program's use of Qt Network (HTTP requests, the connection probe, host lookups), built as
// the module qrd-net and loaded on the first request (platform/net.cpp), so that Qt Network and
// the libraries it pulls in are not mapped before the first window. Qt Core types only cross it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class QIODevice;
class QObject;
class QUrl;

namespace qrdnet {

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray disposition; // its Content-Disposition
    QByteArray contentType; // its Content-Type, none when empty
    QByteArray body;
    QIODevice* device = nullptr; // read instead of `body` when set; the form takes it over
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// What a reply reports while it runs, each called on the reply's thread.
struct ReplyEvents {
    std::function<void(qint64, qint64)> uploadProgress;   // bytes sent, of the total
    std::function<void(qint64, qint64)> downloadProgress; // bytes received, of the total
    std::function<void()> metaDataChanged;                // the answer's headers came
    std::function<void()> finished;
};

} // namespace qrdnet

extern "C" {
// An access manager owned by `parent`; it leaves its replies to their callers.
Q_DECL_EXPORT QObject* qrdNetCreateAccess(QObject* parent);
// Sends a request with no less safe redirects followed and answers its reply, a QNetworkReply
// owned by the caller (its signals reached through qrdNetWatch). With `form`, a
// multipart/form-data POST of those parts; else a GET without a body goes as such, and any other
// verb with `body` (an empty one is sent as Content-Length: 0) or with none.
Q_DECL_EXPORT QIODevice* qrdNetSend(QObject* access, const QUrl& url, const QByteArray& verb,
                                    const qrdnet::Headers& headers, const QByteArray* body,
                                    const QList<qrdnet::FormPart>* form);
// Connects `events` to the reply's signals, for as long as both the reply and `context` live.
Q_DECL_EXPORT void qrdNetWatch(QIODevice* reply, QObject* context, const qrdnet::ReplyEvents& events);
// The answer's HTTP status, 0 when none came.
Q_DECL_EXPORT int qrdNetStatus(const QIODevice* reply);
// Whether the exchange ended with an error (no answer, or an HTTP error status).
Q_DECL_EXPORT bool qrdNetFailed(const QIODevice* reply);
Q_DECL_EXPORT bool qrdNetFinished(const QIODevice* reply);
// Whether the answer gave its length (Content-Length).
Q_DECL_EXPORT bool qrdNetLengthGiven(const QIODevice* reply);
Q_DECL_EXPORT void qrdNetAbort(QIODevice* reply);
// The machine's connection kinds, as seams::ConnectivityProbe answers them.
Q_DECL_EXPORT void qrdNetConnectionKinds(QStringList* out);
// Looks `host` up and calls `done` with its addresses (empty on failure) on this thread.
Q_DECL_EXPORT void qrdNetLookupHost(const QString& host, const std::function<void(const QStringList&)>& done);
}
