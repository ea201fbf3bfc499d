#include "models/prescription_order.h"

#include "core/date_format.h"

#include <QRegularExpression>

namespace {

Json textOrNull(const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
}

std::optional<QString> shownDateTime(const Json& record, const char* key, const char* alternative = nullptr) {
    const Json* v = json::member(record, key);
    if ((!v || v->is_null()) && alternative) v = json::member(record, alternative);
    if (!v || v->is_null()) return std::nullopt;
    const QString text = json::valueText(*v);
    if (const auto parsed = parseIsoDateTime(text.trimmed()))
        return parsed->toLocal().dateTime.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    return text;
}

// A member, else another key, else a member of a nested object.
const Json* memberOrAlternative(const Json& record, const char* key, const char* alternative, const char* object = nullptr,
                    const char* objectKey = nullptr) {
    if (const Json* v = json::member(record, key); v && !v->is_null()) return v;
    if (alternative)
        if (const Json* v = json::member(record, alternative); v && !v->is_null()) return v;
    if (object)
        if (const Json* o = json::member(record, object); o && o->is_object())
            if (const Json* v = json::member(*o, objectKey); v && !v->is_null()) return v;
    return nullptr;
}

QString joinKept(const QStringList& parts, const QString& separator, bool dropNullText) {
    QStringList kept;
    for (const QString& p : parts)
        if (!p.isEmpty() && !(dropNullText && p == QLatin1String("null"))) kept << p;
    return kept.join(separator);
}

const QRegularExpression& dashLine() {
    static const QRegularExpression re(QStringLiteral("^[ \\t]*-{3,}[ \\t]*$"), QRegularExpression::MultilineOption);
    return re;
}

} // namespace

QString realText(double value) {
    return json::dump(Json(value));
}

Json PrescriptionOrder::toJson() const {
    Json o = Json::object();
    o["user_id"] = userId.toStdString();
    o["name"] = name.toStdString();
    o["age"] = age ? Json(*age) : Json(nullptr);
    o["dob"] = textOrNull(dob);
    o["gender"] = gender.toStdString();
    o["contact_number"] = contactNumber.toStdString();
    o["whatsapp_number"] = whatsappNumber.toStdString();
    o["payment_method"] = paymentMethod.toStdString();
    o["payment_type"] = paymentType.toStdString();
    o["date"] = date.toStdString();
    o["due_date"] = dueDate.toStdString();
    o["status"] = status.toStdString();
    o["serial"] = textOrNull(serial);
    o["total_amount"] = totalAmount;
    o["discount"] = discount;
    o["advance_amount"] = advanceAmount;
    o["balance"] = balance;
    o["frame_id"] = frameId.toStdString();
    o["frame_details"] = frameDetails.toStdString();
    o["lens_id"] = textOrNull(lensId);
    o["lens_details"] = lensDetails.toStdString();
    o["eye_data"] = eyeData.toJson();
    o["remarks"] = remarks.toStdString();
    o["fulfillment_mode"] = fulfillmentMode.toStdString();
    o["delivery_address"] = deliveryAddress.toStdString();
    o["is_outsourced"] = isOutsourced;
    o["vendor_name"] = vendorName.toStdString();
    o["referred_by_doctor"] = textOrNull(referredByDoctor);
    return o;
}

