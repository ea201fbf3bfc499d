#pragma once

#include "ui/widgets/card_dialog.h"

#include <QCoroTask>

class QPushButton;

// The question that follows a new order when its receipt did not go out through the gateway:
// "Send WhatsApp Message?" with the number, "Skip & Print Receipt" and "Send & Print Receipt". A
// click beside the card does not close it.
class ReceiptMessageDialog : public CardDialog {
    Q_OBJECT
public:
    ReceiptMessageDialog(QWidget* context, const QString& phone);
    QPushButton* sendButton() const { return m_send; }
    QPushButton* skipButton() const { return m_skip; }

    // Opens it over context's window and answers true for "Send & Print Receipt" (false for
    // skip, Escape or closing).
    static QCoro::Task<bool> ask(QWidget* context, QString phone);

private:
    QPushButton* m_send = nullptr;
    QPushButton* m_skip = nullptr;
};
