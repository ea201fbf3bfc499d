#pragma once

#include "core/api_service.h"
#include "core/sync_service.h"
#include "services/screen_context.h"

#include <QString>

// What became of a form's save, as the user is told: every form maps its save the same way.
enum class SaveOutcome {
    Sent,    // the server took the record
    Queued,  // kept in the write queue: it goes out when a connection comes back
    Refused, // the server said no; the form keeps what was typed
    Failed,  // neither sent nor kept
};

// The texts of one form. `refused` and `failed` are put before the server's or the failure's
// message ("Operation Error: " + message).
struct SaveTexts {
    QString sent;
    QString queued;
    QString refused;
    QString failed;
    // Some forms report a queued record in the colour of success.
    ScreenContext::Tone queuedTone = ScreenContext::Tone::Warning;
};

// What the form shows, and whether the record is safe (sent or queued).
struct SaveFeedback {
    SaveOutcome outcome = SaveOutcome::Failed;
    ScreenContext::Tone tone = ScreenContext::Tone::Error;
    QString text;
    QString message; // the server's message or the failure's text, when there is one

    bool stored() const { return outcome == SaveOutcome::Sent || outcome == SaveOutcome::Queued; }
};

// A write handed to SyncService::queueRequest. A "sent" that the REST client answered with its
// synthesised offline answer was kept in the write queue, not taken by the server.
SaveOutcome saveOutcomeOf(const QueueResult& result);
// A write sent straight through ApiService (post/put/patch with the offline fallback).
SaveOutcome saveOutcomeOf(const ApiResponse& response);

SaveFeedback describeSave(const QueueResult& result, const SaveTexts& texts);
SaveFeedback describeSave(const ApiResponse& response, const SaveTexts& texts);
