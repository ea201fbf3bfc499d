/*
 * Builds a card with two pages, an e-mail form and a confirmation, both made up front in the
 * constructor. sendResetLink is the one step that moves from the first page to the second, and it
 * does so once validate returns an empty key. From then on m_sent keeps the form from being
 * submitted again, so the opener's callback runs at most once per dialog. Errors travel as
 * translation keys and become text just before they are shown.
 */
#include "ui/shop/forgot_password_dialog.h"
#include "ui/widgets/labeled_field.h"

#include "core/localization.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The same red is written out as #D32F2F in accentButton's style sheet, so a change of colour must
// be made in both places.
const QColor kForgotPasswordAccent(0xD3, 0x2F, 0x2F);

QPushButton* accentButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; font-weight: bold; border: none; "
                                    "border-radius: 10px; padding: 0 20px; } QPushButton:hover { background: #B71C1C; }"));
    return b;
}

// Hands back the label it was given, so a call can wrap styledLabel right inside addWidget.
QLabel* forgotPasswordCentred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

} // namespace

namespace profileui {

QString ForgotPasswordDialog::validate(const QString& email) {
    if (email.isEmpty()) return QStringLiteral("please_enter_email");
    static const QRegularExpression pattern(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    if (!pattern.match(email).hasMatch()) return QStringLiteral("enter_valid_email");
    return {};
}

ForgotPasswordDialog::ForgotPasswordDialog(QWidget* context, std::function<void(const QString&)> send)
    : CardDialog(context, 400), m_send(std::move(send)) {
    setObjectName(QStringLiteral("forgotPasswordDialog"));
    m_pages = new QStackedWidget(card());
    cardLayout()->addWidget(m_pages);

    // The e-mail form.
    auto* form = new QWidget(m_pages);
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    col->addWidget(new FaIcon(fa::lock, 40, kForgotPasswordAccent, form), 0, Qt::AlignHCenter);
    col->addWidget(forgotPasswordCentred(styledLabel(trKey("forgot_password_q"), 20, true, kForgotPasswordAccent, form)));
    col->addWidget(forgotPasswordCentred(styledLabel(trKey("reset_password_instructions"), 14, false, QColor(0x4B, 0x55, 0x63), form)));
    auto* fieldRow = new QHBoxLayout;
    fieldRow->addWidget(new FaIcon(fa::envelope, 18, QColor(0x75, 0x75, 0x75), form));
    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("resetEmailField"));
    m_email->setPlaceholderText(trKey("email_address"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setMinimumHeight(40);
    fieldRow->addWidget(m_email, 1);
    col->addLayout(fieldRow);
    m_error = new FieldErrorLine(form);
    m_error->setObjectName(QStringLiteral("resetEmailError"));
    m_error->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; background: transparent;").arg(kForgotPasswordAccent.name()));
    col->addWidget(m_error);
    QPushButton* sendButton = accentButton(trKey("send_reset_link"), form);
    sendButton->setObjectName(QStringLiteral("sendResetLinkButton"));
    connect(sendButton, &QPushButton::clicked, this, &ForgotPasswordDialog::sendResetLink);
    connect(m_email, &QLineEdit::returnPressed, this, &ForgotPasswordDialog::sendResetLink);
    col->addWidget(sendButton);
    auto* cancel = new QPushButton(mnemonicSafe(trKey("cancel")), form);
    cancel->setObjectName(QStringLiteral("resetCancelButton"));
    cancel->setFlat(true);
    cancel->setCursor(Qt::PointingHandCursor);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    col->addWidget(cancel, 0, Qt::AlignHCenter);
    // Pages are numbered in the order they are added: the form must come first to be page 0, the
    // one shown at the start, and the confirmation becomes page 1, the index sendResetLink
    // switches to.
    m_pages->addWidget(form);

    // The confirmation.
    auto* done = new QWidget(m_pages);
    auto* dcol = new QVBoxLayout(done);
    dcol->setContentsMargins(0, 0, 0, 0);
    dcol->setSpacing(12);
    dcol->addWidget(new FaIcon(fa::checkCircle, 48, kForgotPasswordAccent, done), 0, Qt::AlignHCenter);
    dcol->addWidget(forgotPasswordCentred(styledLabel(trKey("email_sent"), 20, true, kForgotPasswordAccent, done)));
    QLabel* msg = forgotPasswordCentred(styledLabel(trKey("password_reset_sent_msg"), 14, false, QColor(0x4B, 0x55, 0x63), done));
    msg->setObjectName(QStringLiteral("resetSentMessage"));
    dcol->addWidget(msg);
    QPushButton* ok = accentButton(trKey("ok"), done);
    ok->setObjectName(QStringLiteral("resetOkButton"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    dcol->addWidget(ok);
    m_pages->addWidget(done);
}

void ForgotPasswordDialog::sendResetLink() {
    // The Enter key and the button both lead here, so a repeated press must not send twice.
    if (m_sent) return;
    const QString typed = m_email->text();
    const QString error = validate(typed);
    if (!error.isEmpty()) {
        m_error->setMessage(trKey(error));
        return;
    }
    m_error->setMessage({});
    // The flag and the page change come before the callback, so the dialog is already in its final
    // state whatever the callback does.
    m_sent = true;
    m_pages->setCurrentIndex(1);
    // Calling an empty std::function would throw, so a dialog opened without a send step just
    // confirms.
    if (m_send) m_send(typed);
}

} // namespace profileui
