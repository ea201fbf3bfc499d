/*
 * Builds the repair job form and carries it through loading a serial, editing and saving. What the
 * user types lives in TextCells shown by the fields, and a change of the total or the advance
 * works the balance out again. showEvent starts _loadSerial, which fills m_serial and the chip;
 * _submitForm checks the fields, takes the save guard, sends currentFields() and then either
 * reports an edit as done or empties the form and loads the next serial. The coroutines look at a
 * QPointer after each wait, since the form can be closed meanwhile.
 */
#include "ui/repairs/repairing_customer_form.h"

#include "core/localization.h"
#include "core/seams.h"
#include "core/text_cell.h"
#include "services/provisional_serial.h"
#include "services/repairing_service.h"
#include "services/typed_number.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/widget_screen_context.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {
constexpr FaIconData kPerson{0xf007};
constexpr FaIconData kScale{0xf24e};
constexpr FaIconData kCheckCircle{0xf058};

// The returned check keeps labelKey as a bare pointer, so callers pass string literals. The key is
// translated when the check fails, which gives the message in the language of that moment. Blanks
// do not count as input: "   " fails like an empty text.
std::function<std::optional<QString>(const QString&)> requiredAs(const char* labelKey) {
    // The message of an empty required field is the field's own label.
    return [labelKey](const QString& text) -> std::optional<QString> {
        if (text.trimmed().isEmpty()) return trKey(labelKey);
        return std::nullopt;
    };
}

// An amount may be left empty; what is typed must read as a number of 0 or more, so that no
// record carries a total or an advance that its readers would take as 0.
std::optional<QString> amountCheck(const QString& text) {
    // Blanks alone count as an empty amount and pass.
    const QString typed = text.trimmed();
    if (typed.isEmpty() || readTypedDecimal(typed)) return std::nullopt;
    return trKey("please_enter_valid_amount");
}

// Hands the row's layout back through layoutOut, because applySizeClass() later turns the pair
// into a column on small screens and needs the layout for that.
QWidget* pairRow(QBoxLayout** layoutOut, QWidget* first, QWidget* second) {
    auto* w = new QWidget;
    auto* l = new QBoxLayout(QBoxLayout::LeftToRight, w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(12);
    l->addWidget(first, 1);
    l->addWidget(second, 1);
    *layoutOut = l;
    return w;
}

// The widget across the middle of a row: as wide as the row allows up to its maximum width.
QWidget* centered(QWidget* w) {
    // The stretches 1 : 1000 : 1 give the widget nearly the whole row until its maximum width
    // stops it; the rest is then shared by both sides. In a row of 1002 pixels a card limited to
    // 650 gets 650, with 176 left on each side.
    auto* row = new QWidget;
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addStretch(1);
    l->addWidget(w, 1000);
    l->addStretch(1);
    return row;
}

} // namespace

