#pragma once

// The one way a screen shows a file it has produced (a receipt, a statement, a downloaded
// update): handed to the system's program for it; when no program takes it, a card says so,
// names the place where the file lies and offers to save it elsewhere. A failure is never
// passed over in silence nor reported as success.
#include "ui/widgets/card_dialog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

class QLabel;
class QPushButton;

// "The file could not be opened": where it lies (or why it could not be written), "Save As…"
// and "Close".
class FileNotOpenedDialog : public CardDialog {
    Q_OBJECT
public:
    // `path`: where the file lies (empty when it could not be written: `error` says why);
    // `bytes`: its content, for Save As; `fileName`: the name Save As proposes.
    FileNotOpenedDialog(QWidget* context, const QString& path, const QString& error, const QByteArray& bytes,
                        const QString& fileName);

    QString messageText() const;
    QString outcomeText() const;
    QPushButton* saveAsButton() const { return m_saveAs; }

private:
    QCoro::Task<> saveAs();

    QByteArray m_bytes;
    QString m_fileName;
    QLabel* m_message = nullptr;
    QLabel* m_outcome = nullptr;
    QPushButton* m_saveAs = nullptr;
};

namespace filehandover {

// Hands `bytes` to the system under `fileName` (the share seam writes it into this user's own
// temporary folder and opens it). Answers whether a program took it; when none did, the card
// above opens over `context`'s window (not waited for).
QCoro::Task<bool> handOver(QWidget* context, QByteArray bytes, QString fileName);

// Opens the file the user has saved at `path`; when no program takes it, the card above.
bool openSaved(QWidget* context, const QString& path);

// Opens a folder (for a file that must be taken from there); when it cannot be opened, the
// card for `file`, which lies in it.
bool openFolderOf(QWidget* context, const QString& file);

} // namespace filehandover
