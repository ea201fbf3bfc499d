#include "support/raw_http.h"

#include <QFile>
#include <QHostAddress>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

QByteArray requestHead(const QByteArray& method, const QByteArray& target, const QString& token, const QByteArray& type,
                       qint64 length, const QByteArray& extraHeaders) {
    QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + type +
                      "\r\nContent-Length: " + QByteArray::number(length) + "\r\n";
    if (!token.isEmpty()) head += "Authorization: Bearer " + token.toUtf8() + "\r\n";
    return head + extraHeaders + "\r\n";
}

QByteArray readAnswer(QTcpSocket& socket, const QByteArray& expected) {
    QByteArray got;
    while (!got.contains(expected) && (socket.waitForReadyRead(10000) || socket.bytesAvailable()))
        got += socket.readAll();
    return got + socket.readAll();
}

std::unique_ptr<QTcpSocket> connectAndWrite(quint16 port, const QByteArray& bytes, const QString& from) {
    auto socket = std::make_unique<QTcpSocket>();
    if (!from.isEmpty() && !socket->bind(QHostAddress(from))) return socket;
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(5000)) return socket;
    socket->write(bytes);
    socket->waitForBytesWritten(5000);
    return socket;
}

namespace {

// The body of a chunked answer whose head ends at `bodyStart`; nullopt until its last chunk has come.
std::optional<QByteArray> unchunked(const QByteArray& raw, qsizetype bodyStart) {
    QByteArray body;
    qsizetype at = bodyStart;
    for (;;) {
        const qsizetype lineEnd = raw.indexOf("\r\n", at);
        if (lineEnd < 0) return std::nullopt;
        bool ok = false;
        const qsizetype size = raw.mid(at, lineEnd - at).split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok) return QByteArray(); // no chunk: nothing readable
        if (size == 0) return raw.indexOf("\r\n", lineEnd + 2) < 0 ? std::nullopt : std::optional<QByteArray>(body);
        if (raw.size() < lineEnd + 2 + size + 2) return std::nullopt;
        body += raw.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
}

} // namespace

HttpAnswer readWholeAnswer(QTcpSocket& socket) {
    HttpAnswer answer;
    answer.raw = readAnswer(socket);
    const qsizetype headEnd = answer.raw.indexOf("\r\n\r\n");
    if (headEnd < 0) return answer;
    qint64 length = 0;
    bool chunked = false;
    for (const QByteArray& line : answer.raw.left(headEnd).split('\n')) {
        const QByteArray lower = line.toLower();
        if (lower.startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        if (lower.startsWith("transfer-encoding:") && lower.contains("chunked")) chunked = true;
    }
    answer.status = answer.raw.mid(9, 3).toInt();
    if (chunked) {
        // Chunk by chunk, as the server writes an answer while it reads it.
        std::optional<QByteArray> body;
        while (!(body = unchunked(answer.raw, headEnd + 4)) && (socket.waitForReadyRead(10000) || socket.bytesAvailable()))
            answer.raw += socket.readAll();
        answer.json = Json::parse(body.value_or(QByteArray()).toStdString(), nullptr, false);
        return answer;
    }
    while (answer.raw.size() - headEnd - 4 < length && (socket.waitForReadyRead(10000) || socket.bytesAvailable()))
        answer.raw += socket.readAll();
    answer.json = Json::parse(answer.raw.mid(headEnd + 4).toStdString(), nullptr, false);
    return answer;
}

int rawConnect(quint16 port, const char* from, int sendTimeoutSeconds) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    timeval limit{sendTimeoutSeconds, 0};
    if (inet_pton(AF_INET, from, &local.sin_addr) != 1 || inet_pton(AF_INET, "127.0.0.1", &server.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char* bytes, qint64 size) {
    while (size > 0) {
        const ssize_t n = send(fd, bytes, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= n;
    }
    return true;
}

QByteArray readRaw(int fd, const QByteArray& expected, int waitSeconds) {
    QByteArray got;
    char chunk[4096];
    while (expected.isEmpty() || !got.contains(expected)) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, waitSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return got;
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return got;
        got.append(chunk, n);
    }
    return got;
}

