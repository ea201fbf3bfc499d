#include "core/localization.h"

#include "core/log.h"
#include "core/preferences.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace {
// The preferences key that keeps the chosen language across runs.
const QString kLanguageKey = QStringLiteral("locale");
} // namespace

Localization& Localization::instance() {
    static Localization store;
    return store;
}

const QStringList& Localization::supportedLanguages() {
    static const QStringList codes{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("ar"),
                                   QStringLiteral("fr"), QStringLiteral("pt"), QStringLiteral("ur"),
                                   QStringLiteral("tr"), QStringLiteral("hi")};
    return codes;
}

QString Localization::systemLanguage() {
    const QString name = QLocale::system().name(); // "ar_SA", "C"...
    return name.section(QLatin1Char('_'), 0, 0).section(QLatin1Char('-'), 0, 0).toLower();
}

QString Localization::defaultTablesDir() {
    return Settings::assetsDir() + QStringLiteral("/translations");
}

bool Localization::init(const QString& tablesDir, const QString& systemLang, QString* error) {
    QHash<QString, QHash<QString, QString>> tables;
    QHash<QString, QStringList> order;
    for (const QString& code : supportedLanguages()) {
        const QString path = QDir(tablesDir).filePath(code + QStringLiteral(".json"));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("cannot read %1").arg(path);
            return false;
        }
        QString parseError;
        const auto parsed = json::parse(f.readAll(), &parseError);
        if (!parsed || !parsed->is_object()) {
            if (error) *error = QStringLiteral("%1 is not a JSON object %2").arg(path, parseError);
            return false;
        }
        auto& table = tables[code];
        for (auto it = parsed->begin(); it != parsed->end(); ++it) {
            if (!it.value().is_string()) {
                if (error)
                    *error = QStringLiteral("%1: the key %2 has no text")
                                 .arg(path, QString::fromStdString(it.key()));
                return false;
            }
            const QString key = QString::fromStdString(it.key());
            table.insert(key, QString::fromStdString(it.value().get<std::string>()));
            order[code].append(key);
        }
    }
    m_tables = std::move(tables);
    m_keyOrder = std::move(order);

    const QString stored = Preferences::instance().stringOr(kLanguageKey);
    if (supportedLanguages().contains(stored))
        m_current = stored;
    else if (supportedLanguages().contains(systemLang))
        m_current = systemLang;
    else
        m_current = fallbackLanguage();
    m_ready = true;
    return true;
}

void Localization::setLanguage(const QString& code) {
    if (!supportedLanguages().contains(code)) return;
    Preferences::instance().setString(kLanguageKey, code);
    if (code == m_current) return;
    m_current = code;
    emit languageChanged(code);
}

QString Localization::textIn(const QString& language, const QString& key) const {
    return m_tables.value(language).value(key);
}

QStringList Localization::keys(const QString& language) const {
    return m_keyOrder.value(language);
}

QString Localization::text(const QString& key, const QHash<QString, QString>& namedArgs) const {
    QString out;
    const auto table = m_tables.constFind(m_current);
    if (table != m_tables.cend() && table->contains(key))
        out = table->value(key);
    else if (m_tables.value(fallbackLanguage()).contains(key))
        out = m_tables.value(fallbackLanguage()).value(key);
    else
        out = key;
    for (auto it = namedArgs.cbegin(); it != namedArgs.cend(); ++it)
        out.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return out;
}

void onLanguageChanged(QObject* owner, std::function<void()> fn) {
    fn();
    QObject::connect(&Localization::instance(), &Localization::languageChanged, owner,
                     [fn](const QString&) { fn(); });
}
