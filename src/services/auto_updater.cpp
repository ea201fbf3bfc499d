/*
 * Finds a newer release and installs it, in two separate coroutines. checkForUpdates reads a JSON
 * manifest through fetchManifest, compares versions and hands a newer one to a dialog callback.
 * _downloadAndInstallUpdate streams the installer into a private folder, fetches its signature,
 * and starts the file and ends the application only after verifySignature has accepted the bytes.
 * The download folder is a single static object for the process, so install attempts have to run
 * one after another.
 */
#include "services/auto_updater.h"

#include "core/json.h"
#include "core/log.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/lazy_library.h"
#include "platform/net.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {
// Network objects may still be inside their own signal when a coroutine resumes: they go later.
struct LaterDeleter {
    void operator()(QObject* o) const {
        if (o) o->deleteLater();
    }
};
template <class T> using LaterPtr = std::unique_ptr<T, LaterDeleter>;
} // namespace

// The application ends while the installer runs, so the installer must ask nothing: no windows, no
// message boxes, no restart of the machine.
QStringList AutoUpdater::installerArguments() {
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART")};
}

QString AutoUpdater::installedVersion() {
    QString v = QCoreApplication::applicationVersion();
    if (v.isEmpty()) v = QStringLiteral(QRD_VERSION);
    // Whatever follows a plus sign takes no part in the comparison: "2.4.1+87" becomes "2.4.1".
    return v.section(QLatin1Char('+'), 0, 0).trimmed();
}

