#include "support/translation_key_scan.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace keyscan {

namespace {

const QSet<QString>& keywords() {
    static const QSet<QString> words{QStringLiteral("if"),     QStringLiteral("for"),      QStringLiteral("while"),
                                     QStringLiteral("switch"), QStringLiteral("catch"),    QStringLiteral("return"),
                                     QStringLiteral("sizeof"), QStringLiteral("decltype"), QStringLiteral("new"),
                                     QStringLiteral("delete"), QStringLiteral("static_assert")};
    return words;
}

// Index just past the string or character literal that starts at i.
qsizetype skipLiteral(const QString& s, qsizetype i) {
    const QChar quote = s[i];
    qsizetype j = i + 1;
    while (j < s.size() && s[j] != quote) j += s[j] == QLatin1Char('\\') ? 2 : 1;
    return j + 1;
}

// s[i] opens a bracket; the index just past its partner.
qsizetype matchClose(const QString& s, qsizetype i) {
    QString stack;
    auto partner = [](QChar c) {
        return c == QLatin1Char('(') ? QLatin1Char(')') : c == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('}');
    };
    stack.append(partner(s[i]));
    qsizetype j = i + 1;
    while (j < s.size() && !stack.isEmpty()) {
        const QChar c = s[j];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            j = skipLiteral(s, j);
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{'))
            stack.append(partner(c));
        else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}'))
            stack.chop(1);
        ++j;
    }
    return j;
}

// The top-level comma-separated parts of an argument list (without its brackets). In a parameter
// list (`angles`) a template's arguments are one part: "QHash<QString, QString> args".
QStringList splitArgs(const QString& s, bool angles = false) {
    QStringList args;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            i = skipLiteral(s, i);
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('[') || c == QLatin1Char('{') || (angles && c == QLatin1Char('<')))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char(']') || c == QLatin1Char('}') || (angles && c == QLatin1Char('>')))
            --depth;
        else if (c == QLatin1Char(',') && depth == 0) {
            args << s.mid(start, i - start);
            start = i + 1;
        }
        ++i;
    }
    args << s.mid(start);
    return args;
}

QSet<QString> identifiers(const QString& s) {
    static const QRegularExpression ident(QStringLiteral("[A-Za-z_]\\w*"));
    QSet<QString> out;
    for (auto m = ident.globalMatch(s); m.hasNext();) out.insert(m.next().captured(0));
    return out;
}

QStringList literals(const QString& s) {
    static const QRegularExpression lit(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\""));
    QStringList out;
    for (auto m = lit.globalMatch(s); m.hasNext();) out << m.next().captured(1);
    return out;
}

// The argument lists of every call of name in text.
QList<QStringList> callsOf(const QString& text, const QString& name) {
    const QRegularExpression call(QStringLiteral("(?<!\\w)") + QRegularExpression::escape(name) +
                                  QStringLiteral("\\s*\\("));
    QList<QStringList> out;
    for (auto m = call.globalMatch(text); m.hasNext();) {
        const auto hit = m.next();
        const qsizetype open = hit.capturedEnd() - 1;
        const qsizetype close = matchClose(text, open);
        out << splitArgs(text.mid(open + 1, close - open - 2));
    }
    return out;
}

struct Param {
    QString type;
    QString name;
};

struct Definition {
    QString name;
    QList<Param> params;
    QString body; // member initialisers and body
    bool lambda = false;
};

