#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QWidget>
#include <variant>

// A glyph of the icon font (Font Awesome 4.7, "fontawesome-webfont.ttf": standard symbols and
// brand logos such as WhatsApp). `brand` says that the glyph is a brand logo.
struct FaIconData {
    char32_t codePoint = 0;
    bool brand = false;
};

// The glyphs the application uses, by meaning.
namespace fa {
inline constexpr FaIconData whatsapp{0xf232, true};
inline constexpr FaIconData grid{0xf009};
inline constexpr FaIconData userPlus{0xf234};
inline constexpr FaIconData search{0xf002};
inline constexpr FaIconData wrench{0xf0ad};
inline constexpr FaIconData receipt{0xf0f6};
inline constexpr FaIconData box{0xf1b2};
inline constexpr FaIconData shop{0xf290};
inline constexpr FaIconData network{0xf0e8};
inline constexpr FaIconData eye{0xf06e};
inline constexpr FaIconData chevronLeft{0xf053};
inline constexpr FaIconData chevronRight{0xf054};
inline constexpr FaIconData power{0xf011};
inline constexpr FaIconData globe{0xf0ac};
inline constexpr FaIconData signOut{0xf08b};
inline constexpr FaIconData arrowLeft{0xf060};
inline constexpr FaIconData arrowRight{0xf061};
inline constexpr FaIconData shield{0xf132};
inline constexpr FaIconData info{0xf05a};
inline constexpr FaIconData checkCircle{0xf058};
inline constexpr FaIconData lock{0xf023};
inline constexpr FaIconData copyright{0xf1f9};
inline constexpr FaIconData warning{0xf071};
inline constexpr FaIconData handshake{0xf2b5};
inline constexpr FaIconData refresh{0xf021};
inline constexpr FaIconData gavel{0xf0e3};
inline constexpr FaIconData envelope{0xf0e0};
inline constexpr FaIconData exclamationCircle{0xf06a};
inline constexpr FaIconData brokenLink{0xf127};
inline constexpr FaIconData cloudDownload{0xf0ed};
inline constexpr FaIconData chevronDown{0xf078};
inline constexpr FaIconData key{0xf084};
inline constexpr FaIconData chartBar{0xf080};
inline constexpr FaIconData plus{0xf067};
inline constexpr FaIconData minus{0xf068};
inline constexpr FaIconData times{0xf00d};
inline constexpr FaIconData timesCircle{0xf057};
inline constexpr FaIconData cubes{0xf1b3};
inline constexpr FaIconData lightbulb{0xf0eb};
inline constexpr FaIconData user{0xf007};
inline constexpr FaIconData truck{0xf0d1};
inline constexpr FaIconData print{0xf02f};
inline constexpr FaIconData filePdf{0xf1c1};
inline constexpr FaIconData phone{0xf095};
inline constexpr FaIconData mapMarker{0xf041};
inline constexpr FaIconData download{0xf019};
inline constexpr FaIconData check{0xf00c};
inline constexpr FaIconData ban{0xf05e};
inline constexpr FaIconData calendar{0xf073};
inline constexpr FaIconData cart{0xf07a};
inline constexpr FaIconData copy{0xf0c5};
inline constexpr FaIconData pencil{0xf040};
inline constexpr FaIconData trash{0xf1f8};
inline constexpr FaIconData money{0xf0d6};
inline constexpr FaIconData creditCard{0xf09d};
inline constexpr FaIconData users{0xf0c0};
inline constexpr FaIconData home{0xf015};

// Glyphs that point along the reading direction (back and next arrows, chevrons) have a
// counterpart pointing the other way; a right-to-left interface draws the counterpart, so that
// "back" points to where reading came from in every language. Other glyphs answer themselves.
FaIconData mirrored(FaIconData glyph);
} // namespace fa

// Draws an icon — an icon-font glyph or a standard symbol (any QIcon) — at a size and colour.
class FaIcon : public QWidget {
    Q_OBJECT
public:
    using Icon = std::variant<FaIconData, QIcon>;

    FaIcon(Icon icon, qreal size, QColor color, QWidget* parent = nullptr);

    void setIcon(Icon icon);
    void setColor(QColor color);
    QColor color() const { return m_color; }
    qreal iconSize() const { return m_size; }
    bool isFontGlyph() const { return std::holds_alternative<FaIconData>(m_icon); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The icon as a pixmap, for buttons and labels that take one. A glyph that points along the
    // reading direction is drawn for `direction` (fa::mirrored): by default the application's,
    // which the language sets; the widget draws it for its own.
    static QPixmap pixmap(const Icon& icon, qreal size, const QColor& color, qreal dpr = 1.0,
                          Qt::LayoutDirection direction = QGuiApplication::layoutDirection());
    static QIcon toIcon(const Icon& icon, qreal size, const QColor& color);
    // The icon font's family ("" when the font could not be loaded).
    static QString fontFamily();
    // Loads the icon font on a worker thread. Adding a font drops every font measured until then,
    // so the first screen's texts are measured only once: call it before anything is shown, once
    // the application object exists.
    static void loadFontAhead();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    Icon m_icon;
    qreal m_size;
    QColor m_color;
};
