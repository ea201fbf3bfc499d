#pragma once

#include "ui/widgets/card_dialog.h"

#include <functional>

class FieldErrorLine;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace profileui {

// The shop profile's password-reset dialog (the sign-in screen has its own, which waits for the
// request). Asks for an e-mail address, hands it (exactly as typed) to the opener's send step and
// confirms at once; it neither waits for nor learns what the send step does.
class ForgotPasswordDialog : public CardDialog {
    Q_OBJECT
public:
    ForgotPasswordDialog(QWidget* context, std::function<void(const QString&)> send);

    // The address check, in order: `please_enter_email` when empty, `enter_valid_email` when
    // the beginning does not read as an address; "" when it passes.
    static QString validate(const QString& email);

    bool sent() const { return m_sent; }

private:
    void sendResetLink();

    std::function<void(const QString&)> m_send;
    bool m_sent = false;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_email = nullptr;
    FieldErrorLine* m_error = nullptr;
};

} // namespace profileui