RepairingCustomerForm::RepairingCustomerForm(repair::FormInputs inputs, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("repairingCustomerForm"));
    // The cells take the user's changes while m_inputs keeps the values the form was opened with;
    // a save is given both.
    m_name = new TextCell(m_inputs.name, this);
    m_whatsapp = new TextCell(m_inputs.whatsapp, this);
    m_remarks = new TextCell(m_inputs.remarks, this);
    m_total = new TextCell(m_inputs.total, this);
    m_advance = new TextCell(m_inputs.advance, this);
    m_balance = new TextCell(m_inputs.balance, this);

    // The clock is read once for both dates, so that a form opened around midnight cannot base
    // them on different days.
    const QDateTime now = seams::clock().now();
    m_date = m_inputs.date.isEmpty() ? repair::todayText(now) : repair::normalizeDate(m_inputs.date, now.date());
    m_dueDate =
        m_inputs.dueDate.isEmpty() ? repair::deliveryDefaultText(now) : repair::normalizeDate(m_inputs.dueDate, now.date());
    // Each date is held twice: the string is what gets saved, the cell is what the field shows.
    // Whoever changes one must change the other.
    m_dateCell = new TextCell(m_date, this);
    m_dueDateCell = new TextCell(m_dueDate, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(14);

    // The customer card.
    auto* customer = new QWidget;
    auto* cl = new QVBoxLayout(customer);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(10);
    auto* nameField = buildTextField(m_name, QStringLiteral("table_name"), kPerson,
                                     TextFieldOptions().checkedBy(requiredAs("table_name")));
    nameField->setObjectName(QStringLiteral("repairName"));
    auto* whatsappField = buildTextField(m_whatsapp, QStringLiteral("whatsapp"), fa::phone,
                                         TextFieldOptions().checkedBy(requiredAs("whatsapp")));
    whatsappField->setObjectName(QStringLiteral("repairWhatsapp"));
    whatsappField->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_remarksEdit = new QPlainTextEdit;
    m_remarksEdit->setObjectName(QStringLiteral("repairRemarks"));
    m_remarksEdit->setPlainText(m_remarks->text());
    m_remarksEdit->setTabChangesFocus(true);
    // Room for two lines of text and 22 pixels around them: a line spacing of 17 gives 17 * 2 + 22
    // = 56.
    m_remarksEdit->setFixedHeight(m_remarksEdit->fontMetrics().lineSpacing() * 2 + 22);
    connect(m_remarksEdit, &QPlainTextEdit::textChanged, this,
            [this] { m_remarks->setText(m_remarksEdit->toPlainText()); });
    // The way back, for changes made to the cell in code, such as the reset after a save. The
    // comparison ends the round trip between cell and editor; without it each keystroke would set
    // the whole text again and throw the cursor to the start.
    connect(m_remarks, &TextCell::textChanged, this, [this](const QString& text) {
        if (m_remarksEdit->toPlainText() != text) m_remarksEdit->setPlainText(text);
    });
    auto* remarksField = new LabeledField(QStringLiteral("repairing_details"), m_remarksEdit);
    LabeledField::applyInputStyle(m_remarksEdit);
    cl->addWidget(nameField);
    cl->addWidget(whatsappField);
    cl->addWidget(remarksField);
    m_customerCard = buildSection(customer, QStringLiteral("customer_info_title"));
    m_customerCard->setObjectName(QStringLiteral("repairCustomerCard"));

    // The payment card.
    auto* payment = new QWidget;
    auto* pl = new QVBoxLayout(payment);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->setSpacing(10);
    auto* totalField =
        buildTextField(m_total, QStringLiteral("table_amount"), fa::money, TextFieldOptions().asAmount().checkedBy(amountCheck));
    totalField->setObjectName(QStringLiteral("repairTotal"));
    auto* advanceField =
        buildTextField(m_advance, QStringLiteral("advance"), fa::creditCard, TextFieldOptions().asAmount().checkedBy(amountCheck));
    advanceField->setObjectName(QStringLiteral("repairAdvance"));
    for (auto* f : {totalField, advanceField}) f->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* balanceField = buildTextField(m_balance, QStringLiteral("balance"), kScale, TextFieldOptions().withHint({}));
    balanceField->setObjectName(QStringLiteral("repairBalance"));
    balanceField->edit()->setReadOnly(true);
    // Worked out, not typed: it is read beside its label, where reading starts.
    readingdir::keepAtReadingStart(balanceField->edit());
    auto* dateField = buildTextField(m_dateCell, QStringLiteral("date"), fa::calendar, TextFieldOptions::tapOnly());
    dateField->setObjectName(QStringLiteral("repairDate"));
    auto* dueField = buildTextField(m_dueDateCell, QStringLiteral("delivery"), fa::truck, TextFieldOptions::tapOnly());
    dueField->setObjectName(QStringLiteral("repairDueDate"));
    pl->addWidget(pairRow(&m_amountsRow, totalField, advanceField));
    pl->addWidget(balanceField);
    pl->addWidget(pairRow(&m_datesRow, dateField, dueField));
    m_paymentCard = buildSection(payment, QStringLiteral("payment_details"));
    m_paymentCard->setObjectName(QStringLiteral("repairPaymentCard"));

    // _submitForm() and resetAfterNewJob() look their fields up by these names and use the result
    // unchecked, so a renamed key here must be renamed there too.
    m_fields = {{QStringLiteral("name"), nameField},        {QStringLiteral("whatsapp"), whatsappField},
                {QStringLiteral("total"), totalField},      {QStringLiteral("advance"), advanceField},
                {QStringLiteral("balance"), balanceField},  {QStringLiteral("date"), dateField},
                {QStringLiteral("due_date"), dueField}};

    m_submit = new QPushButton;
    m_submit->setObjectName(QStringLiteral("repairSubmit"));
    m_submit->setCursor(Qt::PointingHandCursor);
    // Icon and text together in the middle, in either reading direction (the button's own icon
    // drifts away from its text in a wide right-to-left button).
    auto* inner = new QHBoxLayout(m_submit);
    inner->setContentsMargins(12, 0, 12, 0);
    inner->setSpacing(8);
    auto* submitIcon = new FaIcon(kCheckCircle, 16, Qt::white, m_submit);
    auto* submitText = new QLabel(m_submit);
    submitText->setObjectName(QStringLiteral("repairSubmitText"));
    submitText->setStyleSheet(QStringLiteral("color:white; font-weight:700; font-size:15px; background:transparent;"));
    for (QWidget* w : {static_cast<QWidget*>(submitIcon), static_cast<QWidget*>(submitText)})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    inner->addStretch(1);
    inner->addWidget(submitIcon);
    inner->addWidget(submitText);
    inner->addStretch(1);
    m_submit->setMinimumHeight(44);
    m_submit->setStyleSheet(QStringLiteral(
        "QPushButton { background:#b71c1c; color:white; font-weight:700; font-size:15px; border:none; border-radius:10px;"
        " padding:8px 24px; } QPushButton:disabled { background:#9e9e9e; }"));
    // One guard covers the whole save: _submitForm() refuses to start while it is busy, and
    // isSaving() reports its state.
    m_guard = new SaveGuard(this);
    m_guard->addControl(m_submit);

    column->addWidget(centered(m_customerCard));
    column->addWidget(centered(m_paymentCard));
    column->addWidget(centered(m_submit));
    column->addStretch(1);

    // The balance follows the amounts as they are typed; at start it shows its input. A completed
    // job has been paid in full: its balance stays 0 whatever its amounts read.
    const auto followAmounts = [this] {
        const bool paid = m_inputs.isEdit && m_inputs.status == QLatin1String("completed");
        m_balance->setText(paid ? QStringLiteral("0") : repair::calculateBalance(m_total->text(), m_advance->text()));
    };
    // Connected only after the cells got their first texts, so opening a stored job does not
    // replace its balance with a newly calculated one.
    connect(m_total, &TextCell::textChanged, this, followAmounts);
    connect(m_advance, &TextCell::textChanged, this, followAmounts);
    connect(dateField, &FormTextField::tapped, this, [this] { _selectDate(false); });
    connect(dueField, &FormTextField::tapped, this, [this] { _selectDate(true); });
    connect(m_submit, &QPushButton::clicked, this, [this] { _submitForm(); });
    // Return submits from the typed single-line fields. In the remarks it starts a new line, as
    // usual in a multi-line editor.
    for (auto* f : {nameField, whatsappField, totalField, advanceField})
        connect(f->edit(), &QLineEdit::returnPressed, this, [this] { _submitForm(); });

    // The button's label gets its text nowhere else. As the button itself has no text, its
    // accessible name is set from the label.
    onLanguageChanged(this, [this, submitText] {
        submitText->setText(trKey("submit"));
        m_submit->setAccessibleName(submitText->text());
        updateSerialChip();
    });
    applySizeClass();
}

