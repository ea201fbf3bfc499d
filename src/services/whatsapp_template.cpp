#include "services/whatsapp_template.h"

#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/whatsapp_service.h"

QString WhatsappTemplate::load() { return WhatsAppService::instance().getOrderReceiptTemplate(); }

bool WhatsappTemplate::save(const QString& text) {
    // The gateway knows the shop by its owner id; the copy must name it, not an empty shop.
    const QString shopId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    return WhatsAppService::instance().setOrderReceiptTemplate(shopId, text);
}
