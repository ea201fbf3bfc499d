#pragma once

#include "core/json.h"

struct ApiResponse;

#include <QString>
#include <optional>

// A stock adjustment's end, as the stock tables and details dialogs report it.
struct StockChangeResult {
    enum class Outcome {
        Updated, // the server applied it: newQty holds the new stock, answer the server's body
        Queued,  // no answer: the write queue keeps it for the next replay
        Refused, // the server refused it: message says why
        Failed,  // not sent and not kept (no shop, an unreadable answer)
    };
    Outcome outcome = Outcome::Failed;
    qint64 newQty = 0;
    Json answer;
    QString message;
    bool updated() const { return outcome == Outcome::Updated; }

    // The end of a stock change the server did not take: Queued when the REST client keeps it for
    // the next replay, Refused with the server's message (else refusedFallback), Failed with the
    // error (else failedFallback). Nothing when it was sent: the caller reads the answer.
    static std::optional<StockChangeResult> unlessSent(const ApiResponse& r, const QString& refusedFallback,
                                                       const QString& failedFallback = {});
};

// A barcode save's end: the server took it, it waits in the write queue, or it was refused.
struct BarcodeSaveResult {
    enum class Outcome { Saved, Queued, Refused };
    Outcome outcome = Outcome::Saved;
    QString message;

    // The end of a barcode PUT sent with the offline fallback; a refusal is logged ("Error saving
    // barcode: " and the reason).
    static BarcodeSaveResult fromResponse(const ApiResponse& r);
};
