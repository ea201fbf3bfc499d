#pragma once

#include <future>
#include <string>
#include <vector>

// Shared libraries loaded ahead, on a thread of their own (with the libraries they need). Before
// its first window the application loads the preferences store's database driver (the toolkit's
// SQLite plugin, and with it the SQLite library) on the main thread; mapping and relocating them
// kept that thread 3 to 4 ms. Loaded beside it while it makes the application object, they are
// in place when the toolkit loads them: the same file loaded again is the library already there.
// Each file is named as for dlopen (a path, or a library name the loader looks up); one that
// cannot be loaded is left to whoever loads it later, and reports it then. The libraries stay
// loaded.
//
// The answer is the number of files loaded, once they all have been tried (0 where no thread
// could be started).
std::shared_future<int> loadLibrariesBeside(std::vector<std::string> files);
