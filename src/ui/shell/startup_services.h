#pragma once

#include <QString>

// Initialises the Firebase client with the project's options (settings); it reads no network.
// False (and the reason in *error) when the options are unusable.
bool initFirebase(QString* error);

// Starts device registration once, without waiting for it. A failure is only logged as
// "Device registration warning: " and its text.
void startDeviceRegistration();
