/*
 * Holds the table of importable stock lists, looked up by module word, and turns a finished
 * import's failures into the rows its report shows.
 */
#include "services/bulk_import_members.h"

const QList<BulkImportMember>& BulkImportMember::all() {
    // Built once, on first use, and kept for the whole run, so the references that all() and of()
    // return stay valid. The lens entry must stay first, because of() falls back on front().
    static const QList<BulkImportMember> members{
        {BulkImportService::kLens, QStringLiteral("bulk_import_xlsx"), QStringLiteral("perfect_upload_msg"),
         QStringLiteral("invalid_formatting_desc")},
        {BulkImportService::kContactLens, QStringLiteral("bulk_import_xlsx"), QStringLiteral("perfect_upload_msg"),
         QStringLiteral("invalid_formatting_desc")},
        {BulkImportService::kFrames, QStringLiteral("bulk_import"), QStringLiteral("perfect_upload_msg"),
         QStringLiteral("invalid_formatting_desc")},
        {BulkImportService::kProducts, QStringLiteral("bulk_import"), QStringLiteral("perfect_upload_success"),
         QStringLiteral("invalid_formatting_error")},
    };
    return members;
}

const BulkImportMember& BulkImportMember::of(const QString& module) {
    // The comparison is case-sensitive: "Frames" matches nothing and gets the lens member.
    for (const BulkImportMember& m : all())
        if (m.module == module) return m;
    return all().front();
}

namespace bulkimport {

QList<ImportFailureRow> failureRows(const BulkImportReport& report) {
    QList<ImportFailureRow> rows;
    for (int i = 0; i < report.failures.size(); ++i) {
        const BulkImportReport::Failure& f = report.failures.at(i);
        // The third failure (i = 2) shows "4" when it has no index of its own.
        rows << ImportFailureRow{f.index ? *f.index : QString::number(i + 2), f.identifier, f.reason};
    }
    return rows;
}

} // namespace bulkimport
