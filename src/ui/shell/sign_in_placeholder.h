#pragma once

#include <QWidget>

// Stands in for the sign-in and sign-up screens until they are part of the build: the page's
// title, the language choice at the top right, and (for sign-in) a way to the sign-up page.
class SignInPlaceholder : public QWidget {
    Q_OBJECT
public:
    enum class Kind { SignIn, SignUp };
    explicit SignInPlaceholder(Kind kind, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }

private:
    void build();
    Kind m_kind;
    QWidget* m_content = nullptr;
};
