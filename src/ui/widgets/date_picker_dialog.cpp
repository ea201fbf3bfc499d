#include "ui/widgets/date_picker_dialog.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_host.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCalendarWidget* shownCalendar(QWidget* parent) {
    auto* calendar = new QCalendarWidget(parent);
    calendar->setLocale(shownLocale());
    // The month's grid is an item view with hidden headers. A header left to itself gives each
    // column at least its font's widest glyph (QHeaderView::minimumSectionSize), and the widest
    // glyph of an Arabic font is a ligature of a whole phrase: each day's column took 91 px, the
    // calendar 637, two of them more than the window. The columns need room for a day's name or
    // number, which the calendar itself asks for; a line's height stands as their least.
    for (QHeaderView* header : calendar->findChildren<QHeaderView*>())
        header->setMinimumSectionSize(header->fontMetrics().height());
    return calendar;
}

DatePickerDialog::DatePickerDialog(const Options& options, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("datePicker"));
    setModal(true);
    auto* col = new QVBoxLayout(this);
    if (!options.helpText.isEmpty()) {
        auto* help = new QLabel(options.helpText, this);
        help->setObjectName(QStringLiteral("datePickerHelp"));
        help->setStyleSheet(QStringLiteral("color: #546e7a; font-weight: bold; letter-spacing: 1px;"));
        col->addWidget(help);
    }
    m_calendar = shownCalendar(this);
    m_calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (options.first.isValid()) m_calendar->setMinimumDate(options.first);
    if (options.last.isValid()) m_calendar->setMaximumDate(options.last);
    // A first day outside the bounds opens on the nearest bound.
    QDate initial = options.initial.isValid() ? options.initial : QDate::currentDate();
    if (options.first.isValid() && initial < options.first) initial = options.first;
    if (options.last.isValid() && initial > options.last) initial = options.last;
    m_calendar->setSelectedDate(initial);
    col->addWidget(m_calendar);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(trKey("cancel")), this);
    m_cancel->setObjectName(QStringLiteral("datePickerCancel"));
    m_ok = new QPushButton(mnemonicSafe(trKey("ok")), this);
    m_ok->setObjectName(QStringLiteral("datePickerOk"));
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    col->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_calendar, &QCalendarWidget::activated, this, &QDialog::accept);
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QWidget* parent, Options options) {
    const AwaitedDialog<DatePickerDialog> dialog(
        new DatePickerDialog(options, parent ? widgethost::windowOf(parent) : dialogParent()));
    auto task = dialog.run();
    const int result = co_await std::move(task);
    std::optional<QDate> out;
    if (dialog && result == QDialog::Accepted) out = dialog->calendar()->selectedDate();
    co_return out;
}
