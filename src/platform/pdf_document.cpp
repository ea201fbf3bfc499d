/*
 * Lays a tree of elements out in points, spreads it over pages and paints them on a paged device
 * or into PDF bytes. An Element reports how wide it wants to be, and its layout() at a given width
 * returns a Laid, which has a size, paints itself and may split or shrink.
 * PdfDocument::appendPages() does this once and keeps the finished pages; paint() scales points to
 * device units and lays out the footers, since the page total is known only then. The first layout
 * error is kept in the document and makes paint() refuse.
 */
#include "platform/pdf_document.h"

#include "platform/barcode_renderer.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <deque>

namespace pdf {

namespace {

// Text is measured once, in points, on a reference device of the PDF writer's resolution, so
// a roll page knows its height before any device exists; painting then converts points to the
// device's units.
constexpr double kRefDpi = 1200.0;
// Reference device units per point: 1200 / 72, about 16.67. measure() multiplies the given width
// by it and divides its results by it.
constexpr double kRef = kRefDpi / 72.0;
// Room added to a text's natural width so that laying it out at that width never wraps it.
constexpr double kSlack = 0.5;
// Tolerance in points for comparing summed sizes, so that rounding in a long sum does not push a
// row or item that just fits onto the next page.
constexpr double kEps = 0.01;

const QPaintDevice* referenceDevice() {
    // One pixel is enough, because only the resolution of the image is used: 1200 / 0.0254 gives
    // 47244 dots per metre.
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = qRound(kRefDpi / 0.0254);
        img.setDotsPerMeterX(dotsPerMeter);
        img.setDotsPerMeterY(dotsPerMeter);
        return img;
    }();
    return &device;
}


// Builds the font used both for measuring and for painting. The family order is the theme's bold
// or base family, then the style's own fallbacks, then the theme's; empty and repeated names are
// left out. A size of 0 or less becomes 12 points.
QFont makeFont(const PdfTextStyle& style, const PdfTheme::Theme& theme) {
    QStringList families;
    auto add = [&](const QString& f) {
        if (!f.isEmpty() && !families.contains(f)) families << f;
    };
    add(style.bold ? theme.boldFamily : theme.baseFamily);
    for (const QString& f : style.fontFallback) add(f);
    for (const QString& f : theme.fallbackFamilies) add(f);
    QFont font;
    font.setFamilies(families);
    font.setPointSizeF(style.fontSize > 0 ? style.fontSize : 12.0);
    font.setWeight(style.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(style.italic);
    // As a share of the size, so that it is the same on every device.
    if (style.letterSpacing != 0 && font.pointSizeF() > 0)
        font.setLetterSpacing(QFont::PercentageSpacing, 100.0 + 100.0 * style.letterSpacing / font.pointSizeF());
    // Unhinted outlines measure the same on every device, so a line laid out in points fits
    // wherever it is painted.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

} // namespace

// What an element needs while it is laid out: the theme for its fonts and a place for an error.
// fail() keeps the first message, so that a later one does not hide the original cause.
struct LayoutCtx {
    const PdfTheme::Theme& theme;
    QString* error;
    void fail(const QString& e) const {
        if (error && error->isEmpty()) *error = e;
    }
};

// Layout stays in points up to this place. At 1200 dpi s is about 16.67, so a box 72 points wide
// becomes 1200 device units.
struct PaintCtx {
    QPainter& p;
    double s; // device units per point
    QRectF rect(double x, double y, double w, double h) const { return QRectF(x * s, y * s, w * s, h * s); }
};

class Laid;
using LaidPtr = std::shared_ptr<const Laid>;

// A node laid out at a width: its size in points and how to paint it.
class Laid {
public:
    virtual ~Laid() = default;
    double width = 0, height = 0;
    // x and y are the top-left corner in points from the page's corner; a parent adds its own
    // offset before passing them on. Painting is const because the same laid piece is painted
    // again for each copy of its page.
    virtual void paint(PaintCtx& c, double x, double y) const = 0;
    // The part that fits in `maxHeight` and the rest; {nullptr, nullptr} when it cannot break.
    virtual std::pair<LaidPtr, LaidPtr> split(double maxHeight) const { return {nullptr, nullptr}; }
    // The same content in a box as narrow as it really is (a wrapped or cut text is narrower
    // than the width it was given); nullptr when it cannot shrink.
    virtual LaidPtr shrunk() const { return nullptr; }
    // How far below its top the first line of its text stands (its baseline); none without text.
    virtual std::optional<double> firstBaseline() const { return std::nullopt; }
};

// The position is relative to the group that holds the item, or to the page's corner for the items
// of a Page.
struct Placed {
    LaidPtr laid;
    double x = 0, y = 0;
};

// How a parent chooses a child's width: Natural follows the content, Fixed uses the width the
// element was given, and Fill takes all there is. childWidth() turns the mode into points.
enum class WidthMode { Natural, Fixed, Fill };

// A node before layout. layout() is const and leaves nothing behind in the element, so one tree
// can be laid out again at another width.
class Element {
public:
    virtual ~Element() = default;
    virtual WidthMode widthMode() const = 0;
    virtual double naturalWidth(const LayoutCtx& c) const = 0;
    virtual LaidPtr layout(const LayoutCtx& c, double width) const = 0;
};

namespace {

// Picks the width a child is laid out at, at most the available one. A text of natural width 80 in
// 200 points gets 80.5 under Center, the half point being kSlack, and the full 200 under Stretch.
double childWidth(const Element& e, const LayoutCtx& c, double available, Align cross) {
    switch (e.widthMode()) {
    case WidthMode::Fill: return available;
    case WidthMode::Fixed: return std::min(available, e.naturalWidth(c));
    case WidthMode::Natural:
        return cross == Align::Stretch ? available : std::min(available, e.naturalWidth(c) + kSlack);
    }
    return available;
}

// The distance from the start edge. Something 60 wide in 100 starts at 20 for Center and at 40 for
// End; the other alignments give 0. The clamp makes an item larger than its space start at the
// edge and run over on the far side.
double offsetFor(double available, double used, Align align) {
    switch (align) {
    case Align::Center: return std::max(0.0, (available - used) / 2);
    case Align::End: return std::max(0.0, available - used);
    default: return 0;
    }
}

// ---- text

struct TextLine {
    QString text;
    // All in points: y is the line's top within the text, ascent the distance from that top to the
    // baseline, and natural the width of the letters themselves, whatever width the text was
    // given.
    double y = 0, height = 0, ascent = 0, natural = 0;
};

struct Measured {
    QVector<TextLine> lines;
    double natural = 0;
    double height = 0;
};

// Works in two passes: the first lets QTextLayout break the lines and notes their text and natural
// width, the second takes each line's height from its glyph runs and stacks the lines. A width of
// 0 or less means no wrapping, which is how naturalWidth() asks; only newlines then break the
// text.
Measured measure(const PdfText& t, const QFont& font, double width) {
    QString s = t.text;
    // QTextLayout breaks at the line separator, not at a newline. One character replaces one, so
    // the positions used with mid() below still match.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QPaintDevice* device = const_cast<QPaintDevice*>(referenceDevice());
    QTextLayout layout(s, font, device);
    QTextOption option;
    option.setWrapMode(width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    option.setTextDirection(t.direction);
    option.setAlignment(t.alignment);
    layout.setTextOption(option);
    const QFontMetricsF base(font, device);
    Measured m;
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width > 0 ? width * kRef : 1e9);
        // The range of a line includes the separator that ended it. That is taken off, because
        // paint() draws the stored text by itself; a blank line becomes an empty text that still
        // has a height.
        QString text = s.mid(line.textStart(), line.textLength());
        while (text.endsWith(QChar::LineSeparator)) text.chop(1);
        // The zeros are the height and ascent; the second pass fills them in, together with the
        // final y.
        m.lines.append({text, y, 0, 0, line.naturalTextWidth() / kRef});
        m.natural = std::max(m.natural, m.lines.last().natural);
        // Ends the layout at the limit, so the rest of the text is dropped without a mark: with
        // maxLines 2 a third line is never made.
        if (t.maxLines > 0 && m.lines.size() >= t.maxLines) break;
    }
    layout.endLayout();
    // A line is as tall as the fonts it really uses. (The text engine's own line height also
    // counts fallback fonts that earlier texts happened to load, so the same receipt would come
    // out taller later in a run.)
    for (qsizetype i = 0; i < m.lines.size(); ++i) {
        const QTextLine line = layout.lineAt(int(i));
        double ascent = 0, descent = 0;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont raw = run.rawFont();
            ascent = std::max(ascent, raw.ascent());
            descent = std::max(descent, raw.descent());
        }
        // A line without glyphs, such as a blank one, would come out 0 high, so it takes the
        // metrics of the base font.
        if (ascent <= 0 && descent <= 0) {
            ascent = base.ascent();
            descent = base.descent();
        }
        TextLine& out = m.lines[i];
        out.y = y / kRef;
        out.ascent = ascent / kRef;
        out.height = (ascent + descent) / kRef;
        y += ascent + descent;
    }
    m.height = y / kRef;
    return m;
}

namespace {

// A PDF reader finds a drawn glyph's letter through the font's character map. Indic scripts are
// shaped into conjuncts and reordered marks that the map cannot lead back to their letters, so a
// page drawn as plain text would copy and search as something else ("संपर्क" as "संपक"). Arabic
// is drawn in its presentation forms (PdfTheme::shape), which a reader copies as those forms.
bool isPresentationForm(char32_t cp) { return (cp >= 0xFB50 && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF); }

// Decides how LaidText::paint() draws a line. The script test relies on the order of Qt's enum,
// where the Indic scripts stand from Devanagari to Sinhala. One such character sends the whole
// line through paintWithLetterLayer().
bool shapedBeyondItsLetters(const QString& text) {
    for (const char32_t cp : text.toUcs4()) {
        const QChar::Script s = QChar::script(cp);
        if (s >= QChar::Script_Devanagari && s <= QChar::Script_Sinhala) return true;
        if (isPresentationForm(cp)) return true;
    }
    return false;
}

// The letters a drawn character stands for: a presentation form's own letters (its compatibility
// decomposition: a lam-alef ligature is lam and alef), any other character itself.
QString lettersOf(char32_t cp) {
    if (isPresentationForm(cp)) {
        // For the ligature U+FEFB this gives the two letters U+0644 and U+0627. A form without a
        // decomposition falls through and stands for itself.
        const QString letters = QChar::decomposition(cp);
        if (!letters.isEmpty()) return letters;
    }
    return QString::fromUcs4(&cp, 1);
}

// Where the glyphs drawn for the characters [from, from + length) of a line stand across it, and
// whether they run right to left; an empty span when nothing is drawn for them.
struct DrawnSpan {
    double left = 0, right = 0;
    bool rightToLeft = false;
    // A mark whose glyph has no advance counts as empty too, since its left and right edges are
    // the same.
    bool empty() const { return right <= left; }
};
DrawnSpan drawnSpan(const QTextLine& line, int from, int length) {
    DrawnSpan span;
    bool first = true;
    for (const QGlyphRun& run : line.glyphRuns(from, length)) {
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        // The span reaches from the leftmost glyph start to the rightmost glyph end, so the order
        // in which the runs arrive does not matter.
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(glyphs);
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size() && i < advances.size(); ++i) {
            const double left = positions[i].x(), right = left + advances[i].x();
            span.left = first ? left : std::min(span.left, left);
            span.right = first ? right : std::max(span.right, right);
            first = false;
        }
        // The last run decides the direction. That is enough for the callers here, which ask about
        // one character or about a word whose characters run one way.
        span.rightToLeft = run.isRightToLeft();
    }
    return span;
}

// Such a line is drawn as the outlines of its shaped glyphs, and its letters are laid over them in
// a transparent pen, each as the font's own glyph for it: the page shows the shaped text and a
// reader copies and searches the letters. A reader takes a line's characters from left to right
// and turns right-to-left runs back into reading order itself, so the letters are laid from left
// to right as the line shows them (a right-to-left word's letters last one first). A reader also
// finds where a word ends by the room after its last letter, and the order of the words by where
// each stands: so each word (the characters between blanks that run one way) is laid over the
// glyphs drawn for it, scaled across to their width so each letter meets the next, and the blanks
// between words stay the room the page shows. One scale for a whole line would shift the words of
// a line that mixes directions, or Arabic with figures, away from their own glyphs.
void paintWithLetterLayer(QPainter& p, const QPointF& baseline, const QString& text, const QColor& color) {
    // The line is shaped again for the painter's own device, so the positions below are in device
    // units. The painter must already have the text's font and layout direction, which
    // LaidText::paint() sets first.
    QTextLayout layout(text, p.font(), p.device());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(p.layoutDirection());
    // From the baseline's point rightwards, whichever way the line reads.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (!line.isValid()) return;
    line.setPosition(QPointF(0, 0));
    // Glyph positions are counted from the top of the line; taking off the ascent puts the
    // layout's baseline on the point the caller gave.
    const QPointF origin = baseline - QPointF(0, line.ascent());

    QPainterPath outlines;
    QList<QRawFont> fonts;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont raw = run.rawFont();
        // One entry for each glyph run, so a font may appear twice. A Letter below names its font
        // by its index in this list.
        fonts << raw;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i)
            outlines.addPath(raw.pathForGlyph(glyphs[i]).translated(origin + positions[i]));
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(outlines, color);
    p.restore();

