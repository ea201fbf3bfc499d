#include "stored_texts.h"

#include "db.h"

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace storedtexts {

namespace {

const ColumnBound kBounds[] = {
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

// A text as an SQL literal's content.
std::string quoted(std::string text) {
    for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, 1, '\'');
    return text;
}

// A text's length in bytes, whatever its type (a number is written as its text).
std::string bytesOf(const std::string& column) { return "length(CAST(NEW.\"" + column + "\" AS BLOB))"; }

} // namespace

const ColumnBound* columnBounds(std::size_t* count) {
    *count = std::size(kBounds);
    return kBounds;
}

void install(Db& db) {
    std::map<std::string, std::vector<const ColumnBound*>> byTable;
    for (const ColumnBound& bound : kBounds) byTable[bound.table].push_back(&bound);
    for (const auto& [table, columns] : byTable) {
        for (const char* event : {"INSERT", "UPDATE"}) {
            // One CASE gives the first bound passed; SQL text from the fixed table above only. A
            // change looks at the columns it changes: a text an earlier version stored past its
            // bound stays until it is written anew, and holds up no change of another column.
            const bool update = std::string(event) == "UPDATE";
            std::string check = "SELECT CASE";
            for (const ColumnBound* c : columns)
                check += std::string(" WHEN ") +
                         (update ? "NEW.\"" + std::string(c->column) + "\" IS NOT OLD.\"" + c->column + "\" AND " : "") +
                         bytesOf(c->column) + " > " + std::to_string(c->bytes) + " THEN RAISE(ABORT, '" +
                         quoted(std::string(kStoredBoundMark) + c->what + " may hold at most " + std::to_string(c->bytes) +
                                " bytes") +
                         "')";
            check += " END;";
            const std::string name = "temp.\"bound_" + table + "_" + event + "\"";
            db.execScript("DROP TRIGGER IF EXISTS " + name + "; CREATE TEMP TRIGGER " + name.substr(5) + " BEFORE " +
                          event + " ON \"" + table + "\" BEGIN " + check + " END");
        }
    }
}

} // namespace storedtexts
