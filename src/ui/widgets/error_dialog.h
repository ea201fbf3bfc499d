#pragma once

#include "ui/widgets/backdrop_dialog.h"

#include <QCoroTask>

class QLabel;
class QPushButton;

// The one-button dialog: a white card (400 wide) with a red error symbol, the title and the
// message over the dimmed window; "Got it" or a click beside the card closes it.
class ErrorDialog : public BackdropDialog {
    Q_OBJECT
public:
    // Shows the dialog over context's window and completes once it has been closed. The texts
    // are taken by value: a coroutine must not hold references to its caller's temporaries.
    static QCoro::Task<> show(QWidget* context, QString message, QString title);
    using QDialog::show;

    ErrorDialog(QWidget* context, const QString& message, const QString& title);

    QString title() const;
    QString message() const;
    QLabel* messageLabel() const { return m_message; }
    QPushButton* button() const { return m_button; }
    QWidget* card() const { return m_card; }

private:
    QWidget* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_button = nullptr;
    QString m_messageText;
};
