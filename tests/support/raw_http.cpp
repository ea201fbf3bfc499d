#include "support/raw_http.h"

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

std::unique_ptr<QTcpSocket> connectAndWrite(quint16 port, const QByteArray& bytes) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(5000)) return socket;
    socket->write(bytes);
    socket->waitForBytesWritten(5000);
    return socket;
}

HttpAnswer readWholeAnswer(QTcpSocket& socket) {
    HttpAnswer answer;
    answer.raw = readAnswer(socket);
    const qsizetype headEnd = answer.raw.indexOf("\r\n\r\n");
    if (headEnd < 0) return answer;
    qint64 length = 0;
    for (const QByteArray& line : answer.raw.left(headEnd).split('\n'))
        if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    while (answer.raw.size() - headEnd - 4 < length && (socket.waitForReadyRead(10000) || socket.bytesAvailable()))
        answer.raw += socket.readAll();
    answer.status = answer.raw.mid(9, 3).toInt();
    answer.json = Json::parse(answer.raw.mid(headEnd + 4).toStdString(), nullptr, false);
    return answer;
}
