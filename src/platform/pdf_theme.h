#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

// How a text looks on a PDF page.
struct PdfTextStyle {
    double fontSize = 12.0; // points
    bool bold = false;
    bool italic = false;
    QColor color = Qt::black;
    // Extra room after every character, in points (section headers in capitals).
    double letterSpacing = 0;
    // Font families tried, in this order, for characters that the theme's font does not have.
    QStringList fontFallback;
};

// A text prepared for a PDF page: what `PdfTheme::buildText` makes and the page layout draws.
struct PdfText {
    QString text;
    PdfTextStyle style;
    Qt::Alignment alignment = Qt::AlignLeft;
    // The paragraph direction, that of the text's first letter (PdfTheme::paragraphDirection).
    // The text is kept in logical order: the text engine orders the runs inside the paragraph.
    Qt::LayoutDirection direction = Qt::LeftToRight;
    int maxLines = 0; // 0: no limit
};

// The fonts of every PDF that the application makes, loaded once per run, and the text builder
// that lets Latin and Arabic text print side by side.
class PdfTheme {
public:
    static constexpr const char* baseFontPath = "assets/fonts/NotoSans-Regular.ttf";
    static constexpr const char* boldFontPath = "assets/fonts/NotoSans-Bold.ttf";
    static constexpr const char* arabicFontPath = "assets/fonts/NotoNaskhArabic-Regular.ttf";
    static constexpr const char* arabicBoldFontPath = "assets/fonts/NotoNaskhArabic-Bold.ttf";

    struct Theme {
        QString baseFamily;
        QString boldFamily;
        QStringList fallbackFamilies;
        // Why the fonts could not be loaded; empty when they were.
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    // The theme, loading the four fonts at the first call (a failed load is not kept, so a later
    // call tries again).
    static QCoro::Task<Theme> get();
    // The theme when a call of get() has loaded it.
    static std::optional<Theme> cached();

    struct LoadedFont {
        QString family;
        QString error;
    };
    // Reads the font at `path` ("assets/..." is looked up in the assets folder) and registers it.
    static QCoro::Task<LoadedFont> _load(QString path);

    // A text element: shaped when it has Arabic, right-aligned then unless an alignment is given,
    // its paragraph direction that of its first letter; once the theme is loaded the Arabic font and Helvetica
    // follow the style's own fallback fonts.
    static PdfText buildText(const QString& text, std::optional<PdfTextStyle> style = std::nullopt,
                             std::optional<Qt::Alignment> textAlign = std::nullopt,
                             std::optional<int> maxLines = std::nullopt);
    // The text with its Arabic letters replaced by their presentation forms, or unchanged (no
    // Arabic, or the shaper could not shape it).
    static QString shape(const QString& text);
    // Right to left when the first letter (a character of strong direction) is a right-to-left
    // one, as in "• يلزم ... 50%." or "الفترة: من Opening إلى 16/12/2026"; left to right when it
    // is a left-to-right one ("Customer: محمد") or the text has no letter at all.
    static Qt::LayoutDirection paragraphDirection(const QString& text);
    // A piece that reads left to right wherever it stands ("#1042", "+923001234567"): in a
    // paragraph read from the right its sign or mark would otherwise go to the far end of its
    // figures ("1042#"). The piece is isolated, so the words around it keep their order.
    static QString leftToRightPiece(const QString& piece);
    // True when a UTF-16 code unit lies in U+0600..U+06FF.
    static bool hasArabic(const QString& text);
    // The file behind an asset path such as "assets/fonts/NotoSans-Regular.ttf".
    static QString assetFile(const QString& path);
};
