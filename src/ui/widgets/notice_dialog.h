#pragma once

#include "ui/widgets/backdrop_dialog.h"

class QLabel;

// The one-button failure notice of the import and download steps: rounded corners, a red
// information icon and "Notice" as its title, the message, and "Dismiss". It is not waited for;
// a click anywhere outside it closes it too.
class NoticeDialog : public BackdropDialog {
    Q_OBJECT
public:
    // `parent`: any widget of the screen it is shown over.
    explicit NoticeDialog(const QString& message, QWidget* parent = nullptr);

    // Opens a notice over parent's window and returns at once; the dialog deletes itself.
    static NoticeDialog* showNotice(QWidget* parent, const QString& message);

    QString message() const;

private:
    QLabel* m_message = nullptr;
};
