#include "services/stock_change.h"

#include "core/api_service.h"
#include "core/log.h"
#include "services/save_outcome.h"

BarcodeSaveResult BarcodeSaveResult::fromResponse(const ApiResponse& r) {
    BarcodeSaveResult out;
    const SaveOutcome outcome = saveOutcomeOf(r);
    if (outcome == SaveOutcome::Sent) return out;
    if (outcome == SaveOutcome::Queued) {
        out.outcome = Outcome::Queued;
        out.message = r.message();
        return out;
    }
    out.outcome = Outcome::Refused;
    out.message = r.message().isEmpty() ? r.errorText : r.message();
    logLine(lcUi, QStringLiteral("Error saving barcode: ") + out.message);
    return out;
}
