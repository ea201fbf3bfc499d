#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// A picture scaled ahead, at build time, for one size it is drawn at. The screens that fill the
// window draw their cover picture scaled to cover the window; at the window's starting size the
// build has already scaled it (qrd-picture-rendition, with the very function the screens use), and
// the screen maps the scaled pixels from that file instead of decoding the picture and scaling it.
// Decoding and scaling wrote about 2,600 fresh pages of memory and slowed the program's other
// threads meanwhile; a mapped file writes none.
//
// A rendition file holds a header (a magic, the width, height, bytes per line and pixel format,
// and the SHA-1 of the source file's bytes) and then the pixel rows as the image holds them. A
// file that does not match the source it is asked for (another picture, another size, a changed
// source, a short or damaged file) is not used: the screen scales the picture itself, as it
// would for any other size.
namespace rendition {

// `full` scaled to cover `device` pixels (aspect kept, the overflow cropped by the caller when
// drawn): how the cover picture is scaled for every area it is drawn in.
QImage coverScaled(const QImage& full, const QSize& device);

// The file that holds the rendition of `source` at `device` pixels: beside it, named after it.
QString pathFor(const QString& source, const QSize& device);

// Writes `scaled` as the rendition of a source file whose bytes are `sourceBytes`.
bool write(const QString& path, const QImage& scaled, const QByteArray& sourceBytes, QString* error);

// The rendition of the source file `source` at `device` pixels, its pixels mapped from the file
// (the image is read-only; the file stays mapped while any copy of the image lives), or a null
// image when there is no such file or it does not match (see above).
QImage map(const QString& source, const QSize& device);

} // namespace rendition
