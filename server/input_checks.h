#pragma once

// Checks of texts that come from outside (request paths and bodies), written as plain scans:
// a regular expression of the standard library recurses once or more per character it takes, so a
// long enough text brings down the thread, and with it the server. Each text is bounded first.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace inputchecks {

// No e-mail address is longer (64 characters before the "@", 255 after it).
constexpr std::size_t kMaxEmailLength = 320;
// The longest request path served; httplib matches its routes with regular expressions, so a
// longer path is refused before routing (414). No path of the application comes near it.
constexpr std::size_t kMaxPathLength = 1024;

// An address as Identity Toolkit takes it: no blank anywhere, one "@" with something before it,
// and after it one or more labels, none empty, separated by single dots. Longer than
// kMaxEmailLength is not an address.
bool validEmail(std::string_view email);

// Firestore takes document names of up to 6 KiB.
constexpr std::size_t kMaxDocumentNameLength = 6144;

// A Firestore document name of a write: projects/{p}/databases/(default)/documents/{c}/{id}, each
// part non-empty and without "/", no longer than kMaxDocumentNameLength; nullopt for anything else.
struct DocumentName {
    std::string collection;
    std::string id;
};
std::optional<DocumentName> documentName(std::string_view name);

} // namespace inputchecks
