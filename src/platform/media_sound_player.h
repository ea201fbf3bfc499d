#pragma once

#include "core/seams.h"

class QMediaPlayer;

// Plays short asset sounds (mp3 included, which QSoundEffect cannot) on one player made at its
// first use and kept for the life of the application. A missing file or audio device is only
// logged ("Sound error: " and the reason).
class MediaSoundPlayer : public seams::SoundPlayer {
public:
    void play(const QString& assetPath) override;

private:
    QMediaPlayer* player();
    QMediaPlayer* m_player = nullptr;
};
