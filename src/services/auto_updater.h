#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

// The update manifest ("version.json") as read: empty texts for missing members.
struct UpdateManifest {
    QString version;
    QString downloadUrl;
    QString releaseNotes;
};

// The self-update: reads the manifest named by the setting "update_manifest_url", compares its
// version with the installed one and, when it is newer, has the update offered. Accepting it
// downloads the installer into a private folder made for this run, checks its detached Ed25519
// signature (the file's address + ".sig") against the public key in the setting
// "update_public_key", starts that same verified file and ends the application. Where this
// platform cannot run the installer, the verified file's folder is opened instead.
class AutoUpdater {
public:
    // Opens the update dialog over context: (context, installed, latest, download address, notes).
    using ShowDialog = std::function<void(QObject* context, const QString& current, const QString& latest,
                                          const QString& downloadUrl, const QString& releaseNotes)>;

    static constexpr auto defaultReleaseNotes = "General bug fixes and performance improvements.";
    static constexpr auto installerFileName = "QuorvelRidazu_Setup_Update.exe";
    static QStringList installerArguments();

    // The installed application's version, without a build number.
    static QString installedVersion();

    // Runs the check; never fails to its caller. Failures only write "❌ Update check failed: ".
    static QCoro::Task<> checkForUpdates(QPointer<QObject> context, ShowDialog showDialog);

    struct ManifestResult {
        bool ok = false;
        UpdateManifest manifest;
        QString error;
    };
    // Reads the manifest with a plain client of its own (no time-out, no cache).
    static QCoro::Task<ManifestResult> fetchManifest(QString url);

    static bool _isVersionNewer(const QString& current, const QString& latest);

    enum class Outcome {
        Started,      // the installer runs; the application has been told to end
        CannotRunHere, // verified, but this platform cannot run it: it waits at installerPath
        Failed,
    };
    struct InstallResult {
        Outcome outcome = Outcome::Failed;
        QString error;         // when failed
        QString installerPath; // the verified file (Started, CannotRunHere)
    };
    // Downloads, verifies and starts the installer, then ends the application. Progress is
    // received / total bytes, reported only when the server gives the total.
    static QCoro::Task<InstallResult> _downloadAndInstallUpdate(QString url,
                                                                std::function<void(double)> onProgress);

    // Checks the file's bytes against a detached Ed25519 signature (64 raw bytes, or their Base64
    // text) and a public key (Base64 of the 32 raw bytes, or a PEM text).
    static bool verifySignature(const QByteArray& data, const QByteArray& signature, const QString& publicKey,
                                QString* error);

    // The private folder of this run that downloads go to (made on first use, 0700).
    static QString privateDownloadDir(QString* error = nullptr);
    // Removes that folder with what it holds (after a failed attempt); the next attempt makes a
    // new one.
    static void discardDownloadDir();
};
