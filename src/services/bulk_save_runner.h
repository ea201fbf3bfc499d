#pragma once

#include "core/json.h"
#include "core/sync_service.h"

#include <QObject>
#include <QString>
#include <functional>

// How a bulk save ended: every record handed to SyncService::queueRequest, counted by outcome.
struct BulkSaveReport {
    qint64 total = 0;
    qint64 sent = 0;
    // Kept in the write queue, here or by the REST client for want of an answer.
    qint64 queued = 0;
    // Refused by the server, or neither sent nor kept (nothing of them is stored anywhere).
    qint64 refused = 0;
    // The first refusal's message from the server (or the failure's text).
    QString firstRefusal;

    bool allSaved() const { return refused == 0; }
};

// Hands many records, one after the other in their order, to SyncService::queueRequest, with at
// most `maxInFlight` of them under way at once: Qt opens six connections per host and queues the
// rest, and a request's time-out would run while it waits in that queue. The runner belongs to
// nobody and deletes itself after `finished`, so the screen that started it may close at any
// time: the save goes on and every record is handed over once.
class BulkSaveRunner : public QObject {
    Q_OBJECT
public:
    using BodyAt = std::function<Json(qint64 index)>;

    static constexpr int kMaxInFlight = 6;

    // Starts at once; `bodyAt` is asked once per index, in ascending order.
    static BulkSaveRunner* start(qint64 count, BodyAt bodyAt, QString endpoint, QString method = QStringLiteral("POST"),
                                 int maxInFlight = kMaxInFlight);

    qint64 total() const { return m_report.total; }
    qint64 done() const { return m_done; }
    bool isFinished() const { return m_finished; }
    const BulkSaveReport& report() const { return m_report; }

    // Sorts one save's outcome into the report's counts.
    static void count(BulkSaveReport& report, const QueueResult& result);

signals:
    // After each record's outcome; `done` counts the records settled so far.
    void progress(qint64 done, qint64 total);
    void finished(const BulkSaveReport& report);

private:
    BulkSaveRunner(qint64 count, BodyAt bodyAt, QString endpoint, QString method);
    QCoro::Task<> lane();
    void laneEnded();

    BodyAt m_bodyAt;
    QString m_endpoint;
    QString m_method;
    qint64 m_next = 0;
    qint64 m_done = 0;
    int m_lanes = 0;
    bool m_finished = false;
    BulkSaveReport m_report;
};
