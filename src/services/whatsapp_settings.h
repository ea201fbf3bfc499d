#pragma once

#include "core/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// What the messaging settings card computes without widgets: the link state of a status answer,
// the number a pairing request sends, the QR image of a data URL, the texts of the check-up run,
// the sample messages, and the country list of the pairing dialog.
namespace wasettings {

// The shop the gateway knows: the stored owner id (`user_id`); "" when none is stored, and then
// nothing may be sent.
QString shopId();

// Linked: `status` reads "CONNECTED" or "RESTORED" in any letter case (`is_active` is not read).
bool isLinked(const Json& status);
// The `phone_number` of a status answer as the gateway sent it; nullopt when missing or null.
std::optional<QString> linkedNumber(const Json& status);
// The linked number as it is shown: with one "+" in front, whether the gateway sent it with its
// sign or without ("923001234567" and "+923001234567" both read "+923001234567").
QString shownLinkedNumber(const QString& number);

// The number a pairing request sends: the typed text's digits, with the dialling code in front
// unless they already begin with it (one leading 0 dropped first). "" when the trimmed text is
// empty; the dialling code alone when it holds no digit.
QString pairingNumber(const QString& typed, const QString& dialCode);
// The code as it is copied: every "-" removed.
QString copiedPairingCode(const QString& code);

// The image bytes of a QR answer: the part after the last "," decoded as Base64. nullopt without
// an answer or a ","; nullopt with the reason in *error when the Base64 is bad.
std::optional<QByteArray> qrImageBytes(const std::optional<QString>& answer, QString* error = nullptr);

// The check-up run's answer: whether it succeeded, its counts (whole numbers, 0 when missing), and
// the failure text ("Scan Failed: " + `message`, else `error`, else "Unknown error").
bool checkupSucceeded(const Json& answer);
qint64 checkupCount(const Json& answer, const char* key);
QString checkupFailureText(const Json& answer);

// The template editor's preview and the test message: the template filled with their fixed
// sample values, without a currency.
QString editorPreview(const QString& tpl);
QString testMessage(const QString& tpl);

// The nine tags the editor offers, in order.
const QStringList& editorTags();

struct Country {
    QString code; // ISO 3166 alpha-2
    QString name; // English name
    QString dial; // dialling code digits
    // The two regional-indicator letters of the code.
    QString flag() const;
};

// The shipped country list (assets/countries.json), by name; empty when it cannot be read.
const QList<Country>& countries();
// Countries whose name, code or dialling code holds the query (case-insensitive; a leading "+"
// is ignored); all of them for an empty query.
QList<Country> searchCountries(const QString& query);

} // namespace wasettings
