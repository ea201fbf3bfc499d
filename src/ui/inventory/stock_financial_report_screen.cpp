/*
 * Shows a stock and profit report for a chosen period and prints it as a PDF. Choosing a period
 * stores its dates and starts a load; the answer lands in the stored figures or error, and the
 * body is rebuilt whole from that state, as it is after a change of language or currency. Loads
 * are numbered so that only the newest writes its answer, and an export asked for during a load
 * waits for that load. Custom dates come from a dialog with two date fields and preset chips.
 * Awaiting methods outlive the call that started them, so they guard against a deleted widget.
 */
#include "ui/inventory/stock_financial_report_screen.h"
#include "core/date_format.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "services/currency_provider.h"
#include "services/document_output.h"
#include "services/stock_analytics.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <qcorosignal.h>
#include <stdexcept>

namespace {

// The style sheets below spell this red out again as #B71C1C (checked chips, apply button, export
// button), so a new value here has to be copied there.
const QColor kReportRed(0xB7, 0x1C, 0x1C);
const QColor kReportNavy(0x0F, 0x17, 0x2A);
// First and last day handed to the date picker. Both ends count: pickerStart() lets 1 January 2020
// and 1 January 2030 through unchanged.
const QDate kFirstDay(2020, 1, 1);
const QDate kLastDay(2030, 1, 1);

// These code points lie in Unicode's private use area and have no shape of their own outside an
// icon font, so they go through FaIconData and are not put into label texts.
constexpr char32_t kBack = 0xf060;
constexpr char32_t kReportRefresh = 0xf021;
constexpr char32_t kPdf = 0xf1c1;
constexpr char32_t kPayments = 0xf0d6;
constexpr char32_t kBag = 0xf290;
constexpr char32_t kSavings = 0xf19c;
constexpr char32_t kPie = 0xf200;
constexpr char32_t kTruck = 0xf0d1;
constexpr char32_t kLockClock = 0xf017;
constexpr char32_t kStore = 0xf07a;
constexpr char32_t kReportTrendUp = 0xf201;
constexpr char32_t kBars = 0xf080;
constexpr char32_t kReportWarning = 0xf071;
constexpr char32_t kTable = 0xf0ce;
constexpr char32_t kCalendar = 0xf073;
constexpr char32_t kClose = 0xf00d;
constexpr char32_t kCheck = 0xf00c;

// The day as the dialog's fields show it; refresh() also compares days in this form.
QString dmy(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }
// The form in which custom dates are stored in _startDate and _endDate.
// _showDesktopCustomDateDialog() parses them back with the same pattern, so the two must change
// together.
QString ymd(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QPushButton* flatButton(QWidget* parent, const char* name, const QString& css) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(css);
    return b;
}

// Empties a layout together with the widgets in it. The widgets belong to their parent widget, not
// to the layout, so dropping the layout items alone would leave the old widgets on the page.
void clearItems(QLayout* layout) {
    QLayoutItem* item;
    while ((item = layout->takeAt(0))) {
        // Deleted later rather than now, so the old widgets live on until control is back in the
        // event loop; for that short time old and new ones with the same object name exist side by
        // side.
        if (item->widget()) item->widget()->deleteLater();
        // A row of cards is a nested layout: its widgets must be handled before the row itself is
        // deleted by the next line.
        if (item->layout()) clearItems(item->layout());
        // takeAt() hands the item over to the caller. For a nested layout the item is the layout
        // object itself.
        delete item;
    }
}

} // namespace

// ---- The custom-range dialog ---------------------------------------------------------------------

