#include "services/staff_permissions.h"

#include <stdexcept>

std::optional<Json> decodeStaffPermissions(const QString& text, QString* error) {
    try {
        const Json root = Json::parse(text.toStdString());
        if (!root.is_object()) throw std::runtime_error("the permission text is not a JSON object");
        const auto objectOrEmpty = [](const Json& v, const char* what) -> Json {
            if (v.is_null()) return Json::object();
            if (!v.is_object()) throw std::runtime_error(std::string(what) + " is not a map");
            return v;
        };
        if (root.contains("permissions")) return objectOrEmpty(root["permissions"], "permissions");
        if (root.contains("subscription")) {
            Json sub = root["subscription"];
            if (sub.is_string()) sub = Json::parse(sub.get<std::string>());
            if (!sub.is_object()) throw std::runtime_error("subscription is not a map");
            const Json perms = sub.contains("permissions") ? sub["permissions"] : Json();
            return objectOrEmpty(perms, "subscription.permissions");
        }
        return root;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

bool permissionGranted(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() == 1.0;
    if (value.is_string()) return QString::fromStdString(value.get<std::string>()).toLower() == QLatin1String("true");
    return false;
}

const std::array<StaffPermission, 6>& StaffPermissionSet::all() {
    static const std::array<StaffPermission, 6> set{{
        {"Dashboard", "perm_dashboard", true},
        {"Add Customer", "perm_add_customer", true},
        {"Search Customer", "perm_search_customer", true},
        {"Repairing", "perm_repairing", false},
        {"POS", "perm_pos", true},
        {"Stock Control", "perm_stock_control", false},
    }};
    return set;
}

Json StaffPermissionSet::defaults() {
    Json out = Json::object();
    for (const auto& p : all()) out[p.name] = p.byDefault;
    return out;
}

std::optional<Json> StaffPermissionSet::storedMap(const Json& subscription, QString* error) {
    try {
        if (subscription.is_null()) return Json::object();
        Json sub = subscription;
        if (sub.is_string()) sub = Json::parse(sub.get<std::string>());
        if (!sub.is_object()) throw std::runtime_error("subscription is not an object");
        const auto it = sub.find("permissions");
        if (it == sub.end() || it->is_null()) return Json::object();
        if (!it->is_object()) throw std::runtime_error("permissions is not an object");
        return *it;
    } catch (const std::exception& e) {
        if (error) *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

Json StaffPermissionSet::fromSubscription(const Json& subscription, bool* ok, QString* error) {
    Json out = defaults();
    const auto stored = storedMap(subscription, error);
    if (ok) *ok = stored.has_value();
    if (!stored) return out;
    for (const auto& p : all()) {
        const auto it = stored->find(p.name);
        if (it != stored->end()) out[p.name] = permissionGranted(*it);
    }
    return out;
}

QString StaffPermissionSet::labelKey(const QString& name) {
    for (const auto& p : all())
        if (name == QLatin1String(p.name)) return QString::fromUtf8(p.labelKey);
    return name;
}
