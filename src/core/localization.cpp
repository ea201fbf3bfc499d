#include "core/localization.h"

#include "core/log.h"
#include "core/preferences.h"
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QUtf8StringView>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {
// The preferences key that keeps the chosen language across runs.
const QString kLanguageKey = QStringLiteral("locale");

// Keeps one text of a table: a key met again takes the later text and keeps its first place.
void keepText(QHash<QString, QString>& table, QStringList& order, const QString& key, QString text) {
    const qsizetype before = table.size();
    QString& slot = table[key];
    if (table.size() != before) order.append(key);
    slot = std::move(text);
}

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
        keepText(m_table, m_order, m_key, QString::fromStdString(v));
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

// The tables as they are shipped: one flat object of texts, few of them with an escape. Read
// straight from the bytes, which takes a fraction of the streaming reader's time; start-up waits
// for it. Anything else (a value that is no text, broken JSON, bytes that are not UTF-8, an
// escape that names half a character) answers false, and the streaming reader gives the reason.
class PlainTableReader {
public:
    PlainTableReader(QByteArrayView text, QHash<QString, QString>& table, QStringList& order)
        : m_at(text.data()), m_end(text.data() + text.size()), m_table(table), m_order(order) {}

    bool read() {
        if (!skipTo('{')) return false;
        ++m_at;
        if (skipTo('}')) return finish();
        for (;;) {
            QString key;
            QString text;
            if (!skipTo('"') || !string(key) || !skipTo(':')) return false;
            ++m_at;
            if (!skipTo('"') || !string(text)) return false;
            keepText(m_table, m_order, key, std::move(text));
            if (skipTo(',')) {
                ++m_at;
                continue;
            }
            if (skipTo('}')) return finish();
            return false;
        }
    }

private:
    void skipSpace() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) ++m_at;
    }
    // Skips white space; true when the next byte is `c`.
    bool skipTo(char c) {
        skipSpace();
        return m_at < m_end && *m_at == c;
    }
    // After the closing brace: nothing but white space.
    bool finish() {
        ++m_at;
        skipSpace();
        return m_at == m_end;
    }
    // The string that starts at the quote under m_at.
    bool string(QString& out) {
        const char* run = ++m_at;
        for (; m_at < m_end; ++m_at) {
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                out += QString::fromUtf8(run, m_at - run);
                ++m_at;
                return true;
            }
            if (c < 0x20) return false;
            if (c != '\\') continue;
            out += QString::fromUtf8(run, m_at - run);
            if (++m_at == m_end) return false;
            switch (*m_at) {
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case '/': out += QLatin1Char('/'); break;
            case 'b': out += QLatin1Char('\b'); break;
            case 'f': out += QLatin1Char('\f'); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'u': {
                const int unit = hex4();
                if (unit < 0 || QChar::isLowSurrogate(char16_t(unit))) return false;
                out += QChar(char16_t(unit));
                if (QChar::isHighSurrogate(char16_t(unit))) {
                    if (m_end - m_at < 3 || m_at[1] != '\\' || m_at[2] != 'u') return false;
                    m_at += 2;
                    const int low = hex4();
                    if (low < 0 || !QChar::isLowSurrogate(char16_t(low))) return false;
                    out += QChar(char16_t(low));
                }
                break;
            }
            default: return false;
            }
            run = m_at + 1;
        }
        return false;
    }
    // The four hex digits after the 'u' under m_at; m_at is left on the last.
    int hex4() {
        if (m_end - m_at < 5) return -1;
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *++m_at;
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0) return -1;
            unit = unit * 16 + digit;
        }
        return unit;
    }

    const char* m_at;
    const char* m_end;
    QHash<QString, QString>& m_table;
    QStringList& m_order;
};

