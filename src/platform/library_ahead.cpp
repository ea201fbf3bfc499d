#include "platform/library_ahead.h"

#include <dlfcn.h>
#include <system_error>
#include <thread>

std::shared_future<int> loadLibrariesBeside(std::vector<std::string> files) {
    std::promise<int> loaded;
    std::shared_future<int> answer = loaded.get_future().share();
    try {
        std::thread([files = std::move(files), loaded = std::move(loaded)]() mutable {
            int count = 0;
            // The handles are kept: the toolkit loads these very libraries and keeps them.
            for (const std::string& file : files)
                if (dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL)) ++count;
            loaded.set_value(count);
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the libraries load where they are first needed, as without this.
        std::promise<int> none;
        none.set_value(0);
        return none.get_future().share();
    }
    return answer;
}
