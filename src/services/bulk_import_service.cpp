/*
 * Uploads a filled-in stock spreadsheet and turns the backend's answer into a report, and
 * downloads template sheets into a folder the user picks. Both coroutines run the same way: a
 * dialog, the bearer token, one HTTP request, then a decision on its status. A failure is written
 * to the log in detail, while the user gets a friendlier notice. The screen can close during any
 * of the waits, so the context is tested again before it is used.
 */
#include "services/bulk_import_service.h"

#include "core/credentials.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/query.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/net.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

namespace {

const QString kFileFilter = QStringLiteral("Excel Spreadsheet (*.xlsx *.xls)");
const QString kNoTokenAnswer = QStringLiteral("The sign-in token could not be refreshed (no answer)");

QString backendBase() {
    QString base = Settings::instance().value(QStringLiteral("backend_url"));
    // The paths added to this base begin with a slash, so trailing ones are cut here to avoid a
    // double slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

std::optional<QString> memberText(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    // An absent member and a null one both count as not given, whereas an empty text is kept as a
    // value.
    if (it == obj.end() || it->is_null()) return std::nullopt;
    return json::valueText(*it);
}

// Counts arrive as integers; a real or a numeric text is taken by its whole part.
qint64 countOf(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end()) return 0;
    // is_number() is true for integers as well, so they are taken first; going through double
    // would lose digits beyond 2^53. A real such as 3.9 becomes 3 on the next line.
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number()) return qint64(it->get<double>());
    return qint64(json::numberValue(*it, 0.0));
}

QByteArray quotedHeaderValue(const QString& value) {
    QByteArray out = value.toUtf8();
    // The backslashes must be doubled first, or the ones added before quotes would be doubled too.
    // The name a"b.xlsx becomes "a\"b.xlsx". Line breaks turn into spaces because they would end
    // the header line early.
    out.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return '"' + out + '"';
}

net::FormPart textPart(const char* name, const QString& value) {
    net::FormPart part;
    part.disposition = QByteArray("form-data; name=\"") + name + '"';
    part.body = value.toUtf8();
    return part;
}

QByteArray spreadsheetMimeType(const QString& fileName) {
    // Lower-casing lets "STOCK.XLSX" count as xlsx. Only the name is looked at, not the content.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    if (suffix == QLatin1String("xls")) return "application/vnd.ms-excel";
    return "application/octet-stream";
}

// The message of an error answer: the body's `message` when it has one, else the fallback.
QString errorAnswerMessage(const QByteArray& body) {
    const auto parsed = json::parse(body);
    if (parsed && parsed->is_object()) {
        const auto it = parsed->find("message");
        if (it != parsed->end() && !it->is_null()) {
            // A message that is not a string, such as a list of problems, is shown as its JSON
            // text. A blank one falls through to the fallback.
            const QString text =
                it->is_string() ? QString::fromStdString(it->get<std::string>()) : json::dump(*it);
            if (!text.trimmed().isEmpty()) return text;
        }
    }
    return BulkImportService::kValidationFailed;
}

// The precise error goes only to the log; the user sees the general text, and only while the
// screen is shown.
void generalFailure(const ScreenContextPtr& context, const QString& error) {
    logLine(lcExport, QStringLiteral("❌ General Error: ") + error);
    if (context && context->isShown())
        BulkImportService::_showFriendlyError(context, BulkImportService::kUnexpectedError);
}

} // namespace

BulkImportReport BulkImportReport::fromJson(const Json& answer) {
    BulkImportReport report;
    if (!answer.is_object()) return report;
    report.raw = answer;
    report.successCount = countOf(answer, "successCount");
    report.failedCount = countOf(answer, "failedCount");
    const auto failures = answer.find("failures");
    if (failures != answer.end() && failures->is_array()) {
        for (const Json& f : *failures) {
            // An entry that is not an object still adds an empty failure, so the list keeps the
            // answer's length and the positions that failureRows() numbers by.
            Failure failure;
            if (f.is_object()) {
                failure.index = memberText(f, "index");
                failure.identifier = memberText(f, "identifier");
                failure.reason = memberText(f, "reason");
            }
            report.failures << failure;
        }
    }
    return report;
}

