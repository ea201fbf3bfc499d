#pragma once

#include "core/json.h"
#include "platform/firebase_auth.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class ApiService;
class FirestoreClient;

// What a set-up that found a session answers: the owner document as read (or the fallback
// document) for an owner, {"shopName"} for another account.
struct SessionResult {
    Json document = Json::object();
    // The shop name that the gate hands to the home frame ("" when the result has none).
    QString shopName() const;
};

// Brings the stored session and shop-profile keys up to date from Firebase Authentication, the
// owner document and the REST records, and loads the shop's currency. Works offline from the
// read cache and the stored values; never fails (the worst case is no session).
class SessionSetup {
public:
    SessionSetup();
    SessionSetup(FirebaseAuth& auth, FirestoreClient& firestore, ApiService& api);

    // Asked before the currency is loaded: the gate that started the set-up may be gone, and
    // then the currency is left alone. Unset: always loaded.
    void setCurrencyWanted(std::function<bool()> wanted) { m_currencyWanted = std::move(wanted); }

    // `_initializeSession`: set-up for a signed-in Firebase user, or for none (a null user).
    QCoro::Task<std::optional<SessionResult>> initializeSession(FirebaseUser user);

    // The stored session id: `uid`, else `user_id` ("" when neither).
    static QString storedSessionId();
    // Ends a session whose account the backend no longer knows or accepts: removes the session
    // and shop-profile keys and the staff token. The write queue and read cache stay.
    static void endSession(const QString& reason);

private:
    QCoro::Task<std::optional<SessionResult>> ownerBranch(FirebaseUser user, QString storedId);
    QCoro::Task<std::optional<SessionResult>> accountBranch(FirebaseUser user, QString storedId);
    QCoro::Task<void> loadCurrency(QString ownerId);

    FirebaseAuth& m_auth;
    FirestoreClient& m_firestore;
    ApiService& m_api;
    std::function<bool()> m_currencyWanted;
};
