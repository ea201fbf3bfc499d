#pragma once

#include "json_util.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct ServerContext;

// A fault that tests place on a method and path.
struct Fault {
    std::string method; // "GET", "POST"..., or "*" for any
    std::string path;   // the request path without its query
    int status = 0;     // 0: no answer of its own (a delay alone, or a drop)
    int delayMs = 0;
    bool drop = false;  // close the connection without any answer
    // The delay is taken after the pipeline's checks, holding one of the database's read-only
    // connections as the request's shop (as a long read would); the request then goes on.
    bool holdReader = false;
    // The delay is taken before the pipeline's checks, holding the database's writing connection
    // in a transaction (as a long write would); the request then goes on.
    bool holdWriter = false;
    // The delay is taken by a spreadsheet import once it has its place to read the workbook, as
    // a long reading would (import_admission.h); the request then goes on.
    bool holdImport = false;
    // The delay is taken once the request's route has made its answer, before it goes out,
    // holding what the route took (the room of the body it parsed), as a long route would; ending
    // the delays ends it even before it is taken.
    bool holdAnswer = false;
    // The delay is taken by a long route in the midst of its work, where it calls holdRunForTest
    // (the check-up reminders, once they have read the shop's orders, holding no writer); the
    // request then goes on.
    bool holdRun = false;
    int times = -1;     // -1: until reset or cleared
    Json body;          // answer body; {"message": ...} when null
    // Query parameters that must all be present with these (decoded) values; empty: any query.
    Json query = Json::object();
};

// What tests control: faults, the log of received requests, hooks run on reset. Its methods are
// safe to call from any request thread.
class ControlState {
public:
    explicit ControlState(bool enabled) : m_enabled(enabled) {}
    bool enabled() const { return m_enabled; }

    void addFault(Fault fault);
    void clearFaults();
    // The first fault for this request, counted as used once; nullopt when none applies.
    std::optional<Fault> takeFault(const std::string& method, const std::string& path, const Json& query = Json::object());

    // Appends an entry to the request log; answers its number for attaching the body later. The
    // log is not read out until setLoggedBody has attached it, unless bodyHeldBack says otherwise.
    std::size_t logRequest(Json entry);
    // The entry's request is held back (a fault's delay, or it was refused before its route): the
    // log is read out meanwhile without its body.
    void bodyHeldBack(std::size_t entry);
    // The entry's request goes on to have its body read (any fault delay is over); the log is
    // not read out until setLoggedBody has attached it.
    void bodyComing(std::size_t entry);
    void setLoggedBody(std::size_t entry, Json body);
    Json requestLog() const;

    // Route modules with state of their own outside the database (sessions, outboxes) clear it here.
    void onReset(std::function<void()> hook);
    // Modules report the work in hand (keys being served, uploads arriving, readers lent) under a
    // name; GET /__control/activity answers every report, so that a test waits for a state
    // rather than for time.
    void reportActivity(std::string name, std::function<Json()> report);
    Json activity() const;
    // Clears faults and the log and runs the reset hooks (the database is wiped by the caller).
    void reset();

    // Sleeps up to ms; wakes early and answers false when the server stops, and early (answering
    // true) when endDelays is called meanwhile, or (given `since`, a delaysEnded() of before) has
    // been called since then.
    bool sleepFor(int ms, std::optional<std::uint64_t> since = std::nullopt);
    // How many times endDelays has been called.
    std::uint64_t delaysEnded() const;
    // Ends every fault's delay under way: its request goes on at once.
    void endDelays();
    void stop();
    bool stopping() const;

private:
    const bool m_enabled;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::uint64_t m_delaysEnded = 0; // how many times endDelays was called
    std::vector<Fault> m_faults;
    Json m_log = Json::array();
    std::size_t m_firstEntry = 0; // the number of m_log[0]: entries before a reset keep theirs
    std::set<std::size_t> m_bodiesComing;
    mutable std::condition_variable m_bodiesIn;
    std::vector<std::function<void()>> m_resetHooks;
    std::vector<std::pair<std::string, std::function<Json()>>> m_activity;
};

// Takes the delay of the request's `hold_run` fault, if it has one (once); the activity report
// counts the requests taking it ("runs_held").
void holdRunForTest(ServerContext& ctx);

// Installs the common answers (404 / 500 bodies) and, with test control on, the request log,
// the faults and the /__control/... paths.
void registerControlRoutes(ServerContext& ctx);
