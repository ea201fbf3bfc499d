#pragma once

// The few things a test must be able to replace: the clock, UUIDs, the connectivity probe,
// the host resolver, the URL launcher, file and folder dialogs, the print/share service, the
// sound player and the time-outs. Each has a real default; tests install fakes.
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>

class QPagedPaintDevice;

namespace seams {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const { return QDateTime::currentDateTime(); }
    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
};

class UuidSource {
public:
    virtual ~UuidSource() = default;
    virtual QString v4();
};

// Answers the machine's connection kinds ("wifi", "ethernet", "mobile", "other"), or a list
// holding "none" when there is no connection.
class ConnectivityProbe {
public:
    virtual ~ConnectivityProbe() = default;
    virtual QStringList connectionKinds();
};

class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Addresses of host, as texts; empty on failure.
    virtual QCoro::Task<QStringList> lookup(const QString& host);
};

class Launcher {
public:
    virtual ~Launcher() = default;
    virtual bool openUrl(const QUrl& url);
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // Each answers the chosen path(s), or empty when cancelled. The default (no window
    // toolkit loaded) cancels; the UI layer installs the real dialogs.
    virtual QCoro::Task<QString> saveFile(const QString& caption, const QString& suggestedPath, const QString& filter);
    virtual QCoro::Task<QStringList> openFiles(const QString& caption, const QString& filter, bool multiple);
    virtual QCoro::Task<QString> pickFolder(const QString& caption);
};

// A page format for the print dialog: width, height and four margins, in millimetres.
struct PageFormat {
    double widthMm = 210.0;
    double heightMm = 297.0;
    double marginLeftMm = 0, marginTopMm = 0, marginRightMm = 0, marginBottomMm = 0;
};

// What became of a document handed to the system.
struct SharedFile {
    QString path;        // where it was written; empty when it could not be written
    bool opened = false; // a program of the system took it
    QString error;       // why it was not written or not opened
};

class PrintService {
public:
    virtual ~PrintService() = default;
    // Shows the print dialog; paint draws the document onto the chosen printer. Answers true
    // when something was printed, false when cancelled.
    virtual QCoro::Task<bool> print(const PageFormat& format, const QString& jobName,
                                    std::function<bool(QPagedPaintDevice*)> paint);
    // Hands the document to the system: on the desktop, writes it under fileName into a folder
    // of this user's alone (never a name another user could foresee in the shared temporary
    // folder) and opens it in the default viewer through the launcher.
    virtual QCoro::Task<SharedFile> share(const QByteArray& bytes, const QString& fileName);
};

class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& assetPath);
};

// Starting another program and leaving this one (the update installer). Tests replace it so
// that nothing is ever run.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Whether this platform can run the installer file at path.
    virtual bool canRun(const QString& path);
    // Starts program with args as a separate process and answers once it has started; false
    // (and the reason in *error) when it did not start.
    virtual bool startDetached(const QString& program, const QStringList& args, QString* error);
    // Ends the application with the exit code.
    virtual void exitApplication(int code);
};

Clock& clock();
UuidSource& uuid();
ConnectivityProbe& connectivity();
HostResolver& resolver();
Launcher& launcher();
FileDialogs& dialogs();
PrintService& printService();
SoundPlayer& sound();
ProcessRunner& processes();

void setClock(std::unique_ptr<Clock> c);
void setUuid(std::unique_ptr<UuidSource> u);
void setConnectivity(std::unique_ptr<ConnectivityProbe> p);
void setResolver(std::unique_ptr<HostResolver> r);
void setLauncher(std::unique_ptr<Launcher> l);
void setDialogs(std::unique_ptr<FileDialogs> d);
void setPrintService(std::unique_ptr<PrintService> p);
void setSound(std::unique_ptr<SoundPlayer> s);
void setProcesses(std::unique_ptr<ProcessRunner> p);

// Named time-outs ("api.connect", "api.receive", "whatsapp.send", ...). The caller gives the
// real value; a test may override any name.
std::chrono::milliseconds timeout(const QString& name, std::chrono::milliseconds real);
void setTimeout(const QString& name, std::chrono::milliseconds value);
void clearTimeouts();

// Puts every seam back to its real default.
void resetAll();

} // namespace seams
