#pragma once

// The server's connections, and the least rate at which every request must arrive.
//
// httplib gives a connection one worker for as long as it is open and reads a request with a
// time-out per read, so a client that sends a byte every few seconds holds a worker as long as
// it likes, and a few hundred such clients hold them all. Here a connection holds no worker while
// its request arrives: one thread (the arrivals thread) reads every connection's request into the
// connection's own buffer, and only a request that has arrived is handed to a worker, which
// serves it from that buffer with httplib's own request processing. Idle connections wait there
// too: a new one for its first request up to kArrivalGrace, a kept-alive one for its next up to
// the keep-alive time-out.
//
// What is awaited: the head (request line and headers, at most kMaxHeadBytes, else 431), read
// as httplib will read it and taken only in the one form whose reading is measured here
// (request_head.h: anything else is answered from its head and its connection ended), then the
// body its Content-Length announces, up to kMaxJsonBodyBytes. A request whose body the pipeline
// refuses from the head (larger than its request takes, or over 64 KB without the credential its
// path needs) is handed over after its head, and its body is never read from the connection.
// A body over 64 KB is awaited for a checked caller only: the head is first given to a worker,
// which decides as the route would whether it takes that caller (checkCallersWith: under /api/
// the guard's whole decision from the head, its credential, the shop the path or query names and
// the permissions; the Firestore stand-in's for its writes; each reading what was last committed)
// while the connection waits, unread; a caller refused is answered from the head as its route
// would answer it (401, 403), its body unread, and its connection ended. So a credential nobody
// has checked holds no more of the budget than a request without one, and a caller the route
// refuses waits for nothing.
//
// "Expect: 100-continue" is answered here, and only where the body is awaited: never for a
// request refused from its head, nor one handed over after it (a refused body, or the upload
// before the pipeline has admitted it). The upload's client is asked for its body when its
// worker first reads it, once the pipeline let it through; httplib is not told to ask.
// httplib reads the request handed over to its last byte and no further, or its connection ends
// after the answer. The spreadsheet upload (up to 26 MB) is handed over after its
// head as well, so that its account's admission is decided before the body comes
// (import_admission.h, which also bounds the uploads arriving for all accounts together); its
// worker then reads the body from the connection, which ends with the answer.
//
// Every request must arrive at a least rate: its head within kArrivalGrace of its first byte, and
// its body at kArrivalBytesPerSecond from then on (each kArrivalBytesPerSecond that has come
// gives it a second more), on the server's steady clock (which the test clock moves, and a step
// of the wall clock does not). One that falls behind is answered 408 and its connection ended,
// whether its head or its body was still coming, and whoever reads it. What comes after that
// moment counts for nothing.
//
// What arriving requests hold is bounded for all of them together (the arrival budget), and
// decided before the bytes are taken:
//   connections  connectionBound() for all clients together (the open-file limit, which the server
//                raises to its hard limit at start, less kDescriptorsKept for the database and the
//                server's own files; at most kMostConnections), and kConnectionsPerClient for one
//                client address. A client at its bound has its new connection answered 503 with
//                Retry-After and closed at once; when the table is full a connection ending
//                after its answer (below), else the idle one let go soonest, is closed to make
//                room, else the new one is answered so.
//   bytes        kBufferedBytes for every request's head and body held in the connections'
//                buffers (and the upload bodies their workers read), kBufferedBytesPerClient for
//                one client address; bodies may take all but kBytesKeptForHeads, so that a
//                request without a body still comes in while bodies fill the rest. A body is
//                charged as its bytes come (the room they take, in blocks that grow with what
//                has come), never for what its head announces; a head whose body could not be
//                held were it sent now, and a body whose next bytes do not fit, are answered 503
//                with Retry-After, the rest of the body unread, and the connection ended. A
//                request's charge stays while it is served (httplib's copy of its body takes the
//                place of the blocks, freed as they are read) and is given back once it has been
//                served (a buffer is freed, not only emptied), or when its connection ends.
//
// A connection ended by the server after an answer (a refusal, an answer to a request whose body
// was not read, one that came too slowly) has its writing half shut and is read on, what comes
// dropped, until the client ends it, what its request still had to send has come (32 MB at
// most) or 30 s have passed: a client still writing gets its answer instead of a reset. It stays
// counted among the connections held meanwhile (the first to go when the table needs room), but
// no longer among its client address's: that address's new requests are not held up by it.
//
// A connection is closed only by the thread that holds it (the arrivals thread, or the worker
// serving its request), so no descriptor is touched after it was closed.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ControlState;

