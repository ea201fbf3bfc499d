#pragma once

#include "ui/widgets/backdrop_dialog.h"

#include <QCoroTask>

class QVBoxLayout;

// A white card with rounded corners over the dimmed window (BackdropDialog), at most maxWidth
// wide, its content laid out in cardLayout(). A click beside the card closes it without a
// result, unless it is made not dismissible.
class CardDialog : public BackdropDialog {
    Q_OBJECT
public:
    CardDialog(QWidget* context, int maxWidth);

    QWidget* card() const { return m_card; }
    QVBoxLayout* cardLayout() const { return m_layout; }

    // Opens the dialog (no nested event loop) and completes with its result once it is closed;
    // the dialog is deleted afterwards.
    static QCoro::Task<int> run(CardDialog* dialog);

private:
    QWidget* m_card = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

// The one-button message of a screen: an icon and the title in bold (a red error icon, or a blue
// information icon), the message, and one button in the same colour that closes it.
class MessageDialog : public CardDialog {
    Q_OBJECT
public:
    MessageDialog(QWidget* context, const QString& title, const QString& message, bool isError,
                  const QString& buttonText);
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    bool isError() const { return m_isError; }

    // Opens it and completes once it is closed.
    static QCoro::Task<> show(QWidget* context, QString title, QString message, bool isError, QString buttonText);
    using QDialog::show;

private:
    QString m_title;
    QString m_message;
    bool m_isError = false;
};
