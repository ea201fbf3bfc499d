/*
 * Turns the result of a save, whether it went through the write queue or straight to the server,
 * into one of four outcomes and the text and tone the form shows. Both describeSave overloads
 * classify first with saveOutcomeOf, then look for a failure message, and meet in feedback, which
 * alone picks the wording.
 */
#include "services/save_outcome.h"

namespace {

// Takes the most specific text there is: the server's message, then the client's error text, then
// the bare status such as "HTTP 500". Without a positive status the result can be empty, which
// feedback handles.
QString failureMessage(const ApiResponse& r) {
    QString m = r.message();
    if (m.isEmpty()) m = r.errorText;
    if (m.isEmpty() && r.status > 0) m = QStringLiteral("HTTP %1").arg(r.status);
    return m;
}

SaveFeedback feedback(SaveOutcome outcome, const QString& message, const SaveTexts& texts) {
    SaveFeedback f;
    f.outcome = outcome;
    f.message = message;
    switch (outcome) {
    case SaveOutcome::Sent:
        f.tone = ScreenContext::Tone::Success;
        f.text = texts.sent;
        break;
    case SaveOutcome::Queued:
        f.tone = texts.queuedTone;
        f.text = texts.queued;
        break;
    case SaveOutcome::Refused:
    case SaveOutcome::Failed: {
        f.tone = ScreenContext::Tone::Error;
        const QString& prefix = outcome == SaveOutcome::Refused ? texts.refused : texts.failed;
        if (!message.isEmpty()) {
            // With the prefix "Operation Error: " and no message, trimming leaves "Operation
            // Error:" and the chop leaves "Operation Error".
            f.text = prefix + message;
        } else {
            // No message to follow the prefix: drop its dangling separator.
            f.text = prefix.trimmed();
            if (f.text.endsWith(QLatin1Char(':'))) f.text.chop(1);
        }
        break;
    }
    }
    return f;
}

} // namespace

SaveOutcome saveOutcomeOf(const QueueResult& result) {
    switch (result.outcome) {
    case QueueResult::Outcome::Sent:
        return result.response.isOfflineAnswer() ? SaveOutcome::Queued : SaveOutcome::Sent;
    case QueueResult::Outcome::Queued:
        return SaveOutcome::Queued;
    case QueueResult::Outcome::Refused:
        return SaveOutcome::Refused;
    case QueueResult::Outcome::Failed:
        break;
    }
    return SaveOutcome::Failed;
}

SaveOutcome saveOutcomeOf(const ApiResponse& response) {
    // ok() is also true for the offline answer, so it alone does not prove that the server took
    // the record.
    if (response.ok()) return response.isOfflineAnswer() ? SaveOutcome::Queued : SaveOutcome::Sent;
    if (response.error == ApiResponse::Error::ErrorAnswer) return SaveOutcome::Refused;
    return SaveOutcome::Failed;
}

SaveFeedback describeSave(const QueueResult& result, const SaveTexts& texts) {
    const SaveOutcome outcome = saveOutcomeOf(result);
    // The queue's own message comes first; the response is searched only for a refusal or failure.
    // A stored record passes on no message, even if the queue gave one.
    QString message = result.message;
    if (message.isEmpty() && (outcome == SaveOutcome::Refused || outcome == SaveOutcome::Failed))
        message = failureMessage(result.response);
    return feedback(outcome, outcome == SaveOutcome::Sent || outcome == SaveOutcome::Queued ? QString() : message, texts);
}

SaveFeedback describeSave(const ApiResponse& response, const SaveTexts& texts) {
    const SaveOutcome outcome = saveOutcomeOf(response);
    const bool failed = outcome == SaveOutcome::Refused || outcome == SaveOutcome::Failed;
    return feedback(outcome, failed ? failureMessage(response) : QString(), texts);
}
