/*
 * Signs a user in by e-mail and password, and offers a password reset, a way to sign-up and
 * support links. build() creates the card and the footer and runs again on a language change, so
 * the widget members point to the newest widgets while m_loading carries over. _signIn() checks
 * the fields, marks the screen as loading, awaits the service and turns the outcome into the
 * "/home" route or a dialog. The coroutines hold QPointers because the screen or the reset dialog
 * can be deleted while they wait.
 */
#include "ui/shell/sign_in_screen.h"
#include "ui/widgets/reading_direction.h"

#include "ui/platform/dialog_runner.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/seams.h"
#include "core/settings.h"
#include "platform/firebase_auth.h"
#include "services/sign_in_service.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/auth_error_mapper.h"
#include "ui/widgets/error_dialog.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_screen_context.h"

#include <QCoroSignal>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kSignInSnackMs = 4000;
constexpr FaIconData kLockReset{0xf084};
const QColor kSignInRed(0xB7, 0x1C, 0x1C);

// A button that looks like a link. The text goes through mnemonicSafe() because QPushButton reads
// "&" as the mark of a shortcut key.
QPushButton* textButton(const QString& text, const QString& colour, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; font-weight: bold; border: none; background: transparent; "
                       "padding: 4px; } QPushButton:hover { text-decoration: underline; }")
            .arg(colour));
    return b;
}

// Keeps just the digits of the support number: "+00 123-456" becomes "00123456". The footer uses
// the result to decide whether there is a number at all, and _launchWhatsApp() appends it to the
// chat address.
QString supportDigits() {
    QString digits;
    for (const QChar c : Settings::instance().value(QStringLiteral("support_whatsapp")))
        if (c.isDigit()) digits += c;
    return digits;
}

} // namespace

// ---------------------------------------------------------------------------------------------

