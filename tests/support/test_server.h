#pragma once

#include <QHash>
#include <QProcess>
#include <QString>
#include <functional>
#include <memory>

// Starts the local backend (in-memory database, test control paths) on a free port of
// 127.0.0.1 for one test, and stops it at the end.
class TestServer {
public:
    TestServer();
    ~TestServer();
    // Starts the server; false when it ended or did not come up within `waitMs`, a guard against
    // a hang that allows for a busy machine (a database of many records takes a while too: the
    // list projections are built from them the first time).
    bool start(const QStringList& extraArgs = {}, int waitMs = 180000);
    void stop();
    // Ends the server at once (SIGKILL), as a crash would: nothing is flushed or finished.
    void kill();
    bool isRunning() const;

    quint16 port() const { return m_port; }
    // The server process's id; 0 when it is not running.
    qint64 processId() const;
    // The server's peak resident memory (VmHWM of /proc/<pid>/status) in KB; -1 when unknown.
    qint64 peakMemoryKb() const;
    // The server's resident memory now (VmRSS) in KB; -1 when unknown.
    qint64 residentMemoryKb() const;
    // Starts the peak over from the memory resident now (writes "5" to /proc/<pid>/clear_refs).
    bool resetPeakMemory();
    // Starts the next servers without the test control paths, as the shop's own server runs
    // (their log, faults, clock and activity report are then missing).
    void setTestControl(bool on) { m_testControl = on; }
    // Runs in the server's process before it starts, from the next start on (e.g. setrlimit).
    void setBeforeStart(std::function<void()> setUp) { m_beforeStart = std::move(setUp); }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    // Test control: POST /__control/reset and friends (blocking, for test set-up).
    bool reset();
    // Makes the next `times` requests to method+path (path without query; "*" any method)
    // answer `status`, wait `delayMs` first, or drop the connection.
    bool fault(const QString& method, const QString& path, int status, int delayMs = 0, bool drop = false,
               int times = -1);
    // The backend's test clock: moves its now forward by `seconds` (token lives, expiry checks,
    // stamped times); 0 returns it to the real clock, as a reset does.
    bool advanceClock(int seconds);
    // An ID token of the Firebase stand-in for the account `uid` (made when missing). Without a
    // user record that account is the owner of its own shop, `uid`. Cached until the next reset.
    QString tokenFor(const QString& uid);
    // Requests the server received, as JSON text of a list of {method, path, query, body, headers}.
    QByteArray requestLog();
    // What the server wrote to its standard error (its log) since it was last started, the part
    // written before a stop included.
    QByteArray errorOutput();
    // Any control call: method, path under /__control/, JSON body; answers the body.
    QByteArray control(const QByteArray& method, const QString& path, const QByteArray& body = {},
                       int* status = nullptr);

private:
    std::unique_ptr<QProcess> m_proc;
    std::function<void()> m_beforeStart;
    quint16 m_port = 0;
    bool m_testControl = true;
    QHash<QString, QString> m_tokens;
    QByteArray m_errors;
};

// A port on 127.0.0.1 on which nothing listens.
quint16 closedPort();

// A server that accepts connections and never answers.
class StallServer {
public:
    StallServer();
    ~StallServer();
    quint16 port() const;
    QString baseUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
