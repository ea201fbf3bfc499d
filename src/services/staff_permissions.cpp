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
