#include "services/staff_service.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

namespace staff {

QString ownerId() {
    const Preferences& prefs = Preferences::instance();
    if (const auto owner = prefs.getString(QLatin1String(prefkeys::ownerId))) return *owner;
    return prefs.stringOr(QLatin1String(prefkeys::userId));
}

QString userPath(const QString& id, const QString& suffix) {
    return QStringLiteral("/api/users/") + QString::fromLatin1(QUrl::toPercentEncoding(id)) + suffix;
}

bool emailMatches(const QString& email) {
    static const QRegularExpression pattern(
        QStringLiteral("^[a-zA-Z0-9.a-zA-Z0-9.!#$%&'*+-/=?^_`{|}~]+@[a-zA-Z0-9]+\\.[a-zA-Z]+"));
    return pattern.match(email).hasMatch();
}

QString fieldError(const QString& text, bool optional, bool password) {
    const QString t = text.trimmed();
    if (optional && t.isEmpty()) return {};
    if (t.isEmpty()) return QStringLiteral("required");
    if (password && t.size() < 6) return QStringLiteral("password_length_error");
    return {};
}

QString joiningDateNow() {
    const QDateTime now = seams::clock().now().toLocalTime();
    return now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

QString subscriptionText(const Json& permissions, const QString& joiningDate) {
    Json sub = Json::object();
    sub["permissions"] = permissions;
    sub["joiningDate"] = joiningDate.toStdString();
    return QString::fromStdString(sub.dump());
}

Json accountBody(const QString& ownerId, const QString& name, const QString& email, const QString& phone,
                 const QString& subscription, const std::optional<QString>& password) {
    Json body = Json::object();
    body["accountType"] = "staff";
    body["parentId"] = nullptr;
    body["branchId"] = ownerId.isEmpty() ? Json() : Json(ownerId.toStdString());
    body["shopName"] = name.trimmed().toStdString();
    body["email"] = email.trimmed().toStdString();
    body["shopContactNumber"] = phone.trimmed().toStdString();
    body["subscription"] = subscription.toStdString();
    if (password) body["password"] = password->trimmed().toStdString();
    return body;
}

QString joinedDate(const Json& row, const QString& pattern) {
    const Json* v = json::member(row, "created_at");
    if (!v || v->is_null()) return QStringLiteral("N/A");
    // The date as the text states it: its own year, month and day, whatever zone follows.
    static const QRegularExpression datePart(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})"));
    const auto m = datePart.match(json::valueText(*v));
    if (!m.hasMatch()) return QStringLiteral("N/A");
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    if (!date.isValid()) return QStringLiteral("N/A");
    return shownDate(date, pattern);
}

QString roleLabel(const QString& role) {
    const QString r = role.trimmed().toLower();
    if (r == QLatin1String("owner")) return trKey("role_owner");
    if (r == QLatin1String("admin")) return trKey("role_admin");
    if (r == QLatin1String("staff")) return trKey("role_staff");
    return role.toUpper();
}

QString member(const Json& row, const char* key, const QString& fallback) {
    const Json* v = json::member(row, key);
    if (!v || v->is_null()) return fallback;
    return json::valueText(*v);
}

QString initial(const Json& row) {
    const QString name = member(row, "shop_name", QString());
    return name.isEmpty() ? QStringLiteral("S") : name.left(1).toUpper();
}

QString failureMessage(const ApiResponse& response) {
    QString message = response.message();
    if (message.isEmpty()) message = response.errorText;
    if (message.contains(QLatin1String("email-already-exists")) || message.contains(QLatin1String("EMAIL_EXISTS")))
        return trKey("email_already_registered");
    return message;
}

int gridColumns(int width) {
    if (width < 600) return 1;
    if (width < 900) return 2;
    if (width < 1300) return 3;
    return 4;
}

QCoro::Task<ListResult> fetchStaff(QString ownerId) {
    Json params = Json::object();
    params["parent_id"] = ownerId.toStdString();
    auto request = ApiService::instance().get(QStringLiteral("/api/users"), params);
    const ApiResponse r = co_await std::move(request);
    ListResult out;
    out.notLoaded = r.notLoaded();
    if (out.notLoaded) co_return out;
    const Json* data = json::member(r.data, "data");
    if (!data || data->is_null()) {
        out.ok = true;
        co_return out;
    }
    if (!data->is_array()) {
        out.notLoaded = NotLoaded::failed(QStringLiteral("the answer's data is not a list"));
        co_return out;
    }
    out.ok = true;
    out.rows = *data;
    co_return out;
}

QCoro::Task<ApiResponse> createAccount(Json body) {
    auto request = ApiService::instance().post(QStringLiteral("/api/users"), std::move(body), OfflineFallback::Skip);
    co_return co_await std::move(request);
}

QCoro::Task<ApiResponse> updateAccount(QString id, Json body) {
    auto request = ApiService::instance().put(userPath(id), std::move(body));
    co_return co_await std::move(request);
}

QCoro::Task<ApiResponse> changePassword(QString id, QString password) {
    Json body = Json::object();
    body["password"] = password.trimmed().toStdString();
    auto request = ApiService::instance().put(userPath(id, QStringLiteral("/password")), std::move(body),
                                              OfflineFallback::Skip);
    co_return co_await std::move(request);
}

QCoro::Task<ApiResponse> deleteAccount(QString id) {
    auto request = ApiService::instance().del(userPath(id));
    co_return co_await std::move(request);
}

} // namespace staff
