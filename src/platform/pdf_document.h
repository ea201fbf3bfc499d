#pragma once

// The page-layout helper behind every PDF of the application (receipts, statements, reports,
// barcode labels). Content is described once as a tree of nodes, laid out in points when it is
// added, and painted onto any QPagedPaintDevice: a QPdfWriter for the bytes to save or share, or
// the QPrinter that the print dialog gives (Qt cannot send PDF bytes to a printer).
#include "core/seams.h"
#include "platform/pdf_theme.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class QPagedPaintDevice;

namespace pdf {

inline constexpr double pointsPerMm = 72.0 / 25.4;
// Millimetres to points, the unit of every length below unless a name says "Mm".
inline constexpr double mm(double millimetres) { return millimetres * pointsPerMm; }

struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    static Insets all(double v) { return {v, v, v, v}; }
    static Insets symmetric(double horizontal, double vertical) { return {horizontal, vertical, horizontal, vertical}; }
};

// Where children sit across a column (or a cell's content down a row). Stretch gives texts,
// rows and tables the whole width; barcodes and images keep their own width and sit at the start.
// Baseline (a row's cells only) stands the first lines of the cells' texts on one line, whatever
// fonts their scripts take (a Devanagari label beside a Latin value); a cell without a text sits
// at the top.
enum class Align { Start, Center, End, Stretch, Baseline };

class Element;
using Node = std::shared_ptr<const Element>;

// A text as PdfTheme::buildText prepared it.
Node text(const PdfText& text);
// Shorthand: builds the text through PdfTheme::buildText first.
Node text(const QString& text, const PdfTextStyle& style = {}, std::optional<Qt::Alignment> align = std::nullopt,
          std::optional<int> maxLines = std::nullopt);
// Empty vertical space.
Node space(double height);

struct RuleStyle {
    double thickness = 0.5;
    QColor color = Qt::black;
    bool dashed = false;
    double dash = 3;
    double gap = 2;
};
// A horizontal line across the whole width (dashed for thermal receipts).
Node rule(const RuleStyle& style = {});

// A Code 128 symbol of `data`, without human-readable text, drawn from libzint's vector output.
// A text that Code 128 cannot encode makes the document fail (PdfDocument::error()).
Node barcode(const QString& data, double width, double height, const QColor& color = Qt::black);
// An image scaled to `width`; `height` 0 keeps its aspect ratio.
Node image(const QImage& image, double width, double height = 0);

// Children top to bottom.
Node column(QVector<Node> children, Align cross = Align::Stretch, double spacing = 0);

struct BoxStyle {
    Insets padding;
    QColor fill = Qt::transparent;
    double borderWidth = 0; // 0: no border
    QColor borderColor = Qt::black;
    double radius = 0; // rounded corners
};
// A child with padding, and optionally a background and a border.
Node box(Node child, const BoxStyle& style);
inline Node padding(Node child, Insets insets) { return box(std::move(child), BoxStyle{insets}); }

struct RowCell {
    Node child;
    // Share of the width left after the fixed cells; 0 gives the cell its child's natural width.
    double flex = 1;
};
// Cells side by side across the whole width ("Total" ... "1,500 PKR").
Node row(QVector<RowCell> cells, double spacing = 0, Align vertical = Align::Start);

struct TableStyle {
    double cellPadding = 3;
    double borderWidth = 0.5; // 0: no lines
    QColor borderColor = Qt::black;
    QColor headerFill = Qt::transparent;
    Align vertical = Align::Center; // of the cells' content in a row (Start, Center, End)
};
struct Table {
    // Proportional column widths: {2, 1, 1} gives the first column half the width.
    QVector<double> columnFlex;
    // Rows of cells, one node per column (missing cells stay empty).
    QVector<QVector<Node>> rows;
    // The first rows are the header, repeated on each page that the table continues on.
    int headerRows = 0;
    TableStyle style;
};
Node table(Table table);

struct PageFormat {
    double widthMm = 210;
    double heightMm = 297; // 0: a roll page, as tall as its content
    Insets marginsMm;
    Align vertical = Align::Start; // Start or Center: where the content sits on a fixed page
    Align horizontal = Align::Stretch;
    double spacing = 0; // between the content's children
    // A line at the foot of every page of a fixed size ("Page 2 of 5"), made once the whole
    // document is laid out, so that it knows the page count. It stands `footerGap` points below
    // the content area, which gives up that space and the footer's height.
    std::function<Node(int pageNumber, int pageCount)> footer;
    double footerGap = 0;
};

class PdfDocument {
public:
    explicit PdfDocument(PdfTheme::Theme theme);

    // Lays `content` out on a page of `pageFormat`. Content taller than a fixed page continues on as
    // many more pages of the same size as it needs (tables break between rows and repeat their
    // header); a roll page is as tall as everything.
    void addPage(const PageFormat& pageFormat, const QVector<Node>& content);
    // `copies` identical pages (a label sheet), laid out once.
    void addPages(const PageFormat& pageFormat, const QVector<Node>& content, int copies);

    int pageCount() const { return int(m_pages.size()); }
    // Page size in millimetres (a roll page's height is rounded up to whole points, as the PDF
    // writer keeps whole points).
    QSizeF pageSizeMm(int index) const;
    // The format of a page for the print dialog.
    seams::PageFormat pageFormat(int index = 0) const;
    // The first failure met while laying out (fonts not loaded, a barcode that cannot be
    // encoded); empty when none.
    QString error() const { return m_error; }

    void setTitle(const QString& title) { m_title = title; }

    // Paints every page onto `device`, setting each page's size. False (and *error) on failure.
    bool paint(QPagedPaintDevice* device, QString* error = nullptr) const;
    // The document as PDF bytes; nullopt (and *error) on failure.
    std::optional<QByteArray> toPdf(QString* error = nullptr) const;

    struct Page; // laid-out page, shared between identical copies

private:
    void appendPages(const PageFormat& pageFormat, const QVector<Node>& content, int copies);

    PdfTheme::Theme m_theme;
    QVector<std::shared_ptr<const Page>> m_pages;
    QString m_error;
    QString m_title;
};

} // namespace pdf
