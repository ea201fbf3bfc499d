#pragma once

// The repair screens' requests: the repair serial counter, one job, the shop's repair figures and
// the save of the repair form. Every read goes through the shared REST client (a read that gets
// no answer is answered from the read cache or with the client's offline answer); the save goes
// through the sync service.
#include "core/api_service.h"
#include "models/repair_order.h"
#include "services/save_outcome.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class SerialRepairingService {
public:
    // The serial the shop's next job will take, without taking it (GET /api/serial-repairing/peek,
    // query `user_id`). None without a stored `user_id` (no request then), for any answer but a
    // 200 whose `nextSerial` is a text, and on any failure (logged). An answer from the read cache
    // does not count either: it is a serial that some job may have taken since, while a job saved
    // without the server takes a provisional serial.
    static QCoro::Task<std::optional<QString>> peekSerial();
    // Takes the next serial from the counter (GET /api/serial-repairing/next). Only an answer of
    // the server itself counts: the read cache would hand every offline job the serial that the
    // last online `next` took.
    static QCoro::Task<std::optional<QString>> getNextSerial();
};

class RepairingService {
public:
    // The owner key: the stored `owner_id`, else `branch_id`, else `user_id`, else `uid`.
    static std::optional<QString> getUserId();
    // "/api/repairing/" + the id percent-encoded as one path segment.
    static QString jobPath(const QString& id);
    // GET /api/repairing/{id} with query `user_id` = the owner key; the REST client's answer.
    static QCoro::Task<ApiResponse> getRepairingById(QString id);
    // GET /api/repairing/stats with query `user_id` = the owner key; the REST client's answer.
    static QCoro::Task<ApiResponse> getRepairingStats();

    // `_fetchStats`: the figures from getRepairingStats, never failing (zeros and no recent jobs
    // for any failure, logged as "Stats Panel API Error: ").
    static QCoro::Task<repair::Stats> fetchStats();
    // The reading of one figures answer, as fetchStats does it.
    static repair::Stats readStats(const ApiResponse& response);
};

// What became of a repair form's save.
struct RepairSaveResult {
    SaveFeedback feedback;
    Json body; // what was handed to the sync service
    // The sale of the money taken or given back with the save, when there was any.
    std::optional<Json> payment;
    // What the server refused of that sale (the job itself is stored).
    QStringList refusals;
    // An edit refused because the job was changed after the form read it (409): nothing was
    // written and no money recorded; the form's host closes so that the job is loaded again.
    bool changedMeanwhile = false;
};

// The texts a repair save reports with: green record added/updated, orange kept in the write
// queue, red "Error: " + the server's message or the failure.
SaveTexts repairSaveTexts(bool isEdit);

// The money an edit takes (above 0) or gives back (below 0): the edited advance less the stored
// one, in whole cents; 0 for a completed job, which has been paid in full.
double repairAdvanceChange(const repair::FormInputs& stored, const repair::FormFields& edited);

// Steps 3 to 8 of the form's save: the serial (an edit keeps the job's own, "N/A" when it has
// none; a new job takes the counter's next serial, else a provisional "OF-" serial: `provisional`
// when the form showed one it had set aside, else a new one, never a repeat), the owner key, the
// body and the sync service (POST /api/repairing, or PUT /api/repairing/{id} for an edit, which
// carries the version of `stored` and is refused when the job has moved on since). Once
// the job is stored (sent, or kept in the write queue), the money that changed hands is recorded
// as a sale behind it (sale::repairPaymentRecord): a new job's advance, or an edit's change of the
// advance against `stored` (the job as the edit opened it). A new job carries
// repair::kPaymentsRecorded.
QCoro::Task<RepairSaveResult> saveRepairJob(repair::FormFields fields, bool isEdit, QString jobId,
                                            std::optional<QString> shownSerial,
                                            std::optional<QString> provisional = std::nullopt,
                                            repair::FormInputs stored = {});

