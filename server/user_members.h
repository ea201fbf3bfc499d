#pragma once

// How the members of an account record are named and kept.
//
// The application writes camel case (accountType, branchId...), the records are kept and
// answered in snake case. The members that decide who an account is and what it may do (id,
// shop, role, owner link, permissions, password, e-mail) are recognised in any spelling (letter
// case, "_", "-", blanks), so that no spelling reaches the store without the access rules having
// seen it under its stored name.
#include "json_util.h"

#include <optional>
#include <string>

class Db;

struct UserMembers {
    Json record = Json::object();        // the members as they will be kept, password aside
    std::optional<std::string> password; // the password sent, when one was
    std::string error;                   // why the body is refused (400); empty when it is not
};

// The body's members under their stored names, in the order sent. A body that names one member
// twice in different spellings, a password that is not a text, or any other member that is a
// password by its name ("new_password", "password_hash"...) is refused.
UserMembers normaliseUserMembers(const Json& body);

// A user record as it may be answered: without any member that is a password by its name.
Json publicUserRecord(Json record);

// An e-mail address as every lookup compares it: blanks (spaces, tabs, line breaks) around it
// dropped, letters in lower case. SQL compares through qrd_email() (sql_functions.h), the same function.
std::string normalisedEmail(std::string email);
// Whether another account than `exceptId` (owner or staff) holds this e-mail address, as
// normalisedEmail reads addresses.
bool emailInUse(Db& db, const std::string& email, const std::string& exceptId);
