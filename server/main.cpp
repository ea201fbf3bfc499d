// qrd-server: the local backend. Binds to 127.0.0.1 unless told otherwise, keeps everything in
// one SQLite database and prints "QRD-SERVER LISTENING <port>" once it accepts connections.
// Exit status: 0 after a stop signal, 1 on a failure (the database cannot be opened...), 2 for
// arguments it does not take, 3 when it cannot listen on the port (in use by another server).
#include "auth_guard.h"
#include "connections.h"
#include "context.h"
#include "control.h"
#include "db.h"
#include "json_util.h"
#include "pipeline.h"
#include "sql_functions.h"
#include "store.h"
#include "stored_texts.h"
#include "worker_pool.h"
#include "write_budget.h"

#include <httplib.h>

#include <netdb.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Whether a server already listens on host:port (a connection to it is accepted).
bool portInUse(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
    bool inUse = false;
    for (addrinfo* a = found; a && !inUse; a = a->ai_next) {
        const int sock = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (sock < 0) continue;
        inUse = connect(sock, a->ai_addr, a->ai_addrlen) == 0;
        close(sock);
    }
    freeaddrinfo(found);
    return inUse;
}

// Every connection holds a descriptor: the open-file limit is raised as far as the system lets
// this process (its hard limit), and the connections held are bounded from what it then is
// (connections.h). A failure leaves the limit as it was, and says so.
void raiseOpenFileLimit() {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
        std::cerr << "qrd-server: cannot read the open-file limit: " << std::strerror(errno) << '\n';
        return;
    }
    if (files.rlim_cur == files.rlim_max) return;
    const rlim_t before = files.rlim_cur;
    files.rlim_cur = files.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &files) != 0)
        std::cerr << "qrd-server: cannot raise the open-file limit from " << before << ": " << std::strerror(errno) << '\n';
}

void usage() {
    std::cerr << "usage: qrd-server [--host 127.0.0.1] [--port N] [--db PATH|:memory:] [--test-control]\n"
                 "                  [--email-enumeration-protection on|off]\n"
                 "  --port 0 picks a free port; the database defaults to qrd-backend.sqlite here.\n";
}

