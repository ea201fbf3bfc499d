/*
 * Shows one vendor's entries page by page and keeps a running balance beside them. Filter and page
 * handlers first change m_type, m_from, m_to or m_page and then call _fetchLedger, which sends
 * those values to VendorService and puts the answer into m_rows and the table model; refresh()
 * then picks the visible page from the loading flag and the rows. Loads do not touch the balance:
 * it starts from the vendor record, and applyEntry and _deleteEntry move it. The coroutines hold a
 * QPointer to the screen and test it after each co_await, before they touch a member again.
 */
#include "ui/vendors/vendor_ledger_screen.h"

#include "core/localization.h"
#include "core/seams.h"
#include "services/delete_result.h"
#include "services/vendor_records.h"
#include "services/vendor_service.h"
#include "ui/vendors/ledger_entry_dialogs.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

// The order of the steps counts. buildUi() ends by showing m_currentBalance, so the balance is
// read before it, and _fetchLedger() uses the stack, model and pager before it first suspends, so
// the widgets must exist by then. The body reads m_vendor, since the parameter has been moved
// from.
VendorLedgerScreen::VendorLedgerScreen(Json vendor, QWidget* parent) : QWidget(parent), m_vendor(std::move(vendor)) {
    setObjectName(QStringLiteral("vendorLedgerScreen"));
    m_currentBalance = vendors::decimalOf(m_vendor, "current_balance");
    buildUi();
    onLanguageChanged(this, [this] { retranslate(); });
    _fetchLedger();
}

// A load may still be waiting when the screen goes. On resuming it tests its QPointer before
// m_loads, so it returns without reading a member of the destroyed screen.
VendorLedgerScreen::~VendorLedgerScreen() { m_loads.invalidate(); }

