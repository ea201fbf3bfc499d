/*
 * Free functions that turn gateway answers and typed text into what the messaging settings card
 * shows or sends. They send no requests and keep no link state: status, QR and check-up answers
 * come in as arguments, and the sample messages are filled by WhatsAppService::formatTemplate. The
 * one lasting state is two function-local statics, the tag list and the country list, each built
 * at its first use and handed out by reference.
 */
#include "services/whatsapp_settings.h"

#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "services/whatsapp_service.h"

#include <QDir>
#include <QFile>

namespace wasettings {

QString shopId() { return Preferences::instance().stringOr(QLatin1String(prefkeys::userId)); }

bool isLinked(const Json& status) {
    const Json* s = json::member(status, "status");
    // A missing status leaves the text empty, which matches neither word and so reads as not
    // linked.
    const QString text = s ? json::valueText(*s).toUpper() : QString();
    return text == QLatin1String("CONNECTED") || text == QLatin1String("RESTORED");
}

std::optional<QString> linkedNumber(const Json& status) {
    const Json* v = json::member(status, "phone_number");
    if (!v || v->is_null()) return std::nullopt;
    return json::valueText(*v);
}

QString shownLinkedNumber(const QString& number) {
    QString digits = number.trimmed();
    while (digits.startsWith(QLatin1Char('+'))) digits.remove(0, 1);
    return digits.isEmpty() ? QString() : QLatin1Char('+') + digits;
}

// With "92", "0300 1234567" becomes "03001234567", loses its 0 and gives "923001234567"; "+92 300
// 1234567" already starts with 92 and is returned as "923001234567".
QString pairingNumber(const QString& typed, const QString& dialCode) {
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) return {};
    QString digits;
    for (const QChar c : trimmed)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    // Every string starts with an empty one, so without the emptiness test a missing dialling code
    // would return here with the leading 0 still on.
    if (!dialCode.isEmpty() && digits.startsWith(dialCode)) return digits;
    if (digits.startsWith(QLatin1Char('0'))) digits.remove(0, 1);
    return dialCode + digits;
}

QString copiedPairingCode(const QString& code) {
    QString out = code;
    out.remove(QLatin1Char('-'));
    return out;
}

std::optional<QByteArray> qrImageBytes(const std::optional<QString>& answer, QString* error) {
    if (!answer || !answer->contains(QLatin1Char(','))) return std::nullopt;
    // Base64 has no comma in its alphabet, so the last one must end the data URL's header.
    const QString data = answer->mid(answer->lastIndexOf(QLatin1Char(',')) + 1);
    // Without the abort option Qt skips illegal characters and would hand back damaged image bytes
    // as a success.
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        if (error) *error = decoded.decodingStatus == QByteArray::Base64DecodingStatus::IllegalInputLength
                                ? QStringLiteral("illegal input length")
                            : decoded.decodingStatus == QByteArray::Base64DecodingStatus::IllegalPadding
                                ? QStringLiteral("illegal padding")
                                : QStringLiteral("illegal character");
        return std::nullopt;
    }
    return *decoded;
}

bool checkupSucceeded(const Json& answer) {
    const Json* s = json::member(answer, "success");
    // Only a real JSON true counts; a text "true" or a 1 is a failure.
    return s && s->is_boolean() && s->get<bool>();
}

qint64 checkupCount(const Json& answer, const char* key) { return json::wholeNumber(answer, key, 0); }

QString checkupFailureText(const Json& answer) {
    for (const char* key : {"message", "error"}) {
        const Json* v = json::member(answer, key);
        // A null `message` is passed over, so `error` still gets its turn.
        if (v && !v->is_null()) return QStringLiteral("Scan Failed: ") + json::valueText(*v);
    }
    return QStringLiteral("Scan Failed: Unknown error");
}

QString editorPreview(const QString& tpl) {
    // No discounted price is passed, so that tag shows the total, 4500, and the discount tag 0.
    return WhatsAppService::formatTemplate(tpl, QStringLiteral("Ahmed Raza"), QStringLiteral("2026-08-05"),
                                           QStringLiteral("0492"), QStringLiteral("Quorvel Ridadi"), 1500, 3000, 4500);
}

QString testMessage(const QString& tpl) {
    return WhatsAppService::formatTemplate(tpl, QStringLiteral("Test Customer"), QStringLiteral("2026-08-01"),
                                           QStringLiteral("0492"), QStringLiteral("Quorvel Ridadi"), 2000, 3000, 5000);
}

const QStringList& editorTags() {
    static const QStringList tags{
        QStringLiteral("{customer_name}"),  QStringLiteral("{shop_name}"),      QStringLiteral("{serial_no}"),
        QStringLiteral("{total_amount}"),   QStringLiteral("{discount_amount}"), QStringLiteral("{discounted_price}"),
        QStringLiteral("{advance_amount}"), QStringLiteral("{balance_amount}"), QStringLiteral("{delivery_date}")};
    return tags;
}

QString Country::flag() const {
    QString out;
    for (const QChar c : code.toUpper()) {
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) return {};
        // "PK" gives 0x1F1E6 + 15 and 0x1F1E6 + 10. These lie above 0xFFFF, so each takes two
        // QChars, hence fromUcs4.
        const char32_t indicator = 0x1F1E6 + (c.unicode() - 'A');
        out += QString::fromUcs4(&indicator, 1);
    }
    return out;
}

const QList<Country>& countries() {
    // Runs once; an empty list after a failed read stays for the rest of the run.
    static const QList<Country> list = [] {
        QList<Country> out;
        QFile file(QDir(Settings::assetsDir()).filePath(QStringLiteral("countries.json")));
        if (!file.open(QIODevice::ReadOnly)) {
            logLine(lcWhatsApp, QStringLiteral("Country list not readable: ") + file.errorString());
            return out;
        }
        const auto parsed = json::parse(file.readAll());
        if (!parsed || !parsed->is_array()) return out;
        for (const Json& c : *parsed)
            out.append({json::text(c, "code"), json::text(c, "name"), json::text(c, "dial")});
        return out;
    }();
    return list;
}

// Names match anywhere, codes only whole, dialling codes from their start: "+92" finds dialling
// codes beginning with 92. A lone "+" counts as empty.
QList<Country> searchCountries(const QString& query) {
    QString q = query.trimmed();
    if (q.startsWith(QLatin1Char('+'))) q.remove(0, 1);
    if (q.isEmpty()) return countries();
    QList<Country> out;
    for (const Country& c : countries())
        if (c.name.contains(q, Qt::CaseInsensitive) || c.code.compare(q, Qt::CaseInsensitive) == 0 || c.dial.startsWith(q))
            out.append(c);
    return out;
}

} // namespace wasettings
