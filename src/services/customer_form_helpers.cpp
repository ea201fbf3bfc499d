/*
 * Supplies the order form with its fixed choice lists, the axis check, a customer search, and the
 * arithmetic that turns typed amounts and dates into stored ones. The helpers keep no state
 * between calls. Totals, advances and net prices are whole currency units: calculate reads the
 * first two through parseAmount and derives the net price, the balance and the effective discount
 * from them.
 */
#include "services/customer_form_helpers.h"

#include "core/api_service.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"

#include <QRegularExpression>
#include <cmath>

QStringList CustomerFormHelpers::generateEyeValues() {
    QStringList out;
    // Steps of 0.25 are exact in binary floating point: the counter lands on every value.
    for (double v = -24.0; v <= 24.001; v += 0.25) {
        // Gives 193 texts from "-24.00" to "+24.00". Zero carries no sign, so "0.00" stands
        // between "-0.25" and "+0.25".
        const QString fixed = QString::number(v == 0 ? 0.0 : v, 'f', 2);
        out << (v > 0 ? QLatin1Char('+') + fixed : fixed);
    }
    return out;
}

QStringList CustomerFormHelpers::vaValues() {
    return {QStringLiteral("6/6"),  QStringLiteral("6/9"),  QStringLiteral("6/12"),
            QStringLiteral("6/18"), QStringLiteral("6/24"), QStringLiteral("6/36"),
            QStringLiteral("6/60"), QStringLiteral("CF"),   QStringLiteral("HM")};
}

std::optional<QString> CustomerFormHelpers::axisError(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    // A sign and surrounding blanks are allowed, so " +90 " passes, while "90.5", "-1" and "181"
    // get the message. A digit string too long for 64 bits matches the pattern but fails the
    // conversion, which `ok` catches.
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?\\d+\\s*$"));
    if (whole.match(text).hasMatch()) {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (ok && v >= 0 && v <= 180) return std::nullopt;
    }
    return QStringLiteral("Limit 180");
}

QCoro::Task<std::vector<Json>> CustomerFormHelpers::searchCustomers(QString query) {
    const auto userId = Preferences::instance().getString(QLatin1String(prefkeys::userId));
    Json params = Json::object();
    params["user_id"] = userId ? Json(json::toStd(*userId)) : Json(nullptr);
    params["q"] = json::toStd(query);
    params["limit"] = 10;
    params["sortBy"] = "created_at";
    params["sortDir"] = "DESC";
    QCoro::Task<ApiResponse> request = ApiService::instance().get(QStringLiteral("/api/prescriptions"), params);
    const ApiResponse answer = co_await std::move(request);
    std::vector<Json> out;
    const Json* data = answer.ok() && answer.data.is_object() ? json::member(answer.data, "data") : nullptr;
    if (!data || !data->is_array()) {
        // The reason goes only to the log; the caller gets an empty list, the same as for a search
        // without matches.
        const QString why = !answer.ok() ? answer.errorText : QStringLiteral("the answer holds no data list");
        logLine(lcApi, QStringLiteral("❌ Customer search error: ") + why);
        co_return out;
    }
    for (const Json& item : *data)
        if (item.is_object()) out.push_back(item);
    co_return out;
}

namespace orderamounts {

qint64 parseAmount(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return 0;
    return static_cast<qint64>(v);
}

Balance calculate(const QString& totalText, const QString& discountText, const QString& advanceText,
                  bool discountIsPercent) {
    Balance b;
    const qint64 total = parseAmount(totalText);
    bool ok = false;
    // The discount keeps its fraction, unlike the total and the advance, so that 12.5 percent is
    // possible.
    double discount = discountText.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(discount)) discount = 0;
    double net = double(total);
    if (discount > 0 && total > 0) {
        // With total 999, discount 12.5 percent and advance 300, raw is 874.125, the net price 874
        // and the balance 574.
        const double raw = discountIsPercent ? total - discount / 100.0 * total : total - discount;
        net = std::round(raw); // halves away from zero
    }
    if (net < 0) net = 0;
    if (net > total) net = double(total);
    b.net = static_cast<qint64>(net);
    b.balance = b.net - parseAmount(advanceText);
    // Worked back from the rounded net price, so it can differ slightly from the typed rate: 125
    // off 999 gives about 12.51. The test on total also keeps the division from meeting a zero.
    b.discountPercent = total >= 1 && b.net < total ? double(total - b.net) / double(total) * 100.0 : 0.0;
    return b;
}

qint64 totalFromStock(double framePrice, double rightLensPrice, double leftLensPrice) {
    // The prices are added before the fraction is cut: 99.5 + 50.25 + 50.25 gives 200, where
    // cutting each one first would give 199.
    return static_cast<qint64>(framePrice + rightLensPrice + leftLensPrice);
}

QString toMysqlDateTime(const QString& formDate, const QDateTime& now) {
    // "05/03/2025 14:30" becomes "2025-03-05 14:30:00". A date alone takes its time of day from
    // `now`, and a text that fits neither pattern is replaced by `now` entirely.
    const QDateTime withTime = QDateTime::fromString(formDate, QStringLiteral("dd/MM/yyyy HH:mm"));
    if (withTime.isValid()) return withTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:00"));
    const QDate day = QDate::fromString(formDate, QStringLiteral("dd/MM/yyyy"));
    if (day.isValid()) return day.toString(QStringLiteral("yyyy-MM-dd ")) + now.time().toString(QStringLiteral("HH:mm:ss"));
    return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

bool readsAsFormDate(const QString& formDate) {
    // These must stay the same two patterns as in toMysqlDateTime, so that false means exactly
    // that it would fall back to `now`.
    return QDateTime::fromString(formDate, QStringLiteral("dd/MM/yyyy HH:mm")).isValid() ||
           QDate::fromString(formDate, QStringLiteral("dd/MM/yyyy")).isValid();
}

int ageOn(const QDate& birth, const QDate& today) {
    int age = today.year() - birth.year();
    // One year less until the birthday is reached: born 29 February 2000, the age is 24 on 28
    // February 2025 and 25 on 1 March. A birth date after `today` gives a negative age.
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day())) --age;
    return age;
}

} // namespace orderamounts