QList<Definition> definitionsIn(const QString& text) {
    static const QRegularExpression function(QStringLiteral("(?<![\\w.>])([A-Za-z_]\\w*)\\s*\\("));
    static const QRegularExpression lambda(QStringLiteral("\\b(\\w+)\\s*=\\s*\\[[^\\]]*\\]\\s*\\("));
    static const QRegularExpression qualifiers(QStringLiteral(
        "^\\s*(?:const\\b\\s*)?(?:noexcept\\b\\s*)?(?:override\\b\\s*)?(?:mutable\\b\\s*)?(?:->\\s*[\\w:<>\\*& ]+)?"));
    static const QRegularExpression initName(QStringLiteral("^\\s*[\\w:<>]+\\s*"));
    static const QRegularExpression comma(QStringLiteral("^\\s*,"));
    static const QRegularExpression blanks(QStringLiteral("^\\s*"));
    QList<Definition> out;
    for (const QRegularExpression* re : {&function, &lambda}) {
        for (auto it = re->globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const QString name = m.captured(1);
            if (keywords().contains(name)) continue;
            const qsizetype open = m.capturedEnd() - 1;
            const qsizetype close = matchClose(text, open);
            const QString params = text.mid(open + 1, close - open - 2);
            qsizetype k = close + qualifiers.match(text.mid(close, 400)).capturedLength();
            qsizetype initStart = k;
            if (k < text.size() && text[k] == QLatin1Char(':') && text.mid(k, 2) != QLatin1String("::")) {
                qsizetype j = k + 1;
                for (;;) {
                    const auto n = initName.match(text.mid(j, 200));
                    if (!n.hasMatch()) break;
                    j += n.capturedLength();
                    if (j >= text.size() || (text[j] != QLatin1Char('(') && text[j] != QLatin1Char('{'))) break;
                    j = matchClose(text, j);
                    const auto c = comma.match(text.mid(j, 20));
                    if (!c.hasMatch()) break;
                    j += c.capturedLength();
                }
                k = j + blanks.match(text.mid(j, 200)).capturedLength();
            }
            if (k >= text.size() || text[k] != QLatin1Char('{')) continue;
            Definition d;
            d.name = name;
            d.lambda = re == &lambda;
            d.body = text.mid(initStart, matchClose(text, k) - initStart);
            if (!params.trimmed().isEmpty() && params.trimmed() != QLatin1String("void")) {
                for (QString p : splitArgs(params, true)) {
                    p = p.section(QLatin1Char('='), 0, 0).trimmed();
                    static const QRegularExpression ident(QStringLiteral("[A-Za-z_]\\w*"));
                    QStringList ids;
                    for (auto i = ident.globalMatch(p); i.hasNext();) ids << i.next().captured(0);
                    d.params << Param{p, (ids.size() >= 2 || (d.lambda && !ids.isEmpty())) ? ids.last() : QString()};
                }
            }
            out << d;
        }
    }
    return out;
}

