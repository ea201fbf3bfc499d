#include "ui/orders/customer_form_widgets.h"

#include "ui/widgets/reading_direction.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/seams.h"
#include "core/text_cell.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/widgets/text_cell_binding.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_host.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimeEdit>
#include <QVBoxLayout>

FormSection::FormSection(QWidget* content, const QString& titleKey, const std::optional<QString>& serial,
                         QWidget* parent)
    : QFrame(parent), m_titleKey(titleKey) {
    setObjectName(QStringLiteral("formSection"));
    // By its class, not its name: a screen may name its sections (the repair form does).
    setStyleSheet(QStringLiteral("FormSection { background:rgba(255,255,255,235); border-radius:12px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 14);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout();
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    m_title->setStyleSheet(QStringLiteral("font-weight:800; color:#b71c1c; letter-spacing:1px;"));
    header->addWidget(m_title, 1);
    m_pill = new QLabel(this);
    m_pill->setObjectName(QStringLiteral("serialPill"));
    m_pill->setStyleSheet(QStringLiteral("background:#2e7d32; color:white; border-radius:10px; padding:3px 10px; "
                                         "font-weight:700;"));
    m_pill->hide();
    header->addWidget(m_pill);
    layout->addLayout(header);
    layout->addWidget(content);
    onLanguageChanged(this, [this] {
        m_title->setText(shownLocale().toUpper(trKey(m_titleKey)));
        if (!m_ownPillText) setSerial(m_serial);
    });
    setSerial(serial);
}

void FormSection::setSerial(const std::optional<QString>& serial) {
    m_serial = serial;
    const bool customer = m_titleKey == QLatin1String("customer_info") || m_titleKey == QLatin1String("Customer Info");
    // An order without a serial (a stored one that never took one) shows no pill: a label with
    // nothing after it reads as a serial that was lost.
    const bool shown = customer && serial && !serial->trimmed().isEmpty();
    m_pill->setVisible(shown);
    if (shown) m_pill->setText(trKey("serial") + QStringLiteral(": ") + *serial);
}

void FormSection::setPillText(const QString& text) {
    m_ownPillText = true;
    m_pill->setText(text);
    m_pill->setVisible(!text.isEmpty());
}

FormSection* buildSection(QWidget* content, const QString& titleKey, const std::optional<QString>& serial) {
    return new FormSection(content, titleKey, serial);
}

GenderSelector::GenderSelector(const QString& selected, std::function<void(const QString&)> onChanged,
                               QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_male = new QRadioButton(this);
    m_female = new QRadioButton(this);
    m_male->setObjectName(QStringLiteral("genderMale"));
    m_female->setObjectName(QStringLiteral("genderFemale"));
    auto* group = new QButtonGroup(this);
    group->addButton(m_male);
    group->addButton(m_female);
    layout->addWidget(m_male);
    layout->addWidget(m_female);
    setSelected(selected);
    connect(m_male, &QRadioButton::clicked, this, [onChanged] { onChanged(QStringLiteral("Male")); });
    connect(m_female, &QRadioButton::clicked, this, [onChanged] { onChanged(QStringLiteral("Female")); });
    onLanguageChanged(this, [this] {
        m_male->setText(mnemonicSafe(trKey("male")));
        m_female->setText(mnemonicSafe(trKey("female")));
    });
}

void GenderSelector::setSelected(const QString& value) {
    // A stored gender that is neither marks neither.
    m_male->setAutoExclusive(false);
    m_female->setAutoExclusive(false);
    m_male->setChecked(value == QLatin1String("Male"));
    m_female->setChecked(value == QLatin1String("Female"));
    m_male->setAutoExclusive(true);
    m_female->setAutoExclusive(true);
}

DigitsOnlyLineEdit::DigitsOnlyLineEdit(QWidget* parent) : QLineEdit(parent) {
    setInputMethodHints(Qt::ImhDigitsOnly);
    // A validator would refuse a paste with one wrong character whole; dropping the characters
    // keeps the digits.
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        static const QRegularExpression notDigit(QStringLiteral("[^0-9]"));
        if (!text.contains(notDigit)) return;
        const int cursor = cursorPosition();
        const int droppedBefore = int(text.left(cursor).count(notDigit));
        QString digits = text;
        digits.remove(notDigit);
        setText(digits);
        setCursorPosition(cursor - droppedBefore);
    });
}

FormTextField::FormTextField(TextCell* cell, const QString& labelKey, std::optional<FaIconData> icon,
                             TextFieldOptions options, QWidget* parent)
    : QWidget(parent), m_validator(std::move(options.validator)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = options.digitsOnly ? new DigitsOnlyLineEdit : new QLineEdit;
    if (icon) m_edit->addAction(FaIcon::toIcon(*icon, 14, QColor(0x607d8b)), QLineEdit::LeadingPosition);
    m_edit->setPlaceholderText(options.hint);
    if (options.amount) amountfield::typingReplacesZero(m_edit);
    if (options.readOnly) {
        m_edit->setReadOnly(true);
        m_edit->setCursor(Qt::PointingHandCursor);
        m_edit->installEventFilter(this);
        // It shows what was picked (a date) as a label does: beside its label, where reading starts.
        readingdir::keepAtReadingStart(m_edit);
    }
    bindToCell(m_edit, cell);
    if (options.onChanged)
        connect(m_edit, &QLineEdit::textChanged, this, [cb = options.onChanged](const QString& t) { cb(t); });
    m_field = new LabeledField(labelKey, m_edit, this);
    layout->addWidget(m_field);
}

bool FormTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::MouseButtonRelease) emit tapped();
    return QWidget::eventFilter(watched, event);
}

