/*
 * Keeps one replaceable object per service type, along with the real behaviour most of them fall
 * back on. An accessor such as clock() goes through get(), which fills an empty slot with the
 * plain base class; a setter puts another object into the same slot, and a reset empties it so
 * that the next access builds the default again. Replacing or resetting destroys the old object,
 * so a reference from an accessor must not be kept across either. Time-outs work differently: a
 * table holds only the overridden names.
 */
#include "core/seams.h"
#include "core/seam_timers.h"
#include "core/private_files.h"
#include "platform/net.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

namespace seams {

QString UuidSource::v4() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QStringList ConnectivityProbe::connectionKinds() { return net::connectionKinds(); }

QCoro::Task<QStringList> HostResolver::lookup(const QString& host) { return net::lookupHost(host); }

bool Launcher::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

QCoro::Task<QString> FileDialogs::saveFile(const QString&, const QString&, const QString&) { co_return QString(); }
QCoro::Task<QStringList> FileDialogs::openFiles(const QString&, const QString&, bool) { co_return QStringList(); }
QCoro::Task<QString> FileDialogs::pickFolder(const QString&) { co_return QString(); }

// Without a real print service nothing is printed: the paint callback is dropped uncalled and the
// answer is the same as for a cancelled dialog.
QCoro::Task<bool> PrintService::print(const PageFormat&, const QString&, std::function<bool(QPagedPaintDevice*)>) {
    co_return false;
}

QCoro::Task<SharedFile> PrintService::share(const QByteArray& bytes, const QString& fileName) {
    SharedFile out;
    QString error;
    out.path = privatefiles::writeTemporary(fileName, bytes, &error);
    if (out.path.isEmpty()) {
        out.error = error;
        co_return out;
    }
    // Goes through launcher() so that a replaced Launcher also catches documents opened from here.
    // The path stays set when opening fails, which lets the caller tell "written but not opened"
    // from "not written".
    out.opened = launcher().openUrl(QUrl::fromLocalFile(out.path));
    if (!out.opened) out.error = QStringLiteral("no program opened it");
    co_return out;
}

void SoundPlayer::play(const QString&) {}

bool ProcessRunner::canRun(const QString& path) {
#ifdef Q_OS_WIN
    // Judges by the name alone, in any letter case: "Setup.EXE" passes, "setup.msi" does not, and
    // the file need not exist.
    return path.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive);
#else
    Q_UNUSED(path);
    return false; // the installer is a Windows program
#endif
}

bool ProcessRunner::startDetached(const QString& program, const QStringList& args, QString* error) {
    // An object rather than the static call, because errorString() is needed after a failure. The
    // started program is detached, so it outlives this local.
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    if (process.startDetached()) return true;
    if (error) *error = process.errorString();
    return false;
}

namespace {
class QtTimer : public Timer {
public:
    QtTimer() {
        m_timer.setSingleShot(true);
        // onTimeout is read when the timer fires, so it may be assigned after creation, and an
        // unset one is skipped. The connection ends with m_timer, so the captured this cannot
        // outlive the object.
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (onTimeout) onTimeout();
        });
    }
    void start(std::chrono::milliseconds wait) override { m_timer.start(wait); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};
} // namespace

std::unique_ptr<Timer> TimerFactory::create() { return std::make_unique<QtTimer>(); }

// Only asks the event loop to leave: the call returns, and code after it in the caller still runs.
void ProcessRunner::exitApplication(int code) { QCoreApplication::exit(code); }

namespace {
// One static pointer per type T, made on first call, so the slots do not depend on the
// initialisation order of other globals.
template <typename T> std::unique_ptr<T>& slot() {
    static std::unique_ptr<T> p;
    return p;
}
template <typename T> T& get() {
    auto& p = slot<T>();
    // Needs T to be default-constructible and not abstract, since the base class itself serves as
    // the default.
    if (!p) p = std::make_unique<T>();
    return *p;
}
QHash<QString, std::chrono::milliseconds>& timeouts() {
    static QHash<QString, std::chrono::milliseconds> t;
    return t;
}
} // namespace

Clock& clock() { return get<Clock>(); }
UuidSource& uuid() { return get<UuidSource>(); }
ConnectivityProbe& connectivity() { return get<ConnectivityProbe>(); }
HostResolver& resolver() { return get<HostResolver>(); }
Launcher& launcher() { return get<Launcher>(); }
FileDialogs& dialogs() { return get<FileDialogs>(); }
PrintService& printService() { return get<PrintService>(); }
SoundPlayer& sound() { return get<SoundPlayer>(); }
ProcessRunner& processes() { return get<ProcessRunner>(); }
TimerFactory& timers() { return get<TimerFactory>(); }
// Empties only the factory's slot; timers already created belong to their holders and keep
// running.
void resetTimers() { slot<TimerFactory>().reset(); }

// Here and in the setters below, a null pointer acts like a reset: the next access builds the
// default.
void setClock(std::unique_ptr<Clock> c) { slot<Clock>() = std::move(c); }
void setUuid(std::unique_ptr<UuidSource> u) { slot<UuidSource>() = std::move(u); }
void setConnectivity(std::unique_ptr<ConnectivityProbe> p) { slot<ConnectivityProbe>() = std::move(p); }
void setResolver(std::unique_ptr<HostResolver> r) { slot<HostResolver>() = std::move(r); }
void setLauncher(std::unique_ptr<Launcher> l) { slot<Launcher>() = std::move(l); }
void setDialogs(std::unique_ptr<FileDialogs> d) { slot<FileDialogs>() = std::move(d); }
void setPrintService(std::unique_ptr<PrintService> p) { slot<PrintService>() = std::move(p); }
void setSound(std::unique_ptr<SoundPlayer> s) { slot<SoundPlayer>() = std::move(s); }
void setProcesses(std::unique_ptr<ProcessRunner> p) { slot<ProcessRunner>() = std::move(p); }
void setTimers(std::unique_ptr<TimerFactory> t) { slot<TimerFactory>() = std::move(t); }

std::chrono::milliseconds timeout(const QString& name, std::chrono::milliseconds real) {
    // After setTimeout("api.connect", 50ms), asking for "api.connect" with a real value of 10s
    // gives 50ms; a name without an override gives back the caller's value.
    return timeouts().value(name, real);
}
void setTimeout(const QString& name, std::chrono::milliseconds value) { timeouts().insert(name, value); }
void clearTimeouts() { timeouts().clear(); }

// Every slot is named by hand, so a new seam needs its own line here, or a fake installed by one
// test would reach the next.
void resetAll() {
    slot<Clock>().reset();
    slot<UuidSource>().reset();
    slot<ConnectivityProbe>().reset();
    slot<HostResolver>().reset();
    slot<Launcher>().reset();
    slot<FileDialogs>().reset();
    slot<PrintService>().reset();
    slot<SoundPlayer>().reset();
    slot<ProcessRunner>().reset();
    resetTimers();
    clearTimeouts();
}

} // namespace seams
