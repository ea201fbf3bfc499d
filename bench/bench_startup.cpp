// Start-up: how long the application takes from process start to its first painted window,
// against a bare Qt Widgets window (built beside the benchmarks) started the same way, in turns.
// Two cases: an empty data folder (the sign-in screen) and a stored session (straight into the
// shop). Each run gets a fresh copy of its data folder. Prints medians, the ratio and the
// resident memory two seconds after the first frame. A run that shows no window within 20 s is
// reported with the program's name, how it ended and the last lines it wrote.
#include "bench_headless.h"
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/json.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run {
    double firstFrameMs = -1;
    double rssMb = -1;
    QString ending;       // for a run without a window: how the program ended, or that it did not
    QByteArray lastLines; // and the end of what it wrote on stderr
};

double residentMb(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files)) QFile::copy(from + '/' + name, to + '/' + name);
}

Run startOnce(const QString& program, const QString& dataTemplate, const QString& backendUrl) {
    QTemporaryDir dir;
    if (!dataTemplate.isEmpty()) copyFolder(dataTemplate, dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QRD_FIRST_FRAME_PROBE"), QStringLiteral("1"));
    env.insert(QStringLiteral("QRD_DATA_DIR"), dir.path());
    env.insert(QStringLiteral("QRD_SETTINGS_FILE"), dir.filePath(QStringLiteral("settings.json")));
    env.insert(QStringLiteral("QRD_BACKEND_URL"), backendUrl);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));

    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    Run run;
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    QByteArray out, err;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < 20000) {
        if (p.waitForReadyRead(50)) out += p.readAllStandardOutput();
        err += p.readAllStandardError();
        err = err.right(4000); // only its end is shown
        if (out.contains("first-frame\n")) {
            run.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    if (run.firstFrameMs >= 0) {
        QThread::msleep(2000);
        run.rssMb = residentMb(p.processId());
    } else {
        if (p.state() != QProcess::NotRunning)
            run.ending = QStringLiteral("still running after 20 s");
        else if (p.error() == QProcess::FailedToStart)
            run.ending = QStringLiteral("did not start: ") + p.errorString();
        else if (p.exitStatus() == QProcess::CrashExit)
            run.ending = QStringLiteral("crashed");
        else
            run.ending = QStringLiteral("exited with %1").arg(p.exitCode());
        run.lastLines = err + p.readAllStandardError();
    }
    p.kill();
    p.waitForFinished(5000);
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A data folder holding a staff session that the backend accepts, as a shop's till has after
// the first sign-in: the application resumes it without signing in and goes on to the shop's
// home frame once the backend has confirmed the account.
bool storedSession(TestServer& server, const QString& folder) {
    Settings::instance().set(QStringLiteral("backend_url"), server.baseUrl());
    ApiService& api = ApiService::instance();
    signInAsOwner(server, QStringLiteral("owner-1"));
    const Json staff{{"accountType", "staff"},      {"parentId", nullptr},
                     {"branchId", "owner-1"},        {"shopName", "Vision Hub"},
                     {"email", "till@vision.test"},  {"shopContactNumber", "0300"},
                     {"password", "till-secret-1"},
                     {"subscription", R"({"permissions":{"POS":true},"joiningDate":"2026-12-01T09:00:00.000"})"}};
    const ApiResponse created = QCoro::waitFor(api.post(QStringLiteral("/api/users"), staff, OfflineFallback::Skip));
    signOutCredentials();
    const ApiResponse login = QCoro::waitFor(
        api.post(QStringLiteral("/api/users/login"), Json{{"email", "till@vision.test"}, {"password", "till-secret-1"}},
                 OfflineFallback::Skip));
    const QString staffId = json::text(created.data.value("data", Json::object()), "id");
    const QString token = json::text(login.data, "token");
    if (!created.ok() || !login.ok() || staffId.isEmpty() || token.isEmpty()) return false;

    QFile tokenFile(folder + QStringLiteral("/staff_session.token"));
    if (!tokenFile.open(QIODevice::WriteOnly) || tokenFile.write(token.toUtf8()) < 0) return false;
    tokenFile.close();
    Preferences::useFile(folder + QStringLiteral("/preferences.sqlite"));
    Preferences& p = Preferences::instance();
    const bool ok = p.setString(QLatin1String(prefkeys::uid), staffId) &&
                    p.setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1")) &&
                    p.setString(QLatin1String(prefkeys::ownerId), QStringLiteral("owner-1")) &&
                    p.setString(QLatin1String(prefkeys::accountType), QStringLiteral("staff")) &&
                    p.setString(QLatin1String(prefkeys::shopName), QStringLiteral("Vision Hub"));
    Preferences::useFile(folder + QStringLiteral("/../closed.sqlite"));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "the local backend did not start\n");
        return 1;
    }
    QTemporaryDir work;
    const QString session = work.filePath(QStringLiteral("session"));
    QDir().mkpath(session);
    if (!storedSession(server, session)) {
        std::fprintf(stderr, "the stored session could not be written\n");
        return 1;
    }
    const QString appBin = testpaths::appBin();
    const QString bareBin = testpaths::bareWindowBin();

    std::printf("Start-up to the first painted window, median of %d runs each (alternating)\n", rounds);
    int failures = 0;
    struct Case {
        const char* name;
        QString data;
    } cases[] = {{"sign-in screen (empty data folder)", QString()}, {"stored session (home frame)", session}};
    for (const Case& c : cases) {
        std::vector<double> appMs, bareMs, appRss, bareRss;
        for (int i = 0; i < rounds; ++i) {
            const Run a = startOnce(appBin, c.data, server.baseUrl());
            const Run b = startOnce(bareBin, QString(), server.baseUrl());
            bool shown = true;
            for (const auto& [run, program] : {std::pair{&a, &appBin}, std::pair{&b, &bareBin}}) {
                if (run->firstFrameMs >= 0) continue;
                shown = false;
                std::fprintf(stderr,
                             "%s: run %d of %s showed no window within 20 s (%s); the end of its log:\n%s\n",
                             c.name, i + 1, qPrintable(*program), qPrintable(run->ending),
                             run->lastLines.right(1500).constData());
            }
            if (!shown) return 1;
            appMs.push_back(a.firstFrameMs);
            bareMs.push_back(b.firstFrameMs);
            appRss.push_back(a.rssMb);
            bareRss.push_back(b.rssMb);
        }
        const double ma = median(appMs), mb = median(bareMs), ratio = ma / mb;
        const bool met = ratio <= 1.3 && ma <= 300;
        failures += met ? 0 : 1;
        std::printf("%s\n  application %.0f ms (%.0f-%.0f), bare window %.0f ms (%.0f-%.0f), ratio %.2f"
                    " (goal at most 1.30 and 300 ms) %s\n  resident memory after 2 s: application %.0f MB,"
                    " bare window %.0f MB\n",
                    c.name, ma, *std::min_element(appMs.begin(), appMs.end()),
                    *std::max_element(appMs.begin(), appMs.end()), mb,
                    *std::min_element(bareMs.begin(), bareMs.end()),
                    *std::max_element(bareMs.begin(), bareMs.end()), ratio, met ? "met" : "MISSED",
                    median(appRss), median(bareRss));
    }
    return failures ? 2 : 0;
}