bool FormTextField::validate() {
    const auto error = m_validator ? m_validator(m_edit->text()) : std::nullopt;
    m_field->setError(error);
    return !error;
}

FormTextField* buildTextField(TextCell* cell, const QString& labelKey, std::optional<FaIconData> icon,
                              TextFieldOptions options) {
    return new FormTextField(cell, labelKey, icon, std::move(options));
}

QCoro::Task<std::optional<QDate>> CustomerFormDialogs::pickDate(QWidget* parent, QDate start, QDate first, QDate last) {
    auto* dialog = new QDialog(widgethost::windowOf(parent));
    dialog->setObjectName(QStringLiteral("datePickerDialog"));
    auto* layout = new QVBoxLayout(dialog);
    auto* calendar = shownCalendar(dialog);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setDateRange(first, last);
    calendar->setSelectedDate(start);
    layout->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(mnemonicSafe(trKey("ok")));
    buttons->button(QDialogButtonBox::Cancel)->setText(mnemonicSafe(trKey("cancel")));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    layout->addWidget(buttons);
    const AwaitedDialog<QDialog> guard(dialog);
    QCoro::Task<int> run = guard.run();
    const int result = co_await std::move(run);
    std::optional<QDate> picked;
    if (guard && result == QDialog::Accepted) picked = calendar->selectedDate();
    co_return picked;
}

QCoro::Task<std::optional<QString>> CustomerFormDialogs::pickDateAndTime(QWidget* parent, QString current) {
    QDateTime start = QDateTime::fromString(current, QStringLiteral("dd/MM/yyyy HH:mm"));
    if (!start.isValid()) {
        const QDate day = QDate::fromString(current, QStringLiteral("dd/MM/yyyy"));
        start = day.isValid() ? QDateTime(day, QTime(0, 0)) : seams::clock().now();
    }
    QPointer<QWidget> screen(parent);
    QCoro::Task<std::optional<QDate>> dateTask = pickDate(parent, start.date(), QDate(2000, 1, 1), QDate(2100, 1, 1));
    const std::optional<QDate> day = co_await std::move(dateTask);
    if (!day || !screen) co_return std::nullopt;

    auto* dialog = new QDialog(widgethost::windowOf(parent));
    dialog->setObjectName(QStringLiteral("timePickerDialog"));
    auto* layout = new QVBoxLayout(dialog);
    auto* time = new QTimeEdit(QTime(start.time().hour(), start.time().minute()), dialog);
    time->setObjectName(QStringLiteral("timePickerEdit"));
    time->setDisplayFormat(QStringLiteral("HH:mm"));
    layout->addWidget(time);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    const AwaitedDialog<QDialog> guard(dialog);
    QCoro::Task<int> run = guard.run();
    const int result = co_await std::move(run);
    std::optional<QString> picked;
    if (guard && result == QDialog::Accepted)
        picked = QDateTime(*day, time->time()).toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    co_return picked;
}

QWidget* customerDropdownHeader(int count) {
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("customerDropdownHeader"));
    header->setStyleSheet(QStringLiteral("background:#f5f5f5;"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->addWidget(new FaIcon(fa::users, 13, QColor(0x607d8b)));
    auto* title = new QLabel(trKey("recently_saved_customers"));
    title->setStyleSheet(QStringLiteral("font-weight:700; color:#455a64;"));
    layout->addWidget(title, 1);
    auto* found = new QLabel(trKey("x_found", {{QStringLiteral("count"), QString::number(count)}}));
    found->setObjectName(QStringLiteral("customerDropdownCount"));
    found->setStyleSheet(QStringLiteral("color:#607d8b;"));
    layout->addWidget(found);
    return header;
}

QWidget* customerDropdownRow(const Json& order) {
    const QString name = json::has(order, "name") ? json::text(order, "name") : QStringLiteral("Unknown");
    QString phone;
    if (json::member(order, "contact_number")) phone = json::text(order, "contact_number");
    else if (json::member(order, "whatsapp_number")) phone = json::text(order, "whatsapp_number");
    else phone = trKey("no_phone");
    const QString serial = json::has(order, "serial") ? json::text(order, "serial") : QStringLiteral("N/A");
    QString date = QStringLiteral("N/A");
    if (json::has(order, "date")) {
        const QString stored = json::text(order, "date");
        const auto parsed = parseIsoDateTime(stored.trimmed());
        date = parsed ? shownDate(parsed->dateTime.date(), QStringLiteral("dd MMM, yyyy")) : stored;
    }
    auto* trailing = new QWidget;
    auto* right = new QVBoxLayout(trailing);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    auto* pill = new QLabel(trKey("serial_prefix", {{QStringLiteral("serial"), serial}}));
    pill->setObjectName(QStringLiteral("customerSerialPill"));
    pill->setStyleSheet(QStringLiteral("background:#e8f5e9; color:#2e7d32; border-radius:8px; padding:1px 8px; font-size:11px;"));
    right->addWidget(pill, 0, Qt::AlignRight);
    auto* dateRow = new QHBoxLayout();
    dateRow->addWidget(new FaIcon(fa::calendar, 10, QColor(0x90a4ae)));
    auto* dateLabel = new QLabel(trKey("last_date_prefix", {{QStringLiteral("date"), date}}));
    dateLabel->setObjectName(QStringLiteral("customerLastDate"));
    dateLabel->setStyleSheet(QStringLiteral("color:#78909c; font-size:11px;"));
    dateRow->addWidget(dateLabel);
    right->addLayout(dateRow);
    return suggestionRow(new FaIcon(fa::user, 16, QColor(0x1565c0)), name, QStringLiteral("☎ ") + phone, QColor(0x607d8b),
                         nullptr, trailing);
}
