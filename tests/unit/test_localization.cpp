// The localisation store and its key tables.
#include "core/localization.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "core/preferences.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/translation_key_scan.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Points at the tables in the source tree, so the checks read the real translations and not a copy
// made for the tests.
QString tablesDir() {
    return testpaths::testSourceDir() + QStringLiteral("/../assets/translations");
}

// Gives a null value for a file that is absent or malformed. Callers test is_object() first, which
// turns a bad file into a plain test failure.
Json readTable(const QString& dir, const QString& code) {
    QFile f(dir + QLatin1Char('/') + code + QStringLiteral(".json"));
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return json::parse(f.readAll()).value_or(Json());
}

// WriteOnly empties an existing file, so a second call replaces the table. The file is closed, and
// its text flushed, when the function returns. A failing QVERIFY leaves only this helper, not the
// test that called it.
void writeTable(const QString& dir, const QString& code, const QByteArray& text) {
    QFile f(dir + QLatin1Char('/') + code + QStringLiteral(".json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The label keys that the program's sources look up, through whichever helper.
keyscan::Result keysUsedInCode() {
    return keyscan::scan({testpaths::testSourceDir() + QStringLiteral("/../src"),
                          testpaths::testSourceDir() + QStringLiteral("/../app")});
}

void writeSource(const QString& dir, const QString& name, const QByteArray& text) {
    QFile f(dir + QLatin1Char('/') + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

} // namespace

// Localization is one object for the whole program, so its language and tables outlive a test;
// only the fixture is new each time. Tests therefore call init() themselves before they look
// anything up, and several switch back to English at the end.
class TestLocalization : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    void everyKeyInTheCodeIsInTheEnglishTable() {
        const Json en = readTable(tablesDir(), QStringLiteral("en"));
        QVERIFY(en.is_object());
        const auto used = keysUsedInCode().keys;
        // A scan that found nothing would leave nothing missing and pass. The lower bound makes
        // such an empty result fail.
        QVERIFY2(used.size() >= 400, "the scan found too few keys: is it still reading the sources?");
        QStringList missing;
        for (auto it = used.cbegin(); it != used.cend(); ++it)
            if (!en.contains(it.key().toStdString()))
                missing << it.key() + QStringLiteral(" (") + it.value().file + QStringLiteral(", ") + it.value().helper +
                               QStringLiteral(")");
        QVERIFY2(missing.isEmpty(),
                 qPrintable(QStringLiteral("missing from en.json: ") + missing.join(QStringLiteral(", "))));
    }

    // Keys reach the lookup through helpers of every kind; the check must see them all.
    void theKeyScanFollowsEveryHelper() {
        // Writes small sources that exist only as text for the scanner and are not compiled. They
        // spread the ways a key can travel over two files.
        QTemporaryDir dir;
        writeSource(dir.path(), QStringLiteral("dialog.cpp"), R"(
namespace {
// A fallback table like the one that hid keys from the check: "comment_key" is no key.
QString labelText(const char* key, const QHash<QString, QString>& args = {}) {
    const QString k = QString::fromLatin1(key);
    return Localization::instance().text(k, args);
}
}
void Dialog::build(bool on) {
    title = new QLabel(labelText("through_a_helper"));
    other = new QLabel(QStringLiteral("plain_text_no_key"));
    trKey(on ? "branch_one" : "branch_two");
    auto check = [](Field* f, const char* key) { f->setError(trKey(key)); };
    check(m_field, "through_a_lambda");
    row->addWidget(_tabPill(0, "through_two_helpers", 0xf0ec));
    auto* card = new Card(QStringLiteral("through_a_member"), this);
}
QWidget* Dialog::_tabPill(int tab, const char* labelKey, char32_t icon) {
    return pillLabel(tab, labelKey);
}
QLabel* pillLabel(int tab, const QString& key) {
    return styledLabel(trKey(key), 13, tab == 0);
}
)");
        // Here the key is stored in a member by the constructor and looked up in another method,
        // while the call that passes it stands in dialog.cpp. The call to check() must not count:
        // the lambda of that name is local to Dialog::build.
        writeSource(dir.path(), QStringLiteral("card.cpp"), R"(
Card::Card(const QString& titleKey, QWidget* parent) : QFrame(parent), m_titleKey(titleKey) {}
void Card::retranslate() { m_title->setText(trKey(m_titleKey)); }
void Other::use() { check(1, "not_that_lambda"); }
)");
        const auto found = keyscan::scan({dir.path()}).keys;
        for (const char* key : {"through_a_helper", "branch_one", "branch_two", "through_a_lambda", "through_two_helpers",
                                "through_a_member"})
            QVERIFY2(found.contains(QString::fromLatin1(key)), key);
        // These guard against a scan that takes every literal for a key: plain text given to a
        // label, a word in a comment, and an argument to an unrelated function.
        for (const char* notKey : {"plain_text_no_key", "comment_key", "not_that_lambda"})
            QVERIFY2(!found.contains(QString::fromLatin1(notKey)), notKey);
    }

    // The rows come from the supported languages, so a newly added language is checked without a
    // change here. English is left out because it is the yardstick.
    void everyTableTranslatesEveryKey_data() {
        QTest::addColumn<QString>("code");
        for (const QString& code : Localization::supportedLanguages())
            if (code != QLatin1String("en")) QTest::newRow(qPrintable(code)) << code;
    }
    void everyTableTranslatesEveryKey() {
        QFETCH(QString, code);
        const Json en = readTable(tablesDir(), QStringLiteral("en"));
        const Json table = readTable(tablesDir(), code);
        QVERIFY(table.is_object());
        const QRegularExpression placeholder(QStringLiteral("\\{\\w+\\}"));
        // Counts the texts that equal the English ones; at most a fifth may. With 500 texts, 100
        // equal ones pass (100 * 5 = 500) and 101 fail.
        int same = 0;
        for (auto it = en.begin(); it != en.end(); ++it) {
            const std::string& key = it.key();
            // The test for the key has to come first: indexing a constant JSON object with a key
            // it lacks is not allowed.
            QVERIFY2(table.contains(key) && table[key].is_string(), key.c_str());
            const QString english = QString::fromStdString(it.value().get<std::string>());
            const QString text = QString::fromStdString(table[key].get<std::string>());
            QVERIFY2(!text.trimmed().isEmpty(), key.c_str());
            // A named argument of the English text is in every translation.
            for (auto m = placeholder.globalMatch(english); m.hasNext();) {
                // Captured with its braces and compared as it stands, so a translated or misspelt
                // argument name fails: the program would never fill it in.
                const QString arg = m.next().captured(0);
                QVERIFY2(text.contains(arg),
                         qPrintable(QString::fromStdString(key) + QLatin1Char(' ') + arg));
            }
            if (text == english) ++same;
        }
        // The loop has shown that every English key is in this table, so equal sizes mean that the
        // table has no extra keys either.
        QCOMPARE(table.size(), en.size());
        // Real translations: names and the odd international word may stay as they are.
        QVERIFY2(same * 5 <= int(en.size()),
                 qPrintable(QStringLiteral("%1 of %2 texts are English").arg(same).arg(en.size())));
    }


    // The Portuguese table is Brazilian Portuguese throughout: a word only Portugal uses for a
    // thing the Brazilian table names otherwise reads as a different application.
    void portugueseKeepsOneVariant() {
        const Json table = readTable(tablesDir(), QStringLiteral("pt"));
        QVERIFY(table.is_object());
        // Matches whole words and is case-sensitive, which is why some words appear in both cases.
        // The Unicode option makes \b and \w treat accented letters as letters; without it, the
        // end of a word such as "ecrã" would not be seen as a word boundary.
        const QRegularExpression european(
            QStringLiteral("\\b(utilizador\\w*|ecrãs?|morada|registos?|equipa|ficheiros?|"
                           "contacto|logótipo|separador|folha de cálculo|Definições|Registe|"
                           "Guardar|guardad[oa]s?|stock|Stock|reparaç\\w*|Reparaç\\w*|"
                           "consertos?|Consertos?)\\b"),
            QRegularExpression::UseUnicodePropertiesOption);
        QStringList found;
        for (auto it = table.begin(); it != table.end(); ++it) {
            QString text = QString::fromStdString(it.value().get<std::string>());
            // Argument names are not shown to the user, so they go before the search; a
            // placeholder named {stock} would otherwise be reported.
            text.remove(QRegularExpression(QStringLiteral("\\{\\w+\\}")));
            const auto m = european.match(text);
            if (m.hasMatch())
                found << QString::fromStdString(it.key()) + QStringLiteral(": ") + m.captured(0);
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
    }
    void lookupFallsBackToEnglishThenTheKey() {
        QTemporaryDir dir;
        // Every supported language gets a table, so that none is missing. Only the English one has
        // "only_en", which sets up the fallback.
        for (const QString& code : Localization::supportedLanguages())
            writeTable(dir.path(), code,
                       code == QLatin1String("en") ? R"({"hello":"Hello {name}","only_en":"English only"})"
                                                   : R"({"hello":"¡Hola {name}!"})");
        Localization& l10n = Localization::instance();
        QVERIFY(l10n.init(dir.path(), QStringLiteral("es")));
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("es"));
        QCOMPARE(l10n.text(QStringLiteral("hello"), {{QStringLiteral("name"), QStringLiteral("Ana")}}),
                 QStringLiteral("¡Hola Ana!"));
        // The Spanish table lacks this key, so the English text answers. The next key is in
        // neither table and comes back as itself.
        QCOMPARE(l10n.text(QStringLiteral("only_en")), QStringLiteral("English only"));
        QCOMPARE(l10n.text(QStringLiteral("nowhere")), QStringLiteral("nowhere"));
        // Without arguments the placeholder stays visible in the text instead of being blanked.
        QCOMPARE(l10n.text(QStringLiteral("hello")), QStringLiteral("¡Hola {name}!"));
    }

    // A count takes the form for one only at exactly one; the number fills "{count}" unless the
    // caller writes it itself.
    void aCountPicksItsForm_data() {
        // Eleven rules out a choice by the last digit, and minus one a choice by the absolute
        // value.
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("shown");
        QTest::newRow("none") << qint64(0) << QStringLiteral("0 lentes");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 lente");
        QTest::newRow("two") << qint64(2) << QStringLiteral("2 lentes");
        QTest::newRow("eleven") << qint64(11) << QStringLiteral("11 lentes");
        QTest::newRow("minus one") << qint64(-1) << QStringLiteral("-1 lentes");
    }
    void aCountPicksItsForm() {
        QFETCH(qint64, count);
        // Used twice: as it stands, and with its number replaced by "#", so "1 lente" becomes "#
        // lente". The form thus follows the count passed in, not the text shown in its place.
        QFETCH(QString, shown);
        QTemporaryDir dir;
        for (const QString& code : Localization::supportedLanguages())
            writeTable(dir.path(), code,
                       code == QLatin1String("en") ? R"({"lenses_one":"{count} lens","lenses":"{count} lenses"})"
                                                   : R"({"lenses_one":"{count} lente","lenses":"{count} lentes"})");
        QVERIFY(Localization::instance().init(dir.path(), QStringLiteral("es")));
        QCOMPARE(trCount(count, "lenses_one", "lenses"), shown);
        // The number as the screen shows it ("---" while not loaded, "1" as the server wrote it).
        QCOMPARE(trCount(count, "lenses_one", "lenses", {{QStringLiteral("count"), QStringLiteral("#")}}),
                 QString(shown).replace(QString::number(count), QStringLiteral("#")));
    }

    // Counts pick their form through trCount alone: a form for one chosen by hand (n == 1 ?
    // "x_one" : "x") is forgotten by the next count written beside it.
    void noCountPicksItsFormByHand() {
        const auto scan = keysUsedInCode();
        // Argument positions count from 0: trCount takes the count first, then the two keys at 1
        // and 2. If the scan lost track of this, the check on the routes below would mean nothing.
        QVERIFY(scan.helpers.value(QStringLiteral("trCount")) == (QList<int>{1, 2}));
        QStringList byHand;
        // A route lists the helpers through which a key reaches the lookup. A key ending in "_one"
        // must have trCount as its single route; one further helper is enough to report it.
        for (auto it = scan.routes.cbegin(); it != scan.routes.cend(); ++it)
            if (it.key().endsWith(QLatin1String("_one")) && it.value() != QSet<QString>{QStringLiteral("trCount")})
                byHand << it.key();
        // A choice on a count of one between texts, wherever it is written.
        const QRegularExpression choice(QStringLiteral(
            "(?:[!=]=\\s*1|\\b1\\s*[!=]=\\s*[\\w.>()-]+)\\s*\\)?\\s*\\?\\s*(?:QStringLiteral\\(\\s*|QLatin1String\\(\\s*)?\""));
        for (const QString& root : {QStringLiteral("/../src"), QStringLiteral("/../app")}) {
            QDirIterator it(testpaths::testSourceDir() + root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                // Comments go first, so an example of the forbidden form in a comment is not
                // reported.
                const QString text = keyscan::stripComments(QString::fromUtf8(f.readAll()));
                // Finds a comparison with 1 followed directly by "?" and a literal, such as n == 1
                // ? "x" or 1 != n ? QStringLiteral("x"). A test like n == 10 ? "x" does not match,
                // because the 0 stands between the 1 and the question mark.
                for (auto m = choice.globalMatch(text); m.hasNext();) {
                    const auto hit = m.next();
                    byHand << QFileInfo(f.fileName()).fileName() + QStringLiteral(": ") +
                                  text.mid(hit.capturedStart(), 60).simplified();
                }
            }
        }
        QVERIFY2(byHand.isEmpty(), qPrintable(QStringLiteral("counts that pick their form by hand: ") +
                                              byHand.join(QStringLiteral("; "))));
    }

    void unreadableTablesStopStartUp_data() {
        QTest::addColumn<QByteArray>("urdu");
        // An empty value stands for no file at all: the test then skips writing the Urdu table.
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{oops");
        QTest::newRow("a list") << QByteArray("[]");
        QTest::newRow("a text that is no text") << QByteArray(R"({"a":1})");
    }
    void unreadableTablesStopStartUp() {
        QFETCH(QByteArray, urdu);
        QTemporaryDir dir;
        for (const QString& code : Localization::supportedLanguages())
            if (code != QLatin1String("ur")) writeTable(dir.path(), code, R"({"a":"b"})");
        if (!urdu.isEmpty()) writeTable(dir.path(), QStringLiteral("ur"), urdu);
        Localization& l10n = Localization::instance();
        // The start language's table cannot be read: start-up stops.
        QString error;
        // The error must name the file, so that whoever sees the failed start knows which table to
        // look at.
        QVERIFY(!l10n.init(dir.path(), QStringLiteral("ur"), &error));
        QVERIFY(error.contains(QStringLiteral("ur.json")));
        QVERIFY(!l10n.isReady());
        // Another language's table: that language shows the English texts, and the log says why.
        LogCapture log;
        // The same broken table no longer stops the start, because English is now the start
        // language and Urdu is read later.
        QVERIFY(l10n.init(dir.path(), QStringLiteral("en"), &error));
        l10n.setLanguage(QStringLiteral("ur"));
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("ur"));
        // text() falls back to English, but textIn() on the next line asks one language alone and
        // gives an empty text.
        QCOMPARE(l10n.text(QStringLiteral("a")), QStringLiteral("b"));
        QCOMPARE(l10n.textIn(QStringLiteral("ur"), QStringLiteral("a")), QString());
        QVERIFY(log.containsPrefix(QStringLiteral("❌ A translation table cannot be read: ")));
        // The table was wanted several times by now, yet the log names it once: a failed read is
        // reported a single time.
        QVERIFY(log.lines().filter(QStringLiteral("ur.json")).size() == 1);
        l10n.setLanguage(QStringLiteral("en"));
    }

    // A table is read exactly as a JSON reader reads it: the same texts in the same key order
    // where it is a JSON object of texts, refused where it is not.
    void tablesAreReadAsJsonReadsThem_data() {
        // The rows carry no expected result. The test works it out with the general JSON reader,
        // so a new row needs only the bytes.
        QTest::addColumn<QByteArray>("table");
        QTest::newRow("plain") << QByteArray(R"({"a":"b","c":"d"})");
        QTest::newRow("white space") << QByteArray("\r\n{ \"a\" :\t\"b\" ,\n \"c\":\"d\"\n}\n");
        QTest::newRow("empty") << QByteArray("{}");
        // Covers each short escape, a surrogate pair that forms one character, and hex digits in
        // both cases.
        QTest::newRow("escapes") << QByteArray("{\"q\":\"say \\\"hi\\\"\\n\\t\\/\\\\ \\b\\f\\r\",\"u\":\"caf\\u00e9 \\ud83d\\ude00 \\u00E9\"}");
        // The escape is in the key: it has to be found as "ab", not under its written form.
        QTest::newRow("escaped key") << QByteArray("{\"a\\u0062\":\"x\"}");
        QTest::newRow("other scripts") << QByteArray(R"({"ar":"مرحبا","hi":"नमस्ते","zh":"你好"})");
        QTest::newRow("a key twice") << QByteArray(R"({"a":"1","b":"2","a":"3"})");
        QTest::newRow("lone high surrogate") << QByteArray("{\"a\":\"\\ud83d\"}");
        QTest::newRow("high surrogate, then a letter") << QByteArray("{\"a\":\"\\ud83dx\"}");
        QTest::newRow("lone low surrogate") << QByteArray("{\"a\":\"\\ude00\"}");
        QTest::newRow("unknown escape") << QByteArray("{\"a\":\"\\x\"}");
        QTest::newRow("short \\u") << QByteArray("{\"a\":\"\\u12\"}");
        // JSON wants control characters escaped inside a text, so a raw line break makes the table
        // invalid, as does the raw 0x1f in the next row.
        QTest::newRow("line break in a text") << QByteArray("{\"a\":\"b\nc\"}");
        QTest::newRow("control character in a text") << QByteArray("{\"a\":\"b\x1f\"}");
        // The byte 0xff cannot occur in UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("{\"a\":\"\xff\"}");
        QTest::newRow("comma at the end") << QByteArray(R"({"a":"b",})");
        QTest::newRow("more after the object") << QByteArray(R"({"a":"b"} x)");
        QTest::newRow("cut short") << QByteArray(R"({"a":"b")");
        QTest::newRow("nested") << QByteArray(R"({"a":{"b":"c"}})");
        QTest::newRow("a number") << QByteArray(R"({"a":"b","c":1})");
        QTest::newRow("a list") << QByteArray(R"(["a"])");
    }
    void tablesAreReadAsJsonReadsThem() {
        QFETCH(QByteArray, table);
        QTemporaryDir dir;
        // Only the French table varies. The others are valid, so a refusal can come from nothing
        // else.
        for (const QString& code : Localization::supportedLanguages())
            writeTable(dir.path(), code, code == QLatin1String("fr") ? table : QByteArray(R"({"a":"b"})"));
        const std::optional<Json> expected = json::parse(table);
        // An empty object passes, since all_of is true when there is nothing to test; "{}" is
        // therefore expected to be readable. The order of the conditions keeps a failed parse from
        // being dereferenced.
        const bool textsOnly = expected && expected->is_object() &&
                               std::all_of(expected->begin(), expected->end(), [](const Json& v) { return v.is_string(); });
        Localization& l10n = Localization::instance();
        QString error;
        const bool read = l10n.init(dir.path(), QStringLiteral("fr"), &error);
        QCOMPARE(read, textsOnly);
        if (!read) {
            QVERIFY(error.contains(QStringLiteral("fr.json")));
            return;
        }
        // Collects the keys in the order the JSON reader gives them, because keys() has to return
        // the same sequence and not just the same set.
        QStringList order;
        for (const auto& [key, value] : expected->items()) {
            order << QString::fromStdString(key);
            QCOMPARE(l10n.textIn(QStringLiteral("fr"), order.last()), QString::fromStdString(value.get<std::string>()));
        }
        QCOMPARE(l10n.keys(QStringLiteral("fr")), order);
    }

    // English is every language's fallback: start-up stops when its table cannot be read, in
    // whatever language it starts.
    void unreadableEnglishStopsStartUp() {
        QTemporaryDir dir;
        for (const QString& code : Localization::supportedLanguages())
            writeTable(dir.path(), code, code == QLatin1String("en") ? QByteArray("{oops") : QByteArray(R"({"a":"b"})"));
        QString error;
        // French itself is readable here, so the refusal comes from the fallback table alone, and
        // the error has to name that one.
        QVERIFY(!Localization::instance().init(dir.path(), QStringLiteral("fr"), &error));
        QVERIFY(error.contains(QStringLiteral("en.json")));
    }

    // Every table is there when asked for, whichever thread read it, the background reader let go
    // on or not.
    void everyTableIsThereWhenAskedFor() {
        Localization& l10n = Localization::instance();
        for (int round = 0; round < 4; ++round) {
            QVERIFY(l10n.init(tablesDir(), QStringLiteral("ar")));
            // Odd rounds let the background reader go and even rounds do not, so the lookups below
            // run both with and without it.
            if (round % 2) l10n.readTheRest();
            for (const QString& code : Localization::supportedLanguages())
                QCOMPARE(l10n.textIn(code, QStringLiteral("cancel")).isEmpty(), false);
        }
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("en")));
        l10n.setLanguage(QStringLiteral("fr"));
        QCOMPARE(l10n.text(QStringLiteral("cancel")), QStringLiteral("Annuler"));
        l10n.setLanguage(QStringLiteral("en"));
    }

    // Until readTheRest(), only the start tables are read: another language's table is read when
    // first wanted, so a change made to it after start-up is what that language shows.
    void otherTablesAreReadOnlyOnceLetGo() {
        // The trick is the moment of the change: the Spanish file is rewritten right after init(),
        // so "after" shows only if nobody had read it by then.
        QTemporaryDir dir;
        for (const QString& code : Localization::supportedLanguages())
            writeTable(dir.path(), code, R"({"a":"before"})");
        Localization& l10n = Localization::instance();
        for (int round = 0; round < 5; ++round) {
            // Puts the old text back, so each round starts alike. The repeats give a reader that
            // starts too early more chances to be caught.
            writeTable(dir.path(), QStringLiteral("es"), R"({"a":"before"})");
            QVERIFY(l10n.init(dir.path(), QStringLiteral("en")));
            writeTable(dir.path(), QStringLiteral("es"), R"({"a":"after"})");
            QCOMPARE(l10n.textIn(QStringLiteral("es"), QStringLiteral("a")), QStringLiteral("after"));
        }
        l10n.readTheRest();
        for (const QString& code : Localization::supportedLanguages())
            QVERIFY(!l10n.textIn(code, QStringLiteral("a")).isEmpty());
    }

    // The background reader and the thread that starts the store reach the tables at the same
    // time (small tables and no preferences file to open make the two meet often): whichever of
    // them reads a table, every start finds its own, and the list of languages stays whole.
    void startsMeetTheBackgroundReader() {
        QTemporaryDir dir;
        const QStringList languages = Localization::supportedLanguages();
        // Each table holds its own language code as its text, so a table stored under the wrong
        // language shows up as a wrong code.
        for (const QString& code : languages)
            writeTable(dir.path(), code, QStringLiteral(R"({"a":"%1"})").arg(code).toUtf8());
        Localization& l10n = Localization::instance();
        // With eight languages and a background read in every third round, the pattern repeats
        // after 24 rounds, so each language is started both with and without the reader. The high
        // count is there because a clash of threads shows only now and then.
        for (int round = 0; round < 4000; ++round) {
            const QString& code = languages[round % languages.size()];
            // Works because nothing here calls setLanguage(): a kept choice would win over the
            // code passed in, and each round would start in the same language.
            QVERIFY(l10n.init(dir.path(), code));
            if (round % 3 == 0) l10n.readTheRest();
            QCOMPARE(l10n.text(QStringLiteral("a")), code);
            QCOMPARE(l10n.textIn(QStringLiteral("en"), QStringLiteral("a")), QStringLiteral("en"));
        }
        // Compared with a written-out list, since the copy taken at the start could not show
        // damage done earlier.
        QCOMPARE(Localization::supportedLanguages(),
                 QStringList({"en", "es", "ar", "fr", "pt", "ur", "tr", "hi"}));
    }

    // A first start (no preferences file yet) starts in the system's language without making the
    // store; the language chosen then is kept in it, and the next start starts in that one.
    void firstStartMakesNoStoreUntilAChoiceIsKept() {
        const QString path = Preferences::instance().path();
        // The precondition of the whole test: the new fixture has a path for the store but no file
        // there.
        QVERIFY(!QFileInfo::exists(path));
        Localization& l10n = Localization::instance();
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("es")));
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("es"));
        // Reading, removing and clearing all have to work on a store that does not exist yet, and
        // none of them may create the file. The check after them covers them together.
        QVERIFY(Preferences::instance().keys().isEmpty());
        QCOMPARE(Preferences::instance().stringListLength(QStringLiteral("list")), 0);
        QVERIFY(Preferences::instance().remove(QStringLiteral("locale"))); // nothing to remove
        QVERIFY(Preferences::instance().clear());
        QVERIFY(!QFileInfo::exists(path));

        l10n.setLanguage(QStringLiteral("ar"));
        QVERIFY(QFileInfo::exists(path));
        Preferences::useFile(path); // the next start reads the file afresh
        // Spanish is passed again as the system's language, but the kept Arabic has to win.
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("es")));
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("ar"));
        l10n.setLanguage(QStringLiteral("en"));
    }

    void choiceIsKeptAndSignalledOnce() {
        Localization& l10n = Localization::instance();
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("en")));
        QSignalSpy spy(&l10n, &Localization::languageChanged);
        // An unsupported code and the current one are both ignored without a signal, so bound
        // texts are not rebuilt for nothing.
        l10n.setLanguage(QStringLiteral("de")); // not supported
        l10n.setLanguage(QStringLiteral("en")); // already current
        QCOMPARE(spy.count(), 0);
        l10n.setLanguage(QStringLiteral("ur"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("ur"));
        // English is only the proposal for a start without a choice; the stored Urdu overrides it.
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("en")));
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("ur"));
        // A stored code that is no longer supported falls back to the system's language.
        Preferences::instance().setString(QStringLiteral("locale"), QStringLiteral("xx"));
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("tr")));
        QCOMPARE(l10n.currentLanguage(), QStringLiteral("tr"));
    }

    // The callback runs once when it is bound and again at each change, for as long as its owner
    // lives. The text it writes to is declared outside the owner's scope, because the lambda holds
    // it by reference.
    void boundTextsFollowTheLanguage() {
        Localization& l10n = Localization::instance();
        QVERIFY(l10n.init(tablesDir(), QStringLiteral("en")));
        QString shown;
        {
            QObject owner;
            onLanguageChanged(&owner, [&] { shown = trKey("cancel"); });
            // Already filled, although no change has happened: callers need no separate first
            // call.
            QCOMPARE(shown, QStringLiteral("Cancel"));
            l10n.setLanguage(QStringLiteral("fr"));
            QCOMPARE(shown, QStringLiteral("Annuler"));
        }
        l10n.setLanguage(QStringLiteral("es")); // the owner is gone: nothing runs
        // Still the French text. Had the callback outlived its owner, the switch to Spanish would
        // have replaced it.
        QCOMPARE(shown, QStringLiteral("Annuler"));
    }
};

QRD_TEST_MAIN(TestLocalization)
#include "test_localization.moc"
