// The update check against the local backend: manifest, version comparison, the dialog's phases,
// the download into a private folder and its signature check. Nothing is ever started: the
// process seam records what would have run.
#include "core/seams.h"
#include "core/settings.h"
#include "services/auto_updater.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "ui/shell/update_dialog.h"
#include "ui/widgets/file_handover.h"

#include <QApplication>
#include <QCoroTask>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <openssl/evp.h>
#include <openssl/pem.h>

namespace {

class FakeProcesses : public seams::ProcessRunner {
public:
    bool runnable = true;
    QStringList started; // program paths
    QStringList args;
    QByteArray startedBytes; // the file's content when it was started
    QList<int> exits;
    bool canRun(const QString&) override { return runnable; }
    bool startDetached(const QString& program, const QStringList& arguments, QString*) override {
        started << program;
        args = arguments;
        QFile f(program);
        if (f.open(QIODevice::ReadOnly)) startedBytes = f.readAll();
        return true;
    }
    void exitApplication(int code) override { exits << code; }
};

class FakeLauncher : public seams::Launcher {
public:
    QList<QUrl> opened;
    bool fails = false; // a system with no program for the folder
    bool openUrl(const QUrl& url) override {
        opened << url;
        return !fails;
    }
};

// An Ed25519 key pair made for the test run.
struct SigningKey {
    EVP_PKEY* key = nullptr;
    SigningKey() { key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"); }
    ~SigningKey() { EVP_PKEY_free(key); }
    QString publicKeyBase64() const {
        unsigned char raw[32];
        size_t len = sizeof raw;
        EVP_PKEY_get_raw_public_key(key, raw, &len);
        return QString::fromLatin1(QByteArray(reinterpret_cast<char*>(raw), int(len)).toBase64());
    }
    QByteArray sign(const QByteArray& data) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        unsigned char sig[64];
        size_t len = sizeof sig;
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.constData()),
                       size_t(data.size()));
        EVP_MD_CTX_free(ctx);
        return QByteArray(reinterpret_cast<char*>(sig), int(len));
    }
};

QByteArray installerBytes(int size) {
    QByteArray out(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 131 + 7) % 251);
    return out;
}

UpdateDialog* openUpdateDialog() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<UpdateDialog*>(w); d && d->isVisible()) return d;
    return nullptr;
}

} // namespace

class TestAutoUpdater : public QObject {
    Q_OBJECT
    TestServer server;
    SigningKey signer;
    std::unique_ptr<AppFixture> fx;
    FakeProcesses* processes = nullptr;
    FakeLauncher* launcher = nullptr;
    std::unique_ptr<QWidget> frame;

    QString fileUrl(const QString& name) const {
        return server.baseUrl() + QStringLiteral("/updates/files/") + name;
    }