    // The words: characters between blanks, split where the way they run changes. Marks that
    // steer shaping or direction have nothing to read and belong to no word.
    struct Word {
        DrawnSpan span;
        QList<char32_t> letters; // from the left, as the line shows them
    };
    QList<Word> words;
    int wordStart = -1;
    bool wordRightToLeft = false;
    QList<char32_t> logical;
    // Closes the word that covers [wordStart, end), then resets the state; with no word open it
    // only resets. A word without drawn width is dropped. The letters of a right-to-left word are
    // turned round: stored as 1 2 3, they are kept as 3 2 1, the way they stand from the left.
    auto endWord = [&](int end) {
        if (wordStart >= 0 && !logical.isEmpty()) {
            const DrawnSpan span = drawnSpan(line, wordStart, end - wordStart);
            if (!span.empty()) {
                Word w{span, logical};
                if (span.rightToLeft) std::reverse(w.letters.begin(), w.letters.end());
                words.append(w);
            }
        }
        wordStart = -1;
        logical.clear();
    };
    for (int i = 0; i < text.size();) {
        // A high surrogate is joined with the unit after it, and next then moves on by 2. A high
        // surrogate at the very end of the text is taken as a character of its own.
        const char32_t cp = text.at(i).isHighSurrogate() && i + 1 < text.size() ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                                                                  : char32_t(text.at(i).unicode());
        const int next = i + (cp > 0xFFFF ? 2 : 1);
        // Format characters, such as a zero-width joiner, close the word just as a blank does, so
        // the letters on either side of one go into separate words.
        if (QChar::isSpace(cp) || QChar::category(cp) == QChar::Other_Format) {
            endWord(i);
        } else {
            // A character drawn as no glyph of its own runs the way of the word it stands in.
            const DrawnSpan drawn = drawnSpan(line, i, next - i);
            const bool rightToLeft = drawn.empty() && wordStart >= 0 ? wordRightToLeft : drawn.rightToLeft;
            // The word ends before the character that changes direction, so figures inside an
            // Arabic line get a span and a scale of their own.
            if (wordStart >= 0 && rightToLeft != wordRightToLeft) endWord(i);
            if (wordStart < 0) {
                wordStart = i;
                wordRightToLeft = rightToLeft;
            }
            // One drawn character can add several letters, as a ligature does, so the letter count
            // of a word may differ from its character count.
            for (const uint letter : lettersOf(cp).toUcs4()) logical.append(letter);
        }
        i = next;
    }
    endWord(int(text.size()));
    // The words were collected in text order, but they are written in the order they stand on the
    // page. The stable sort keeps text order for words with the same left edge.
    std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.span.left < b.span.left; });

    // Each word's letters, each from the first of the line's fonts that has it, across its span.
    struct Letter {
        int font;
        quint32 glyph;
        double advance;
    };
    p.save();
    p.setPen(QColor(0, 0, 0, 0));
    for (const Word& w : words) {
        QList<Letter> letters;
        double width = 0;
        for (const char32_t cp : w.letters) {
            const QString one = QString::fromUcs4(&cp, 1);
            for (qsizetype f = 0; f < fonts.size(); ++f) {
                if (!fonts[f].supportsCharacter(cp)) continue;
                const QList<quint32> g = fonts[f].glyphIndexesForString(one);
                // Each letter is laid as a single glyph with a single advance, so a character that
                // does not map to exactly one glyph is left out of the layer.
                if (g.size() != 1) break;
                const double advance = fonts[f].advancesForGlyphIndexes(g).value(0).x();
                letters.append({int(f), g[0], advance});
                width += advance;
                break;
            }
        }
        // Without a letter there is nothing to lay, and a width of 0 would be a divisor in the
        // scale below.
        if (letters.isEmpty() || width <= 0) continue;
        p.save();
        p.translate(baseline + QPointF(w.span.left, 0));
        // Letters whose advances sum to 40 over a word drawn 30 wide are scaled by 0.75. Only the
        // horizontal direction is scaled, and x below counts in unscaled units.
        p.scale((w.span.right - w.span.left) / width, 1);
        double x = 0;
        // A QGlyphRun holds one raw font, so neighbouring letters from the same font are gathered
        // into one run. x carries on from run to run, so the next font starts where the last one
        // ended.
        for (qsizetype i = 0; i < letters.size();) {
            QGlyphRun run;
            run.setRawFont(fonts[letters[i].font]);
            QList<quint32> glyphs;
            QList<QPointF> positions;
            const int font = letters[i].font;
            for (; i < letters.size() && letters[i].font == font; ++i) {
                glyphs << letters[i].glyph;
                positions << QPointF(x, 0);
                x += letters[i].advance;
            }
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            p.drawGlyphRun(QPointF(0, 0), run);
        }
        p.restore();
    }
    p.restore();
}

} // namespace