// The names in body that carry param's value: the parameter, locals and members made from it.
QSet<QString> carriers(const QString& body, const QString& param) {
    static const QRegularExpression statement(
        QStringLiteral("^\\s*(?:[\\w:<>\\*&]+\\s+)*?(?:const\\s+)?[\\w:<>\\*&]*\\s*\\b(\\w+)\\s*(?:=|\\(|\\{)(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression memberInit(QStringLiteral("\\b(m_\\w+)\\s*[\\(\\{]([^(){}]*)[\\)\\}]"));
    static const QRegularExpression separators(QStringLiteral("[;{}]"));
    QSet<QString> names{param};
    const QStringList statements = body.split(separators);
    for (bool changed = true; changed;) {
        changed = false;
        for (const QString& st : statements) {
            const auto m = statement.match(st);
            if (!m.hasMatch()) continue;
            const QString lhs = m.captured(1);
            if (names.contains(lhs) || keywords().contains(lhs)) continue;
            if (identifiers(m.captured(2)).intersects(names)) {
                names.insert(lhs);
                changed = true;
            }
        }
        for (auto it = memberInit.globalMatch(body); it.hasNext();) {
            const auto m = it.next();
            if (!names.contains(m.captured(1)) && identifiers(m.captured(2)).intersects(names)) {
                names.insert(m.captured(1));
                changed = true;
            }
        }
    }
    return names;
}

bool textParameter(const QString& type) {
    static const QRegularExpression text(
        QStringLiteral("char\\s*\\*|\\bQString\\b|QLatin1String|QByteArray|std::string|QStringView|QAnyStringView|\\bauto\\b"));
    return text.match(type).hasMatch();
}

} // namespace

QString stripComments(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        const QChar c = s[i];
        if (c == QLatin1Char('R') && s.mid(i, 2) == QLatin1String("R\"") &&
            (i == 0 || !(s[i - 1].isLetterOrNumber() || s[i - 1] == QLatin1Char('_')))) {
            const qsizetype open = s.indexOf(QLatin1Char('('), i);
            const QString delimiter = s.mid(i + 2, open - i - 2);
            const QString closing = QLatin1Char(')') + delimiter + QLatin1Char('"');
            const qsizetype end = s.indexOf(closing, open);
            const qsizetype stop = end < 0 ? s.size() : end + closing.size();
            out += s.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype stop = skipLiteral(s, i);
            out += s.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (s.mid(i, 2) == QLatin1String("//")) {
            const qsizetype end = s.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? s.size() : end;
            continue;
        }
        if (s.mid(i, 2) == QLatin1String("/*")) {
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? s.size() : end + 2;
            out += QLatin1Char(' ');
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

Result scan(const QStringList& roots) {
    QMap<QString, QString> files; // path -> text without comments
    for (const QString& root : roots) {
        QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = QFileInfo(it.next()).canonicalFilePath();
            QFile f(path);
            if (f.open(QIODevice::ReadOnly)) files.insert(path, stripComments(QString::fromUtf8(f.readAll())));
        }
    }
    QHash<QString, QList<Definition>> defs;
    for (auto it = files.cbegin(); it != files.cend(); ++it) defs.insert(it.key(), definitionsIn(it.value()));

    Result result;
    result.helpers = {{QStringLiteral("trKey"), {0}},
                      {QStringLiteral("trKeyNoop"), {0}},
                      {QStringLiteral("Localization::instance().text"), {0}}};
    QHash<QString, QString> lambdaHome;     // a lambda helper is called only in its own file
    QHash<QString, QSet<QString>> homes;    // helper -> files defining it
    QHash<QString, QSet<QString>> definers; // any function name -> files defining it

    for (auto it = defs.cbegin(); it != defs.cend(); ++it)
        for (const Definition& d : it.value()) definers[d.name].insert(it.key());

    // A helper named like an unrelated function elsewhere is looked for only in the files that
    // can see it: its own, its header, and those that include that header.
    auto reaches = [&](const QString& helper, const QString& file) {
        if (lambdaHome.contains(helper)) return lambdaHome.value(helper) == file;
        if (!homes.contains(helper)) return true;
        const QSet<QString>& own = homes.value(helper);
        if (definers.value(helper).subtract(own).isEmpty()) return true;
        for (const QString& home : own) {
            if (home == file) return true;
            const QString header = home.left(home.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".h");
            const qsizetype src = header.lastIndexOf(QStringLiteral("/src/"));
            const QString include = src < 0 ? header : header.mid(src + 5);
            if (file == header || files.value(file).contains(QLatin1Char('"') + include + QLatin1Char('"'))) return true;
        }
        return false;
    };
    auto lookupArguments = [&](const QString& file, const QString& text) {
        QSet<QString> used;
        for (auto h = result.helpers.cbegin(); h != result.helpers.cend(); ++h) {
            if (!reaches(h.key(), file)) continue;
            for (const QStringList& args : callsOf(text, h.key()))
                for (const int at : h.value())
                    if (at < args.size()) used.unite(identifiers(args.at(at)));
        }
        return used;
    };

    for (bool changed = true; changed;) {
        changed = false;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            std::optional<QSet<QString>> fileUses;
            for (const Definition& d : defs.value(it.key())) {
                if (result.helpers.contains(d.name)) continue;
                QList<int> keyParams;
                for (int i = 0; i < d.params.size(); ++i) {
                    const Param& p = d.params.at(i);
                    if (p.name.isEmpty() || !textParameter(p.type)) continue;
                    const QSet<QString> names = carriers(d.body, p.name);
                    bool hit = lookupArguments(it.key(), d.body).intersects(names);
                    if (!hit) {
                        // A member filled from the parameter and looked up in another method.
                        QSet<QString> members;
                        for (const QString& n : names)
                            if (n.startsWith(QLatin1String("m_"))) members.insert(n);
                        if (!members.isEmpty()) {
                            if (!fileUses) fileUses = lookupArguments(it.key(), it.value());
                            hit = fileUses->intersects(members);
                        }
                    }
                    if (hit) keyParams << i;
                }
                if (!keyParams.isEmpty()) {
                    result.helpers.insert(d.name, keyParams);
                    homes[d.name].insert(it.key());
                    if (d.lambda) lambdaHome.insert(d.name, it.key());
                    changed = true;
                }
            }
        }
    }

    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        for (auto h = result.helpers.cbegin(); h != result.helpers.cend(); ++h) {
            if (!reaches(h.key(), it.key())) continue;
            for (const QStringList& args : callsOf(it.value(), h.key()))
                for (const int at : h.value()) {
                    if (at >= args.size()) continue;
                    for (const QString& key : literals(args.at(at))) {
                        if (!result.keys.contains(key)) result.keys.insert(key, Use{it.key(), h.key()});
                        result.routes[key].insert(h.key());
                    }
                }
        }
    }
    return result;
}

} // namespace keyscan
