/*
 * Wraps Qt Network behind plain functions that pass replies around as QIODevice and the access
 * manager as QObject, so callers need no Qt Network type. A request goes from an access manager
 * through qrdNetSend, which returns at once; the outcome arrives later through the callbacks bound
 * by qrdNetWatch, and the small query functions then read the reply's state. The connection probe
 * and the host lookup stand apart and need no access manager.
 */
#include "modules/net/net_module.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QStringList>
#include <QUrl>

namespace {
// The cast is unchecked: the pointer must be a reply that came from qrdNetSend.
const QNetworkReply* net(const QIODevice* reply) { return static_cast<const QNetworkReply*>(reply); }
} // namespace

extern "C" {

QObject* qrdNetCreateAccess(QObject* parent) {
    auto* nam = new QNetworkAccessManager(parent);
    // A finished reply stays readable until its caller deletes it.
    nam->setAutoDeleteReplies(false);
    return nam;
}

QIODevice* qrdNetSend(QObject* access, const QUrl& url, const QByteArray& verb, const qrdnet::Headers& headers,
                      const QByteArray* body, const QList<qrdnet::FormPart>* form) {
    auto* nam = static_cast<QNetworkAccessManager*>(access);
    QNetworkRequest request(url);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // A redirect from https to http ends the reply with an error, while http to https is followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // A form fixes the method to POST, so `verb` and `body` are ignored on this path.
    if (form) {
        auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const qrdnet::FormPart& p : *form) {
            QHttpPart part;
            part.setRawHeader("Content-Disposition", p.disposition);
            if (!p.contentType.isEmpty()) part.setRawHeader("Content-Type", p.contentType);
            if (p.device) {
                // QHttpPart does not own its device, so the multipart becomes the parent and the
                // device lives as long as the upload may read it.
                p.device->setParent(multipart);
                part.setBodyDevice(p.device);
            } else {
                part.setBody(p.body);
            }
            multipart->append(part);
        }
        QNetworkReply* reply = nam->post(request, multipart);
        // The reply exists only after post(), hence the parent set here: deleting the reply then
        // frees the multipart and its devices as well.
        multipart->setParent(reply);
        return reply;
    }
    // A null `body` and an empty one differ: null sends no body at all, and a GET with a non-null
    // body goes out as a custom request.
    if (!body && verb == "GET") return nam->get(request);
    return body ? nam->sendCustomRequest(request, verb, *body) : nam->sendCustomRequest(request, verb);
}

void qrdNetWatch(QIODevice* reply, QObject* context, const qrdnet::ReplyEvents& events) {
    auto* r = static_cast<QNetworkReply*>(reply);
    QObject::connect(r, &QNetworkReply::uploadProgress, context, events.uploadProgress);
    QObject::connect(r, &QNetworkReply::downloadProgress, context, events.downloadProgress);
    QObject::connect(r, &QNetworkReply::metaDataChanged, context, events.metaDataChanged);
    QObject::connect(r, &QNetworkReply::finished, context, events.finished);
}

int qrdNetStatus(const QIODevice* reply) {
    const QVariant status = net(reply)->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // The attribute is invalid when no HTTP answer arrived, for example after a failed connection.
    return status.isValid() && status.toInt() > 0 ? status.toInt() : 0;
}

bool qrdNetFailed(const QIODevice* reply) { return net(reply)->error() != QNetworkReply::NoError; }

bool qrdNetFinished(const QIODevice* reply) { return net(reply)->isFinished(); }

bool qrdNetLengthGiven(const QIODevice* reply) {
    return net(reply)->header(QNetworkRequest::ContentLengthHeader).isValid();
}

// Aborting a running reply also emits finished, so the callback bound in qrdNetWatch runs for
// cancelled requests too.
void qrdNetAbort(QIODevice* reply) { static_cast<QNetworkReply*>(reply)->abort(); }

void qrdNetConnectionKinds(QStringList* out) {
    // The backend is loaded at most once per process; if that fails, instance() stays null and
    // later calls go straight to the interface scan.
    static bool tried = false;
    if (!tried) {
        tried = true;
        QNetworkInformation::loadDefaultBackend();
    }
    if (auto* info = QNetworkInformation::instance()) {
        const auto r = info->reachability();
        if (r == QNetworkInformation::Reachability::Disconnected) {
            *out = {QStringLiteral("none")};
            return;
        }
        // Unknown reachability falls through to the scan below, whereas an unknown medium on a
        // reachable network answers "other".
        if (r != QNetworkInformation::Reachability::Unknown) {
            switch (info->transportMedium()) {
            case QNetworkInformation::TransportMedium::WiFi: *out = {QStringLiteral("wifi")}; return;
            case QNetworkInformation::TransportMedium::Ethernet: *out = {QStringLiteral("ethernet")}; return;
            case QNetworkInformation::TransportMedium::Cellular: *out = {QStringLiteral("mobile")}; return;
            default: *out = {QStringLiteral("other")}; return;
            }
        }
    }
    // No backend could tell: any non-loopback interface that is up counts as a connection.
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        // Loopback is left out because it is normally up on a machine with no network at all.
        const auto f = iface.flags();
        if (f.testFlag(QNetworkInterface::IsUp) && f.testFlag(QNetworkInterface::IsRunning) &&
            !f.testFlag(QNetworkInterface::IsLoopBack)) {
            *out = {QStringLiteral("other")};
            return;
        }
    }
    *out = {QStringLiteral("none")};
}

void qrdNetLookupHost(const QString& host, const std::function<void(const QStringList&)>& done) {
    // `done` is captured by value since the lookup finishes after this function has returned; it
    // is called on failure too.
    QHostInfo::lookupHost(host, [done](const QHostInfo& info) {
        QStringList addresses;
        if (info.error() == QHostInfo::NoError)
            for (const QHostAddress& a : info.addresses())
                if (!a.isNull()) addresses << a.toString();
        done(addresses);
    });
}

} // extern "C"
