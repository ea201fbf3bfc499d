#pragma once

class FirebaseAuth;

// Makes the signed-in owner's Firebase ID token the credential of backend and gateway requests
// (refreshed by FirebaseAuth when it is near expiry). Called once at start-up.
void installFirebaseCredentials(FirebaseAuth& auth);