QString BulkImportService::templateFileName(const QString& category) {
    return category + QStringLiteral("_official_template.xlsx");
}

void BulkImportService::_showFriendlyError(const ScreenContextPtr& context, const QString& message) {
    if (context) context->showNotice(message);
}

// Returns a report only for status 200 or 201 with a JSON object as the body; the other ends give
// nullopt. Cancelling the dialog is the one end that logs and shows nothing.
QCoro::Task<std::optional<BulkImportReport>> BulkImportService::executeBulkImport(ScreenContextPtr context,
                                                                                  QString category) {
    const QStringList picked = co_await seams::dialogs().openFiles(
        QStringLiteral("Select Finished ") + category + QStringLiteral(" Excel Spreadsheet"), kFileFilter,
        false);
    if (picked.isEmpty() || picked.first().isEmpty()) co_return std::nullopt;
    const QString path = picked.first();

    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        generalFailure(context, kSessionExpired);
        co_return std::nullopt;
    }

    // The file is opened before the message appears and before a token is asked for, so an
    // unreadable file ends the import without any request. Until release() below, an early return
    // closes and deletes it.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString error = QStringLiteral("Cannot open %1: %2").arg(path, file->errorString());
        generalFailure(context, error);
        co_return std::nullopt;
    }

    // The message stands while the rows are checked; it goes once the import is over, whatever its end.
    const QString processing = trKey("import_processing_rows");
    if (context && context->isShown()) context->showSnackBar(processing, kSnackMs);
    // The guard runs at whichever co_return is reached. It keeps the very text that was shown,
    // since the message is withdrawn by its text.
    const auto withdraw = qScopeGuard([context, processing] {
        if (context && context->isShown()) context->withdrawSnackBar(processing);
    });

    const BearerToken token = co_await Credentials::instance().bearerToken();
    if (token.noAnswer) {
        logLine(lcExport, QStringLiteral("❌ HTTP Client Error intercepted: ") + kNoTokenAnswer);
        if (context && context->isShown()) _showFriendlyError(context, kValidationFailed + kTips);
        co_return std::nullopt;
    }

    Json query = Json::object();
    query["category"] = category.toStdString();
    query["user_id"] = userId.toStdString();
    const QString url =
        backendBase() + QStringLiteral("/api/inventory/bulk-import?") + buildQueryString(query);

    net::Request request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
    request.header("Accept", "application/json");
    // An empty token that did come with an answer does not stop the import: the request then goes
    // out without this header.
    if (!token.token.isEmpty()) request.header("Authorization", "Bearer " + token.token.toUtf8());
    net::FormPart filePart;
    filePart.disposition =
        QByteArray("form-data; name=\"file\"; filename=") + quotedHeaderValue(QFileInfo(path).fileName());
    filePart.contentType = spreadsheetMimeType(path);
    // The part takes a raw pointer, so from here the unique_ptr no longer deletes the file.
    filePart.device = file.release();
    request.form = {textPart("category", category), textPart("user_id", userId), filePart};
    net::Client client;
    net::Reply* reply = client.send(request);
    co_await reply->waitForFinished();

    // Status, body and error text are copied out before the reply is handed to deleteLater(),
    // because the code below still needs them.
    const int status = reply->status();
    const QByteArray body = reply->readAll();
    const QString transportError = reply->errorString();
    reply->deleteLater();

    if (status >= 200 && status <= 299) {
        const auto parsed = json::parse(body);
        // Other 2xx answers, such as 204, and a 200 whose body is not a JSON object hold no report
        // and are treated as a rejected payload.
        if ((status == 200 || status == 201) && parsed && parsed->is_object())
            co_return BulkImportReport::fromJson(*parsed);
        generalFailure(context, kRejectedPayload);
        co_return std::nullopt;
    }

    // An error answer, or no answer at all.
    const QString failure =
        status > 0 ? QStringLiteral("HTTP %1: %2").arg(status).arg(QString::fromUtf8(body)) : transportError;
    logLine(lcExport, QStringLiteral("❌ HTTP Client Error intercepted: ") + failure);
    if (context && context->isShown())
        _showFriendlyError(context, (status > 0 ? errorAnswerMessage(body) : kValidationFailed) + kTips);
    co_return std::nullopt;
}

