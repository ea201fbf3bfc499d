#include "ui/widgets/date_range_picker_dialog.h"

#include "core/localization.h"
#include "core/seams.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QCalendarWidget* calendar(const char* name, const DateRangePickerDialog::Options& o, QDate day, QWidget* parent) {
    auto* c = shownCalendar(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGridVisible(false);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    if (o.first.isValid()) c->setMinimumDate(o.first);
    if (o.last.isValid()) c->setMaximumDate(o.last);
    c->setSelectedDate(day); // a day outside the bounds is taken to the nearest one
    return c;
}

QWidget* column(const QString& caption, QCalendarWidget* c, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    QLabel* label = styledLabel(caption, 13, true, QColor(0x54, 0x6e, 0x7a), w);
    col->addWidget(label);
    col->addWidget(c);
    return w;
}
} // namespace

DateRangePickerDialog::DateRangePickerDialog(const Options& options, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("dateRangePicker"));
    setModal(true);
    const QDate today = seams::clock().now().date();
    const QDate from = options.initial ? options.initial->first : today;
    const QDate to = options.initial ? options.initial->second : today;
    auto* col = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    m_start = calendar("rangeStartCalendar", options, from, this);
    m_end = calendar("rangeEndCalendar", options, to, this);
    m_end->setMinimumDate(m_start->selectedDate());
    row->addWidget(column(trKey("from_date"), m_start, this));
    row->addWidget(column(trKey("to_date"), m_end, this));
    col->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(trKey("cancel")), this);
    m_cancel->setObjectName(QStringLiteral("rangePickerCancel"));
    m_ok = new QPushButton(mnemonicSafe(trKey("ok")), this);
    m_ok->setObjectName(QStringLiteral("rangePickerOk"));
    m_ok->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    col->addLayout(buttons);
    connect(m_start, &QCalendarWidget::selectionChanged, this, [this] {
        // The last day follows the first when it would lie before it.
        m_end->setMinimumDate(m_start->selectedDate());
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
}

QCoro::Task<std::optional<std::pair<QDate, QDate>>> DateRangePickerDialog::pick(QWidget* parent, Options options) {
    const AwaitedDialog<DateRangePickerDialog> dialog(
        new DateRangePickerDialog(options, parent ? widgethost::windowOf(parent) : dialogParent()));
    auto task = dialog.run();
    const int result = co_await std::move(task);
    std::optional<std::pair<QDate, QDate>> out;
    if (dialog && result == QDialog::Accepted)
        out = std::make_pair(dialog->startCalendar()->selectedDate(), dialog->endCalendar()->selectedDate());
    co_return out;
}