StoredOrder StoredOrder::read(const Json& r) {
    StoredOrder s;
    s.serial = json::text(r, "serial");
    s.name = json::text(r, "name");
    s.age = json::text(r, "age");
    s.remarks = json::text(r, "remarks");
    s.referredByDoctor = json::text(r, "referred_by_doctor");
    s.whatsappNumber = json::text(r, "whatsapp_number");
    s.contactNumber = json::text(r, "contact_number");
    if (const Json* g = json::member(r, "gender"); g && g->is_string()) s.gender = json::valueText(*g);

    const Json* pay = memberOrAlternative(r, "payment_method", "payment_type");
    const QString payment = pay ? json::valueText(*pay) : QString();
    if (payment == QLatin1String("Cash") || payment == QLatin1String("Card") || payment == QLatin1String("Others"))
        s.paymentMethod = payment;

    s.date = shownDateTime(r, "date");
    s.dueDate = shownDateTime(r, "due_date", "dueDate");
    if (const Json* dob = json::member(r, "dob"); dob && !dob->is_null()) {
        // The day as written: a zone after it does not move the birthday.
        if (const auto parsed = parseIsoDateTime(json::valueText(*dob).trimmed()))
            s.dob = parsed->dateTime.date().toString(QStringLiteral("dd/MM/yyyy"));
    }

    s.totalAmount = json::optionalNumber(r, "total_amount");
    const auto discount = json::optionalNumber(r, "discount");
    s.net = discount && *discount > 0 ? *discount : s.totalAmount.value_or(0);
    s.advanceAmount = json::optionalNumber(r, "advance_amount");
    s.balance = json::optionalNumber(r, "balance");

    if (const Json* f = json::member(r, "fulfillment_mode"); f && !f->is_null())
        s.fulfillmentMode = json::valueText(*f);
    s.deliveryAddress = json::text(r, "delivery_address");
    s.vendorName = json::text(r, "vendor_name");
    if (const Json* o = json::member(r, "is_outsourced"))
        s.isOutsourced = (o->is_boolean() && o->get<bool>()) || (o->is_number() && o->get<double>() == 1.0);

    if (const Json* eye = memberOrAlternative(r, "eye_data", "eyeData")) s.eyeData = EyeData::fromJson(*eye);

    if (const Json* fid = memberOrAlternative(r, "frame_id", nullptr, "frameInventoryRef", "frameId"))
        s.frameId = json::valueText(*fid);
    if (const Json* fd = memberOrAlternative(r, "frame_details", "frameDetails")) s.frameDetails = json::valueText(*fd);

    QString lensIds;
    if (const Json* lid = memberOrAlternative(r, "lens_id", nullptr, "lensInventoryRef", "lensId")) {
        lensIds = json::valueText(*lid);
        const QStringList parts = lensIds.split(orderpairs::kIdSeparator);
        s.rightLensId = parts.value(0);
        s.leftLensId = parts.value(1);
    }
    QString lensTexts;
    if (const Json* ld = memberOrAlternative(r, "lens_details", "lensDetails")) {
        lensTexts = json::valueText(*ld);
        bool marked = false;
        for (const QString& line : lensTexts.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("Right:"))) {
                s.rightLensText = line.mid(6).trimmed();
                marked = true;
            } else if (line.startsWith(QLatin1String("Left:"))) {
                s.leftLensText = line.mid(5).trimmed();
                marked = true;
            }
        }
        if (!marked) s.rightLensText = lensTexts.trimmed();
    }

    const auto stored = [&](const char* key, const char* alternative, const char* object = nullptr,
                            const char* objectKey = nullptr) {
        const Json* v = memberOrAlternative(r, key, alternative, object, objectKey);
        return v ? *v : Json(nullptr);
    };
    s.storedFrameId = stored("frame_id", nullptr, "frameInventoryRef", "frameId");
    s.storedFrameDetails = stored("frame_details", "frameDetails");
    s.storedLensId = stored("lens_id", nullptr, "lensInventoryRef", "lensId");
    s.storedLensDetails = stored("lens_details", "lensDetails");

    const auto hasDashLine = [](const QString& text) { return dashLine().match(text).hasMatch(); };
    s.isMultiPair = s.frameId.split(orderpairs::kIdSeparator).size() > 1 ||
                    lensIds.split(orderpairs::kIdSeparator).size() > 2 ||
                    (s.frameDetails && hasDashLine(*s.frameDetails)) || hasDashLine(lensTexts);
    return s;
}

OrderPairEntry OrderPairEntry::fromSelection(const PairSelection& sel, double price) {
    OrderPairEntry e;
    const bool stockFrame = sel.frame && !sel.isCustomFrame;
    e.frameId = stockFrame ? sel.frame->id : QStringLiteral("custom");
    e.frameDetails = stockFrame ? sel.frame->brand + QLatin1Char(' ') + sel.frame->modelNumber
                                : sel.customFrameText.trimmed();
    const bool stockRight = sel.lensRight && !sel.isCustomLensRight;
    const bool stockLeft = sel.lensLeft && !sel.isCustomLensLeft;
    e.rightLensId = stockRight ? sel.lensRight->id : QStringLiteral("custom");
    e.leftLensId = stockLeft ? sel.lensLeft->id : QStringLiteral("custom");
    e.lensDetails = orderpairs::lensDetails(
        orderpairs::lensText(sel.lensRight, sel.isCustomLensRight, sel.customLensRightText),
        orderpairs::lensText(sel.lensLeft, sel.isCustomLensLeft, sel.customLensLeftText));
    e.price = price;
    e.rawFrame = sel.frame;
    e.rawLensRight = sel.lensRight;
    e.rawLensLeft = sel.lensLeft;
    e.isCustomFrame = sel.isCustomFrame;
    e.isCustomLensRight = sel.isCustomLensRight;
    e.isCustomLensLeft = sel.isCustomLensLeft;
    return e;
}