bool RepairingCustomerForm::isSaving() const { return m_guard->isBusy(); }

QString RepairingCustomerForm::balanceText() const { return m_balance->text(); }

QLabel* RepairingCustomerForm::serialChip() const { return m_customerCard->serialPill(); }

// Null for a name that is not in the map.
FormTextField* RepairingCustomerForm::field(const QString& name) const { return m_fields.value(name); }

// The window's width can be known here, which it was not at construction, so the size class is
// worked out again. The serial is asked for on the first show only: a form that is hidden and
// shown again keeps the one it has, and a form never shown asks for none.
void RepairingCustomerForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applySizeClass();
    if (m_serialStarted) return;
    m_serialStarted = true;
    // After the first frame.
    QTimer::singleShot(0, this, [this] { _loadSerial(); });
}

void RepairingCustomerForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applySizeClass();
}

// Goes by the width of the whole window, not of the form, which may share the window with the
// figures panel. Small stacks the paired fields and lifts the width limits; Medium limits the
// cards to 500 and the button to 350, any other class to 650 and 400.
void RepairingCustomerForm::applySizeClass() {
    const QWidget* top = window();
    m_size = repair::screenSizeFor(top ? top->width() : width());
    const bool small = m_size == repair::ScreenSize::Small;
    const auto direction = small ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    m_amountsRow->setDirection(direction);
    m_datesRow->setDirection(direction);
    const int cardMax = small ? QWIDGETSIZE_MAX : m_size == repair::ScreenSize::Medium ? 500 : 650;
    const int submitMax = small ? QWIDGETSIZE_MAX : m_size == repair::ScreenSize::Medium ? 350 : 400;
    for (auto* card : {static_cast<QWidget*>(m_customerCard), static_cast<QWidget*>(m_paymentCard)})
        card->setMaximumWidth(cardMax);
    m_submit->setMaximumWidth(submitMax);
}

