/*
 * Turns the raw text of a request's head into a Head, or into the refusal to answer it with.
 * read() cuts the text into CRLF lines, gives the first to readRequestLine and the others to
 * readHeaderLine, and stops at the first refusal. Both fill the same Head, while two flags owned
 * by read() carry what must be remembered from one header line to the next. Rules that join the
 * method, path, length and content type are judged after the last line, since headers come in any
 * order.
 */
#include "request_head.h"

#include "body_limits.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <charconv>

namespace requesthead {
namespace {

Refusal refusal(int status, const char* reason, std::string message) { return Refusal{status, reason, std::move(message)}; }
Refusal malformed(std::string message) { return refusal(400, "Bad Request", std::move(message)); }

// ASCII only and free of the locale; bytes outside A-Z come back unchanged, negative chars
// included.
char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A character of a header's name (RFC 9110's tchar).
bool isNameChar(char c) {
    if (isDigit(c) || (lowered(c) >= 'a' && lowered(c) <= 'z')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Whether two texts are the same, ASCII letters in any case (as httplib compares header names).
bool sameText(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as much of b as a holds.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowered(x) == lowered(y); });
}

bool startsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && sameText(text.substr(0, prefix.size()), prefix);
}

// httplib's own decoding of the path and of header values: %XX and %uXXXX, "+" kept.
std::string decoded(std::string_view text) { return httplib::detail::decode_url(std::string(text), false); }

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// The request line, without its CRLF.
std::optional<Refusal> readRequestLine(std::string_view line, Head& out) {
    // The 2 is the CRLF already cut off: a line of 8190 characters passes, one of 8191 gets the
    // 414.
    if (line.size() + 2 > kMaxRequestLineBytes)
        return refusal(414, "URI Too Long", "The request line is longer than " + std::to_string(kMaxRequestLineBytes) + " bytes");
    const std::size_t first = line.find(' ');
    // A missing first space is passed on as npos, as npos + 1 would wrap to 0 and search from the
    // start again. In "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 2
    // characters from 4.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Refuses an empty method, target or version and a third space. target.front() below relies on
    // the target not being empty.
    if (second == std::string_view::npos || first == 0 || second == first + 1 || second + 1 == line.size() ||
        line.find(' ', second + 1) != std::string_view::npos)
        return malformed("The request line is not: METHOD /path HTTP/1.1");
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return malformed("The request line is not: METHOD /path HTTP/1.1");
    static constexpr std::array<std::string_view, 5> kMethods{"GET", "POST", "PUT", "PATCH", "DELETE"};
    // Methods match in exact case, so "get" is answered with 501.
    if (std::find(kMethods.begin(), kMethods.end(), method) == kMethods.end())
        return refusal(501, "Not Implemented", "The server takes GET, POST, PUT, PATCH and DELETE only");
    bool query = false;
    for (const char c : target) {
        // Bytes from 0x80 up fail here whether char is signed (below ' ') or unsigned (above '~').
        if (c <= ' ' || c > '~' || c == '#' || (c == '?' && query)) return malformed("The request's target is not a plain path");
        query = query || c == '?';
    }
    if (target.front() != '/') return malformed("The request's target is not a plain path");
    // The members are set only after every test has passed, so a refused request line leaves them
    // empty.
    out.method = std::string(method);
    const std::size_t mark = target.find('?');
    // The target is split before decoding, so an escaped "?" stays in the path: "/a%3Fb?c" gives
    // the path "/a?b" and the query "c".
    out.path = decoded(target.substr(0, mark));
    if (mark != std::string_view::npos) out.query = std::string(target.substr(mark + 1));
    return std::nullopt;
}

