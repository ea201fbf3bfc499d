#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Reading a written PDF back with poppler's tools, as an independent reader would.
namespace pdfcheck {

// Runs a program and answers its standard output ("" when it failed).
QString run(const QString& program, const QStringList& args, QByteArray* raw = nullptr);
// pdftotext writes right-to-left runs inside bidi marks and keeps presentation forms: both go
// before texts are compared.
QString readable(QString s);
// Words: runs of Arabic letters, of other letters, or of digits; punctuation and blanks separate.
QStringList words(const QString& s);

// The text of a document as a person copies it: presentation forms and all, only the direction
// marks that pdftotext writes around runs left out.
QString copiedText(const QString& file);
// The words of a copied text in the order a reader gives them: runs of Arabic letters, and runs
// of anything else between blanks ("+923001234567", "16/12/2026", "Customer:"); punctuation
// alone does not count, and direction marks go. pdftotext orders a right-to-left line by a simple
// rule that counts separators such as ':' and '،' with the figures, so a separator or the blank
// beside a number may change sides ("فون: +92…" copies as "فون+92… :"): that is the reader's
// doing, not the page's.
QStringList copiedWords(const QString& text);

struct PdfFacts {
    int pages = 0;
    QString size; // "595 x 842" (points) of the first page
    QStringList words;
    QString text;
};
PdfFacts readBack(const QString& file);
// Sizes of every page, "w x h" in points.
QStringList pageSizes(const QString& file);
// The first page as pdftoppm draws it at `dpi`, written beside `file`; a null image when it failed.
QImage renderFirstPage(const QString& file, int dpi);

// One word as pdftotext places it on a page: its text (readable()) and box in points, y down.
struct PlacedWord {
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};
// The words of page `page` (from 1) with their boxes, in the order pdftotext finds them.
QList<PlacedWord> placedWords(const QString& file, int page = 1);
// The words on the line of `anchor` (boxes that reach across its middle), left to right as the
// page shows them.
QList<PlacedWord> lineOf(const QList<PlacedWord>& words, const PlacedWord& anchor);
// The texts of a line's words joined left to right without blanks: what a person reading the
// page from left to right meets, right-to-left runs thus mirrored ("•" last on an Arabic line).
QString visualText(const QList<PlacedWord>& line);
// "text@x ..." of a line, for messages.
QString describe(const QList<PlacedWord>& line);

} // namespace pdfcheck