namespace orderpairs {

QString lensText(const std::optional<LensModel>& lens, bool isCustom, const QString& customText) {
    if (isCustom) {
        const QString typed = customText.trimmed();
        return typed.isEmpty() ? QStringLiteral("Custom Lens") : typed;
    }
    if (!lens) return QStringLiteral("None");
    QStringList parts;
    const QString brand = lens->brand.value_or(QString()).trimmed();
    if (!brand.isEmpty()) parts << brand;
    const QString type = lens->type.trimmed();
    if (!type.isEmpty()) parts << type;
    QStringList powers;
    if (!lens->sphDisplay().isEmpty()) powers << QStringLiteral("SPH: ") + lens->sphDisplay();
    if (!lens->cylDisplay().isEmpty()) powers << QStringLiteral("CYL: ") + lens->cylDisplay();
    if (lens->axis && *lens->axis > 0) powers << QStringLiteral("AXS: ") + QString::number(qint64(*lens->axis));
    if (!lens->addDisplay().isEmpty()) powers << QStringLiteral("ADD: ") + lens->addDisplay();
    if (!powers.isEmpty()) parts << QLatin1Char('(') + powers.join(QStringLiteral(", ")) + QLatin1Char(')');
    return parts.isEmpty() ? QStringLiteral("OK") : parts.join(QStringLiteral(" - "));
}

QString lensDetails(const QString& right, const QString& left) {
    return QStringLiteral("Right: ") + right + QStringLiteral("\nLeft: ") + left;
}

QString frameText(const FrameModel& f) {
    return f.brand + QLatin1Char(' ') + f.modelNumber + QStringLiteral(" (") + f.color + QStringLiteral(", ") + f.size +
           QStringLiteral(") - Price: ") + realText(f.sellingPrice);
}

QString shownFrameText(const QString& stored) {
    // Only the brackets that frameText writes, before its price.
    static const QRegularExpression brackets(QStringLiteral(" \\(([^(),]*), ([^(),]*)\\)(?= - Price: )"));
    QString out;
    qsizetype from = 0;
    for (auto it = brackets.globalMatch(stored); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        QStringList given;
        for (int part : {1, 2})
            if (!m.captured(part).trimmed().isEmpty()) given << m.captured(part).trimmed();
        out += stored.mid(from, m.capturedStart() - from);
        if (!given.isEmpty()) out += QStringLiteral(" (") + given.join(QStringLiteral(", ")) + QLatin1Char(')');
        from = m.capturedEnd();
    }
    return out + stored.mid(from);
}

PairMembers packOne(const PairSelection& sel) {
    PairMembers m;
    const bool stockFrame = sel.frame && !sel.isCustomFrame;
    m.frameId = stockFrame ? sel.frame->id : QString();
    if (stockFrame)
        m.frameDetails = frameText(*sel.frame);
    else if (sel.isCustomFrame)
        m.frameDetails = sel.customFrameText.trimmed();
    const bool stockRight = sel.lensRight && !sel.isCustomLensRight;
    const bool stockLeft = sel.lensLeft && !sel.isCustomLensLeft;
    if (stockRight || stockLeft)
        m.lensId = (stockRight ? sel.lensRight->id : QString()) + kIdSeparator + (stockLeft ? sel.lensLeft->id : QString());
    m.lensDetails = lensDetails(lensText(sel.lensRight, sel.isCustomLensRight, sel.customLensRightText),
                                lensText(sel.lensLeft, sel.isCustomLensLeft, sel.customLensLeftText));
    return m;
}

PairMembers pack(const std::vector<OrderPairEntry>& pairs, const PairSelection& current) {
    const PairMembers one = packOne(current);
    if (pairs.empty()) return one;
    QStringList frameIds, frameTexts, lensIds, lensTexts;
    for (const auto& p : pairs) {
        frameIds << p.frameId;
        frameTexts << p.frameDetails;
        lensIds << p.rightLensId << p.leftLensId;
        lensTexts << p.lensDetails;
    }
    PairMembers m;
    m.frameId = joinKept(frameIds, kIdSeparator, true);
    if (m.frameId.isEmpty()) m.frameId = one.frameId;
    m.frameDetails = joinKept(frameTexts, kTextSeparator, false);
    if (m.frameDetails.isEmpty()) m.frameDetails = one.frameDetails;
    const QString ids = joinKept(lensIds, kIdSeparator, true);
    m.lensId = ids.isEmpty() ? one.lensId : std::optional<QString>(ids);
    m.lensDetails = joinKept(lensTexts, kTextSeparator, false);
    if (m.lensDetails.isEmpty()) m.lensDetails = one.lensDetails;
    return m;
}

QStringList splitTexts(const QString& text) {
    static const QRegularExpression re(QStringLiteral("\\n\\s*-{3,}\\s*\\n"));
    return text.split(re);
}

QStringList splitIds(const QString& ids) {
    return ids.split(kIdSeparator);
}

} // namespace orderpairs
