#pragma once

#include "core/json.h"
#include "models/eye_data.h"
#include "models/frame_model.h"
#include "models/lens_model.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One glasses order (a "customer") as the order form sends it to /api/prescriptions: exactly
// these members, in this order.
struct PrescriptionOrder {
    QString userId;
    QString name;
    std::optional<qint64> age;
    std::optional<QString> dob; // "yyyy-MM-dd"
    QString gender = QStringLiteral("Male");
    QString contactNumber;
    QString whatsappNumber;
    QString paymentMethod = QStringLiteral("Cash");
    QString paymentType = QStringLiteral("Cash");
    QString date;    // "yyyy-MM-dd HH:mm:ss"
    QString dueDate; // "yyyy-MM-dd HH:mm:ss"
    QString status = QStringLiteral("pending");
    std::optional<QString> serial;
    qint64 totalAmount = 0;
    qint64 discount = 0; // the amount payable after the discount, not the reduction
    qint64 advanceAmount = 0;
    qint64 balance = 0;
    QString frameId;
    QString frameDetails;
    std::optional<QString> lensId;
    QString lensDetails;
    EyeData eyeData;
    QString remarks;
    QString fulfillmentMode = QStringLiteral("Self-Collection");
    QString deliveryAddress;
    bool isOutsourced = false;
    QString vendorName;
    std::optional<QString> referredByDoctor;

    Json toJson() const;
};

// What the order form reads back from a stored order (for editing, or as the template of a new
// one). Never fails: every value has its default.
struct StoredOrder {
    QString serial;
    QString name, age, remarks, referredByDoctor;
    QString whatsappNumber, contactNumber;
    QString gender = QStringLiteral("Male");
    QString paymentMethod = QStringLiteral("Cash");
    // "dd/MM/yyyy HH:mm" when the stored text reads as a date-time, else the text as stored;
    // nullopt when the record has none.
    std::optional<QString> date, dueDate;
    // "dd/MM/yyyy" when the stored text reads as a date.
    std::optional<QString> dob;
    std::optional<double> totalAmount; // nullopt: missing or unreadable
    double net = 0;                     // the stored net total: `discount`, else the total
    std::optional<double> advanceAmount;
    std::optional<double> balance;
    QString fulfillmentMode = QStringLiteral("Self-Collection");
    QString deliveryAddress, vendorName;
    bool isOutsourced = false;
    std::optional<EyeData> eyeData;

    QString frameId;                    // "" when none
    std::optional<QString> frameDetails; // nullopt when none
    QString rightLensId, leftLensId;
    QString rightLensText, leftLensText;

    // The four pair members exactly as stored (null where absent), for an order of several
    // pairs whose pairs were not changed.
    Json storedFrameId, storedFrameDetails, storedLensId, storedLensDetails;
    // More than one frame id, more than two lens ids, or a line of dashes in the texts.
    bool isMultiPair = false;

    static StoredOrder read(const Json& record);
};

// What the form has chosen for one pair of glasses: the frame and the two lenses, each from
// stock or typed.
struct PairSelection {
    std::optional<FrameModel> frame;
    bool isCustomFrame = false;
    QString customFrameText;
    std::optional<LensModel> lensRight, lensLeft;
    bool isCustomLensRight = false, isCustomLensLeft = false;
    QString customLensRightText, customLensLeftText;
};

// One pair of glasses in an order of several (`OrderPairEntry`).
struct OrderPairEntry {
    QString frameId;      // the stock frame's id, or "custom"
    QString frameDetails; // stock: brand + " " + model number; typed: the text, trimmed
    QString rightLensId, leftLensId; // a stock lens's id, or "custom"
    QString lensDetails;  // "Right: ...\nLeft: ..."
    double price = 0;     // the total field when the pair was added
    std::optional<FrameModel> rawFrame;
    std::optional<LensModel> rawLensRight, rawLensLeft;
    bool isCustomFrame = false, isCustomLensRight = false, isCustomLensLeft = false;

    static OrderPairEntry fromSelection(const PairSelection& selection, double price);
};

// The frame and lens members of an order.
struct PairMembers {
    QString frameId;
    QString frameDetails;
    std::optional<QString> lensId;
    QString lensDetails;
};

namespace orderpairs {
inline const QString kIdSeparator = QStringLiteral("|||");
inline const QString kTextSeparator = QStringLiteral("\n---\n");

// One side's lens text: the typed text (or "Custom Lens"), "None", or the stock lens's brand,
// type and powers joined by " - " ("OK" when it has none of them).
QString lensText(const std::optional<LensModel>& lens, bool isCustom, const QString& customText);
// "Right: " + right + "\nLeft: " + left.
QString lensDetails(const QString& right, const QString& left);
// The stored text of a stock frame, in the format other programs of the shop read: brand, model
// number, "(" colour ", " size ")" even when either is empty, " - Price: " and the selling price
// as a real number ("Acme A12 (Black, ) - Price: 2500.0").
QString frameText(const FrameModel& frame);
// A stored frame text as it is shown: the brackets lose an empty colour or size, and go when
// both are empty ("Acme A12 (Black) - Price: 2500.0", "Acme A12 - Price: 2500.0").
QString shownFrameText(const QString& stored);
// The members for the current selection alone.
PairMembers packOne(const PairSelection& selection);
// The members for a list of pairs; a join that comes out empty takes the one-pair value.
PairMembers pack(const std::vector<OrderPairEntry>& pairs, const PairSelection& current);
// Texts split at lines of three or more dashes; ids split at the separator.
QStringList splitTexts(const QString& text);
QStringList splitIds(const QString& ids);
} // namespace orderpairs

// A real number as JSON writes it: 2500 gives "2500.0", 2500.75 gives "2500.75".
QString realText(double value);
