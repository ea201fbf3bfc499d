#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

// The shop's name, address and telephone number for receipts and reports.
struct ShopDetails {
    QString shopName;
    QString shopAddress;
    QString shopContactNumber;

    // {"shopName", "shopAddress", "shopContactNumber"}
    Json toJson() const;
    friend bool operator==(const ShopDetails&, const ShopDetails&) = default;
};

// Reads the stored shop profile; every value has a default, so it never fails.
class ShopService {
public:
    // Name: shopName, else shop_name, else "Ridadi Shop" (also when it comes out empty).
    // Address: shopAddress, else shop_address, else "" ("Shop Address Not Available" and
    // "Address not found" count as ""). Contact: shopContactNumber, else shop_contact_number,
    // else shop_contact, else "" ("Contact Number Not Available" and "N/A" count as "").
    ShopDetails fetchShopDetails() const;
    // Whether the stored profile holds a name at all (shopName or shop_name), so that a screen
    // can tell a shop's own name from the default that fetchShopDetails gives.
    bool hasShopName() const;
    // The name as the shop stored it (shopName, else shop_name), as written; none when neither is
    // stored. Sign-in keeps only shop_name, a start of the session both.
    static std::optional<QString> storedShopName();

    // Each piece between single blanks with a capital first character and the rest in lower
    // case, joined again and trimmed: double blanks stay double.
    static QString capitaliseShopName(const QString& name);

    // The shop logo: "shop_image_" + owner id + ".png" in the user's documents folder. The
    // dashboard, receipts and the shop profile all read this one file.
    static QString logoPath(const QString& ownerId);
    // Makes the picture at `source` the logo of the shop. The picture must read as an image; it
    // is written as PNG to a temporary file beside the logo and renamed over it only once
    // complete, so a failure at any step keeps the old logo (the reason in *error).
    enum class LogoChange { Replaced, NotAnImage, NotWritten };
    static LogoChange replaceLogo(const QString& source, const QString& ownerId, QString* error = nullptr);
};
