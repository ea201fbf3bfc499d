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
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using SystemClock = std::chrono::system_clock;
using SteadyClock = std::chrono::steady_clock;

// How long a connection that is being ended is still read (and what it sends dropped), so that
// a client still writing gets the answer rather than a reset: until the client's end, a second
// without anything, or this long.
constexpr std::chrono::seconds kLingerAtMost{30};
constexpr std::chrono::seconds kLingerSilence{1};
constexpr std::size_t kLingerBytes = Pipeline::kDrainRefusedBodyUpTo;
// How often the arrivals thread looks at the deadlines (the test clock may have moved).
constexpr int kLookEveryMs = 200;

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
    void releaseConnection(const std::string& client) {
        std::lock_guard lock(m_mutex);
        const auto it = m_clients.find(client);
        if (it == m_clients.end() || it->second.connections == 0) return;
        --it->second.connections;
        --m_heldConnections;
        forgetIfUnused(client, Admission::Admitted);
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
    enum class Phase { Idle, Head, Body, Linger };

    int fd = -1;
    std::uint64_t id = 0;
    std::string localAddr, remoteAddr;
    int localPort = 0, remotePort = 0;

    HeldBytes in;              // bytes received and not yet served
    std::size_t charged = 0;   // bytes of the arrival budget held: the buffer's capacity, and the
                               // body of an upload that its worker reads
    bool admitted = false;     // counted among the held connections
    Phase phase = Phase::Idle;
    std::size_t lineStart = 0; // the head's first line not yet looked at
    std::size_t searched = 0;  // how far a line's end has been looked for
    std::size_t headEnd = 0;
    std::size_t need = 0;      // bytes of `in` the request needs before it is served
    bool readsBody = false;    // handed over after its head: its worker reads its body
    SystemClock::time_point started; // the request's first byte, on the server's clock
    SystemClock::time_point deadline;
    SteadyClock::time_point until;      // Idle: the keep-alive's end; Linger: the silence's end
    SteadyClock::time_point lingerEnd;
    std::size_t lingerLeft = 0;
    std::size_t served = 0;    // requests answered on it
    bool tooLate = false;      // its body stopped coming at its deadline (read by its worker)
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

std::string wholeAnswer(int status, const char* reason, const std::string& message) {
    const std::string body = dumpJson(Json{{"message", message}});
    const std::string retry =
        status == 503 ? "\r\nRetry-After: " + std::to_string(connections::kBusyRetryAfterSeconds) : std::string();
    return "HTTP/1.1 " + std::to_string(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + retry +
           "\r\nConnection: close\r\n\r\n" + body;
}

const char* const kNoRoomMessage = "The server is busy: try again in a few seconds.";

// The request served from its connection's buffer. Past the buffer only a body that its worker
// reads (the upload's) comes from the connection, until the request's arrival deadline.
class HeldStream final : public httplib::Stream {
public:
    HeldStream(HeldConnection& c, const std::atomic<bool>& stopping, time_t writeSec, time_t writeUsec)
        : m_c(c), m_stopping(stopping), m_writeMs(static_cast<int>(writeSec * 1000 + writeUsec / 1000)) {}

    std::size_t consumed() const { return m_pos; }

    bool is_readable() const override {
        if (m_pos < m_c.in.size()) return true;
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
        if (!m_c.readsBody) return -1; // the request was handed over whole: nothing more is its own
        for (;;) {
            if (m_stopping || m_c.dropped) return -1;
            if (serverNow() >= m_c.deadline) {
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
            return n; // 0: the client ended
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

std::chrono::system_clock::time_point arrivalDeadline(std::chrono::system_clock::time_point start, std::uint64_t bodyBytes) {
    // No body larger than the upload's is awaited: a larger announcement counts as that (and
    // the seconds stay far from any overflow).
    const std::uint64_t bytes = std::min<std::uint64_t>(bodyBytes, kMaxUploadBodyBytes);
    return start + kArrivalGrace + std::chrono::seconds((bytes + kArrivalBytesPerSecond - 1) / kArrivalBytesPerSecond);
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

} // namespace connections

struct ConnectionServer::Arrivals {
    explicit Arrivals(ConnectionServer& s) : server(s), budget(connections::connectionBound()) {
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
    ArrivalBudget budget;
    std::once_flag started;
    std::unique_ptr<WorkerPool> requests; // serve requests that have arrived
    int epoll = -1;
    std::atomic<int> wake{-1}; // an eventfd: something was handed in, or the server stops
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int> arriving{0}; // requests whose head or body is still coming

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
        budget.giveBytes(c.remoteAddr, c.charged);
        c.charged = 0;
        if (c.admitted) budget.releaseConnection(c.remoteAddr);
        c.admitted = false;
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

    // Gives back what the connection's request held but its buffer's unserved bytes (those of
    // the request after it).
    void settle(HeldConnection& c) {
        c.in.shrinkToFit();
        if (c.charged > c.in.capacity()) budget.giveBytes(c.remoteAddr, c.charged - c.in.capacity());
        c.charged = c.in.capacity();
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
            // The next request may have come with the one before.
            if (c->phase == HeldConnection::Phase::Idle && !c->in.empty()) beginRequest(*c);
            if (c->phase != HeldConnection::Phase::Idle && c->phase != HeldConnection::Phase::Linger) progress(c);
        }
    }

    // Counts a new connection among the held ones, closing an idle kept-alive connection when
    // the table is full; answers 503 and closes it when there is no room for it.
    bool admit(const std::shared_ptr<HeldConnection>& c) {
        auto admission = budget.admitConnection(c->remoteAddr);
        if (admission == ArrivalBudget::Admission::TableFull) {
            if (const auto idle = longestIdle()) {
                end(idle);
                admission = budget.admitConnection(c->remoteAddr);
            }
        }
        if (admission == ArrivalBudget::Admission::Admitted) {
            c->admitted = true;
            return true;
        }
        turnAway(*c);
        return false;
    }

    std::shared_ptr<HeldConnection> longestIdle() const {
        std::shared_ptr<HeldConnection> found;
        for (const auto& [id, c] : held)
            if (c->phase == HeldConnection::Phase::Idle && (!found || c->until < found->until)) found = c;
        return found;
    }

    // Answers a connection that is not held 503 and closes it at once. What the client had
    // already sent is read first, so that the answer is not lost to a reset.
    void turnAway(HeldConnection& c) {
        for (int round = 0; round < 4; ++round)
            if (recv(c.fd, buffer.data(), buffer.size(), MSG_DONTWAIT) <= 0) break;
        sendNow(c.fd, wholeAnswer(503, "Service Unavailable", kNoRoomMessage));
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
        return true;
    }

    void forget(const std::shared_ptr<HeldConnection>& c) {
        if (c->phase == HeldConnection::Phase::Head || c->phase == HeldConnection::Phase::Body) --arriving;
        epoll_ctl(epoll, EPOLL_CTL_DEL, c->fd, nullptr);
        held.erase(c->id);
    }

    void end(const std::shared_ptr<HeldConnection>& c) {
        forget(c);
        closeNow(*c);
    }

    void beginRequest(HeldConnection& c) {
        c.phase = HeldConnection::Phase::Head;
        c.lineStart = c.searched = c.headEnd = c.need = 0;
        c.readsBody = c.tooLate = false;
        c.started = serverNow();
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
            return std::min(buffer.size(), c.need - std::min(c.need, c.in.size()));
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
                c->until = SteadyClock::now() + kLingerSilence;
                if (c->lingerLeft == 0) return end(c);
                continue;
            }
            if (c->phase == HeldConnection::Phase::Idle) beginRequest(*c);
            const std::size_t size = c->in.size() + static_cast<std::size_t>(n);
            if (size > c->in.capacity()) {
                // A head's room doubles as it comes (a body's was taken whole with its head).
                const std::size_t doubled = std::min(std::max<std::size_t>(4096, 2 * c->in.capacity()), connections::kMaxHeadBytes);
                const std::size_t room = std::max(size, doubled);
                if (!grow(*c, room, false)) {
                    refuse(c, 503, "Service Unavailable", kNoRoomMessage);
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
            const requesthead::Head head = requesthead::read({c->in.data(), c->headEnd});
            if (head.refusal) {
                // Not in the one form the server takes: answered from its head, its body unread.
                refuse(c, head.refusal->status, head.refusal->reason, head.refusal->message);
                return true;
            }
            if (!readHead(*c, head)) {
                // Its body does not fit in what the budget has left: it is never read.
                refuse(c, 503, "Service Unavailable", kNoRoomMessage);
                return true;
            }
            c->phase = HeldConnection::Phase::Body;
        }
        if (c->phase == HeldConnection::Phase::Body && (c->readsBody || c->in.size() >= c->need)) {
            // What came after the deadline is as late as what never came.
            if (serverNow() >= c->deadline) refuse(c, 408, "Request Timeout", connections::tooSlowMessage({}));
            else handOver(c);
            return true;
        }
        return false;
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
    // before the request is handed over, and its deadline, and takes the room its body needs from
    // the budget; false when that does not fit.
    bool readHead(HeldConnection& c, const requesthead::Head& head) {
        const bool upload = isUploadRequest(head.method, head.path);
        const std::uint64_t length = head.bodyBytes;
        c.need = c.headEnd;
        if (upload) {
            // Its admission is decided before its body comes; its worker reads the body, which
            // the budget counts from now on. A body larger than any upload is refused from the
            // head, unread.
            c.readsBody = true;
            c.deadline = connections::arrivalDeadline(c.started, length);
            if (length > kMaxUploadBodyBytes) return true;
            if (!budget.takeBytes(c.remoteAddr, length, true)) return false;
            c.charged += length;
            return true;
        }
        // A body the pipeline refuses from the head is not awaited (nor read): one larger than the
        // pipeline still reads (Pipeline) that is too large for its request (maxBodyBytes) or
        // sent without the credential its path needs.
        if (length > maxBodyBytes(head.method, head.path) && length > Pipeline::kReadRefusedBodyUpTo) return true;
        if (!head.credential && length > Pipeline::kReadRefusedBodyUpTo && needsCredential(head.method, head.path))
            return true;
        c.need = c.headEnd + length;
        c.deadline = connections::arrivalDeadline(c.started, length);
        if (!grow(c, c.need, true)) return false;
        // A client that waits to be asked for its body is asked here, where the body is read;
        // httplib, reading the request from the buffer, is not told to ask again.
        if (head.expectEnd != 0 && c.in.size() < c.need) {
            const std::size_t lineBytes = head.expectEnd - head.expectStart;
            c.in.erase(head.expectStart, lineBytes);
            c.headEnd -= lineBytes;
            c.need -= lineBytes;
            sendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
        return true;
    }

    void handOver(const std::shared_ptr<HeldConnection>& c) {
        forget(c);
        requests->enqueue([this, c] { serve(c); });
    }

    // Answers a request that cannot be served and ends its connection.
    void refuse(const std::shared_ptr<HeldConnection>& c, int status, const char* reason, const std::string& message) {
        forget(c);
        sendNow(c->fd, wholeAnswer(status, reason, message));
        linger(c, kLingerBytes);
    }

    // Ends a connection after what has been written to it: the writing half is shut (the client
    // reads the answer, then the end), and what the client still sends is read and dropped for a
    // while, since closing with unread bytes would reset the connection and could take the
    // answer with it. Any thread; the connection is held by none.
    void linger(const std::shared_ptr<HeldConnection>& c, std::size_t upTo) {
        shutdown(c->fd, SHUT_WR);
        c->lingerLeft = upTo > c->in.size() ? upTo - c->in.size() : 0;
        c->in.release();
        settle(*c);
        if (c->lingerLeft == 0) return closeNow(*c);
        c->phase = HeldConnection::Phase::Linger;
        const auto now = SteadyClock::now();
        c->until = now + kLingerSilence;
        c->lingerEnd = now + kLingerAtMost;
        if (std::this_thread::get_id() == thread.get_id()) hold(c);
        else handIn(c);
    }

    void lookAtDeadlines(SteadyClock::time_point now) {
        const auto serverTime = serverNow();
        std::vector<std::shared_ptr<HeldConnection>> due;
        for (const auto& [id, c] : held) {
            switch (c->phase) {
            case HeldConnection::Phase::Idle:
                if (now >= c->until) due.push_back(c);
                break;
            case HeldConnection::Phase::Linger:
                if (now >= c->until || now >= c->lingerEnd) due.push_back(c);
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
        HeldStream stream(*c, stopping, server.write_timeout_sec_, server.write_timeout_usec_);
        // An upload's connection ends with its answer: what httplib left of a body it read from
        // the connection itself is no request of its own.
        const bool last = stopping || c->served + 1 >= server.keep_alive_max_count_ || c->readsBody;
        bool closedByClient = false;
        t_connection = c.get();
        Pipeline::startRequest();
        const bool answered = server.process_request(stream, last, closedByClient, nullptr);
        t_connection = nullptr;
        ++c->served;
        // httplib read the request as it was measured here, to its last byte and no further; what
        // follows in the buffer is the next request. Otherwise the connection ends.
        const bool readAsMeasured = c->readsBody || stream.consumed() == c->need;
        c->in.erase(0, std::min(stream.consumed(), c->in.size()));
        // The request is served: what it took is given back.
        settle(*c);
        if (c->dropped) return closeNow(*c);
        if (Pipeline::closeAfterAnswer()) return linger(c, Pipeline::unreadBody());
        if (!answered || closedByClient || last || c->tooLate || !readAsMeasured) return linger(c, kLingerBytes);
        c->phase = HeldConnection::Phase::Idle;
        c->readsBody = false;
        c->until = SteadyClock::now() + std::chrono::seconds(server.keep_alive_timeout_sec_);
        handIn(c);
    }
};

ConnectionServer::ConnectionServer(ControlState& control) : m_arrivals(std::make_unique<Arrivals>(*this)) {
    control.reportActivity("requests_arriving", [a = m_arrivals.get()] { return Json(a->arriving.load()); });
    control.reportActivity("arrival_budget", [a = m_arrivals.get()] {
        Json report = a->budget.report();
        report["connection_bound"] = a->budget.connectionBound();
        return report;
    });
}

ConnectionServer::~ConnectionServer() { m_arrivals->finish(); }

void ConnectionServer::stopConnections() { m_arrivals->stop(); }

void ConnectionServer::finishRequests() { m_arrivals->finish(); }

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
    c->until = SteadyClock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    m_arrivals->handIn(std::move(c));
    return true;
}
