#pragma once

// How long one request may hold the database's writing connection, which every other write of
// every shop waits for: from the moment it takes the writer to the moment it gives it back (a
// write whose answer is kept with it holds the writer until that answer is stored). The
// statements it runs meanwhile are interrupted once the budget is spent (a progress handler of
// the writing connection), and each statement before it runs and the long loops of C++ that run
// while it is held look at it (check): the request is then refused with 503 and Retry-After, as a
// server too busy for it, and rolled back, nothing of it kept (the application keeps such a write
// waiting, as for any passing condition, rather than setting it aside).
// Legitimate work holds the writer far shorter: a record's write a few milliseconds, the largest
// sale or a 500-row part of a stock import well under a second, a page of check-up reminders
// less. The start-up (the database's set-up and upgrades) runs before the budget is set, and has
// none.
#include <chrono>
#include <optional>
#include <string>

namespace writebudget {

constexpr std::chrono::milliseconds kBudget{10'000};
// The Retry-After of a request refused past the budget.
constexpr int kRetryAfterSeconds = 5;

// The budget of every hold from now on; nullopt: none (the start-up). Set once the server has set
// its database up; the test control may set another.
void set(std::optional<std::chrono::milliseconds> budget);
std::optional<std::chrono::milliseconds> current();

// Called by the database as this thread takes the writer (its outermost transaction begins) and
// as it is about to give it back (before the commit or the rollback, which are never cut).
void start();
void end();

// Whether this thread holds the writer past its budget (on serverSteadyNow()).
bool spent();
// Throws RequestRefused (503) when spent(): for loops that run while the writer is held.
void check();
// The refusal's message, naming the budget.
std::string message();

} // namespace writebudget
