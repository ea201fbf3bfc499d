#include "services/repairing_service.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "models/sale_record.h"
#include "services/provisional_serial.h"

#include <QUrl>
#include <cmath>

namespace {

enum class SerialStep { Peek, Next };

// One read of the repair serial counter; see peekSerial and getNextSerial.
QCoro::Task<std::optional<QString>> readSerial(SerialStep step) {
    const bool next = step == SerialStep::Next;
    const QString errorPrefix =
        next ? QStringLiteral("Repairing serial next error: ") : QStringLiteral("Repairing serial peek error: ");
    const std::optional<QString> userId = Preferences::instance().getString(QLatin1String(prefkeys::userId));
    if (!userId) co_return std::nullopt;

    Json params = Json::object();
    params["user_id"] = userId->toStdString();
    auto request = ApiService::instance().get(
        next ? QStringLiteral("/api/serial-repairing/next") : QStringLiteral("/api/serial-repairing/peek"), params);
    const ApiResponse r = co_await std::move(request);
    if (r.error == ApiResponse::Error::ErrorAnswer) {
        logLine(lcApi, errorPrefix + (r.errorText.isEmpty() ? QStringLiteral("HTTP %1").arg(r.status) : r.errorText));
        co_return std::nullopt;
    }
    if (r.status != 200 || r.data.is_null()) co_return std::nullopt;
    if (!r.data.is_object()) {
        logLine(lcApi, errorPrefix + QStringLiteral("the answer is not a JSON object"));
        co_return std::nullopt;
    }
    const Json* serial = json::member(r.data, "nextSerial");
    // The client's offline answer carries no serial at all: nothing was there to be had.
    if (!serial) co_return std::nullopt;
    if (!serial->is_string()) {
        logLine(lcApi, errorPrefix + QStringLiteral("nextSerial is not a text: ") + json::dump(*serial));
        co_return std::nullopt;
    }
    const QString value = QString::fromStdString(serial->get<std::string>());
    if (!r.fromServer()) {
        // A cached `next` is the serial that an earlier job already took, and a cached peek the
        // serial some job took since: neither is the next job's.
        logLine(lcApi, errorPrefix + QStringLiteral("no answer from the server (") +
                           (r.source == ApiResponse::Source::Cache ? QStringLiteral("read cache") : QStringLiteral("offline")) +
                           QStringLiteral(")"));
        co_return std::nullopt;
    }
    if (next) logLine(lcApi, QStringLiteral("Repairing next serial (incremented): ") + value);
    co_return value;
}

std::optional<Json> ownerQuery() {
    const auto owner = RepairingService::getUserId();
    Json params = Json::object();
    if (owner) params["user_id"] = owner->toStdString();
    return params;
}

} // namespace

QCoro::Task<std::optional<QString>> SerialRepairingService::peekSerial() {
    auto t = readSerial(SerialStep::Peek);
    const std::optional<QString> serial = co_await std::move(t);
    co_return serial;
}

QCoro::Task<std::optional<QString>> SerialRepairingService::getNextSerial() {
    auto t = readSerial(SerialStep::Next);
    const std::optional<QString> serial = co_await std::move(t);
    co_return serial;
}

std::optional<QString> RepairingService::getUserId() {
    Preferences& prefs = Preferences::instance();
    for (const char* key : {prefkeys::ownerId, prefkeys::branchId, prefkeys::userId, prefkeys::uid})
        if (auto value = prefs.getString(QLatin1String(key))) return value;
    return std::nullopt;
}

