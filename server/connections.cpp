#include "connections.h"

#include "auth_guard.h"
#include "body_limits.h"
#include "control.h"
#include "json_util.h"
#include "pipeline.h"
#include "request_head.h"
#include "worker_pool.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// How long a connection that is being ended is still read (and what it sends dropped), so that
// a client still writing gets the answer rather than a reset: until the client's end, what its
// request still had to send (kLingerBytes at most), or this long, however slowly it comes (a
// client on a busy machine may send nothing for seconds). It stays counted among the held
// connections meanwhile (not among its client's), and is the first to go when the table needs
// room.
constexpr std::chrono::seconds kLingerAtMost{30};
constexpr std::size_t kLingerBytes = Pipeline::kDrainRefusedBodyUpTo;
// How often the arrivals thread looks at the deadlines (the test clock may have moved).
constexpr int kLookEveryMs = 200;
// A body's blocks: the first is this large (or the body's rest, when less), and each next one as
// large as all before it together, up to kLargestBodyBlock; so the room a body takes is at most
// what has come and kFirstBodyBlock (or kLargestBodyBlock) more, and is never copied to grow.
constexpr std::size_t kFirstBodyBlock = 16 * 1024;
constexpr std::size_t kLargestBodyBlock = 1024 * 1024;

// Bytes received on a connection: its capacity grows only as far as it is told (what the
// arrival budget gave), and is given back whole.
class HeldBytes {
public:
    const char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    char operator[](std::size_t i) const { return m_data[i]; }
    std::string_view view() const { return {m_data.get(), m_size}; }
    std::size_t find(char c, std::size_t from) const { return view().find(c, from); }

    // Grows the capacity to exactly `capacity`, keeping what is held.
    void growTo(std::size_t capacity) {
        if (capacity <= m_capacity) return;
        auto grown = std::make_unique<char[]>(capacity);
        if (m_size) std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    // Within the capacity.
    void append(const char* bytes, std::size_t n) {
        std::memcpy(m_data.get() + m_size, bytes, n);
        m_size += n;
    }
    void erase(std::size_t pos, std::size_t n) {
        n = std::min(n, m_size - pos);
        std::memmove(m_data.get() + pos, m_data.get() + pos + n, m_size - pos - n);
        m_size -= n;
    }
    // Keeps no more room than what is held; nothing at all when empty.
    void shrinkToFit() {
        if (m_size == m_capacity) return;
        if (m_size == 0) return release();
        auto kept = std::make_unique<char[]>(m_size);
        std::memcpy(kept.get(), m_data.get(), m_size);
        m_data = std::move(kept);
        m_capacity = m_size;
    }
    void release() {
        m_data.reset();
        m_size = m_capacity = 0;
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The bytes of a body that came after its head, in blocks that are filled in turn and read in
// turn; a block read to its end is freed at once.
class BodyBlocks {
public:
    std::size_t size() const { return m_size; }          // bytes received
    std::size_t capacity() const { return m_capacity; }  // bytes of the blocks not yet freed
    std::size_t room() const { return m_blocks.empty() ? 0 : m_blocks.back().capacity - m_blocks.back().size; }
    std::size_t unread() const { return m_size - m_read; }

    void addBlock(std::size_t capacity) {
        m_blocks.push_back(Block{std::make_unique<char[]>(capacity), capacity, 0});
        m_capacity += capacity;
    }
    // Up to room(); answers how many were taken.
    std::size_t append(const char* bytes, std::size_t n) {
        Block& last = m_blocks.back();
        n = std::min(n, last.capacity - last.size);
        std::memcpy(last.data.get() + last.size, bytes, n);
        last.size += n;
        m_size += n;
        return n;
    }
    std::size_t read(char* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n && m_first < m_blocks.size()) {
            Block& block = m_blocks[m_first];
            const std::size_t k = std::min(n - done, block.size - m_offset);
            std::memcpy(out + done, block.data.get() + m_offset, k);
            done += k;
            m_offset += k;
            if (m_offset < block.capacity) break; // the rest of this block is still to come
            m_capacity -= block.capacity;
            block = Block{};
            ++m_first;
            m_offset = 0;
        }
        m_read += done;
        return done;
    }
    void release() { *this = BodyBlocks{}; }

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t capacity = 0;
        std::size_t size = 0;
    };
    std::vector<Block> m_blocks;
    std::size_t m_first = 0;  // the first block not yet read to its end
    std::size_t m_offset = 0; // read of it
    std::size_t m_size = 0;
    std::size_t m_read = 0;
    std::size_t m_capacity = 0;
};

// What arriving requests hold, for all clients together and for each client address
// (connections.h). Any thread.
class ArrivalBudget {
public:
    enum class Admission { Admitted, ClientFull, TableFull };

    explicit ArrivalBudget(std::size_t connections) : m_connections(connections) {}

    std::size_t connectionBound() const { return m_connections; }

