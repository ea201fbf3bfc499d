#include "services/feedback_helper.h"

#include "core/seams.h"

void FeedbackHelper::success() {
    lightHaptic();
    seams::sound().play(QString::fromLatin1(soundAsset));
}

// A desktop has no vibration motor: the tap is a no-op, kept so the feedback reads the same
// wherever it is given.
void FeedbackHelper::lightHaptic() {}