namespace connections {

constexpr std::chrono::seconds kArrivalGrace{30};
constexpr std::uint64_t kArrivalBytesPerSecond = 64 * 1024;
constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// The arrival budget (above). The desktop application opens a handful of connections; a few
// hundred leave room for several of its windows and clients behind one address, and keep one
// address from holding more than a small part of the table.
constexpr std::size_t kMostConnections = 4096;
constexpr std::size_t kConnectionsPerClient = 256;
// The database's connections (a writer and up to 32 readers, each with its journal files), the
// listening socket, the arrivals thread's own descriptors, and the files a request opens.
constexpr std::size_t kDescriptorsKept = 256;
constexpr std::size_t kBufferedBytes = 256u * 1024 * 1024;
constexpr std::size_t kBufferedBytesPerClient = 64u * 1024 * 1024;
constexpr std::size_t kBytesKeptForHeads = 64u * 1024 * 1024;
constexpr int kBusyRetryAfterSeconds = 5;
// The message of a 503 for want of room in the arrival budget.
constexpr const char* kBusyMessage = "The server is busy: try again in a few seconds.";

// The connections held for all clients together, from the process's open-file limit.
std::size_t connectionBound();

// The moment by which more of a request must have come, for a request whose first byte came at
// `start` (on serverSteadyNow()) and of whose body `bodyBytesCome` have come: kArrivalGrace, and
// a second for every kArrivalBytesPerSecond come (any number: past the largest body the server
// takes, no more time is given).
std::chrono::steady_clock::time_point arrivalDeadline(std::chrono::steady_clock::time_point start, std::uint64_t bodyBytesCome);

// The message of the 408 answer to a request to `path` that came too slowly.
std::string tooSlowMessage(const std::string& path);

// For the request this thread serves: ends its connection at once, without an answer (a test
// fault);
void dropConnection();
// whether its body fell behind the least arrival rate (its answer is then 408);
bool arrivedTooLate();
// and whether its body's next bytes found no room in the arrival budget (its answer is then 503).
bool arrivedWithoutRoom();

} // namespace connections

class ConnectionServer : public httplib::Server {
public:
    // Throws std::runtime_error when the arrivals thread's descriptors cannot be made.
    explicit ConnectionServer(ControlState& control);
    ~ConnectionServer() override;

    // Ends every connection whose request is not being served, and each other one after its
    // answer; reads no new request. Returns at once; the destructor waits for the requests being
    // served.
    void stopConnections();
    // Stops as stopConnections does and waits for the requests being served, as the destructor
    // does.
    void finishRequests();

    // The check of who sends a body larger than Pipeline::kReadRefusedBodyUpTo, asked from the
    // head before such a body is awaited: from the request's method, its path as the router reads
    // it, its query (the target's text after "?", as it came) and its Authorization header
    // (nullopt without one). Nullopt when the body may come, else
    // the answer the request is given from its head: its status and JSON body, as its route
    // would answer that caller. Set once, before the server listens; it runs on a worker, never
    // on the arrivals thread.
    struct CallerRefusal {
        int status = 401;
        std::string body;
    };
    using CallerCheck = std::function<std::optional<CallerRefusal>(
        const std::string& method, const std::string& path, const std::string& query,
        const std::optional<std::string>& authorization)>;
    void checkCallersWith(CallerCheck check);

private:
    bool process_and_close_socket(socket_t sock) override;

    struct Arrivals;
    std::unique_ptr<Arrivals> m_arrivals;
};
