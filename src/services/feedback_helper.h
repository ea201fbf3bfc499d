#pragma once

// The click feedback with which the pickers and the point of sale confirm a scanned or chosen
// item: a light haptic tap and a short beep.
class FeedbackHelper {
public:
    static constexpr const char* soundAsset = "sounds/beep.mp3";
    // Fire and forget: never waits and never fails to the caller (a sound that cannot play is
    // logged as "Sound error: " and the reason by the player).
    static void success();

private:
    static void lightHaptic();
};
