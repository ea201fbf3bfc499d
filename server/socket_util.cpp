/*
 * Finds a connection of this process by walking /proc/self/fd and comparing numeric addresses and
 * ports, then shuts it down or ends it in place. Each public function reaches the sockets through
 * forEachConnection; those that name a single connection stop at the first match and answer
 * whether there was one. Both ending functions share endWith, which sends, shuts the writing half,
 * drains and swaps the descriptor, in that order.
 */
#include "socket_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace {

// Answers the numeric form of the address, without a name lookup, and its port through `port`. On
// failure the text is empty and *port keeps its value.
std::string numericHost(const sockaddr_storage& addr, socklen_t len, int* port) {
    char host[NI_MAXHOST] = {};
    char serv[NI_MAXSERV] = {};
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&addr), len, host, sizeof host, serv, sizeof serv,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return {};
    *port = std::atoi(serv);
    return host;
}

struct Connection {
    int fd;
    std::string localAddr;
    int localPort;
    std::string remoteAddr;
    int remotePort;
};

// Calls fn for each connected socket of the process until fn answers true.
void forEachConnection(const std::function<bool(const Connection&)>& fn) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Skips "." and "..", which are no numbers, and the descriptor that opendir itself holds.
        if (end == e->d_name || *end != '\0' || fd == dirfd(dir)) continue;
        sockaddr_storage local{}, peer{};
        socklen_t localLen = sizeof local, peerLen = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &localLen) != 0) continue;
        // A listening socket has a local address but no peer, so it fails here and never reaches
        // fn.
        if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
        Connection c{static_cast<int>(fd), {}, 0, {}, 0};
        c.localAddr = numericHost(local, localLen, &c.localPort);
        c.remoteAddr = numericHost(peer, peerLen, &c.remotePort);
        if (fn(c)) break;
    }
    closedir(dir);
}

// Reads and drops up to `upTo` bytes: until the client's end, an error, or a second without any.
void drain(int fd, std::size_t upTo) {
    char buffer[64 * 1024];
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The 30 seconds bound a client that keeps trickling bytes, which the one-second poll alone
    // would not stop.
    while (upTo > 0 && std::chrono::steady_clock::now() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) return;
        const ssize_t n = recv(fd, buffer, std::min(sizeof buffer, upTo), MSG_DONTWAIT);
        if (n == 0) return;
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return;
        }
        upTo -= static_cast<std::size_t>(n);
    }
}

} // namespace

bool shutdownConnection(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort) {
    bool found = false;
    forEachConnection([&](const Connection& c) {
        if (c.localAddr != localAddr || c.localPort != localPort || c.remoteAddr != remoteAddr ||
            c.remotePort != remotePort)
            return false;
        shutdown(c.fd, SHUT_RDWR);
        found = true;
        return true;
    });
    return found;
}

void shutdownReadsOnPort(int localPort) {
    forEachConnection([&](const Connection& c) {
        if (c.localPort == localPort) shutdown(c.fd, SHUT_RD);
        // False keeps the walk going, since many connections can share the port.
        return false;
    });
}

namespace {

bool endWith(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort,
             std::size_t drainUpTo, const std::string& answer) {
    bool found = false;
    forEachConnection([&](const Connection& c) {
        if (c.localAddr != localAddr || c.localPort != localPort || c.remoteAddr != remoteAddr ||
            c.remotePort != remotePort)
            return false;
        // send may take only part of the answer, so the loop goes on from `sent`. MSG_NOSIGNAL
        // turns a client that has gone into an error instead of a SIGPIPE.
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = send(c.fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        shutdown(c.fd, SHUT_WR);
        drain(c.fd, drainUpTo);
        const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull >= 0) {
            // dup2 closes the socket and puts /dev/null under the same number in one step. A plain
            // close would free the number, and the owner's later close could then hit an unrelated
            // descriptor.
            dup2(devNull, c.fd);
            close(devNull);
        } else {
            shutdown(c.fd, SHUT_RDWR);
        }
        found = true;
        return true;
    });
    return found;
}

} // namespace

bool endConnection(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort,
                   std::size_t drainUpTo) {
    return endWith(localAddr, localPort, remoteAddr, remotePort, drainUpTo, {});
}

bool answerAndEndConnection(const std::string& localAddr, int localPort, const std::string& remoteAddr, int remotePort,
                            const std::string& answer) {
    return endWith(localAddr, localPort, remoteAddr, remotePort, 0, answer);
}
