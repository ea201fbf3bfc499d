#include "support/request_log.h"

#include "support/test_server.h"

Json received(TestServer& server) { return Json::parse(server.requestLog().toStdString()); }

QStringList rawQueries(TestServer& server, const QString& path) {
    QStringList out;
    for (const Json& e : received(server)) {
        if (json::text(e, "method") != QLatin1String("GET") || json::text(e, "path") != path) continue;
        const QString target = json::text(e, "target");
        out << target.mid(target.indexOf(QLatin1Char('?')) + 1);
    }
    return out;
}

QStringList queryTexts(TestServer& server, const QString& method, const QString& path) {
    QStringList out;
    for (const Json& e : received(server)) {
        if (json::text(e, "method") != method || json::text(e, "path") != path) continue;
        QStringList pairs;
        for (const auto& [k, v] : e["query"].items()) pairs << QString::fromStdString(k) + QLatin1Char('=') + json::valueText(v);
        out << pairs.join(QLatin1Char('&'));
    }
    return out;
}

QList<Json> requests(TestServer& server, const QString& method, const QString& pathPrefix) {
    QList<Json> out;
    for (const Json& e : received(server))
        if (json::text(e, "method") == method && json::text(e, "path").startsWith(pathPrefix)) out << e;
    return out;
}
