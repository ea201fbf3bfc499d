#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

// A part of the program built as its own module beside the executable (qrd-net, qrd-sound,
// qrd-print, qrd-charts), so that the Qt libraries it needs are loaded on its first use rather
// than mapped before the first window. Its entry points are extern "C" functions declared in its
// header under src/modules/; the caller binds them typed with decltype of those declarations.
//
// A module is looked for in $QRD_MODULE_DIR when that is set, else in the program's own folder,
// nowhere else. One that cannot be loaded is an error where it is needed: load() answers the
// reason, which names the module and the folder, for the caller to report; the next use tries
// again. At start-up logMissing() names each module that is not there.
class AppModule {
public:
    explicit AppModule(const QString& name) : m_name(name) {}

    // Loads the module and binds the functions (`bind` answers whether all were found); once
    // loaded it stays loaded, a failure is tried again on the next call. False with the reason.
    template <typename Binder>
    bool load(QString* error, Binder bind) {
        if (m_loaded) return true;
        if (!open(error)) return false;
        m_loaded = bind(*this);
        if (!m_loaded && error)
            *error = m_missing.isEmpty() ? QStringLiteral("%1 is incomplete").arg(m_library.fileName())
                                         : QStringLiteral("%1 has no %2").arg(m_library.fileName(), m_missing);
        return m_loaded;
    }

    // Sets `fn` to the entry point `name`; false when the module has none.
    template <typename Fn>
    bool bind(Fn& fn, const char* name) {
        fn = reinterpret_cast<Fn>(m_library.resolve(name));
        if (!fn && m_missing.isEmpty()) m_missing = QLatin1String(name);
        return fn != nullptr;
    }

    // The folder the modules are looked for in.
    static QString folder();
    // The program's modules, by name.
    static QStringList names();
    // Logs an error line for each module that is not in the folder, and answers their names.
    static QStringList logMissing();

private:
    bool open(QString* error);
    QString m_name;
    QLibrary m_library;
    QString m_missing;
    bool m_loaded = false;
};