// One header line, without its CRLF, that starts at `start` of the head and ends before `end`.
std::optional<Refusal> readHeaderLine(std::string_view line, std::size_t start, std::size_t end, Head& out,
                                      bool& haveLength, bool& multipart) {
    if (line.size() + 2 > kMaxHeaderLineBytes)
        return refusal(431, "Request Header Fields Too Large",
                       "A header line is longer than " + std::to_string(kMaxHeaderLineBytes) + " bytes");
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return malformed("A header line is not: Name: value");
    const std::string_view name = line.substr(0, colon);
    // This also refuses a space before the colon and a folded line, which begins with a blank.
    for (const char c : name)
        if (!isNameChar(c)) return malformed("A header line is not: Name: value");
    // Blanks are trimmed before decoding, so a blank written as %20 remains part of the value.
    std::string_view raw = line.substr(colon + 1);
    while (!raw.empty() && isSpaceOrTab(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && isSpaceOrTab(raw.back())) raw.remove_suffix(1);
    // Tested before the empty-value exit below, so these names are refused even without a value.
    for (const char* own : {"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        if (sameText(name, own)) return malformed("The " + std::string(own) + " header is the server's own");
    // httplib keeps no header of an empty value.
    if (raw.empty()) return std::nullopt;
    const std::string value = decoded(raw);

    if (sameText(name, "Content-Length")) {
        // A flag is needed because bodyBytes is 0 both without the header and for "Content-Length:
        // 0". Two equal lengths are refused too.
        if (haveLength) return malformed("The request has two Content-Length headers");
        haveLength = true;
        const std::optional<std::uint64_t> length = contentLength(value);
        if (!length) return malformed("The Content-Length is not a number");
        out.bodyBytes = *length;
    } else if (sameText(name, "Transfer-Encoding")) {
        return refusal(411, "Length Required", "Send the body with a Content-Length");
    } else if (sameText(name, "Content-Encoding")) {
        if (!sameText(value, "identity")) return refusal(415, "Unsupported Media Type", "Send the body uncompressed");
    } else if (sameText(name, "Content-Type")) {
        // Once set it stays set: a later Content-Type of another kind does not clear it.
        multipart = multipart || startsWithText(value, "multipart/");
    } else if (sameText(name, "Range")) {
        return refusal(416, "Range Not Satisfiable", "Answers are sent whole: send no Range");
    } else if (sameText(name, "Expect")) {
        // A header line never starts at 0, so a nonzero expectEnd means that an Expect was already
        // taken.
        if (out.expectEnd != 0 || !sameText(value, "100-continue"))
            return refusal(417, "Expectation Failed", "Only 100-continue is expected");
        out.expectStart = start;
        out.expectEnd = end;
    } else if (sameText(name, "Authorization")) {
        if (out.credential) return malformed("The request has two Authorization headers");
        out.credential = true;
        out.authorization = value;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::uint64_t> contentLength(std::string_view text) {
    constexpr std::size_t kMostDigits = 18; // below 10^18 < 2^63
    // The digit test keeps out signs and blanks, while leading zeros pass: "007" is 7.
    if (text.empty() || text.size() > kMostDigits || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

Head read(std::string_view head) {
    Head out;
    bool haveLength = false, multipart = false;
    for (std::size_t start = 0; start < head.size();) {
        const std::size_t newline = head.find('\n', start);
        if (newline == std::string_view::npos) break; // a head ends with a line's end
        const std::size_t end = newline + 1;
        // A newline at the very start has no character before it, so that case is tested before
        // head[newline - 1] is read.
        if (newline == start || head[newline - 1] != '\r') {
            out.refusal = malformed("A line of the head does not end with CRLF");
            return out;
        }
        // For "GET / HTTP/1.1" the newline is at 15, the line is the 14 characters before the CR,
        // and the next line starts at 16.
        const std::string_view line = head.substr(start, newline - 1 - start);
        // The first line is a request line even when empty, so a head that opens with a blank line
        // is refused rather than taken as ended.
        if (start == 0) out.refusal = readRequestLine(line, out);
        else if (line.empty()) break; // the head's end
        else out.refusal = readHeaderLine(line, start, end, out, haveLength, multipart);
        if (out.refusal) return out;
        start = end;
    }
    // A GET that announces a length of 0 passes.
    if (out.bodyBytes > 0 && out.method == "GET") out.refusal = malformed("A GET request takes no body");
    else if (multipart && !isUploadRequest(out.method, out.path))
        out.refusal = refusal(415, "Unsupported Media Type", "Only the spreadsheet upload takes a multipart form");
    return out;
}

} // namespace requesthead
