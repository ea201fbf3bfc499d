#pragma once

// Files that belong to this user alone: the data folder and what lies in it (the preferences
// store, the session files) and the temporary copies of receipts handed to a viewer. A shared
// machine's other users may neither read them nor plant a link where one is about to be written.
#include <QFileDevice>
#include <QString>

namespace privatefiles {

inline constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kOwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Makes `path` (and any missing parent) a folder that only this user may enter: made 0700 when it
// is new, narrowed to 0700 when it is there already. False when it cannot be made.
bool ensureFolder(const QString& path);

// Makes an empty file at `path` that only this user may read (0600), unless one is there; an
// existing file is narrowed to 0600. False when neither can be done.
bool ensureFile(const QString& path);

// Narrows an existing file to 0600; nothing when there is none.
void narrow(const QString& path);

// A folder of this run in the system's temporary folder, with a name nobody can foresee, that
// only this user may enter; made on first use and removed with everything in it when the
// application ends. Empty (and *error says why) when it cannot be made.
QString temporaryFolder(QString* error = nullptr);

// Removes temporaryFolder() with everything in it (logout: the receipts handed to a viewer are not
// left readable until the application ends); the next write makes a new one. True when none is
// left; else false, with the folder's path in *path.
bool removeTemporaryFolder(QString* path = nullptr);

// Writes `bytes` whole as `fileName` (its folder part dropped) into temporaryFolder(), readable
// by this user alone. Answers the path, or empty with *error.
QString writeTemporary(const QString& fileName, const QByteArray& bytes, QString* error = nullptr);

} // namespace privatefiles
