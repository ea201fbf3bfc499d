#pragma once

#include "core/sync_service.h"
#include "ui/widgets/card_dialog.h"

#include <QVector>

// The writes the server refused at a replay, kept aside on this computer, one by one: the record
// (its kind, name and serial), the change, the server's reason, and when it was saved and refused.
// Read only: nothing here sends, retries or removes them.
class RefusedEntriesDialog : public CardDialog {
    Q_OBJECT
public:
    explicit RefusedEntriesDialog(QWidget* context);

    // The entries listed, in their order (oldest first).
    const QVector<RefusedEntry>& entries() const { return m_entries; }

    // The texts an entry is shown with.
    static QString recordText(const RefusedEntry& entry);
    static QString changeText(const RefusedEntry& entry);
    static QString reasonText(const RefusedEntry& entry);

private:
    QWidget* buildEntry(const RefusedEntry& entry, int index);
    QVector<RefusedEntry> m_entries;
};