// Carries its own copy of the font, the text and the measured lines, so painting measures nothing
// again and does not need the element that made it.
class LaidText : public Laid {
public:
    QFont font;
    PdfText t;
    QVector<TextLine> lines;
    // Makes a copy as wide as its longest line plus kSlack. The lines are not broken again, since
    // they already fit. A text given 200 whose longest line is 80 shrinks to 80.5; one given 80.5
    // returns null, as there is nothing to gain.
    LaidPtr shrunk() const override {
        double used = 0;
        for (const TextLine& l : lines) used = std::max(used, l.natural);
        if (used + kSlack >= width) return nullptr;
        auto out = std::make_shared<LaidText>(*this);
        out->width = used + kSlack;
        return out;
    }
    std::optional<double> firstBaseline() const override {
        if (lines.isEmpty()) return std::nullopt;
        return lines.first().y + lines.first().ascent;
    }
    void paint(PaintCtx& c, double x, double y) const override {
        c.p.setFont(font);
        c.p.setPen(t.style.color);
        c.p.setLayoutDirection(t.direction);
        const Qt::Alignment h = t.alignment & Qt::AlignHorizontal_Mask;
        for (const TextLine& line : lines) {
            if (line.text.isEmpty()) continue;
            // The offset of the line within the text's box: for a line of 60 in a box of 100 it is
            // 40 when right-aligned and 20 when centred.
            double dx = 0;
            if (h & Qt::AlignRight) dx = width - line.natural;
            else if (h & Qt::AlignHCenter) dx = (width - line.natural) / 2;
            // drawText() at a point places the baseline there, hence the added ascent. A line
            // wider than its box would have a negative offset and starts at the left edge instead.
            const QPointF at((x + std::max(0.0, dx)) * c.s, (y + line.y + line.ascent) * c.s);
            if (shapedBeyondItsLetters(line.text)) paintWithLetterLayer(c.p, at, line.text, t.style.color);
            else c.p.drawText(at, line.text);
        }
    }
};

