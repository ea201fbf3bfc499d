#include "services/bulk_save_runner.h"

#include "services/save_outcome.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>

namespace {
// A lane whose saves finish without waiting (no connection: each goes straight into the write
// queue) gives the window a turn this often, so it keeps repainting and answering.
constexpr qint64 kSliceMs = 12;
// Without a connection the records go into the write queue this many per transaction: one disk
// flush per batch instead of one per record, and a batch is built and kept within a slice.
constexpr qint64 kOfflineBatch = 200;
} // namespace

BulkSaveRunner::BulkSaveRunner(qint64 count, BodyAt bodyAt, QString endpoint, QString method)
    : m_bodyAt(std::move(bodyAt)), m_endpoint(std::move(endpoint)), m_method(std::move(method)) {
    m_report.total = count;
}

BulkSaveRunner* BulkSaveRunner::start(qint64 count, BodyAt bodyAt, QString endpoint, QString method,
                                      int maxInFlight) {
    auto* runner = new BulkSaveRunner(qMax<qint64>(count, 0), std::move(bodyAt), std::move(endpoint), std::move(method));
    const int lanes = int(qMin<qint64>(qMax(maxInFlight, 1), runner->m_report.total));
    // The caller connects to the signals first: without a connection every save may finish
    // before the first wait.
    QTimer::singleShot(0, runner, [runner, lanes] {
        if (lanes == 0) {
            runner->m_lanes = 1;
            runner->laneEnded();
            return;
        }
        runner->m_lanes = lanes;
        // Each lane runs on by itself once its task object is dropped; the runner outlives them all.
        for (int i = 0; i < lanes; ++i) [[maybe_unused]] auto lane = runner->lane();
    });
    return runner;
}

void BulkSaveRunner::count(BulkSaveReport& report, const QueueResult& result) {
    // A "sent" that the REST client answered with its offline answer waits in the write queue.
    switch (saveOutcomeOf(result)) {
    case SaveOutcome::Sent:
        ++report.sent;
        return;
    case SaveOutcome::Queued:
        ++report.queued;
        return;
    case SaveOutcome::Refused:
    case SaveOutcome::Failed:
        if (report.refused == 0) report.firstRefusal = describeSave(result, SaveTexts{}).message;
        ++report.refused;
        return;
    }
}

QCoro::Task<> BulkSaveRunner::lane() {
    QElapsedTimer slice;
    slice.start();
    while (m_next < m_report.total) {
        if (SyncService::noConnection()) {
            const qint64 first = m_next;
            const qint64 n = qMin(kOfflineBatch, m_report.total - first);
            m_next += n;
            QVector<Json> bodies;
            bodies.reserve(n);
            for (qint64 i = 0; i < n; ++i) bodies << m_bodyAt(first + i);
            for (const QueueResult& result : SyncService::queueAllOffline(bodies, m_endpoint, m_method))
                count(m_report, result);
            m_done += n;
            emit progress(m_done, m_report.total);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            slice.restart();
            continue;
        }
        const qint64 index = m_next++;
        Json body = m_bodyAt(index);
        auto task = SyncService::queueRequest(std::move(body), m_endpoint, m_method);
        const QueueResult result = co_await std::move(task);
        count(m_report, result);
        ++m_done;
        emit progress(m_done, m_report.total);
        if (slice.elapsed() >= kSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            slice.restart();
        }
    }
    laneEnded();
}

void BulkSaveRunner::laneEnded() {
    if (--m_lanes > 0) return;
    m_finished = true;
    emit finished(m_report);
    deleteLater();
}
