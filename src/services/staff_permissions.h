#pragma once

#include "core/json.h"

#include <QString>
#include <optional>

// Reads the stored `staff_permissions` text into the permission map. The text holds the map
// itself, an object with `permissions`, or the staff record's `subscription` (an object or its
// JSON text) holding `permissions`; a null map is empty. nullopt (and the failure in *error)
// when the text is not JSON, not an object, or a member is of the wrong kind.
std::optional<Json> decodeStaffPermissions(const QString& text, QString* error = nullptr);
