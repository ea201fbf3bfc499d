#pragma once

// HTTP requests and the two network questions the program asks (the connection kinds, a host's
// addresses), in Qt Core types. The work is done by the module qrd-net (Qt Network), loaded on
// the first use; when it cannot be loaded, a request ends at once as one that was never sent
// (not as one that got no answer), with the reason as its error text.
#include "modules/net/net_module.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QIODevice;

namespace net {

using FormPart = qrdnet::FormPart;

struct Request {
    QUrl url;
    QByteArray verb = "GET";
    // No body at all, or this one (an empty one goes as Content-Length: 0).
    std::optional<QByteArray> body;
    qrdnet::Headers headers; // raw headers, in order
    // When not empty: a multipart/form-data POST of these parts (verb and body unused).
    QList<FormPart> form;

    Request() = default;
    explicit Request(QUrl u) : url(std::move(u)) {}
    Request& header(const QByteArray& name, const QByteArray& value) {
        headers.append({name, value});
        return *this;
    }
};

// One request on its way. Deleting it aborts the request.
class Reply : public QObject {
    Q_OBJECT
public:
    ~Reply() override;
    // The answer's HTTP status; 0 when no answer came (refused, aborted, timed out).
    int status() const;
    // Whether the exchange ended with an error: no answer, or an HTTP error status.
    bool failed() const;
    // False when the request could not be sent at all (the network module cannot be loaded).
    bool sent() const { return m_sent; }
    QString errorString() const;
    QByteArray readAll();
    // Whether the answer gave its length (Content-Length).
    bool lengthGiven() const;
    bool isFinished() const { return m_finished; }
    void abort();
    // Resumes once the request has ended (at once when it has).
    QCoro::Task<> waitForFinished();

Q_SIGNALS:
    void readyRead();
    void uploadProgress(qint64 sent, qint64 total);
    void downloadProgress(qint64 received, qint64 total);
    void metaDataChanged();
    void finished();

private:
    void onFinished();
    friend class Client;
    explicit Reply(QIODevice* reply);
    explicit Reply(const QString& error);
    // The access manager's reply (it stays its child); null when the request could not be made.
    QPointer<QIODevice> m_reply;
    QString m_error;
    bool m_finished = false;
    bool m_sent = true;
};

// Sends requests over its own connections (one access manager, made on the first request).
class Client : public QObject {
    Q_OBJECT
public:
    explicit Client(QObject* parent = nullptr) : QObject(parent) {}
    // The reply, owned by the caller (deleteLater once done).
    Reply* send(const Request& request);

private:
    QObject* m_access = nullptr;
};

// The machine's connection kinds ("wifi", "ethernet", "mobile", "other", or "none").
QStringList connectionKinds();
// The addresses of `host` as texts; empty on failure.
QCoro::Task<QStringList> lookupHost(QString host);

} // namespace net
