/*
 * Makes a QR code image entirely in memory and offers Base64 for turning bytes into text. zint
 * draws the symbol into an RGB bitmap, one channel of it is copied into a grey buffer, and libpng
 * compresses that into a string through a write callback. Failures come back as nullopt, with the
 * reason stored when the caller passed an error pointer.
 */
#include "qr_png.h"

#include <png.h>
#include <zint.h>

#include <csetjmp>
#include <memory>
#include <vector>

namespace {

void appendToString(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}
// libpng's default flush would treat the string pointer as a FILE, so an empty one takes its
// place.
void noFlush(png_structp) {}

// A grey-scale PNG of width x height pixels, one byte per pixel.
std::optional<std::string> encodeGreyPng(const std::vector<unsigned char>& pixels, int width, int height,
                                         std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) {
        if (error) *error = "png_create_write_struct failed";
        return std::nullopt;
    }
    png_infop info = png_create_info_struct(png);
    std::string out;
    std::vector<png_bytep> rows(height);
    // libpng reports an error by jumping back here, so both failures share one cleanup. The string
    // and the row vector are built earlier, so that a jump skips no constructor.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        if (error) *error = "libpng failed to write the image";
        return std::nullopt;
    }
    png_set_write_fn(png, &out, appendToString, noFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The rows point into the pixel buffer, which must outlive the write; widening y first keeps
    // the product from overflowing int.
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + static_cast<size_t>(y) * width);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace

std::optional<std::string> qrCodePng(const std::string& data, std::string* error) {
    // Frees the symbol and its bitmap on every return path.
    std::unique_ptr<zint_symbol, decltype(&ZBarcode_Delete)> symbol(ZBarcode_Create(), &ZBarcode_Delete);
    if (!symbol) {
        if (error) *error = "ZBarcode_Create failed";
        return std::nullopt;
    }
    symbol->symbology = BARCODE_QRCODE;
    symbol->input_mode = DATA_MODE;
    symbol->output_options |= BARCODE_QUIET_ZONES;
    symbol->scale = 2.0f; // four pixels per module: large enough for a phone camera at 220 px
    const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                              static_cast<int>(data.size()), 0);
    // Codes below ZINT_ERROR are warnings, with which a symbol is still drawn.
    if (rc >= ZINT_ERROR || !symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0) {
        if (error) *error = std::string("zint: ") + symbol->errtxt;
        return std::nullopt;
    }
    const int width = symbol->bitmap_width;
    const int height = symbol->bitmap_height;
    std::vector<unsigned char> grey(static_cast<size_t>(width) * height);
    // The bitmap is RGB, three bytes a pixel; the symbol is black on white.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = symbol->bitmap[i * 3];
    return encodeGreyPng(grey, width, height, error);
}

std::string base64Encode(const std::string& bytes) {
    static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 because size() - 2 would wrap around for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // One or two bytes may remain, filled up with zero bits and '='. The single byte "M" (0x4D)
    // gives indexes 19 and 16, hence "TQ==".
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