// The "R-" belongs to the chip's text alone: m_serial holds 57 where the chip shows R-57, and it
// is handed to the save without the prefix.
void RepairingCustomerForm::updateSerialChip() {
    m_customerCard->setPillText(
        m_loadingSerial ? trKey("loading_serial")
                        : trKey("serial_prefix", {{QStringLiteral("serial"),
                                                   QStringLiteral("R-") + m_serial.value_or(QStringLiteral("N/A"))}}));
}

// Settles which serial the chip shows. An edit uses the one from its inputs and asks nobody; a new
// job asks the counter and falls back to a provisional serial when no answer comes.
QCoro::Task<> RepairingCustomerForm::_loadSerial() {
    QPointer<RepairingCustomerForm> self(this);
    std::optional<QString> serial;
    if (m_inputs.isEdit) {
        serial = m_inputs.serial;
    } else {
        auto peek = SerialRepairingService::peekSerial();
        serial = co_await std::move(peek);
        if (!self) co_return;
        if (serial) {
            // The counter has answered, so a provisional serial from an earlier attempt must not
            // be handed to the save any more.
            m_provisionalSerial.reset();
        } else {
            // Without the counter's answer the job takes a provisional serial: the chip shows
            // that one, set aside now (kept while it has not been taken).
            if (!m_provisionalSerial || m_serial != m_provisionalSerial) m_provisionalSerial = provisionalOrderSerial();
            serial = m_provisionalSerial;
        }
    }
    m_serial = serial ? serial : std::optional<QString>(QStringLiteral("N/A"));
    // Cleared only once m_serial is set, because the chip and _submitForm() both take m_serial as
    // valid from here on.
    m_loadingSerial = false;
    updateSerialChip();
    emit serialLoaded();
}

// Serves both date fields. A cancelled picker, like a form closed while it was open, leaves the
// dates as they were.
QCoro::Task<> RepairingCustomerForm::_selectDate(bool isDueDate) {
    QPointer<RepairingCustomerForm> self(this);
    const QString shown = isDueDate ? m_dueDate : m_date;
    QDate start = QDate::fromString(shown, QStringLiteral("dd/MM/yyyy"));
    // A text that is no real date, such as 31/02/2024, opens the picker at today instead.
    if (!start.isValid()) start = seams::clock().now().date();
    auto picking = CustomerFormDialogs::pickDate(this, start, QDate(2000, 1, 1), QDate(2100, 1, 1));
    const std::optional<QDate> picked = co_await std::move(picking);
    if (!self || !picked) co_return;
    const QString text = picked->toString(QStringLiteral("dd/MM/yyyy"));
    // String and cell change together, so that the saved date is the one on screen.
    if (isDueDate) {
        m_dueDate = text;
        m_dueDateCell->setText(text);
    } else {
        m_date = text;
        m_dateCell->setText(text);
    }
}

