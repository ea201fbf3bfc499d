/*
 * Shows a title, a notice and a language selector, with a button to sign-up on the sign-in kind
 * only. The constructor makes the outer layout once; build() fills it and runs again from the
 * selector's callback, so that the texts are looked up in the new language.
 */
#include "ui/shell/sign_in_placeholder.h"

#include "core/localization.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/language_selector_dropdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

SignInPlaceholder::SignInPlaceholder(Kind kind, QWidget* parent) : QWidget(parent), m_kind(kind) {
    setObjectName(kind == Kind::SignIn ? QStringLiteral("signInScreen") : QStringLiteral("signUpScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    build();
}

void SignInPlaceholder::build() {
    // The selector whose callback runs build() is a child of the old content, so deleting it at
    // once would destroy the caller in mid-call. Until the deferred deletion, hiding it keeps it
    // out of sight and out of the layout's space.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* col = new QVBoxLayout(m_content);
    col->setContentsMargins(24, 16, 24, 24);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    QPointer<SignInPlaceholder> self(this);
    top->addWidget(new LanguageSelectorDropdown(false, [self] {
        if (self) self->build();
    }, m_content));
    col->addLayout(top);
    col->addStretch(1);
    auto* title = new QLabel(m_kind == Kind::SignIn ? trKey("sign_in_title") : trKey("sign_up_title"), m_content);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont f = title->font();
    f.setPixelSize(28);
    f.setBold(true);
    title->setFont(f);
    col->addWidget(title);
    auto* note = new QLabel(trKey("screen_not_available"), m_content);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: #64748B;"));
    col->addWidget(note);
    if (m_kind == Kind::SignIn) {
        auto* toSignUp = new QPushButton(trKey("sign_up_title"), m_content);
        toSignUp->setObjectName(QStringLiteral("toSignUp"));
        connect(toSignUp, &QPushButton::clicked, this, [self] {
            // The replacement takes this screen off the stack, so nothing may use it afterwards.
            if (Navigator* nav = self ? Navigator::of(self) : nullptr) nav->pushReplacementNamed(QStringLiteral("/sign-up"));
        });
        col->addWidget(toSignUp, 0, Qt::AlignHCenter);
    }
    // With the stretch of 1 above, spare height splits one to two: of 300 pixels, 100 go above the
    // text and 200 below.
    col->addStretch(2);
    layout()->addWidget(m_content);
}
