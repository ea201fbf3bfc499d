// Texts typed or scanned by a person, or read from a record: the Arabic shaper and the PDF text
// builder, phone numbers, the message templates, and the query strings made from filter values.
#include "fuzz_input.h"

#include "core/query.h"
#include "platform/arabic_shaper.h"
#include "platform/pdf_theme.h"
#include "services/sales_desk.h"
#include "services/whatsapp_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QStringList f = fuzzin::fields(data, size, 3);
    (void)shapeArabic(f[0]);
    (void)PdfTheme::hasArabic(f[0]);
    (void)PdfTheme::shape(f[0]);
    (void)PdfTheme::buildText(f[0]);

    (void)WhatsAppService::normalizePhoneNumber(f[0], f[1]);
    (void)salesdesk::normalizePhone(f[0]);
    const double amount = size ? double(int8_t(data[0])) * 12.5 : 0.0;
    (void)WhatsAppService::formatTemplate(f[0], f[1], f[2], f[1], f[2], amount, -amount, amount * 3, f[1]);
    (void)WhatsAppService::formatTemplate(f[0], f[1], f[2], f[1], f[2], amount, amount, amount, f[2], amount / 2);
    (void)WhatsAppService::wholeAmount(amount * 1e15);

    if (const auto params = json::parse(fuzzin::bytes(data, size)))
        (void)buildQueryString(*params);
    (void)buildQueryString(Json{{f[0].toStdString(), f[1].toStdString()}, {"page", f[2].toStdString()}});
    return 0;
}
