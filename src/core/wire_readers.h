#pragma once

// The readers of what comes from outside the program: a server answer and a stored write-queue
// entry. Kept apart from the clients that use them, so they can be checked with any input.
#include "core/api_service.h"
#include "core/json.h"

#include <QByteArray>
#include <QString>
#include <optional>

// What a server answer is worth: the status, the body decoded (JSON, else the text as a JSON
// string, else null), and for a status outside 200-299 the failure with the answer's message.
ApiResponse readServerAnswer(int status, const QByteArray& body, const QString& url);

// One stored write-queue entry as the replay reads it.
struct QueueEntry {
    QString endpoint;
    QString method;
    Json body = Json::object(); // an absent or null body replays as {}
    QString account;            // `uid`: the account that made it ("" for entries made before sign-in)
    QString idempotencyKey;
    QString follows; // the key of the entry this one was queued behind and stands or falls with ("": none)
};

// Reads one stored entry; nullopt when it is not a JSON object with a text `endpoint` and `method`
// and an object (or null) `body`, with *error saying why.
std::optional<QueueEntry> readQueueEntry(const QString& text, QString* error);