    // Serves a manifest (a JSON value, or raw text) and files.
    bool serve(const Json& body) {
        int status = 0;
        server.control("POST", QStringLiteral("updates"), json::dumpBytes(body), &status);
        return status == 200;
    }
    bool serveInstaller(const QByteArray& bytes, const QByteArray& signature, Json extra = Json::object()) {
        Json files = Json::object();
        files["setup.exe"] = bytes.toBase64().toStdString();
        if (!signature.isNull()) files["setup.exe.sig"] = signature.toBase64().toStdString();
        extra["files"] = files;
        return serve(extra);
    }
    Json manifest(const QString& version, const QString& url) const {
        return Json{{"version", version.toStdString()},
                    {"download_url", url.toStdString()},
                    {"release_notes", "Faster receipts."}};
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // The run's download folder outlives the application for the installer; a test run clears it.
    void cleanupTestCase() { QDir(AutoUpdater::privateDownloadDir()).removeRecursively(); }

    void init() {
        fx = std::make_unique<AppFixture>();
        QVERIFY(server.reset());
        Settings::instance().set(QStringLiteral("update_manifest_url"),
                                 server.baseUrl() + QStringLiteral("/updates/version.json"));
        Settings::instance().set(QStringLiteral("update_public_key"), signer.publicKeyBase64());
        auto p = std::make_unique<FakeProcesses>();
        processes = p.get();
        seams::setProcesses(std::move(p));
        auto l = std::make_unique<FakeLauncher>();
        launcher = l.get();
        seams::setLauncher(std::move(l));
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
        frame = std::make_unique<QWidget>();
        frame->resize(800, 600);
        frame->show();
    }

    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<UpdateDialog*>(w)) delete w;
        frame.reset();
        fx.reset();
    }

    // ---- Version comparison ------------------------------------------------------------

    void versionComparison_data() {
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("latest");
        QTest::addColumn<bool>("newer");
        QTest::newRow("missing third part counts as 0") << "1.2"
                                                        << "1.2.1" << true;
        QTest::newRow("numbers, not text") << "1.10.0"
                                           << "1.9.9" << false;
        QTest::newRow("numbers, not text (up)") << "1.9.9"
                                                << "1.10.0" << true;
        QTest::newRow("equal") << "2.0.0"
                               << "2.0.0" << false;
        QTest::newRow("installed has extra parts") << "1.0.0.5"
                                                   << "1.0.0" << false;
        QTest::newRow("latest has a zero extra part") << "1.2.3"
                                                      << "1.2.3.0" << false;
        QTest::newRow("patch") << "1.0.0"
                               << "1.0.1" << true;
        QTest::newRow("older latest") << "1.4.2"
                                      << "1.4.1" << false;
        QTest::newRow("major") << "1.9"
                               << "2" << true;
        QTest::newRow("leading zeros are decimal") << "01.2"
                                                   << "1.2" << false;
        QTest::newRow("unreadable part is 0") << "1.5+3"
                                              << "1.1" << true;
        QTest::newRow("empty part is 0") << "1..2"
                                         << "1.0.3" << true;
        QTest::newRow("prefixed part is 0") << "v1.2"
                                            << "1.2" << true;
        QTest::newRow("hexadecimal is not read") << "1.0"
                                                 << "1.0x10" << false;
        QTest::newRow("empty latest") << "1.0.0"
                                      << "" << false;
        QTest::newRow("empty installed") << ""
                                         << "0.0.1" << true;
    }
    void versionComparison() {
        QFETCH(QString, installed);
        QFETCH(QString, latest);
        QFETCH(bool, newer);
        QCOMPARE(AutoUpdater::_isVersionNewer(installed, latest), newer);
    }

    // ---- The check ---------------------------------------------------------------------

    void newerVersionOpensTheDialog() {
        QCoreApplication::setApplicationVersion(QStringLiteral("1.2"));
        QVERIFY(serve(Json{
            {"manifest",
             {{"version", "1.2.1"}, {"download_url", fileUrl(QStringLiteral("setup.exe")).toStdString()}}}}));
        UpdateDialog::checkForUpdates(frame.get());
        QTRY_VERIFY(openUpdateDialog());
        UpdateDialog* dialog = openUpdateDialog();
        QCOMPARE(dialog->phase(), UpdateDialog::Phase::Idle);
        QCOMPARE(dialog->releaseNotesText(),
                 QStringLiteral("General bug fixes and performance improvements."));
        QVERIFY(dialog->updateButton()->isVisible());
        QVERIFY(dialog->remindButton()->isVisible());
        QVERIFY(!dialog->progressBar()->isVisible());
        QStringList badges;
        for (auto* l : dialog->findChildren<QLabel*>(QStringLiteral("versionBadge")))
            badges << l->text();
        QCOMPARE(badges.size(), 2);
        QVERIFY(badges[0].contains(QStringLiteral("Current: ")) &&
                badges[0].contains(QStringLiteral(">v1.2<")));
        QVERIFY(badges[1].contains(QStringLiteral("Latest: ")) &&
                badges[1].contains(QStringLiteral(">v1.2.1<")));
        // "Remind Me Later" closes it; Escape does not.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        dialog->remindButton()->click();
        QTRY_VERIFY(!openUpdateDialog());
    }

    void noDialog_data() {
        QTest::addColumn<QByteArray>("manifest"); // raw body
        QTest::addColumn<QString>("log");         // expected failure line prefix, or empty
        const QByteArray url = fileUrl(QStringLiteral("setup.exe")).toUtf8();
        QTest::newRow("no download_url") << QByteArray(R"({"version":"9.0.0"})") << QString();
        QTest::newRow("empty download_url")
            << QByteArray(R"({"version":"9.0.0","download_url":""})") << QString();
        QTest::newRow("no version") << QByteArray(R"({"download_url":")" + url + R"("})") << QString();
        QTest::newRow("same version")
            << QByteArray(R"({"version":"1.0.0","download_url":")" + url + R"("})") << QString();
        QTest::newRow("older version")
            << QByteArray(R"({"version":"0.9.9","download_url":")" + url + R"("})") << QString();
        const QString failed = QStringLiteral("❌ Update check failed: ");
        QTest::newRow("text body") << QByteArray(R"("9.9.9")") << failed;
        QTest::newRow("not JSON") << QByteArray("<html>") << failed;
        QTest::newRow("a list") << QByteArray("[]") << failed;
        QTest::newRow("version of another kind")
            << QByteArray(R"({"version":9,"download_url":")" + url + R"("})") << failed;
        QTest::newRow("notes of another kind")
            << QByteArray(R"({"version":"9.0","download_url":")" + url + R"(","release_notes":["x"]})")
            << failed;
    }
    void noDialog() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, log);
        QVERIFY(serve(Json{{"manifest_text", manifest.toStdString()}}));
        LogCapture capture;
        int shown = 0;
        QCoro::waitFor(
            AutoUpdater::checkForUpdates(frame.get(), [&](QObject*, const QString&, const QString&,
                                                          const QString&, const QString&) { ++shown; }));
        QCOMPARE(shown, 0);
        if (log.isEmpty())
            QVERIFY(!capture.containsPrefix(QStringLiteral("❌")));
        else
            QVERIFY2(capture.containsPrefix(log), qPrintable(capture.lines().join('\n')));
    }

    void unreachableManifestOnlyLogs_data() {
        QTest::addColumn<int>("status"); // 0: closed port
        QTest::newRow("closed port") << 0;
        QTest::newRow("status 404") << 404;
        QTest::newRow("status 500") << 500;
    }
    void unreachableManifestOnlyLogs() {
        QFETCH(int, status);
        if (status == 0)
            Settings::instance().set(
                QStringLiteral("update_manifest_url"),
                QStringLiteral("http://127.0.0.1:%1/updates/version.json").arg(closedPort()));
        else
            QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/updates/version.json"), status));
        LogCapture capture;
        UpdateDialog::checkForUpdates(frame.get());
        QTRY_VERIFY(capture.containsPrefix(QStringLiteral("❌ Update check failed: ")));
        QVERIFY(!openUpdateDialog());
    }

    void hiddenFrameGetsNoDialog() {
        QVERIFY(serve(
            Json{{"manifest", manifest(QStringLiteral("9.9.9"), fileUrl(QStringLiteral("setup.exe")))}}));
        frame->hide();
        // As UpdateDialog::checkForUpdates runs it, with a look at the moment the dialog would open.
        bool reached = false;
        UpdateDialog* shown = nullptr;
        AutoUpdater::checkForUpdates(frame.get(), [&](QObject* context, const QString& current, const QString& latest,
                                                      const QString& url, const QString& notes) {
            reached = true;
            shown = UpdateDialog::_showUpdateDialog(context, current, latest, url, notes);
        });
        QTRY_VERIFY(reached);
        QVERIFY(!shown);
        QVERIFY(!openUpdateDialog());
        int reads = 0;
        for (const auto& entry : Json::parse(server.requestLog().toStdString()))
            if (entry["path"] == "/updates/version.json") ++reads;
        QCOMPARE(reads, 1);
    }

    // ---- Download, verification, start -------------------------------------------------

    void verifiedInstallerStartsWithProgress() {
        // Chunks further apart than Qt's progress signals, which come at most every 100 ms or so.
        const QByteArray bytes = installerBytes(1024 * 1024 + 123);
        QVERIFY(serveInstaller(bytes, signer.sign(bytes),
                               Json{{"chunk_size", 128 * 1024}, {"chunk_delay_ms", 150}}));
        UpdateDialog dialog(frame.get(), QStringLiteral("1.0.0"), QStringLiteral("9.9.9"),
                            fileUrl(QStringLiteral("setup.exe")), QStringLiteral("Faster receipts."));
        dialog.show();
        QList<double> progress;
        QStringList percents;
        connect(&dialog, &UpdateDialog::progressChanged, this, [&](double f) {
            progress << f;
            percents << dialog.statusText();
        });
        dialog.updateButton()->click();
        QCOMPARE(dialog.phase(), UpdateDialog::Phase::Downloading);
        QVERIFY(!dialog.updateButton()->isVisible());
        QVERIFY(!dialog.remindButton()->isVisible());
        QVERIFY(dialog.progressBar()->isVisible());
        dialog.close(); // no way to close it while downloading
        QVERIFY(dialog.isVisible());

        QTRY_COMPARE_WITH_TIMEOUT(processes->started.size(), 1, 15000);
        // Fractions only grow, some arrive on the way, the last is the whole file.
        QVERIFY2(std::any_of(progress.begin(), progress.end(), [](double f) { return f > 0.0 && f < 1.0; }),
                 qPrintable(QString::number(progress.size())));
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QCOMPARE(progress.last(), 1.0);
        QCOMPARE(percents.last(), QStringLiteral("100%"));
        QVERIFY(percents.contains(QStringLiteral("0%")));

        // The very file that was verified, in a folder of this run that only this user can use.
        const QString path = processes->started.first();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("QuorvelRidazu_Setup_Update.exe"));
        const QFileInfo folder(QFileInfo(path).absolutePath());
        QVERIFY(folder.absoluteFilePath() != QFileInfo(QDir::tempPath()).absoluteFilePath());
        QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                         QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(processes->startedBytes, bytes);
        QCOMPARE(processes->args, (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART"}));
        QCOMPARE(processes->exits, QList<int>{0});
        QFile::remove(path);
    }

    void unverifiedInstallerNeverStarts_data() {
        QTest::addColumn<QString>("problem");
        QTest::addColumn<QString>("error");
        QTest::newRow("signature of other bytes")
            << "other"
            << "The update could not be verified: the signature does not match the downloaded file";
        QTest::newRow("no signature file") << "missing"
                                           << "The update could not be verified: no signature (404)";
        QTest::newRow("garbled signature")
            << "garbled"
            << "The update could not be verified: the signature is not readable";
        QTest::newRow("another key")
            << "key"
            << "The update could not be verified: the signature does not match the downloaded file";
        QTest::newRow("no key set") << "nokey"
                                    << "The update could not be verified: no update signing key is set";
        QTest::newRow("unusable key")
            << "badkey"
            << "The update could not be verified: the update signing key is not an Ed25519 public key";
    }
    void unverifiedInstallerNeverStarts() {
        QFETCH(QString, problem);
        QFETCH(QString, error);
        const QByteArray bytes = installerBytes(300 * 1024);
        QByteArray signature = signer.sign(bytes);
        if (problem == QLatin1String("other")) signature = signer.sign(bytes + "tampered");
        if (problem == QLatin1String("missing")) signature = QByteArray();
        if (problem == QLatin1String("garbled")) signature = "not a signature";
        if (problem == QLatin1String("key"))
            Settings::instance().set(QStringLiteral("update_public_key"), SigningKey().publicKeyBase64());
        if (problem == QLatin1String("nokey"))
            Settings::instance().set(QStringLiteral("update_public_key"), QString());
        if (problem == QLatin1String("badkey"))
            Settings::instance().set(QStringLiteral("update_public_key"), QStringLiteral("AAAA"));
        QVERIFY(serveInstaller(bytes, signature));

        UpdateDialog dialog(frame.get(), QStringLiteral("1.0.0"), QStringLiteral("9.9.9"),
                            fileUrl(QStringLiteral("setup.exe")), QString());
        dialog.show();
        dialog.updateNow();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.phase(), UpdateDialog::Phase::Error, 10000);
        QCOMPARE(dialog.errorText(), error);
        QCOMPARE(dialog.statusText(), QStringLiteral("Error: ") + error);
        QVERIFY(processes->started.isEmpty());
        QVERIFY(processes->exits.isEmpty());
        QVERIFY(launcher->opened.isEmpty());
        // Nothing unverified is left behind to be started by anyone.
        QVERIFY(!QFile::exists(AutoUpdater::privateDownloadDir() +
                               QStringLiteral("/QuorvelRidazu_Setup_Update.exe")));
        QVERIFY(dialog.updateButton()->isVisible());
        QVERIFY(dialog.remindButton()->isVisible());

        // Once the right file is served, "Update Now" tries again and goes through.
        Settings::instance().set(QStringLiteral("update_public_key"), signer.publicKeyBase64());
        QVERIFY(serveInstaller(bytes, signer.sign(bytes)));
        dialog.updateButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(processes->started.size(), 1, 10000);
        QCOMPARE(processes->startedBytes, bytes);
    }

    void failedDownloadShowsTheError_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("server error") << 500 << "Download failed with status 500";
        QTest::newRow("not found") << 404 << "Download failed with status 404";
    }
    void failedDownloadShowsTheError() {
        QFETCH(int, status);
        QFETCH(QString, error);
        const QByteArray bytes = installerBytes(1000);
        QVERIFY(serveInstaller(bytes, signer.sign(bytes)));
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/updates/files/setup.exe"), status));
        UpdateDialog dialog(frame.get(), QStringLiteral("1.0.0"), QStringLiteral("9.9.9"),
                            fileUrl(QStringLiteral("setup.exe")), QString());
        const QString attemptFolder = AutoUpdater::privateDownloadDir();
        QVERIFY(QFileInfo(attemptFolder).isDir());
        dialog.updateNow();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.phase(), UpdateDialog::Phase::Error, 10000);
        QCOMPARE(dialog.errorText(), error);
        QVERIFY(processes->started.isEmpty());
        // A failed attempt leaves no temporary folder behind.
        QVERIFY(!QFileInfo::exists(attemptFolder));
    }

    void downloadWithoutLengthReportsNoProgress() {
        const QByteArray bytes = installerBytes(700 * 1024);
        QVERIFY(serveInstaller(bytes, signer.sign(bytes),
                               Json{{"no_length", true}, {"chunk_size", 64 * 1024}, {"chunk_delay_ms", 5}}));
        UpdateDialog dialog(frame.get(), QStringLiteral("1.0.0"), QStringLiteral("9.9.9"),
                            fileUrl(QStringLiteral("setup.exe")), QString());
        QList<double> progress;
        connect(&dialog, &UpdateDialog::progressChanged, this, [&](double f) { progress << f; });
        dialog.updateNow();
        QTRY_COMPARE_WITH_TIMEOUT(processes->started.size(), 1, 10000);
        QVERIFY2(progress == QList<double>{0.0},
                 qPrintable(QString::number(progress.size()) + " " + QString::number(progress.value(1))));
        QCOMPARE(dialog.progressBar()->value(), 0);
        QCOMPARE(processes->startedBytes, bytes);
    }

    // Where the installer cannot run, its folder is opened, and said to be only when it was;
    // otherwise the place it was saved is named, and a card offers Save As.
    void platformThatCannotRunItShowsTheFolder_data() {
        QTest::addColumn<bool>("folderOpens");
        QTest::newRow("folder opened") << true;
        QTest::newRow("no program opens the folder") << false;
    }
    void platformThatCannotRunItShowsTheFolder() {
        QFETCH(bool, folderOpens);
        launcher->fails = !folderOpens;
        processes->runnable = false;
        const QByteArray bytes = installerBytes(4096);
        QVERIFY(serveInstaller(bytes, signer.sign(bytes)));
        UpdateDialog dialog(frame.get(), QStringLiteral("1.0.0"), QStringLiteral("9.9.9"),
                            fileUrl(QStringLiteral("setup.exe")), QString());
        dialog.show();
        dialog.updateNow();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.phase(), UpdateDialog::Phase::Downloaded, 10000);
        QVERIFY(processes->started.isEmpty());
        QVERIFY(processes->exits.isEmpty()); // the application keeps running
        const QString folder = AutoUpdater::privateDownloadDir();
        QCOMPARE(launcher->opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
        const QString path = folder + QStringLiteral("/QuorvelRidazu_Setup_Update.exe");
        QVERIFY(dialog.statusText().contains(path));
        QCOMPARE(dialog.statusText().contains(QStringLiteral("Its folder has been opened")), folderOpens);
        QCOMPARE(dialog.statusText().contains(QStringLiteral("It was saved at")), !folderOpens);
        FileNotOpenedDialog* card = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<FileNotOpenedDialog*>(w); d && d->isVisible()) card = d;
        QCOMPARE(card != nullptr, !folderOpens);
        if (card) {
            QVERIFY2(card->messageText().contains(path), qPrintable(card->messageText()));
            card->deleteLater();
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        QVERIFY(!dialog.updateButton()->isVisible());
        f.close();
        QFile::remove(path);
    }

    void signatureCheckAcceptsRawAndPemKeys() {
        const QByteArray data("installer bytes");
        const QByteArray sig = signer.sign(data);
        QString why;
        QVERIFY(AutoUpdater::verifySignature(data, sig, signer.publicKeyBase64(), &why));
        QVERIFY(AutoUpdater::verifySignature(data, sig.toBase64() + "\n", signer.publicKeyBase64(), &why));
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, signer.key);
        char* pemData = nullptr;
        const long len = BIO_get_mem_data(bio, &pemData);
        const QString pem = QString::fromLatin1(pemData, int(len));
        BIO_free(bio);
        QVERIFY2(AutoUpdater::verifySignature(data, sig, pem, &why), qPrintable(why));
        QVERIFY(!AutoUpdater::verifySignature(data + "x", sig, pem, &why));
    }
};

QRD_TEST_MAIN(TestAutoUpdater)
#include "test_auto_updater.moc"
