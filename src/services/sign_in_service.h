#pragma once

#include "core/api_service.h"
#include "platform/firebase_auth.h"

#include <QCoroTask>
#include <QString>

class FirestoreClient;

// How a sign-in attempt ended, for the screen to show.
struct SignInOutcome {
    enum class Kind {
        Staff,      // a staff session is stored
        Owner,      // an owner session is stored
        Unverified, // the owner's e-mail address is not verified: a new verification e-mail went out
        Refused,    // the staff login refused the credentials (401/400): `message`
        AuthError,  // Firebase Authentication failed: `code` and its own `message`
        Failed,     // anything else went wrong: `message`, ready to show
        CannotSend, // the program cannot send at all (the network module is missing): `message`
    };
    Kind kind = Kind::Failed;
    QString code;
    QString message;
    QString email; // Unverified: the account's address
};

// The network side of the sign-in screen: the staff login on the REST service first, the owner's
// Firebase sign-in second, and the session and shop-profile keys each of them stores.
class SignInService {
public:
    SignInService();
    SignInService(FirebaseAuth& auth, FirestoreClient& firestore, ApiService& api);

    // Both texts are trimmed here before they are sent anywhere.
    QCoro::Task<SignInOutcome> signIn(QString email, QString password);

    // The text the sign-in screen shows for a staff login refused with 401 or 400.
    static QString refusalMessage(const ApiResponse& refusal);
    // A failure's text as the sign-in screen shows it: "Exception: " removed, and the texts of
    // an unknown account or a wrong password replaced by their plain messages.
    static QString failureMessage(const QString& text);

private:
    QCoro::Task<SignInOutcome> staffSession(Json record, QString token, QString typedEmail);
    QCoro::Task<SignInOutcome> ownerSignIn(QString email, QString password);
    // After a stored session: the currency of its shop (the owner id in `user_id`).
    QCoro::Task<void> loadShopCurrency();

    FirebaseAuth& m_auth;
    FirestoreClient& m_firestore;
    ApiService& m_api;
};
