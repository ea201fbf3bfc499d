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

// Shop profile. Several values live under two or three keys at once: writers write every key of
// a value they know, readers try them in their own order.
inline constexpr auto shopName = "shopName";
inline constexpr auto shopNameSnake = "shop_name";
inline constexpr auto shopAddress = "shopAddress";
inline constexpr auto shopAddressSnake = "shop_address";
inline constexpr auto shopContactNumber = "shopContactNumber";
inline constexpr auto shopContactNumberSnake = "shop_contact_number";
inline constexpr auto shopContact = "shop_contact";
inline constexpr auto shopEmail = "shop_email";
inline constexpr auto currency = "currency";
inline constexpr auto countryCode = "countryCode";

// This installation's registration with the backend.
inline constexpr auto deviceId = "device_id";
inline constexpr auto devicePrefix = "device_prefix";
// The last id this installation gave a new spectacle lens, so that none is given twice.
inline constexpr auto lensLastIssuedId = "lens_last_issued_id";
// The clock reading behind the last provisional order serial ("OF-...") given out here.
inline constexpr auto provisionalSerialLastMs = "provisional_serial_last_ms";

// Messaging: templates, automation switches, the gateway link flag and its address.
inline constexpr auto waTemplateOrderReceipt = "wa_template_order_receipt";
inline constexpr auto waTemplateOrderReady = "wa_template_order_ready";
inline constexpr auto waTemplateOrderCompletion = "wa_template_order_completion";
inline constexpr auto waTemplateRepairReady = "wa_template_repair_ready";
inline constexpr auto waTemplateEyeCheckup = "wa_template_eye_checkup";
inline constexpr auto waToggleAutoReceipt = "wa_toggle_auto_receipt";
inline constexpr auto waToggleAutoReady = "wa_toggle_auto_ready";
inline constexpr auto waToggleAutoCompletion = "wa_toggle_auto_completion";
inline constexpr auto waToggleAutoRepair = "wa_toggle_auto_repair";
inline constexpr auto waToggleAutoCheckup = "wa_toggle_auto_checkup";
inline constexpr auto waGatewayConnected = "wa_gateway_connected";
inline constexpr auto whatsappBackendUrl = "whatsapp_backend_url";
} // namespace prefkeys
