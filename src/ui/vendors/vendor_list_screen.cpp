/*
 * Lists the shop's vendors page by page and leads to adding, viewing, editing and deleting them
 * and to their ledgers. Search, refresh and page turns all end in _fetchVendors, which reads the
 * search text and m_page, fills m_rows and the table model, and lets refresh() choose between
 * progress, empty state and table. The form and ledger are pushed on the Navigator and awaited,
 * and the list reloads when they return a change or, for the ledger, in any case. Work that
 * outlasts a co_await checks a QPointer first, as the screen may be gone.
 */
#include "ui/vendors/vendor_list_screen.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/delete_result.h"
#include "services/vendor_records.h"
#include "services/vendor_service.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/add_vendor_screen.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/initial_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

// The widgets are built first because _fetchVendors() runs up to its first suspension inside this
// constructor and already uses the stack, model and pager.
VendorListScreen::VendorListScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("vendorListScreen"));
    buildUi();
    onLanguageChanged(this, [this] { retranslate(); });
    // The first load starts at once: the first frame shows the progress indicator.
    _fetchVendors();
}

// A load that resumes later finds its QPointer null and returns before it reads m_loads, which is
// gone by then.
VendorListScreen::~VendorListScreen() { m_loads.invalidate(); }

// Lays out the search card, the stacked area and the pager from top to bottom and connects them
// last. Texts stay empty until retranslate() or refresh() sets them.
void VendorListScreen::buildUi() {
    QVBoxLayout* col = vendorui::screenColumn(this, m_appBar);

    // Search, refresh and add on one white card.
    auto* top = whiteCard(QStringLiteral("topBar"), 12, this);
    auto* topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(12, 10, 12, 10);
    topRow->setSpacing(10);
    m_search = new DebouncedSearchField(QString::fromLatin1(kSearchTag), std::chrono::milliseconds(600), 3, top);
    m_search->setObjectName(QStringLiteral("vendorSearch"));
    m_search->addAction(FaIcon::toIcon(vendorui::search, 14, vendorui::kGrey), QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(38);
    m_search->setMinimumWidth(200);
    m_refresh = vendorui::filledButton(vendorui::refresh, vendorui::kBlueGrey, "refreshButton", 38, top);
    m_add = vendorui::filledButton(vendorui::addBuilding, vendorui::kTeal, "addVendorButton", 38, top);
    topRow->addWidget(m_search, 1);
    topRow->addWidget(m_refresh);
    topRow->addWidget(m_add);
    auto* topHost = new QVBoxLayout;
    topHost->setContentsMargins(16, 12, 16, 8);
    topHost->addWidget(top);
    col->addLayout(topHost);

    auto* area = new QWidget(this);
    m_body = new QStackedLayout(area);
    m_progress = vendorui::loadingPage(area, QStringLiteral("QProgressBar::chunk { background: #00796b; }"));

    m_empty = new QWidget(area);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto* ecol = new QVBoxLayout(m_empty);
    ecol->setSpacing(10);
    // Equal stretches above and below the contents keep the empty state in the middle of the area,
    // whatever its height.
    ecol->addStretch(1);
    ecol->addWidget(new FaIcon(vendorui::building, 64, QColor(0xb0, 0xbe, 0xc5), m_empty), 0, Qt::AlignHCenter);
    m_emptyTitle = styledLabel(QString(), 18, true, vendorui::kGrey, m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyHint = styledLabel(QString(), 14, false, QColor(0x9e, 0x9e, 0x9e), m_empty);
    m_emptyHint->setAlignment(Qt::AlignCenter);
    wrapWithRoom(m_emptyHint);
    m_addFirst = vendorui::filledButton(fa::plus, vendorui::kTeal, "addFirstVendorButton", 38, m_empty);
    ecol->addWidget(m_emptyTitle);
    ecol->addWidget(m_emptyHint);
    ecol->addWidget(m_addFirst, 0, Qt::AlignHCenter);
    ecol->addStretch(1);

    auto* tableCard = whiteCard(QStringLiteral("tableCard"), 12, area);
    auto* tcol = new QVBoxLayout(tableCard);
    tcol->setContentsMargins(0, 0, 0, 0);
    const vendorui::RecordTable table = vendorui::makeRecordTable("vendorTable", this, tableCard);
    m_model = table.model;
    m_view = table.view;
    tcol->addWidget(m_view);
    // The order is fixed: progress is 0, the empty state 1 and the table card 2. refresh() selects
    // the card by its index, so a page added before it would shift that number.
    m_body->addWidget(m_progress);
    m_body->addWidget(m_empty);
    m_body->addWidget(tableCard);
    auto* areaHost = new QVBoxLayout;
    areaHost->setContentsMargins(16, 4, 16, 4);
    areaHost->addWidget(area);
    col->addLayout(areaHost, 1);

    m_pager = vendorui::makePager(this);
    col->addWidget(m_pager);

    // The handler passes no text on: _fetchVendors reads the field itself, so page turns and
    // reloads keep the search too. A new search starts at page 1, as its result may have fewer
    // pages than the old one.
    connect(m_search, &DebouncedSearchField::searchRequested, this, [this] { _fetchVendors(true); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { _fetchVendors(true); });
    // Called without a record, the form opens for a new vendor; the row action "edit" below passes
    // the record to change.
    connect(m_add, &QPushButton::clicked, this, [this] { _openAddEditForm(); });
    connect(m_addFirst, &QPushButton::clicked, this, [this] { _openAddEditForm(); });
    // The page moves first and the load keeps it: page 3 with a step of -1 asks for page 2.
    vendorui::onPageTurn(m_pager, this, [this](int step) {
        m_page += step;
        _fetchVendors();
    });
    // These names pair with the ones in columns() and must change together with them. Deletion,
    // ledger and form take the vendor by value, because they go on after the row's reference may
    // have ended.
    vendorui::onRowAction(table, this, [this](const Json& vendor, const QString& action) {
        if (action == QLatin1String("view")) _showVendorDetailsDialog(vendor);
        else if (action == QLatin1String("ledger")) _openLedger(vendor);
        else if (action == QLatin1String("edit")) _openAddEditForm(vendor);
        else if (action == QLatin1String("delete")) _deleteVendor(vendor);
    });
}

void VendorListScreen::retranslate() {
    vendorui::updateAppBar(m_appBar, this);
    m_appBar.title->setText(trKey("vendors_and_suppliers"));
    m_search->setPlaceholderText(trKey("search_vendor_hint"));
    // A lone & in a button text would be taken as a shortcut mark and vanish, so the texts of the
    // three buttons pass through mnemonicSafe.
    m_refresh->setText(mnemonicSafe(trKey("refresh")));
    m_add->setText(mnemonicSafe(trKey("add_new_vendor")));
    m_emptyHint->setText(trKey("add_suppliers_labs_hint"));
    m_addFirst->setText(mnemonicSafe(trKey("add_first_vendor")));
    // The columns are set before their widths are applied, since the widths belong to the columns.
    m_model->setColumns(columns());
    m_view->applyPreferredWidths();
}

// Turns a vendor record into cells. Missing texts show as "-", and the lambdas hold no pointer to
// the screen, so the model can call them at any time.
std::vector<RecordColumn<Json>> VendorListScreen::columns() const {
    using Col = RecordColumn<Json>;
    std::vector<Col> cols;
    Col name{QStringLiteral("vendor_lab_name_col"), [](const Json& v) { return vendors::textOr(v, "name", QStringLiteral("-")); }};
    name.icon = [](const Json& v) { return initialIcon(vendors::avatarLetter(v), vendorui::kLightTeal, vendorui::kDarkTeal); };
    name.bold = true;
    name.width = 220;
    // Name and address can be longer than their columns, so both offer their text as a tooltip.
    name.toolTip = [](const Json& v) { return json::text(v, "name"); };
    cols.push_back(name);
    Col contact{QStringLiteral("contact_number"), [](const Json& v) { return vendors::textOr(v, "contact_number", QStringLiteral("-")); }};
    contact.width = 150;
    cols.push_back(contact);
    Col address{QStringLiteral("address"), [](const Json& v) { return vendors::textOr(v, "address", QStringLiteral("-")); }};
    address.color = [](const Json&) { return vendorui::kGrey; };
    address.toolTip = [](const Json& v) { return json::text(v, "address"); };
    address.width = 200;
    cols.push_back(address);
    Col balance{QStringLiteral("current_balance")};
    // Every vendor gets a badge, a zero balance included. Text and colour come from the same
    // helpers as in the details dialog, so both places show a balance alike.
    balance.badge = [](const Json& v) -> std::optional<CellBadge> {
        const double b = vendors::decimalOf(v, "current_balance");
        return CellBadge{vendors::wholeBalanceText(b), vendors::owes(b) ? vendorui::kDarkRed : vendorui::kDarkGreen};
    };
    balance.width = 150;
    cols.push_back(balance);
    Col actions{QStringLiteral("actions")};
    actions.actions = [](const Json&) {
        return std::vector<CellAction>{
            {QStringLiteral("view"), FaIcon::toIcon(vendorui::eye, 14, vendorui::kIndigo), vendorui::kIndigo, trKey("view_details")},
            {QStringLiteral("ledger"), FaIcon::toIcon(vendorui::receipt, 14, vendorui::kBlue), vendorui::kBlue, trKey("view_ledger")},
            {QStringLiteral("edit"), FaIcon::toIcon(vendorui::pencil, 14, vendorui::kOrange), vendorui::kOrange, trKey("edit_vendor")},
            {QStringLiteral("delete"), FaIcon::toIcon(vendorui::trash, 14, vendorui::kRed), vendorui::kRed, trKey("delete_vendor")},
        };
    };
    actions.width = 170;
    cols.push_back(actions);
    return cols;
}

// Progress shows only while there are no rows; a reload leaves the old rows in view until the
// answer comes. It reads the state and changes none of it, so it can be called after any step.
void VendorListScreen::refresh() {
    if (m_loading && m_rows.empty()) m_body->setCurrentWidget(m_progress);
    else if (m_rows.empty()) m_body->setCurrentWidget(m_empty);
    else m_body->setCurrentIndex(2);
    // A list that could not be loaded is not an empty one: it says why, and offers no first
    // vendor (that would invite a second record of one the shop has).
    const bool notLoaded = !m_model->isLoaded();
    m_emptyTitle->setText(notLoaded ? m_model->notLoadedText() : trKey("no_vendors_found"));
    m_emptyTitle->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                    .arg(notLoaded ? QStringLiteral("#b45309") : vendorui::kGrey.name()));
    m_emptyHint->setVisible(!notLoaded);
    m_addFirst->setVisible(!notLoaded);
    // The pager follows m_page, which has already moved when a load begins, so the new page number
    // shows before its rows arrive.
    vendorui::setPagerPage(m_pager, m_page, m_total, kPageSize);
}

// The first part runs at once in the caller, up to the co_await; callers that drop the task still
// get their load. The page is reset before it is shown or sent.
QCoro::Task<> VendorListScreen::_fetchVendors(bool resetPage) {
    QPointer<VendorListScreen> self(this);
    if (resetPage) m_page = 1;
    // Loads may overlap (a search while a page loads): only the newest shows its answer and
    // clears the loading flag.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    refresh();
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    // This path never suspends, so in the constructor it ends before a caller can connect to
    // loadFinished. The ticket is already taken, so an older load still under way cannot replace
    // this message.
    if (userId.isEmpty()) {
        // Without a shop there is nothing to ask for: it says so, not an endless spinner.
        m_loading = false;
        m_model->setNotLoaded(NotLoaded::failed(trKey("no_shop_signed_in")).text());
        refresh();
        emit loadFinished();
        co_return;
    }
    auto task = VendorService::fetchVendors(kPageSize, userId, m_page, m_search->text());
    const VendorPage answer = co_await std::move(task);
    // The null test must stand first, since m_loads belongs to the screen. If a search starts
    // while page 2 loads, the answer for page 2 fails the second test and is dropped, whichever
    // arrives first.
    if (!self || !m_loads.isCurrent(ticket)) co_return;
    m_loading = false;
    if (!answer.ok()) {
        // After a failure m_rows and m_total keep their last values, so rows loaded earlier stay
        // in the table page; with no rows, refresh() shows this reason as the title.
        if (answer.notLoaded) m_model->setNotLoaded(answer.notLoaded->text());
        if (answer.notLoaded && answer.notLoaded->isOffline())
            WidgetScreenContext::of(this)->showSnackBar(answer.notLoaded->text(), 4000, ScreenContext::Tone::Warning);
        else
            WidgetScreenContext::of(this)->showSnackBar(trKey("error_loading_vendors", {{QStringLiteral("error"), answer.error}}),
                                                        4000, ScreenContext::Tone::Error);
    } else {
        // Rows, total and model are replaced together, because refresh() picks the page by m_rows
        // while the table shows what the model holds.
        m_rows.assign(answer.items.begin(), answer.items.end());
        m_total = answer.total;
        m_model->setRecords(m_rows);
    }
    refresh();
    emit loadFinished();
}

// Filled from the row's record without a new load, so it shows the values of the last answer. The
// widgets are added from top to bottom, and the dialog runs only once it is complete.
void VendorListScreen::_showVendorDetailsDialog(const Json& vendor) {
    auto* dialog = new CardDialog(this, 400);
    dialog->setObjectName(QStringLiteral("vendorDetailsDialog"));
    QWidget* card = dialog->card();
    QVBoxLayout* col = dialog->cardLayout();
    col->addWidget(details::letterBadge(vendors::avatarLetter(vendor), vendorui::kDarkTeal, vendorui::kLightTeal, 72, card), 0, Qt::AlignHCenter);
    QLabel* name = styledLabel(vendors::textOr(vendor, "name", QStringLiteral("-")), 20, true, QColor(0x1e, 0x29, 0x3b), card);
    name->setObjectName(QStringLiteral("detailsName"));
    name->setAlignment(Qt::AlignCenter);
    // A name that contains markup is shown letter by letter instead of being rendered as rich
    // text.
    name->setTextFormat(Qt::PlainText);
    wrapWithRoom(name);
    col->addWidget(name);
    col->addWidget(vendorui::divider(card));
    const QColor ink(0x21, 0x21, 0x21);
    // A teal icon beside the label (small, grey) over the value.
    const vendorui::DetailRowLook look{4, vendorui::kTeal, false};
    col->addWidget(vendorui::detailRow(look, vendorui::phone, trKey("contact_number"), vendors::textOr(vendor, "contact_number", QStringLiteral("N/A")), ink,
                             "detailsContact", card));
    col->addWidget(vendorui::detailRow(look, vendorui::mapMarker, trKey("complete_address"), vendors::textOr(vendor, "address", QStringLiteral("N/A")), ink,
                             "detailsAddress", card));
    const double balance = vendors::decimalOf(vendor, "current_balance");
    col->addWidget(vendorui::detailRow(look, vendorui::wallet, trKey("current_balance"), vendors::wholeBalanceText(balance),
                             vendors::owes(balance) ? vendorui::kDarkRed : vendorui::kDarkGreen, "detailsBalance", card));
    col->addWidget(vendorui::closeButton(dialog,
                               QStringLiteral("QPushButton { background: white; color: #00796b; border: 1px solid #00796b;"
                                              " border-radius: 8px; font-weight: bold; }"),
                               card));
    CardDialog::run(dialog);
}

// Asks first and removes the row only after a confirmed deletion. The record is a copy, as the
// list may be reloaded while the question or the request is open.
QCoro::Task<> VendorListScreen::_deleteVendor(Json vendor) {
    QPointer<VendorListScreen> self(this);
    auto ask = ConfirmDialog::ask(this, {trKey("delete_vendor_q"),
                                         trKey("delete_vendor_confirm", {{QStringLiteral("name"), json::text(vendor, "name")}}),
                                         trKey("cancel"), trKey("delete"), fa::warning, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    // The id is kept apart because it is needed twice: for the request, and afterwards to find the
    // row.
    const QString id = json::text(vendor, "id");
    auto task = VendorService::deleteVendor(id);
    const DeleteResult result = DeleteResult::fromResponse(co_await std::move(task));
    if (!self) co_return;
    auto context = WidgetScreenContext::of(this);
    // Offline and Failed both return from inside the switch, so only Deleted reaches the code
    // below that removes the row.
    switch (result.outcome) {
    case DeleteResult::Outcome::Offline:
        // Nothing was sent: the vendor stays, and the user learns why.
        context->showSnackBar(trKey("delete_needs_connection"), 4000, ScreenContext::Tone::Warning);
        co_return;
    case DeleteResult::Outcome::Failed:
        qCWarning(lcUi).noquote() << "Vendor deletion failed:" << result.error;
        co_return;
    case DeleteResult::Outcome::Deleted:
        break;
    }
    context->showSnackBar(trKey("delete_api_required"), 4000, ScreenContext::Tone::Warning);
    // The row goes; the total stays until the next load.
    m_model->removeId(id);
    // The same id leaves both the model, which the table shows, and m_rows, which refresh() tests.
    // With one vendor in the list, removing it from m_rows is what brings up the empty state.
    m_rows.erase(std::remove_if(m_rows.begin(), m_rows.end(), [&](const Json& r) { return json::text(r, "id") == id; }),
                 m_rows.end());
    refresh();
}

// Opens the form and waits until it closes. Without a Navigator around this widget nothing opens
// and the list stays as it is.
QCoro::Task<> VendorListScreen::_openAddEditForm(std::optional<Json> vendor) {
    QPointer<VendorListScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto task = nav->pushForResult(new AddVendorScreen(std::move(vendor)));
    const QVariant result = co_await std::move(task);
    // The type is tested as well as the value because QVariant::toBool also accepts other types,
    // such as the number 1. A form closed without a result yields no bool, so there is no reload;
    // after a true one the current page is loaded again.
    if (self && result.typeId() == QMetaType::Bool && result.toBool()) _fetchVendors();
}

// The record moves into the ledger screen, which takes its starting balance from it. This
// coroutine waits until that screen is left, and the list may have been destroyed by then, hence
// the QPointer.
QCoro::Task<> VendorListScreen::_openLedger(Json vendor) {
    QPointer<VendorListScreen> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav) co_return;
    auto task = nav->pushForResult(new VendorLedgerScreen(std::move(vendor)));
    co_await std::move(task);
    // Whatever the ledger returns: the reload brings its new balance.
    if (self) _fetchVendors();
}
