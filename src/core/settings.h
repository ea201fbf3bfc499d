#pragma once

#include "core/json.h"
#include <QString>

// Application settings: base URLs, Firebase options, probe host, support links...
// Read from the shipped defaults (assets/settings.json beside the program), then the user's
// settings file, then environment overrides QRD_<KEY> (upper case). Nothing is compiled in.
class Settings {
public:
    static Settings& instance();

    QString value(const QString& key, const QString& fallback = {}) const;
    int intValue(const QString& key, int fallback) const;
    // In-memory override, for tests and for a run that points elsewhere.
    void set(const QString& key, const QString& value);
    void reload();

    // The user's settings file: $QRD_SETTINGS_FILE, else <config folder>/settings.json.
    static QString userSettingsPath();
    // The application's data folder (preferences, token files): $QRD_DATA_DIR, else the
    // platform's application data folder.
    static QString dataDir();
    // Folder holding assets (translations, fonts, images, sounds): $QRD_ASSETS_DIR, else
    // "assets" beside the program.
    static QString assetsDir();

private:
    Settings();
    Json m_values = Json::object();
    Json m_overrides = Json::object();
};
