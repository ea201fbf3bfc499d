#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/json.h"

// The localisation store: one JSON key table per language (assets/translations/<code>.json),
// looked up by key with "en" as the fallback. The chosen language is kept in the preferences
// store and restored at the next start; the first start follows the system's language when it
// is one of the supported ones.
class Localization : public QObject {
    Q_OBJECT
public:
    static Localization& instance();

    // The supported language codes, in the order the language choice lists them.
    static const QStringList& supportedLanguages();
    static QString fallbackLanguage() { return QStringLiteral("en"); }
    // The system's language code ("en", "ar", ...), without a country.
    static QString systemLanguage();
    // Where the tables live: <assets>/translations.
    static QString defaultTablesDir();

    // Picks the start language (the stored choice, else systemLang when supported, else "en")
    // and loads its table and the English one; the other tables are read in the background
    // (once readTheRest() is called) and waited for when first wanted. False (and the reason
    // in *error) when one of the two is missing or is not a JSON object of texts; the store
    // then stays unready. A later table that cannot be read is logged and leaves its language
    // to the English texts.
    bool init(const QString& tablesDir, const QString& systemLang = systemLanguage(),
              QString* error = nullptr);
    // Lets the background reader go on to the other languages' tables; until then it reads only
    // the likely start language's and English, and a table wanted earlier is read where it is
    // wanted. The start of the program calls it once the first window is painted: reading the
    // other tables beside the first window's build held that up.
    void readTheRest();
    bool isReady() const { return m_ready; }

    QString currentLanguage() const { return m_current; }
    // Switches every label at once (languageChanged) and keeps the choice for the next start.
    // An unsupported code, or the current one, changes nothing.
    void setLanguage(const QString& code);

    // The text of key in the current language, else in "en", else the key itself; "{name}"
    // placeholders are replaced by the named arguments.
    QString text(const QString& key, const QHash<QString, QString>& namedArgs = {}) const;
    // The text of key in one table only (empty when the table lacks it).
    QString textIn(const QString& language, const QString& key) const;
    QStringList keys(const QString& language) const;

signals:
    void languageChanged(const QString& code);

private:
    struct Loading;
    Localization();
    ~Localization() override;
    // Takes the table of `code` in once it has been read (waiting for it when need be).
    void ensureTable(const QString& code) const;
    bool m_ready = false;
    QString m_current = fallbackLanguage();
    mutable QHash<QString, QHash<QString, QString>> m_tables;
    mutable QHash<QString, QStringList> m_keyOrder;
    std::unique_ptr<Loading> m_loading;
};

// Looks a label key up in the current language. Every key passed here as a literal must be in
// en.json (a test reads the sources to check it).
inline QString trKey(const char* key, const QHash<QString, QString>& namedArgs = {}) {
    return Localization::instance().text(QString::fromUtf8(key), namedArgs);
}
inline QString trKey(const QString& key, const QHash<QString, QString>& namedArgs = {}) {
    return Localization::instance().text(key, namedArgs);
}
// A text that holds a count, in the form the count takes: `oneKey` for exactly one ("1 lens
// deleted"), `otherKey` for every other number, both with "{count}" for the number (its digits,
// unless namedArgs gives "count" itself). Every count picks its form here, never by hand.
QString trCount(qint64 count, const char* oneKey, const char* otherKey, QHash<QString, QString> namedArgs = {});
// Marks a literal as a label key that is looked up later through a variable (menu tables).
constexpr const char* trKeyNoop(const char* key) {
    return key;
}

// Runs fn now and again after every language change, for as long as owner lives.
void onLanguageChanged(QObject* owner, std::function<void()> fn);
