#include "input_checks.h"

namespace inputchecks {

namespace {

// The blanks of the C locale's isspace.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The next "/"-separated part of `rest` (all of it when there is no "/"), taken off its front.
std::string_view takePart(std::string_view& rest, bool& more) {
    const std::size_t slash = rest.find('/');
    more = slash != std::string_view::npos;
    const std::string_view part = rest.substr(0, slash);
    rest = more ? rest.substr(slash + 1) : std::string_view();
    return part;
}

} // namespace

bool validEmail(std::string_view email) {
    if (email.empty() || email.size() > kMaxEmailLength) return false;
    const std::size_t at = email.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 == email.size()) return false;
    for (const char c : email.substr(0, at))
        if (blank(c)) return false;
    bool labelEmpty = true;
    for (const char c : email.substr(at + 1)) {
        if (c == '@' || blank(c)) return false;
        if (c == '.') {
            if (labelEmpty) return false;
            labelEmpty = true;
        } else {
            labelEmpty = false;
        }
    }
    return !labelEmpty;
}

std::optional<DocumentName> documentName(std::string_view name) {
    static constexpr std::string_view kFixed[] = {"projects", "", "databases", "(default)", "documents"};
    if (name.size() > kMaxDocumentNameLength) return std::nullopt;
    std::string_view rest = name;
    bool more = true;
    for (const std::string_view fixed : kFixed) {
        const std::string_view part = takePart(rest, more);
        if (!more || part.empty() || (!fixed.empty() && part != fixed)) return std::nullopt;
    }
    const std::string_view collection = takePart(rest, more);
    if (!more || collection.empty()) return std::nullopt;
    const std::string_view id = takePart(rest, more);
    if (more || id.empty()) return std::nullopt;
    return DocumentName{std::string(collection), std::string(id)};
}

} // namespace inputchecks
