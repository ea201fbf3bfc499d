#pragma once

#include "ui/shell/auth_widgets.h"
#include "ui/widgets/backdrop_dialog.h"

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace authui {
class FormField;
class LoadingButton;
} // namespace authui

// The password-reset dialog: a card over the dimmed window with one e-mail field, `cancel`
// (a click beside the card does the same) and `reset`.
class ForgotPasswordDialog : public BackdropDialog {
    Q_OBJECT
public:
    explicit ForgotPasswordDialog(QWidget* context);
    QLineEdit* emailField() const { return m_email; }
    QPushButton* resetButton() const { return m_reset; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QWidget* m_card = nullptr;
    QLineEdit* m_email = nullptr;
    QPushButton* m_reset = nullptr;
    QPushButton* m_cancel = nullptr;
};

// The one sign-in screen for owners and staff: the staff login on the REST service first, the
// owner's Firebase sign-in second; it also sends password-reset e-mails and leads to sign-up.
class SignInScreen : public authui::Background {
    Q_OBJECT
public:
    explicit SignInScreen(QWidget* parent = nullptr);

    // The sign-in button.
    QCoro::Task<> _signIn();
    // The forgot-password button.
    QCoro::Task<> _forgotPasswordDialog();
    void _launchWhatsApp();
    void openWebsite();

    bool isLoading() const { return m_loading; }
    authui::FormField* emailField() const { return m_email; }
    authui::FormField* passwordField() const { return m_password; }
    authui::LoadingButton* signInButton() const { return m_signIn; }
    QPushButton* forgotPasswordButton() const { return m_forgot; }
    QPushButton* openNewAccountButton() const { return m_openNewAccount; }
    // Null while no support number is set.
    QPushButton* whatsAppButton() const { return m_whatsApp; }

signals:
    // Each attempt's end (loading cleared), for the screen's users and tests.
    void signInFinished();

private:
    void build();
    QWidget* _buildLoginCard(QWidget* parent);
    QWidget* _buildFooter(QWidget* parent);
    bool validate();
    void setLoading(bool loading);
    QCoro::Task<> resetPassword(QPointer<ForgotPasswordDialog> dialog);

    bool m_loading = false;
    QWidget* m_content = nullptr;
    authui::FormField* m_email = nullptr;
    authui::FormField* m_password = nullptr;
    authui::LoadingButton* m_signIn = nullptr;
    QPushButton* m_forgot = nullptr;
    QPushButton* m_openNewAccount = nullptr;
    QPushButton* m_whatsApp = nullptr;
};
