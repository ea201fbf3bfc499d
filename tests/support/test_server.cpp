#include "support/test_server.h"
#include "support/test_paths.h"

#include "core/json.h"

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <vector>

TestServer::TestServer() = default;
TestServer::~TestServer() { stop(); }

bool TestServer::start(const QStringList& extraArgs, int waitMs) {
    stop();
    m_errors.clear();
    m_proc = std::make_unique<QProcess>();
    m_proc->setProcessChannelMode(QProcess::SeparateChannels);
    m_proc->setReadChannel(QProcess::StandardOutput);
    QStringList args{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--db"), QStringLiteral(":memory:")};
    if (m_testControl) args << QStringLiteral("--test-control");
    args << extraArgs;
    if (m_beforeStart) m_proc->setChildProcessModifier(m_beforeStart);
    m_proc->start(testpaths::serverBin(), args);
    if (!m_proc->waitForStarted(60000)) return false;
    QElapsedTimer t;
    t.start();
    QByteArray buf;
    while (t.elapsed() < waitMs) {
        if (!m_proc->waitForReadyRead(200) && m_proc->state() != QProcess::Running) break;
        buf += m_proc->readAllStandardOutput();
        const int i = buf.indexOf("QRD-SERVER LISTENING ");
        if (i >= 0) {
            const int end = buf.indexOf('\n', i);
            if (end < 0) continue;
            m_port = buf.mid(i + 21, end - i - 21).trimmed().toUShort();
            return m_port != 0;
        }
    }
    m_errors += m_proc->readAllStandardError();
    qWarning("local backend did not start: %s %s", buf.constData(), m_errors.constData());
    return false;
}

void TestServer::stop() {
    m_tokens.clear();
    if (!m_proc) return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->terminate();
        if (!m_proc->waitForFinished(3000)) {
            m_proc->kill();
            m_proc->waitForFinished(3000);
        }
    }
    m_errors += m_proc->readAllStandardError();
    m_proc.reset();
}

QByteArray TestServer::errorOutput() {
    if (m_proc) m_errors += m_proc->readAllStandardError();
    return m_errors;
}

void TestServer::kill() {
    m_tokens.clear();
    if (!m_proc) return;
    if (m_proc->state() != QProcess::NotRunning) {
        m_proc->kill();
        m_proc->waitForFinished(3000);
    }
    m_proc.reset();
}

qint64 TestServer::processId() const { return isRunning() ? m_proc->processId() : 0; }

namespace {

// A line "<name>: <n> kB" of /proc/<pid>/status, in KB; -1 when unknown.
qint64 statusKb(qint64 pid, const QByteArray& name) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid == 0 || !status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name + ':')) return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

qint64 TestServer::peakMemoryKb() const { return statusKb(processId(), "VmHWM"); }

qint64 TestServer::residentMemoryKb() const { return statusKb(processId(), "VmRSS"); }

bool TestServer::resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(processId()));
    return processId() != 0 && refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

bool TestServer::isRunning() const { return m_proc && m_proc->state() == QProcess::Running; }

QString TestServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

QByteArray TestServer::control(const QByteArray& method, const QString& path, const QByteArray& body, int* status) {
    if (path == QLatin1String("reset")) m_tokens.clear(); // a reset also renews the key that signs them
    QNetworkAccessManager nam;
    QNetworkRequest req(QUrl(baseUrl() + QStringLiteral("/__control/") + path));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    if (status) *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray out = reply->readAll();
    reply->deleteLater();
    return out;
}

bool TestServer::reset() {
    int status = 0;
    control("POST", QStringLiteral("reset"), "{}", &status);
    return status == 200;
}

bool TestServer::advanceClock(int seconds) {
    int status = 0;
    control("POST", QStringLiteral("clock"), QStringLiteral(R"({"advance_seconds":%1})").arg(seconds).toUtf8(), &status);
    return status == 200;
}

QString TestServer::tokenFor(const QString& uid) {
    if (const auto it = m_tokens.constFind(uid); it != m_tokens.constEnd()) return *it;
    const Json answer = Json::parse(control("POST", QStringLiteral("token"), json::dumpBytes(Json{{"uid", uid.toStdString()}}))
                                        .toStdString(),
                                    nullptr, false);
    const QString token = json::text(answer, "idToken");
    if (!token.isEmpty()) m_tokens.insert(uid, token);
    return token;
}

bool TestServer::fault(const QString& method, const QString& path, int status, int delayMs, bool drop, int times) {
    const QByteArray body = QStringLiteral(R"({"method":"%1","path":"%2","status":%3,"delay_ms":%4,"drop":%5,"times":%6})")
                                .arg(method, path)
                                .arg(status)
                                .arg(delayMs)
                                .arg(drop ? "true" : "false")
                                .arg(times)
                                .toUtf8();
    int st = 0;
    control("POST", QStringLiteral("faults"), body, &st);
    return st == 200;
}

QByteArray TestServer::requestLog() { return control("GET", QStringLiteral("requests")); }

quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

struct StallServer::Impl {
    QTcpServer server;
    std::vector<QTcpSocket*> sockets;
};

StallServer::StallServer() : d(std::make_unique<Impl>()) {
    d->server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&d->server, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* s = d->server.nextPendingConnection()) d->sockets.push_back(s); // kept open, never answered
    });
}
StallServer::~StallServer() {
    for (QTcpSocket* s : d->sockets) s->abort();
}
quint16 StallServer::port() const { return d->server.serverPort(); }
QString StallServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
