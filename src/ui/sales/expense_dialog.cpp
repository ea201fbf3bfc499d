/*
 * Builds a modal entry form in code and runs its save as a coroutine. A press of the save button
 * takes a hold from the guard, checks both fields, reads the stored user id, and only then builds
 * a record and posts it. Each failed step writes to one of the three error lines and returns with
 * the dialog still open and the inputs untouched. A stored outcome is announced through saved,
 * after which the dialog accepts itself.
 */
#include "ui/sales/expense_dialog.h"

#include "core/api_service.h"
#include "core/date_format.h"
#include "core/localization.h"
#include "core/seams.h"
#include "models/sale_record.h"
#include "services/sales_desk.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/mnemonic_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace {

// A check's message on a line that keeps its room: the fields and buttons below never move.
FieldErrorLine* errorLabel(QWidget* parent, const char* name) {
    auto* l = new FieldErrorLine(parent);
    l->setObjectName(QLatin1String(name));
    l->setStyleSheet(QStringLiteral("color: #C62828; font-size: 12px; background: transparent;"));
    return l;
}

} // namespace

ExpenseDialog::ExpenseDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("expenseDialog"));
    setModal(true);
    setWindowTitle(trKey("record_shop_expense"));
    setMinimumWidth(440);
    // Created before the save button is connected, because save() uses the guard without a null
    // check.
    m_guard = new SaveGuard(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 18);
    col->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    auto* badge = new QLabel(this);
    badge->setFixedSize(40, 40);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: #FFEBEE; border-radius: 20px;"));
    badge->setPixmap(FaIcon::pixmap(FaIconData{0xf0d6}, 18, QColor(0xB7, 0x1C, 0x1C), devicePixelRatioF()));
    titleRow->addWidget(badge);
    titleRow->addWidget(styledLabel(trKey("record_shop_expense"), 18, true, QColor(0x1e, 0x29, 0x3b), this), 1);
    col->addLayout(titleRow);
    auto* help = styledLabel(trKey("expense_help"), 12, false, QColor(0x64, 0x74, 0x8B), this);
    help->setWordWrap(true);
    col->addWidget(help);

    const QString fieldStyle = QStringLiteral("QLineEdit { background: #F1F5F9; border: 1px solid #E2E8F0; border-radius: 8px;"
                                              " padding: 8px 10px; }");
    col->addWidget(styledLabel(trKey("expense_description"), 12, true, QColor(0x33, 0x41, 0x55), this));
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("expenseDescription"));
    m_description->setPlaceholderText(trKey("expense_hint"));
    m_description->setStyleSheet(fieldStyle);
    col->addWidget(m_description);
    m_descriptionError = errorLabel(this, "descriptionError");
    col->addWidget(m_descriptionError);

    col->addWidget(styledLabel(trKey("amount_paid"), 12, true, QColor(0x33, 0x41, 0x55), this));
    m_amount = new QLineEdit(this);
    m_amount->setObjectName(QStringLiteral("expenseAmount"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountfield::typingReplacesZero(m_amount);
    // Both rules select QLineEdit, so they cascade: the background, border and padding of
    // fieldStyle stay, and this one adds only the colour and the font.
    m_amount->setStyleSheet(fieldStyle + QStringLiteral(" QLineEdit { color: #B71C1C; font-size: 20px; font-weight: bold; }"));
    col->addWidget(m_amount);
    m_amountError = errorLabel(this, "amountError");
    col->addWidget(m_amountError);
    m_formError = errorLabel(this, "formError");
    col->addWidget(m_formError);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(trKey("cancel")), this);
    m_cancel->setObjectName(QStringLiteral("expenseCancel"));
    m_save = new QPushButton(mnemonicSafe(trKey("save_expense")), this);
    m_save->setObjectName(QStringLiteral("expenseSave"));
    // As the default button of a QDialog, it is also pressed by Enter in either line edit, so the
    // keyboard reaches save() by the same path as a click.
    m_save->setDefault(true);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #2E7D32; color: white; border-radius: 8px; padding: 8px 18px;"
                                         " font-weight: bold; } QPushButton:disabled { background: #A5D6A7; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    col->addLayout(buttons);
    m_guard->addControl(m_save);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The returned task is dropped here, yet the coroutine runs on after its first suspension.
    // Nobody awaits it, so save() itself must cope with the dialog going away.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
}

QCoro::Task<> ExpenseDialog::save() {
    // From the first press until the answer: a second press posts nothing.
    auto hold = m_guard->take();
    // A refused press leaves before the scope guard below exists, so it emits no saveFinished.
    if (!hold) co_return;
    QPointer<ExpenseDialog> self(this);
    // Covers every later exit, early returns included. Locals are destroyed in reverse order, so
    // the signal goes out while the hold is still taken, and after saved and accept() on success.
    const auto finished = qScopeGuard([self] {
        if (self) emit self->saveFinished();
    });
    // The two field errors are rewritten on each press, but this line is set only on failure, so
    // an old message would otherwise stay beside a new attempt.
    m_formError->setMessage({});
    const QString description = m_description->text();
    const std::optional<double> amount = salesdesk::expenseAmount(m_amount->text());
    // Both messages are set before the return below, so two bad fields are reported in one press.
    // An empty string clears the line of a field that now passes.
    m_descriptionError->setMessage(description.isEmpty() ? trKey("please_state_expense") : QString());
    m_amountError->setMessage(amount ? QString() : trKey("enter_valid_amount"));
    if (description.isEmpty() || !amount) co_return;

    const Json userId = sale::storedUserId();
    if (userId.is_null()) {
        // An expense without its shop would reach nobody's books.
        m_formError->setMessage(trKey("expense_needs_account"));
        co_return;
    }
    const qint64 nowMs = seams::clock().nowMs();
    // The amount can be dereferenced because the return above has already turned away an empty
    // optional.
    const Json record = sale::expenseRecord(userId, sale::expenseSerial(nowMs), description.trimmed(), *amount,
                                            PreciseDateTime::now());
    auto post = ApiService::instance().post(ApiService::instance().baseUrl() + QStringLiteral("/api/sales"), record);
    const ApiResponse response = co_await std::move(post);
    // The dialog may have been destroyed while the request was under way. No member may be touched
    // before this check.
    if (!self) co_return;
    SaveTexts texts{trKey("expense_logged"), trKey("expense_queued"), QString(), QString()};
    const SaveFeedback feedback = describeSave(response, texts);
    if (!feedback.stored()) {
        m_formError->setMessage(feedback.message.isEmpty() ? feedback.text : feedback.message);
        co_return;
    }
    // Directly connected slots run here with the dialog still open. They must not delete it
    // outright, since accept() is called on it next.
    emit saved(feedback);
    accept();
}
