/*
 * Filters, orders and labels lenses and frames that are already in memory, and asks the backend
 * for others by code or text. Both lookups work for the stored user id, but report trouble
 * differently: the lens lookup gives nullopt, while the frame search puts the reason in Found. In
 * both cases an empty list means that the answer brought no items, not that the request failed.
 */
#include "services/stock_pickers.h"

#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "models/prescription_order.h"

#include <QUrl>
#include <algorithm>

namespace {

// Empty text fails the conversion too, so a missing power gives nullopt and not 0.
std::optional<double> powerValue(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? std::optional(v) : std::nullopt;
}

QString signedInUserId() {
    return Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
}

QString axisPart(const LensModel& lens) {
    return lens.axis ? QStringLiteral(", AXIS: ") + realText(*lens.axis) : QString();
}

} // namespace

namespace lenspicker {

QString searchText(const LensModel& lens) {
    return lens.brand.value_or(QString()) + QLatin1Char(' ') + lens.type + QLatin1Char(' ') + lens.sphDisplay() +
           QLatin1Char(' ') + lens.cylDisplay() + QLatin1Char(' ') + (lens.axis ? realText(*lens.axis) : QString());
}

bool isSuggested(const LensModel& lens, const QString& eyeSph, const QString& eyeCyl) {
    const auto sph = powerValue(eyeSph);
    const auto cyl = powerValue(eyeCyl);
    const bool sphApplies = sph && *sph != 0;
    const bool cylApplies = cyl && *cyl != 0;
    // With neither power to compare, both checks below would be skipped and every lens would count
    // as suggested.
    if (!sphApplies && !cylApplies) return false;
    if (sphApplies) {
        const auto v = powerValue(lens.sph);
        // The powers are compared as numbers, so a lens stored as "+1.50" matches an eye typed as
        // "1.5". A lens whose own power is no number cannot match.
        if (!v || *v != *sph) return false;
    }
    if (cylApplies) {
        const auto v = powerValue(lens.cyl);
        if (!v || *v != *cyl) return false;
    }
    return true;
}

std::vector<LensModel> options(const std::vector<LensModel>& lenses, const QString& text, const QString& eyeSph,
                               const QString& eyeCyl) {
    // The typed text is looked for as one unbroken piece of the search text, so words must be
    // typed in its order: the brand before the type, the sphere before the cylinder.
    const QString wanted = text.trimmed();
    std::vector<LensModel> out;
    for (const auto& l : lenses)
        if (wanted.isEmpty() || searchText(l).contains(wanted, Qt::CaseInsensitive)) out.push_back(l);
    // The stable form keeps the incoming order within the suggested lenses and within the rest; a
    // plain partition could shuffle both groups.
    std::stable_partition(out.begin(), out.end(),
                          [&](const LensModel& l) { return isSuggested(l, eyeSph, eyeCyl); });
    return out;
}

Badge badge(const LensModel& lens, bool suggested) {
    // A suggestion outranks the stock level, so a suggested lens with quantity 0 still gets
    // Suggested. Otherwise 4 is Low and 5 is InStock.
    if (suggested) return Badge::Suggested;
    if (lens.quantity == 0) return Badge::OutOfStock;
    if (lens.quantity < 5) return Badge::Low;
    return Badge::InStock;
}

QString pickedText(const LensModel& lens, bool fromCode) {
    // The two closings differ by a blank before the bracket: " )" after a pick from the list, ")"
    // after a code. A lens without a price shows "-".
    return lens.brand.value_or(QString()) + QLatin1Char(' ') + lens.type + QStringLiteral(" (SPH: ") + lens.sph +
           QStringLiteral(", CYL: ") + lens.cyl + axisPart(lens) +
           (fromCode ? QStringLiteral(") - Price: ") : QStringLiteral(" ) - Price: ")) +
           (lens.price ? realText(*lens.price) : QStringLiteral("-"));
}

QString refillText(const LensModel& lens) {
    return lens.brand.value_or(QString()) + QStringLiteral(" / ") + lens.type + QStringLiteral(" / (SPH: ") + lens.sph +
           QStringLiteral(", CYL: ") + lens.cyl + axisPart(lens) + QLatin1Char(')');
}

QString rowTitle(const LensModel& lens) {
    return lens.brand.value_or(QString()) + QStringLiteral(" / ") + lens.type;
}

QString rowSubtitle(const LensModel& lens) {
    return QStringLiteral("SPH: ") + lens.sph + QStringLiteral(", CYL: ") + lens.cyl + QStringLiteral(" | Stock: ") +
           QString::number(lens.quantity);
}

std::optional<LensModel> byBarcode(const std::vector<LensModel>& lenses, const QString& code) {
    for (const auto& l : lenses)
        if (l.barcode == code) return l;
    return std::nullopt;
}

QCoro::Task<std::optional<std::vector<LensModel>>> lookup(QString code) {
    const QString userId = signedInUserId();
    if (userId.isEmpty()) co_return std::nullopt;
    Json params = Json::object();
    params["user_id"] = json::toStd(userId);
    // Only the first page of 20 matches is asked for, so the result is not the full stock.
    params["page"] = "1";
    params["limit"] = "20";
    params["q"] = json::toStd(code);
    params["brand"] = "";
    params["type"] = "";
    params["sortBy"] = "created_at";
    params["sortDir"] = "DESC";
    QCoro::Task<ApiResponse> request = ApiService::instance().get(QStringLiteral("/api/inventory/lens"), params);
    const ApiResponse answer = co_await std::move(request);
    if (!answer.ok() || answer.status != 200 || !answer.data.is_object()) co_return std::nullopt;
    std::vector<LensModel> out;
    // An object without a "data" list still counts as a successful lookup and gives an empty
    // vector, not nullopt.
    if (const Json* data = json::member(answer.data, "data"); data && data->is_array())
        for (const Json& item : *data) out.push_back(LensModel::fromJson(item, json::text(item, "id")));
    co_return out;
}

} // namespace lenspicker

