/*
 * Builds the shop owner's registration form and carries a press of its button through to the end.
 * build() lays out the card and can run again on a language change, so what must outlive the
 * widgets is either read back from the old fields or kept in m_loading and m_termsAccepted. After
 * validate(), _onSignUpPressed() creates the account, writes the owner document and asks for the
 * verification e-mail, each step starting only if the one before it succeeded. The screen may be
 * destroyed during those waits, so the callbacks and the code after them reach it through a
 * QPointer.
 */
#include "ui/shell/sign_up_screen.h"

#include "core/localization.h"
#include "models/owner_user_document.h"
#include "platform/firebase_auth.h"
#include "platform/firestore_client.h"
#include "ui/shell/navigator.h"
#include "ui/shell/terms_and_conditions_screen.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kSignUpSnackMs = 4000;

// The text goes through mnemonicSafe because a QPushButton reads a single "&" as a keyboard
// shortcut mark, and translated text may contain one.
QPushButton* linkButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { color: #B71C1C; font-weight: bold; border: none; background: transparent;"
        " padding: 2px; text-decoration: underline; }"));
    return b;
}

} // namespace

SignUpScreen::SignUpScreen(QWidget* parent) : authui::Background(parent) {
    setObjectName(QStringLiteral("signUpScreen"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    build();
}

// Runs from the constructor with the field pointers still null, and again through the callback
// given to AuthPage. The old fields are read first, because the code below points the members at
// new ones.
void SignUpScreen::build() {
    // A rebuild (language change) keeps everything typed and ticked.
    QStringList texts;
    // The order must match the fields list at the end of build(), which puts the texts back by
    // position: index 3 is the e-mail in both.
    for (authui::FormField* f : {m_shopName, m_contact, m_address, m_email, m_password, m_confirm})
        texts << (f ? f->text() : QString());
    const bool passwordShown = m_password && m_password->isTextShown();
    const bool confirmShown = m_confirm && m_confirm->isTextShown();
    QPointer<SignUpScreen> self(this);
    authui::AuthPage page(
        this, m_content, QStringLiteral("signUpPage"),
        [self] {
            if (self) self->build();
        },
        -1, -1);
    QFrame* card = authui::authCard(QStringLiteral("signUpCard"), 420, 500, QStringLiteral("ico.png"), page.page);
    // The cast is unchecked: authCard must give the card a QVBoxLayout, or the form calls below
    // work on the wrong type.
    auto* form = static_cast<QVBoxLayout*>(card->layout());
    // Each field keeps a line for its message under it, which stands for most of the gap to the
    // next: the card stays about as tall as before.
    form->setSpacing(2);
    auto* title = authui::textLabel(trKey("create_shop_account"), 24, true, QStringLiteral("#1E293B"), card);
    title->setAlignment(Qt::AlignCenter);
    form->addWidget(title);
    auto* subtitle = authui::textLabel(trKey("register_shop_subtitle"), 14, false, QStringLiteral("#64748B"), card);
    subtitle->setAlignment(Qt::AlignCenter);
    form->addWidget(subtitle);

    m_shopName = new authui::FormField(trKey("shop_name"), fa::shop, false, card);
    m_shopName->setObjectName(QStringLiteral("shopNameField"));
    m_contact = new authui::FormField(trKey("contact_number"), authui::phone, false, card);
    m_contact->setObjectName(QStringLiteral("contactField"));
    auto* row1 = new QHBoxLayout;
    // Top alignment keeps the two inputs level even if the fields differ in height.
    row1->addWidget(m_shopName, 1, Qt::AlignTop);
    row1->addWidget(m_contact, 1, Qt::AlignTop);
    form->addLayout(row1);
    m_address = new authui::FormField(trKey("shop_address"), authui::mapMarker, false, card);
    m_address->setObjectName(QStringLiteral("addressField"));
    form->addWidget(m_address);
    m_email = new authui::FormField(trKey("email"), fa::envelope, false, card);
    m_email->setObjectName(QStringLiteral("emailField"));
    form->addWidget(m_email);
    m_password = new authui::FormField(trKey("password"), fa::lock, true, card);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_confirm = new authui::FormField(trKey("confirm_password"), fa::lock, true, card);
    m_confirm->setObjectName(QStringLiteral("confirmField"));
    auto* row2 = new QHBoxLayout;
    row2->addWidget(m_password, 1, Qt::AlignTop);
    row2->addWidget(m_confirm, 1, Qt::AlignTop);
    form->addLayout(row2);
    form->addWidget(_buildTermsAndConditions(card));

    m_signUp = new authui::LoadingButton(trKey("sign_up"), card);
    m_signUp->setObjectName(QStringLiteral("signUpButton"));
    // The returned task is not awaited; the end of an attempt is announced by signUpFinished.
    connect(m_signUp, &QPushButton::clicked, this, [self] {
        if (self) self->_onSignUpPressed();
    });
    form->addWidget(m_signUp);

    m_signInLink = new QPushButton(mnemonicSafe(trKey("already_have_account") + QLatin1Char(' ') + trKey("sign_in")), card);
    m_signInLink->setObjectName(QStringLiteral("signInLink"));
    m_signInLink->setFlat(true);
    m_signInLink->setCursor(Qt::PointingHandCursor);
    m_signInLink->setStyleSheet(
        QStringLiteral("QPushButton { color: #B71C1C; border: none; background: transparent; }"));
    connect(m_signInLink, &QPushButton::clicked, this, [self] {
        if (Navigator* nav = self ? Navigator::of(self) : nullptr)
            nav->pushNamedAndRemoveAll(QStringLiteral("/sign-in"));
    });
    form->addWidget(m_signInLink, 0, Qt::AlignHCenter);

    page.addCard(card);
    page.finish();

    const QList<authui::FormField*> fields{m_shopName, m_contact, m_address, m_email, m_password, m_confirm};
    // On the first build the saved texts are null strings, so the fields start empty.
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setText(texts.value(i));
    m_password->setTextShown(passwordShown);
    m_confirm->setTextShown(confirmShown);
    // A language change during a request makes a new button, which has to show the busy state
    // again.
    m_signUp->setLoading(m_loading);
}

QWidget* SignUpScreen::_buildTermsAndConditions(QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_termsBox = new authui::TickBox(QColor(0xB7, 0x1C, 0x1C), box);
    m_termsBox->setObjectName(QStringLiteral("termsBox"));
    // Set before toggled is connected, so restoring the tick after a rebuild does not run the
    // handler.
    m_termsBox->setChecked(m_termsAccepted);
    row->addWidget(m_termsBox);
    row->addWidget(authui::textLabel(trKey("i_agree_to_the"), 13, false, QStringLiteral("#334155"), box));
    m_termsLink = linkButton(trKey("terms_and_conditions"), box);
    m_termsLink->setObjectName(QStringLiteral("termsLink"));
    row->addWidget(m_termsLink);
    row->addStretch(1);
    col->addLayout(row);
    m_termsError = new FieldErrorLine(box);
    m_termsError->setObjectName(QStringLiteral("termsError"));
    m_termsError->setStyleSheet(QStringLiteral("color: #C62828; font-size: 12px; background: transparent;"));
    col->addWidget(m_termsError);

    QPointer<SignUpScreen> self(this);
    connect(m_termsBox, &QCheckBox::toggled, this, [self](bool on) {
        if (!self) return;
        // The flag and the line's check change together: a shown message goes once ticked.
        self->m_termsAccepted = on;
        if (on) self->m_termsError->setMessage({});
    });
    connect(m_termsLink, &QPushButton::clicked, this, [self] {
        if (Navigator* nav = self ? Navigator::of(self) : nullptr) nav->push(new TermsAndConditionsScreen);
    });
    return box;
}

// Checks the whole form in one pass instead of stopping at the first failing field, so the
// messages appear together; a field that passes has its old message cleared. Returns true only
// when all fields pass and the terms are ticked.
bool SignUpScreen::validate() {
    // "Empty" is no character at all: blanks are text, and the password's length counts them.
    auto check = [](authui::FormField* f, const char* key) {
        const bool ok = !f->text().isEmpty();
        f->setError(ok ? QString() : trKey(key));
        return ok;
    };
    bool ok = check(m_shopName, trKeyNoop("please_enter_shop_name"));
    // check() stands to the left of && so that it runs even when ok is already false; the other
    // way round, fields after the first failure would keep outdated messages.
    ok = check(m_contact, trKeyNoop("please_enter_contact_number")) && ok;
    ok = check(m_address, trKeyNoop("please_enter_shop_address")) && ok;
    ok = check(m_email, trKeyNoop("please_enter_email")) && ok;
    const QString password = m_password->text();
    // Empty and short passwords get different messages: "abcde" has 5 characters and is too short,
    // "abcdef" has 6 and passes.
    if (password.isEmpty())
        m_password->setError(trKey("please_enter_password"));
    else if (password.size() < 6)
        m_password->setError(trKey("password_min_length"));
    else
        m_password->setError(QString());
    ok = ok && !password.isEmpty() && password.size() >= 6;
    // Two empty fields count as the same, so an untouched form shows a message under the password
    // but none under its confirmation.
    const bool same = m_confirm->text() == password;
    m_confirm->setError(same ? QString() : trKey("passwords_do_not_match"));
    ok = ok && same;
    m_termsError->setMessage(m_termsAccepted ? QString() : trKey("must_accept_terms"));
    return ok && m_termsAccepted;
}

// The flag is kept beside the button's own state because it also blocks a second press and lets
// build() restore the look.
void SignUpScreen::setLoading(bool loading) {
    m_loading = loading;
    m_signUp->setLoading(loading);
}

// A press during a running attempt, or one that fails validation, returns without signUpFinished.
// Other attempts end by clearing the loading state and emitting it, unless the screen is gone by
// then.
QCoro::Task<> SignUpScreen::_onSignUpPressed() {
    if (m_loading) co_return;
    if (!validate()) co_return;
    setLoading(true);
    QPointer<SignUpScreen> self(this);
    // The form is read into locals before the first wait, so later typing, a rebuild or the loss
    // of the screen cannot change what is sent.
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text().trimmed();
    const OwnerDocumentWrite document =
        ownerdoc::signUp(m_email->text(), m_shopName->text(), m_contact->text(), m_address->text());
    auto snack = [self](const QString& text, bool error) {
        if (self)
            WidgetScreenContext(self).showSnackBar(
                text, kSignUpSnackMs, error ? ScreenContext::Tone::Error : ScreenContext::Tone::Success);
    };

    FirebaseAuth& auth = FirebaseAuth::instance();
    // These two choose the message at the end: an authentication error is shown in its own words,
    // a failed document write gets a prefix.
    QString failure;
    bool authError = false;
    // The steps up to the navigation do not need the screen, so the document is still written for
    // a new account whose screen has closed meanwhile.
    const AuthResult created = co_await auth.createUserWithEmailAndPassword(email, password);
    if (!created.ok()) {
        authError = true;
        failure = created.message;
    } else {
        Json data = document.fields;
        // The fields named here get Firestore's server timestamp marker, so the server's clock
        // sets their times and not this computer's.
        for (const QString& field : document.serverTimestamps)
            data[field.toStdString()] = FirestoreClient::serverTimestamp();
        // The new user's uid is the document id, which ties the document to the account; the
        // account therefore has to come first.
        const FirestoreResult written = co_await FirestoreClient::instance().setDocument(
            QString::fromLatin1(OwnerUserDocument::kCollection), created.user.uid, data,
            FirestoreClient::SetMode::Replace);
        if (!written.ok()) {
            failure = written.message.isEmpty() ? written.code : written.message;
        } else {
            // Shown once account and document both exist, before the e-mail is requested; if that
            // request fails, the error message below follows it.
            snack(trKey("sign_up_success_verify"), false);
            const AuthResult sent = co_await auth.sendEmailVerification();
            if (!sent.ok()) {
                authError = true;
                failure = sent.message;
            } else if (self) {
                // Clears the navigation stack, which may take this screen with it, hence the check
                // of self before anything else is touched.
                if (Navigator* nav = Navigator::of(self)) nav->pushNamedAndRemoveAll(QStringLiteral("/"));
            }
        }
    }
    if (!self) co_return;
    if (authError)
        snack(failure.isEmpty() ? QStringLiteral("Sign Up failed") : failure, true);
    else if (!failure.isEmpty())
        snack(QStringLiteral("Something went wrong: ") + failure, true);
    // Loading is cleared before the signal, so a listener that asks isLoading() gets false.
    // m_signUp is the current button here, even if build() replaced it during a wait.
    setLoading(false);
    emit signUpFinished();
}
