#pragma once

#include "support/http_answer.h"

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <memory>

// Requests written byte by byte on sockets of their own, for what a client library would not send:
// a body that stops half way, a body announced but never written.

// The head of a request whose body is `length` bytes; `extraHeaders` are whole header lines
// ("Name: value\r\n").
QByteArray requestHead(const QByteArray& method, const QByteArray& target, const QString& token, const QByteArray& type,
                       qint64 length, const QByteArray& extraHeaders = {});

// What a raw socket got back: everything until the server closes, or `expected` has come.
QByteArray readAnswer(QTcpSocket& socket, const QByteArray& expected = "\r\n\r\n");

// A connection to 127.0.0.1:port with `bytes` written to it; not connected when it could not be made.
// `from` is the client's own address: any of 127.0.0.0/8 (Linux routes them all to the loopback
// device), so that one test stands for several clients.
std::unique_ptr<QTcpSocket> connectAndWrite(quint16 port, const QByteArray& bytes, const QString& from = {});

// A blocking socket connected from `from` to 127.0.0.1:port, whose writes give up after
// `sendTimeoutSeconds` (a guard against a hang); -1 when it could not be made. For requests too
// large to keep a copy of per connection: the caller writes with sendAll and closes it.
int rawConnect(quint16 port, const char* from, int sendTimeoutSeconds = 60);
// Writes all of `bytes`; false when the connection ended or the write gave up first.
bool sendAll(int fd, const char* bytes, qint64 size);
// What comes on it until the server ends it, `expected` has come, or nothing has come for
// `waitSeconds`.
QByteArray readRaw(int fd, const QByteArray& expected = {}, int waitSeconds = 10);

// One whole answer read from the socket: its head and as much body as its Content-Length says, or
// its chunks up to the last (`json` is read from the body without the chunks' framing).
HttpAnswer readWholeAnswer(QTcpSocket& socket);
