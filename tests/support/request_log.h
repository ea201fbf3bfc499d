#pragma once

#include "core/json.h"

#include <QList>
#include <QString>
#include <QStringList>

class TestServer;

// The backend's request log, read for what a screen sent.

// Every request the server received, in order: {method, path, target, query, body, headers}.
Json received(TestServer& server);
// The query text of each GET of exactly `path`, as it came over the wire (the target after '?').
QStringList rawQueries(TestServer& server, const QString& path);
// The query of each `method` request to exactly `path`, as "k=v&k=v" in the key order of the
// parsed query (decoded values).
QStringList queryTexts(TestServer& server, const QString& method, const QString& path);
// The requests of `method` whose path starts with `pathPrefix`.
QList<Json> requests(TestServer& server, const QString& method, const QString& pathPrefix);
