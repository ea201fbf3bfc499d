#pragma once

#include <QHash>
#include <QString>

// Turns a Firebase Authentication error code ("user-not-found", "too-many-requests", ...) into a
// title and a message for the user. Codes are compared exactly, letter case included.
class AuthErrorMapper {
public:
    // {"title": ..., "message": ...}
    static QHash<QString, QString> map(const QString& errorCode);
};
