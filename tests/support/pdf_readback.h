#pragma once

#include <QByteArray>
#include <QImage>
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

} // namespace pdfcheck