// Creates the widgets once and connects them at the end, when every sender exists. Wording that
// depends on the language is left empty here and filled by retranslate(); name and phone are data
// and are set once.
void VendorLedgerScreen::buildUi() {
    QVBoxLayout* col = vendorui::screenColumn(this, m_appBar);

    // Header card: who, what is owed, and the two ways to add an entry.
    auto* header = whiteCard(QStringLiteral("ledgerHeader"), 12, this);
    auto* hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(20, 14, 20, 14);
    hrow->setSpacing(20);
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    m_name = styledLabel(vendors::textOr(m_vendor, "name", QStringLiteral("Vendor")), 22, true, QColor(0x1e, 0x29, 0x3b), header);
    m_name->setObjectName(QStringLiteral("vendorName"));
    // QLabel guesses the format by default and would render a name such as "<b>Lab</b>" as bold
    // text; plain text shows it as it was entered.
    m_name->setTextFormat(Qt::PlainText);
    auto* phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(6);
    phoneRow->addWidget(new FaIcon(vendorui::phone, 13, vendorui::kGrey, header));
    m_phone = styledLabel(vendors::textOr(m_vendor, "contact_number", QStringLiteral("N/A")), 14, false, vendorui::kGrey, header);
    m_phone->setObjectName(QStringLiteral("vendorPhone"));
    m_phone->setTextFormat(Qt::PlainText);
    phoneRow->addWidget(m_phone);
    phoneRow->addStretch(1);
    who->addWidget(m_name);
    who->addLayout(phoneRow);
    // The stretch factors 2 here and 1 for the balance share the spare width about two to one,
    // while the buttons have no stretch and keep their own width.
    hrow->addLayout(who, 2);
    auto* due = new QVBoxLayout;
    due->setSpacing(2);
    m_balanceCaption = styledLabel(QString(), 13, false, vendorui::kGrey, header);
    m_balance = styledLabel(QString(), 26, true, vendorui::kGreen, header);
    m_balance->setObjectName(QStringLiteral("balanceLabel"));
    // The name, number and balance stand where reading starts, whatever script they begin with
    // (a Latin name stood at the far side of a header read from the right).
    for (QLabel* value : {m_name, m_phone, m_balanceCaption, m_balance}) readingdir::keepAtReadingStart(value);
    due->addWidget(m_balanceCaption);
    due->addWidget(m_balance);
    hrow->addLayout(due, 1);
    m_addBill = vendorui::filledButton(vendorui::cart, vendorui::kRed, "addBillButton", 40, header);
    m_addPayment = vendorui::filledButton(vendorui::payment, vendorui::kGreen, "addPaymentButton", 40, header);
    hrow->addWidget(m_addBill);
    hrow->addWidget(m_addPayment);
    auto* headerHost = new QVBoxLayout;
    headerHost->setContentsMargins(16, 12, 16, 6);
    headerHost->addWidget(header);
    col->addLayout(headerHost);

    // Filter bar: kind, from, to, refresh.
    auto* filters = new QWidget(this);
    auto* frow = new QHBoxLayout(filters);
    frow->setContentsMargins(16, 4, 16, 6);
    frow->setSpacing(10);
    m_typeBox = new DropDown(filters);
    m_typeBox->setObjectName(QStringLiteral("typeFilter"));
    m_typeBox->setMinimumWidth(170);
    m_typeBox->setMinimumHeight(34);
    frow->addWidget(m_typeBox);
    // The helper takes both pointers by reference and fills the members, so updateDateChips() and
    // the connections below can use them only after these two calls.
    frow->addWidget(_buildDateFilter(m_fromChip, m_fromClear, "fromDate"));
    frow->addWidget(_buildDateFilter(m_toChip, m_toClear, "toDate"));
    frow->addStretch(1);
    m_refresh = new QToolButton(filters);
    m_refresh->setObjectName(QStringLiteral("refreshLedgerButton"));
    m_refresh->setIcon(FaIcon::toIcon(vendorui::refresh, 16, vendorui::kBlueGrey));
    m_refresh->setIconSize(QSize(16, 16));
    m_refresh->setFixedSize(36, 36);
    m_refresh->setAutoRaise(true);
    m_refresh->setCursor(Qt::PointingHandCursor);
    frow->addWidget(m_refresh);
    col->addWidget(filters);

    auto* area = whiteCard(QStringLiteral("ledgerArea"), 12, this);
    // The stack shows one of three pages: progress, text or table. refresh() selects them by
    // widget, so the order in which they are added does not matter.
    m_body = new QStackedLayout(area);
    m_progress = vendorui::loadingPage(area);
    m_emptyText = styledLabel(QString(), 15, false, vendorui::kGrey, area);
    m_emptyText->setObjectName(QStringLiteral("noTransactions"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    const vendorui::RecordTable table = vendorui::makeRecordTable("ledgerTable", this, area);
    m_model = table.model;
    m_view = table.view;
    m_body->addWidget(m_progress);
    m_body->addWidget(m_emptyText);
    m_body->addWidget(m_view);
    auto* areaHost = new QVBoxLayout;
    areaHost->setContentsMargins(16, 0, 16, 4);
    areaHost->addWidget(area);
    col->addLayout(areaHost, 1);

    m_pager = vendorui::makePager(this);
    col->addWidget(m_pager);

    connect(m_addBill, &QPushButton::clicked, this, [this] { _showAddEntryDialog(QString::fromLatin1(vendors::kPurchase)); });
    connect(m_addPayment, &QPushButton::clicked, this, [this] { _showAddEntryDialog(QString::fromLatin1(vendors::kPayment)); });
    // QComboBox::activated fires only for a choice made by the user, also when the same item is
    // picked again, so choosing the current kind loads once more. The item's data, not its
    // translated label, becomes the filter.
    connect(m_typeBox, &QComboBox::activated, this, [this](int i) {
        m_type = m_typeBox->itemData(i).toString();
        _fetchLedger(true);
    });
    connect(m_fromChip, &QPushButton::clicked, this, [this] { pickDate(true); });
    connect(m_toChip, &QPushButton::clicked, this, [this] { pickDate(false); });
    // The date is reset first because both calls after it read m_from: the chip falls back to its
    // label and the load goes out without a lower date.
    connect(m_fromClear, &QToolButton::clicked, this, [this] {
        m_from.reset();
        updateDateChips();
        _fetchLedger(true);
    });
    connect(m_toClear, &QToolButton::clicked, this, [this] {
        m_to.reset();
        updateDateChips();
        _fetchLedger(true);
    });
    connect(m_refresh, &QToolButton::clicked, this, [this] { _fetchLedger(true); });
    // The step is added to the page before the load, which must not reset it: page 2 with a step
    // of 1 asks for page 3, while _fetchLedger(true) would go back to 1.
    vendorui::onPageTurn(m_pager, this, [this](int step) {
        m_page += step;
        _fetchLedger();
    });
    // The action names must match those given in columns(); a name not listed here does nothing.
    // _deleteEntry takes its own copy of the entry, as it goes on after this handler has returned.
    vendorui::onRowAction(table, this, [this](const Json& entry, const QString& action) {
        if (action == QLatin1String("view")) _showEntryDetailsDialog(entry);
        else if (action == QLatin1String("delete")) _deleteEntry(entry);
    });
    showBalance();
}

// Builds one date filter, a chip that opens the picker and a small button that clears the date,
// and hands both back through the references. Object names grow from the given name: "fromDate"
// yields fromDateFilter, fromDateChip and fromDateClear.
QWidget* VendorLedgerScreen::_buildDateFilter(QPushButton*& chip, QToolButton*& clear, const char* name) {
    auto* box = new QWidget(this);
    box->setObjectName(QString::fromLatin1(name) + QStringLiteral("Filter"));
    box->setAttribute(Qt::WA_StyledBackground);
    // The selector names this box alone, so the border does not spread to the chip and button
    // inside. A radius of 17 is half of 34, the chip's minimum height of 32 plus two borders of 1,
    // which makes the ends round at that height.
    box->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #cfd8dc; border-radius: 17px; }")
                           .arg(box->objectName()));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(10, 0, 6, 0);
    row->setSpacing(2);
    chip = new QPushButton(FaIcon::toIcon(vendorui::calendar, 13, vendorui::kTeal), QString(), box);
    chip->setObjectName(QString::fromLatin1(name) + QStringLiteral("Chip"));
    chip->setFlat(true);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setMinimumHeight(32);
    chip->setStyleSheet(QStringLiteral("QPushButton { border: none; color: #37474f; padding: 0 4px; }"));
    clear = new QToolButton(box);
    clear->setObjectName(QString::fromLatin1(name) + QStringLiteral("Clear"));
    clear->setIcon(FaIcon::toIcon(vendorui::clear, 13, vendorui::kRed));
    clear->setAutoRaise(true);
    clear->setFixedSize(22, 22);
    clear->setCursor(Qt::PointingHandCursor);
    // No date is set at first, so there is nothing to clear; updateDateChips() shows the button
    // once there is.
    clear->hide();
    row->addWidget(chip);
    row->addWidget(clear);
    return box;
}

// Derives the chips and clear buttons from m_from and m_to alone, so it must run after each change
// of a date and after a change of language.
void VendorLedgerScreen::updateDateChips() {
    m_fromChip->setText(mnemonicSafe(m_from ? vendors::chipDateText(*m_from) : trKey("from_date")));
    m_toChip->setText(mnemonicSafe(m_to ? vendors::chipDateText(*m_to) : trKey("to_date")));
    m_fromClear->setVisible(m_from.has_value());
    m_toClear->setVisible(m_to.has_value());
}

// One coroutine serves both chips; the flag selects the date to read and later to write. It
// suspends while the picker is open, so the window stays responsive.
QCoro::Task<> VendorLedgerScreen::pickDate(bool from) {
    QPointer<VendorLedgerScreen> self(this);
    const std::optional<QDate> current = from ? m_from : m_to;
    DatePickerDialog::Options options;
    options.first = QDate(2000, 1, 1);
    options.last = QDate(2100, 1, 1);
    // The picker opens at the date already set, or else at today's date from the clock seam, which
    // lets the clock be replaced.
    options.initial = current.value_or(seams::clock().now().date());
    auto task = DatePickerDialog::pick(this, options);
    const std::optional<QDate> picked = co_await std::move(task);
    // A picker closed without a choice leaves the filter and the page as they were; removing a
    // date is left to the clear button.
    if (!self || !picked) co_return;
    (from ? m_from : m_to) = *picked;
    updateDateChips();
    _fetchLedger(true);
}

// Sets the texts that depend on the language again. Button texts go through mnemonicSafe because
// Qt reads a single & in them as the mark of a shortcut letter and does not draw it.
void VendorLedgerScreen::retranslate() {
    vendorui::updateAppBar(m_appBar, this);
    m_appBar.title->setText(trKey("ledger_dashboard") + QStringLiteral(" - ") + json::text(m_vendor, "name"));
    m_balanceCaption->setText(trKey("current_balance_due"));
    m_addBill->setText(mnemonicSafe(trKey("add_bill")));
    m_addPayment->setText(mnemonicSafe(trKey("add_payment")));
    {
        // Clearing and refilling the box changes its current index, which would send signals
        // although the user chose nothing. The blocker ends with this scope.
        QSignalBlocker block(m_typeBox);
        m_typeBox->clear();
        m_typeBox->addItem(trKey("all_transactions"), QString::fromLatin1(vendors::kAllKinds));
        m_typeBox->addItem(trKey("purchases_bills"), QString::fromLatin1(vendors::kPurchase));
        m_typeBox->addItem(trKey("payments"), QString::fromLatin1(vendors::kPayment));
        // The selection is found again by its untranslated data, so the box keeps matching m_type
        // when the labels change language.
        m_typeBox->setCurrentIndex(m_typeBox->findData(m_type));
    }
    m_refresh->setToolTip(trKey("refresh_ledger"));
    m_emptyText->setText(trKey("no_transactions_found"));
    updateDateChips();
    // New columns go in before the widths are applied, since each column carries its own preferred
    // width.
    m_model->setColumns(columns());
    m_view->applyPreferredWidths();
}

// Describes how an entry becomes table cells. The lambdas capture nothing and work from the entry
// they are given, so they do not depend on this screen's lifetime, and those calling trKey use the
// language current at the time of the call.
std::vector<RecordColumn<Json>> VendorLedgerScreen::columns() const {
    using Col = RecordColumn<Json>;
    std::vector<Col> cols;
    Col type{QStringLiteral("type"), [](const Json& e) { return trKey(vendors::isBill(e) ? "bill_plus" : "payment_minus"); }};
    type.icon = [](const Json& e) {
        return vendors::isBill(e) ? FaIcon::toIcon(vendorui::arrowUp, 12, vendorui::kRed) : FaIcon::toIcon(vendorui::arrowDown, 12, vendorui::kGreen);
    };
    type.color = [](const Json& e) { return vendors::isBill(e) ? vendorui::kRed : vendorui::kGreen; };
    type.bold = true;
    type.width = 140;
    cols.push_back(type);
    Col tracking{QStringLiteral("tracking_ref_id"), [](const Json& e) { return vendors::textOr(e, "tracking_id", QStringLiteral("-")); }};
    tracking.bold = true;
    tracking.width = 150;
    cols.push_back(tracking);
    Col description{QStringLiteral("description"),
                    [](const Json& e) { return vendors::textOr(e, "description", trKey("no_description")); }};
    // The cell has a fixed preferred width and may cut a long description, so the tooltip carries
    // the text itself.
    description.toolTip = [](const Json& e) { return json::text(e, "description"); };
    // An empty optional means no tag; only entries linked to an order get one beside their
    // description.
    description.tag = [](const Json& e) -> std::optional<CellBadge> {
        if (!vendors::linkedToOrder(e)) return std::nullopt;
        return CellBadge{trKey("linked_order"), vendorui::kTeal};
    };
    description.width = 250;
    cols.push_back(description);
    Col date{QStringLiteral("date"), [](const Json& e) { return vendors::entryDateText(e, QStringLiteral("-")); }};
    date.width = 190;
    cols.push_back(date);
    Col amount{QStringLiteral("amount"), [](const Json& e) { return vendors::twoDecimals(vendors::decimalOf(e, "amount")); }};
    // The amount is shown as stored, without a sign added for its kind; the colour, chosen by the
    // same isBill test as in the type column, tells bills from payments.
    amount.color = [](const Json& e) { return vendors::isBill(e) ? vendorui::kRed : vendorui::kGreen; };
    amount.bold = true;
    amount.width = 120;
    cols.push_back(amount);
    Col action{QStringLiteral("action")};
    action.actions = [](const Json&) {
        return std::vector<CellAction>{
            {QStringLiteral("view"), FaIcon::toIcon(vendorui::eye, 14, vendorui::kIndigo), vendorui::kIndigo, trKey("view_details")},
            {QStringLiteral("delete"), FaIcon::toIcon(vendorui::trash, 14, vendorui::kRed), vendorui::kRed, trKey("delete_entry")},
        };
    };
    action.width = 100;
    cols.push_back(action);
    return cols;
}

void VendorLedgerScreen::showBalance() {
    m_balance->setText(vendors::twoDecimals(m_currentBalance));
    // setStyleSheet replaces the label's whole sheet, so size and weight are repeated here along
    // with the colour; leaving them out would drop them from the sheet.
    m_balance->setStyleSheet(QStringLiteral("color: %1; font-size: 26px; font-weight: bold; background: transparent;")
                                 .arg(vendorui::balanceColor(m_currentBalance).name()));
}

// With a balance of 500, a payment of 200 gives 300 and a purchase of 200 gives 700. The label is
// updated before the signal, so a listener finds screen and value in agreement.
void VendorLedgerScreen::applyEntry(const QString& type, double amount) {
    m_currentBalance += type == QLatin1String(vendors::kPayment) ? -amount : amount;
    showBalance();
    emit balanceChanged(m_currentBalance);
}

// Loading comes first, so the progress page covers even rows that are already there. It changes
// only what is shown and can be called after any change of state.
void VendorLedgerScreen::refresh() {
    if (m_loading) m_body->setCurrentWidget(m_progress);
    else if (m_rows.empty()) m_body->setCurrentWidget(m_emptyText);
    else m_body->setCurrentWidget(m_view);
    // A ledger that could not be loaded says so, apart from one without entries.
    const bool notLoaded = !m_model->isLoaded();
    m_emptyText->setText(notLoaded ? m_model->notLoadedText() : trKey("no_transactions_found"));
    m_emptyText->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                   .arg(notLoaded ? QStringLiteral("#b45309") : vendorui::kGrey.name()));
    vendorui::setPagerPage(m_pager, m_page, m_total, kPageSize);
}

