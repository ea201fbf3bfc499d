/*
 * Runs the customer export from the question to the finished spreadsheet. The dialog starts with
 * the range handed to it and lets the user change or clear it; exportToExcel awaits the answer,
 * copies the range out, and turns it with the request's filters into one query. The rows that come
 * back become records for the spreadsheet writer. Inside the dialog m_from and m_to are the one
 * record of the range: the pickers and setRange change them and then call refresh(), which redraws
 * the boxes and the range line. Progress and results are told through the screen context.
 */
#include "ui/customers/export_customer_helper.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/seams.h"
#include "platform/excel_exporter.h"
#include "services/customer_actions.h"
#include "services/customer_list_state.h"
#include "ui/customers/customer_icons.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Drops the time of day, so a start kept as midnight and an end kept as 23:59:59 both show as
// plain days.
QString longDay(const QDateTime& dt) { return shownDate(dt.date(), QStringLiteral("dd MMM yyyy")); }
} // namespace

// Creates all the widgets first and calls refresh() last, because refresh() writes to both boxes,
// the range line and its row.
ExportCustomersDialog::ExportCustomersDialog(std::optional<QDateTime> from, std::optional<QDateTime> to, QWidget* parent)
    : QDialog(parent), m_from(std::move(from)), m_to(std::move(to)) {
    setObjectName(QStringLiteral("exportCustomersDialog"));
    setWindowTitle(trKey("export_customers_data"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(custicons::download, 20, QColor(0x2e, 0x7d, 0x32), this));
    auto* title = new QLabel(trKey("export_customers_data"), this);
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: #0f172a;"));
    readingdir::keepAtReadingStart(title);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);

    auto* boxes = new QHBoxLayout;
    m_fromBox = new QPushButton(this);
    m_fromBox->setObjectName(QStringLiteral("exportFrom"));
    m_toBox = new QPushButton(this);
    m_toBox->setObjectName(QStringLiteral("exportTo"));
    for (QPushButton* b : {m_fromBox, m_toBox}) {
        b->setIcon(FaIcon::toIcon(custicons::calendar, 13, QColor(0x37, 0x47, 0x4f)));
        b->setMinimumWidth(170);
        b->setMinimumHeight(34);
        // Drawn by a style sheet as the sales export's boxes, the calendar and the date where
        // reading starts as in a field: the platform style sets the text of an icon button against
        // the far edge in a window read from the right, and centring a text whose letters reach
        // past their advance (Devanagari's vowel signs) sets it off the middle.
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; background: #F8FAFC; border: 1px solid #CBD5E1;"
                                        " border-radius: 8px; padding: 6px 12px; }"));
        boxes->addWidget(b);
    }
    col->addLayout(boxes);
    // The icon, the range text and the clear button share one parent widget, so refresh() hides or
    // shows them together with a single call.
    m_rangeRow = new QWidget(this);
    auto* rangeLayout = new QHBoxLayout(m_rangeRow);
    rangeLayout->setContentsMargins(0, 0, 0, 0);
    rangeLayout->addWidget(new FaIcon(custicons::calendar, 13, QColor(0x15, 0x65, 0xc0), m_rangeRow));
    m_range = new QLabel(m_rangeRow);
    m_range->setObjectName(QStringLiteral("exportRange"));
    rangeLayout->addWidget(m_range, 1);
    m_clear = new QPushButton(m_rangeRow);
    m_clear->setObjectName(QStringLiteral("exportClearRange"));
    m_clear->setIcon(FaIcon::toIcon(custicons::clear, 12, QColor(0xc6, 0x28, 0x28)));
    m_clear->setFlat(true);
    rangeLayout->addWidget(m_clear);
    col->addWidget(m_rangeRow);
    auto* about = new QLabel(trKey("export_customers_confirm"), this);
    about->setWordWrap(true);
    readingdir::keepAtReadingStart(about);
    col->addWidget(about);
    auto* question = new QLabel(trKey("export_continue"), this);
    readingdir::keepAtReadingStart(question);
    col->addWidget(question);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(trKey("cancel"), this);
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    m_export = new QPushButton(trKey("export"), this);
    m_export->setObjectName(QStringLiteral("exportConfirm"));
    m_export->setIcon(FaIcon::toIcon(custicons::download, 13, Qt::white));
    m_export->setStyleSheet(QStringLiteral("QPushButton { background: #2e7d32; color: white; border-radius: 6px;"
                                           " padding: 6px 16px; font-weight: bold; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_export);
    col->addLayout(buttons);

    // Both buttons only close the dialog with a result code. The export itself starts in
    // exportToExcel, after it has seen Accepted.
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_export, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_clear, &QPushButton::clicked, this, [this] { setRange(std::nullopt, std::nullopt); });
    connect(m_fromBox, &QPushButton::clicked, this, [this] { pickFrom(); });
    connect(m_toBox, &QPushButton::clicked, this, [this] {
        // pickTo() reads the from date without testing it, so a click counts only when there is
        // one.
        if (m_from) pickTo();
    });
    refresh();
}