    Admission admitConnection(const std::string& client) {
        std::lock_guard lock(m_mutex);
        Client& held = m_clients[client];
        if (held.connections >= connections::kConnectionsPerClient) return forgetIfUnused(client, Admission::ClientFull);
        if (m_heldConnections >= m_connections) return forgetIfUnused(client, Admission::TableFull);
        ++held.connections;
        ++m_heldConnections;
        return Admission::Admitted;
    }
    // A connection being let go gives up its place among its client's connections at once; it
    // stays counted among all the connections held (its descriptor is open) until it is closed.
    void leaveClientPlace(const std::string& client) {
        std::lock_guard lock(m_mutex);
        const auto it = m_clients.find(client);
        if (it == m_clients.end() || it->second.connections == 0) return;
        --it->second.connections;
        forgetIfUnused(client, Admission::Admitted);
    }
    // (`withPlace`: it still holds its place among its client's connections.)
    void releaseConnection(const std::string& client, bool withPlace) {
        std::lock_guard lock(m_mutex);
        if (m_heldConnections > 0) --m_heldConnections;
        if (withPlace) {
            const auto it = m_clients.find(client);
            if (it == m_clients.end() || it->second.connections == 0) return;
            --it->second.connections;
            forgetIfUnused(client, Admission::Admitted);
        }
    }

    // Takes `n` bytes for a request's head, or (forBody) for a body announced by its head, which
    // leaves kBytesKeptForHeads to heads. False, taking nothing, when they do not fit.
    bool takeBytes(const std::string& client, std::size_t n, bool forBody) {
        if (n == 0) return true;
        std::lock_guard lock(m_mutex);
        const std::size_t total = forBody ? connections::kBufferedBytes - connections::kBytesKeptForHeads : connections::kBufferedBytes;
        Client& held = m_clients[client];
        if (n > total - std::min(total, m_heldBytes) || n > connections::kBufferedBytesPerClient - held.bytes) {
            forgetIfUnused(client, Admission::Admitted);
            return false;
        }
        held.bytes += n;
        m_heldBytes += n;
        return true;
    }
    // Whether `n` more bytes would be given now (as takeBytes would), taking nothing.
    bool fits(const std::string& client, std::size_t n, bool forBody) {
        std::lock_guard lock(m_mutex);
        const std::size_t total = forBody ? connections::kBufferedBytes - connections::kBytesKeptForHeads : connections::kBufferedBytes;
        const auto it = m_clients.find(client);
        const std::size_t clientHeld = it == m_clients.end() ? 0 : it->second.bytes;
        return n <= total - std::min(total, m_heldBytes) && n <= connections::kBufferedBytesPerClient - clientHeld;
    }
    void giveBytes(const std::string& client, std::size_t n) {
        if (n == 0) return;
        std::lock_guard lock(m_mutex);
        const auto it = m_clients.find(client);
        if (it == m_clients.end()) return;
        n = std::min(n, it->second.bytes);
        it->second.bytes -= n;
        m_heldBytes -= n;
        forgetIfUnused(client, Admission::Admitted);
    }

    Json report() {
        std::lock_guard lock(m_mutex);
        return Json{{"connections", m_heldConnections}, {"bytes", m_heldBytes}};
    }

private:
    struct Client {
        std::size_t connections = 0;
        std::size_t bytes = 0;
    };

    Admission forgetIfUnused(const std::string& client, Admission answer) {
        const auto it = m_clients.find(client);
        if (it != m_clients.end() && it->second.connections == 0 && it->second.bytes == 0) m_clients.erase(it);
        return answer;
    }

    const std::size_t m_connections;
    std::mutex m_mutex;
    std::map<std::string, Client> m_clients;
    std::size_t m_heldConnections = 0;
    std::size_t m_heldBytes = 0;
};

struct HeldConnection {
    // Check: its head has come and a worker checks who sends it; held by none meanwhile.
    enum class Phase { Idle, Head, Check, Body, Linger };

    int fd = -1;
    std::uint64_t id = 0;
    std::string localAddr, remoteAddr;
    int localPort = 0, remotePort = 0;

