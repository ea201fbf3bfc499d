#pragma once

// Names of the keys in the preferences store, in one place.
namespace prefkeys {
inline constexpr auto offlineSyncQueue = "offline_sync_queue";
// Entries that the server refused on replay, kept so that nothing typed is lost.
inline constexpr auto offlineSyncRejected = "offline_sync_rejected";
inline constexpr auto httpCachePrefix = "http_cache_";

inline constexpr auto uid = "uid";
inline constexpr auto userId = "user_id";
inline constexpr auto ownerId = "owner_id";
inline constexpr auto branchId = "branch_id";
inline constexpr auto accountType = "account_type";
inline constexpr auto staffPermissions = "staff_permissions";
} // namespace prefkeys