// Measures the text twice: unwrapped to tell its natural width, then wrapped at the width the
// parent settled on.
class TextElement : public Element {
public:
    explicit TextElement(PdfText t) : m_t(std::move(t)) {}
    WidthMode widthMode() const override { return WidthMode::Natural; }
    double naturalWidth(const LayoutCtx& c) const override { return measure(m_t, makeFont(m_t.style, c.theme), 0).natural; }
    LaidPtr layout(const LayoutCtx& c, double width) const override {
        auto out = std::make_shared<LaidText>();
        out->font = makeFont(m_t.style, c.theme);
        out->t = m_t;
        // At least 1 point, because measure() takes 0 as a request not to wrap at all.
        Measured m = measure(m_t, out->font, std::max(width, 1.0));
        out->lines = std::move(m.lines);
        // The width that was given, not the width used, so alignment works across the whole box; a
        // parent that wants the narrow box calls shrunk().
        out->width = width;
        out->height = m.height;
        return out;
    }

private:
    PdfText m_t;
};

// ---- space, rule, barcode, image

class LaidNothing : public Laid {
public:
    void paint(PaintCtx&, double, double) const override {}
};

// Takes up height only. Its fixed width of 0 adds nothing to a row or column, but the parent's
// spacing still applies on both sides of it. A negative height counts as 0.
class SpaceElement : public Element {
public:
    explicit SpaceElement(double h) : m_h(h) {}
    WidthMode widthMode() const override { return WidthMode::Fixed; }
    double naturalWidth(const LayoutCtx&) const override { return 0; }
    LaidPtr layout(const LayoutCtx&, double width) const override {
        auto out = std::make_shared<LaidNothing>();
        out->width = width;
        out->height = std::max(0.0, m_h);
        return out;
    }

private:
    double m_h;
};

class LaidRule : public Laid {
public:
    RuleStyle style;
    void paint(PaintCtx& c, double x, double y) const override {
        if (style.thickness <= 0) return;
        if (!style.dashed) {
            c.p.fillRect(c.rect(x, y, width, style.thickness), style.color);
            return;
        }
        // Dashes as filled boxes: crisp on any device, and the same length everywhere.
        const double step = std::max(0.1, style.dash) + std::max(0.0, style.gap);
        // With width 10, dash 4 and gap 3 the dashes start at 0 and 7, and the last is cut to 3.
        // The step is at least 0.1, so the loop ends even for a dash and gap of 0, and kEps avoids
        // a sliver at the end.
        for (double at = 0; at < width - kEps; at += step)
            c.p.fillRect(c.rect(x + at, y, std::min(style.dash, width - at), style.thickness), style.color);
    }
};

// Has no natural width but takes all there is. A rule therefore makes the column around it fill
// its width too, because ColumnElement::widthMode() looks for such a child.
class RuleElement : public Element {
public:
    explicit RuleElement(RuleStyle s) : m_style(std::move(s)) {}
    WidthMode widthMode() const override { return WidthMode::Fill; }
    double naturalWidth(const LayoutCtx&) const override { return 0; }
    LaidPtr layout(const LayoutCtx&, double width) const override {
        auto out = std::make_shared<LaidRule>();
        out->style = m_style;
        out->width = width;
        out->height = std::max(0.0, m_style.thickness);
        return out;
    }

private:
    RuleStyle m_style;
};

class LaidBarcode : public Laid {
public:
    std::shared_ptr<const Code128> code;
    QColor color;
    void paint(PaintCtx& c, double x, double y) const override { code->paint(c.p, c.rect(x, y, width, height), color); }
};

// Encodes the data once, in the constructor, and shares the result with whatever layout() returns.
class BarcodeElement : public Element {
public:
    BarcodeElement(const QString& data, double w, double h, QColor color)
        : m_code(std::make_shared<Code128>(Code128::encode(data))), m_w(w), m_h(h), m_color(std::move(color)) {}
    WidthMode widthMode() const override { return WidthMode::Fixed; }
    double naturalWidth(const LayoutCtx&) const override { return m_w; }
    LaidPtr layout(const LayoutCtx& c, double width) const override {
        // A bad code is reported here because only layout has a context to report to. Layout still
        // goes on with the box; the recorded error later makes PdfDocument::paint() fail.
        if (!m_code->ok()) c.fail(m_code->error());
        auto out = std::make_shared<LaidBarcode>();
        out->code = m_code;
        out->color = m_color;
        out->width = width;
        out->height = m_h;
        return out;
    }

private:
    std::shared_ptr<const Code128> m_code;
    double m_w, m_h;
    QColor m_color;
};

class LaidImage : public Laid {
public:
    QImage image;
    void paint(PaintCtx& c, double x, double y) const override {
        if (!image.isNull()) c.p.drawImage(c.rect(x, y, width, height), image);
    }
};

class ImageElement : public Element {
public:
    ImageElement(QImage img, double w, double h) : m_image(std::move(img)), m_w(w), m_h(h) {}
    WidthMode widthMode() const override { return WidthMode::Fixed; }
    double naturalWidth(const LayoutCtx&) const override { return m_w; }
    LaidPtr layout(const LayoutCtx&, double width) const override {
        auto out = std::make_shared<LaidImage>();
        out->image = m_image;
        out->width = width;
        // A height above 0 is used as it is, and the picture is stretched to that box. Otherwise
        // the height follows the image's proportions: 400 by 200 pixels at a width of 100 gives
        // 50. A null image without a height takes no height.
        if (m_h > 0) out->height = m_h;
        else if (!m_image.isNull() && m_image.width() > 0) out->height = width * m_image.height() / m_image.width();
        return out;
    }

private:
    QImage m_image;
    double m_w, m_h;
};

// ---- column, box, row

class LaidGroup : public Laid {
public:
    QVector<Placed> items;
    void paint(PaintCtx& c, double x, double y) const override {
        for (const Placed& i : items) i.laid->paint(c, x + i.x, y + i.y);
    }
};

