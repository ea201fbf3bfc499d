#pragma once

#include <cstddef>
#include <string_view>

// Bodies of JSON requests, and of the spreadsheet upload (a 25 MB file and its form fields).
constexpr std::size_t kMaxJsonBodyBytes = 4u * 1024 * 1024;
constexpr std::size_t kMaxUploadBodyBytes = 26u * 1024 * 1024;
// Bodies of the routes open to anyone, without a credential (sign-up, sign-in, token refresh,
// password reset and the other routes of the identity service, the e-mails' action page and the
// staff login): an address, a password or a token take a few hundred bytes. So do requests to
// any path but those of the routes that take larger bodies from a signed-in caller (under
// /api/, the Firestore stand-in's writes) and the test control's on a server that holds it (on
// one started without it, a path under /__control/ is a path no route serves).
constexpr std::size_t kMaxOpenRouteBodyBytes = 16u * 1024;

// The spreadsheet upload: POST to its path (a trailing "/" aside). Only it takes more than
// kMaxJsonBodyBytes, and a multipart form.
bool isUploadPath(std::string_view path);
bool isUploadRequest(std::string_view method, std::string_view path);
// The largest body a request may bring: kMaxUploadBodyBytes for the spreadsheet upload,
// kMaxJsonBodyBytes for the other routes of a signed-in caller (under /api/ but the staff login,
// the Firestore stand-in's writes) and, when the server holds it (`testControl`), the test
// control, kMaxOpenRouteBodyBytes for any other path. A body announced larger is refused from the
// head, and is neither awaited nor read.
std::size_t maxBodyBytes(std::string_view method, std::string_view path, bool testControl);
