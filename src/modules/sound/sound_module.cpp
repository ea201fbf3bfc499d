/*
 * Keeps one media player that is reused for one file after another.
 */
#include "modules/sound/sound_module.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>

QObject* qrdSoundCreatePlayer(QObject* parent, void (*onError)(const QString& reason)) {
    auto* player = new QMediaPlayer(parent);
    // The player does not own its output, so parenting it here ties their lifetimes.
    auto* output = new QAudioOutput(player);
    output->setVolume(1.0);
    player->setAudioOutput(output);
    QObject::connect(player, &QMediaPlayer::errorOccurred, player,
                     [onError](QMediaPlayer::Error, const QString& text) { onError(text); });
    return player;
}

void qrdSoundPlay(QObject* object, const QString& file) {
    auto* player = qobject_cast<QMediaPlayer*>(object);
    if (!player) return;
    const QUrl url = QUrl::fromLocalFile(file);
    // An unchanged source would resume where it stands; stop() rewinds it first.
    if (player->source() != url) player->setSource(url);
    else player->stop();
    player->play();
}
