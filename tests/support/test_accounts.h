#pragma once

#include <QString>

class TestServer;

// Makes the application act for the owner `uid` of the local backend: an account of that id in
// the Firebase stand-in, whose ID token goes with every backend and gateway request (as the
// signed-in owner's would). Without a user record the account owns the shop `uid`.
void signInAsOwner(TestServer& server, const QString& uid);
// Makes `token` the credential of every request (a staff session token, a stale token...).
void useBearer(const QString& token);
// No credential at all, as before any sign-in.
void signOutCredentials();
