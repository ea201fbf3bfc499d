#pragma once

#include <QString>
#include <functional>

// WhatsApp chat links and telephone links, opened in another program through the launcher seam.

// What launchWhatsApp shows when it cannot open the chat (the caller shows it as a red snack
// bar: services never touch widgets).
using ShowError = std::function<void(const QString& text)>;

// A text percent-encoded as a URI component: letters, digits and -_.!~*'() stay, every other
// UTF-8 byte becomes %XX (upper-case hex), blanks and line breaks included.
QString encodeUriComponent(const QString& text);

// The chat with a number, no message: the chat-link address (setting "whatsapp_chat_url"), "/"
// and the digits.
QString whatsAppChatAddress(const QString& digits);

// The click-to-chat link: the chat-link address (setting "whatsapp_chat_url"), "/", the digits,
// "?text=" and the encoded message.
QString whatsAppChatLink(const QString& digits, const QString& message);

// Opens a chat with the number (normalised with the stored dialling code) and the message typed
// in. Shows "Invalid phone number" for a number without digits, "WhatsApp is not installed or
// number is invalid" when the link cannot be opened, "Could not open WhatsApp" on any other
// failure. Answers whether the chat was opened; never fails to its caller.
bool launchWhatsApp(const ShowError& showError, const QString& phone, const QString& message);

// Opens a "tel:" link with the number unchanged as its path; silent when it cannot be opened.
bool makePhoneCall(const QString& phone);
