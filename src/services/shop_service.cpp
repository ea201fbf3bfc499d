/*
 * Supplies the shop's name, address, contact and logo from local storage alone, without any
 * network call. The text values come from the preference keys, where the first stored spelling
 * wins, and are tidied for display. The logo is a single PNG per owner id, and replacing it
 * converts whatever picture is given.
 */
#include "services/shop_service.h"

#include "core/pref_keys.h"
#include "core/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The first key that holds a value, stored empty texts included.
std::optional<QString> firstStored(std::initializer_list<const char*> keys) {
    // An empty stored text is returned and hides the later keys, so callers must handle ""
    // themselves.
    Preferences& prefs = Preferences::instance();
    for (const char* key : keys) {
        if (auto v = prefs.getString(QLatin1String(key))) return v;
    }
    return std::nullopt;
}

} // namespace

Json ShopDetails::toJson() const {
    Json j = Json::object();
    j["shopName"] = shopName.toStdString();
    j["shopAddress"] = shopAddress.toStdString();
    j["shopContactNumber"] = shopContactNumber.toStdString();
    return j;
}

// Splitting keeps the empty pieces, which is how repeated blanks survive: "RIDADI  shop" becomes
// "RIDADI", "", "shop" and comes back as "Ridadi  Shop".
QString ShopService::capitaliseShopName(const QString& name) {
    QStringList pieces = name.split(QLatin1Char(' '));
    for (QString& piece : pieces) {
        if (piece.isEmpty()) continue;
        // A character outside the basic plane is two UTF-16 units: keep them together.
        const int firstLen = (piece.size() > 1 && piece.at(0).isHighSurrogate() && piece.at(1).isLowSurrogate()) ? 2 : 1;
        piece = piece.left(firstLen).toUpper() + piece.mid(firstLen).toLower();
    }
    return pieces.join(QLatin1Char(' ')).trimmed();
}

bool ShopService::hasShopName() const { return storedShopName().has_value(); }

std::optional<QString> ShopService::storedShopName() { return firstStored({prefkeys::shopName, prefkeys::shopNameSnake}); }

// Placeholders are compared before trimming and in exact case, so "n/a" stays as a contact.
ShopDetails ShopService::fetchShopDetails() const {
    ShopDetails d;
    const QString rawName = storedShopName().value_or(QStringLiteral("Ridadi Shop"));
    QString address = firstStored({prefkeys::shopAddress, prefkeys::shopAddressSnake}).value_or(QString());
    QString contact = firstStored({prefkeys::shopContactNumber, prefkeys::shopContactNumberSnake, prefkeys::shopContact})
                          .value_or(QString());
    // Placeholders that sign-in stores when the owner gave no value.
    if (address == QLatin1String("Shop Address Not Available") || address == QLatin1String("Address not found"))
        address.clear();
    if (contact == QLatin1String("Contact Number Not Available") || contact == QLatin1String("N/A")) contact.clear();

    d.shopName = capitaliseShopName(rawName);
    // Needed besides the default above: a stored name of "" or only blanks is found, and then
    // becomes empty in the trim.
    if (d.shopName.isEmpty()) d.shopName = QStringLiteral("Ridadi Shop");
    d.shopAddress = address.trimmed();
    d.shopContactNumber = contact.trimmed();
    return d;
}

QString ShopService::logoPath(const QString& ownerId) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QDir(docs).filePath(QStringLiteral("shop_image_") + ownerId + QStringLiteral(".png"));
}

ShopService::LogoChange ShopService::replaceLogo(const QString& source, const QString& ownerId, QString* error) {
    QImageReader reader(source);
    // Applies the orientation stored in the picture's metadata, so that a turned photograph has
    // upright pixels before it is written as PNG.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = reader.errorString();
        return LogoChange::NotAnImage;
    }
    const QString target = logoPath(ownerId);
    // QSaveFile does not create missing folders, so the documents folder has to exist before the
    // open.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile file(target);
    // The order matters: commit runs only when the whole picture was encoded, and it is the step
    // that puts the new file in place of the old one.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        if (error) *error = file.errorString();
        // Drops the unfinished temporary file; the target has not been touched.
        file.cancelWriting();
        return LogoChange::NotWritten;
    }
    return LogoChange::Replaced;
}
