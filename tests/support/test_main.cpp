#include "support/test_main.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace testmain {
namespace {

struct Entry {
    Run run;
    const char* file;
};

std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> tests;
    return tests;
}

std::string testName(std::string file) {
    if (const auto slash = file.find_last_of("/\\"); slash != std::string::npos) file.erase(0, slash + 1);
    if (const auto dot = file.rfind('.'); dot != std::string::npos) file.erase(dot);
    if (file.rfind("test_", 0) == 0) file.erase(0, 5);
    return file;
}

} // namespace

bool add(const char* file, Run run) {
    const std::string name = testName(file);
    if (!registry().emplace(name, Entry{run, file}).second) {
        std::fprintf(stderr, "Two tests are named %s\n", name.c_str());
        std::abort();
    }
    return true;
}

int main(int argc, char** argv) {
    const auto test = argc > 1 ? registry().find(argv[1]) : registry().end();
    if (test == registry().end()) {
        std::fprintf(stderr, "Usage: %s TEST [Qt Test arguments]\nTests:", argc > 0 ? argv[0] : "tests");
        for (const auto& [name, entry] : registry())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The offscreen platform's own screen is 800x800, smaller than the windows the tests open
    // (1280x800), and dialogs are placed inside the part of their window that its screen shows.
    // The tests run on a screen that holds every window they open, as a shop's screen holds the
    // application's window (a test that wants a window past the screen's edge moves it there).
    std::error_code error;
    const std::filesystem::path tmp = std::filesystem::temp_directory_path(error);
    if (error) {
        std::fprintf(stderr, "qrd tests: no folder for temporary files: %s\n", error.message().c_str());
        return 2;
    }
    std::string screenFile;
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && std::string(platform) == "offscreen") {
        // The platform's arguments are split at each ':', so a folder named with one cannot carry it.
        if (tmp.string().find(':') == std::string::npos) {
            screenFile = (tmp / ("qrd-tests-screen-" + std::to_string(getpid()) + ".json")).string();
            std::ofstream(screenFile) << R"({"screens": [{"name": "tests", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).c_str(), 1);
        }
    }
    // Each run has a home folder of its own, made now and removed at the end: the application's
    // stored state (preferences, cache, write queue, session), its settings file and the shop's
    // logo in the documents folder are this run's alone. Tests that run at once never read one
    // another's language or logo, and none reads or changes the user's own files.
    std::string ownHome = (tmp / "qrd-tests-home-XXXXXX").string();
    if (!mkdtemp(ownHome.data())) {
        std::perror("qrd tests: a home folder of the run's own");
        return 2;
    }
    setenv("HOME", ownHome.c_str(), 1);
    for (const char* moved : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "QRD_DATA_DIR",
                              "QRD_SETTINGS_FILE"})
        unsetenv(moved);
    // The test sees the program's name and the arguments after its own.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    const int status = test->second.run(argc - 1, args.data(), test->second.file);
    std::error_code ignored;
    if (!screenFile.empty()) std::filesystem::remove(screenFile, ignored);
    std::filesystem::remove_all(ownHome, ignored);
    return status;
}

} // namespace testmain
