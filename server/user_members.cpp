#include "user_members.h"

#include "db.h"
#include "sql_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <set>

namespace {

// Lower case ASCII letters and digits only: "Account_Type", "ACCOUNT-TYPE" -> "accounttype".
std::string squashed(const std::string& name) {
    std::string out;
    for (const unsigned char c : name) {
        if (c >= 0x80) out += static_cast<char>(c);
        else if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    }
    return out;
}

bool isPasswordName(const std::string& name) { return squashed(name).find("password") != std::string::npos; }

// "shopContactNumber" -> "shop_contact_number", "userID" -> "user_id"; snake-case names stay.
std::string snakeCase(const std::string& name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = name[i];
        if (std::isupper(c)) {
            const bool afterLower = i > 0 && (std::islower(static_cast<unsigned char>(name[i - 1])) ||
                                              std::isdigit(static_cast<unsigned char>(name[i - 1])));
            const bool endsRun = i > 0 && std::isupper(static_cast<unsigned char>(name[i - 1])) &&
                                 i + 1 < name.size() && std::islower(static_cast<unsigned char>(name[i + 1]));
            if ((afterLower || endsRun) && !out.empty() && out.back() != '_') out += '_';
            out += static_cast<char>(std::tolower(c));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The members that the access rules and the sign-in read, by their squashed name.
const std::pair<const char*, const char*> kDecisiveMembers[] = {
    {"id", "id"},
    {"userid", "user_id"},
    {"accounttype", "account_type"},
    {"branchid", "branch_id"},
    {"parentid", "parent_id"},
    {"ownerid", "owner_id"},
    {"subscription", "subscription"},
    {"permissions", "permissions"},
    {"email", "email"},
    {"password", "password"},
};

std::string storedName(const std::string& name) {
    const std::string key = squashed(name);
    for (const auto& [spelled, stored] : kDecisiveMembers)
        if (key == spelled) return stored;
    return snakeCase(name);
}

} // namespace

std::string normalisedEmail(std::string s) {
    const auto notBlank = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notBlank));
    s.erase(std::find_if(s.rbegin(), s.rend(), notBlank).base(), s.end());
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

void sqlfn::email(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!text) return sqlite3_result_null(ctx);
    const std::string out = normalisedEmail(std::string(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

UserMembers normaliseUserMembers(const Json& body) {
    UserMembers out;
    ObjectWriter record;
    std::set<std::string> seen;
    for (const auto& [key, value] : body.items()) {
        const std::string name = storedName(key);
        if (!seen.insert(name).second) {
            // A profile member sent in two spellings with one value (the shop profile writes
            // shopName and shop_name together) is one member; anything that decides who an
            // account is, or two different values, is ambiguous.
            const bool decisive = std::any_of(std::begin(kDecisiveMembers), std::end(kDecisiveMembers),
                                              [&](const auto& m) { return name == m.second; });
            const Json* kept = record.find(name);
            if (decisive || !kept || *kept != value) {
                out.error = "The member " + name + " is named more than once";
                return out;
            }
            continue;
        }
        if (name == "password") {
            if (!value.is_string()) {
                out.error = "The password must be a text";
                return out;
            }
            out.password = value.get<std::string>();
            continue;
        }
        if (isPasswordName(key)) {
            out.error = "Passwords are sent only as the member password";
            return out;
        }
        record.set(name, value);
    }
    out.record = record.take();
    return out;
}

Json publicUserRecord(Json record) {
    if (!record.is_object()) return record;
    for (auto it = record.begin(); it != record.end();) {
        if (isPasswordName(it.key())) it = record.erase(it);
        else ++it;
    }
    return record;
}

bool emailInUse(Db& db, const std::string& email, const std::string& exceptId) {
    const std::string wanted = normalisedEmail(email);
    if (wanted.empty()) return false;
    if (!db.query("SELECT 1 FROM fb_accounts WHERE qrd_email(email) = ?1 AND uid <> ?2 LIMIT 1", {wanted, exceptId})
             .empty())
        return true;
    // The account records' e-mails as qrd_email reads them, kept beside them (auth_guard.h).
    return !db.query("SELECT 1 FROM account_rows WHERE email_key = ?1 AND id <> ?2 LIMIT 1", {wanted, exceptId}).empty();
}
