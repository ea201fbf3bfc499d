/*
 * Turns a contact-lens record into form values, and form values into a request body. An edited
 * record enters through prefillFrom, check names the message key of each field that fails, and
 * buildBody writes trimmed texts and parsed numbers for createUrl or updateUrl. buildBody does not
 * call check and puts 0 for a number it cannot read, so check has to come first if a mistyped
 * stock or price must not be sent as 0. The choice lists are built on first use and shared by
 * later calls.
 */
#include "services/contact_lens_form.h"

#include "core/api_service.h"
#include "services/lens_entry.h"

#include <QDateTime>
#include <QUrl>

namespace clform {

namespace {

// An unset pick goes out as null, whereas a typed text left empty goes out as "" through
// trimmed().
Json optionalText(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }

// A typed number: the value read, or the whole number 0 when the text is empty or unreadable.
Json numberOrZero(const QString& text) {
    const auto v = lensentry::readNumber(text);
    return v ? Json(*v) : Json(0);
}

std::string trimmed(const QString& text) { return text.trimmed().toStdString(); }

const QString kListPath = QStringLiteral("/api/inventory/contact-lenses");

} // namespace

const QList<Choice>& eyeSides() {
    static const QList<Choice> sides{
        {"Left Eye", "left_eye"}, {"Right Eye", "right_eye"}, {"Not Specified", "not_specified"}};
    return sides;
}

// The value "Toric" is what FormValues::showsCyl compares with (kToric); changed here alone, a
// toric pick would no longer show or require CYL.
const QList<Choice>& lensTypes() {
    static const QList<Choice> types{
        {"Daily", "daily"},
        {"Monthly", "monthly"},
        {"Yearly", "yearly"},
        {"Toric", "type_toric"},
        {"Multifocal", "type_bifocal"},
        {"Colored", "colored"},
        {"Extended Wear", "extended_wear"},
        {"Disposable", "disposable"},
        {"Rigid Gas Permeable (RGP)", "rgp"},
        {"Hybrid", "hybrid"},
        {"Orthokeratology", "orthokeratology"},
        {"Custom", "custom"},
    };
    return types;
}

const QList<Choice>& brandSegments() {
    static const QList<Choice> segments{
        {"Economy", "economy"}, {"Mid-range", "mid_range"}, {"Premium", "premium"}, {"Other", "other"}};
    return segments;
}

const QStringList& coatingOptions() {
    static const QStringList coatings{
        QStringLiteral("UV"),           QStringLiteral("Moisture Seal"),     QStringLiteral("Anti-Reflective"),
        QStringLiteral("Scratch Resistant"), QStringLiteral("Blue Light Filter"), QStringLiteral("Hydrophilic"),
        QStringLiteral("Hydrophobic"),  QStringLiteral("Anti-Fog"),          QStringLiteral("Protein Resistant"),
        QStringLiteral("Anti-Bacterial"), QStringLiteral("Tinted"),          QStringLiteral("Plasma"),
        QStringLiteral("Silicone Hydrogel"), QStringLiteral("Other"),
    };
    return coatings;
}

// Only the value is trimmed and case counts: " Daily " finds index 0, "daily" finds nothing and
// gives -1.
int choiceIndex(const QList<Choice>& choices, const std::optional<QString>& value) {
    if (!value) return -1;
    const QString t = value->trimmed();
    for (int i = 0; i < choices.size(); ++i)
        if (t == QLatin1String(choices.at(i).value)) return i;
    return -1;
}

FieldErrors check(const FormValues& v) {
    FieldErrors e;
    // A record whose type is not in the list, such as "Single Vision", fails here until a listed
    // type is picked.
    if (choiceIndex(lensTypes(), v.lensType) < 0) e.lensType = QStringLiteral("lens_type_required");
    if (v.brand.trimmed().isEmpty()) e.brand = QStringLiteral("brand_required_hint");
    // Both option lists are static, so they are generated on the first check only.
    static const QStringList sphOptions = lensentry::_generateSphOptions();
    static const QStringList cylOptions = lensentry::_generateCylOptions();
    e.sph = lensentry::checkPowerPick(sphOptions, v.sph, false);
    // For any other type e.cyl stays empty, so a CYL that is not shown cannot block the save.
    if (v.showsCyl()) e.cyl = lensentry::checkPowerPick(cylOptions, v.cyl, false);
    // Blank text has its own key; unreadable text and a negative number share the second one. The
    // price below follows the same pattern.
    if (v.stockQuantity.trimmed().isEmpty()) {
        e.stockQuantity = QStringLiteral("enter_qty_error");
    } else if (const auto qty = lensentry::readWholeNumber(v.stockQuantity); !qty || *qty < 0) {
        e.stockQuantity = QStringLiteral("invalid_qty_error");
    }
    if (v.price.trimmed().isEmpty()) {
        e.price = QStringLiteral("enter_price_error");
    } else if (const auto price = lensentry::readNumber(v.price); !price || *price < 0) {
        e.price = QStringLiteral("invalid_price_error");
    }
    return e;
}

FormValues prefillFrom(const ContactLensItemCL& r) {
    FormValues v;
    v.eyeSide = r.eyeSide;
    v.lensType = r.lensType;
    v.brandSegment = r.brandSegment;
    v.lensDesign = r.lensDesign;
    // The change to local time must come before the date is taken, because it undoes expiryText.
    // An absent or invalid date leaves the field unset.
    if (r.expiryDate && r.expiryDate->isValid()) v.expiryDate = r.expiryDate->dateTime.toLocalTime().date();
    v.sph = r.sph.value_or(QString());
    v.cyl = r.cyl.value_or(QString());
    v.axis = r.axis.value_or(QString());
    v.add = r.addPower.value_or(QString());
    v.baseCurve = r.baseCurve.value_or(QString());
    v.diameter = r.diameter.value_or(QString());
    v.color = r.color.value_or(QString());
    v.material = r.material.value_or(QString());
    v.va = r.visualAcuity.value_or(QString());
    v.internalNotes = r.internalNotes.value_or(QString());
    v.storageLocation = r.storageLocation.value_or(QString());
    // An absent value opens as the text for 0, the same number buildBody sends for an empty field.
    v.waterContent = lensentry::numberText(r.waterContent.value_or(0.0));
    v.oxygenPermeability = lensentry::numberText(r.oxygenPermeability.value_or(0.0));
    v.stockQuantity = QString::number(r.quantity);
    // Prices open with two decimals, so 12.5 appears as 12.50.
    v.price = QString::number(r.price, 'f', 2);
    v.purchasePrice = QString::number(r.purchasePrice, 'f', 2);
    v.brand = r.brand;
    v.supplier = r.supplier;
    if (!r.supplierContact.isEmpty()) v.supplierContact = r.supplierContact;
    v.coatings = r.coatings;
    return v;
}

// At UTC+5:30, 10 March 2025 becomes "2025-03-09 18:30:00": the text may carry the previous day's
// date, and only a reader that converts back to local time gets the chosen day.
QString expiryText(const QDate& day) {
    const QDateTime midnight(day, QTime(0, 0)); // local time
    return midnight.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDate expiryLastDay(const QDate& today) { return QDate(today.year() + 10, 1, 1); }

Json buildBody(const FormValues& v, const QString& id, const QString& userId, const std::optional<ContactLensItemCL>& edited) {
    Json b = Json::object();
    b["id"] = id.toStdString();
    b["user_id"] = userId.toStdString();
    b["brand"] = trimmed(v.brand);
    // FormValues has no barcode, so an edited record's own one is copied over; a new record starts
    // with an empty text.
    b["barcode"] = edited ? edited->barcode.toStdString() : std::string();
    b["lens_type"] = optionalText(v.lensType);
    b["eye_side"] = optionalText(v.eyeSide);
    b["sph"] = trimmed(v.sph);
    b["cyl"] = trimmed(v.cyl);
    b["axis"] = trimmed(v.axis);
    b["add_power"] = trimmed(v.add);
    b["base_curve"] = trimmed(v.baseCurve);
    b["diameter"] = trimmed(v.diameter);
    b["color"] = trimmed(v.color);
    // Starting from an array makes a lens without coatings send [] rather than null.
    Json coatings = Json::array();
    for (const QString& c : v.coatings) coatings.push_back(c.toStdString());
    b["coatings"] = std::move(coatings);
    b["material"] = trimmed(v.material);
    b["water_content"] = numberOrZero(v.waterContent);
    b["oxygen_permeability"] = numberOrZero(v.oxygenPermeability);
    // check reads the stock with the same function, so a quantity that passed it does not fall
    // back to 0 here.
    const auto qty = lensentry::readWholeNumber(v.stockQuantity);
    b["quantity"] = qty.value_or(0);
    b["price"] = numberOrZero(v.price);
    b["purchase_price"] = numberOrZero(v.purchasePrice);
    b["supplier"] = trimmed(v.supplier);
    b["supplier_contact"] = trimmed(v.supplierContact);
    b["visual_acuity"] = trimmed(v.va);
    b["brand_segment"] = optionalText(v.brandSegment);
    b["lens_design"] = optionalText(v.lensDesign);
    b["internal_notes"] = trimmed(v.internalNotes);
    b["storage_location"] = trimmed(v.storageLocation);
    // Validity is tested as well as presence, because an invalid day would give an empty text
    // instead of null.
    b["expiry_date"] = v.expiryDate && v.expiryDate->isValid() ? Json(expiryText(*v.expiryDate).toStdString()) : Json(nullptr);
    return b;
}

QString createUrl() { return ApiService::instance().baseUrl() + kListPath; }

QString updateUrl(const QString& id) {
    // The encoding covers "/" too: an id "a/b" becomes "a%2Fb" and stays one path segment.
    return createUrl() + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace clform
