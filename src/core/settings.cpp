/*
 * Resolves a setting at the time it is read: an override from set() wins, then the environment,
 * then the merged settings files, then the caller's fallback. reload() rebuilds only the file
 * values, so overrides survive it. The first instance() call reads the files, and without
 * QRD_ASSETS_DIR that needs the application object to exist already.
 */
#include "core/settings.h"
#include "core/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
// Merges top-level keys only: a nested object in the later file replaces the earlier one whole. An
// unopenable file is skipped silently, a malformed one with a warning, and both leave the values
// as they were.
void mergeFile(Json& into, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return;
    QString err;
    auto parsed = json::parse(f.readAll(), &err);
    if (!parsed || !parsed->is_object()) {
        qWarning("Settings file %s is not a JSON object: %s", qPrintable(path), qPrintable(err));
        return;
    }
    for (auto it = parsed->begin(); it != parsed->end(); ++it) into[it.key()] = it.value();
}
} // namespace

Settings& Settings::instance() {
    static Settings s;
    return s;
}

Settings::Settings() { reload(); }

void Settings::reload() {
    m_values = Json::object();
    mergeFile(m_values, assetsDir() + QStringLiteral("/settings.json"));
    // Read second so that the user's values replace the shipped ones.
    mergeFile(m_values, userSettingsPath());
}

QString Settings::userSettingsPath() {
    const QString env = qEnvironmentVariable("QRD_SETTINGS_FILE");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/settings.json");
}

QString Settings::dataDir() {
    QString dir = qEnvironmentVariable("QRD_DATA_DIR");
    if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The shop's cached answers, its write queue and the session live here: this user's alone.
    privatefiles::ensureFolder(dir);
    return dir;
}

QString Settings::assetsDir() {
    const QString env = qEnvironmentVariable("QRD_ASSETS_DIR");
    if (!env.isEmpty()) return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/assets");
}

QString Settings::value(const QString& key, const QString& fallback) const {
    const std::string k = key.toStdString();
    if (m_overrides.contains(k)) return json::valueText(m_overrides[k]);
    const QByteArray envName = "QRD_" + key.toUpper().toUtf8();
    // The key "probe_host" reads QRD_PROBE_HOST. A variable that is set but empty still counts and
    // hides the files' value.
    if (qEnvironmentVariableIsSet(envName.constData())) return qEnvironmentVariable(envName.constData());
    if (m_values.contains(k) && !m_values[k].is_null()) return json::valueText(m_values[k]);
    return fallback;
}

int Settings::intValue(const QString& key, int fallback) const {
    bool ok = false;
    // Text that is not a whole number, such as "30s", gives the fallback, as a missing key does.
    const int v = value(key).toInt(&ok);
    return ok ? v : fallback;
}

void Settings::set(const QString& key, const QString& value) { m_overrides[key.toStdString()] = value.toStdString(); }
