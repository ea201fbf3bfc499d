#pragma once

// A request's head as the server takes it: the one form whose reading by httplib the arrivals
// layer (connections.h) can measure before httplib reads it. Anything else is refused from its
// head, its body unread.
//
// The form:
//   request line  METHOD SP target SP HTTP/1.1 (or HTTP/1.0) CRLF, one space each, at most 8 KB
//                 (httplib's own bound, 414 past it). The methods are those the routes take:
//                 GET, POST, PUT, PATCH and DELETE (501 for any other). The target is a path
//                 starting with "/", of visible ASCII characters without "#", and at most one
//                 "?" before its query.
//   header lines  name ":" value CRLF: a name of token characters (no space before the colon),
//                 at most 8 KB a line (httplib's own bound). None of the names under which
//                 httplib itself tells a handler the connection's addresses (REMOTE_ADDR,
//                 REMOTE_PORT, LOCAL_ADDR, LOCAL_PORT), which a handler would otherwise read as
//                 the client's own. At most one Authorization (400 for two): the one the
//                 credential check reads is the one judged here.
//   body          at most one Content-Length, of digits only (400 for two, or for any other
//                 text); none on GET; no Transfer-Encoding (411); no Content-Encoding but
//                 "identity" (415: httplib would inflate the body past every bound); a multipart
//                 form only to the spreadsheet upload (415 elsewhere).
//   other         no Range (416: httplib would answer one copy of the body per range); an
//                 Expect of "100-continue" only (417).
//
// Everything is read as httplib reads it: the path with its %-escapes decoded, and header
// values too (httplib decodes them before anyone sees them), by httplib's own decoder, so that
// what is judged here is what the router, the pipeline and the handlers are given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace requesthead {

// httplib's bounds on the request line and on one header line, CRLF included.
constexpr std::size_t kMaxRequestLineBytes = 8192;
constexpr std::size_t kMaxHeaderLineBytes = 8192;

struct Refusal {
    int status = 400;
    const char* reason = "Bad Request";
    std::string message;
};

struct Head {
    std::string method;
    std::string path;            // as the router reads it: %-escapes decoded, without the query
    std::string query;           // the target's text after "?", as it came ("" without one)
    std::uint64_t bodyBytes = 0; // what Content-Length announces (0 without one)
    bool credential = false;     // an Authorization header
    std::string authorization;   // its value, as the handlers read it
    // The "Expect: 100-continue" line, [expectStart, expectEnd) of the head; expectEnd is 0
    // without one.
    std::size_t expectStart = 0;
    std::size_t expectEnd = 0;
    // Set when the head is not in the form above: the answer it gets.
    std::optional<Refusal> refusal;
};

// Reads a whole head: the request line, the header lines and the empty line that ends them.
Head read(std::string_view head);

// What a Content-Length value announces: digits only, at most 18 of them, so that any such value
// fits in 64 bits; nullopt for any other text. The one reading of a body's length: every request
// passes read() first, so a request served holds no other.
std::optional<std::uint64_t> contentLength(std::string_view text);

} // namespace requesthead
