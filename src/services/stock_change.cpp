/*
 * Turns a REST answer into the end the stock screens report, after saveOutcomeOf has sorted it
 * into queued, refused, failed or sent. A sent stock change yields nothing here, so the caller
 * still has to read the new quantity from the answer. A barcode save needs nothing from the body,
 * so a sent one is already a finished result.
 */
#include "services/stock_change.h"

#include "core/api_service.h"
#include "core/log.h"
#include "services/save_outcome.h"

std::optional<StockChangeResult> StockChangeResult::unlessSent(const ApiResponse& r, const QString& refusedFallback,
                                                               const QString& failedFallback) {
    StockChangeResult out;
    switch (saveOutcomeOf(r)) {
    case SaveOutcome::Queued:
        // The REST client kept the change for the next replay: not lost, and not to be sent again.
        out.outcome = Outcome::Queued;
        out.message = r.message();
        return out;
    case SaveOutcome::Refused:
        out.outcome = Outcome::Refused;
        out.message = r.message().isEmpty() ? refusedFallback : r.message();
        return out;
    // The outcome is left alone because a new result already starts as Failed.
    case SaveOutcome::Failed:
        out.message = r.errorText.isEmpty() ? failedFallback : r.errorText;
        return out;
    case SaveOutcome::Sent:
        break;
    }
    return std::nullopt;
}

BarcodeSaveResult BarcodeSaveResult::fromResponse(const ApiResponse& r) {
    BarcodeSaveResult out;
    const SaveOutcome outcome = saveOutcomeOf(r);
    if (outcome == SaveOutcome::Sent) return out;
    if (outcome == SaveOutcome::Queued) {
        out.outcome = Outcome::Queued;
        out.message = r.message();
        return out;
    }
    // Refused and Failed both end here, since a barcode save has no separate failed outcome.
    out.outcome = Outcome::Refused;
    out.message = r.message().isEmpty() ? r.errorText : r.message();
    logLine(lcUi, QStringLiteral("Error saving barcode: ") + out.message);
    return out;
}
