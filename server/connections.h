#pragma once

// The server's connections, and the arrival deadline of every request.
//
// httplib gives a connection one worker for as long as it is open and reads a request with a
// time-out per read, so a client that sends a byte every few seconds holds a worker as long as
// it likes, and a few hundred such clients hold them all. Here a connection holds no worker while
// its request arrives: one thread (the arrivals thread) reads every connection's request into the
// connection's own buffer, and only a request that has arrived is handed to a worker, which
// serves it from that buffer with httplib's own request processing. Idle kept-alive connections
// wait there too, and end after the keep-alive time-out.
//
// What is awaited: the head (request line and headers, at most kMaxHeadBytes, else 431), read
// as httplib will read it and taken only in the one form whose reading is measured here
// (request_head.h: anything else is answered from its head and its connection ended), then the
// body its Content-Length announces, up to kMaxJsonBodyBytes. A request whose body the pipeline
// refuses from the head (larger than its request takes, or over 64 KB without the credential its
// path needs) is handed over after its head, and its body is never read from the connection.
// httplib reads the request handed over to its last byte and no further, or its connection ends
// after the answer. The spreadsheet upload (up to 26 MB) is handed over after its
// head as well, so that its account's admission is decided before the body comes
// (import_admission.h, which also bounds the uploads arriving for all accounts together); its
// worker then reads the body from the connection, which ends with the answer.
//
// Every request must arrive within its arrival deadline: kArrivalGrace, and one second more for
// every kArrivalBytesPerSecond (or part) that its body announces, counted from its first byte on
// the server's clock (which the test clock moves). One that has not is answered 408 and its
// connection ended, whether its head or its body was still coming, and whoever reads it.
//
// What arriving requests hold is bounded for all of them together (the arrival budget), and
// decided before the bytes are taken:
//   connections  connectionBound() for all clients together (the open-file limit, which the server
//                raises to its hard limit at start, less kDescriptorsKept for the database and the
//                server's own files; at most kMostConnections), and kConnectionsPerClient for one
//                client address. A client at its bound has its new connection answered 503 with
//                Retry-After and closed at once; when the table is full an idle kept-alive
//                connection is closed to make room, else the new one is answered so.
//   bytes        kBufferedBytes for every request's head and body held in the connections'
//                buffers (and the upload bodies their workers read), kBufferedBytesPerClient for
//                one client address; bodies may take all but kBytesKeptForHeads, so that a
//                request without a body still comes in while bodies fill the rest. A body's
//                announced length is taken when its head has come, before any of it is read; a
//                request that does not fit is answered 503 with Retry-After, its body unread,
//                and its connection ended. What a request took is given back once it has been
//                served (a buffer is freed, not only emptied), or when its connection ends.
//
// A connection is closed only by the thread that holds it (the arrivals thread, or the worker
// serving its request), so no descriptor is touched after it was closed.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// The connections held for all clients together, from the process's open-file limit.
std::size_t connectionBound();

// The arrival deadline of a request whose first byte came at `start` and whose body announces
// `bodyBytes` (any number: a body larger than any the server takes counts as the largest).
std::chrono::system_clock::time_point arrivalDeadline(std::chrono::system_clock::time_point start, std::uint64_t bodyBytes);

// The message of the 408 answer to a request to `path` that came too slowly.
std::string tooSlowMessage(const std::string& path);

// For the request this thread serves: ends its connection at once, without an answer (a test
// fault);
void dropConnection();
// and whether its body stopped coming at its arrival deadline (its answer is then 408).
bool arrivedTooLate();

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

private:
    bool process_and_close_socket(socket_t sock) override;

    struct Arrivals;
    std::unique_ptr<Arrivals> m_arrivals;
};