class ColumnElement : public Element {
public:
    ColumnElement(QVector<Node> kids, Align cross, double spacing)
        : m_kids(std::move(kids)), m_cross(cross), m_spacing(spacing) {
        // Callers may pass null for a child to leave out. Dropping it here lets the methods below
        // use each child directly and keeps it from adding spacing.
        m_kids.removeAll(nullptr);
    }
    // One child that fills is enough to make the whole column fill; otherwise the column is as
    // wide as its widest child.
    WidthMode widthMode() const override {
        for (const Node& k : m_kids)
            if (k->widthMode() == WidthMode::Fill) return WidthMode::Fill;
        return WidthMode::Natural;
    }
    double naturalWidth(const LayoutCtx& c) const override {
        double w = 0;
        for (const Node& k : m_kids) w = std::max(w, k->naturalWidth(c));
        return w;
    }
    LaidPtr layout(const LayoutCtx& c, double width) const override {
        auto out = std::make_shared<LaidGroup>();
        double y = 0;
        for (const Node& k : m_kids) {
            // Spacing stands between children, so the first one gets none above it.
            if (!out->items.isEmpty()) y += m_spacing;
            const double w = childWidth(*k, c, width, m_cross);
            LaidPtr laid = k->layout(c, w);
            // A wrapped text is narrower than the width it got, and it is the narrow box that must
            // be aligned. With 200 available and a longest line of 150 the box shrinks to 150.5
            // and, centred, starts at 24.75.
            if (m_cross != Align::Stretch && k->widthMode() == WidthMode::Natural)
                if (LaidPtr narrow = laid->shrunk()) laid = narrow;
            out->items.append({laid, offsetFor(width, laid->width, m_cross), y});
            y += laid->height;
        }
        out->width = width;
        out->height = y;
        return out;
    }

private:
    QVector<Node> m_kids;
    Align m_cross;
    double m_spacing;
};

class LaidBox : public Laid {
public:
    BoxStyle style;
    LaidPtr child;
    double childX = 0;
    std::optional<double> firstBaseline() const override {
        const std::optional<double> inner = child ? child->firstBaseline() : std::nullopt;
        if (!inner) return std::nullopt;
        // Lets a row align text inside a box with text outside it: the baseline of the child,
        // moved down by the top padding.
        return style.padding.top + *inner;
    }
    void paint(PaintCtx& c, double x, double y) const override {
        // A rounded box draws fill and border together under the child. A square one draws its
        // border after the child, so the border covers content that reaches the edge.
        if (style.radius > 0) {
            paintRounded(c, x, y);
            if (child) child->paint(c, x + childX, y + style.padding.top);
            return;
        }
        if (style.fill.alpha() > 0) c.p.fillRect(c.rect(x, y, width, height), style.fill);
        if (child) child->paint(c, x + childX, y + style.padding.top);
        if (style.borderWidth > 0) {
            const double b = style.borderWidth;
            c.p.fillRect(c.rect(x, y, width, b), style.borderColor);
            c.p.fillRect(c.rect(x, y + height - b, width, b), style.borderColor);
            c.p.fillRect(c.rect(x, y, b, height), style.borderColor);
            c.p.fillRect(c.rect(x + width - b, y, b, height), style.borderColor);
        }
    }

private:
    // The fill and the border as one rounded outline, the border inside the box.
    void paintRounded(PaintCtx& c, double x, double y) const {
        const double b = std::max(0.0, style.borderWidth);
        // A pen is centred on its path, so the path is moved in by half the border. A border of 2
        // on a box of 100 by 50 gives a path of 98 by 48 starting at 1, and the stroke stays
        // inside the box.
        const QRectF outline = c.rect(x + b / 2, y + b / 2, std::max(0.0, width - b), std::max(0.0, height - b));
        c.p.save();
        c.p.setRenderHint(QPainter::Antialiasing);
        c.p.setBrush(style.fill.alpha() > 0 ? QBrush(style.fill) : Qt::NoBrush);
        if (b > 0) {
            QPen pen(style.borderColor);
            // The pen width is given in device units here, so it is scaled like the outline and
            // the radius.
            pen.setWidthF(b * c.s);
            c.p.setPen(pen);
        } else {
            c.p.setPen(Qt::NoPen);
        }
        c.p.drawRoundedRect(outline, style.radius * c.s, style.radius * c.s);
        c.p.restore();
    }
};

class BoxElement : public Element {
public:
    BoxElement(Node child, BoxStyle style) : m_child(std::move(child)), m_style(std::move(style)) {}
    // A box behaves as its child does, while an empty one is as wide as its left and right
    // padding.
    WidthMode widthMode() const override { return m_child ? m_child->widthMode() : WidthMode::Fixed; }
    double naturalWidth(const LayoutCtx& c) const override {
        return (m_child ? m_child->naturalWidth(c) : 0) + m_style.padding.left + m_style.padding.right;
    }
    LaidPtr layout(const LayoutCtx& c, double width) const override {
        auto out = std::make_shared<LaidBox>();
        out->style = m_style;
        // Only the padding is taken off. The border takes no room of its own and is painted over
        // the padding, so a thick border needs padding at least as wide. Padding wider than the
        // box leaves 0.
        const double inner = std::max(0.0, width - m_style.padding.left - m_style.padding.right);
        double h = 0;
        if (m_child) {
            // Stretch gives a text the whole inner width, so that its own alignment decides where
            // it stands in the box.
            out->child = m_child->layout(c, childWidth(*m_child, c, inner, Align::Stretch));
            out->childX = m_style.padding.left;
            h = out->child->height;
        }
        out->width = width;
        out->height = h + m_style.padding.top + m_style.padding.bottom;
        return out;
    }

private:
    Node m_child;
    BoxStyle m_style;
};

