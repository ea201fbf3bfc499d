#pragma once

#include <QString>

#include <functional>
#include <mutex>

// A C library opened by its soname on first use instead of at process start, so that the
// dynamic loader does not map and relocate it before the first window. The caller names the
// functions it calls with their real types (decltype of the header's declaration), so the
// compiler still checks every call:
//
//     struct ZintApi {
//         decltype(&ZBarcode_Create) create = nullptr;
//     };
//     static LazyLibrary<ZintApi> zint(QRD_ZINT_SONAME, [](LazySymbols& lib, ZintApi& api) {
//         return lib.bind(api.create, "ZBarcode_Create");
//     });
//     if (const ZintApi* api = zint.get(&why)) api->create();
//
// The library is opened once and stays loaded; a library or function that cannot be found
// leaves get() answering nullptr with the reason, for the caller to report as its own failure.

// The opened library, for resolving the functions.
class LazySymbols {
public:
    explicit LazySymbols(void* handle) : m_handle(handle) {}
    // Sets `fn` to the function `name`; false (and the name kept for the error) if it is missing.
    template <typename Fn>
    bool bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(symbol(name));
        return fn != nullptr;
    }
    const QString& error() const { return m_error; }

private:
    void* symbol(const char* name);
    void* m_handle;
    QString m_error;
};

namespace lazylib {
// Opens `soname`; nullptr with the loader's reason in `error` when it cannot.
void* open(const char* soname, QString* error);
} // namespace lazylib

template <typename Api>
class LazyLibrary {
public:
    using Binder = std::function<bool(LazySymbols&, Api&)>;
    LazyLibrary(const char* soname, Binder bind) : m_soname(soname), m_bind(std::move(bind)) {}

    // The functions, or nullptr with the reason (which names the library) in `error`.
    const Api* get(QString* error = nullptr) {
        std::call_once(m_once, [this] { load(); });
        if (!m_ok && error) *error = m_error;
        return m_ok ? &m_api : nullptr;
    }

private:
    void load() {
        void* handle = lazylib::open(m_soname, &m_error);
        if (!handle) return;
        LazySymbols symbols(handle);
        m_ok = m_bind(symbols, m_api);
        if (!m_ok) m_error = symbols.error();
    }

    const char* m_soname;
    Binder m_bind;
    std::once_flag m_once;
    Api m_api{};
    bool m_ok = false;
    QString m_error;
};