    HeldBytes in;              // the head and what came with it (at most kMaxHeadBytes), not yet
                               // served: the start of its body, or even the next request
    BodyBlocks body;           // the rest of the body
    std::size_t charged = 0;   // bytes of the arrival budget held: the buffers' room, and the
                               // body of an upload that its worker reads
    bool admitted = false;     // counted among the held connections
    bool holdsPlace = false;   // and among its client's (until it is let go)
    Phase phase = Phase::Idle;
    std::size_t lineStart = 0; // the head's first line not yet looked at
    std::size_t searched = 0;  // how far a line's end has been looked for
    std::size_t headEnd = 0;
    std::size_t need = 0;      // bytes (of `in`, then `body`) the request needs before it is served
    std::size_t bodyLength = 0; // the body awaited here (0 for one that is not)
    std::uint64_t bodyCome = 0; // bytes of its body come so far
    std::size_t bodyReported = 0; // of them, those counted among the bodies arriving
    bool readsBody = false;    // handed over after its head: its worker reads its body
    bool askForBody = false;   // and first asks for it (100 Continue), its client waiting to be asked
    bool callerChecked = false; // who sends its request's body was checked from its head
    std::optional<ConnectionServer::CallerRefusal> callerRefused; // the answer when refused
    SteadyClock::time_point started; // the request's first byte, on serverSteadyNow()
    SteadyClock::time_point deadline; // by when more must have come
    SteadyClock::time_point until;      // Idle: when it is let go; Linger: when it is closed
    std::size_t lingerLeft = 0;
    std::size_t served = 0;    // requests answered on it
    bool tooLate = false;      // its body stopped coming at its deadline (read by its worker)
    bool noRoom = false;       // its body's next bytes did not fit in the budget (read by its worker)
    bool dropped = false;      // shut by a test fault
};

thread_local HeldConnection* t_connection = nullptr;

std::string numericHost(const sockaddr_storage& addr, socklen_t len, int* port) {
    char host[NI_MAXHOST] = {};
    char serv[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    *port = std::atoi(serv);
    return host;
}

// Writes what it can of `bytes` without waiting (a short answer fits in any socket's buffer).
void sendNow(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string wholeAnswer(int status, const char* reason, const std::string& message, std::string body = {}) {
    if (body.empty()) body = dumpJson(Json{{"message", message}});
    const std::string retry =
        status == 503 ? "\r\nRetry-After: " + std::to_string(connections::kBusyRetryAfterSeconds) : std::string();
    return "HTTP/1.1 " + std::to_string(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + retry +
           "\r\nConnection: close\r\n\r\n" + body;
}


// The request served from its connection's buffers. Past them only a body that its worker
// reads (the upload's) comes from the connection, at the least arrival rate, each read charged
// to the arrival budget as it comes.
class HeldStream final : public httplib::Stream {
public:
    HeldStream(HeldConnection& c, const std::atomic<bool>& stopping, ArrivalBudget& budget,
               std::atomic<std::size_t>& bodiesArriving, time_t writeSec, time_t writeUsec)
        : m_c(c), m_stopping(stopping), m_budget(budget), m_bodiesArriving(bodiesArriving),
          m_writeMs(static_cast<int>(writeSec * 1000 + writeUsec / 1000)) {}

    // The bytes of `in` read.
    std::size_t consumed() const { return m_pos; }

    bool is_readable() const override {
        if (m_pos < m_c.in.size() || m_c.body.unread() > 0) return true;
        if (!m_c.readsBody) return false;
        pollfd p{m_c.fd, POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    bool is_writable() const override {
        pollfd p{m_c.fd, POLLOUT, 0};
        return poll(&p, 1, m_writeMs) > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }

    ssize_t read(char* ptr, size_t size) override {
        if (m_pos < m_c.in.size()) {
            const std::size_t n = std::min(size, m_c.in.size() - m_pos);
            std::memcpy(ptr, m_c.in.data() + m_pos, n);
            m_pos += n;
            return static_cast<ssize_t>(n);
        }
        if (m_c.body.unread() > 0) return static_cast<ssize_t>(m_c.body.read(ptr, size));
        if (!m_c.readsBody) return -1; // the request was handed over whole: nothing more is its own
        // The pipeline has let the request through (a refused body is never read): a client
        // that waits to be asked for its body is asked now.
        if (m_c.askForBody) {
            m_c.askForBody = false;
            sendNow(m_c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        for (;;) {
            if (m_stopping || m_c.dropped) return -1;
            if (serverSteadyNow() >= m_c.deadline) {
                m_c.tooLate = true;
                return -1;
            }
            // Waits a second at most, so that a moved clock or a stop is seen.
            pollfd p{m_c.fd, POLLIN, 0};
            const int ready = poll(&p, 1, 1000);
            if (ready < 0 && errno != EINTR) return -1;
            if (ready <= 0) continue;
            const ssize_t n = recv(m_c.fd, ptr, size, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
            if (n <= 0) return n; // 0: the client ended
            const auto bytes = static_cast<std::size_t>(n);
            if (!m_budget.takeBytes(m_c.remoteAddr, bytes, true)) {
                m_c.noRoom = true;
                return -1;
            }
            m_c.charged += bytes;
            m_c.bodyCome += bytes;
            m_c.bodyReported += bytes;
            m_bodiesArriving += bytes;
            m_c.deadline = connections::arrivalDeadline(m_c.started, m_c.bodyCome);
            return n;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (sent < size) {
            if (m_c.dropped) return -1;
            const ssize_t n = send(m_c.fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && is_writable()) continue;
            return -1;
        }
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_c.remoteAddr;
        port = m_c.remotePort;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_c.localAddr;
        port = m_c.localPort;
    }
    socket_t socket() const override { return m_c.fd; }

private:
    HeldConnection& m_c;
    const std::atomic<bool>& m_stopping;
    ArrivalBudget& m_budget;
    std::atomic<std::size_t>& m_bodiesArriving;
    const int m_writeMs;
    std::size_t m_pos = 0;
};

} // namespace

namespace connections {

std::size_t connectionBound() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return kMostConnections;
    const auto open = static_cast<std::size_t>(files.rlim_cur);
    // A limit too small to keep kDescriptorsKept aside still leaves the connections a quarter.
    const std::size_t bound = open > 2 * kDescriptorsKept ? open - kDescriptorsKept : open / 4;
    return std::clamp<std::size_t>(bound, 1, kMostConnections);
}

std::chrono::steady_clock::time_point arrivalDeadline(std::chrono::steady_clock::time_point start, std::uint64_t bodyBytesCome) {
    // No body larger than the upload's is taken (and the microseconds stay far from any overflow).
    const std::uint64_t bytes = std::min<std::uint64_t>(bodyBytesCome, kMaxUploadBodyBytes);
    return start + kArrivalGrace + std::chrono::microseconds(bytes * 1'000'000 / kArrivalBytesPerSecond);
}

std::string tooSlowMessage(const std::string& path) {
    return isUploadPath(path) ? "The spreadsheet came too slowly: send it again." : "The request came too slowly: send it again.";
}

void dropConnection() {
    if (!t_connection) return;
    shutdown(t_connection->fd, SHUT_RDWR);
    t_connection->dropped = true;
}

bool arrivedTooLate() { return t_connection && t_connection->tooLate; }

bool arrivedWithoutRoom() { return t_connection && t_connection->noRoom; }

} // namespace connections

struct ConnectionServer::Arrivals {
    Arrivals(ConnectionServer& s, bool withTestControl)
        : server(s), testControl(withTestControl), budget(connections::connectionBound()) {
        epoll = epoll_create1(EPOLL_CLOEXEC);
        if (epoll < 0) throw std::runtime_error(std::string("cannot watch connections (epoll_create1): ") + std::strerror(errno));
        wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            const int error = errno;
            close(epoll);
            throw std::runtime_error(std::string("cannot wake the arrivals thread (eventfd): ") + std::strerror(error));
        }
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = 0;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &e) != 0) {
            const int error = errno;
            close(epoll);
            close(wake);
            throw std::runtime_error(std::string("cannot watch connections (epoll_ctl): ") + std::strerror(error));
        }
    }

    ConnectionServer& server;
    const bool testControl; // the server holds the test control's paths (maxBodyBytes)
    ArrivalBudget budget;
    ConnectionServer::CallerCheck checkCaller; // set before the first connection
    std::once_flag started;
    std::unique_ptr<WorkerPool> requests; // serve requests that have arrived
    int epoll = -1;
    std::atomic<int> wake{-1}; // an eventfd: something was handed in, or the server stops
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> arriving{0}; // requests whose head or body is still coming
    std::atomic<std::size_t> bodiesArriving{0}; // the bytes of their bodies come so far
    std::atomic<int> idle{0}; // kept-alive connections waiting for their next request

    std::mutex mutex;
    std::vector<std::shared_ptr<HeldConnection>> handedIn; // to the arrivals thread
    std::uint64_t nextId = 1;

    // The arrivals thread's own.
    std::unordered_map<std::uint64_t, std::shared_ptr<HeldConnection>> held;
    std::vector<char> buffer = std::vector<char>(64 * 1024);

    void start() {
        std::call_once(started, [this] {
            requests = std::make_unique<WorkerPool>(32, 512);
            thread = std::thread([this] { run(); });
        });
    }

    void stop() {
        stopping = true;
        if (wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
        }
    }

    void finish() {
        stop();
        if (thread.joinable()) thread.join();
        if (requests) requests->shutdown();
        if (epoll >= 0) close(epoll);
        if (wake >= 0) close(wake);
        epoll = wake = -1;
    }

    // Hands a connection to the arrivals thread (from any thread); ends it when the server stops.
    void handIn(std::shared_ptr<HeldConnection> c) {
        {
            std::lock_guard lock(mutex);
            if (!stopping) {
                handedIn.push_back(std::move(c));
                c = nullptr;
            }
        }
        if (c) {
            closeNow(*c);
            return;
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    // Closes the connection and gives back all it held. Any thread; the connection is held by
    // none.
    void closeNow(HeldConnection& c) {
        if (c.fd < 0) return;
        close(c.fd);
        c.fd = -1;
        c.in.release();
        c.body.release();
        doneArriving(c);
        budget.giveBytes(c.remoteAddr, c.charged);
        c.charged = 0;
        if (c.admitted) budget.releaseConnection(c.remoteAddr, c.holdsPlace);
        c.admitted = c.holdsPlace = false;
    }

    // Grows the connection's buffer to `capacity`, within the budget; false when it does not fit.
    bool grow(HeldConnection& c, std::size_t capacity, bool forBody) {
        if (capacity <= c.in.capacity()) return true;
        const std::size_t more = capacity - c.in.capacity();
        if (!budget.takeBytes(c.remoteAddr, more, forBody)) return false;
        c.in.growTo(capacity);
        c.charged += more;
        return true;
    }

    // Gives back what the connection's request held but its buffers' unserved bytes (those of
    // the request after it).
    void settle(HeldConnection& c) {
        c.in.shrinkToFit();
        const std::size_t kept = c.in.capacity() + c.body.capacity();
        if (c.charged > kept) budget.giveBytes(c.remoteAddr, c.charged - kept);
        c.charged = std::min(c.charged, kept);
    }

    // Takes the body's bytes that came into the connection's blocks, each new block charged as
    // it is made; false when one does not fit (what fitted is kept, to be given back with the
    // connection).
    bool takeBody(HeldConnection& c, const char* bytes, std::size_t n) {
        while (n > 0) {
            if (c.body.room() == 0) {
                const std::size_t rest = c.need - std::min(c.need, c.in.size() + c.body.size());
                const std::size_t block =
                    std::min(rest, std::clamp(c.body.capacity(), kFirstBodyBlock, kLargestBodyBlock));
                if (block == 0 || !budget.takeBytes(c.remoteAddr, block, true)) return false;
                c.charged += block;
                c.body.addBlock(block);
            }
            const std::size_t taken = c.body.append(bytes, n);
            bytes += taken;
            n -= taken;
        }
        return true;
    }

    // Counts body bytes come to a request still arriving.
    void bodyCame(HeldConnection& c, std::size_t n) {
        c.bodyCome += n;
        c.bodyReported += n;
        bodiesArriving += n;
        c.deadline = connections::arrivalDeadline(c.started, c.bodyCome);
    }
    // The request's body is no longer arriving (it has come, or never will).
    void doneArriving(HeldConnection& c) {
        bodiesArriving -= c.bodyReported;
        c.bodyReported = 0;
    }

    // --- the arrivals thread ------------------------------------------------------------------

    void run() {
        std::vector<epoll_event> events(256);
        auto lastLook = SteadyClock::now();
        while (!stopping) {
            const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), held.empty() ? -1 : kLookEveryMs);
            if (n < 0 && errno != EINTR) break;
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == 0) {
                    std::uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
                    continue;
                }
                const auto it = held.find(events[i].data.u64);
                if (it == held.end()) continue;
                const std::shared_ptr<HeldConnection> c = it->second; // onReadable may let it go
                onReadable(c);
            }
            takeHandedIn();
            const auto now = SteadyClock::now();
            if (now - lastLook >= std::chrono::milliseconds(kLookEveryMs)) {
                lastLook = now;
                lookAtDeadlines(now);
            }
        }
        std::lock_guard lock(mutex);
        for (auto& c : handedIn) closeNow(*c);
        handedIn.clear();
        for (auto& [id, c] : held) closeNow(*c);
        held.clear();
        arriving = 0;
    }

    void takeHandedIn() {
        std::vector<std::shared_ptr<HeldConnection>> taken;
        {
            std::lock_guard lock(mutex);
            taken.swap(handedIn);
        }
        for (auto& c : taken) {
            const bool fresh = !c->admitted;
            if (fresh && !admit(c)) continue;
            if (!hold(c)) continue;
            // What a new connection has already sent is taken at once: a client whose request
            // is coming is not idle (the next new connection could close it to make room).
            if (fresh) {
                onReadable(c);
                continue;
            }
            // Its caller checked, its request is arriving again.
            if (c->phase == HeldConnection::Phase::Check) ++arriving;
            // The next request may have come with the one before.
            if (c->phase == HeldConnection::Phase::Idle && !c->in.empty()) beginRequest(*c);
            if (c->phase != HeldConnection::Phase::Idle && c->phase != HeldConnection::Phase::Linger) progress(c);
        }
    }

    // Counts a new connection among the held ones, closing a lingering or an idle connection
    // when the table is full; answers 503 and closes it when there is no room for it.
    bool admit(const std::shared_ptr<HeldConnection>& c) {
        auto admission = budget.admitConnection(c->remoteAddr);
        if (admission == ArrivalBudget::Admission::TableFull) {
            if (const auto done = firstToGo()) {
                end(done);
                admission = budget.admitConnection(c->remoteAddr);
            }
        }
        if (admission == ArrivalBudget::Admission::Admitted) {
            c->admitted = c->holdsPlace = true;
            return true;
        }
        turnAway(*c);
        return false;
    }

    // The connection that gives up its place when the table is full: one lingering after its
    // answer, else the one idle longest; none when every one has a request under way.
    std::shared_ptr<HeldConnection> firstToGo() const {
        std::shared_ptr<HeldConnection> found;
        const auto rank = [](const HeldConnection& c) { return c.phase == HeldConnection::Phase::Linger ? 0 : 1; };
        for (const auto& [id, c] : held) {
            if (c->phase != HeldConnection::Phase::Idle && c->phase != HeldConnection::Phase::Linger) continue;
            if (!found || rank(*c) < rank(*found) || (rank(*c) == rank(*found) && c->until < found->until)) found = c;
        }
        return found;
    }

    // Answers a connection that is not held 503 and closes it at once. What the client had
    // already sent is read first, so that the answer is not lost to a reset.
    void turnAway(HeldConnection& c) {
        for (int round = 0; round < 4; ++round)
            if (recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0) break;
        sendNow(c.fd, wholeAnswer(503, "Service Unavailable", connections::kBusyMessage));
        shutdown(c.fd, SHUT_WR);
        closeNow(c);
    }

    bool hold(const std::shared_ptr<HeldConnection>& c) {
        c->id = nextId++;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.u64 = c->id;
        if (epoll_ctl(epoll, EPOLL_CTL_ADD, c->fd, &e) != 0) {
            closeNow(*c);
            return false;
        }
        held.emplace(c->id, c);
        if (c->phase == HeldConnection::Phase::Idle) ++idle;
        return true;
    }

    void forget(const std::shared_ptr<HeldConnection>& c) {
        if (c->phase == HeldConnection::Phase::Head || c->phase == HeldConnection::Phase::Check ||
            c->phase == HeldConnection::Phase::Body)
            --arriving;
        if (c->phase == HeldConnection::Phase::Idle) --idle;
        if (!c->readsBody) doneArriving(*c);
        epoll_ctl(epoll, EPOLL_CTL_DEL, c->fd, nullptr);
        held.erase(c->id);
    }

    void end(const std::shared_ptr<HeldConnection>& c) {
        forget(c);
        closeNow(*c);
    }

    // (Of a held connection that was idle.)
    void beginRequest(HeldConnection& c) {
        --idle;
        c.phase = HeldConnection::Phase::Head;
        c.lineStart = c.searched = c.headEnd = c.need = c.bodyLength = 0;
        c.bodyCome = 0;
        c.readsBody = c.askForBody = c.tooLate = c.noRoom = c.callerChecked = false;
        c.callerRefused.reset();
        c.started = serverSteadyNow();
        c.deadline = connections::arrivalDeadline(c.started, 0);
        ++arriving;
    }

    // How many bytes the connection takes from its next read: a head up to its bound, a body up
    // to its announced end (the next request's bytes wait in the socket), all while lingering.
    std::size_t wanted(const HeldConnection& c) const {
        switch (c.phase) {
        case HeldConnection::Phase::Idle:
        case HeldConnection::Phase::Head:
            return std::min(buffer.size(), connections::kMaxHeadBytes - std::min(connections::kMaxHeadBytes, c.in.size()));
        case HeldConnection::Phase::Body:
            return std::min(buffer.size(), c.need - std::min(c.need, c.in.size() + c.body.size()));
        case HeldConnection::Phase::Check:
            return 0;
        case HeldConnection::Phase::Linger:
            break;
        }
        return buffer.size();
    }

    void onReadable(const std::shared_ptr<HeldConnection>& c) {
        for (int round = 0; round < 16; ++round) {
            const std::size_t want = wanted(*c);
            if (want == 0) {
                progress(c);
                return;
            }
            const ssize_t n = recv(c->fd, buffer.data(), want, MSG_DONTWAIT);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (n <= 0) return end(c); // the client ended (a request cut short is not served)
            if (c->phase == HeldConnection::Phase::Linger) {
                c->lingerLeft -= std::min(c->lingerLeft, static_cast<std::size_t>(n));
                if (c->lingerLeft == 0) return end(c);
                continue;
            }
            if (c->phase == HeldConnection::Phase::Idle) beginRequest(*c);
            // What comes once the request has fallen behind counts for nothing.
            if (serverSteadyNow() >= c->deadline) return refuse(c, 408, "Request Timeout", connections::tooSlowMessage({}));
            if (c->phase == HeldConnection::Phase::Body) {
                if (!takeBody(*c, buffer.data(), static_cast<std::size_t>(n)))
                    return refuse(c, 503, "Service Unavailable", connections::kBusyMessage);
                bodyCame(*c, static_cast<std::size_t>(n));
                if (progress(c)) return;
                continue;
            }
            const std::size_t size = c->in.size() + static_cast<std::size_t>(n);
            if (size > c->in.capacity()) {
                // A head's room doubles as it comes.
                const std::size_t doubled = std::min(std::max<std::size_t>(4096, 2 * c->in.capacity()), connections::kMaxHeadBytes);
                const std::size_t room = std::max(size, doubled);
                if (!grow(*c, room, false)) {
                    refuse(c, 503, "Service Unavailable", connections::kBusyMessage);
                    return;
                }
            }
            c->in.append(buffer.data(), static_cast<std::size_t>(n));
            if (progress(c)) return;
        }
    }

    // Looks at what has come; answers true when the connection is no longer held here (handed
    // over to a worker, or refused).
    bool progress(const std::shared_ptr<HeldConnection>& c) {
        if (c->phase == HeldConnection::Phase::Head || c->phase == HeldConnection::Phase::Check) {
            if (c->phase == HeldConnection::Phase::Head) {
                if (!findHeadEnd(*c)) {
                    if (c->in.size() < connections::kMaxHeadBytes) return false;
                    refuse(c, 431, "Request Header Fields Too Large", "The request's head is larger than 64 KB");
                    return true;
                }
                if (c->headEnd > connections::kMaxHeadBytes) {
                    refuse(c, 431, "Request Header Fields Too Large", "The request's head is larger than 64 KB");
                    return true;
                }
            }
            // (Read again once its caller has been checked: it is read the same.)
            const requesthead::Head head = requesthead::read({c->in.data(), c->headEnd});
            if (head.refusal) {
                // Not in the one form the server takes: answered from its head, its body unread.
                refuse(c, head.refusal->status, head.refusal->reason, head.refusal->message);
                return true;
            }
            if (c->phase == HeldConnection::Phase::Check) {
                c->phase = HeldConnection::Phase::Head;
                if (c->callerRefused) {
                    refuse(c, c->callerRefused->status, reasonOf(c->callerRefused->status), {}, c->callerRefused->body);
                    return true;
                }
            } else if (awaitsCheckedCaller(*c, head)) {
                checkCallerOf(c, head);
                return true;
            }
            if (!readHead(*c, head)) {
                // Its body does not fit in what the budget has left: it is never read.
                refuse(c, 503, "Service Unavailable", connections::kBusyMessage);
                return true;
            }
            c->phase = HeldConnection::Phase::Body;
        }
        if (c->phase == HeldConnection::Phase::Body && (c->readsBody || c->in.size() + c->body.size() >= c->need)) {
            handOver(c);
            return true;
        }
        return false;
    }

    // Whether the request's body would be awaited here for a caller that has not been checked:
    // one larger than a request without a credential may bring. (Such a body sent without the
    // credential its path needs, or too large for its request, is refused from the head by the
    // pipeline, unread; the upload's caller is checked by the pipeline before its worker reads it.)
    bool awaitsCheckedCaller(const HeldConnection& c, const requesthead::Head& head) const {
        return checkCaller && !c.callerChecked && !isUploadRequest(head.method, head.path) &&
               head.bodyBytes > Pipeline::kReadRefusedBodyUpTo &&
               head.bodyBytes <= maxBodyBytes(head.method, head.path, testControl) &&
               (head.credential || !needsCredential(head.method, head.path));
    }

    // Gives the connection to a worker that checks who sends the request, and back here with the
    // verdict; nothing more is read from it meanwhile.
    void checkCallerOf(const std::shared_ptr<HeldConnection>& c, const requesthead::Head& head) {
        forget(c);
        c->phase = HeldConnection::Phase::Check;
        std::optional<std::string> authorization;
        if (head.credential) authorization = head.authorization;
        requests->enqueue([this, c, method = head.method, path = head.path, query = head.query,
                           authorization = std::move(authorization)] {
            try {
                c->callerRefused = checkCaller(method, path, query, authorization);
            } catch (const RequestRefused& refused) {
                // No room to check it now: come back later, as the guard would say.
                const bool busy = refused.status == 503;
                c->callerRefused = ConnectionServer::CallerRefusal{
                    busy ? 503 : 500, dumpJson(Json{{"message", busy ? refused.what() : "Internal server error"}})};
            } catch (const std::exception& e) {
                // The check could not be made: the body is not awaited, and the failure is told.
                std::cerr << "error in the check of " << method << ' ' << path << ": " << e.what() << std::endl;
                c->callerRefused = ConnectionServer::CallerRefusal{500, dumpJson(Json{{"message", "Internal server error"}})};
            }
            c->callerChecked = true;
            handIn(c);
        });
    }

    static const char* reasonOf(int status) {
        switch (status) {
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 503: return "Service Unavailable";
        case 500: return "Internal Server Error";
        default: return status < 500 ? "Bad Request" : "Internal Server Error";
        }
    }

    // Finds the head's end as httplib reads it: lines end at '\n', and the first line after the
    // request line that is exactly "\r\n" ends the head.
    static bool findHeadEnd(HeldConnection& c) {
        for (;;) {
            const std::size_t end = c.in.find('\n', std::max(c.lineStart, c.searched));
            if (end == std::string::npos) {
                c.searched = c.in.size();
                return false;
            }
            const std::size_t start = c.lineStart;
            c.lineStart = c.searched = end + 1;
            if (start != 0 && end == start + 1 && c.in[start] == '\r') {
                c.headEnd = end + 1;
                return true;
            }
        }
    }

    // Decides from the head, read as httplib will read it (request_head.h), what is awaited
    // before the request is handed over; false when its body could not be held were it sent now
    // (nothing is taken for it before it comes).
    bool readHead(HeldConnection& c, const requesthead::Head& head) {
        // A client that waits to be asked for its body is asked here, and only where the body is
        // awaited (or by the upload's worker): httplib, reading the request from the buffer, would
        // ask before anything has judged it.
        const bool waitsToBeAsked = takeExpectation(c, head);
        const bool upload = isUploadRequest(head.method, head.path);
        const std::uint64_t length = head.bodyBytes;
        c.need = c.headEnd;
        // The start of the body, read with the head.
        const std::size_t withHead = c.in.size() - c.headEnd;
        if (upload) {
            // Its admission is decided before its body comes; its worker reads the body, which
            // the budget counts as it comes. A body larger than any upload is refused from the
            // head, unread.
            c.readsBody = true;
            if (length > kMaxUploadBodyBytes) return true;
            c.askForBody = waitsToBeAsked && withHead < length;
            bodyCame(c, static_cast<std::size_t>(std::min<std::uint64_t>(withHead, length)));
            return budget.fits(c.remoteAddr, static_cast<std::size_t>(length - std::min<std::uint64_t>(withHead, length)), true);
        }
        // A body the pipeline refuses from the head is not awaited (nor read): one larger than the
        // pipeline still reads (Pipeline) that is too large for its request (maxBodyBytes) or
        // sent without the credential its path needs.
        if (length > maxBodyBytes(head.method, head.path, testControl) && length > Pipeline::kReadRefusedBodyUpTo) return true;
        if (!head.credential && length > Pipeline::kReadRefusedBodyUpTo && needsCredential(head.method, head.path))
            return true;
        c.need = c.headEnd + length;
        c.bodyLength = length;
        bodyCame(c, static_cast<std::size_t>(std::min<std::uint64_t>(withHead, length)));
        if (!budget.fits(c.remoteAddr, static_cast<std::size_t>(length - std::min<std::uint64_t>(withHead, length)), true))
            return false;
        if (waitsToBeAsked && c.in.size() < c.need) sendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        return true;
    }

    // Takes the "Expect: 100-continue" line out of the head; answers whether it had one.
    static bool takeExpectation(HeldConnection& c, const requesthead::Head& head) {
        if (head.expectEnd == 0) return false;
        const std::size_t lineBytes = head.expectEnd - head.expectStart;
        c.in.erase(head.expectStart, lineBytes);
        c.headEnd -= lineBytes;
        return true;
    }

    void handOver(const std::shared_ptr<HeldConnection>& c) {
        forget(c);
        requests->enqueue([this, c] { serve(c); });
    }

    // Answers a request that cannot be served and ends its connection.
    // (`body`: a JSON body of its own, in place of {"message": message}.)
    void refuse(const std::shared_ptr<HeldConnection>& c, int status, const char* reason, const std::string& message,
                std::string body = {}) {
        forget(c);
        sendNow(c->fd, wholeAnswer(status, reason, message, std::move(body)));
        linger(c, kLingerBytes);
    }

    // Ends a connection after what has been written to it: the writing half is shut (the client
    // reads the answer, then the end), and what the client still sends is read and dropped for a
    // while, since closing with unread bytes would reset the connection and could take the
    // answer with it. Any thread; the connection is held by none.
    void linger(const std::shared_ptr<HeldConnection>& c, std::size_t upTo) {
        shutdown(c->fd, SHUT_WR);
        // It takes no new request: its client's next connection may have its place.
        if (c->holdsPlace) budget.leaveClientPlace(c->remoteAddr);
        c->holdsPlace = false;
        c->lingerLeft = upTo > c->in.size() ? upTo - c->in.size() : 0;
        c->in.release();
        c->body.release();
        doneArriving(*c);
        settle(*c);
        if (c->lingerLeft == 0) return closeNow(*c);
        c->phase = HeldConnection::Phase::Linger;
        c->until = SteadyClock::now() + kLingerAtMost;
        if (std::this_thread::get_id() == thread.get_id()) hold(c);
        else handIn(c);
    }

    void lookAtDeadlines(SteadyClock::time_point now) {
        const auto serverTime = serverSteadyNow();
        std::vector<std::shared_ptr<HeldConnection>> due;
        for (const auto& [id, c] : held) {
            switch (c->phase) {
            case HeldConnection::Phase::Idle:
            case HeldConnection::Phase::Linger:
                if (now >= c->until) due.push_back(c);
                break;
            default:
                if (serverTime >= c->deadline) due.push_back(c);
            }
        }
        for (const auto& c : due) {
            if (c->phase == HeldConnection::Phase::Idle || c->phase == HeldConnection::Phase::Linger) {
                end(c);
                continue;
            }
            refuse(c, 408, "Request Timeout", connections::tooSlowMessage({}));
        }
    }

    // --- a worker ---------------------------------------------------------------------------

    void serve(const std::shared_ptr<HeldConnection>& c) {
        HeldStream stream(*c, stopping, budget, bodiesArriving, server.write_timeout_sec_, server.write_timeout_usec_);
        // An upload's connection ends with its answer: what httplib left of a body it read from
        // the connection itself is no request of its own.
        const bool last = stopping || c->served + 1 >= server.keep_alive_max_count_ || c->readsBody;
        bool closedByClient = false;
        t_connection = c.get();
        Pipeline::startRequest();
        // httplib copies the body it reads into the request, a few KB at a time: made as large as
        // the body from the start, that copy is never copied again to grow (the blocks it is
        // copied from are freed as they are read, their charge kept for it).
        const std::size_t bodyLength = c->bodyLength;
        const bool answered = server.process_request(stream, last, closedByClient, [bodyLength](httplib::Request& req) {
            if (bodyLength > 0) req.body.reserve(bodyLength);
        });
        t_connection = nullptr;
        ++c->served;
        // httplib read the request as it was measured here, to its last byte and no further; what
        // follows in the buffer is the next request. Otherwise the connection ends.
        const bool readAsMeasured = c->readsBody || stream.consumed() + c->body.size() - c->body.unread() == c->need;
        c->in.erase(0, std::min(stream.consumed(), c->in.size()));
        c->body.release();
        doneArriving(*c);
        // The request is served: what it took is given back.
        settle(*c);
        if (c->dropped) return closeNow(*c);
        if (Pipeline::closeAfterAnswer()) return linger(c, Pipeline::unreadBody());
        if (!answered || closedByClient || last || c->tooLate || c->noRoom || !readAsMeasured) return linger(c, kLingerBytes);
        c->phase = HeldConnection::Phase::Idle;
        c->readsBody = false;
        c->until = SteadyClock::now() + std::chrono::seconds(server.keep_alive_timeout_sec_);
        handIn(c);
    }
};

ConnectionServer::ConnectionServer(ControlState& control)
    : m_arrivals(std::make_unique<Arrivals>(*this, control.enabled())) {
    control.reportActivity("requests_arriving", [a = m_arrivals.get()] { return Json(a->arriving.load()); });
    control.reportActivity("body_bytes_arriving", [a = m_arrivals.get()] { return Json(a->bodiesArriving.load()); });
    control.reportActivity("arrival_budget", [a = m_arrivals.get()] {
        Json report = a->budget.report();
        report["connection_bound"] = a->budget.connectionBound();
        report["idle"] = a->idle.load();
        return report;
    });
}

ConnectionServer::~ConnectionServer() { m_arrivals->finish(); }

void ConnectionServer::stopConnections() { m_arrivals->stop(); }

void ConnectionServer::finishRequests() { m_arrivals->finish(); }

void ConnectionServer::checkCallersWith(CallerCheck check) { m_arrivals->checkCaller = std::move(check); }

bool ConnectionServer::process_and_close_socket(socket_t sock) {
    m_arrivals->start();
    auto c = std::make_shared<HeldConnection>();
    c->fd = sock;
    const int flags = fcntl(sock, F_GETFL, 0);
    fcntl(sock, F_SETFL, flags | O_NONBLOCK);
    const int yes = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_storage local{}, peer{};
    socklen_t localLen = sizeof local, peerLen = sizeof peer;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&local), &localLen) == 0)
        c->localAddr = numericHost(local, localLen, &c->localPort);
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0)
        c->remoteAddr = numericHost(peer, peerLen, &c->remotePort);
    // A new connection waits for its first request as long as a request may take to arrive (a
    // client may open it a while before it writes, and a busy machine delays both); only a kept-
    // alive one is let go after the keep-alive time-out.
    c->until = SteadyClock::now() + connections::kArrivalGrace;
    m_arrivals->handIn(std::move(c));
    return true;
}
