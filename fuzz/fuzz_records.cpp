// Every record reader over arbitrary JSON text: what the server, the read cache or the write
// queue hands back can be anything; a reader takes what it can and never crashes.
#include "fuzz_input.h"

#include "core/json.h"
#include "models/contact_lens_item_cl.h"
#include "models/customer_item.h"
#include "models/eye_data.h"
#include "models/frame_model.h"
#include "models/lens_model.h"
#include "models/owner_user_document.h"
#include "models/prescription_order.h"
#include "models/product_item.h"
#include "models/sale_record.h"
#include "models/user_record.h"
#include "services/sales_desk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parsed = json::parse(fuzzin::bytes(data, size));
    if (!parsed) return 0;
    const Json& j = *parsed;

    (void)LensModel::fromJson(j).toJson();
    (void)FrameModel::fromJson(j).toJson();
    (void)ContactLensItemCL::fromJson(j).toJson();
    (void)ProductItem::fromJson(j).toJson();
    (void)UserRecord::fromJson(j);
    (void)OwnerUserDocument::fromJson(j);
    for (const char* type : {"prescription", "repair"}) {
        (void)CustomerItem::fromJson(j, QString::fromLatin1(type)).toJson();
        (void)CustomerItem::normaliseStatus(j);
    }
    if (const auto eye = EyeData::fromJson(j)) (void)eye->toJson();
    (void)StoredOrder::read(j);

    for (auto markers : {sale::Markers::Bare, sale::Markers::Piped}) {
        (void)sale::classify(j, markers);
        (void)sale::receiptView(j, markers, QStringLiteral("2026-01-01"));
    }
    for (const Json& item : sale::items(j)) {
        (void)sale::itemUnitPrice(item);
        (void)sale::itemQuantity(item);
    }
    (void)sale::contactOf(j);
    (void)sale::amountText(j);
    (void)sale::cardDate(json::member(j, "created_at"));
    (void)sale::tableDate(json::member(j, "date"));
    (void)salesdesk::readPage(j);
    (void)salesdesk::rows::id(j);
    (void)salesdesk::rows::initialOf(j);
    (void)salesdesk::rows::serialText(j);
    (void)salesdesk::rows::amountText(j, QStringLiteral("AED"));
    (void)salesdesk::rows::typeLabel(j);
    (void)salesdesk::rows::isPrescription(j);
    (void)salesdesk::rows::secondLineKey(j);
    (void)salesdesk::rows::hasChat(j);
    return 0;
}
