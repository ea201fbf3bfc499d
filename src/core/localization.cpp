#include "core/localization.h"

#include "core/log.h"
#include "core/preferences.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QLocale>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// The preferences key that keeps the chosen language across runs.
const QString kLanguageKey = QStringLiteral("locale");

// Reads one table: a flat JSON object of texts, its keys kept in file order. A streaming reader,
// because building an order-keeping document checks every new key against all earlier ones,
// which made reading the tables a visible part of start-up.
class TableReader : public nlohmann::json_sax<Json> {
public:
    TableReader(QHash<QString, QString>& table, QStringList& order) : m_table(table), m_order(order) {}
    QString problem;

    bool key(string_t& k) override {
        m_key = QString::fromStdString(k);
        return true;
    }
    bool string(string_t& v) override {
        if (m_depth != 1) return refuse(QStringLiteral(" is not a JSON object"));
        if (!m_table.contains(m_key)) m_order.append(m_key);
        m_table.insert(m_key, QString::fromStdString(v));
        return true;
    }
    bool start_object(std::size_t) override {
        if (m_depth++ != 0) return noText();
        return true;
    }
    bool end_object() override {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override { return m_depth == 0 ? refuse(QStringLiteral(" is not a JSON object")) : noText(); }
    bool end_array() override { return true; }
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        if (problem.isEmpty()) problem = QStringLiteral(" is not a JSON object ") + QString::fromUtf8(e.what());
        return false;
    }

private:
    bool scalar() { return m_depth == 0 ? refuse(QStringLiteral(" is not a JSON object")) : noText(); }
    bool noText() { return refuse(QStringLiteral(": the key %1 has no text").arg(m_key)); }
    bool refuse(const QString& why) {
        if (problem.isEmpty()) problem = why;
        return false;
    }
    QHash<QString, QString>& m_table;
    QStringList& m_order;
    QString m_key;
    int m_depth = 0;
};

bool readTable(const QByteArray& text, QHash<QString, QString>& table, QStringList& order, QString* problem) {
    TableReader reader(table, order);
    const bool ok = Json::sax_parse(text.constData(), text.constData() + text.size(), &reader);
    if (!ok || !reader.problem.isEmpty()) {
        *problem = reader.problem.isEmpty() ? QStringLiteral(" is not a JSON object") : reader.problem;
        return false;
    }
    return true;
}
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
    struct Loaded {
        QHash<QString, QString> table;
        QStringList order;
        QString error;
    };
    const QStringList& codes = supportedLanguages();
    std::vector<Loaded> loaded(std::size_t(codes.size()));
    const auto load = [&](std::size_t i) {
        const QString path = QDir(tablesDir).filePath(codes[qsizetype(i)] + QStringLiteral(".json"));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            loaded[i].error = QStringLiteral("cannot read %1").arg(path);
            return;
        }
        QString problem;
        if (!readTable(f.readAll(), loaded[i].table, loaded[i].order, &problem)) loaded[i].error = path + problem;
    };
    // The tables are read on three threads while this one opens the preferences store. Three:
    // each thread started costs this one time before it reaches the store (eight took about
    // as long to start as the store takes to open).
    std::atomic<std::size_t> next{0};
    const auto readSome = [&] {
        for (std::size_t i = next++; i < loaded.size(); i = next++) load(i);
    };
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) readers.emplace_back(readSome);
    const QString stored = Preferences::instance().stringOr(kLanguageKey);
    for (std::thread& reader : readers) reader.join();

    QHash<QString, QHash<QString, QString>> tables;
    QHash<QString, QStringList> order;
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (!loaded[i].error.isEmpty()) {
            if (error) *error = loaded[i].error;
            return false;
        }
        tables.insert(codes[qsizetype(i)], std::move(loaded[i].table));
        order.insert(codes[qsizetype(i)], std::move(loaded[i].order));
    }
    m_tables = std::move(tables);
    m_keyOrder = std::move(order);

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
