#pragma once

#include <QString>

// Paths of the build that the tests need. They live in one generated source file rather than in
// compile definitions, so that every other test source compiles the same in any checkout folder
// (and ccache can share the results between folders).
namespace testpaths {
QString serverBin();     // the local backend's program
QString assetsDir();     // the build's assets folder
QString testSourceDir(); // tests/ in the source tree
QString appBin();        // the application
QString bareWindowBin(); // the bare Qt window the start-up benchmark compares with
} // namespace testpaths
