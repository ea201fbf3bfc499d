/*
 * Runs fontconfig's initialisation on a detached thread and lets other threads block until it
 * ends. start() stores a shared future under a mutex, wait() copies that future and waits on the
 * copy, and hasFamily() lists the fonts that match a family. hasFamily() does not wait by itself,
 * so call wait() before it.
 */
#include "platform/font_config_ahead.h"

#include <fontconfig/fontconfig.h>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

namespace FontConfigAhead {

namespace {
std::mutex startMutex;
std::shared_future<void> reading; // valid once started
} // namespace

void start() {
    std::lock_guard lock(startMutex);
    if (reading.valid()) return;
    std::promise<void> done;
    std::shared_future<void> result = done.get_future().share();
    try {
        std::thread([done = std::move(done)]() mutable {
            FcInit();
            done.set_value();
        }).detach();
    } catch (const std::system_error&) {
        return; // no thread: whoever needs a font first reads the configuration
    }
    reading = std::move(result);
}

void wait() {
    std::shared_future<void> started;
    {
        // The lock covers just the copy: waiting while holding it would make a concurrent start()
        // block until the whole reading is over.
        std::lock_guard lock(startMutex);
        started = reading;
    }
    if (started.valid()) started.wait();
}

bool hasFamily(const QString& family) {
    const QByteArray name = family.toUtf8();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    bool found = false;
    if (pattern && objects && FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()))) {
        if (FcFontSet* fonts = FcFontList(nullptr, pattern, objects)) {
            found = fonts->nfont > 0;
            FcFontSetDestroy(fonts);
        }
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    return found;
}

} // namespace FontConfigAhead
