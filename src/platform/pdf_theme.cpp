#include "platform/pdf_theme.h"

#include "core/settings.h"
#include "platform/arabic_shaper.h"

#include <QFile>
#include <QFontDatabase>
#include <QVector>

namespace {
std::optional<PdfTheme::Theme>& themeCache() {
    static std::optional<PdfTheme::Theme> theme;
    return theme;
}
// The Arabic regular font's family once a theme has been loaded; buildText adds it from then on.
QString& arabicFontCache() {
    static QString family;
    return family;
}
} // namespace

QString PdfTheme::assetFile(const QString& path) {
    static const QString prefix = QStringLiteral("assets/");
    if (path.startsWith(prefix)) return Settings::assetsDir() + QLatin1Char('/') + path.mid(prefix.size());
    return path;
}

QCoro::Task<PdfTheme::LoadedFont> PdfTheme::_load(QString path) {
    QFile file(assetFile(path));
    if (!file.open(QIODevice::ReadOnly)) co_return LoadedFont{{}, path + QStringLiteral(": ") + file.errorString()};
    const QByteArray bytes = file.readAll();
    const int id = QFontDatabase::addApplicationFontFromData(bytes);
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) co_return LoadedFont{{}, path + QStringLiteral(": not a TrueType font")};
    co_return LoadedFont{families.first(), {}};
}

std::optional<PdfTheme::Theme> PdfTheme::cached() { return themeCache(); }

QCoro::Task<PdfTheme::Theme> PdfTheme::get() {
    // A copy, spelled out: QCoro's co_return moves from a non-const lvalue, which would empty the
    // cache.
    if (themeCache()) co_return Theme(*themeCache());
    // One after the other, in this order; each call on a line of its own (g++ 12 destroys
    // temporaries held across a co_await twice).
    QVector<LoadedFont> fonts;
    for (const char* path : {baseFontPath, boldFontPath, arabicFontPath, arabicBoldFontPath}) {
        const QString file = QString::fromLatin1(path);
        QCoro::Task<LoadedFont> loading = _load(file);
        fonts.append(co_await std::move(loading));
    }
    Theme theme;
    for (const LoadedFont& f : fonts) {
        if (!f.error.isEmpty()) {
            theme.error = QStringLiteral("Could not load the PDF fonts: ") + f.error;
            co_return theme;
        }
    }
    theme.baseFamily = fonts[0].family;
    theme.boldFamily = fonts[1].family;
    theme.fallbackFamilies = {fonts[2].family, fonts[3].family};
    arabicFontCache() = fonts[2].family;
    themeCache() = theme;
    co_return theme;
}

bool PdfTheme::hasArabic(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x0600 && c.unicode() <= 0x06FF) return true;
    return false;
}

QString PdfTheme::shape(const QString& text) {
    if (text.isEmpty()) return QString(QLatin1String(""));
    if (!hasArabic(text)) return text;
    const std::optional<QString> shaped = shapeArabic(text);
    return shaped ? *shaped : text;
}

Qt::LayoutDirection PdfTheme::paragraphDirection(const QString& text) {
    for (const QChar c : text) {
        switch (c.direction()) {
        case QChar::DirL: return Qt::LeftToRight;
        case QChar::DirR:
        case QChar::DirAL: return Qt::RightToLeft;
        default: break;
        }
    }
    return Qt::LeftToRight;
}

QString PdfTheme::leftToRightPiece(const QString& piece) {
    if (piece.isEmpty()) return piece;
    // LEFT-TO-RIGHT ISOLATE ... POP DIRECTIONAL ISOLATE: drawn as nothing.
    return QChar(0x2066) + piece + QChar(0x2069);
}

PdfText PdfTheme::buildText(const QString& text, std::optional<PdfTextStyle> style,
                            std::optional<Qt::Alignment> textAlign, std::optional<int> maxLines) {
    const bool arabic = hasArabic(text);
    // No visual reordering here: the text engine orders right-to-left runs itself, so a
    // pre-reversed run would come out reversed twice (and Arabic-Indic digits backwards). What
    // the engine needs is the paragraph's direction: an Arabic sentence laid out as a
    // left-to-right paragraph puts its leading bullet at the far end and cuts the digits,
    // percent sign and full stop at its end away from the words they belong to.
    PdfText out;
    out.text = shape(text);
    out.style = style.value_or(PdfTextStyle{});
    if (!arabicFontCache().isEmpty()) {
        out.style.fontFallback << arabicFontCache() << QStringLiteral("Helvetica");
    }
    out.alignment = textAlign.value_or(arabic ? Qt::AlignRight : Qt::AlignLeft);
    out.direction = paragraphDirection(text);
    out.maxLines = maxLines.value_or(0);
    return out;
}
