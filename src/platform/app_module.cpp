#include "platform/app_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList AppModule::folders() {
    const QString chosen = qEnvironmentVariable("QRD_MODULE_DIR");
    if (!chosen.isEmpty()) return {chosen};
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QFileInfo(program).absolutePath()};
}

bool AppModule::open(QString* error) {
#ifdef Q_OS_WIN
    const QString file = m_name + QStringLiteral(".dll");
#else
    const QString file = m_name + QStringLiteral(".so");
#endif
    const QStringList searched = folders();
    for (const QString& folder : searched) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo::exists(path)) continue;
        m_library.setFileName(path);
        // Objects it made (a player owned by the application) may outlive this handle.
        m_library.setLoadHints(QLibrary::PreventUnloadHint);
        if (m_library.load()) return true;
        if (error) *error = m_library.errorString();
        return false;
    }
    if (error) *error = QStringLiteral("%1 not found in %2").arg(file, searched.join(QStringLiteral(", ")));
    return false;
}
