#pragma once

#include <QString>

// fontconfig's configuration, read on a thread of its own from the start of the program. Reading
// it (some thirty files of rules) takes several milliseconds, and every font the first window
// measures or draws waits for it. fontconfig has no lock around that first reading: two threads
// that need it at the same time both read it, each slowing the other, and one copy is thrown
// away. So the thread that starts the reading is the only one to read it: the others wait() for
// it before their first font.
namespace FontConfigAhead {

// Starts the reading on a thread (once; nothing when it was started before or no thread can be
// had). Call it first thing, before the application object is made.
void start();

// Returns once the reading started by start() is over (at once when it was never started).
void wait();

// Whether fontconfig knows a font of `family` (after wait(); reads the configuration itself
// when it is not read yet).
bool hasFamily(const QString& family);

} // namespace FontConfigAhead
