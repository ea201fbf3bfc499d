#include "write_budget.h"

#include "json_util.h"

#include <atomic>

namespace {

// In milliseconds; below 0: no budget.
std::atomic<long long> g_budgetMs{-1};

// The end of this thread's hold, when it holds the writer under a budget.
thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;

} // namespace

namespace writebudget {

void set(std::optional<std::chrono::milliseconds> budget) { g_budgetMs = budget ? budget->count() : -1; }

std::optional<std::chrono::milliseconds> current() {
    const long long ms = g_budgetMs.load();
    if (ms < 0) return std::nullopt;
    return std::chrono::milliseconds(ms);
}

void start() {
    const long long ms = g_budgetMs.load();
    if (ms < 0) t_deadline.reset();
    else t_deadline = serverSteadyNow() + std::chrono::milliseconds(ms);
}

void end() { t_deadline.reset(); }

bool spent() { return t_deadline && serverSteadyNow() >= *t_deadline; }

void check() {
    if (spent()) throw RequestRefused(503, message(), kRetryAfterSeconds);
}

std::string message() {
    const auto budget = current().value_or(kBudget);
    return "This request would hold the database longer than one request may (" + std::to_string(budget.count()) +
           " ms): nothing of it was kept";
}

} // namespace writebudget