namespace framepicker {

std::vector<FrameModel> firstFrames(const std::vector<FrameModel>& frames) {
    // The minimum keeps the end iterator inside the vector: 3 frames give 3, 25 give 10.
    return {frames.begin(), frames.begin() + std::min<std::size_t>(frames.size(), 10)};
}

QString fieldText(const FrameModel& f) {
    return f.nameWith({f.color}) + QStringLiteral(" - Price: ") + realText(f.sellingPrice);
}

QString rowTitle(const FrameModel& f) {
    return f.brand + QStringLiteral(" /  ") + f.modelNumber;
}

QString rowSubtitle(const FrameModel& f) {
    return f.color + QStringLiteral(" | Size: ") + f.size + QStringLiteral(" | Stock: ") +
           QString::number(f.stockQuantity) + QStringLiteral(" | Price: ") + realText(f.sellingPrice);
}

Badge badge(const FrameModel& f) {
    if (f.stockQuantity == 0) return Badge::OutOfStock;
    if (f.stockQuantity < 5) return Badge::Low;
    return Badge::InStock;
}

std::optional<FrameModel> byCode(const std::vector<FrameModel>& frames, const QString& code) {
    // Barcode and model number are tested together on each frame, so the earlier frame in the list
    // wins even if a later one matches by barcode.
    for (const auto& f : frames)
        if (f.barcode == code || f.modelNumber == code) return f;
    return std::nullopt;
}

// Blanks are kept out of the percent-encoding and replaced afterwards. A typed "+" has become
// "%2B" by then, so the two stay apart: "a b+c" travels as "a+b%2Bc".
QString searchPath(const QString& text, const QString& userId) {
    // Form encoding: blanks travel as "+", everything else that is not plain is percent-encoded.
    const QString q = QString::fromUtf8(QUrl::toPercentEncoding(text, " ")).replace(QLatin1Char(' '), QLatin1Char('+'));
    return QStringLiteral("/api/inventory/frames?q=") + q + QStringLiteral("&user_id=") +
           QString::fromUtf8(QUrl::toPercentEncoding(userId));
}

QCoro::Task<Found> search(QString text) {
    QCoro::Task<ApiResponse> request = ApiService::instance().get(searchPath(text, signedInUserId()));
    const ApiResponse answer = co_await std::move(request);
    Found out;
    out.notLoaded = answer.notLoaded();
    const Json* data = answer.data.is_object() ? json::member(answer.data, "data") : nullptr;
    if (out.notLoaded || !answer.ok() || !data || !data->is_array()) {
        // A reason the answer already carries is kept. Otherwise one is made here, also for an
        // answer that is ok but has no list, so that it is not taken for a search without matches.
        if (!out.notLoaded) out.notLoaded = NotLoaded::failed(answer.ok() ? QStringLiteral("the answer holds no list") : answer.errorText);
        co_return out;
    }
    for (const Json& item : *data) out.frames.push_back(FrameModel::fromJson(item));
    co_return out;
}

} // namespace framepicker