// A snapshot of the form as it stands, with the amounts still as typed text. The two dates come
// from the strings, not from their cells.
repair::FormFields RepairingCustomerForm::currentFields() const {
    repair::FormFields f;
    f.name = m_name->text();
    f.whatsapp = m_whatsapp->text();
    f.remarks = m_remarks->text();
    f.total = m_total->text();
    f.advance = m_advance->text();
    f.balance = m_balance->text();
    f.date = m_date;
    f.dueDate = m_dueDate;
    return f;
}

// Saves the form, from the submit button or the Return key. A call that comes during a save, or
// with a field that fails its check, ends without a signal; once a save has run and the form still
// exists, saveFinished follows.
QCoro::Task<> RepairingCustomerForm::_submitForm() {
    if (m_guard->isBusy()) co_return;
    // Every field shows its message at once, not only the first that fails.
    bool valid = true;
    // validate() stands to the left of && so that it runs even after an earlier field has failed.
    // With the name empty and the total reading "abc", both fields show their message.
    for (const char* key : {"name", "whatsapp", "total", "advance"})
        valid = m_fields.value(QLatin1String(key))->validate() && valid;
    if (!valid) co_return;
    // The hold keeps the guard taken across the wait below. Each path that goes on using the form
    // releases it by hand, before the signals go out.
    auto hold = m_guard->take();
    if (!hold) co_return;
    QPointer<RepairingCustomerForm> self(this);

    std::optional<QString> provisional;
    // A provisional serial is passed on only while it is the one on display, so the save never
    // takes one the user was not shown.
    if (!m_loadingSerial && m_provisionalSerial && m_serial == m_provisionalSerial) provisional = m_provisionalSerial;
    // A job submitted before the serial has arrived is sent without one.
    auto saving = saveRepairJob(currentFields(), m_inputs.isEdit, m_inputs.id,
                                m_loadingSerial ? std::nullopt : m_serial, provisional, m_inputs);
    const RepairSaveResult result = co_await std::move(saving);
    // The screen may have been closed during the save. The save itself has already ended, only its
    // report is dropped.
    if (!self) co_return;
    // The feedback is shown for every outcome. Refusals come in a notice of their own, since the
    // job can be stored although the server turned down a part of it.
    showSaveFeedback(this, result.feedback);
    if (!result.refusals.isEmpty())
        WidgetScreenContext(messageScreenFor(this))
            .showNotice(QStringLiteral("The repair job was saved, but the server refused:\n") + result.refusals.join(QLatin1Char('\n')));
    // An edit of a job changed meanwhile closes too, and its list loads the job as it is now.
    if (result.feedback.stored() || result.changedMeanwhile) {
        // The guard is free before the signals because editSaved makes the edit screen leave its
        // route. The form may be gone after that, hence the immediate return.
        if (m_inputs.isEdit) {
            hold.release();
            emit saveFinished();
            emit editSaved();
            co_return;
        }
        // Emptied first, so that the entries of the saved job cannot be sent a second time as
        // another job.
        resetAfterNewJob();
        // The provisional serial shown is taken (by this job, or not needed): the next is another.
        m_provisionalSerial.reset();
        hold.release();
        // The form is ready for the next job once it shows that job's serial.
        auto reloading = _loadSerial();
        co_await std::move(reloading);
        if (!self) co_return;
        emit saveFinished();
        co_return;
    }
    // Nothing was stored: the entries stay in the form and the user can submit again.
    hold.release();
    emit saveFinished();
}

// Brings a new-job form back to its opening state, except for the serial, which _submitForm()
// loads next.
void RepairingCustomerForm::resetAfterNewJob() {
    for (TextCell* cell : {m_name, m_whatsapp, m_remarks, m_total, m_advance}) cell->clear();
    // Emptying the amounts worked a balance of 0 out; the form starts afresh with none.
    m_balance->clear();
    // An empty name or number is no mistake in a fresh form, so messages left on the checked
    // fields are taken away.
    for (const char* key : {"name", "whatsapp", "total", "advance"})
        m_fields.value(QLatin1String(key))->field()->setError(std::nullopt);
    // The dates are worked out anew: a form left open past midnight gives its next job the new
    // day.
    const QDateTime now = seams::clock().now();
    m_date = repair::todayText(now);
    m_dueDate = repair::deliveryDefaultText(now);
    m_dateCell->setText(m_date);
    m_dueDateCell->setText(m_dueDate);
}
