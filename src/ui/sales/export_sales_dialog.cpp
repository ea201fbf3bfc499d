/*
 * Lets the user adjust an optional start and an optional end before confirming an export. The two
 * optionals are the only state: the pickers and the clear button change them and then call
 * refresh(), which derives every text, the enabled state and the visibility from them again. The
 * pickers are coroutines that suspend while a date dialog is open, so they check that this dialog
 * still exists before storing a day. ask() wraps the whole exchange for callers and turns the
 * dialog's result into an optional range.
 */
#include "ui/sales/export_sales_dialog.h"

#include "core/localization.h"
#include "core/seams.h"
#include "services/sales_desk.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// Both ends are taken by value and moved into the members, so changes made here never reach the
// caller's own range. Either one may be empty.
ExportSalesDialog::ExportSalesDialog(std::optional<QDateTime> from, std::optional<QDateTime> to, QWidget* parent)
    : QDialog(parent), m_from(std::move(from)), m_to(std::move(to)) {
    setObjectName(QStringLiteral("exportSalesDialog"));
    setWindowTitle(trKey("export_sales_data"));
    setModal(true);
    setMinimumWidth(420);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 24, 18);
    col->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(FaIconData{0xf019}, 18, QColor(0x2E, 0x7D, 0x32), this));
    QLabel* title = styledLabel(trKey("export_sales_data"), 18, true, QColor(0x1e, 0x29, 0x3b), this);
    readingdir::keepAtReadingStart(title);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);

    const QString boxStyle = QStringLiteral(
        "QPushButton { text-align: left; background: #F8FAFC; border: 1px solid #CBD5E1; border-radius: 8px; padding: 8px 12px; }"
        "QPushButton:disabled { color: #B0B7C3; background: #F1F5F9; border-color: #E2E8F0; }");
    auto* boxes = new QHBoxLayout;
    m_fromBox = new QPushButton(this);
    m_fromBox->setObjectName(QStringLiteral("exportFromBox"));
    m_fromBox->setStyleSheet(boxStyle);
    m_toBox = new QPushButton(this);
    m_toBox->setObjectName(QStringLiteral("exportToBox"));
    m_toBox->setStyleSheet(boxStyle);
    boxes->addWidget(m_fromBox, 1);
    boxes->addWidget(m_toBox, 1);
    col->addLayout(boxes);

    // A widget of its own, so that refresh() can hide the range text and the clear button
    // together.
    m_rangeLine = new QWidget(this);
    auto* rangeRow = new QHBoxLayout(m_rangeLine);
    rangeRow->setContentsMargins(0, 0, 0, 0);
    m_rangeText = styledLabel(QString(), 12, true, QColor(0x15, 0x65, 0xC0), m_rangeLine);
    m_rangeText->setObjectName(QStringLiteral("exportRangeText"));
    rangeRow->addWidget(m_rangeText, 1);
    m_clear = new QToolButton(m_rangeLine);
    m_clear->setObjectName(QStringLiteral("exportRangeClear"));
    m_clear->setIcon(FaIcon::toIcon(fa::timesCircle, 14, QColor(0xC6, 0x28, 0x28)));
    m_clear->setAutoRaise(true);
    rangeRow->addWidget(m_clear);
    col->addWidget(m_rangeLine);

    auto* about = styledLabel(trKey("export_sales_confirm"), 13, false,
                              QColor(0x33, 0x41, 0x55), this);
    about->setWordWrap(true);
    readingdir::keepAtReadingStart(about);
    col->addWidget(about);
    QLabel* question = styledLabel(trKey("export_continue"), 13, true, QColor(0x33, 0x41, 0x55), this);
    readingdir::keepAtReadingStart(question);
    col->addWidget(question);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(trKey("cancel"), this);
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    m_export = new QPushButton(trKey("export"), this);
    m_export->setObjectName(QStringLiteral("exportConfirm"));
    m_export->setStyleSheet(QStringLiteral("QPushButton { background: #2E7D32; color: white; border-radius: 8px; padding: 8px 18px;"
                                           " font-weight: bold; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_export);
    col->addLayout(buttons);

    connect(m_fromBox, &QPushButton::clicked, this, [this] { pickFrom(); });
    connect(m_toBox, &QPushButton::clicked, this, [this] { pickTo(); });
    // Both ends go before the single refresh(), which then hides this line and disables the end
    // box again.
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_from.reset();
        m_to.reset();
        refresh();
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting only closes the dialog with a result. The range stays in the members, where ask()
    // reads it afterwards.
    connect(m_export, &QPushButton::clicked, this, &QDialog::accept);
    // Must come last: it fills in the boxes and the range line, and all of them have to exist by
    // then.
    refresh();
}

// Call this after every change to m_from or m_to. With a start of 3 May and no end, the first box
// shows that date, the second shows its prompt and is enabled, and the range line appears with one
// end.
void ExportSalesDialog::refresh() {
    m_fromBox->setText(m_from ? readingdir::ownDirection(salesdesk::boxDate(*m_from)) : trKey("from_date"));
    m_toBox->setText(m_to ? readingdir::ownDirection(salesdesk::boxDate(*m_to)) : trKey("to_date"));
    // An end can be picked only once there is a start. A dialog opened with just an end shows that
    // date in a disabled box.
    m_toBox->setEnabled(m_from.has_value());
    // One end is enough to show the line, so an end without a start can still be cleared.
    m_rangeLine->setVisible(m_from || m_to);
    QStringList ends;
    if (m_from) ends << salesdesk::boxDate(*m_from);
    if (m_to) ends << salesdesk::boxDate(*m_to);
    m_rangeText->setText(readingdir::range(ends, m_rangeText->layoutDirection()));
}

// Changes the start only. m_to is left as it stands, so keeping the two in order rests on the
// bounds given to the picker.
QCoro::Task<> ExportSalesDialog::pickFrom() {
    QPointer<ExportSalesDialog> self(this);
    const salesdesk::PickerBounds b = salesdesk::fromPicker(m_from, m_to, seams::clock().now().date());
    auto pick = DatePickerDialog::pick(this, {b.first, b.last, b.initial, QString()});
    const std::optional<QDate> day = co_await std::move(pick);
    // Without a day the old start is kept. The pointer is tested first because this dialog may
    // have been destroyed while the picker was open.
    if (!self || !day) co_return;
    // The start is the first second of the day and pickTo() stores the last, so picking 3 May for
    // both gives 3 May 00:00:00 to 3 May 23:59:59, not an empty range.
    m_from = QDateTime(*day, QTime(0, 0, 0));
    refresh();
}

QCoro::Task<> ExportSalesDialog::pickTo() {
    QPointer<ExportSalesDialog> self(this);
    const QDate today = seams::clock().now().date();
    salesdesk::PickerBounds b = salesdesk::toPicker(m_from, m_to, today);
    // This picker opens on the end, else on the start.
    if (!m_to && m_from) b.initial = m_from->date();
    auto pick = DatePickerDialog::pick(this, {b.first, b.last, b.initial, QString()});
    const std::optional<QDate> day = co_await std::move(pick);
    if (!self || !day) co_return;
    m_to = QDateTime(*day, QTime(23, 59, 59));
    refresh();
}

// An empty result means the export was not confirmed. A range whose two ends are both empty is a
// different answer: confirmed, with no limits set. Callers must test the outer optional before
// looking at the ends.
QCoro::Task<std::optional<ExportSalesDialog::Range>> ExportSalesDialog::ask(QWidget* parent, std::optional<QDateTime> from,
                                                                            std::optional<QDateTime> to) {
    const AwaitedDialog<ExportSalesDialog> dialog(
        new ExportSalesDialog(from, to, parent ? widgethost::windowOf(parent) : dialogParent()));
    auto run = dialog.run();
    const int result = co_await std::move(run);
    std::optional<Range> out;
    // The dialog is tested before its range is read, as it may no longer exist when the wait ends.
    // In that case the answer stays empty, as for a cancel.
    if (dialog && result == QDialog::Accepted) out = dialog->range();
    co_return out;
}
