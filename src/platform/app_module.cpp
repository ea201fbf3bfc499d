/*
 * Finds module files by name in one folder and loads them through QLibrary. The start-up check and
 * open() build the path the same way, so both look for the same file.
 */
#include "platform/app_module.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {
// There is no "lib" prefix: "qrd-net" becomes "qrd-net.dll" on Windows and "qrd-net.so" elsewhere.
QString fileOf(const QString& name) {
#ifdef Q_OS_WIN
    return name + QStringLiteral(".dll");
#else
    return name + QStringLiteral(".so");
#endif
}
} // namespace

QString AppModule::folder() {
    const QString chosen = qEnvironmentVariable("QRD_MODULE_DIR");
    // An empty variable counts as unset.
    return chosen.isEmpty() ? QCoreApplication::applicationDirPath() : chosen;
}

QStringList AppModule::names() {
    return {QStringLiteral("qrd-net"), QStringLiteral("qrd-sound"), QStringLiteral("qrd-print"),
            QStringLiteral("qrd-charts")};
}

QStringList AppModule::logMissing() {
    QStringList missing;
    const QDir dir(folder());
    for (const QString& name : names()) {
        if (QFileInfo(dir.filePath(fileOf(name))).isFile()) continue;
        missing << name;
        logLine(lcUi, QStringLiteral("❌ The module %1 is missing: %2 not found in %3")
                          .arg(name, fileOf(name), dir.path()));
    }
    return missing;
}

bool AppModule::open(QString* error) {
    const QString dir = folder();
    const QString path = QDir(dir).filePath(fileOf(m_name));
    // Checked before loading so that an absent file is reported with its folder, while a file that
    // is there but fails to load gives QLibrary's own reason.
    if (!QFileInfo(path).isFile()) {
        if (error) *error = QStringLiteral("%1 not found in %2").arg(fileOf(m_name), dir);
        return false;
    }
    m_library.setFileName(path);
    // Objects it made (a player owned by the application) may outlive this handle.
    m_library.setLoadHints(QLibrary::PreventUnloadHint);
    if (m_library.load()) return true;
    if (error) *error = m_library.errorString();
    return false;
}
