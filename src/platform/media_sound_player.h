#pragma once

#include "core/seams.h"

#include <memory>

class QObject;

// Plays short asset sounds (mp3 included, which QSoundEffect cannot) on one player made at its
// first use and kept for the life of the application. The player lives in the module qrd-sound
// (Qt Multimedia), loaded on the first sound. A missing file, audio device or module is only
// logged ("Sound error: " and the reason).
class MediaSoundPlayer : public seams::SoundPlayer {
public:
    MediaSoundPlayer();
    ~MediaSoundPlayer() override;
    void play(const QString& assetPath) override;

private:
    struct Module;
    QObject* player(QString* error);
    std::unique_ptr<Module> m_module;
    QObject* m_player = nullptr;
};
