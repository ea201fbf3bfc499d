#pragma once

#include "core/api_service.h"

#include <QString>

// What a deletion ended with. The REST client answers a DELETE that got no answer with its
// synthesised "Deleted locally" (nothing deleted, nothing queued): that is Offline, never a
// deletion.
struct DeleteResult {
    enum class Outcome { Deleted, Offline, Failed };
    Outcome outcome = Outcome::Deleted;
    QString error;
    bool deleted() const { return outcome == Outcome::Deleted; }

    // Deleted only when the server itself answered 200 or 204.
    static DeleteResult fromResponse(const ApiResponse& r) {
        DeleteResult out;
        if (r.isOfflineAnswer()) {
            out.outcome = Outcome::Offline;
            out.error = r.message();
        } else if (!r.ok() || !r.fromServer() || (r.status != 200 && r.status != 204)) {
            out.outcome = Outcome::Failed;
            out.error = r.message().isEmpty() ? r.errorText : r.message();
        }
        return out;
    }
};