// Runs at once up to its co_await, so a caller that drops the task still starts the load. Filters
// are read at the call; a later change needs a new load.
QCoro::Task<> VendorLedgerScreen::_fetchLedger(bool resetPage) {
    QPointer<VendorLedgerScreen> self(this);
    if (resetPage) m_page = 1;
    // Only the newest load shows its answer and clears the loading flag.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    refresh();
    auto task = VendorService::fetchLedger(json::text(m_vendor, "id"), m_page, m_type, m_from, m_to);
    const VendorPage answer = co_await std::move(task);
    // If a filter changes while page 2 loads, the second load holds the newer ticket; the first
    // answer then returns here without touching rows or flag, even when it arrives last.
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    if (answer.ok()) {
        m_rows.assign(answer.items.begin(), answer.items.end());
        m_total = answer.total;
        m_model->setRecords(m_rows);
    } else {
        // A failed load leaves m_rows and m_total at their last values. The reason stored in the
        // model is what refresh() shows when there are no rows.
        if (answer.notLoaded) m_model->setNotLoaded(answer.notLoaded->text());
        if (answer.notLoaded && answer.notLoaded->isOffline())
            WidgetScreenContext::of(this)->showSnackBar(answer.notLoaded->text(), 4000, ScreenContext::Tone::Warning);
        else
            WidgetScreenContext::of(this)->showSnackBar(trKey("error_loading_ledger", {{QStringLiteral("error"), answer.error}}),
                                                        4000, ScreenContext::Tone::Error);
    }
    // The flag falls before refresh(), which would otherwise keep the progress page, and the
    // signal comes last, when rows, pager and flag are settled.
    m_loading = false;
    refresh();
    emit loadFinished();
}

