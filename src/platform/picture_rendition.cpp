/*
 * Stores a scaled picture as a fixed header followed by its raw pixel rows, and later maps those
 * rows straight into a QImage without copying them. write fills a Header from the image and the
 * source's bytes, and headerBytes turns it into bytes. map reverses this with readHeader, then
 * compares every field with the request before it hands out pixels. map looks only under the name
 * that pathFor gives, so a writer has to pass that same name to write.
 */
#include "platform/picture_rendition.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <cstring>
#include <memory>

namespace rendition {

namespace {

constexpr char kMagic[8] = {'Q', 'R', 'D', 'R', 'E', 'N', 'D', '1'};
// The fields end at byte 44 (8 + 4 * 4 + 20) and the rest stays zero. The pixels start at a
// multiple of four, the alignment QImage needs for its rows.
constexpr qint64 kHeaderBytes = 64; // magic, four numbers, the source's SHA-1, zeros
constexpr int kDigestBytes = 20;

struct Header {
    quint32 width = 0, height = 0, bytesPerLine = 0, format = 0;
    QByteArray digest;
};

QByteArray digestOf(const QByteArray& sourceBytes) {
    return QCryptographicHash::hash(sourceBytes, QCryptographicHash::Sha1);
}

// All three formats take four bytes a pixel, which the bytes-per-line check in map counts on.
bool formatAllowed(quint32 format) {
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

QByteArray headerBytes(const Header& h) {
    QByteArray out(kHeaderBytes, '\0');
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    const quint32 numbers[4] = {h.width, h.height, h.bytesPerLine, h.format};
    for (int i = 0; i < 4; ++i) qToLittleEndian(numbers[i], out.data() + 8 + 4 * i);
    std::memcpy(out.data() + 24, h.digest.constData(), kDigestBytes);
    return out;
}

// Needs kHeaderBytes readable bytes, which map checks first. Only the magic is tested here; the
// numbers are still unverified when this returns true.
bool readHeader(const uchar* bytes, Header& h) {
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) return false;
    h.width = qFromLittleEndian<quint32>(bytes + 8);
    h.height = qFromLittleEndian<quint32>(bytes + 12);
    h.bytesPerLine = qFromLittleEndian<quint32>(bytes + 16);
    h.format = qFromLittleEndian<quint32>(bytes + 20);
    h.digest = QByteArray(reinterpret_cast<const char*>(bytes + 24), kDigestBytes);
    return true;
}

} // namespace

QImage coverScaled(const QImage& full, const QSize& device) {
    if (full.isNull() || device.isEmpty()) return {};
    // The inner call only works out the size: a 1000x500 picture for an 800x600 device becomes
    // 1200x600. That size already keeps the proportions, so the outer call can ignore them and hit
    // it exactly.
    return full.scaled(full.size().scaled(device, Qt::KeepAspectRatioByExpanding), Qt::IgnoreAspectRatio,
                       Qt::SmoothTransformation);
}

// Only the last extension is dropped: "cover.art.jpg" at 1280x800 gives
// "cover.art.1280x800.rendition". Sources that differ only in that extension share a name, and the
// digest tells them apart.
QString pathFor(const QString& source, const QSize& device) {
    const QFileInfo info(source);
    return info.path() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral(".%1x%2.rendition").arg(device.width()).arg(device.height());
}

bool write(const QString& path, const QImage& scaled, const QByteArray& sourceBytes, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (scaled.isNull() || !formatAllowed(quint32(scaled.format())))
        return fail(QStringLiteral("not a 32-bit picture"));
    Header h;
    h.width = quint32(scaled.width());
    h.height = quint32(scaled.height());
    h.bytesPerLine = quint32(scaled.bytesPerLine());
    h.format = quint32(scaled.format());
    h.digest = digestOf(sourceBytes);
    // QSaveFile replaces the target only on commit, so a failure before that leaves an earlier
    // rendition as it was.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return fail(out.errorString());
    const QByteArray header = headerBytes(h);
    if (out.write(header) != header.size() ||
        out.write(reinterpret_cast<const char*>(scaled.constBits()), scaled.sizeInBytes()) != scaled.sizeInBytes())
        return fail(out.errorString());
    if (!out.commit()) return fail(out.errorString());
    return true;
}

QImage map(const QString& source, const QSize& device) {
    if (device.isEmpty()) return {};
    auto file = std::make_unique<QFile>(pathFor(source, device));
    if (!file->open(QIODevice::ReadOnly) || file->size() < kHeaderBytes) return {};
    QFile sourceFile(source);
    if (!sourceFile.open(QIODevice::ReadOnly)) return {};
    const QByteArray digest = digestOf(sourceFile.readAll());

    const qint64 size = file->size();
    const uchar* bytes = file->map(0, size);
    Header h;
    if (!bytes || !readHeader(bytes, h)) return {};
    // At 1280x800 with 5120 bytes per line the file must hold exactly 64 + 4,096,000 bytes. The
    // product is taken in 64 bits so that large values from the header do not wrap.
    if (int(h.width) != device.width() || int(h.height) != device.height() || !formatAllowed(h.format) ||
        h.bytesPerLine < h.width * 4 || h.bytesPerLine % 4 != 0 ||
        size != kHeaderBytes + qint64(h.bytesPerLine) * qint64(h.height) || h.digest != digest)
        return {};
    // Read a byte of each page here, on the caller's thread (a worker), so that drawing the
    // picture does not fault its pages in one by one.
    volatile uchar sink = 0;
    // The volatile sink keeps the compiler from dropping these reads.
    for (qint64 at = kHeaderBytes; at < size; at += 4096) sink = sink + bytes[at];
    // The file (and with it the mapping) goes when the last copy of the image does.
    QFile* owner = file.release();
    return QImage(
        bytes + kHeaderBytes, int(h.width), int(h.height), qsizetype(h.bytesPerLine), QImage::Format(h.format),
        [](void* f) { delete static_cast<QFile*>(f); }, owner);
}

} // namespace rendition
