#pragma once

#include <QString>

// The shop profile's view of the order-receipt template.
class WhatsappTemplate {
public:
    // The receipt template as WhatsAppService::getOrderReceiptTemplate gives it.
    static QString load();
    // Stores the text (false when the store refused it) and starts its gateway copy for the
    // shop of the stored owner id (`user_id`).
    static bool save(const QString& text);
};
