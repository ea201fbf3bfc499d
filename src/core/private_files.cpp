#include "core/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>
#include <memory>

namespace privatefiles {

namespace {
// What the group and everybody else may do; the owner's and "this user's" bits are left out.
constexpr QFileDevice::Permissions kGroupOrOthers =
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
    QFileDevice::WriteOther | QFileDevice::ExeOther;
} // namespace

bool ensureFolder(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        if ((info.permissions() & kGroupOrOthers) == 0) return true;
        return QFile::setPermissions(path, kOwnerOnlyFolder);
    }
    const QString parent = info.absolutePath();
    if (!QDir().mkpath(parent)) return false;
    // Made with its final permissions: there is no moment at which another user may enter it.
    return QDir().mkdir(info.absoluteFilePath(), kOwnerOnlyFolder) || QFileInfo(path).isDir();
}

bool ensureFile(const QString& path) {
    if (QFileInfo::exists(path)) {
        narrow(path);
        return true;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly)) return true;
    return QFileInfo::exists(path); // made by someone else in the meantime
}

void narrow(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || info.isSymLink()) return;
    if ((info.permissions() & kGroupOrOthers) != 0) QFile::setPermissions(path, kOwnerOnly);
}

namespace {
std::unique_ptr<QTemporaryDir>& runFolder() {
    static std::unique_ptr<QTemporaryDir>* folder = [] {
        auto* f = new std::unique_ptr<QTemporaryDir>();
        // Removed when the application ends (a viewer that was handed a receipt has it open by then).
        qAddPostRoutine([] { runFolder().reset(); });
        return f;
    }();
    return *folder;
}
} // namespace

QString temporaryFolder(QString* error) {
    auto& folder = runFolder();
    if (!folder || !folder->isValid() || !QFileInfo(folder->path()).isDir()) {
        folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/QuorvelRidadi-XXXXXX"));
        if (!folder->isValid()) {
            if (error) *error = folder->errorString();
            folder.reset();
            return QString();
        }
        QFile::setPermissions(folder->path(), kOwnerOnlyFolder);
    }
    return folder->path();
}

bool removeTemporaryFolder(QString* path) {
    auto& folder = runFolder();
    if (!folder) return true;
    const QString where = folder->path();
    if (!folder->remove() && QFileInfo::exists(where)) {
        if (path) *path = where;
        return false;
    }
    folder.reset();
    return true;
}

QString writeTemporary(const QString& fileName, const QByteArray& bytes, QString* error) {
    const QString dir = temporaryFolder(error);
    if (dir.isEmpty()) return QString();
    QString name = QFileInfo(fileName).fileName();
    if (name.isEmpty()) name = QStringLiteral("document");
    const QString path = QDir(dir).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerOnly) || file.write(bytes) != bytes.size() ||
        !file.commit()) {
        if (error) *error = file.errorString();
        file.cancelWriting();
        return QString();
    }
    return path;
}

} // namespace privatefiles
