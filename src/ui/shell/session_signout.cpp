/*
 * Signs out and gives a failure without text a fixed message, because an empty answer means
 * success.
 */
#include "ui/shell/session_signout.h"

#include "platform/firebase_auth.h"

QCoro::Task<QString> signOutOfFirebase() {
    QString error;
    if (!FirebaseAuth::instance().signOut(&error))
        co_return error.isEmpty() ? QStringLiteral("sign-out failed") : error;
    co_return QString();
}