QString RepairingService::jobPath(const QString& id) {
    return QStringLiteral("/api/repairing/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QCoro::Task<ApiResponse> RepairingService::getRepairingById(QString id) {
    auto t = ApiService::instance().get(jobPath(id), ownerQuery());
    ApiResponse r = co_await std::move(t);
    co_return r;
}

QCoro::Task<ApiResponse> RepairingService::getRepairingStats() {
    auto t = ApiService::instance().get(QStringLiteral("/api/repairing/stats"), ownerQuery());
    ApiResponse r = co_await std::move(t);
    co_return r;
}

repair::Stats RepairingService::readStats(const ApiResponse& r) {
    repair::Stats out;
    if (r.status != 200 && r.status != 201) return out;
    const Json body = r.data.is_object() ? r.data : Json::object();

    bool countOk = false;
    const QString countText = body.contains("todayCount") ? json::valueText(body["todayCount"]) : QString();
    const qint64 count = countText.trimmed().toLongLong(&countOk);
    out.todayCount = countOk ? count : 0;

    bool amountOk = false;
    const QString amountText = body.contains("todayAmount") ? json::valueText(body["todayAmount"]) : QString();
    const double amount = amountText.trimmed().toDouble(&amountOk);
    out.todayAmount = amountOk && std::isfinite(amount) ? amount : 0;

    if (const Json* recent = json::member(body, "recent"); recent && !recent->is_null()) {
        if (!recent->is_array()) {
            logLine(lcApi, QStringLiteral("Stats Panel API Error: recent is not a list: ") + json::dump(*recent).left(200));
            return repair::Stats{};
        }
        for (const Json& job : *recent) out.recent.push_back(job);
    }
    return out;
}

QCoro::Task<repair::Stats> RepairingService::fetchStats() {
    auto t = getRepairingStats();
    const ApiResponse r = co_await std::move(t);
    if (const auto gap = r.notLoaded()) {
        // Offline with nothing kept, or a failure: the panel says the figures are not loaded.
        logLine(lcApi, QStringLiteral("Stats Panel API Error: ") + (gap->reason.isEmpty() ? gap->text() : gap->reason));
        repair::Stats none;
        none.notLoaded = gap->text();
        co_return none;
    }
    repair::Stats stats = readStats(r);
    co_return stats;
}

SaveTexts repairSaveTexts(bool isEdit) {
    SaveTexts texts;
    texts.sent = isEdit ? trKey("repairing_record_updated") : trKey("repairing_record_added");
    texts.queued = trKey("saved_offline_queue");
    texts.refused = QStringLiteral("Error: ");
    texts.failed = QStringLiteral("Error: ");
    return texts;
}

double repairAdvanceChange(const repair::FormInputs& stored, const repair::FormFields& edited) {
    if (stored.status == QLatin1String("completed")) return 0;
    const qint64 cents = std::llround(repair::readAmount(edited.advance) * 100) - std::llround(repair::readAmount(stored.advance) * 100);
    return double(cents) / 100;
}

QCoro::Task<RepairSaveResult> saveRepairJob(repair::FormFields fields, bool isEdit, QString jobId,
                                            std::optional<QString> shownSerial, std::optional<QString> provisional,
                                            repair::FormInputs stored) {
    QString serial = shownSerial.value_or(QStringLiteral("N/A"));
    if (!isEdit) {
        // The shown serial was only peeked: another desk may take it meanwhile, and offline it is
        // the last one peeked online. A job takes the serial the counter hands it, or one of its own.
        auto taking = SerialRepairingService::getNextSerial();
        const std::optional<QString> next = co_await std::move(taking);
        serial = next ? *next : provisional && !provisional->isEmpty() ? *provisional : provisionalOrderSerial();
    }
    const std::optional<QString> owner = RepairingService::getUserId();
    RepairSaveResult out;
    out.body = repair::buildRepairOrder(owner, fields, serial);
    if (!isEdit) out.body[repair::kPaymentsRecorded] = true;
    // The edit applies only over the job as it was read (an edit that read none is taken as before).
    if (isEdit && !stored.version.is_null()) out.body["version"] = stored.version;
    // A path below /api/ is resolved against the backend base URL when it is sent, so an entry
    // that waits in the write queue follows the base URL that holds when it is replayed.
    const QString endpoint = isEdit ? RepairingService::jobPath(jobId) : QStringLiteral("/api/repairing");
    auto sending = SyncService::queueRequest(out.body, endpoint, isEdit ? QStringLiteral("PUT") : QStringLiteral("POST"));
    const QueueResult result = co_await std::move(sending);
    out.feedback = describeSave(result, repairSaveTexts(isEdit));
    if (isEdit && result.outcome == QueueResult::Outcome::Refused && result.status == 409) {
        // Another change reached the job after the form read it: this edit, and the money it
        // would record, are not written over it.
        out.changedMeanwhile = true;
        out.feedback.tone = ScreenContext::Tone::Warning;
        out.feedback.text = trKey("repair_changed_reloaded");
        co_return out;
    }
    if (!out.feedback.stored()) co_return out;

    // The money that changed hands with the save is recorded now, behind the job; completing the
    // job then records what is still owed.
    const double amount = isEdit ? repairAdvanceChange(stored, fields) : repair::readAmount(fields.advance);
    if (std::llround(amount * 100) == 0 || (!isEdit && amount < 0)) co_return out;
    out.payment = sale::repairPaymentRecord(owner ? Json(json::toStd(*owner)) : Json(nullptr), fields.name,
                                            fields.whatsapp, serial, fields.remarks, amount,
                                            isEdit ? sale::RepairPayment::Change : sale::RepairPayment::Advance,
                                            seams::clock().now());
    // Kept in the write queue, the job leads its sale there: refused at the replay, it takes the
    // sale aside with it, unsent.
    auto recording = SyncService::queueFollowing(*out.payment, QStringLiteral("/api/sales"), result.queued() ? result.key : QString());
    if (const auto refused = co_await std::move(recording)) {
        out.refusals << QStringLiteral("Advance sale: ") + *refused;
        logLine(lcApi, QStringLiteral("Repair job ") + serial + QStringLiteral(" saved; refused: ") + out.refusals.join(QStringLiteral("; ")));
    }
    co_return out;
}

