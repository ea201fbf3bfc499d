#include "support/pdf_readback.h"

#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace pdfcheck {

QString run(const QString& program, const QStringList& args, QByteArray* raw) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    const QByteArray out = p.readAllStandardOutput();
    if (raw) *raw = out;
    return QString::fromUtf8(out);
}

QString readable(QString s) {
    static const QRegularExpression marks(QStringLiteral("[\u202A-\u202E]"));
    s.remove(marks);
    return s.normalized(QString::NormalizationForm_KC);
}
// Words: runs of Arabic letters, of other letters, or of digits. pdftotext may drop the blank
// between a right-to-left run and the digits or punctuation next to it, so those are split apart
// here; punctuation and blanks separate words.
QStringList words(const QString& s) {
    enum Kind { None, Arabic, Letter, Digit };
    auto kindOf = [](QChar c) {
        if (c.isDigit()) return Digit;
        if (c.isLetter() || c.isMark()) return c.script() == QChar::Script_Arabic ? Arabic : Letter;
        return None;
    };
    QStringList out;
    QString current;
    Kind kind = None;
    for (const QChar c : readable(s)) {
        const Kind k = kindOf(c);
        if (k != kind && !current.isEmpty()) {
            out << current;
            current.clear();
        }
        kind = k;
        if (k != None) current += c;
    }
    if (!current.isEmpty()) out << current;
    return out;
}

namespace {
const QRegularExpression& directionMarks() {
    static const QRegularExpression marks(QStringLiteral("[\u202A-\u202E\u2066-\u2069\u200E\u200F]"));
    return marks;
}
} // namespace

QString copiedText(const QString& file) {
    return run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")})
        .remove(directionMarks());
}

QStringList copiedWords(const QString& text) {
    QStringList out;
    QString current;
    enum Kind { Blank, Arabic, Other } kind = Blank;
    auto flush = [&] {
        bool counts = false;
        for (const QChar c : current) counts = counts || c.isLetterOrNumber();
        if (counts) out << current;
        current.clear();
    };
    const QString plain = QString(text).remove(directionMarks());
    for (const QChar c : plain) {
        const Kind k = c.isSpace()                                                          ? Blank
                       : c.script() == QChar::Script_Arabic && (c.isLetter() || c.isMark()) ? Arabic
                                                                                            : Other;
        if (k != kind) flush();
        kind = k;
        if (k != Blank) current += c;
    }
    flush();
    return out;
}

PdfFacts readBack(const QString& file) {
    PdfFacts f;
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    f.pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info).captured(1).toInt();
    const auto size = QRegularExpression(QStringLiteral("Page size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info);
    f.size = size.captured(1) + QStringLiteral(" x ") + size.captured(2);
    f.text = run(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")});
    f.words = words(f.text);
    return f;
}

QStringList pageSizes(const QString& file) {
    const QString info = run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                         QStringLiteral("9999"), file});
    QStringList out;
    auto it = QRegularExpression(QStringLiteral("Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts")).globalMatch(info);
    while (it.hasNext()) {
        const auto m = it.next();
        out << m.captured(1) + QStringLiteral(" x ") + m.captured(2);
    }
    return out;
}

QImage renderFirstPage(const QString& file, int dpi) {
    const QString prefix = file + QStringLiteral(".page");
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                     QStringLiteral("-singlefile"), file, prefix});
    return QImage(prefix + QStringLiteral(".png"));
}

QList<PlacedWord> placedWords(const QString& file, int page) {
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"),
                                                          QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                          QString::number(page), file, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<PlacedWord> out;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        QString text = m.captured(5);
        text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
        text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
        text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
        text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        out << PlacedWord{readable(text), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                          m.captured(4).toDouble()};
    }
    return out;
}

QList<PlacedWord> lineOf(const QList<PlacedWord>& words, const PlacedWord& anchor) {
    QList<PlacedWord> line;
    const double middle = (anchor.yMin + anchor.yMax) / 2;
    for (const PlacedWord& w : words)
        if (w.yMin <= middle && middle <= w.yMax) line << w;
    std::sort(line.begin(), line.end(), [](const PlacedWord& a, const PlacedWord& b) { return a.xMin < b.xMin; });
    return line;
}

QString visualText(const QList<PlacedWord>& line) {
    QString out;
    for (const PlacedWord& w : line) out += w.text;
    return out;
}

QString describe(const QList<PlacedWord>& line) {
    QStringList out;
    for (const PlacedWord& w : line) out << QStringLiteral("%1@%2").arg(w.text).arg(w.xMin, 0, 'f', 1);
    return out.join(QLatin1Char(' '));
}

} // namespace pdfcheck