class RowElement : public Element {
public:
    RowElement(QVector<RowCell> cells, double spacing, Align vertical)
        : m_cells(std::move(cells)), m_spacing(spacing), m_vertical(vertical) {
        // Cells without a child are dropped before any width is shared out, so they take neither
        // flex nor spacing.
        m_cells.removeIf([](const RowCell& c) { return !c.child; });
    }
    WidthMode widthMode() const override { return WidthMode::Fill; }
    double naturalWidth(const LayoutCtx& c) const override {
        double w = 0;
        for (const RowCell& cell : m_cells) w += cell.child->naturalWidth(c);
        // An empty row would otherwise count as having minus one gap.
        return w + m_spacing * std::max<qsizetype>(0, m_cells.size() - 1);
    }
    // Cells without flex take their natural width first, and the others share what is left by
    // weight. In 300 points with spacing 10, a cell of 60 and flex cells of 1 and 3 leave 300 - 20
    // - 60 = 220, shared as 55 and 165. When the fixed cells already use up the row, flex cells
    // get 0 and the fixed ones run past the edge.
    LaidPtr layout(const LayoutCtx& c, double width) const override {
        QVector<double> widths(m_cells.size());
        double fixed = m_spacing * std::max<qsizetype>(0, m_cells.size() - 1);
        double flexSum = 0;
        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i].flex > 0) {
                flexSum += m_cells[i].flex;
            } else {
                // A natural cell gets kSlack here because childWidth() is called with Stretch
                // below and hands the text exactly this width; without it the text could wrap.
                widths[i] = m_cells[i].child->naturalWidth(c) + (m_cells[i].child->widthMode() == WidthMode::Natural ? kSlack : 0);
                fixed += widths[i];
            }
        }
        const double left = std::max(0.0, width - fixed);
        for (qsizetype i = 0; i < m_cells.size(); ++i)
            if (m_cells[i].flex > 0) widths[i] = flexSum > 0 ? left * m_cells[i].flex / flexSum : 0;

        auto out = std::make_shared<LaidGroup>();
        double x = 0, h = 0;
        for (qsizetype i = 0; i < m_cells.size(); ++i) {
            const Element& e = *m_cells[i].child;
            const double w = childWidth(e, c, widths[i], Align::Stretch);
            LaidPtr laid = e.layout(c, w);
            out->items.append({laid, x, 0});
            h = std::max(h, laid->height);
            // Moves on by the width of the cell, not of the child, so a fixed child narrower than
            // its flex cell leaves the rest of the cell empty.
            x += widths[i] + m_spacing;
        }
        if (m_vertical == Align::Baseline) {
            // Moves each item down until its first baseline meets the lowest one: with baselines
            // at 9 and 14 the first item moves by 5. Items without text stay at the top. The
            // height is worked out again, because a moved item can reach below the tallest one.
            double base = 0;
            for (const Placed& p : out->items) base = std::max(base, p.laid->firstBaseline().value_or(0));
            h = 0;
            for (Placed& p : out->items) {
                if (const std::optional<double> b = p.laid->firstBaseline()) p.y = base - *b;
                h = std::max(h, p.y + p.laid->height);
            }
        } else {
            for (Placed& p : out->items) p.y = offsetFor(h, p.laid->height, m_vertical);
        }
        out->width = width;
        out->height = h;
        return out;
    }

private:
    QVector<RowCell> m_cells;
    double m_spacing;
    Align m_vertical;
};

// ---- table

struct LaidRow {
    // One entry for each column, null where the table has no cell there, so that an index names
    // the same column in each row.
    QVector<LaidPtr> cells;
    double height = 0;
};

class LaidTable : public Laid {
public:
    TableStyle style;
    QVector<double> columns; // widths
    QVector<LaidRow> header;
    QVector<LaidRow> body;

    double headerHeight() const {
        double h = 0;
        for (const LaidRow& r : header) h += r.height;
        return h;
    }
    // Works the size out from the rows, so it must be called after the header or body changes, as
    // split() does. A row's height includes the line above it, and one more border closes the
    // bottom: three rows of 15 with a border of 1 make 46.
    void finish() {
        width = 0;
        for (double w : columns) width += w;
        height = headerHeight();
        for (const LaidRow& r : body) height += r.height;
        if (style.borderWidth > 0) height += style.borderWidth;
    }

    void paint(PaintCtx& c, double x, double y) const override {
        const double pad = style.cellPadding;
        const double b = style.borderWidth;
        double rowY = y;
        auto paintRow = [&](const LaidRow& r, bool isHeader) {
            if (isHeader && style.headerFill.alpha() > 0) c.p.fillRect(c.rect(x, rowY, width, r.height), style.headerFill);
            double cellX = x;
            for (qsizetype i = 0; i < columns.size(); ++i) {
                // An empty cell paints nothing, but cellX still moves on below, so the cells after
                // it stay in their columns.
                if (i < r.cells.size() && r.cells[i]) {
                    const LaidPtr& cell = r.cells[i];
                    // The room for the content between the paddings and below the top line: a row
                    // of 15 with padding 2 and border 1 has 10, in which a lower cell is placed by
                    // style.vertical.
                    const double inner = r.height - 2 * pad - b;
                    cell->paint(c, cellX + pad + b, rowY + b + pad + offsetFor(inner, cell->height, style.vertical));
                }
                cellX += columns[i];
            }
            if (b > 0) c.p.fillRect(c.rect(x, rowY, width, b), style.borderColor);
            // The lambda shares rowY with the code after it; once the rows are painted it stands
            // where the closing line goes.
            rowY += r.height;
        };
        for (const LaidRow& r : header) paintRow(r, true);
        for (const LaidRow& r : body) paintRow(r, false);
        if (b > 0) {
            c.p.fillRect(c.rect(x, rowY, width, b), style.borderColor);
            double lineX = x;
            for (qsizetype i = 0; i <= columns.size(); ++i) {
                // There is one line more than there are columns. The last one is moved in by its
                // own width, so that it ends at the table's right edge.
                const double at = i == columns.size() ? x + width - b : lineX;
                c.p.fillRect(c.rect(at, y, b, rowY - y + b), style.borderColor);
                if (i < columns.size()) lineX += columns[i];
            }
        }
    }

    // Breaks between body rows and repeats the header in both parts. With a header of 20, a border
    // of 1, rows of 15 and room for 60, two rows fit (51) and a third would need 66. When no body
    // row fits, or all of them do, the result is a pair of nulls.
    std::pair<LaidPtr, LaidPtr> split(double maxHeight) const override {
        // The closing border is counted from the start, because the first part needs one of its
        // own.
        double used = headerHeight() + (style.borderWidth > 0 ? style.borderWidth : 0);
        qsizetype fit = 0;
        while (fit < body.size() && used + body[fit].height <= maxHeight + kEps) used += body[fit++].height;
        if (fit == 0 || fit == body.size()) return {nullptr, nullptr};
        // The copies share the laid cells by pointer, so nothing is laid out again; only the list
        // of rows and the height differ.
        auto first = std::make_shared<LaidTable>(*this);
        first->body = body.mid(0, fit);
        first->finish();
        auto rest = std::make_shared<LaidTable>(*this);
        rest->body = body.mid(fit);
        rest->finish();
        return {first, rest};
    }
};

