#pragma once

#include "core/json.h"

#include <QString>
#include <array>
#include <optional>

// Reads the stored `staff_permissions` text into the permission map. The text holds the map
// itself, an object with `permissions`, or the staff record's `subscription` (an object or its
// JSON text) holding `permissions`; a null map is empty. nullopt (and the failure in *error)
// when the text is not JSON, not an object, or a member is of the wrong kind.
std::optional<Json> decodeStaffPermissions(const QString& text, QString* error = nullptr);

// Whether one stored permission value grants its screen: the flag true, a text that reads "true"
// in any letter case, or the number 1. Every reader of a stored map (the menu, the dashboard, the
// staff form and the staff details) uses this one rule, so that a map written by another client
// shows the same grants everywhere.
bool permissionGranted(const Json& value);

// The six screens a staff account may be given, in the order the form lists and writes them.
struct StaffPermission {
    const char* name;     // "Dashboard", ...
    const char* labelKey; // "perm_dashboard", ...
    bool byDefault;       // ticked for a new account
};

class StaffPermissionSet {
public:
    static const std::array<StaffPermission, 6>& all();
    // {"Dashboard":true,"Add Customer":true,"Search Customer":true,"Repairing":false,"POS":true,
    //  "Stock Control":false}
    static Json defaults();
    // The six names with the defaults, overlaid from a staff record's `subscription` (an object or
    // its JSON text): each of the six that the stored map names becomes permissionGranted(value);
    // other names are dropped. Every value written is a flag. When the text is not JSON or
    // `permissions` is not an object, the defaults and false (the failure in *error).
    static Json fromSubscription(const Json& subscription, bool* ok = nullptr, QString* error = nullptr);
    // The stored map of a record's `subscription`, as it is kept (for the details view): an empty
    // object when there is none; nullopt (the failure in *error) when it cannot be read.
    static std::optional<Json> storedMap(const Json& subscription, QString* error = nullptr);
    // The label key of a permission name; other names are their own key.
    static QString labelKey(const QString& name);
};
