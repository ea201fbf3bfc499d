#include "support/test_main.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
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
    // The test sees the program's name and the arguments after its own.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    return test->second.run(argc - 1, args.data(), test->second.file);
}

} // namespace testmain