class TableElement : public Element {
public:
    explicit TableElement(Table t) : m_t(std::move(t)) {}
    WidthMode widthMode() const override { return WidthMode::Fill; }
    // With a natural width of 0, a table in a row needs a cell with flex to get any width.
    double naturalWidth(const LayoutCtx&) const override { return 0; }
    LaidPtr layout(const LayoutCtx& c, double width) const override {
        auto out = std::make_shared<LaidTable>();
        out->style = m_t.style;
        // The column count is the largest of the flex list and the rows, so short rows are filled
        // up with empty cells.
        qsizetype n = m_t.columnFlex.size();
        for (const auto& r : m_t.rows) n = std::max(n, r.size());
        double flexSum = 0;
        // A column without a flex value counts as 1 and a negative value as 0. For three columns
        // with just a 2 given, a width of 200 is shared as 100, 50 and 50. If the sum is 0, the
        // columns are equally wide.
        for (qsizetype i = 0; i < n; ++i) flexSum += i < m_t.columnFlex.size() ? std::max(0.0, m_t.columnFlex[i]) : 1.0;
        for (qsizetype i = 0; i < n; ++i) {
            const double f = i < m_t.columnFlex.size() ? std::max(0.0, m_t.columnFlex[i]) : 1.0;
            out->columns.append(flexSum > 0 ? width * f / flexSum : width / double(n));
        }
        const double pad = m_t.style.cellPadding;
        const double b = m_t.style.borderWidth;
        for (qsizetype r = 0; r < m_t.rows.size(); ++r) {
            LaidRow row;
            double h = 0;
            for (qsizetype i = 0; i < n; ++i) {
                LaidPtr cell;
                if (i < m_t.rows[r].size() && m_t.rows[r][i]) {
                    // The border is taken off once, for the line at the column's left. The minimum
                    // of 1 point leaves a very narrow column something to lay out in.
                    const double inner = std::max(1.0, out->columns[i] - 2 * pad - b);
                    const Element& e = *m_t.rows[r][i];
                    cell = e.layout(c, childWidth(e, c, inner, Align::Stretch));
                    h = std::max(h, cell->height);
                }
                row.cells.append(cell);
            }
            // The tallest cell sets the height, plus both paddings and the line above the row: a
            // content of 10 with padding 2 and border 1 gives 15. The first headerRows rows then
            // go to the header, which split() repeats.
            row.height = h + 2 * pad + b;
            (r < m_t.headerRows ? out->header : out->body).append(row);
        }
        out->finish();
        return out;
    }

private:
    Table m_t;
};

} // namespace

// ---- builders

Node text(const PdfText& t) { return std::make_shared<TextElement>(t); }
Node text(const QString& s, const PdfTextStyle& style, std::optional<Qt::Alignment> align, std::optional<int> maxLines) {
    return std::make_shared<TextElement>(PdfTheme::buildText(s, style, align, maxLines));
}
Node space(double height) { return std::make_shared<SpaceElement>(height); }
Node rule(const RuleStyle& style) { return std::make_shared<RuleElement>(style); }
Node barcode(const QString& data, double width, double height, const QColor& color) {
    return std::make_shared<BarcodeElement>(data, width, height, color);
}
Node image(const QImage& img, double width, double height) { return std::make_shared<ImageElement>(img, width, height); }
Node column(QVector<Node> children, Align cross, double spacing) {
    return std::make_shared<ColumnElement>(std::move(children), cross, spacing);
}
Node box(Node child, const BoxStyle& style) { return std::make_shared<BoxElement>(std::move(child), style); }
Node row(QVector<RowCell> cells, double spacing, Align vertical) {
    return std::make_shared<RowElement>(std::move(cells), spacing, vertical);
}
Node table(Table t) { return std::make_shared<TableElement>(std::move(t)); }

// ---- document

struct PdfDocument::Page {
    QSizeF sizeMm;
    Insets marginsMm;
    QVector<Placed> items; // positions in points from the page's top-left corner
    // Kept as a function of page number and page count, because the count can still grow with
    // later calls to addPages().
    std::function<Node(int, int)> footer;
    double footerX = 0, footerY = 0, footerWidth = 0;
};

PdfDocument::PdfDocument(PdfTheme::Theme theme) : m_theme(std::move(theme)) {
    // A theme that is not ok becomes the document's error: appendPages() then adds nothing and
    // paint() reports it.
    if (!m_theme.ok()) m_error = m_theme.error;
}

void PdfDocument::addPage(const PageFormat& pageFormat, const QVector<Node>& content) { appendPages(pageFormat, content, 1); }

void PdfDocument::addPages(const PageFormat& pageFormat, const QVector<Node>& content, int copies) {
    if (copies > 0) appendPages(pageFormat, content, copies);
}

