/*
 * Plays a sound file from the assets directory through a player object made by a module that is
 * loaded at run time. play() checks that the file exists, asks player() for the object and hands
 * it the path. Once made, the player is cached in m_player; after a failed load the pointer stays
 * null, so the next play() tries the module again.
 */
#include "platform/media_sound_player.h"

#include "core/log.h"
#include "core/settings.h"
#include "modules/sound/sound_module.h"
#include "platform/app_module.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {
void soundError(const QString& reason) { logLine(lcUi, QStringLiteral("Sound error: ") + reason); }
} // namespace

struct MediaSoundPlayer::Module {
    AppModule module{QStringLiteral("qrd-sound")};
    decltype(&qrdSoundCreatePlayer) createPlayer = nullptr;
    decltype(&qrdSoundPlay) play = nullptr;
};

MediaSoundPlayer::MediaSoundPlayer() : m_module(std::make_unique<Module>()) {}
MediaSoundPlayer::~MediaSoundPlayer() = default;

QObject* MediaSoundPlayer::player(QString* error) {
    if (m_player) return m_player;
    Module& m = *m_module;
    const bool loaded = m.module.load(error, [&m](AppModule& lib) {
        // The && stops at the first function that does not bind, and the lambda then reports the
        // failure to load().
        return lib.bind(m.createPlayer, "qrdSoundCreatePlayer") && lib.bind(m.play, "qrdSoundPlay");
    });
    if (!loaded) return nullptr;
    // Owned by the application object, so it lives as long as the application does even when a
    // test swaps this seam out.
    m_player = m.createPlayer(QCoreApplication::instance(), soundError);
    return m_player;
}

void MediaSoundPlayer::play(const QString& assetPath) {
    const QString file = Settings::assetsDir() + QLatin1Char('/') + assetPath;
    if (!QFileInfo::exists(file)) {
        soundError(QStringLiteral("file not found: ") + file);
        return;
    }
    QString why;
    QObject* p = player(&why);
    if (!p) {
        soundError(why);
        return;
    }
    m_module->play(p, file);
}