// Asks, deletes, corrects the balance and reloads the same page. The entry is taken by value
// because it is needed after several suspensions, when a reference into the table could be stale.
QCoro::Task<> VendorLedgerScreen::_deleteEntry(Json entry) {
    QPointer<VendorLedgerScreen> self(this);
    // A missing and a null amount are both shown as "0" in the question.
    const Json* amountValue = json::member(entry, "amount");
    auto ask = ConfirmDialog::ask(
        this, {trKey("delete_ledger_entry_q"),
               trKey("delete_entry_confirm", {{QStringLiteral("type"), json::text(entry, "transaction_type")},
                                              {QStringLiteral("amount"), amountValue && !amountValue->is_null()
                                                                             ? json::valueText(*amountValue)
                                                                             : QStringLiteral("0")}}),
               trKey("cancel"), trKey("delete"), fa::warning, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    // The progress page covers the table while the deletion runs. After a success the flag is left
    // set, and the reload clears it.
    m_loading = true;
    refresh();
    auto task = VendorService::deleteLedgerEntry(json::text(entry, "id"));
    const DeleteResult result = DeleteResult::fromResponse(co_await std::move(task));
    if (!self) co_return;
    auto context = WidgetScreenContext::of(this);
    if (!result.deleted()) {
        // Nothing was deleted: balance and rows stay as they are.
        m_loading = false;
        refresh();
        if (result.outcome == DeleteResult::Outcome::Offline)
            context->showSnackBar(trKey("delete_needs_connection"), 4000, ScreenContext::Tone::Warning);
        else
            context->showSnackBar(trKey("error_deleting_entry", {{QStringLiteral("error"), result.error}}), 4000,
                                  ScreenContext::Tone::Error);
        co_return;
    }
    // The entry's effect on the balance is taken back.
    const double amount = vendors::decimalOf(entry, "amount");
    // Opposite signs to applyEntry: deleting a bill of 200 at a balance of 700 gives 500, and
    // deleting a payment of 200 at 300 gives 500 as well. This happens before the reload, so the
    // balance is right even if that load fails.
    m_currentBalance += vendors::isBill(entry) ? -amount : amount;
    showBalance();
    emit balanceChanged(m_currentBalance);
    // The reload is awaited, so the success message appears after the table has been brought up to
    // date.
    auto reload = _fetchLedger();
    co_await std::move(reload);
    if (!self) co_return;
    context->showSnackBar(trKey("entry_deleted_success"), 4000, ScreenContext::Tone::Success);
}

QString VendorLedgerScreen::_generateTrackingId() { return vendors::generateTrackingId(); }

// The dialog gets the screen itself, which it keeps in a QPointer, and the kind as the
// untranslated word that applyEntry compares.
void VendorLedgerScreen::_showAddEntryDialog(const QString& type) {
    CardDialog::run(new LedgerEntryDialog(this, type));
}

void VendorLedgerScreen::_showEntryDetailsDialog(const Json& entry) {
    CardDialog::run(new LedgerEntryDetailsDialog(this, entry));
}
