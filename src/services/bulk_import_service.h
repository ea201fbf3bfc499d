#pragma once

#include "core/json.h"
#include "services/screen_context.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

// The backend's answer to a bulk import. Read leniently: missing counts are 0, a missing
// failure list is empty, and each failure member is kept as text whatever its JSON kind.
struct BulkImportReport {
    struct Failure {
        std::optional<QString> index;      // the row's number in the spreadsheet, as text
        std::optional<QString> identifier; // what names the row (a barcode, a model number, a name)
        std::optional<QString> reason;     // why the row was refused
    };

    qint64 successCount = 0;
    qint64 failedCount = 0;
    QList<Failure> failures;
    Json raw = Json::object(); // the answer object as received

    static BulkImportReport fromJson(const Json& answer);
};

// The template download and the bulk upload of the four stock lists. Both use a plain HTTP
// client made for the one request (no time-outs, read cache or write queue) and speak to the
// user through the calling screen's context: progress in snack bars, failures in the notice.
class BulkImportService {
public:
    // Stock modules, as the lists pass them and the backend knows them.
    static inline const QString kLens = QStringLiteral("lens");
    static inline const QString kContactLens = QStringLiteral("contact_lens");
    static inline const QString kFrames = QStringLiteral("frames");
    static inline const QString kProducts = QStringLiteral("products");

    static inline const QString kDownloadingSnack =
        QStringLiteral("📥 Downloading live formatted template file...");
    static inline const QString kTemplateSavedSnack = QStringLiteral("✅ Template saved successfully: ");
    static inline const QString kValidationFailed = QStringLiteral("Validation Check Failed.");
    static inline const QString kTips =
        QStringLiteral("\n\nTips:\n• Verify that mandatory columns are not left blank.\n• Ensure numbers do "
                       "not contain text or currency symbols.");
    static inline const QString kUnexpectedError =
        QStringLiteral("An unexpected file processing error occurred.");
    static inline const QString kDownloadFailed =
        QStringLiteral("Could not download the template. Please check if your internet is working.");
    static inline const QString kSessionExpired = QStringLiteral("User session expired. Please re-login.");
    static inline const QString kRejectedPayload = QStringLiteral("Server rejected payload format.");
    static constexpr int kSnackMs = 4000;

    // Lets the user pick one spreadsheet and uploads it unchanged. Answers the report, or
    // nothing when the choice was dismissed or any step failed (the notice has then told why).
    static QCoro::Task<std::optional<BulkImportReport>> executeBulkImport(ScreenContextPtr context,
                                                                          QString category);

    // Lets the user pick a folder and saves <category>_official_template.xlsx there. An existing
    // file of that name is replaced only by a complete download.
    static QCoro::Task<> downloadTemplateSheet(ScreenContextPtr context, QString category);

    // The failure notice; not waited for.
    static void _showFriendlyError(const ScreenContextPtr& context, const QString& message);

    static QString templateFileName(const QString& category);
};
