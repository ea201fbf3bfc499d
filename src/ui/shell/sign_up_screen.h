#pragma once

#include "ui/shell/auth_widgets.h"

#include <QCoroTask>

class QCheckBox;
class QLabel;
class QPushButton;

// Registers a new shop owner: a Firebase account, the whole owner document, the verification
// e-mail, then the session gate (which shows sign-in until the address is verified). Nothing
// goes to the REST service here.
class SignUpScreen : public authui::Background {
    Q_OBJECT
public:
    explicit SignUpScreen(QWidget* parent = nullptr);

    QCoro::Task<> _onSignUpPressed();

    bool isLoading() const { return m_loading; }
    bool termsAccepted() const { return m_termsAccepted; }
    authui::FormField* shopNameField() const { return m_shopName; }
    authui::FormField* contactField() const { return m_contact; }
    authui::FormField* addressField() const { return m_address; }
    authui::FormField* emailField() const { return m_email; }
    authui::FormField* passwordField() const { return m_password; }
    authui::FormField* confirmField() const { return m_confirm; }
    QCheckBox* termsBox() const { return m_termsBox; }
    QLabel* termsError() const { return m_termsError; }
    QPushButton* termsLink() const { return m_termsLink; }
    authui::LoadingButton* signUpButton() const { return m_signUp; }
    QPushButton* signInLink() const { return m_signInLink; }

signals:
    // Each attempt's end (loading cleared).
    void signUpFinished();

private:
    void build();
    QWidget* _buildTermsAndConditions(QWidget* parent);
    bool validate();
    void setLoading(bool loading);

    bool m_loading = false;
    bool m_termsAccepted = false;
    QWidget* m_content = nullptr;
    authui::FormField* m_shopName = nullptr;
    authui::FormField* m_contact = nullptr;
    authui::FormField* m_address = nullptr;
    authui::FormField* m_email = nullptr;
    authui::FormField* m_password = nullptr;
    authui::FormField* m_confirm = nullptr;
    QCheckBox* m_termsBox = nullptr;
    FieldErrorLine* m_termsError = nullptr;
    QPushButton* m_termsLink = nullptr;
    authui::LoadingButton* m_signUp = nullptr;
    QPushButton* m_signInLink = nullptr;
};