// Compares number by number, not as text, and the first difference decides: "1.10.0" is newer than
// "1.9.3" because 10 > 9. Equal versions are not newer.
bool AutoUpdater::_isVersionNewer(const QString& current, const QString& latest) {
    try {
        const auto parts = [](const QString& v) {
            QList<qint64> out;
            for (const QString& piece : v.split(QLatin1Char('.'))) {
                bool ok = false;
                const qint64 n = piece.toLongLong(&ok, 10);
                // A piece that is not a plain number counts as 0, so "1.2.3-rc1" compares as
                // 1.2.0.
                out << (ok ? n : 0);
            }
            return out;
        };
        const QList<qint64> cur = parts(current);
        const QList<qint64> lat = parts(latest);
        for (int i = 0; i < lat.size(); ++i) {
            // Parts missing from the current version count as 0: "1.2" against "1.2.0" is equal,
            // against "1.2.1" older. Extra parts of the current version are never looked at, as
            // they could not make the latest one newer.
            const qint64 c = i < cur.size() ? cur.at(i) : 0;
            if (c < lat.at(i)) return true;
            if (c > lat.at(i)) return false;
        }
        return false;
    } catch (const std::exception& e) {
        logLine(lcUpdate, QStringLiteral("❌ Version comparison error: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

QCoro::Task<AutoUpdater::ManifestResult> AutoUpdater::fetchManifest(QString url) {
    ManifestResult result;
    if (url.trimmed().isEmpty()) {
        result.error = QStringLiteral("no update manifest location is set");
        co_return result;
    }
    LaterPtr<net::Client> client(new net::Client);
    LaterPtr<net::Reply> reply(client->send(net::Request(QUrl(url))));
    co_await reply->waitForFinished();
    const int status = reply->status();
    // Status 0 means that no HTTP answer came, so the network error is the useful message. With a
    // status, the check below reports that instead.
    if (reply->failed() && status == 0) {
        result.error = reply->errorString();
        co_return result;
    }
    if (status != 200) {
        result.error = QStringLiteral("the manifest answered with status %1").arg(status);
        co_return result;
    }
    QString parseError;
    const auto body = json::parse(reply->readAll(), &parseError);
    if (!body || !body->is_object()) {
        result.error = body ? QStringLiteral("the manifest is not a JSON object")
                            : QStringLiteral("the manifest is not JSON: ") + parseError;
        co_return result;
    }
    // A missing or null member takes the fallback and counts as read. A member of another type
    // sets result.error and makes the whole fetch fail.
    const auto readText = [&](const char* key, const QString& fallback, QString* out) {
        const Json* v = json::member(*body, key);
        if (!v || v->is_null()) {
            *out = fallback;
            return true;
        }
        if (!v->is_string()) {
            result.error = QStringLiteral("the manifest member %1 is not a text").arg(QLatin1String(key));
            return false;
        }
        *out = QString::fromStdString(v->get<std::string>());
        return true;
    };
    // The chain stops at the first member of a wrong type, so the error names that one. A manifest
    // without a version or download address still passes with empty texts, which checkForUpdates
    // treats as no update.
    if (!readText("version", QString(), &result.manifest.version) ||
        !readText("download_url", QString(), &result.manifest.downloadUrl) ||
        !readText("release_notes", QString::fromUtf8(defaultReleaseNotes), &result.manifest.releaseNotes))
        co_return result;
    result.ok = true;
    co_return result;
}

// Failures go to the log only, and the dialog is called just for a newer version with a download
// address.
QCoro::Task<> AutoUpdater::checkForUpdates(QPointer<QObject> context, ShowDialog showDialog) {
    const QString installed = installedVersion();
    // Arguments of a co_await expression are made beforehand (g++ 12 mishandles their temporaries).
    const QString location = Settings::instance().value(QStringLiteral("update_manifest_url"));
    auto fetching = fetchManifest(location);
    const ManifestResult read = co_await std::move(fetching);
    if (!read.ok) {
        logLine(lcUpdate, QStringLiteral("❌ Update check failed: ") + read.error);
        co_return;
    }
    const UpdateManifest& m = read.manifest;
    if (m.version.isEmpty() || m.downloadUrl.isEmpty()) co_return;
    if (!_isVersionNewer(installed, m.version)) co_return;
    // The context may have been destroyed while the manifest was loading; the QPointer is null
    // then, so it is tested after the co_await.
    if (!context || !showDialog) co_return;
    showDialog(context.data(), installed, m.version, m.downloadUrl, m.releaseNotes);
}

namespace {
// Filled by privateDownloadDir and emptied by discardDownloadDir; a later attempt in the same run
// reuses the folder while it exists.
std::unique_ptr<QTemporaryDir>& downloadDir() {
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

void AutoUpdater::discardDownloadDir() {
    auto& dir = downloadDir();
    // Automatic removal is off for this folder, so the reset alone would leave it on the disk.
    if (dir && dir->isValid()) dir->remove();
    dir.reset();
}

QString AutoUpdater::privateDownloadDir(QString* error) {
    // One folder per run, readable by this user alone: nobody else can swap the installer
    // between its verification and its start. It outlives the run, as the installer reads it
    // after the application has ended; a failed attempt removes it.
    auto& dir = downloadDir();
    // The folder may have been deleted from outside since the last attempt, so its presence on the
    // disk is checked too.
    if (!dir || !dir->isValid() || !QFileInfo(dir->path()).isDir()) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                              QStringLiteral("/QuorvelRidazu-update-XXXXXX"));
        dir->setAutoRemove(false);
        if (!dir->isValid()) {
            if (error) *error = dir->errorString();
            dir.reset();
            return QString();
        }
        QFile::setPermissions(dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return dir->path();
}

namespace {

// Only the path changes, so a query stays at the end: "/setup.exe?id=7" becomes
// "/setup.exe.sig?id=7".
QUrl signatureUrl(const QUrl& file) {
    QUrl sig = file;
    sig.setPath(file.path() + QStringLiteral(".sig"));
    return sig;
}

// libcrypto is opened on the first signature check, not at start-up.
struct Crypto {
    // decltype takes only the type from the OpenSSL headers and leaves no link-time reference to
    // the function. The pointers are filled by name in crypto.
    decltype(&BIO_new_mem_buf) bioNewMemBuf = nullptr;
    decltype(&BIO_free) bioFree = nullptr;
    decltype(&PEM_read_bio_PUBKEY) readPemPublicKey = nullptr;
    decltype(&EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
    decltype(&EVP_PKEY_get_id) keyId = nullptr;
    decltype(&EVP_PKEY_free) keyFree = nullptr;
    decltype(&EVP_MD_CTX_new) mdCtxNew = nullptr;
    decltype(&EVP_MD_CTX_free) mdCtxFree = nullptr;
    decltype(&EVP_DigestVerifyInit) digestVerifyInit = nullptr;
    decltype(&EVP_DigestVerify) digestVerify = nullptr;
};

// Returns null with a reason in *error when the library cannot be used. A member added to Crypto
// needs its own bind in this chain, or it stays null and crashes when called.
const Crypto* crypto(QString* error) {
    static LazyLibrary<Crypto> library(QRD_CRYPTO_SONAME, [](LazySymbols& lib, Crypto& api) {
        return lib.bind(api.bioNewMemBuf, "BIO_new_mem_buf") && lib.bind(api.bioFree, "BIO_free") &&
               lib.bind(api.readPemPublicKey, "PEM_read_bio_PUBKEY") &&
               lib.bind(api.newRawPublicKey, "EVP_PKEY_new_raw_public_key") &&
               lib.bind(api.keyId, "EVP_PKEY_get_id") && lib.bind(api.keyFree, "EVP_PKEY_free") &&
               lib.bind(api.mdCtxNew, "EVP_MD_CTX_new") && lib.bind(api.mdCtxFree, "EVP_MD_CTX_free") &&
               lib.bind(api.digestVerifyInit, "EVP_DigestVerifyInit") &&
               lib.bind(api.digestVerify, "EVP_DigestVerify");
    });
    return library.get(error);
}

} // namespace

// Accepts the key as PEM or as base64 of its 32 raw bytes, and the signature as 64 raw bytes or
// their base64. The result is true only when the final OpenSSL call returns 1; every other way out
// is false, with the reason in *error.
bool AutoUpdater::verifySignature(const QByteArray& data, const QByteArray& signature,
                                  const QString& publicKey, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const QString keyText = publicKey.trimmed();
    if (keyText.isEmpty()) return fail(QStringLiteral("no update signing key is set"));

    QString loadError;
    const Crypto* api = crypto(&loadError);
    if (!api) {
        // The library's own message goes to the log, while the caller gets a general text.
        logLine(lcUpdate, QStringLiteral("The signature check could not start: ") + loadError);
        return fail(QStringLiteral("the signature check could not start"));
    }

    std::unique_ptr<EVP_PKEY, decltype(api->keyFree)> key(nullptr, api->keyFree);
    if (keyText.contains(QLatin1String("BEGIN PUBLIC KEY"))) {
        const QByteArray pem = keyText.toUtf8();
        // The BIO reads pem's memory without copying it, so pem has to live until the key is
        // parsed. The parsed key is independent of the BIO, which is freed at once.
        BIO* bio = api->bioNewMemBuf(pem.constData(), int(pem.size()));
        key.reset(api->readPemPublicKey(bio, nullptr, nullptr, nullptr));
        api->bioFree(bio);
    } else {
        const auto raw =
            QByteArray::fromBase64Encoding(keyText.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        // The length is checked first because the call below reads 32 bytes whatever the text
        // decoded to.
        if (raw && raw.decoded.size() == 32)
            key.reset(api->newRawPublicKey(
                EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(raw.decoded.constData()),
                32));
    }
    // PEM can hold other kinds of key, such as RSA, so the type is checked as well. Text that
    // neither branch could read leaves key null and ends here too.
    if (!key || api->keyId(key.get()) != EVP_PKEY_ED25519)
        return fail(QStringLiteral("the update signing key is not an Ed25519 public key"));

    QByteArray sig = signature;
    // Any length other than 64 is taken for base64, which has 88 characters for 64 bytes. Trimming
    // allows for a line break at the end of a .sig file.
    if (sig.size() != 64) {
        const auto decoded =
            QByteArray::fromBase64Encoding(signature.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != 64)
            return fail(QStringLiteral("the signature is not readable"));
        sig = decoded.decoded;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(api->mdCtxFree)> ctx(api->mdCtxNew(), api->mdCtxFree);
    // The digest argument stays null because Ed25519 does its own hashing. It also works only in
    // one call over the whole message, which is why data is the complete file.
    if (!ctx || api->digestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return fail(QStringLiteral("the signature check could not start"));
    const int ok = api->digestVerify(
        ctx.get(), reinterpret_cast<const unsigned char*>(sig.constData()), size_t(sig.size()),
        reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()));
    // OpenSSL gives 0 for a mismatch and may give a negative value for other errors, so the test
    // is for 1 and not for non-zero.
    if (ok != 1) return fail(QStringLiteral("the signature does not match the downloaded file"));
    return true;
}

// The arguments are taken by value because they must outlive the suspensions. Each failure goes
// through failed, which removes the folder; the two other outcomes keep it, since the installer is
// still needed.
QCoro::Task<AutoUpdater::InstallResult>
AutoUpdater::_downloadAndInstallUpdate(QString url, std::function<void(double)> onProgress) {
    InstallResult result;
    const auto failed = [&result](const QString& why) {
        // Nothing of a failed attempt stays behind.
        discardDownloadDir();
        result.outcome = Outcome::Failed;
        result.error = why;
        return result;
    };

    QString dirError;
    const QString dir = privateDownloadDir(&dirError);
    if (dir.isEmpty()) co_return failed(QStringLiteral("Cannot create a download folder: ") + dirError);
    const QString path = QDir(dir).filePath(QString::fromUtf8(installerFileName));
    // An earlier attempt that ended in CannotRunHere leaves its installer in the reused folder.
    QFile::remove(path);

    LaterPtr<net::Client> client(new net::Client);
    const QUrl fileUrl(url);
    // QUrl finds a relative text such as "setup.exe" valid, so the scheme is tested separately.
    if (!fileUrl.isValid() || fileUrl.scheme().isEmpty())
        co_return failed(QStringLiteral("Invalid download address: ") + url);

    // 1. The installer, written as it arrives.
    {
        // Shared with the readyRead handler below: the reply is only deleted later, so its
        // handlers can outlive this block.
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return failed(QStringLiteral("Cannot write the update: ") + file->errorString());
        LaterPtr<net::Reply> reply(client->send(net::Request(fileUrl)));
        // The handler cannot end the coroutine, so it notes a failed write here, and the flag is
        // examined once the transfer is over.
        auto writeFailed = std::make_shared<bool>(false);
        net::Reply* r = reply.get();
        QObject::connect(r, &net::Reply::readyRead, r, [r, file, writeFailed] {
            const QByteArray chunk = r->readAll();
            if (file->write(chunk) != chunk.size()) *writeFailed = true;
        });
        // Only a length the server gave counts: Qt reports the received size as the total once
        // a download of unknown length has ended.
        QObject::connect(
            r, &net::Reply::downloadProgress, r, [r, onProgress](qint64 received, qint64 total) {
                // 3,000,000 of 12,000,000 bytes reports 0.25. The test for a positive total also
                // keeps the division away from zero.
                if (total > 0 && onProgress && r->lengthGiven())
                    onProgress(double(received) / double(total));
            });
        co_await reply->waitForFinished();
        // Bytes can still be waiting when the reply finishes, and without this last read the file
        // would lack its end. An empty rest writes nothing and passes.
        const QByteArray rest = reply->readAll();
        if (file->write(rest) != rest.size()) *writeFailed = true;
        // Closing flushes the buffer, so the check below reads the whole file, and Windows can
        // remove it on failure.
        file->close();
        const int status = reply->status();
        if (reply->failed() || status < 200 || status > 299) {
            QFile::remove(path);
            co_return failed(status > 0 ? QStringLiteral("Download failed with status %1").arg(status)
                                        : QStringLiteral("Download failed: ") + reply->errorString());
        }
        if (*writeFailed) {
            QFile::remove(path);
            co_return failed(QStringLiteral("Cannot write the update: ") + file->errorString());
        }
    }

    // 2. Its detached signature; only a verified installer goes on.
    QByteArray signature;
    {
        LaterPtr<net::Reply> reply(client->send(net::Request(signatureUrl(fileUrl))));
        co_await reply->waitForFinished();
        const int status = reply->status();
        if (reply->failed() || status != 200) {
            QFile::remove(path);
            co_return failed(QStringLiteral("The update could not be verified: no signature (%1)")
                                 .arg(status > 0 ? QString::number(status) : reply->errorString()));
        }
        signature = reply->readAll();
    }
    {
        // The bytes are read back from the disk, so the signature is checked against what was
        // stored there, not against what arrived.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            co_return failed(QStringLiteral("Cannot read the update: ") + file.errorString());
        const QByteArray bytes = file.readAll();
        QString why;
        if (!verifySignature(bytes, signature,
                             Settings::instance().value(QStringLiteral("update_public_key")), &why)) {
            // Windows does not delete a file that is open, so it is closed before the removal.
            file.close();
            QFile::remove(path);
            logLine(lcUpdate, QStringLiteral("❌ Update verification failed: ") + why);
            co_return failed(QStringLiteral("The update could not be verified: ") + why);
        }
    }

    // 3. Start that same file, or show it where it cannot run here.
    result.installerPath = path;
    seams::ProcessRunner& processes = seams::processes();
    if (!processes.canRun(path)) {
        result.outcome = Outcome::CannotRunHere; // the screen shows where it lies
        co_return result;
    }
    QString startError;
    // The path is the one just verified. When the start fails, the folder and the installer are
    // removed and a new attempt downloads again.
    if (!processes.startDetached(path, installerArguments(), &startError))
        co_return failed(QStringLiteral("Cannot start the installer: ") + startError);
    // Set before the exit is requested, so a caller that still resumes sees Started.
    result.outcome = Outcome::Started;
    // 4. The installer replaces the application, which must not hold its files.
    processes.exitApplication(0);
    co_return result;
}