// Collects whatever goes wrong in `error` and deals with it once at the end, so an empty `error`
// there means the template is in place.
QCoro::Task<> BulkImportService::downloadTemplateSheet(ScreenContextPtr context, QString category) {
    const QString folder =
        co_await seams::dialogs().pickFolder(QStringLiteral("Select Folder to Save Quorvel Ridadi Template"));
    if (folder.isEmpty()) co_return;
    const QString target = folder + QLatin1Char('/') + templateFileName(category);

    if (context && context->isShown()) context->showSnackBar(kDownloadingSnack, kSnackMs);

    QString error;
    // The download lands in a temporary file beside the target, which it replaces only when the
    // whole template has arrived: a failed download leaves an earlier template as it was.
    QSaveFile file(target);
    const BearerToken token = co_await Credentials::instance().bearerToken();
    if (token.noAnswer) {
        error = kNoTokenAnswer;
    } else if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("Cannot write %1: %2").arg(target, file.errorString());
    } else {
        const QString url = backendBase() + QStringLiteral("/api/inventory/templates/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(category));
        net::Client client;
        net::Request request(QUrl::fromEncoded(url.toUtf8(), QUrl::TolerantMode));
        if (!token.token.isEmpty()) request.header("Authorization", "Bearer " + token.token.toUtf8());
        net::Reply* reply = client.send(request);
        QString writeError;
        // Chunks go to disk as they arrive instead of gathering in memory. The lambda refers to
        // `file` and `writeError` in this coroutine's frame, so the reply must have finished
        // before the function goes on to use or leave them.
        QObject::connect(reply, &net::Reply::readyRead, reply, [reply, &file, &writeError] {
            const QByteArray chunk = reply->readAll();
            // A short write counts as a failure. Once one is noted, later chunks are read and
            // dropped, so the first error is kept and abort() is not called again.
            if (writeError.isEmpty() && file.write(chunk) != chunk.size()) {
                writeError = QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString());
                reply->abort();
            }
        });
        co_await reply->waitForFinished();
        const int status = reply->status();
        if (writeError.isEmpty() && status >= 200 && status <= 299) {
            // Takes the bytes that were still unread when the reply finished; leaving them would
            // cut the template short.
            const QByteArray rest = reply->readAll();
            if (file.write(rest) != rest.size())
                writeError = QStringLiteral("Cannot write %1: %2").arg(target, file.errorString());
        }
        // The write error is tested first because it aborts the reply, whose own error would
        // otherwise hide the cause. commit() comes last, reached only with a 2xx status: the body
        // of a 404 has also been written to the temporary file and must not replace the target.
        if (!writeError.isEmpty())
            error = writeError;
        else if (status <= 0)
            error = reply->errorString();
        else if (status < 200 || status > 299)
            error = QStringLiteral("HTTP %1").arg(status);
        else if (!file.commit())
            error = QStringLiteral("Cannot save %1: %2").arg(target, file.errorString());
        reply->deleteLater();
    }

    if (!error.isEmpty()) {
        // Drops the temporary file's content, so the target is left untouched.
        file.cancelWriting();
        logLine(lcExport, QStringLiteral("Template Download Error: ") + error);
        if (context && context->isShown()) _showFriendlyError(context, kDownloadFailed);
        co_return;
    }
    if (context && context->isShown())
        context->showSnackBar(kTemplateSavedSnack + target, kSnackMs, ScreenContext::Tone::Success);
}