bool readTable(const QByteArray& text, QHash<QString, QString>& table, QStringList& order, QString* problem) {
    if (QUtf8StringView(text).isValidUtf8()) {
        table.reserve(text.size() / 40);
        if (PlainTableReader(text, table, order).read()) return true;
        table.clear();
        order.clear();
    }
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

// The tables being read. Readers on worker threads take them in order (the likely start
// language and English first); a table wanted before a reader has begun it is read by the
// thread that wants it, one that a reader is reading is waited for.
struct Localization::Loading {
    struct Slot {
        enum State { Waiting, Reading, Read };
        State state = Waiting;
        QHash<QString, QString> table;
        QStringList order;
        QString error;
    };
    Loading(const QString& tablesDir, const QStringList& languageCodes)
        : dir(tablesDir), codes(languageCodes), tables(std::size_t(codes.size())) {}
    // Set before the readers start and read by every thread without the lock, so const: a Qt
    // container shares its data with its copies, and a non-const access (codes[i]) makes it copy
    // that data and drop the shared one while another thread may be reading it.
    const QString dir;
    const QStringList codes;
    std::vector<Slot> tables;
    std::vector<std::size_t> queue; // slot numbers, in the order the readers take them
    std::size_t next = 0;
    std::mutex mutex;
    std::condition_variable read;
    std::vector<std::thread> readers;

    std::size_t held = 0;  // queue entries read before the reader waits for release()
    bool released = false; // the reader may go on past them
    bool stopping = false; // the reader stops before its next table
    std::condition_variable resume;

    ~Loading() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        resume.notify_all();
        for (std::thread& reader : readers) reader.join();
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        resume.notify_all();
    }
    void readSlot(std::size_t i) {
        Slot out;
        const QString path = QDir(dir).filePath(codes[qsizetype(i)] + QStringLiteral(".json"));
        QFile f(path);
        QString problem;
        if (!f.open(QIODevice::ReadOnly))
            out.error = QStringLiteral("cannot read %1").arg(path);
        else if (!readTable(f.readAll(), out.table, out.order, &problem))
            out.error = path + problem;
        std::lock_guard lock(mutex);
        out.state = Slot::Read;
        tables[i] = std::move(out);
        read.notify_all();
    }
    bool claim(std::size_t i) { // under the lock
        if (tables[i].state != Slot::Waiting) return false;
        tables[i].state = Slot::Reading;
        return true;
    }
    void readAll() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock lock(mutex);
                for (;;) {
                    if (stopping) return;
                    while (next < queue.size() && tables[queue[next]].state != Slot::Waiting) ++next;
                    if (next == queue.size()) return;
                    if (next < held || released) break;
                    resume.wait(lock);
                }
                i = queue[next++];
                claim(i);
            }
            readSlot(i);
        }
    }
    // The slot of `code`, read: here when no reader has begun it, else by waiting for it.
    Slot take(const QString& code) {
        const qsizetype found = codes.indexOf(code);
        if (found < 0) {
            Slot none;
            none.state = Slot::Read;
            none.error = QStringLiteral("no table for the language %1").arg(code);
            return none;
        }
        const std::size_t i = std::size_t(found);
        std::unique_lock lock(mutex);
        if (claim(i)) {
            lock.unlock();
            readSlot(i);
            lock.lock();
        }
        read.wait(lock, [&] { return tables[i].state == Slot::Read; });
        return std::move(tables[i]);
    }
};

Localization::Localization() = default;
Localization::~Localization() = default;

bool Localization::init(const QString& tablesDir, const QString& systemLang, QString* error) {
    m_loading.reset(); // a table still being read for an earlier start is finished first
    m_ready = false;
    m_tables.clear();
    m_keyOrder.clear();
    auto loading = std::make_unique<Loading>(tablesDir, supportedLanguages());
    const auto enqueue = [q = &loading->queue](qsizetype i) {
        if (i >= 0 && std::find(q->begin(), q->end(), std::size_t(i)) == q->end()) q->push_back(std::size_t(i));
    };
    enqueue(loading->codes.indexOf(systemLang));
    enqueue(loading->codes.indexOf(fallbackLanguage()));
    loading->held = loading->queue.size();
    for (qsizetype i = 0; i < loading->codes.size(); ++i) enqueue(i);
    // A reader starts on the tables while this thread opens the preferences store; only the
    // start language and English are waited for. One reader: it has read those two before the
    // store is open, and every thread started costs this one time before it reaches the store.
    // It reads the other languages' tables once readTheRest() lets it.
    loading->readers.emplace_back([l = loading.get()] { l->readAll(); });
    m_loading = std::move(loading);
    const QString stored = Preferences::instance().stringOr(kLanguageKey);

    QString start = fallbackLanguage();
    if (supportedLanguages().contains(stored))
        start = stored;
    else if (supportedLanguages().contains(systemLang))
        start = systemLang;
    for (const QString& code : {start, fallbackLanguage()}) {
        if (m_tables.contains(code)) continue;
        Loading::Slot slot = m_loading->take(code);
        if (!slot.error.isEmpty()) {
            if (error) *error = slot.error;
            return false;
        }
        m_tables.insert(code, std::move(slot.table));
        m_keyOrder.insert(code, std::move(slot.order));
    }
    m_current = start;
    m_ready = true;
    return true;
}

void Localization::readTheRest() {
    if (m_loading) m_loading->release();
}

void Localization::ensureTable(const QString& code) const {
    if (m_tables.contains(code) || !m_loading || !supportedLanguages().contains(code)) return;
    Loading::Slot slot = m_loading->take(code);
    // A table that cannot be read leaves its language to the English texts.
    if (!slot.error.isEmpty())
        logLine(lcUi, QStringLiteral("❌ A translation table cannot be read: ") + slot.error);
    m_tables.insert(code, std::move(slot.table));
    m_keyOrder.insert(code, std::move(slot.order));
}

void Localization::setLanguage(const QString& code) {
    if (!supportedLanguages().contains(code)) return;
    Preferences::instance().setString(kLanguageKey, code);
    if (code == m_current) return;
    ensureTable(code);
    m_current = code;
    emit languageChanged(code);
}

QString Localization::textIn(const QString& language, const QString& key) const {
    ensureTable(language);
    return m_tables.value(language).value(key);
}

QStringList Localization::keys(const QString& language) const {
    ensureTable(language);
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

QString trCount(qint64 count, const char* oneKey, const char* otherKey, QHash<QString, QString> namedArgs) {
    if (!namedArgs.contains(QStringLiteral("count"))) namedArgs.insert(QStringLiteral("count"), QString::number(count));
    return Localization::instance().text(QString::fromUtf8(count == 1 ? oneKey : otherKey), namedArgs);
}

void onLanguageChanged(QObject* owner, std::function<void()> fn) {
    fn();
    QObject::connect(&Localization::instance(), &Localization::languageChanged, owner,
                     [fn](const QString&) { fn(); });
}
