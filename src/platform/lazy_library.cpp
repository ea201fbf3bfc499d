#include "platform/lazy_library.h"

#include <dlfcn.h>

void* lazylib::open(const char* soname, QString* error) {
    // Kept open for the life of the process: the functions are called until it exits.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        const char* why = ::dlerror();
        *error = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1 cannot be loaded").arg(QLatin1String(soname));
    }
    return handle;
}

void* LazySymbols::symbol(const char* name) {
    ::dlerror();
    void* fn = ::dlsym(m_handle, name);
    if (!fn && m_error.isEmpty()) {
        const char* why = ::dlerror();
        m_error = why ? QString::fromLocal8Bit(why) : QStringLiteral("%1 is missing").arg(QLatin1String(name));
    }
    return fn;
}
