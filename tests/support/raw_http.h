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
std::unique_ptr<QTcpSocket> connectAndWrite(quint16 port, const QByteArray& bytes);

// One whole answer read from the socket: its head and as much body as its Content-Length says.
HttpAnswer readWholeAnswer(QTcpSocket& socket);
