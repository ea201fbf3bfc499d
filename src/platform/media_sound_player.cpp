#include "platform/media_sound_player.h"

#include "core/log.h"
#include "core/settings.h"

#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace {
void soundError(const QString& reason) { logLine(lcUi, QStringLiteral("Sound error: ") + reason); }
} // namespace

QMediaPlayer* MediaSoundPlayer::player() {
    if (!m_player) {
        // Owned by the application object, so it lives as long as the application does even
        // when a test swaps this seam out.
        m_player = new QMediaPlayer(QCoreApplication::instance());
        auto* output = new QAudioOutput(m_player);
        output->setVolume(1.0);
        m_player->setAudioOutput(output);
        QObject::connect(m_player, &QMediaPlayer::errorOccurred, m_player,
                         [](QMediaPlayer::Error, const QString& text) { soundError(text); });
    }
    return m_player;
}

void MediaSoundPlayer::play(const QString& assetPath) {
    const QString file = Settings::assetsDir() + QLatin1Char('/') + assetPath;
    if (!QFileInfo::exists(file)) {
        soundError(QStringLiteral("file not found: ") + file);
        return;
    }
    QMediaPlayer* p = player();
    const QUrl url = QUrl::fromLocalFile(file);
    if (p->source() != url) p->setSource(url);
    else p->stop();
    p->play();
}
