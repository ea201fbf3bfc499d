/*
 * Sends HTTP requests and network questions through functions bound from a module at run time,
 * handling replies here as plain QIODevice objects. Client::send() makes the access object once,
 * passes the request on and wraps the returned device in a Reply, which turns the module's
 * callbacks into signals. send(), connectionKinds() and lookupHost() fetch the bound functions
 * from module() and have an answer ready for a failed load: a finished Reply, the kind "other" or
 * an empty list.
 */
#include "platform/net.h"

#include "core/log.h"
#include "core/signal_wait.h"
#include "platform/app_module.h"

#include <QCoroFuture>
#include <QIODevice>
#include <QMutex>
#include <QPromise>

namespace net {

namespace {

struct Module {
    AppModule module{QStringLiteral("qrd-net")};
    decltype(&qrdNetCreateAccess) createAccess = nullptr;
    decltype(&qrdNetSend) send = nullptr;
    decltype(&qrdNetWatch) watch = nullptr;
    decltype(&qrdNetStatus) status = nullptr;
    decltype(&qrdNetFailed) failed = nullptr;
    decltype(&qrdNetFinished) finished = nullptr;
    decltype(&qrdNetLengthGiven) lengthGiven = nullptr;
    decltype(&qrdNetAbort) abort = nullptr;
    decltype(&qrdNetConnectionKinds) connectionKinds = nullptr;
    decltype(&qrdNetLookupHost) lookupHost = nullptr;
};

// The module once loaded, else null with the reason in *error (tried again on the next call).
Module* module(QString* error) {
    static QMutex mutex;
    static Module m;
    // Held across load(), so that two threads calling at once do not bind into the one static
    // table together.
    const QMutexLocker lock(&mutex);
    const bool loaded = m.module.load(error, [](AppModule& lib) {
        return lib.bind(m.createAccess, "qrdNetCreateAccess") && lib.bind(m.send, "qrdNetSend") &&
               lib.bind(m.watch, "qrdNetWatch") && lib.bind(m.status, "qrdNetStatus") &&
               lib.bind(m.failed, "qrdNetFailed") && lib.bind(m.finished, "qrdNetFinished") &&
               lib.bind(m.lengthGiven, "qrdNetLengthGiven") && lib.bind(m.abort, "qrdNetAbort") &&
               lib.bind(m.connectionKinds, "qrdNetConnectionKinds") &&
               lib.bind(m.lookupHost, "qrdNetLookupHost");
    });
    return loaded ? &m : nullptr;
}

// Only called on a reply the module made, so the module is loaded.
Module& loaded() { return *module(nullptr); }

QString unavailable(const QString& why) {
    return QStringLiteral("The network module cannot be loaded: ") + why;
}

void logUnavailable(const QString& why) {
    logLine(lcApi, QStringLiteral("❌ ") + unavailable(why));
}

} // namespace

// The finished state is read from the module because the reply may have ended before its events
// are connected; waitForFinished() then returns at once instead of waiting for a signal that has
// passed.
Reply::Reply(QIODevice* reply) : m_reply(reply), m_finished(loaded().finished(reply)) {
    connect(reply, &QIODevice::readyRead, this, &Reply::readyRead);
    // The reply is a QNetworkReply, whose own signals the module connects (this side of it knows
    // Qt Core only).
    qrdnet::ReplyEvents events;
    events.uploadProgress = [this](qint64 sent, qint64 total) { emit uploadProgress(sent, total); };
    events.downloadProgress = [this](qint64 received, qint64 total) {
        emit downloadProgress(received, total);
    };
    events.metaDataChanged = [this] { emit metaDataChanged(); };
    events.finished = [this] { onFinished(); };
    loaded().watch(reply, this, events);
    // A reply deleted with its access manager before it finished still ends, without an answer.
    connect(reply, &QObject::destroyed, this, [this] {
        // A reply that ended in the usual way is destroyed at some point too; without this test
        // finished() would be emitted a second time.
        if (m_finished) return;
        m_error = QStringLiteral("The request was dropped before it ended");
        onFinished();
    });
}

// A request that could not be made starts out finished. m_reply stays null, so status() gives 0,
// failed() gives true, readAll() gives nothing and errorString() gives the stored text.
Reply::Reply(const QString& error) : m_error(error), m_finished(true), m_sent(false) {}

Reply::~Reply() {
    // Deleting a running reply aborts it.
    if (m_reply) {
        // Disconnecting first keeps the destroyed handler from calling onFinished() on a Reply
        // that is already being torn down.
        m_reply->disconnect(this);
        delete m_reply.data();
    }
}

void Reply::onFinished() {
    // Set before the signal, so that a slot asking isFinished() or waitForFinished() sees the
    // request as ended.
    m_finished = true;
    emit finished();
}

int Reply::status() const { return m_reply ? loaded().status(m_reply) : 0; }

bool Reply::failed() const { return !m_reply || loaded().failed(m_reply); }

QString Reply::errorString() const { return m_reply ? m_reply->errorString() : m_error; }

QByteArray Reply::readAll() { return m_reply ? m_reply->readAll() : QByteArray(); }

bool Reply::lengthGiven() const { return m_reply && loaded().lengthGiven(m_reply); }

void Reply::abort() {
    if (m_reply && !m_finished) loaded().abort(m_reply);
}

QCoro::Task<> Reply::waitForFinished() {
    if (m_finished) co_return;
    SignalWait finished(this, &Reply::finished);
    co_await finished;
}

Reply* Client::send(const Request& request) {
    QString why;
    Module* m = module(&why);
    if (!m) {
        logUnavailable(why);
        for (const FormPart& part : request.form) delete part.device; // the form would have taken them
        return new Reply(unavailable(why));
    }
    if (!m_access) m_access = m->createAccess(this);
    QIODevice* reply = m->send(m_access, request.url, request.verb, request.headers,
                               request.body ? &*request.body : nullptr, request.form.isEmpty() ? nullptr : &request.form);
    return new Reply(reply);
}

QStringList connectionKinds() {
    QString why;
    Module* m = module(&why);
    if (!m) {
        // Nothing can tell; a request will find out.
        logUnavailable(why);
        return {QStringLiteral("other")};
    }
    QStringList kinds;
    m->connectionKinds(&kinds);
    return kinds;
}

QCoro::Task<QStringList> lookupHost(QString host) {
    QString why;
    Module* m = module(&why);
    if (!m) {
        logUnavailable(why);
        co_return QStringList{};
    }
    // The callback holds its own reference, so the promise stays alive if this coroutine is
    // destroyed before the lookup answers.
    auto promise = std::make_shared<QPromise<QStringList>>();
    QFuture<QStringList> future = promise->future();
    promise->start();
    m->lookupHost(host, [promise](const QStringList& addresses) {
        promise->addResult(addresses);
        promise->finish();
    });
    co_await future;
    co_return future.resultCount() > 0 ? future.result() : QStringList{};
}

} // namespace net
