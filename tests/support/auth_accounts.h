#pragma once

#include "core/json.h"

#include <QString>

class TestServer;

// Accounts on the local backend, made the way people make them: owners through the Firebase
// stand-in (sign-up, the verification link followed in a "browser"), staff accounts through
// POST /api/users with the owner signed in.
namespace testauth {

// Points the Firebase Authentication and Firestore clients at the server's stand-in.
void pointFirebaseAt(const QString& baseUrl);

// Follows the last verification link sent to the address; false when there is none.
bool followVerificationLink(TestServer& server, const QString& email);

struct Owner {
    QString uid;
    QString email;
    QString password;
};

// Signs an owner up with FirebaseAuth::instance() (verified unless told otherwise), writes the
// owner document when one is given, and signs out again. An empty uid when it failed.
Owner createOwner(TestServer& server, const QString& email, const QString& password, bool verified = true,
                  const Json& document = Json());

// Creates a staff account of the owner's shop: the owner signs in, POSTs the body
// (`accountType` "staff", `branchId` the owner's id and `password` are added when missing) and
// signs out. Answers the new record's id, or "" on failure.
QString createStaff(const Owner& owner, Json body);

} // namespace testauth