CustomRangeDialog::CustomRangeDialog(QWidget* context, QDate from, QDate to)
    : CardDialog(context, 560), m_from(from), m_to(to) {
    // The dialog works on its own copies, m_from and m_to. Fields, chips and presets change just
    // these, and the caller reads them when the dialog is accepted.
    setObjectName(QStringLiteral("customRangeDialog"));
    card()->setFixedWidth(540);
    auto* col = cardLayout();
    col->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(FaIconData{kCalendar}, 20, kReportRed, card()));
    auto* title = styledLabel(trKey("custom_date_range_selector"), 18, true, kReportNavy, card());
    title->setWordWrap(true);
    titleRow->addWidget(title, 1);
    auto* close = flatButton(card(), "closeButton", QStringLiteral("QPushButton { border: none; background: transparent; }"));
    close->setIcon(FaIcon::toIcon(FaIconData{kClose}, 16, QColor(0x61, 0x61, 0x61)));
    // Closes like the cancel button: reject() does not emit accepted(), so the caller's dates stay
    // unread and the changes made here are dropped.
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    titleRow->addWidget(close);
    col->addLayout(titleRow);
    auto* line = styledLabel(trKey("select_from_to_filter_reports"), 13, false, QColor(0x61, 0x61, 0x61), card());
    line->setWordWrap(true);
    col->addWidget(line);

    auto* fields = new QHBoxLayout;
    fields->setSpacing(14);
    const auto field = [this, fields](const char* labelKey, const char* name) {
        auto* box = new QVBoxLayout;
        box->setSpacing(4);
        // Upper case is made by the shown language's rules, since casing differs between languages
        // (Turkish turns i into a dotted capital).
        box->addWidget(styledLabel(shownLocale().toUpper(trKey(labelKey)), 11, true, QColor(0x75, 0x75, 0x75), card()));
        auto* b = flatButton(card(), name,
                             QStringLiteral("QPushButton { text-align: left; padding: 8px 12px; border: 1px solid #BDBDBD;"
                                            " border-radius: 8px; background: #FAFAFA; color: #212121; font-size: 14px; }"));
        b->setIcon(FaIcon::toIcon(FaIconData{kCalendar}, 14, kReportRed));
        box->addWidget(b);
        fields->addLayout(box, 1);
        return b;
    };
    m_fromField = field("from_date", "fromDateField");
    m_toField = field("to_date", "toDateField");
    // Both fields share pickDate(); the flag says which end of the range the picked day replaces.
    connect(m_fromField, &QPushButton::clicked, this, [this] { pickDate(true); });
    connect(m_toField, &QPushButton::clicked, this, [this] { pickDate(false); });
    col->addLayout(fields);

    col->addWidget(styledLabel(trKey("quick_presets"), 12, true, QColor(0x42, 0x42, 0x42), card()));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    const auto chip = [this, chips](const char* key, std::function<void()> action) {
        auto* b = flatButton(card(), key, QString());
        // Replaces the name that flatButton() has just set, so the key "today" gives the object
        // name "todayChip".
        b->setObjectName(QString::fromLatin1(key) + QStringLiteral("Chip"));
        // Being checkable, a chip flips its own state on a click. The refresh() after the action
        // sets the state again from the dates, so a click cannot leave a chip marked whose range
        // does not call for it.
        b->setCheckable(true);
        b->setText(mnemonicSafe(trKey(key)));
        b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid #BDBDBD; border-radius: 14px; padding: 5px 10px;"
                                        " background: white; color: #424242; }"
                                        "QPushButton:checked { background: #FFEBEE; border-color: #B71C1C; color: #B71C1C;"
                                        " font-weight: bold; }"));
        // The action is copied into the connection, because the parameter is gone once this helper
        // returns.
        connect(b, &QPushButton::clicked, this, [this, action] {
            action();
            refresh();
        });
        chips->addWidget(b);
        // Kept in the order added; refresh() and chip(key) find the buttons by the key stored
        // here.
        m_chips << qMakePair(QString::fromLatin1(key), b);
    };
    // The two numbers are how many days back the range starts and ends: 0 and 0 is today alone, 1
    // and 1 yesterday alone.
    chip("today", [this] { setPreset(0, 0); });
    chip("yesterday", [this] { setPreset(1, 1); });
    chip("last_7_days", [this] { setPreset(7, 0); });
    chip("this_month", [this] {
        const QDateTime now = seams::clock().now().toLocalTime();
        // From the first of the month to today: on 17 May it gives 1 May to 17 May. On the first
        // of a month both ends are today, and refresh() then marks the "today" chip.
        m_from = QDate(now.date().year(), now.date().month(), 1);
        m_to = now.date();
    });
    chip("last_30_days", [this] { setPreset(30, 0); });
    chips->addStretch(1);
    col->addLayout(chips);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = flatButton(card(), "cancelButton",
                          QStringLiteral("QPushButton { border: none; padding: 8px 16px; color: #616161; font-weight: bold; }"));
    m_cancel->setText(mnemonicSafe(trKey("cancel")));
    m_apply = flatButton(card(), "applyButton",
                         QStringLiteral("QPushButton { background: #B71C1C; color: white; border: none; border-radius: 8px;"
                                        " padding: 8px 18px; font-weight: bold; }"));
    m_apply->setIcon(FaIcon::toIcon(FaIconData{kCheck}, 14, Qt::white));
    m_apply->setText(mnemonicSafe(trKey("apply_date_filter")));
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { accept(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    col->addLayout(buttons);
    // Comes last because it writes to both fields and walks the chips, which have to exist by now.
    refresh();
}

// Answers the button for a preset's key, or nullptr for a key that has no chip, so callers must
// check.
QPushButton* CustomRangeDialog::chip(const QString& key) const {
    for (const auto& [k, b] : m_chips)
        if (k == key) return b;
    return nullptr;
}

// Counts back in blocks of 24 hours from the present local time and keeps the date. On 15 March,
// setPreset(7, 0) gives 8 March to 15 March and setPreset(1, 1) gives 14 March twice. The caller
// refreshes the fields.
void CustomRangeDialog::setPreset(int n, int m) {
    const QDateTime now = seams::clock().now().toLocalTime();
    m_from = now.addSecs(-qint64(n) * 24 * 3600).date();
    m_to = now.addSecs(-qint64(m) * 24 * 3600).date();
}

// Brings the day on which the picker opens into its limits: an invalid date or 31 December 2019
// becomes 1 January 2020, and 5 June 2031 becomes 1 January 2030. The date held by the dialog is
// left as it is.
QDate CustomRangeDialog::pickerStart(const QDate& day) {
    if (!day.isValid() || day < kFirstDay) return kFirstDay;
    if (day > kLastDay) return kLastDay;
    return day;
}

QCoro::Task<> CustomRangeDialog::pickDate(bool from) {
    // The dialog may be closed and deleted while the picker is open, so the coroutine holds a
    // guarded pointer and looks at it before touching a member.
    QPointer<CustomRangeDialog> self(this);
    auto picking = DatePickerDialog::pick(this, {kFirstDay, kLastDay, pickerStart(from ? m_from : m_to), QString()});
    const std::optional<QDate> picked = co_await std::move(picking);
    // Without a picked day the old date stays, and the fields need no refresh.
    if (!self || !picked) co_return;
    (from ? m_from : m_to) = *picked;
    refresh();
}

// Brings the fields and chips in line with m_from and m_to. Call it after each change of the
// dates, since nothing else watches them.
void CustomRangeDialog::refresh() {
    m_fromField->setText(dmy(m_from));
    m_toField->setText(dmy(m_to));
    const QDate today = seams::clock().now().toLocalTime().date();
    const QDate yesterday = seams::clock().now().toLocalTime().addSecs(-24 * 3600).date();
    const QString from = dmy(m_from), to = dmy(m_to);
    for (const auto& [key, b] : m_chips) {
        bool selected = false;
        // Both ends must match: with today as 15 March, a range of 14 to 15 March marks neither
        // "today" nor "yesterday". The other presets have no test here and stay unmarked even
        // right after they were clicked.
        if (key == QLatin1String("today")) selected = from == dmy(today) && to == dmy(today);
        else if (key == QLatin1String("yesterday")) selected = from == dmy(yesterday) && to == dmy(yesterday);
        b->setChecked(selected);
    }
}

// ---- The report screen ---------------------------------------------------------------------------

StockFinancialReportScreen::StockFinancialReportScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stockFinancialReportScreen"));
    // When the picture cannot be loaded the pixmap stays null, and paintEvent() fills the page
    // with a plain colour.
    m_background.load(QDir(Settings::assetsDir()).filePath(QStringLiteral("images/red-bg.jpg")));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(14);

    // Header band.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("reportHeader"));
    // The rule names the frame by its id, so the dark band is not drawn again behind the labels,
    // which are frames too.
    header->setStyleSheet(QStringLiteral("QFrame#reportHeader { background: rgba(0,0,0,90); border-radius: 14px; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* back = flatButton(header, "backButton", QStringLiteral("QPushButton { border: none; background: transparent; }"));
    back->setIcon(FaIcon::toIcon(FaIconData{kBack}, 18, Qt::white));
    back->setFixedSize(36, 36);
    connect(back, &QPushButton::clicked, this, [this] {
        // Without a navigator above the screen the button does nothing.
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    row->addWidget(back);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = styledLabel(QString(), 20, true, Qt::white, header);
    title->setObjectName(QStringLiteral("reportTitle"));
    title->setWordWrap(true);
    m_periodLine = styledLabel(QString(), 13, false, QColor(255, 255, 255, 200), header);
    m_periodLine->setObjectName(QStringLiteral("periodLine"));
    m_periodLine->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(m_periodLine);
    row->addLayout(titles, 1);

    m_period = new DropDown(header);
    m_period->setObjectName(QStringLiteral("periodChoice"));
    m_period->setMinimumWidth(150);
    m_period->setStyleSheet(QStringLiteral("QComboBox { background: white; border-radius: 8px; padding: 6px 10px; color: #212121; }"));
    row->addWidget(m_period);
    m_refresh = flatButton(header, "refreshButton",
                           QStringLiteral("QPushButton { background: rgba(255,255,255,40); border: none; border-radius: 8px;"
                                          " padding: 8px; }"));
    m_refresh->setIcon(FaIcon::toIcon(FaIconData{kReportRefresh}, 16, Qt::white));
    connect(m_refresh, &QPushButton::clicked, this, [this] { _refreshReport(); });
    row->addWidget(m_refresh);
    m_export = flatButton(header, "exportPdfButton",
                          QStringLiteral("QPushButton { background: white; color: #B71C1C; border: none; border-radius: 8px;"
                                         " padding: 8px 14px; font-weight: bold; }"));
    m_export->setIcon(FaIcon::toIcon(FaIconData{kPdf}, 16, kReportRed));
    connect(m_export, &QPushButton::clicked, this, [this] { exportWhenLoaded(); });
    row->addWidget(m_export);
    col->addWidget(header);
    // Any entry, the current one too, runs the period change.
    connect(m_period, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        // The item's data carries the period's value; its text is a translation and would change
        // with the language. The signal is activated(), which Qt emits for a user's choice but not
        // for setCurrentIndex(), so the code can move the selection without starting a load.
        _handlePeriodChange(m_period->itemData(index).toString());
    });

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("reportScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("reportBody"));
    m_body->setStyleSheet(QStringLiteral("#reportBody { background: transparent; }"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 4, 0);
    m_bodyLayout->setSpacing(14);
    setSeeThroughContent(scroll, m_body);
    col->addWidget(scroll, 1);

    // Texts are set here again in the new language, and the body is rebuilt from the stored
    // figures without a new fetch.
    onLanguageChanged(this, [this, title] {
        title->setText(trKey("stock_financial_cogs_audit"));
        m_refresh->setToolTip(trKey("refresh_audit_data"));
        m_export->setText(mnemonicSafe(trKey("export_pdf")));
        // Clearing loses the selection and adding the first entry selects that one, so the chosen
        // period is found again by its value once the list is full.
        m_period->clear();
        for (const stockreport::Period& p : stockreport::periods()) m_period->addItem(trKey(p.labelKey), p.value);
        m_period->setCurrentIndex(m_period->findData(_selectedPeriod));
        updatePeriodLine();
        buildBody();
    });
    // Amounts are turned into text while the body is built, so a new currency needs a rebuild but
    // no new load.
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { buildBody(); });
    // The first load starts last, when the body layout and the header's widgets are there for it
    // to use.
    _refreshReport();
}

void StockFinancialReportScreen::updatePeriodLine() {
    m_periodLine->setText(
        trKey("executive_audit_period", {{QStringLiteral("period"), stockreport::periodLine(_selectedPeriod, range())}}));
}

// Starts a load for the stored dates and shows the loading bar at once. A load still running is
// not stopped: its number is now out of date, so its answer will be passed over.
void StockFinancialReportScreen::_refreshReport() {
    const int number = ++m_loadNumber;
    m_loading = true;
    // The old figures go before the new ones come, so a rebuild or an export in between cannot use
    // figures of the earlier period.
    m_figures.reset();
    m_error.reset();
    buildBody();
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited. The dates are passed along, so later changes to the members do not reach this
    // load.
    runLoad(number, _startDate, _endDate);
}

// Takes its dates by value, since references could dangle once the caller has returned and the
// coroutine is waiting for the answer.
QCoro::Task<> StockFinancialReportScreen::runLoad(int number, std::optional<QString> start, std::optional<QString> end) {
    QPointer<StockFinancialReportScreen> self(this);
    std::optional<Json> figures;
    std::optional<QString> error;
    try {
        auto fetching = StockAnalyticsService::fetchStockStats(start, end);
        figures = co_await std::move(fetching);
    } catch (const std::exception& e) {
        // A failed fetch is kept as text instead of leaving the coroutine, so it passes the same
        // check for a newer load as an answer does.
        error = QString::fromUtf8(e.what());
    }
    // A load that a newer one replaced, or of a screen that is gone, shows nothing.
    if (!self || number != m_loadNumber) co_return;
    // Must be cleared before buildBody(), which otherwise draws the loading bar again.
    m_loading = false;
    // A finished task without a map counts as an empty map.
    m_figures.reset();
    if (!error) m_figures = figures && figures->is_object() ? *figures : Json::object();
    m_error = error;
    buildBody();
    // Sent once the body shows the result, so a listener finds the new state; the number tells it
    // which load has ended.
    emit loadFinished(number);
    // An export pressed during this load; one pressed during a load this one replaced is dropped.
    const bool exportNow = m_exportAfterLoad == number;
    // Cleared before the export starts, so one press gives one export. If load 1 was waited for
    // and load 2 ends, 1 != 2: the wish is dropped here and does not fire after a later load.
    m_exportAfterLoad = 0;
    if (exportNow) exportShownFigures();
}

QCoro::Task<> StockFinancialReportScreen::_handlePeriodChange(QString value) {
    // An entry without a value gives an empty string; nothing changes then.
    if (value.isEmpty()) co_return;
    // The custom range waits for a dialog, and the screen may be gone when that wait ends.
    QPointer<StockFinancialReportScreen> self(this);
    const QDateTime now = seams::clock().now();
    stockreport::Range next;
    if (value == stockreport::kCustomRange) {
        auto asking = _showDesktopCustomDateDialog();
        const auto picked = co_await std::move(asking);
        if (!self) co_return;
        if (!picked) {
            // Period, dates and figures stay; the drop-down goes on showing the old period.
            m_period->setCurrentIndex(m_period->findData(_selectedPeriod));
            co_return;
        }
        next = {picked->first, picked->second};
    } else {
        next = stockreport::rangeFor(value, now);
    }
    // Period and dates are stored together, and not before the dialog has answered, so the members
    // do not hold a new period with the old dates.
    _selectedPeriod = value;
    _startDate = next.start;
    _endDate = next.end;
    // Selects the entry again by value: a language change while the dialog was open would have
    // refilled the list and put the old period back.
    m_period->setCurrentIndex(m_period->findData(_selectedPeriod));
    updatePeriodLine();
    _refreshReport();
}

// Opens the range dialog on the dates in force and answers the confirmed range as two yyyy-MM-dd
// texts, or nothing when it was cancelled.
QCoro::Task<std::optional<QPair<QString, QString>>> StockFinancialReportScreen::_showDesktopCustomDateDialog() {
    const QDateTime now = seams::clock().now().toLocalTime();
    QDate from = _startDate ? QDate::fromString(*_startDate, QStringLiteral("yyyy-MM-dd")) : QDate();
    // With no stored start, or one that does not parse, the dialog opens on the day 7 times 24
    // hours ago: on 15 March that is 8 March, with 15 March as the end if that is missing too.
    if (!from.isValid()) from = now.addSecs(-7 * 24 * 3600).date();
    QDate to = _endDate ? QDate::fromString(*_endDate, QStringLiteral("yyyy-MM-dd")) : QDate();
    if (!to.isValid()) to = now.date();
    auto* dialog = new CustomRangeDialog(this, from, to);
    QPointer<CustomRangeDialog> d(dialog);
    // The dialog is deleted once run() ends; its dates are read when it closes.
    QDate chosenFrom, chosenTo;
    // The captured references point at locals of this coroutine, which stay alive while it waits
    // below. The connection has to be made before the dialog runs.
    connect(dialog, &QDialog::accepted, this, [&chosenFrom, &chosenTo, dialog] {
        chosenFrom = dialog->from();
        chosenTo = dialog->to();
    });
    auto running = CardDialog::run(dialog);
    const int result = co_await std::move(running);
    // The dates start out invalid, so this also covers the case in which the accepted handler did
    // not run.
    if (result != QDialog::Accepted || !chosenFrom.isValid()) co_return std::nullopt;
    co_return qMakePair(ymd(chosenFrom), ymd(chosenTo));
}

void StockFinancialReportScreen::exportWhenLoaded() {
    // Pressed while the figures load: the export waits for that load, which starts it when it
    // ends (runLoad). Nothing awaits loadFinished: loads that end before the event loop runs
    // again would each resume such a waiter, the later ones after its coroutine ended.
    if (m_loading) {
        // Stores the load's number rather than a flag, which ties the export to this load.
        // Pressing again during the same load stores the same number and still gives one export.
        m_exportAfterLoad = m_loadNumber;
        return;
    }
    exportShownFigures();
}

void StockFinancialReportScreen::exportShownFigures() {
    if (!m_figures || m_error) return; // the load failed: nothing to export
    _exportPdfReport(*m_figures);
}

// Works on its own copy of the figures, so a refresh that clears m_figures while the document is
// made or printed does not change the report. Each failure inside the try block becomes a text
// that is logged and shown at the end.
QCoro::Task<> StockFinancialReportScreen::_exportPdfReport(Json figures) {
    QPointer<StockFinancialReportScreen> self(this);
    // Period text and currency are read before the first wait, so they match the figures even if
    // the user switches either one meanwhile.
    const QString periodText = stockreport::pdfPeriodText(_selectedPeriod, range());
    const QString symbol = CurrencyProvider::instance().currency();
    QString failure;
    try {
        // Checked before the shop's details are read, so that unreadable preferences end in a
        // message instead of a printed report.
        if (!Preferences::instance().ok()) throw std::runtime_error("the preferences could not be read");
        const stockreport::Shop shop = stockreport::storedShop();
        auto loading = PdfTheme::get();
        const PdfTheme::Theme theme = co_await std::move(loading);
        if (!theme.ok()) throw std::runtime_error(theme.error.toStdString());
        const QDateTime now = seams::clock().now();
        const pdf::PdfDocument doc = stockreport::buildDocument(theme, figures, periodText, shop, symbol, now);
        // The builder reports trouble in the document instead of throwing, so it is turned into an
        // exception here to share the one path for failures.
        if (!doc.error().isEmpty()) throw std::runtime_error(doc.error().toStdString());
        // The A4 page is painted whatever paper the dialog offers.
        auto printing = docout::printDocument(doc, stockreport::printFormat(), stockreport::jobName(now.date()));
        const docout::PrintResult printed = co_await std::move(printing);
        if (printed.failed())
            throw std::runtime_error(printed.error.isEmpty() ? std::string("the printer did not take the report")
                                                             : printed.error.toStdString());
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        // Logged whether or not the screen still exists; the message on screen needs the screen
        // and is skipped without it.
        logLine(lcPdf, QStringLiteral("Stock financial report PDF failed: ") + failure);
        if (self)
            WidgetScreenContext(this).showSnackBar(QStringLiteral("The report could not be exported: ") + failure, 5000,
                                                   ScreenContext::Tone::Error);
    }
    // Sent after success and failure alike, so a listener can count on it as long as the screen
    // lives.
    if (self) emit exportFinished();
}

// Builds one figure card: title and icon on top, the value below, the caption last. Mind the order
// of the arguments: the caption's key comes before the title's.
QWidget* StockFinancialReportScreen::_buildGlassCard(const QColor& accent, char32_t glyph, const QString& captionKey,
                                                     const QString& titleKey, const QString& value,
                                                     const QString& name) {
    auto* card = new QFrame(m_body);
    card->setObjectName(name);
    // The object name is also the id in the style rule, so it must be a valid style sheet
    // identifier; a name with a space would leave the card without its background.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(255,255,255,235); border-radius: 14px; }").arg(name));
    card->setMinimumWidth(150);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(6);
    auto* top = new QHBoxLayout;
    // Title and caption wrap onto the lines they need, never cut.
    auto* title = styledLabel(shownLocale().toUpper(trKey(titleKey)), 11, true, QColor(0x61, 0x61, 0x61), card);
    wrapWithRoom(title);
    top->addWidget(title, 1);
    auto* badge = new QFrame(card);
    badge->setFixedSize(34, 34);
    // The accent colour at an alpha of 35 out of 255 makes the pale disc; a radius of 17 is half
    // the fixed 34 pixels and makes it round.
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,35); border-radius: 17px;")
                             .arg(accent.red()).arg(accent.green()).arg(accent.blue()));
    auto* bl = new QHBoxLayout(badge);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(new FaIcon(FaIconData{glyph}, 15, accent, badge), 0, Qt::AlignCenter);
    top->addWidget(badge);
    col->addLayout(top);
    auto* valueLabel = styledLabel(value, 20, true, kReportNavy, card);
    // The same name in each card: look up the card by its own name first, then "value" inside it.
    valueLabel->setObjectName(QStringLiteral("value"));
    readingdir::keepAtReadingStart(valueLabel);
    col->addWidget(valueLabel);
    auto* caption = styledLabel(trKey(captionKey), 11, false, QColor(0x75, 0x75, 0x75), card);
    wrapWithRoom(caption);
    col->addWidget(caption);
    return card;
}

// Makes one row per category of the breakdown, in the order the data has them. An empty breakdown
// gives a table with headings and no rows.
QWidget* StockFinancialReportScreen::buildTable(const Json& breakdown) {
    const QString symbol = CurrencyProvider::instance().currency();
    // The order here fixes the column numbers used by put() below and the 10 in the table's
    // constructor; change the three together.
    const char* const columns[] = {"category_col",      "item_types_col",       "physical_units_col", "capital_cost_col",
                                   "retail_value_col",  "projected_profit_col", "margin_pct_col",     "wac_avg_cost_col",
                                   "low_stock_col",     "dead_stock_col"};
    // Created on the body, but the card's layout takes it over when buildBody() adds it, so it is
    // deleted along with that card.
    auto* table = new QTableWidget(int(breakdown.size()), 10, m_body);
    table->setObjectName(QStringLiteral("categoryTable"));
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSortingEnabled(false);
    table->setFocusPolicy(Qt::NoFocus);
    // Each cell reads in its own direction, as in every table of records: Qt's own delegate lays
    // an amount out in the table's, which put the minus of "-Rs 450" after it in a table read
    // from the right.
    table->setItemDelegate(new RecordTableDelegate(table));
    table->verticalHeader()->hide();
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList labels;
    for (const char* c : columns) labels << trKey(c);
    table->setHorizontalHeaderLabels(labels);
    QFont headerFont = table->horizontalHeader()->font();
    headerFont.setBold(true);
    table->horizontalHeader()->setFont(headerFont);
    int r = 0;
    for (const Json& c : breakdown) {
        // Writes one cell of the current row. It sees r by reference, but a new one is made in
        // each round, and r moves on after the row's last cell.
        const auto put = [&](int column, const QString& text, const QColor& color = QColor(0x21, 0x21, 0x21),
                             bool bold = false, const QColor& fill = QColor()) {
            auto* item = new QTableWidgetItem(text);
            item->setForeground(color);
            // The default fill is an invalid colour, which means that the cell keeps the table's
            // own background.
            if (fill.isValid()) item->setBackground(fill);
            QFont f = table->font();
            f.setBold(bold);
            item->setFont(f);
            table->setItem(r, column, item);
        };
        const qint64 low = json::wholeNumber(c, "lowStockCount", 0), dead = json::wholeNumber(c, "deadStockCount", 0);
        put(0, json::text(c, "categoryName"), kReportRed, true);
        const qint64 variants = json::wholeNumber(c, "totalTypesCount", 0), units = json::wholeNumber(c, "totalPhysicalQty", 0);
        put(1, trCount(variants, "variants_count_one", "variants_count"));
        put(2, trCount(units, "units_count_one", "units_count"));
        put(3, stockreport::money(c, "totalInvestmentCost", symbol));
        put(4, stockreport::money(c, "totalExpectedRevenue", symbol));
        put(5, stockreport::money(c, "projectedProfit", symbol), QColor(0x2E, 0x7D, 0x32));
        put(6, stockreport::percent(c, "profitMarginPercentage"), QColor(0x1B, 0x5E, 0x20), false, QColor(0xE8, 0xF5, 0xE9));
        put(7, stockreport::money(c, "weightedAverageCost", symbol));
        // One item is enough for the warning look: 0 stays grey and plain, 1 or more turns red and
        // bold. The dead stock cell does the same in amber.
        put(8, QString::number(low), low >= 1 ? QColor(0xC6, 0x28, 0x28) : QColor(0x21, 0x21, 0x21), low >= 1);
        put(9, QString::number(dead), dead >= 1 ? QColor(0xB2, 0x6A, 0x00) : QColor(0x21, 0x21, 0x21), dead >= 1);
        ++r;
    }
    // Runs after the rows are filled, because the widths are measured from the cells; the last
    // column then takes the width left over.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    // The table shows its full height and leaves vertical scrolling to the page, its own bar being
    // off. With a header of 30, rows of 30 and 4 categories this is 30 + 30 * 4 + 24 = 174 pixels.
    // The first row's height stands for the others.
    table->setFixedHeight(table->horizontalHeader()->height() + table->rowHeight(0) * std::max(1, int(breakdown.size())) + 24);
    return table;
}

// Draws the body anew from the state: loading wins over an error, and an error over figures. Call
// it after each change of that state, of the language or of the currency.
void StockFinancialReportScreen::buildBody() {
    // Lets a call that comes before the constructor has made the body layout pass without effect.
    if (!m_bodyLayout) return;
    clearItems(m_bodyLayout);
    if (m_loading) {
        auto* spinner = new QProgressBar(m_body);
        spinner->setObjectName(QStringLiteral("reportLoading"));
        // A range from 0 to 0 makes Qt show a busy bar without a percentage, since the load
        // reports no progress.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(220, 8);
        spinner->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none;"
                                              " border-radius: 4px; } QProgressBar::chunk { background: white; }"));
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(spinner, 0, Qt::AlignHCenter);
        m_bodyLayout->addStretch(1);
        return;
    }
    if (m_error) {
        auto* box = styledLabel(QStringLiteral("Error loading report: ") + *m_error, 14, false, QColor(0xC6, 0x28, 0x28),
                                m_body);
        box->setObjectName(QStringLiteral("reportError"));
        box->setWordWrap(true);
        // Added to the label's own style sheet, because setting a new one would drop the font and
        // colour it already has.
        box->setStyleSheet(box->styleSheet() + QStringLiteral(" background: white; border-radius: 10px;"));
        // A margin the label counts in the height its wrapped lines need (a style sheet's padding
        // it leaves out, and the reason was cut).
        box->setMargin(16);
        // The body's width, so that it gets the height its wrapped lines need there (placed at its
        // own size, a wrapped label gets the height of a guessed width and cuts its reason).
        box->setAlignment(Qt::AlignCenter);
        m_bodyLayout->addStretch(1);
        m_bodyLayout->addWidget(box);
        m_bodyLayout->addStretch(1);
        return;
    }
    // Before an answer has arrived there may be neither figures nor an error; the cards are then
    // built from an empty map.
    const Json figures = m_figures.value_or(Json::object());
    const QString symbol = CurrencyProvider::instance().currency();
    // Formats one amount of the report's totals by its key; the table formats its own amounts from
    // each category's entry.
    const auto money = [&](const char* key) { return stockreport::money(figures, key, symbol); };
    const auto section = [this](const char* key) {
        auto* h = styledLabel(trKey(key), 16, true, Qt::white, m_body);
        h->setWordWrap(true);
        m_bodyLayout->addWidget(h);
    };

    section("realized_sales_cash_profit_section");
    auto* realised = new QHBoxLayout;
    realised->setSpacing(12);
    // Equal stretches share the width evenly among the five cards. At 150 pixels each and 4 gaps
    // of 12 the row needs at least 798 pixels; in a narrower window the scroll area scrolls
    // sideways.
    realised->addWidget(_buildGlassCard(QColor(0x2E, 0x7D, 0x32), kPayments, QStringLiteral("total_sales_money_collected"),
                                        QStringLiteral("actual_sales_revenue"), money("actualTotalRevenue"),
                                        QStringLiteral("actualRevenueCard")), 1);
    realised->addWidget(_buildGlassCard(QColor(0xE6, 0x51, 0x00), kBag, QStringLiteral("purchase_cost_sold_items"),
                                        QStringLiteral("sold_stock_cogs_cost"), money("actualTotalCOGS"),
                                        QStringLiteral("cogsCard")), 1);
    realised->addWidget(_buildGlassCard(QColor(0x15, 0x65, 0xC0), kSavings, QStringLiteral("actual_cash_profit_pocket"),
                                        QStringLiteral("realized_net_cash_profit"), money("realizedNetProfit"),
                                        QStringLiteral("netProfitCard")), 1);
    realised->addWidget(_buildGlassCard(QColor(0x6A, 0x1B, 0x9A), kPie, QStringLiteral("actual_markup_profit_pct"),
                                        QStringLiteral("realized_profit_margin"),
                                        stockreport::percent(figures, "realizedProfitMarginPct"),
                                        QStringLiteral("realizedMarginCard")), 1);
    const qint64 unitsSold = json::wholeNumber(figures, "actualItemsSold", 0);
    realised->addWidget(_buildGlassCard(QColor(0x00, 0x83, 0x8F), kTruck, QStringLiteral("items_sold_in_period"),
                                        QStringLiteral("physical_units_sold"),
                                        trCount(unitsSold, "units_count_one", "units_count"),
                                        QStringLiteral("unitsSoldCard")), 1);
    m_bodyLayout->addLayout(realised);

    section("unsold_stock_capital_section");
    auto* unsold = new QHBoxLayout;
    unsold->setSpacing(12);
    // Four cards instead of five, so they come out wider than those above; the least width of this
    // row is 4 * 150 + 3 * 12 = 636 pixels.
    unsold->addWidget(_buildGlassCard(QColor(0x45, 0x5A, 0x64), kLockClock, QStringLiteral("money_tied_unsold_stock"),
                                      QStringLiteral("locked_capital_investment"), money("totalInvestment"),
                                      QStringLiteral("lockedCapitalCard")), 1);
    unsold->addWidget(_buildGlassCard(QColor(0x00, 0x79, 0x6B), kStore, QStringLiteral("potential_sales_value_stock"),
                                      QStringLiteral("expected_retail_value"), money("projectedRevenue"),
                                      QStringLiteral("retailValueCard")), 1);
    unsold->addWidget(_buildGlassCard(QColor(0x2E, 0x7D, 0x32), kReportTrendUp, QStringLiteral("margin_if_100_sold"),
                                      QStringLiteral("projected_gross_profit"), money("projectedProfit"),
                                      QStringLiteral("grossProfitCard")), 1);
    unsold->addWidget(_buildGlassCard(QColor(0xAD, 0x14, 0x57), kBars, QStringLiteral("average_markup_margin_ratio"),
                                      QStringLiteral("stock_markup_margin"),
                                      stockreport::percent(figures, "overallMarginPercentage"),
                                      QStringLiteral("stockMarginCard")), 1);
    m_bodyLayout->addLayout(unsold);

    const qint64 low = json::wholeNumber(figures, "lowStockAlerts", 0);
    const qint64 dead = json::wholeNumber(figures, "deadStockAlerts", 0);
    // One of the two counts is enough: with 0 low and 2 dead the notice appears and names both
    // numbers, while 0 and 0 leave it out.
    if (low > 0 || dead > 0) {
        auto* notice = new QFrame(m_body);
        notice->setObjectName(QStringLiteral("stockNotice"));
        notice->setStyleSheet(QStringLiteral("QFrame#stockNotice { background: #FFF8E1; border: 1px solid #FFB300;"
                                             " border-radius: 10px; }"));
        auto* nr = new QHBoxLayout(notice);
        nr->setContentsMargins(14, 10, 14, 10);
        nr->addWidget(new FaIcon(FaIconData{kReportWarning}, 18, QColor(0xFF, 0x8F, 0x00), notice));
        auto* text = styledLabel(trKey("inventory_audit_notice", {{QStringLiteral("low"), QString::number(low)},
                                                                  {QStringLiteral("dead"), QString::number(dead)}}),
                                 13, false, QColor(0x5D, 0x40, 0x37), notice);
        text->setObjectName(QStringLiteral("noticeText"));
        text->setWordWrap(true);
        nr->addWidget(text, 1);
        m_bodyLayout->addWidget(notice);
    }

    const Json* listed = json::member(figures, "categoryBreakdown");
    // A missing breakdown, or one that is not a list, counts as no categories: the heading's count
    // is 0 and the table has no rows.
    const Json breakdown = listed && listed->is_array() ? *listed : Json::array();
    auto* card = new QFrame(m_body);
    card->setObjectName(QStringLiteral("categoryCard"));
    card->setStyleSheet(QStringLiteral("QFrame#categoryCard { background: white; border-radius: 14px; }"));
    auto* cc = new QVBoxLayout(card);
    cc->setContentsMargins(16, 12, 16, 12);
    auto* top = new QHBoxLayout;
    top->addWidget(new FaIcon(FaIconData{kTable}, 16, kReportRed, card));
    auto* heading = styledLabel(trKey("category_valuation_wac_comparison"), 15, true, kReportNavy, card);
    heading->setWordWrap(true);
    top->addWidget(heading, 1);
    top->addWidget(styledLabel(trCount(breakdown.size(), "showing_inventory_categories_one", "showing_inventory_categories"),
                               12, false, QColor(0x75, 0x75, 0x75), card));
    cc->addLayout(top);
    auto* divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    cc->addWidget(divider);
    cc->addWidget(buildTable(breakdown));
    m_bodyLayout->addWidget(card);
    // Takes up the spare height, so on a tall window the sections stay together at the top instead
    // of spreading out.
    m_bodyLayout->addStretch(1);
}

// Paints the page's own background; header and body are child widgets that Qt draws on top of it.
void StockFinancialReportScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isNull()) {
        p.fillRect(rect(), kReportNavy);
    } else {
        // Scales the picture until it covers the page, keeps its proportions and centres it, so
        // what sticks out is cut evenly on both sides. A 1600 x 900 picture on a 1000 x 900 page
        // stays 1600 wide and starts at (1000 - 1600) / 2 = -300.
        const QSize scaled = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRect(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled), m_background);
    }
    // Darkened by a translucent black gradient.
    QLinearGradient shade(0, 0, 0, height());
    // The shade goes over picture and plain fill alike, from an alpha of 150 at the top to 210 at
    // the bottom, and keeps the white headings readable.
    shade.setColorAt(0, QColor(0, 0, 0, 150));
    shade.setColorAt(1, QColor(0, 0, 0, 210));
    p.fillRect(rect(), shade);
}