ForgotPasswordDialog::ForgotPasswordDialog(QWidget* context)
    : BackdropDialog(context) {
    setObjectName(QStringLiteral("forgotPasswordDialog"));
    setWindowTitle(trKey("forgot_password_q"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("forgotCard"));
    m_card->setAttribute(Qt::WA_StyledBackground);
    m_card->setMaximumWidth(420);
    m_card->setMinimumWidth(340);
    // The id selector limits the white background and the round corners to the card; without it
    // the rule would also reach the widgets inside.
    m_card->setStyleSheet(QStringLiteral("#forgotCard { background: white; border-radius: 20px; }"));
    outer->addWidget(m_card);

    auto* col = new QVBoxLayout(m_card);
    col->setContentsMargins(24, 24, 24, 20);
    col->setSpacing(14);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(kLockReset, 22, kSignInRed, m_card));
    titleRow->addWidget(authui::textLabel(trKey("forgot_password_q"), 18, true, QStringLiteral("#1E293B"), m_card), 1);
    col->addLayout(titleRow);

    m_email = new QLineEdit(m_card);
    m_email->setObjectName(QStringLiteral("resetEmailField"));
    m_email->setPlaceholderText(trKey("email_address"));
    // The placeholder disappears once something is typed, so the field also carries its name for
    // screen readers.
    m_email->setAccessibleName(trKey("email_address"));
    m_email->setMinimumHeight(40);
    col->addWidget(m_email);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = textButton(trKey("cancel"), QStringLiteral("#64748B"), m_card);
    m_cancel->setObjectName(QStringLiteral("resetCancel"));
    m_reset = new QPushButton(mnemonicSafe(trKey("reset")), m_card);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setCursor(Qt::PointingHandCursor);
    m_reset->setMinimumHeight(38);
    m_reset->setStyleSheet(
        QStringLiteral("QPushButton { background: #B71C1C; color: white; font-weight: bold; border: none;"
                       " border-radius: 10px; padding: 0 18px; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_reset);
    col->addLayout(buttons);
    // Cancel closes the dialog from here. Reset is left for the screen to connect, because the
    // dialog has to stay open while the request runs and after a failure.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_email->setFocus();
}

// ---------------------------------------------------------------------------------------------

SignInScreen::SignInScreen(QWidget* parent) : authui::Background(parent) {
    setObjectName(QStringLiteral("signInScreen"));
    // Installed here and not in build(), since a widget takes one layout and build() runs more
    // than once.
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    build();
}

void SignInScreen::build() {
    // The typed texts survive a rebuild (a language change); the screen's other state is its own.
    const QString email = m_email ? m_email->text() : QString();
    // Both texts must be read before the new card is made, because _buildLoginCard() points
    // m_email and m_password at new, empty fields. On the first run the pointers are null and the
    // texts stay empty.
    const QString password = m_password ? m_password->text() : QString();
    QPointer<SignInScreen> self(this);
    authui::AuthPage page(
        this, m_content, QStringLiteral("signInPage"),
        [self] {
            if (self) self->build();
        },
        0, 24);
    page.addCard(_buildLoginCard(page.page));
    page.addCard(_buildFooter(page.page));
    page.finish();

    m_email->setText(email);
    m_password->setText(password);
    // The button is new as well. If the language changes while a sign-in is running, this puts it
    // back into its loading state.
    m_signIn->setLoading(m_loading);
}

// Builds the card with the two fields and the buttons, and stores them in the members that
// validate(), _signIn() and the getters use. Each call overwrites the earlier pointers.
QWidget* SignInScreen::_buildLoginCard(QWidget* parent) {
    QFrame* card = authui::authCard(QStringLiteral("loginCard"), 360, 420, QStringLiteral("icon.png"), parent);
    // Relies on authCard() giving its frame a QVBoxLayout; another layout type there would make
    // this cast invalid.
    auto* col = static_cast<QVBoxLayout*>(card->layout());
    // Each field keeps a line for its message under it, which stands for most of the gap to the
    // next: the card stays as tall as before and the whole screen fits the window.
    col->setSpacing(6);
    auto* title = authui::textLabel(QStringLiteral("Quorvel Ridadi"), 26, true, QStringLiteral("#1E293B"), card);
    title->setAlignment(Qt::AlignCenter);
    col->addWidget(title);
    auto* subtitle = authui::textLabel(trKey("shop_login"), 14, false, QStringLiteral("#64748B"), card);
    subtitle->setAlignment(Qt::AlignCenter);
    col->addWidget(subtitle);

    m_email = new authui::FormField(trKey("email"), fa::envelope, false, card);
    m_email->setObjectName(QStringLiteral("emailField"));
    col->addWidget(m_email);
    m_password = new authui::FormField(trKey("password"), fa::lock, true, card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    col->addWidget(m_password);
    QPointer<SignInScreen> self(this);
    // Enter in the password field starts the same sign-in as the button. Pressing both does no
    // harm, as _signIn() returns at once while an attempt is running.
    connect(m_password->edit(), &QLineEdit::returnPressed, this, [self] {
        if (self) self->_signIn();
    });

    m_forgot = textButton(trKey("forgot_password_q"), QStringLiteral("#B71C1C"), card);
    m_forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    // The returned task is dropped on purpose: a QCoro task starts immediately and runs on to its
    // end without anyone holding it.
    connect(m_forgot, &QPushButton::clicked, this, [self] {
        if (self) self->_forgotPasswordDialog();
    });
    col->addWidget(m_forgot, 0, Qt::AlignRight);

    m_signIn = new authui::LoadingButton(trKey("sign_in"), card);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    connect(m_signIn, &QPushButton::clicked, this, [self] {
        if (self) self->_signIn();
    });
    col->addWidget(m_signIn);

    auto* newAccount = new QHBoxLayout;
    newAccount->addStretch(1);
    newAccount->addWidget(authui::textLabel(trKey("dont_have_account"), 13, false, QStringLiteral("#64748B"), card));
    m_openNewAccount = textButton(trKey("open_new_account"), QStringLiteral("#B71C1C"), card);
    m_openNewAccount->setObjectName(QStringLiteral("openNewAccountButton"));
    connect(m_openNewAccount, &QPushButton::clicked, this, [self] {
        // No navigator is found when the screen is shown outside one, and the click then does
        // nothing. After the replacement this screen is off the stack, so the lambda ends there.
        if (Navigator* nav = self ? Navigator::of(self) : nullptr)
            nav->pushReplacementNamed(QStringLiteral("/sign-up"));
    });
    newAccount->addWidget(m_openNewAccount);
    newAccount->addStretch(1);
    col->addLayout(newAccount);
    return card;
}

// Builds the lines under the card: the website link and the support box. The box's content depends
// on the settings as they are at this moment, so a changed support number appears with the next
// build().
QWidget* SignInScreen::_buildFooter(QWidget* parent) {
    auto* footer = new QWidget(parent);
    footer->setObjectName(QStringLiteral("signInFooter"));
    footer->setMaximumWidth(420);
    footer->setMinimumWidth(300);
    auto* col = new QVBoxLayout(footer);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* by = authui::textLabel(trKey("software_developed_by"), 13, false, QStringLiteral("white"), footer);
    by->setAlignment(Qt::AlignCenter);
    col->addWidget(by);
    auto* website = textButton(trKey("click_to_visit_website"), QStringLiteral("white"), footer);
    website->setObjectName(QStringLiteral("websiteLink"));
    QPointer<SignInScreen> self(this);
    connect(website, &QPushButton::clicked, this, [self] {
        if (self) self->openWebsite();
    });
    col->addWidget(website, 0, Qt::AlignHCenter);

    auto* box = new QFrame(footer);
    box->setObjectName(QStringLiteral("supportBox"));
    box->setStyleSheet(
        QStringLiteral("#supportBox { background: rgba(0,0,0,70); border-radius: 14px; }"));
    auto* boxCol = new QVBoxLayout(box);
    boxCol->setContentsMargins(16, 12, 16, 14);
    boxCol->setSpacing(10);
    auto* contact = authui::textLabel(trKey("support_whatsapp_contact"), 13, true, QStringLiteral("white"), box);
    contact->setAlignment(Qt::AlignCenter);
    boxCol->addWidget(contact);
    // Cleared first, because on a rebuild it still points to the previous button, and
    // whatsAppButton() promises null while no number is set.
    m_whatsApp = nullptr;
    const QString number = Settings::instance().value(QStringLiteral("support_whatsapp")).trimmed();
    // Tests the digits and not the raw text: a setting such as "none" is not empty but holds
    // nothing to dial, and so counts as not set.
    if (supportDigits().isEmpty()) {
        // No support number is set (the shipped default): say so instead of a button that
        // can only fail.
        auto* none = authui::textLabel(trKey("support_contact_not_configured"), 13, false, QStringLiteral("white"), box);
        none->setObjectName(QStringLiteral("supportNotConfigured"));
        none->setAlignment(Qt::AlignCenter);
        boxCol->addWidget(none);
    } else {
        // A button draws its text in the window's direction: the number is one left-to-right piece.
        m_whatsApp = new QPushButton(mnemonicSafe(readingdir::phoneNumber(number)), box);
        m_whatsApp->setObjectName(QStringLiteral("whatsAppButton"));
        m_whatsApp->setIcon(FaIcon::toIcon(fa::whatsapp, 18, Qt::white));
        m_whatsApp->setIconSize(QSize(18, 18));
        m_whatsApp->setCursor(Qt::PointingHandCursor);
        m_whatsApp->setMinimumHeight(42);
        // Minimum makes the width of the size hint the lower limit, so the layout does not squeeze
        // the number; the height stays fixed.
        m_whatsApp->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
        m_whatsApp->setStyleSheet(
            QStringLiteral("QPushButton { background: #25D366; color: white; font-weight: bold; font-size: 14px;"
                           " border: none; border-radius: 10px; padding: 8px 18px; }"
                           "QPushButton:hover { background: #1EBE5A; }"));
        connect(m_whatsApp, &QPushButton::clicked, this, [self] {
            if (self) self->_launchWhatsApp();
        });
        boxCol->addWidget(m_whatsApp, 0, Qt::AlignHCenter);
    }
    col->addWidget(box);
    return footer;
}

// Checks both fields before answering, so two empty fields show both messages at once. A filled
// field gets an empty error text, which replaces the message of an earlier attempt.
bool SignInScreen::validate() {
    // Only empty fields are refused: a field of blanks passes and is sent trimmed.
    const bool emailOk = !m_email->text().isEmpty();
    const bool passwordOk = !m_password->text().isEmpty();
    m_email->setError(emailOk ? QString() : trKey("enter_your_email"));
    m_password->setError(passwordOk ? QString() : trKey("enter_your_password"));
    return emailOk && passwordOk;
}

// The flag is kept beside the button's own state because the button is replaced on a rebuild;
// build() restores it from m_loading, and _signIn() uses it to refuse a second start.
void SignInScreen::setLoading(bool loading) {
    m_loading = loading;
    m_signIn->setLoading(loading);
}

// Runs one attempt from the field check to the outcome. The two early returns leave the loading
// state alone and do not emit signInFinished().
QCoro::Task<> SignInScreen::_signIn() {
    if (m_loading) co_return;
    if (!validate()) co_return;
    // Set before the first wait: up to here nothing suspends, so a second click cannot get in
    // between the test of m_loading and this call.
    setLoading(true);
    QPointer<SignInScreen> self(this);
    // A local of the coroutine, so it lives in the coroutine's frame and lasts through the wait
    // below.
    SignInService service;
    const SignInOutcome out = co_await service.signIn(m_email->text(), m_password->text());
    // The screen may have been deleted during the wait. From here on `this` and the members are
    // usable only if `self` is still set.
    if (!self) co_return;

    switch (out.kind) {
    case SignInOutcome::Kind::Staff:
    case SignInOutcome::Kind::Owner: {
        // The notice comes before the navigation, while this screen is still on the stack; the
        // replacement below removes it.
        WidgetScreenContext(this).showSnackBar(trKey(out.kind == SignInOutcome::Kind::Staff
                                                         ? trKeyNoop("staff_authenticated_success")
                                                         : trKeyNoop("owner_logged_in_success")),
                                               kSignInSnackMs, ScreenContext::Tone::Success);
        if (Navigator* nav = Navigator::of(this)) nav->pushReplacementNamed(QStringLiteral("/home"));
        break;
    }
    case SignInOutcome::Kind::Unverified: {
        // Built before the wait: g++ 12 cannot keep a braced list alive across co_await.
        QHash<QString, QString> args;
        args.insert(QStringLiteral("email"), out.email);
        const QString message = trKey("verify_email_msg", args);
        {
            // Made in its own statement: g++ 12 mishandles temporaries inside a co_await expression.
            auto shown = ErrorDialog::show(this, message, trKey("email_not_verified"));
            co_await std::move(shown);
        }
        QString error;
        // Uses the shared FirebaseAuth object and no member, so it also runs when the screen went
        // away during the dialog. A failure is just logged, and the attempt ends as usual.
        if (!FirebaseAuth::instance().signOut(&error))
            logLine(lcAuth, QStringLiteral("Non-blocking firebase signout note: ") + error);
        break;
    }
    case SignInOutcome::Kind::CannotSend:
        {
            // Made in its own statement: g++ 12 mishandles temporaries inside a co_await expression.
            auto shown = ErrorDialog::show(this, out.message, trKey("sign_in_not_possible"));
            co_await std::move(shown);
        }
        break;
    // Both kinds share one title; the outcome's own message tells them apart. CannotSend above
    // differs by its title.
    case SignInOutcome::Kind::Refused:
    case SignInOutcome::Kind::Failed:
        {
            // Made in its own statement: g++ 12 mishandles temporaries inside a co_await expression.
            auto shown = ErrorDialog::show(this, out.message, trKey("sign_in_blocked"));
            co_await std::move(shown);
        }
        break;
    // The texts fall back step by step: the mapped message, then the service's message, then a
    // fixed sentence. If the map gives no title and no message and the service says "timeout", the
    // dialog shows "Login Failed" with "timeout".
    case SignInOutcome::Kind::AuthError: {
        const auto mapped = AuthErrorMapper::map(out.code);
        QString title = mapped.value(QStringLiteral("title"));
        if (title.isEmpty()) title = QStringLiteral("Login Failed");
        QString message = mapped.value(QStringLiteral("message"));
        if (message.isEmpty()) message = out.message;
        if (message.isEmpty()) message = QStringLiteral("Authentication runtime error.");
        {
            // Made in its own statement: g++ 12 mishandles temporaries inside a co_await expression.
            auto shown = ErrorDialog::show(this, message, title);
            co_await std::move(shown);
        }
        break;
    }
    }
    // Needed again after the switch: the dialogs wait, and the replacement by "/home" can delete
    // the screen. In that case signInFinished() is not emitted.
    if (!self) co_return;
    setLoading(false);
    // Emitted after the flag is cleared, so a listener can start the next attempt directly from
    // its slot.
    emit signInFinished();
}

// Opens the reset dialog and waits until it has finished. Meanwhile each click on its reset button
// starts resetPassword() as a coroutine of its own, beside this one.
QCoro::Task<> SignInScreen::_forgotPasswordDialog() {
    const AwaitedDialog<ForgotPasswordDialog> dialog(new ForgotPasswordDialog(this));
    QPointer<SignInScreen> self(this);
    QPointer<ForgotPasswordDialog> shown(dialog.get());
    // The dialog is the context object, so the connection ends with it; the screen and the dialog
    // are both checked before use.
    connect(dialog->resetButton(), &QPushButton::clicked, dialog.get(), [self, shown] {
        if (self && shown) self->resetPassword(shown);
    });
    auto running = dialog.run();
    co_await std::move(running);
}

// Sends the reset e-mail and reports the result. The QPointer is taken by value so that the
// coroutine keeps its own copy after the calling lambda has returned.
QCoro::Task<> SignInScreen::resetPassword(QPointer<ForgotPasswordDialog> dialog) {
    // Used without a test because the caller has just made one and nothing has suspended since.
    // After the wait below it must be tested again.
    const QString email = dialog->emailField()->text().trimmed();
    // An empty or blank address sends nothing and leaves the dialog open.
    if (email.isEmpty()) co_return;
    QPointer<SignInScreen> self(this);
    const AuthResult sent = co_await FirebaseAuth::instance().sendPasswordResetEmail(email);
    if (sent.ok()) {
        // The user may have cancelled while the request was running; then no confirmation appears,
        // although the request succeeded.
        if (!dialog || !dialog->isVisible()) co_return;
        // Closed before the confirmation, which is shown over the screen and not over the dialog.
        // The screen itself is checked next, as it is needed as the parent.
        dialog->accept();
        if (!self) co_return;
        QHash<QString, QString> args;
        args.insert(QStringLiteral("email"), email);
        const QString message = trKey("verification_link_sent", args);
        {
            // Made in its own statement: g++ 12 mishandles temporaries inside a co_await expression.
            auto shown = ErrorDialog::show(this, message, trKey("reset_sent"));
            co_await std::move(shown);
        }
        co_return;
    }
    // On a failure the dialog is not closed, and the error is shown over it, so the address can be
    // corrected and sent again. The error code stands in when there is no message.
    if (!dialog) co_return;
    {
        // Made in its own statement: g++ 12 mishandles temporaries inside a co_await expression.
        auto shown = ErrorDialog::show(dialog, sent.message.isEmpty() ? sent.code : sent.message, trKey("error"));
        co_await std::move(shown);
    }
}

// Opens a chat with the support number by joining the configured base address and the digits.
void SignInScreen::_launchWhatsApp() {
    QString base = Settings::instance().value(QStringLiteral("whatsapp_chat_url"));
    // Trailing slashes go first, so that the join below has exactly one: "base//" with "123" gives
    // "base/123".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString digits = supportDigits();
    // The order matters: the launcher is called only when there are digits and a base. A missing
    // setting and a refusal by the launcher both end in the dialog below.
    const bool opened = !digits.isEmpty() && !base.isEmpty() &&
                        seams::launcher().openUrl(QUrl(base + QLatin1Char('/') + digits));
    if (!opened)
        ErrorDialog::show(this, QStringLiteral("Could not safely redirect user to WhatsApp portals."),
                          QStringLiteral("Error"));
}

// Opens the configured web site. Unlike _launchWhatsApp(), it reports a missing address or a
// refusal by the launcher in the log alone, with nothing shown to the user.
void SignInScreen::openWebsite() {
    const QString site = Settings::instance().value(QStringLiteral("website_url"));
    if (site.isEmpty()) {
        logLine(lcUi,
                QStringLiteral("Could not open website: ") + QStringLiteral("no web site address is set"));
        return;
    }
    if (!seams::launcher().openUrl(QUrl(site)))
        logLine(lcUi, QStringLiteral("Could not open website: ") +
                          QStringLiteral("the launcher could not open ") + site);
}
