#pragma once

// The part of the sound player that needs Qt Multimedia, built as the module qrd-sound and loaded
// on the first sound (platform/media_sound_player.cpp). Qt only: the caller passes its own log line.

#include <QtGlobal>

class QObject;
class QString;

extern "C" {
// A media player with an audio output at full volume, owned by `parent`; every playback error's
// text goes to `onError`.
Q_DECL_EXPORT QObject* qrdSoundCreatePlayer(QObject* parent, void (*onError)(const QString& reason));
// Plays the local `file` on `player` from its start (again from the start when it is the
// current one).
Q_DECL_EXPORT void qrdSoundPlay(QObject* player, const QString& file);
}
