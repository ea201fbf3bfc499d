#pragma once

#include <QDialog>

class QLabel;

// The one-button failure notice of the import and download steps: rounded corners, a red
// information icon and "Notice" as its title, the message, and "Dismiss". It is not waited for;
// a click anywhere outside it closes it too.
class NoticeDialog : public QDialog {
    Q_OBJECT
public:
    explicit NoticeDialog(const QString& message, QWidget* parent = nullptr);
    ~NoticeDialog() override;

    // Opens a notice over parent's window and returns at once; the dialog deletes itself.
    static NoticeDialog* showNotice(QWidget* parent, const QString& message);

    QString message() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_message = nullptr;
};
