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
    std::string screenFile;
    if (const char* platform = std::getenv("QT_QPA_PLATFORM"); platform && std::string(platform) == "offscreen") {
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
        // The platform's arguments are split at each ':', so a folder named with one cannot carry it.
        if (!error && dir.string().find(':') == std::string::npos) {
            screenFile = (dir / ("qrd-tests-screen-" + std::to_string(getpid()) + ".json")).string();
            std::ofstream(screenFile) << R"({"screens": [{"name": "tests", "x": 0, "y": 0, "width": 1920, "height": 1200,)"
                                         R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
            setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screenFile).c_str(), 1);
        }
    }
    // Each run keeps the application's stored state (preferences, cache, write queue, session) in
    // a folder of its own, and reads no settings file of the user's: tests that run at once never
    // see one another's language or session, and none reads or changes the user's own.
    std::string ownFolder;
    if (!std::getenv("QRD_DATA_DIR")) {
        std::error_code error;
        const std::filesystem::path dir = std::filesystem::temp_directory_path(error);
        std::string pattern = ((error ? std::filesystem::path("/tmp") : dir) / "qrd-tests-data-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("qrd tests: a data folder of the run's own");
            return 2;
        }
        ownFolder = pattern;
        setenv("QRD_DATA_DIR", ownFolder.c_str(), 1);
        if (!std::getenv("QRD_SETTINGS_FILE")) setenv("QRD_SETTINGS_FILE", (ownFolder + "/settings.json").c_str(), 1);
    }
    // The test sees the program's name and the arguments after its own.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    const int status = test->second.run(argc - 1, args.data(), test->second.file);
    std::error_code ignored;
    if (!screenFile.empty()) std::filesystem::remove(screenFile, ignored);
    if (!ownFolder.empty()) std::filesystem::remove_all(ownFolder, ignored);
    return status;
}

} // namespace testmain
