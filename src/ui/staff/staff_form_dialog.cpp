/*
 * Builds the form that adds or edits a staff account and sends the result to the staff service.
 * Whether an existing row was passed decides the mode once for the whole dialog: labels, read-only
 * e-mail, initial ticks and which request goes out. A click on save runs a coroutine that
 * validates, checks the e-mail shape and the owner id, locks the buttons, then awaits the request.
 * The dialog can be gone when the answer comes, so the coroutine works on local copies while it
 * waits and looks at the dialog again only after a null check. Messages and the list reload go
 * back through the host callbacks.
 */
#include "ui/staff/staff_form_dialog.h"

#include "core/localization.h"
#include "core/log.h"
#include "services/staff_permissions.h"
#include "services/staff_service.h"
#include "ui/shell/auth_widgets.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/mnemonic_text.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QColor kStaffFormRed(0xD3, 0x2F, 0x2F);
} // namespace

StaffFormDialog::StaffFormDialog(QWidget* context, StaffFormHost host, std::optional<Json> existingStaff)
    : CardDialog(context, 640), m_host(std::move(host)), m_existing(std::move(existingStaff)) {
    setObjectName(QStringLiteral("staffFormDialog"));
    // Typed entries must not go with a stray click beside the card.
    setDismissible(false);
    const bool editing = m_existing.has_value();
    // In add mode this is an empty object, so the same reads below serve both modes and the fields
    // fall back to empty strings.
    const Json row = m_existing.value_or(Json::object());

    auto* head = new QHBoxLayout;
    head->setSpacing(12);
    auto* badge = new QWidget(card());
    badge->setObjectName(QStringLiteral("formBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setFixedSize(48, 48);
    badge->setStyleSheet(QStringLiteral("#formBadge { background: #FFEBEE; border-radius: 24px; }"));
    auto* badgeRow = new QVBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new FaIcon(editing ? fa::pencil : fa::userPlus, 20, kStaffFormRed, badge), 0, Qt::AlignCenter);
    head->addWidget(badge);
    auto* titles = new QVBoxLayout;
    QLabel* title = styledLabel(trKey(editing ? "edit_staff_details" : "add_new_staff"), 20, true,
                                QColor(0x1E, 0x29, 0x3B), card());
    title->setObjectName(QStringLiteral("staffFormTitle"));
    titles->addWidget(title);
    QLabel* hint = styledLabel(trKey("assign_roles_permissions_hint"), 13, false, QColor(0x6B, 0x72, 0x80), card());
    hint->setWordWrap(true);
    titles->addWidget(hint);
    head->addLayout(titles, 1);
    auto* close = new QPushButton(card());
    close->setObjectName(QStringLiteral("staffFormClose"));
    close->setIcon(FaIcon::toIcon(fa::times, 18, QColor(0x6B, 0x72, 0x80)));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(close, 0, Qt::AlignTop);
    cardLayout()->addLayout(head);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    m_name = new authui::FormField(trKey("staff_name"), fa::user, false, card());
    m_name->setObjectName(QStringLiteral("staffNameField"));
    m_phone = new authui::FormField(trKey("phone_number"), fa::phone, false, card());
    m_phone->setObjectName(QStringLiteral("staffPhoneField"));
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_email = new authui::FormField(trKey("email_address"), fa::envelope, false, card());
    m_email->setObjectName(QStringLiteral("staffEmailField"));
    // When editing, the address is shown but cannot be changed; validate() therefore skips its
    // field check, while save() still tests its format and sends it with the other details.
    m_email->edit()->setReadOnly(editing);
    m_password = new authui::FormField(trKey(editing ? "new_password_optional" : "login_password"), fa::lock, true,
                                       card());
    m_password->setObjectName(QStringLiteral("staffPasswordField"));
    m_name->setText(staff::member(row, "shop_name", QString()));
    m_email->setText(staff::member(row, "email", QString()));
    m_phone->setText(staff::member(row, "shop_contact_number", QString()));
    grid->addWidget(m_name, 0, 0);
    grid->addWidget(m_phone, 0, 1);
    grid->addWidget(m_email, 1, 0);
    grid->addWidget(m_password, 1, 1);
    cardLayout()->addLayout(grid);

    cardLayout()->addWidget(styledLabel(trKey("screen_access_permissions"), 14, true, QColor(0x1E, 0x29, 0x3B), card()));
    auto* box = new QWidget(card());
    box->setObjectName(QStringLiteral("permissionBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#permissionBox { background: #F9FAFB; border: 1px solid #E5E7EB; border-radius: 12px; }"));
    auto* boxGrid = new QGridLayout(box);
    boxGrid->setContentsMargins(12, 8, 12, 8);
    // The defaults stay in force for a new account and for an edited row that has no subscription
    // value. A stored subscription replaces them entirely, and a parse failure is only logged: the
    // form still opens with the set that fromSubscription returned.
    Json initial = StaffPermissionSet::defaults();
    if (editing && json::member(row, "subscription")) {
        bool ok = true;
        QString error;
        initial = StaffPermissionSet::fromSubscription(row["subscription"], &ok, &error);
        if (!ok) logLine(lcUi, QStringLiteral("Error parsing existing permissions"));
    }
    int i = 0;
    // The boxes come from the full permission list and not from the stored map, so a permission
    // the row does not mention still gets a box, unticked. Two boxes go on each line: the fifth
    // one, i = 4, lands in row 2, column 0.
    for (const auto& p : StaffPermissionSet::all()) {
        auto* check = new QCheckBox(mnemonicSafe(trKey(p.labelKey)), box);
        check->setObjectName(QStringLiteral("perm_") + QString::fromUtf8(p.name));
        // This property carries the untranslated permission name. permissionBox() and
        // permissions() both identify a box by it, so it must stay equal to the name used as key
        // in the permission map.
        check->setProperty("permissionName", QString::fromUtf8(p.name));
        check->setChecked(initial.value(p.name, false));
        check->setCursor(Qt::PointingHandCursor);
        boxGrid->addWidget(check, i / 2, i % 2);
        m_boxes << check;
        ++i;
    }
    cardLayout()->addWidget(box);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(trKey("cancel")), card());
    m_cancel->setObjectName(QStringLiteral("staffFormCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumHeight(44);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #374151; border: 1px solid #D1D5DB; "
                                           "border-radius: 10px; padding: 0 20px; }"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_save = new authui::LoadingButton(trKey(editing ? "update_details" : "save_staff"), card());
    m_save->setObjectName(QStringLiteral("staffFormSave"));
    m_save->setMinimumWidth(180);
    // The returned task is not kept: the coroutine starts at once and continues by itself after
    // each await.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_save);
    cardLayout()->addLayout(buttons);
}

// Compares the stored permission name, not the visible label, and gives null for a name that has
// no box.
QCheckBox* StaffFormDialog::permissionBox(const QString& name) const {
    for (QCheckBox* b : m_boxes)
        if (b->property("permissionName").toString() == name) return b;
    return nullptr;
}

QPushButton* StaffFormDialog::saveButton() const { return m_save; }

Json StaffFormDialog::permissions() const {
    Json out = Json::object();
    // Unticked boxes are written as false instead of being left out, so the map names each
    // permission on the form.
    for (QCheckBox* b : m_boxes) out[b->property("permissionName").toString().toStdString()] = b->isChecked();
    return out;
}

// Checks the four fields before deciding, so the user sees each problem at once and not one per
// attempt. fieldError() gives a translation key, or an empty string when the value passes; setting
// an empty error also clears the message of an earlier attempt. Only the password check is told
// about edit mode, where the field is labelled as optional.
bool StaffFormDialog::validate() {
    const bool editing = isEditing();
    const QString nameError = staff::fieldError(m_name->text(), false, false);
    const QString phoneError = staff::fieldError(m_phone->text(), false, false);
    const QString emailError = editing ? QString() : staff::fieldError(m_email->text(), false, false);
    const QString passwordError = staff::fieldError(m_password->text(), editing, true);
    m_name->setError(nameError.isEmpty() ? QString() : trKey(nameError));
    m_phone->setError(phoneError.isEmpty() ? QString() : trKey(phoneError));
    m_email->setError(emailError.isEmpty() ? QString() : trKey(emailError));
    m_password->setError(passwordError.isEmpty() ? QString() : trKey(passwordError));
    return nameError.isEmpty() && phoneError.isEmpty() && emailError.isEmpty() && passwordError.isEmpty();
}

// Keeps the flag, the spinner, the label and both buttons in step. Each way out of save() that
// leaves the form open after setSaving(true) must call this with false, or the form stays locked.
void StaffFormDialog::setSaving(bool saving) {
    m_saving = saving;
    m_save->setLoading(saving);
    m_save->setLabel(trKey(saving ? "saving" : (isEditing() ? "update_details" : "save_staff")));
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
}

QCoro::Task<void> StaffFormDialog::save() {
    // The flag stops a second run while a request is under way, which would otherwise send the
    // account twice.
    if (m_saving || !validate()) co_return;
    // Guards the use of members after the awaits: the pointer becomes null if the dialog is
    // destroyed while a request is pending.
    QPointer<StaffFormDialog> self(this);
    const QString email = m_email->text().trimmed();
    if (!staff::emailMatches(email)) {
        m_host.showMessage(trKey("invalid_email"), trKey("enter_correct_email_format"), true);
        co_return;
    }
    // A staff account without its owner link would belong to no shop: nothing is sent.
    if (m_host.ownerId.isEmpty()) {
        m_host.showMessage(trKey("action_failed"), trKey("staff_owner_missing"), true);
        co_return;
    }
    setSaving(true);
    const bool editing = isEditing();
    const Json row = m_existing.value_or(Json::object());
    // An edit keeps the date the account was created with, since the subscription text is rebuilt
    // as a whole and would otherwise carry today's date. A new account, or a row without
    // created_at, takes the current date.
    const QString joining = editing && json::has(row, "created_at") ? json::valueText(row["created_at"])
                                                                     : staff::joiningDateNow();
    const QString subscription = staff::subscriptionText(permissions(), joining);
    // Read before the first await, so the password change below can run without touching the field
    // again.
    const QString password = m_password->text().trimmed();

    ApiResponse failure;
    bool failed = false;
    bool detailsQueued = false;
    if (!editing) {
        Json body = staff::accountBody(m_host.ownerId, m_name->text(), email, m_phone->text(), subscription, password);
        auto request = staff::createAccount(std::move(body));
        const ApiResponse r = co_await std::move(request);
        if (!r.ok()) {
            failed = true;
            failure = r;
        }
    } else {
        // From here to the null check, nothing after an await may use a member. The id and
        // password are locals of the coroutine, so the second request can still go out when the
        // dialog has closed.
        const QString id = json::valueText(row["id"]);
        // The details go without a password; a new one has its own request below.
        Json body = staff::accountBody(m_host.ownerId, m_name->text(), email, m_phone->text(), subscription,
                                       std::nullopt);
        auto details = staff::updateAccount(id, std::move(body));
        const ApiResponse r = co_await std::move(details);
        if (!r.ok()) {
            failed = true;
            failure = r;
        } else {
            // A response that is ok but not from the server means the change was accepted offline,
            // which selects another success message at the end.
            detailsQueued = !r.fromServer();
            // The password request follows only when the details went through, and an empty field
            // sends none. If it fails, the whole save is reported as failed and the form stays
            // open; pressing save again sends the details once more, then the password.
            if (!password.isEmpty()) {
                auto change = staff::changePassword(id, password);
                const ApiResponse p = co_await std::move(change);
                if (!p.ok()) {
                    failed = true;
                    failure = p;
                }
            }
        }
    }
    if (!self) co_return;
    if (failed) {
        m_host.showMessage(trKey("action_failed"), staff::failureMessage(failure), true);
        setSaving(false);
        co_return;
    }
    // Copied before accept(), so the callbacks remain usable without reading m_host from a dialog
    // that has already closed.
    const StaffFormHost host = m_host;
    setSaving(false);
    accept();
    if (detailsQueued)
        host.showMessage(trKey("success"), trKey("staff_details_saved_offline"), false);
    else
        host.showMessage(trKey("success"),
                         trKey(editing ? "staff_details_updated_success" : "staff_account_created_success"), false);
    // The reload may be left unset, as calling an empty std::function would throw. showMessage has
    // no such test and must be set by whoever opens the form.
    if (host.reload) host.reload();
}
