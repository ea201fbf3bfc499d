#pragma once

class FirebaseAuth;

// Makes the signed-in owner's Firebase ID token the credential of backend and gateway requests
// (refreshed by FirebaseAuth when it is near expiry). While the token cannot be refreshed for
// any reason but the end of the session, requests count as unanswered. Called once at start-up.
void installFirebaseCredentials(FirebaseAuth& auth);
