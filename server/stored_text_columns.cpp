#include "stored_texts.h"

#include <iterator>

namespace storedtexts {

namespace {

const ColumnBound kColumnBounds[] = {
    // The messaging gateway: a shop's link, its templates, the messages sent.
    {"whatsapp_links", "shop_id", kIdBytes, "A shop's id"},
    {"whatsapp_links", "status", kShortBytes, "A link's state"},
    {"whatsapp_links", "phone_number", kShortBytes, "A phone number"},
    {"whatsapp_links", "pending", kShortBytes, "A link's state"},
    {"whatsapp_links", "pair_phone", kShortBytes, "A phone number"},
    {"whatsapp_links", "updated_at", kShortBytes, "A time"},
    {"whatsapp_templates", "shop_id", kIdBytes, "A shop's id"},
    {"whatsapp_templates", "receipt", kTemplateBytes, "A message template"},
    {"whatsapp_templates", "ready", kTemplateBytes, "A message template"},
    {"whatsapp_templates", "completion", kTemplateBytes, "A message template"},
    {"whatsapp_templates", "repair", kTemplateBytes, "A message template"},
    {"whatsapp_templates", "checkup", kTemplateBytes, "A message template"},
    {"whatsapp_messages", "shop_id", kIdBytes, "A shop's id"},
    {"whatsapp_messages", "phone_number", kShortBytes, "A phone number"},
    {"whatsapp_messages", "message", kMessageBytes, "A message"},
    {"whatsapp_messages", "kind", kShortBytes, "A message's kind"},
    {"whatsapp_messages", "order_id", kRecordIdBytes, "An order's id"},
    {"whatsapp_messages", "sent_at", kShortBytes, "A time"},
    {"whatsapp_reminder_runs", "shop_id", kIdBytes, "A shop's id"},
    {"whatsapp_reminder_runs", "template", kTemplateBytes, "A message template"},
    {"whatsapp_reminder_runs", "shop_name", kRecordIdBytes, "A shop's name"},
    {"whatsapp_reminder_runs", "started_at", kShortBytes, "A time"},
    // Accounts, sessions and the codes mailed.
    {"fb_accounts", "uid", kIdBytes, "An account's id"},
    {"fb_accounts", "email", kNameBytes, "An e-mail address"},
    {"fb_accounts", "password_hash", kIdBytes, "A password's hash"},
    {"fb_accounts", "display_name", kNameBytes, "A display name"},
    {"fb_refresh_tokens", "token_hash", kIdBytes, "A token's hash"},
    {"fb_refresh_tokens", "uid", kIdBytes, "An account's id"},
    {"fb_action_codes", "code_hash", kIdBytes, "A code's hash"},
    {"fb_action_codes", "uid", kIdBytes, "An account's id"},
    {"fb_action_codes", "kind", kShortBytes, "A code's kind"},
    {"fb_action_codes", "email", kNameBytes, "An e-mail address"},
    {"user_passwords", "id", kRecordIdBytes, "An account's id"},
    {"user_passwords", "hash", kIdBytes, "A password's hash"},
    {"devices", "user_id", kIdBytes, "A shop's id"},
    {"devices", "device_id", kIdBytes, "A device's id"},
    {"devices", "prefix", kShortBytes, "A device's prefix"},
    {"devices", "created_at", kShortBytes, "A time"},
    // Firestore documents (bounded first, field by field, by their route).
    {"fs_documents", "path", kDocumentBytes, "A document's name"},
    {"fs_documents", "fields", kDocumentBytes, "A document"},
    {"fs_documents", "create_time", kShortBytes, "A time"},
    {"fs_documents", "update_time", kShortBytes, "A time"},
    // Answers kept for their Idempotency-Key.
    {"idempotency_answers", "scoped_key", kIdBytes * 4, "An Idempotency-Key with its account and route"},
    {"idempotency_answers", "body", kKeptAnswerBytes, "A write's answer"},
    {"idempotency_answers", "content_type", kIdBytes, "A content type"},
    {"idempotency_answers", "request_digest", kShortBytes * 2, "A body's digest"},
    // Counters and stock moves.
    {"order_serials", "user_id", kIdBytes, "A shop's id"},
    {"repair_serials", "user_id", kIdBytes, "A shop's id"},
    {"sale_stock_taken", "user_id", kIdBytes, "A shop's id"},
    {"sale_stock_taken", "sale_id", kRecordIdBytes, "A sale's id"},
    {"sale_stock_taken", "stock_id", kRecordIdBytes, "A stock item's id"},
    {"order_stock_kept", "pieces", 2 * kRecordIdBytes + 64, "An order's pieces"},
};

const ExemptTable kExemptTables[] = {
    {"records", "A record's JSON text and what is kept beside it (its collection, id, shop and time), all of the "
                "record: bounded by its kind as a whole when written (store.h, recordBound)"},
    {"fb_meta", "The server's own signing keys, made once by the server: no text of a request"},
    {"staff_token_keys", "The server's own signing keys, made once by the server: no text of a request"},
    {"list_projections", "The server's own layout of each list it pages, written at start-up: no text of a request"},
    // Derived from the records by the records' triggers alone: what they hold is taken from a
    // record, within its bound; no request writes them.
    {"account_rows", kDerivedFromRecords},
    {"audit_cancelled", kDerivedFromRecords},
    {"audit_items", kDerivedFromRecords},
    {"audit_order_pieces", kDerivedFromRecords},
    {"audit_sales", kDerivedFromRecords},
    {"audit_stock", kDerivedFromRecords},
    {"dashboard_facts", kDerivedFromRecords},
    {"sale_item_facts", kDerivedFromRecords},
    {"sale_item_sales", kDerivedFromRecords},
    {"contact_lens_rows", kDerivedFromRecords},
    {"contact_lens_rows_search", kDerivedFromRecords},
    {"frame_rows", kDerivedFromRecords},
    {"frame_rows_search", kDerivedFromRecords},
    {"lens_rows", kDerivedFromRecords},
    {"lens_rows_search", kDerivedFromRecords},
    {"order_rows", kDerivedFromRecords},
    {"order_rows_counts", kDerivedFromRecords},
    {"order_rows_search", kDerivedFromRecords},
    {"product_rows", kDerivedFromRecords},
    {"product_rows_search", kDerivedFromRecords},
    {"sale_rows", kDerivedFromRecords},
    {"sale_rows_search", kDerivedFromRecords},
    {"vendor_ledger_rows", kDerivedFromRecords},
    {"vendor_ledger_rows_counts", kDerivedFromRecords},
};

} // namespace

const ColumnBound* columnBounds(std::size_t* count) {
    *count = std::size(kColumnBounds);
    return kColumnBounds;
}

const ExemptTable* exemptTables(std::size_t* count) {
    *count = std::size(kExemptTables);
    return kExemptTables;
}

} // namespace storedtexts
