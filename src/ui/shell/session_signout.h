#pragma once

#include <QCoroTask>
#include <QString>

// Ends the Firebase session (signed-in user, stored tokens). Answers the failure's text, or an
// empty text when it went well.
QCoro::Task<QString> signOutOfFirebase();
