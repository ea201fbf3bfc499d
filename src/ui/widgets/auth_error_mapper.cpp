/*
 * Picks the title and message shown for a failed sign-in by comparing the code with a few known
 * ones in turn. The first match returns, and a code that matches none falls through to a general
 * message.
 */
#include "ui/widgets/auth_error_mapper.h"

QHash<QString, QString> AuthErrorMapper::map(const QString& code) {
    auto result = [](const QString& title, const QString& message) {
        return QHash<QString, QString>{{QStringLiteral("title"), title},
                                       {QStringLiteral("message"), message}};
    };
    // These four share one answer, so the text does not tell the user whether the address or the
    // password was at fault.
    if (code == QLatin1String("user-not-found") || code == QLatin1String("wrong-password") ||
        code == QLatin1String("invalid-credential") || code == QLatin1String("invalid-email"))
        return result(
            QStringLiteral("Invalid Credentials"),
            QStringLiteral("The email or password you entered is incorrect.\n\nIf you have forgotten your "
                           "password, please click on 'Forgot Password' below to reset it safely."));
    if (code == QLatin1String("user-disabled"))
        return result(
            QStringLiteral("Account Disabled"),
            QStringLiteral("This account has been disabled by the system. Please contact Brindlecove "
                           "Support for assistance."));
    if (code == QLatin1String("too-many-requests"))
        return result(
            QStringLiteral("Too Many Attempts"),
            QStringLiteral("Access to this account is temporarily disabled due to many failed login "
                           "attempts. Please reset your password or try again later."));
    if (code == QLatin1String("network-request-failed"))
        return result(QStringLiteral("Network Error"),
                      QStringLiteral("Please check your internet connection and try signing in again."));
    // The raw code is put into the text so that it can be reported: "internal-error" ends the
    // message with "(Error: internal-error)". An empty code lands here too.
    return result(QStringLiteral("Login Failed"),
                  QStringLiteral("Something went wrong. Please check your details and try again.\n(Error: ") +
                      code + QStringLiteral(")"));
}