// Replaces both ends at once without comparing them. An empty optional leaves that side open, and
// two of them also hide the range row.
void ExportCustomersDialog::setRange(std::optional<QDateTime> from, std::optional<QDateTime> to) {
    m_from = std::move(from);
    m_to = std::move(to);
    refresh();
}

void ExportCustomersDialog::refresh() {
    m_fromBox->setText(m_from ? readingdir::ownDirection(longDay(*m_from)) : trKey("from_date"));
    m_toBox->setText(m_to ? readingdir::ownDirection(longDay(*m_to)) : trKey("to_date"));
    // The to date reacts only once a from date is set.
    m_toBox->setEnabled(m_from.has_value());
    // Holds no, one or two dates. With a from date alone the line shows that single day; with none
    // the whole row disappears, the clear button included.
    QStringList set;
    if (m_from) set << longDay(*m_from);
    if (m_to) set << longDay(*m_to);
    m_range->setText(readingdir::range(set, m_range->layoutDirection()));
    m_rangeRow->setVisible(!set.isEmpty());
}

// Waits for the calendar without blocking the dialog, which may be closed and deleted before a day
// comes back.
QCoro::Task<> ExportCustomersDialog::pickFrom() {
    QPointer<ExportCustomersDialog> self(this);
    const QDateTime now = seams::clock().now();
    // A to date already set is the last day offered, so a from date picked here cannot pass it:
    // with 10 March as the end, the calendar stops at 10 March. Without one it runs 31,536,000
    // seconds ahead, which is 365 days of 86,400 seconds.
    const QDate last = m_to ? m_to->date() : now.addSecs(31536000).date();
    auto task = DatePickerDialog::pick(this, {QDate(2000, 1, 1), last, m_from ? m_from->date() : now.date(), {}});
    const std::optional<QDate> day = co_await std::move(task);
    // The dialog is tested before any member is touched again. A dismissed calendar gives no day
    // and leaves the range as it was.
    if (!self || !day) co_return;
    self->m_from = QDateTime(*day, QTime(0, 0));
    self->refresh();
}

// Needs m_from to be set. The calendar starts at that day, so the end picked here is never before
// the start.
QCoro::Task<> ExportCustomersDialog::pickTo() {
    QPointer<ExportCustomersDialog> self(this);
    const QDateTime now = seams::clock().now();
    const QDate first = m_from->date();
    auto task = DatePickerDialog::pick(this, {first, now.addSecs(31536000).date(), m_to ? m_to->date() : first, {}});
    const std::optional<QDate> day = co_await std::move(task);
    if (!self || !day) co_return;
    // The end is kept as the last second of the day: 10 March becomes 10 March 23:59:59, which
    // makes the range cover whole days from the midnight of the from date.
    self->m_to = QDateTime(*day, QTime(23, 59, 59));
    self->refresh();
}

