/*
 * Encodes text with libzint once and keeps only the bars, as fractions of the symbol, which
 * paint() later scales to a target. No zint object outlives encode().
 */
#include "platform/barcode_renderer.h"

#include "platform/lazy_library.h"

#include <QPainter>
#include <memory>
#include <zint.h>

namespace {

// libzint is opened on the first barcode, not at start-up.
struct Zint {
    decltype(&ZBarcode_Create) create = nullptr;
    decltype(&ZBarcode_Delete) destroy = nullptr;
    decltype(&ZBarcode_Encode_and_Buffer_Vector) encodeVector = nullptr;
};

const Zint* zint(QString* error) {
    static LazyLibrary<Zint> library(QRD_ZINT_SONAME, [](LazySymbols& lib, Zint& api) {
        // The chain stops at the first function that cannot be bound.
        return lib.bind(api.create, "ZBarcode_Create") && lib.bind(api.destroy, "ZBarcode_Delete") &&
               lib.bind(api.encodeVector, "ZBarcode_Encode_and_Buffer_Vector");
    });
    return library.get(error);
}

} // namespace

Code128 Code128::encode(const QString& data) {
    Code128 out;
    out.m_data = data;
    QString why;
    const Zint* api = zint(&why);
    if (!api) {
        out.m_error = QStringLiteral("Code 128: ") + why;
        return out;
    }
    // The deleter frees the symbol on every return path, including its vector, so the bars are
    // copied out before encode() ends.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(api->create(), api->destroy);
    if (!symbol) {
        out.m_error = QStringLiteral("Code 128: out of memory");
        return out;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE;
    symbol->show_hrt = 0;
    const QByteArray utf8 = data.toUtf8();
    const int rc = api->encodeVector(symbol.get(), reinterpret_cast<const unsigned char*>(utf8.constData()),
                                     int(utf8.size()), 0);
    // Codes below ZINT_ERROR are warnings and still give a usable symbol. Width and height must be
    // positive because they are divisors below.
    if (rc >= ZINT_ERROR || !symbol->vector || symbol->vector->width <= 0 || symbol->vector->height <= 0) {
        out.m_error = QStringLiteral("Code 128: ") + QString::fromUtf8(symbol->errtxt);
        return out;
    }
    const double w = symbol->vector->width;
    const double h = symbol->vector->height;
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next) {
        if (r->colour > 0 && r->colour != 7) continue; // only foreground (black) bars
        // In a symbol 200 wide, a bar at 20 that is 4 wide is kept as x 0.1 and width 0.02.
        out.m_bars.append(QRectF(r->x / w, r->y / h, r->width / w, r->height / h));
    }
    out.m_modules = w / (symbol->scale > 0 ? symbol->scale : 1.0);
    return out;
}

void Code128::paint(QPainter& painter, const QRectF& target, const QColor& color) const {
    // With a target at x 50 and 300 wide, that bar starts at 80 and is 6 wide. A failed encoding
    // has no bars and draws nothing.
    for (const QRectF& b : m_bars)
        painter.fillRect(QRectF(target.x() + b.x() * target.width(), target.y() + b.y() * target.height(),
                                b.width() * target.width(), b.height() * target.height()),
                         color);
}