// Lays each node out once, then places the results. A page height of 0 or less makes a single page
// as tall as its content, which shows no footer; any other height lets the content flow over as
// many pages as it needs. Item positions include the margins.
void PdfDocument::appendPages(const PageFormat& pageFormat, const QVector<Node>& content, int copies) {
    if (!m_theme.ok()) return;
    const LayoutCtx ctx{m_theme, &m_error};
    const Insets& m = pageFormat.marginsMm;
    const double pageW = mm(pageFormat.widthMm);
    const double contentW = std::max(1.0, pageW - mm(m.left) - mm(m.right));
    const double left = mm(m.left), top = mm(m.top);

    QVector<Placed> laid; // x relative to the content box, y unused
    for (const Node& node : content) {
        if (!node) continue;
        const double w = childWidth(*node, ctx, contentW, pageFormat.horizontal);
        LaidPtr laidOut = node->layout(ctx, w);
        // The same narrowing as in a column, so that a wrapped text is aligned by the width it
        // really uses.
        if (pageFormat.horizontal != Align::Stretch && node->widthMode() == WidthMode::Natural)
            if (LaidPtr narrow = laidOut->shrunk()) laidOut = narrow;
        laid.append({laidOut, offsetFor(contentW, laidOut->width, pageFormat.horizontal), 0});
    }

    QVector<std::shared_ptr<const Page>> made;
    if (pageFormat.heightMm <= 0) {
        auto page = std::make_shared<Page>();
        double y = 0;
        for (const Placed& p : laid) {
            if (!page->items.isEmpty()) y += pageFormat.spacing;
            page->items.append({p.laid, left + p.x, top + y});
            y += p.laid->height;
        }
        // Whole points, rounded up: the writer keeps whole points and must not cut the last line.
        const double heightPt = std::ceil(top + y + mm(m.bottom) - kEps);
        // A content end at 100.2 points gives a page of 101, while 100.005 still gives 100,
        // because kEps is taken off before rounding up.
        page->sizeMm = QSizeF(pageFormat.widthMm, std::max(1.0, heightPt) / pointsPerMm);
        page->marginsMm = m;
        made.append(page);
    } else {
        double contentH = std::max(1.0, mm(pageFormat.heightMm) - top - mm(m.bottom));
        if (pageFormat.footer) {
            // Measured with the widest numbers it will show.
            if (const Node sample = pageFormat.footer(9999, 9999))
                contentH = std::max(1.0, contentH - pageFormat.footerGap - sample->layout(ctx, contentW)->height);
        }
        // A queue, because the rest of a split item goes back to the front and is handled before
        // the nodes after it.
        std::deque<Placed> queue(laid.begin(), laid.end());
        auto page = std::make_shared<Page>();
        double y = 0;
        // Closes the current page and opens a new one. Centring happens only now, when the used
        // height is known: 300 used of 700 moves the items down by 200. The footer starts
        // footerGap below the content area, in the room taken off contentH above.
        auto finish = [&] {
            const double shift = pageFormat.vertical == Align::Center ? offsetFor(contentH, y, Align::Center) : 0;
            for (Placed& p : page->items) p.y += shift;
            page->sizeMm = QSizeF(pageFormat.widthMm, pageFormat.heightMm);
            page->marginsMm = m;
            page->footer = pageFormat.footer;
            page->footerX = left;
            page->footerY = top + contentH + pageFormat.footerGap;
            page->footerWidth = contentW;
            made.append(page);
            page = std::make_shared<Page>();
            y = 0;
        };
        // Each round places an item, or places the part that fits, or closes the page and puts the
        // item back. An item put back whole meets an empty page next, where it is placed in any
        // case, so the loop ends.
        while (!queue.empty()) {
            Placed item = queue.front();
            queue.pop_front();
            const bool empty = page->items.isEmpty();
            // The first item on a page gets no spacing above it, and so the rest of a split table
            // starts at the top margin.
            const double gap = empty ? 0 : pageFormat.spacing;
            if (y + gap + item.laid->height <= contentH + kEps) {
                page->items.append({item.laid, left + item.x, top + y + gap});
                y += gap + item.laid->height;
                continue;
            }
            // Offers the room left below the last item. That may be negative after an item taller
            // than the page; a table then finds no row that fits and returns nulls.
            auto [first, rest] = item.laid->split(contentH - y - gap);
            if (first) {
                page->items.append({first, left + item.x, top + y + gap});
                y += gap + first->height;
            } else if (empty) {
                // Taller than a page and unbreakable: it goes on its own page and is cut there.
                page->items.append({item.laid, left + item.x, top});
                // y now lies beyond the content height, so the next item finds no room and closes
                // this page before it is placed.
                y = item.laid->height;
                continue;
            }
            finish();
            queue.push_front({first ? rest : item.laid, item.x, 0});
        }
        // The last page is still open when the queue runs out. Empty content still gives one blank
        // page.
        if (!page->items.isEmpty() || made.isEmpty()) finish();
    }
    // The copies are the same Page objects, added again by pointer. paint() numbers the footers by
    // position in the list, so the numbers run on through the copies.
    for (int i = 0; i < copies; ++i) m_pages += made;
}

QSizeF PdfDocument::pageSizeMm(int index) const {
    if (index < 0 || index >= m_pages.size()) return {};
    return m_pages[index]->sizeMm;
}

seams::PageFormat PdfDocument::pageFormat(int index) const {
    seams::PageFormat f;
    if (index < 0 || index >= m_pages.size()) return f;
    const Page& p = *m_pages[index];
    f.widthMm = p.sizeMm.width();
    f.heightMm = p.sizeMm.height();
    f.marginLeftMm = p.marginsMm.left;
    f.marginTopMm = p.marginsMm.top;
    f.marginRightMm = p.marginsMm.right;
    f.marginBottomMm = p.marginsMm.bottom;
    return f;
}

// Checks for a stored error, an empty document and a missing device before it touches the device.
// A failure after begin() ends the painter first, and pages painted by then may already be
// written.
bool PdfDocument::paint(QPagedPaintDevice* device, QString* error) const {
    auto fail = [&](const QString& e) {
        if (error) *error = e;
        return false;
    };
    if (!m_error.isEmpty()) return fail(m_error);
    if (m_pages.isEmpty()) return fail(QStringLiteral("The document has no pages"));
    if (!device) return fail(QStringLiteral("No device to paint on"));

    // Custom sizes need an exact match, or a 73 mm roll would snap to a standard size.
    auto pageSize = [](const Page& p) {
        return QPageSize(p.sizeMm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    };
    // begin() starts the first page, so its size has to be set before that.
    device->setPageSize(pageSize(*m_pages.first()));
    // The device gets no margins because the item positions already contain the page's own; with
    // both, the content would be moved twice.
    device->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(device)) return fail(QStringLiteral("Could not start writing the document"));
    // The horizontal resolution serves both directions, so the scale is the same across and down.
    PaintCtx ctx{painter, device->logicalDpiX() / 72.0};
    QSizeF current = m_pages.first()->sizeMm;
    for (qsizetype i = 0; i < m_pages.size(); ++i) {
        const Page& page = *m_pages[i];
        if (i > 0) {
            // A new size applies from the next page on, so it is set before newPage(), and only
            // when it differs from the last one.
            if (page.sizeMm != current) {
                device->setPageSize(pageSize(page));
                current = page.sizeMm;
            }
            if (!device->newPage()) {
                painter.end();
                return fail(QStringLiteral("Could not add page %1 to the document").arg(i + 1));
            }
        }
        for (const Placed& item : page.items) item.laid->paint(ctx, item.x, item.y);
        if (page.footer) {
            // paint() is const and cannot store an error in the document, so the footer's errors
            // are gathered here and end the painting.
            QString footerError;
            const LayoutCtx layoutCtx{m_theme, &footerError};
            if (const Node footer = page.footer(int(i) + 1, int(m_pages.size())))
                footer->layout(layoutCtx, page.footerWidth)->paint(ctx, page.footerX, page.footerY);
            if (!footerError.isEmpty()) {
                painter.end();
                return fail(footerError);
            }
        }
    }
    if (!painter.end()) return fail(QStringLiteral("Could not finish writing the document"));
    return true;
}

std::optional<QByteArray> PdfDocument::toPdf(QString* error) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // This scope destroys the writer before the buffer is closed, since the writer holds a
        // pointer to it. When paint() fails, the bytes written so far are dropped and no value is
        // returned.
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Quorvel Ridadi Desktop"));
        if (!m_title.isEmpty()) writer.setTitle(m_title);
        if (!paint(&writer, error)) return std::nullopt;
    }
    buffer.close();
    return bytes;
}

} // namespace pdf