bool parseArgs(int argc, char** argv, ServerSettings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--host" && hasValue) {
            s.host = argv[++i];
        } else if (arg == "--port" && hasValue) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) return false;
            s.port = static_cast<int>(port);
        } else if (arg == "--db" && hasValue) {
            s.dbPath = argv[++i];
        } else if (arg == "--test-control") {
            s.testControl = true;
        } else if (arg == "--email-enumeration-protection" && hasValue) {
            const std::string value = argv[++i];
            if (value != "on" && value != "off") return false;
            s.emailEnumerationProtection = value == "on";
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    ServerSettings settings;
    if (!parseArgs(argc, argv, settings)) {
        usage();
        return 2;
    }

    // A client that hangs up mid-answer must not end the process; SIGTERM/SIGINT are taken by
    // one thread that stops the server, so every worker thread leaves them blocked.
    signal(SIGPIPE, SIG_IGN);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The database holds every shop's records and the password hashes: what the server creates
    // is readable by its own user only.
    umask(077);
    raiseOpenFileLimit();

    try {
        ControlState control(settings.testControl);
        ConnectionServer server(control);
        // The port is taken first: a server that cannot listen ends at once, before it has opened
        // the database or started anything.
        // The listening socket may take over an address left in TIME_WAIT, but never a port that
        // another server listens on (httplib's default also sets SO_REUSEPORT, which would let
        // two servers share the port and the kernel split connections between them).
        int listener = -1;
        server.set_socket_options([&listener](int sock) {
            const int yes = 1;
            setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            listener = sock;
        });
        int port = settings.port;
        if (port == 0) port = server.bind_to_any_port(settings.host);
        else if (!server.bind_to_port(settings.host, port)) port = -1;
        if (port <= 0) {
            std::cerr << "qrd-server: cannot listen on " << settings.host << ':' << settings.port;
            if (settings.port != 0 && portInUse(settings.host, settings.port))
                std::cerr << ": the port is in use (is another server running on it?)";
            std::cerr << '\n';
            return 3;
        }
        // httplib listens with a queue of 5 connections; a burst of new connections (a client
        // opens several at once, many clients start together) would find it full and be reset.
        // listen() on a listening socket sets its queue anew.
        if (listener >= 0 && listen(listener, SOMAXCONN) != 0)
            std::cerr << "qrd-server: could not lengthen the listen queue\n";

        Db db(settings.dbPath);
        // Before anything reads or writes a record: the stored triggers call these.
        installSqlFunctions(db);
        Store store(db);
        Pipeline pipeline;
        Router router(server);
        ServerContext ctx{router, db, store, control, settings, pipeline};
        // The server outlives what its requests use: however this scope is left, the requests
        // being served end before those are gone.
        struct FinishRequests {
            ConnectionServer& server;
            ~FinishRequests() { server.finishRequests(); }
        } finishRequests{server};

        // httplib's workers only hand each new connection to the server's arrivals thread, which
        // reads every request and gives the ones that have arrived to workers of its own
        // (connections.h); idle kept-alive connections are let go after a short while.
        server.new_task_queue = [] { return new WorkerPool(2, 16); };
        server.set_keep_alive_max_count(1000);
        server.set_keep_alive_timeout(2);
        // Headers and body go out in separate writes: without this, Nagle and delayed ACKs
        // add ~40 ms to every answer.
        server.set_tcp_nodelay(true);

        // Route modules. httplib takes the first route that matches, in this order; the generic
        // collections come last, as their "<prefix>/{id}" routes would catch an area's
        // "<prefix>/stats" and the like.
        // The records and every module's tables are set up in this one transaction, the upgrades
        // included: a process that dies on the way leaves the database as it found it.
        db.transaction([&] {
            store.setUp();
            registerControlRoutes(ctx);
            // Body sizes are checked from the headers before anything reads a body; the credential
            // check runs before the idempotent writes, whose keys are kept per account.
            registerBodyLimits(ctx);
            registerAuthGuard(ctx);
            registerIdempotency(ctx);
            registerReadOnlyRequests(ctx);
            registerImportAdmission(ctx);
            registerHealthRoutes(ctx);
            registerFirebaseRoutes(ctx);
            registerBulkImportRoutes(ctx);
            registerWhatsAppRoutes(ctx);
            registerUpdateRoutes(ctx);
            registerUserRoutes(ctx);
            registerLoginRoutes(ctx);
            registerDashboardRoutes(ctx);
            registerCustomerRoutes(ctx);
            registerStockListRoutes(ctx);
            registerSerialRoutes(ctx);
            registerRepairRoutes(ctx);
            registerSalesRoutes(ctx);
            registerVendorRoutes(ctx);
            registerFinancialAuditRoutes(ctx);
            registerProductPerformanceRoutes(ctx);
            registerCollectionRoutes(ctx);
            // Every text a route stores in a table of its own is bounded where it is written.
            storedtexts::install(db);
            // Every module has built what it derives from the records.
            db.markDerivedTablesCurrent();
        });
        // From here on a request's hold on the writer has its budget; the set-up above had none.
        writebudget::set(writebudget::kBudget);

        // A body larger than a request without a credential may bring is awaited only for a
        // caller its route takes: under /api/ one the guard takes from the head (its credential,
        // the shop it names, its permissions), on the Firestore stand-in's writes a signed-in
        // account writing its own document (the test control's paths take anyone).
        server.checkCallersWith([&ctx](const std::string& method, const std::string& path, const std::string& query,
                                       const std::optional<std::string>& authorization) -> std::optional<ConnectionServer::CallerRefusal> {
            std::optional<std::pair<int, std::string>> refused;
            if (needsCredential(method, path)) refused = refusedFromHead(ctx, method, path, query, authorization);
            else if (isFirestoreWrite(method, path)) refused = refusedFirestoreWriter(ctx, method, path, authorization);
            if (!refused) return std::nullopt;
            return ConnectionServer::CallerRefusal{refused->first, std::move(refused->second)};
        });

        std::printf("QRD-SERVER LISTENING %d\n", port);
        std::fflush(stdout);

        std::atomic<bool> finished{false};
        std::thread stopper([&] {
            int sig = 0;
            sigwait(&stopSignals, &sig);
            control.stop();
            // A signal that comes before listening has begun would find nothing to stop yet.
            while (!finished) {
                server.stop();
                server.stopConnections();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        server.listen_after_bind();
        finished = true;
        pthread_kill(stopper.native_handle(), SIGTERM); // ends its wait when no signal came
        stopper.join();
    } catch (const std::exception& e) {
        std::cerr << "qrd-server: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
