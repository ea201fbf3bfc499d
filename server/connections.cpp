#include "connections.h"

#include "auth_guard.h"
#include "body_limits.h"
#include "control.h"
#include "json_util.h"
#include "pipeline.h"
#include "worker_pool.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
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

struct HeldConnection {
    enum class Phase { Idle, Head, Body, Linger };

    int fd = -1;
    std::uint64_t id = 0;
    std::string localAddr, remoteAddr;
    int localPort = 0, remotePort = 0;

    std::string in;            // bytes received and not yet served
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

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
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
    return "HTTP/1.1 " + std::to_string(status) + ' ' + reason +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

bool isUploadPath(std::string_view path) {
    return path == "/api/inventory/bulk-import" || path == "/api/inventory/bulk-import/";
}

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

std::chrono::system_clock::time_point arrivalDeadline(std::chrono::system_clock::time_point start, std::uint64_t bodyBytes) {
    return start + kArrivalGrace + std::chrono::seconds((bodyBytes + kArrivalBytesPerSecond - 1) / kArrivalBytesPerSecond);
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
    Arrivals(ConnectionServer& s) : server(s) {}

    ConnectionServer& server;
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
            epoll = epoll_create1(EPOLL_CLOEXEC);
            wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u64 = 0;
            epoll_ctl(epoll, EPOLL_CTL_ADD, wake, &e);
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

    static void closeNow(HeldConnection& c) {
        if (c.fd < 0) return;
        close(c.fd);
        c.fd = -1;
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
            if (!hold(c)) continue;
            // The next request may have come with the one before.
            if (c->phase == HeldConnection::Phase::Idle && !c->in.empty()) beginRequest(*c);
            if (c->phase != HeldConnection::Phase::Idle && c->phase != HeldConnection::Phase::Linger) progress(c);
        }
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

    void onReadable(const std::shared_ptr<HeldConnection>& c) {
        for (int round = 0; round < 16; ++round) {
            const ssize_t n = recv(c->fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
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
            c->in.append(buffer.data(), static_cast<std::size_t>(n));
            if (progress(c)) return;
        }
    }

    // Looks at what has come; answers true when the connection is no longer held here (handed
    // over to a worker, or refused).
    bool progress(const std::shared_ptr<HeldConnection>& c) {
        if (c->phase == HeldConnection::Phase::Head) {
            if (!findHeadEnd(*c)) {
                if (c->in.size() <= connections::kMaxHeadBytes) return false;
                refuse(c, 431, "Request Header Fields Too Large", "The request's head is larger than 64 KB");
                return true;
            }
            if (c->headEnd > connections::kMaxHeadBytes) {
                refuse(c, 431, "Request Header Fields Too Large", "The request's head is larger than 64 KB");
                return true;
            }
            readHead(*c);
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

    // Decides from the head what is awaited before the request is handed over, and its deadline.
    void readHead(HeldConnection& c) {
        const std::string_view head(c.in.data(), c.headEnd);
        const std::size_t firstEnd = head.find('\n');
        std::string_view requestLine = head.substr(0, firstEnd);
        const std::size_t methodEnd = requestLine.find(' ');
        const std::string_view method = requestLine.substr(0, methodEnd);
        std::string_view target = methodEnd == std::string_view::npos ? std::string_view() : requestLine.substr(methodEnd + 1);
        target = target.substr(0, target.find(' '));
        const std::string_view path = target.substr(0, target.find('?'));
        const bool upload = method == "POST" && isUploadPath(path);

        bool chunked = false, haveLength = false, credential = false;
        std::string_view lengthText;
        std::size_t expectStart = std::string::npos, expectEnd = 0;
        for (std::size_t start = firstEnd + 1; start < c.headEnd;) {
            const std::size_t lineStart = start;
            const std::size_t end = head.find('\n', start);
            start = end + 1;
            // httplib passes over a line that does not end with "\r\n".
            if (end == lineStart || head[end - 1] != '\r') continue;
            std::string_view line = head.substr(lineStart, end - 1 - lineStart);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) continue;
            const std::string_view name = line.substr(0, colon);
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            if (value.empty()) continue;
            if (equalsIgnoringCase(name, "Content-Length") && !haveLength) {
                haveLength = true;
                lengthText = value;
            } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
                chunked = true;
            } else if (equalsIgnoringCase(name, "Authorization")) {
                credential = true;
            } else if (equalsIgnoringCase(name, "Expect") && value == "100-continue" && expectStart == std::string::npos) {
                expectStart = lineStart;
                expectEnd = start;
            }
        }

        std::uint64_t length = 0;
        bool understood = !chunked;
        if (understood && haveLength) {
            understood = lengthText.size() <= 18 && lengthText.find_first_not_of("0123456789") == std::string_view::npos;
            if (understood) length = std::stoull(std::string(lengthText));
        }
        c.need = c.headEnd;
        if (upload) {
            // Its admission is decided before its body comes; its worker reads the body.
            c.readsBody = true;
            c.deadline = connections::arrivalDeadline(c.started, understood ? length : 0);
            return;
        }
        // A body the pipeline refuses from the head is not awaited (nor read): one of no stated
        // length, or one larger than the pipeline still reads (Pipeline) that is too large for
        // its path (maxBodyBytes) or sent without the credential its path needs.
        if (!understood || (length > maxBodyBytes(path) && length > Pipeline::kReadRefusedBodyUpTo)) return;
        if (!credential && length > Pipeline::kReadRefusedBodyUpTo && needsCredential(std::string(method), std::string(path)))
            return;
        c.need = c.headEnd + length;
        c.deadline = connections::arrivalDeadline(c.started, length);
        // A client that waits to be asked for its body is asked here, where the body is read;
        // httplib, reading the request from the buffer, is not told to ask again.
        if (expectStart != std::string::npos && c.in.size() < c.need) {
            c.in.erase(expectStart, expectEnd - expectStart);
            c.headEnd -= expectEnd - expectStart;
            c.need -= expectEnd - expectStart;
            sendNow(c.fd, "HTTP/1.1 100 Continue\r\n\r\n");
        }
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
        c->in.clear();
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
        const bool last = stopping || c->served + 1 >= server.keep_alive_max_count_;
        bool closedByClient = false;
        t_connection = c.get();
        Pipeline::startRequest();
        const bool answered = server.process_request(stream, last, closedByClient, nullptr);
        t_connection = nullptr;
        ++c->served;
        c->in.erase(0, std::min(stream.consumed(), c->in.size()));
        if (c->dropped) return closeNow(*c);
        if (Pipeline::closeAfterAnswer()) return linger(c, Pipeline::unreadBody());
        if (!answered || closedByClient || last || c->tooLate) return linger(c, kLingerBytes);
        c->phase = HeldConnection::Phase::Idle;
        c->readsBody = false;
        c->until = SteadyClock::now() + std::chrono::seconds(server.keep_alive_timeout_sec_);
        handIn(c);
    }
};

ConnectionServer::ConnectionServer(ControlState& control) : m_arrivals(std::make_unique<Arrivals>(*this)) {
    control.reportActivity("requests_arriving", [a = m_arrivals.get()] { return Json(a->arriving.load()); });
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