// Works in stages, each awaited in turn: ask, fetch, build the records, write the file. Cancelling
// the dialog ends it without a message.
QCoro::Task<> ExportCustomerHelper::exportToExcel(QWidget* screen, ScreenContextPtr context, CustomerExportRequest request) {
    std::optional<QDateTime> from, to;
    {
        // With no screen given, the dialog falls back to the general dialog parent. The inner
        // block ends the handle's life before the fetch begins, which is why the dates are copied
        // into from and to.
        const AwaitedDialog<ExportCustomersDialog> dialog(new ExportCustomersDialog(
            request.fromDate, request.toDate, screen ? widgethost::windowOf(screen) : dialogParent()));
        auto ask = dialog.run();
        const int answer = co_await std::move(ask);
        // The handle is tested before the answer, since the dates can be read only from a dialog
        // that still exists.
        if (!dialog || answer != QDialog::Accepted) co_return;
        from = dialog->fromDate();
        to = dialog->toDate();
    }

    context->showSnackBar(trKey("preparing_export"), 4000);
    CustomerQuery q;
    // Page 1 with this limit is the whole fetch; no further page is asked for. Of 12,000 matching
    // customers, at most 10,000 reach the file.
    q.limit = 10000;
    // "All" means no filter, so the field keeps its default. The status is sent in lower case,
    // while gender and fulfilment below go as they are.
    if (request.statusFilter != QLatin1String("All")) q.status = request.statusFilter.toLower();
    q.type = CustomerListState::typeValue(request.customerType);
    q.userId = request.userId;
    q.query = request.searchText;
    q.page = 1;
    q.sortBy = request.sortBy;
    q.sortAsc = request.sortAscending;
    // Only the calendar days go into the query; the times that the dialog added stay behind.
    if (from) q.dateFrom = from->date();
    if (to) q.dateTo = to->date();
    if (request.genderFilter != QLatin1String("All")) q.gender = request.genderFilter;
    if (request.fulfillmentFilter != QLatin1String("All")) q.fulfillment = request.fulfillmentFilter;
    if (request.birthdayFilter == QLatin1String("Today")) q.birthday = QStringLiteral("today");
    else if (request.birthdayFilter == QLatin1String("This Month")) q.birthday = QStringLiteral("this_month");
    auto fetch = CustomerService::fetchCustomers(q);
    const CustomerFetchResult result = co_await std::move(fetch);
    if (!result.ok()) {
        // The user may have left the screen during the fetch, so the context is asked again before
        // each message from here on.
        if (context->isShown()) context->showSnackBar(QStringLiteral("Export failed: ") + result.error, 4000, ScreenContext::Tone::Error);
        co_return;
    }
    // An empty result stops before the writer, so no file is made without customers in it.
    if (result.page.items.empty()) {
        if (context->isShown()) context->showSnackBar(QStringLiteral("No customer data found to export."), 4000);
        co_return;
    }
    const bool withType = request.customerType == QLatin1String("All Customers");
    std::vector<Json> records;
    records.reserve(result.page.items.size());
    for (const CustomerItem& row : result.page.items)
        records.push_back(customeractions::exportRecord(row, withType));
    // The name tells the minute: an export of the same minute is kept beside the first.
    auto write = ExcelExporter::exportTableToExcel(std::move(records), customeractions::exportFileName(seams::clock().now()),
                                                   ExcelExporter::ExistingFile::Keep);
    const ExcelExportResult written = co_await std::move(write);
    // Leaving the screen silences only the message; by now the writer has already finished.
    if (!context->isShown()) co_return;
    if (!written.ok()) {
        context->showSnackBar(QStringLiteral("Export failed: ") + written.error, 4000, ScreenContext::Tone::Error);
        co_return;
    }
    // A write can succeed without naming a path, and then nothing is announced.
    if (!written.filePath.isEmpty())
        context->showSnackBar(QStringLiteral("Excel exported successfully: ") + written.filePath, 4000, ScreenContext::Tone::Success);
}
