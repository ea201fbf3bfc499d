/*
 * Builds chat links from a configured base address, the number's digits and an encoded message,
 * and opens chat and telephone links through the launcher seam. launchWhatsApp normalises the
 * number first, then builds the link, and only then asks the launcher. Its failures end in false
 * plus a text to show, whereas makePhoneCall answers false silently.
 */
#include "services/chat_link.h"

#include "core/seams.h"
#include "core/settings.h"
#include "services/whatsapp_service.h"

#include <QUrl>

#include <exception>

QString encodeUriComponent(const QString& text) {
    // QUrl::toPercentEncoding leaves letters, digits and -._~ alone; the other unreserved marks
    // of a URI component stay too.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

QString whatsAppChatAddress(const QString& digits) {
    // Every trailing slash is cut, so a setting that ends in "//" still gives one slash before the
    // digits.
    QString base = Settings::instance().value(QStringLiteral("whatsapp_chat_url"));
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QLatin1Char('/') + digits;
}

QString whatsAppChatLink(const QString& digits, const QString& message) {
    return whatsAppChatAddress(digits) + QStringLiteral("?text=") + encodeUriComponent(message);
}

bool launchWhatsApp(const ShowError& showError, const QString& phone, const QString& message) {
    auto show = [&showError](const QString& text) {
        if (showError) showError(text);
    };
    try {
        const QString digits = WhatsAppService::normalizePhoneNumber(phone, WhatsAppService::storedCountryCode());
        if (digits.isEmpty()) {
            show(QStringLiteral("Invalid phone number"));
            return false;
        }
        // Handed over as encoded, so that Qt does not normalise the message's encoding again.
        const QUrl url = QUrl::fromEncoded(whatsAppChatLink(digits, message).toUtf8(), QUrl::StrictMode);
        // The launcher is not asked when the URL is invalid; both cases share one message.
        if (!url.isValid() || !seams::launcher().openUrl(url)) {
            show(QStringLiteral("WhatsApp is not installed or number is invalid"));
            return false;
        }
        return true;
    } catch (const std::exception&) {
        show(QStringLiteral("Could not open WhatsApp"));
    } catch (...) {
        show(QStringLiteral("Could not open WhatsApp"));
    }
    return false;
}

bool makePhoneCall(const QString& phone) {
    try {
        QUrl url;
        url.setScheme(QStringLiteral("tel"));
        // setPath takes decoded text, so a "#" in the number stays in the path instead of starting
        // a fragment.
        url.setPath(phone);
        return url.isValid() && seams::launcher().openUrl(url);
    } catch (...) {
        return false;
    }
}
