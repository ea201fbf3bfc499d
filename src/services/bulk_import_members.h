#pragma once

#include "services/bulk_import_service.h"

#include <QList>
#include <QString>

// The four stock lists that import from spreadsheets, and where their wizard and report differ.
struct BulkImportMember {
    QString module;        // "lens", "contact_lens", "frames", "products"
    QString buttonKey;     // the list's import button
    QString allPassedKey;  // shown when the answer lists no failures
    QString noReasonKey;   // shown for a failure without a reason

    // The member of a module word; the lens member for a word that is none of the four.
    static const BulkImportMember& of(const QString& module);
    static const QList<BulkImportMember>& all();
    // The module word in capital letters, as the titles show it.
    QString title() const { return module.toUpper(); }
};

// One row of the report's failure list: the badge's number, and the identifier and reason,
// each absent when the server gave none (the report then shows its fallback text).
struct ImportFailureRow {
    QString badge;
    std::optional<QString> identifier;
    std::optional<QString> reason;
};

namespace bulkimport {
// The failure rows in the server's order. A failure without an index shows its position in the
// list counted from 0 plus 2.
QList<ImportFailureRow> failureRows(const BulkImportReport& report);
} // namespace bulkimport
