/*
 * Shows one repair job as a receipt card and prints it or saves it as a PDF. A stacked layout
 * holds three pages (loading, no job, receipt), and showState() picks one from m_loading and
 * m_job. The job and the shop details are read separately, and each read builds the card again if
 * the job is there, so either may finish first. buildReceipt() also runs after a change of
 * language or currency. Printing and saving share _generatePdf() and the flag m_busy, which lets
 * only one of them run at a time.
 */
#include "ui/repairs/repairing_customer_receipt_screen.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/seams.h"
#include "core/settings.h"
#include "models/repair_order.h"
#include "services/currency_provider.h"
#include "services/document_output.h"
#include "services/order_receipt.h"
#include "services/repairing_service.h"
#include "services/shop_service.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/screen_top_bar.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kReceiptRed(0xFF, 0x2A, 0x00);
const QColor kNoteRed(0xEF, 0x53, 0x50);
const QColor kRepairReceiptInk(0x21, 0x21, 0x21);
const QColor kRepairReceiptGrey(0x75, 0x75, 0x75);
const QColor kBandGreen(0x43, 0xA0, 0x47);
const QColor kDueGreen(0x2E, 0x7D, 0x32);
const QColor kDueRed(0xD3, 0x2F, 0x2F);
const QColor kPrintOrange(0xEF, 0x6C, 0x00);
const QColor kDownloadGreen(0x2E, 0x7D, 0x32);

// One line of text that never wraps: cut with an ellipsis to the room it gets, whole in its tool tip.
class RepairReceiptElidedLabel : public QLabel {
public:
    RepairReceiptElidedLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
        setToolTip(text);
        setMinimumWidth(20);
        // The text's own length must not count for the width: with Ignored the layout gives the
        // label whatever room is left, even less than the full text needs.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        QLabel::setText(text);
    }
    // text() may return the shortened form, this one does not.
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // Cuts from m_full each time, not from the text on display, so a label that grows again
        // gets its words back. The max() keeps the room from going below 0 on a label narrower
        // than 2 pixels.
        QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width() - 2)));
    }

private:
    QString m_full;
};

QFrame* redRule(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("receiptRule"));
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(kReceiptRed.name()));
    return line;
}

QLabel* heading(const QString& text, QWidget* parent) {
    auto* l = styledLabel(text, 16, true, kRepairReceiptInk, parent);
    l->setObjectName(QStringLiteral("receiptHeading"));
    return l;
}

// The back button of the loading and "nothing found" states (which have no bar).
QPushButton* backButton(QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QStringLiteral("stateBackButton"));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: #1e293b; color: white; border-radius: 8px; padding: 7px 14px;"
                                    " font-weight: bold; }"));
    // Icon and text are set only in this callback. QPushButton reads an ampersand in its text as a
    // shortcut mark, which is why the translation goes through mnemonicSafe().
    onLanguageChanged(b, [b] {
        b->setIcon(FaIcon::toIcon(fa::arrowLeft, 14, Qt::white));
        b->setText(mnemonicSafe(trKey("back")));
    });
    return b;
}

// `centre` in the middle of the page; a text that may wrap takes the page's width (alignment
// Qt::AlignVCenter) and centres its own lines, so it gets the height its lines need.
QWidget* statePage(QPushButton* back, QWidget* centre, Qt::Alignment alignment = Qt::AlignCenter) {
    auto* page = new QWidget;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(16, 16, 16, 16);
    auto* top = new QHBoxLayout;
    top->addWidget(back);
    top->addStretch(1);
    col->addLayout(top);
    // One part of the spare height goes above the centre and two below, which puts it a little
    // over the middle: of 300 spare pixels, 100 stand above and 200 below.
    col->addStretch(1);
    col->addWidget(centre, 0, alignment);
    col->addStretch(2);
    return page;
}

} // namespace

// Builds all three pages at once but leaves the card empty, as there is no job yet. The pages are
// added in the order loading, no job, receipt; showState() selects them by index, so this order
// must not change.
RepairingCustomerReceiptScreen::RepairingCustomerReceiptScreen(QString id, QWidget* parent)
    : QWidget(parent), m_id(std::move(id)) {
    setObjectName(QStringLiteral("repairingCustomerReceiptScreen"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* background = new authui::Background(this);
    outer->addWidget(background, 1);
    m_stack = new QStackedLayout(background);

    // While loading: the progress indicator alone, and a way back.
    m_loadingBack = backButton(background);
    auto* ring = new authui::BusyRing(40);
    ring->setColor(kReceiptRed);
    ring->setObjectName(QStringLiteral("receiptLoading"));
    m_stack->addWidget(statePage(m_loadingBack, ring));

    // No job: the text alone (that there is none, or why it could not be loaded), and a way back.
    m_emptyBack = backButton(background);
    m_none = styledLabel(QString(), 17, true, Qt::white);
    m_none->setObjectName(QStringLiteral("noDataFound"));
    m_none->setWordWrap(true);
    m_none->setAlignment(Qt::AlignCenter);
    m_none->setContentsMargins(48, 0, 48, 0);
    // The text depends on why there is no job, so showState() chooses it again in the new
    // language.
    onLanguageChanged(m_none, [this] { showState(); });
    m_stack->addWidget(statePage(m_emptyBack, m_none, Qt::AlignVCenter));

    // The receipt: the bar and the card.
    auto* page = new QWidget;
    auto* pageCol = new QVBoxLayout(page);
    pageCol->setContentsMargins(0, 0, 0, 0);
    pageCol->setSpacing(0);
    m_bar = new ScreenTopBar(QStringLiteral("repairing_customer_receipt"), true, false, page);
    pageCol->addWidget(m_bar);
    auto* scroll = new QScrollArea(page);
    scroll->setObjectName(QStringLiteral("receiptScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The names in the selector keep the transparency to the scroll area and its viewport; the
    // white card inside is not meant to take it on.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #receiptViewport { background: transparent; }"));
    auto* viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("receiptViewport"));
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(16, 16, 16, 16);
    m_card = whiteCard(QStringLiteral("receiptCard"), 14, viewport);
    m_card->setMaximumWidth(820);
    m_cardLayout = new QVBoxLayout(m_card);
    m_cardLayout->setContentsMargins(24, 22, 24, 18);
    m_cardLayout->setSpacing(10);
    // Aligned to the top, the card keeps the height its content needs instead of being stretched
    // over a tall window. Its width grows with the window up to 820.
    centre->addWidget(m_card, 1, Qt::AlignTop);
    scroll->setWidget(viewport);
    pageCol->addWidget(scroll, 1);
    m_stack->addWidget(page);

    for (QPushButton* b : {m_loadingBack, m_emptyBack}) connect(b, &QPushButton::clicked, this, [this] { leave(); });
    connect(m_bar, &ScreenTopBar::backPressed, this, [this] { leave(); });
    // The card's texts are translated while it is built, so another language means building it
    // again. Without a job there is no card to renew.
    onLanguageChanged(this, [this] {
        if (m_job) buildReceipt();
    });
    // The amounts carry the currency symbol as text, and the button handlers keep a copy of it, so
    // both are renewed together.
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] {
        if (m_job) buildReceipt();
    });

    // Both reads start together; neither waits for the other.
    QTimer::singleShot(0, this, [this] {
        // Returns at its first wait, after which the shop details are read straight away. Deferred
        // by the timer, both start after the constructor, so whoever made the screen can still
        // connect to loadFinished.
        _fetchRepairingData();
        _fetchShopDetails();
    });
}

// The back control of the page on display. Its tests follow the same order as those in
// showState(): loading first, then a missing job.
QWidget* RepairingCustomerReceiptScreen::backControl() const {
    if (m_loading) return m_loadingBack;
    if (!m_job) return m_emptyBack;
    return m_bar->backButton();
}

void RepairingCustomerReceiptScreen::leave() {
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
}

// Reads the job and sorts the answer into three results: a job, a reason why it was not loaded, or
// neither. Neither means that there is no such job, and the page then says that no data was found.
QCoro::Task<> RepairingCustomerReceiptScreen::_fetchRepairingData() {
    QPointer<RepairingCustomerReceiptScreen> self(this);
    auto reading = RepairingService::getRepairingById(m_id);
    const ApiResponse r = co_await std::move(reading);
    if (!self) co_return;
    std::optional<Json> job;
    std::optional<NotLoaded> notLoaded;
    // Asked before notLoaded(), so that an unknown job is not reported as a failed load. Only a
    // 404 that is the server's own error answer counts here; any other goes through the tests
    // below.
    if (r.status == 404 && r.error == ApiResponse::Error::ErrorAnswer) {
        // The server's own word: there is no such job.
        logLine(lcApi, QStringLiteral("Error fetching repairing data: ") +
                           (r.message().isEmpty() ? QStringLiteral("HTTP 404") : QStringLiteral("HTTP 404: ") + r.message()));
    } else if ((notLoaded = r.notLoaded())) {
        // Offline with nothing kept, or a failure: the job may well exist, it was not loaded.
    } else if (r.status == 200 && !r.data.is_null()) {
        // An answer of 200 holding null sets nothing and ends as "no data found". A list or a bare
        // value would break the card, which reads named members, so it becomes a failed load with
        // a reason.
        if (r.data.is_object()) job = r.data;
        else notLoaded = NotLoaded::failed(QStringLiteral("the answer is not a JSON object"));
    }
    if (notLoaded)
        logLine(lcApi, QStringLiteral("Error fetching repairing data: ") +
                           (notLoaded->reason.isEmpty() ? notLoaded->text() : notLoaded->reason));
    // The members are set before the card and the page are worked out from them, and loadFinished
    // comes last, when the screen already shows its result.
    m_notLoaded = notLoaded;
    m_job = std::move(job);
    m_loading = false;
    if (m_job) buildReceipt();
    showState();
    emit loadFinished();
}

// Reads without waiting. When the job arrives later, its own build picks these values up; when it
// is already there, the card is built a second time with them.
void RepairingCustomerReceiptScreen::_fetchShopDetails() {
    const ShopDetails shop = ShopService().fetchShopDetails();
    m_shopName = shop.shopName; // "Ridadi Shop" when the profile has none
    m_shopAddress = shop.shopAddress;
    m_shopContactNumber = shop.shopContactNumber;
    if (m_job) buildReceipt();
}

// Safe to call at any time after the pages exist: it reads the state and changes none of it. The
// text is set even while its page is hidden, which keeps it ready for the switch.
void RepairingCustomerReceiptScreen::showState() {
    m_none->setText(m_notLoaded ? m_notLoaded->text() : trKey("no_data_found"));
    m_stack->setCurrentIndex(m_loading ? 0 : !m_job ? 1 : 2);
}

QString RepairingCustomerReceiptScreen::_formatDate(const QString& text) { return repair::receiptDate(text); }

bool RepairingCustomerReceiptScreen::_isOverdue(const QString& text) { return repair::isOverdue(text, seams::clock().now()); }

// One line of the customer block: a bold label with its value beside it, cut to the room it gets.
// The value is in ink unless a colour is given, as for the due date.
QWidget* RepairingCustomerReceiptScreen::_infoLine(const QString& label, const QString& value, std::optional<QColor> valueColor) {
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("infoLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 2, 0, 2);
    row->setSpacing(0);
    auto* l = styledLabel(label + QStringLiteral(": "), 14, true, kRepairReceiptInk, line);
    l->setObjectName(QStringLiteral("infoLabel"));
    row->addWidget(l);
    auto* v = new RepairReceiptElidedLabel(value, line);
    v->setObjectName(QStringLiteral("infoValue"));
    // The value follows its label, whatever the direction of its own text.
    v->setAlignment(Qt::AlignVCenter);
    readingdir::keepAtReadingStart(v);
    const QColor colour = valueColor.value_or(kRepairReceiptInk);
    v->setStyleSheet(QStringLiteral("color: %1; font-size: 14px; background: transparent;").arg(colour.name()));
    // Colour and whole text are kept as properties too, because the label itself may show only a
    // shortened value.
    v->setProperty("colour", colour.name());
    v->setProperty("fullText", value);
    row->addWidget(v, 1);
    return line;
}

// Throws the card's content away and builds it from m_job, the shop details and the current
// language and currency. It reads *m_job unchecked, so callers make sure first that there is a
// job.
void RepairingCustomerReceiptScreen::buildReceipt() {
    // Empties the layout from the front until takeAt() returns null. Old widgets are hidden at
    // once, as deleteLater() frees them only back in the event loop and they would show through
    // the new card until then. Spacings are items without a widget, so only the item is deleted.
    while (QLayoutItem* item = m_cardLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // These point at buttons that are about to be deleted; they are set again when the button row
    // is made.
    m_print = nullptr;
    m_download = nullptr;
    const Json job = *m_job;
    QWidget* host = m_card;
    const QString symbol = CurrencyProvider::instance().currency();
    // A missing member and a null one both give an empty text; other values, numbers too, come as
    // text.
    const auto member = [&job](const char* key) {
        const Json* v = json::member(job, key);
        return v && !v->is_null() ? json::valueText(*v) : QString();
    };

    // 1. The shop and the serial band.
    auto* header = new QWidget(host);
    header->setObjectName(QStringLiteral("receiptHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(12);
    auto* shopCol = new QVBoxLayout;
    shopCol->setSpacing(4);
    // Wrapped labels align by their text's own direction: Latin shop details start at the right
    // when the screen reads from the right.
    const auto leading = [](QLabel* l) {
        l->setAlignment(Qt::AlignTop);
        readingdir::keepAtReadingStart(l);
    };
    auto* name = styledLabel(m_shopName, 24, true, kReceiptRed, header);
    name->setObjectName(QStringLiteral("shopName"));
    name->setWordWrap(true);
    leading(name);
    shopCol->addWidget(name);
    // Adds an icon with its text to the shop column. The text may wrap, so the icon is held at the
    // top, beside the first line.
    const auto iconLine = [&](const FaIconData& icon, const QString& text, const QColor& colour, const char* objectName) {
        auto* r = new QHBoxLayout;
        r->setSpacing(6);
        r->addWidget(new FaIcon(icon, 13, colour, header), 0, Qt::AlignTop);
        auto* l = styledLabel(text, 13, false, colour, header);
        l->setObjectName(QLatin1String(objectName));
        l->setWordWrap(true);
        leading(l);
        r->addWidget(l, 1);
        shopCol->addLayout(r);
    };
    iconLine(fa::mapMarker, m_shopAddress, kReceiptRed, "shopAddress");
    iconLine(fa::phone, m_shopContactNumber, kRepairReceiptGrey, "shopContact");
    headerRow->addLayout(shopCol, 1);
    // A job with the serial 57 reads "S.No: #57"; without a serial the band stays with its prefix
    // alone.
    auto* band = styledLabel(QStringLiteral("S.No: #") + member("serial"), 15, true, Qt::white, header);
    band->setObjectName(QStringLiteral("serialBand"));
    // A chip: its Latin text stands in its middle in either direction.
    band->setAlignment(Qt::AlignCenter);
    // setStyleSheet() replaces the whole sheet, so the band's look is appended to the one the
    // label came with. The remarks box and the amount cells below do the same.
    band->setStyleSheet(band->styleSheet() +
                        QStringLiteral(" background: %1; border-radius: 8px; padding: 8px 14px;").arg(kBandGreen.name()));
    headerRow->addWidget(band, 0, Qt::AlignTop);
    m_cardLayout->addWidget(header);

    // 2, 3. The customer and the dates.
    m_cardLayout->addSpacing(6);
    m_cardLayout->addWidget(heading(trKey("customer_information"), host));
    m_cardLayout->addWidget(redRule(host));
    auto* info = new QWidget(host);
    info->setObjectName(QStringLiteral("customerInfo"));
    auto* infoGrid = new QGridLayout(info);
    infoGrid->setContentsMargins(0, 0, 0, 0);
    infoGrid->setHorizontalSpacing(24);
    infoGrid->setVerticalSpacing(2);
    const QString due = _formatDate(member("due_date"));
    // Asks with the date as it is displayed, already through _formatDate(), and not with the
    // stored text. The answer colours the due date: red when overdue, otherwise green.
    const bool overdue = _isOverdue(due);
    QWidget* nameLine = _infoLine(trKey("name"), member("name"));
    // _infoLine() gives each line the same object name; these four get their own, which tells them
    // apart.
    nameLine->setObjectName(QStringLiteral("infoName"));
    QWidget* contactLine = _infoLine(trKey("contact"), member("whatsapp_number"));
    contactLine->setObjectName(QStringLiteral("infoContact"));
    QWidget* dateLine = _infoLine(trKey("date"), _formatDate(member("date")));
    dateLine->setObjectName(QStringLiteral("infoDate"));
    QWidget* dueLine = _infoLine(trKey("due_date"), due, overdue ? kDueRed : kDueGreen);
    dueLine->setObjectName(QStringLiteral("infoDueDate"));
    // Name over contact in the first column, date over due date in the second. Equal stretch keeps
    // the two columns even, however long the values are.
    infoGrid->addWidget(nameLine, 0, 0);
    infoGrid->addWidget(contactLine, 1, 0);
    infoGrid->addWidget(dateLine, 0, 1);
    infoGrid->addWidget(dueLine, 1, 1);
    infoGrid->setColumnStretch(0, 1);
    infoGrid->setColumnStretch(1, 1);
    m_cardLayout->addWidget(info);

    // 4. The repair.
    m_cardLayout->addSpacing(6);
    m_cardLayout->addWidget(heading(trKey("repairing_details"), host));
    m_cardLayout->addWidget(redRule(host));
    // member() would give an empty text for remarks that are missing, so that case is asked for
    // separately and shown as N/A.
    const QString remarks = json::has(job, "remarks") ? member("remarks") : QStringLiteral("N/A");
    auto* remarkBox = styledLabel(readingdir::signsFirst(remarks), 14, false, kRepairReceiptInk, host);
    remarkBox->setObjectName(QStringLiteral("remarksBox"));
    remarkBox->setWordWrap(true);
    readingdir::keepAtReadingStart(remarkBox);
    remarkBox->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Remarks that are empty still get a visible box.
    remarkBox->setMinimumHeight(40);
    remarkBox->setStyleSheet(remarkBox->styleSheet() +
                             QStringLiteral(" background: #F5F5F5; border: 1px solid #E0E0E0; border-radius: 8px; padding: 10px;"));
    m_cardLayout->addWidget(remarkBox);

    // 5. The amounts.
    m_cardLayout->addSpacing(6);
    m_cardLayout->addWidget(heading(trKey("financial_details"), host));
    m_cardLayout->addWidget(redRule(host));
    auto* table = new QWidget(host);
    table->setObjectName(QStringLiteral("amountsTable"));
    table->setAttribute(Qt::WA_StyledBackground);
    // Selected by object name, so that the border goes round the table and not round each cell in
    // it.
    table->setStyleSheet(QStringLiteral("#amountsTable { border: 1px solid #E0E0E0; border-radius: 6px; }"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    int column = 0;
    // Each pair holds the translation key of the heading and the job's member with the amount. The
    // two differ for total and advance, and are the same for balance.
    for (const auto& [key, amountKey] : {std::pair{"total", "total_amount"}, std::pair{"advance", "advance_amount"},
                                         std::pair{"balance", "balance"}}) {
        auto* head = styledLabel(trKey(key), 14, true, kRepairReceiptInk, table);
        head->setObjectName(QStringLiteral("amountHead"));
        head->setAlignment(Qt::AlignCenter);
        head->setStyleSheet(head->styleSheet() + QStringLiteral(" background: #F3E0E0; padding: 8px;"));
        auto* value = styledLabel(repair::amountCell(job, amountKey, symbol), 14, false, kRepairReceiptInk, table);
        // Named after the member, for example amount_total_amount for the total and amount_balance
        // for the balance.
        value->setObjectName(QStringLiteral("amount_") + QLatin1String(amountKey));
        value->setAlignment(Qt::AlignCenter);
        value->setStyleSheet(value->styleSheet() + QStringLiteral(" padding: 8px;"));
        grid->addWidget(head, 0, column);
        grid->addWidget(value, 1, column);
        grid->setColumnStretch(column, 1);
        ++column;
    }
    m_cardLayout->addWidget(table);

    // 6. The notes.
    m_cardLayout->addSpacing(6);
    auto* note = styledLabel(trKey("note_label"), 14, true, kReceiptRed, host);
    note->setObjectName(QStringLiteral("noteTitle"));
    m_cardLayout->addWidget(note);
    auto* notes = styledLabel(trKey("repair_receipt_notes"), 13, false, kNoteRed, host);
    notes->setObjectName(QStringLiteral("noteLines"));
    notes->setWordWrap(true);
    m_cardLayout->addWidget(notes);

    // 7. Print and save.
    auto* buttons = new QWidget(host);
    buttons->setObjectName(QStringLiteral("receiptButtons"));
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 10, 0, 6);
    buttonRow->setSpacing(14);
    // Both buttons are made alike apart from name, text, icon and colour. The disabled look is
    // part of the style sheet, since a fixed background would otherwise hide that state.
    const auto makeButton = [&](const char* objectName, const char* key, const FaIconData& icon, const QColor& colour) {
        auto* b = new QPushButton(FaIcon::toIcon(icon, 16, Qt::white), mnemonicSafe(trKey(key)), buttons);
        b->setObjectName(QLatin1String(objectName));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(42);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: 14px;"
                                        " border-radius: 8px; padding: 8px 20px; }"
                                        " QPushButton:disabled { background: #BDBDBD; }")
                             .arg(colour.name()));
        return b;
    };
    m_print = makeButton("printReceiptButton", "print_receipt", fa::print, kPrintOrange);
    m_download = makeButton("downloadReceiptButton", "download_receipt", fa::download, kDownloadGreen);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_print);
    buttonRow->addWidget(m_download);
    buttonRow->addStretch(1);
    // The symbol goes into the PDF as the card shows it.
    connect(m_print, &QPushButton::clicked, this, [this, job, symbol] { _printReceipt(job, symbol); });
    // The handler owns copies of job and symbol, so a saved receipt matches the card the button
    // stands on, even if m_job is replaced later.
    connect(m_download, &QPushButton::clicked, this, [this, job, symbol] {
        _downloadReceipt(job, json::text(job, "name"), symbol);
    });
    m_cardLayout->addWidget(buttons);

    // 8. The credit line.
    auto* footer = new QWidget(host);
    footer->setObjectName(QStringLiteral("receiptFooter"));
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(0, 4, 0, 0);
    auto* credit = styledLabel(QStringLiteral("Software By: BrindlecoveSolutions"), 11, false, kRepairReceiptGrey, footer);
    credit->setObjectName(QStringLiteral("footerCredit"));
    // Read from the settings at each build, so a changed support number shows once the card is
    // built again.
    auto* support = styledLabel(trKey("contact") + QStringLiteral(": ") +
                                    readingdir::phoneNumber(Settings::instance().value(QStringLiteral("support_whatsapp")).trimmed()),
                                11, false, kRepairReceiptGrey, footer);
    support->setObjectName(QStringLiteral("footerContact"));
    footerRow->addWidget(credit);
    footerRow->addStretch(1);
    footerRow->addWidget(support);
    m_cardLayout->addWidget(footer);
}

void RepairingCustomerReceiptScreen::showError(const QString& text) {
    WidgetScreenContext(this).showSnackBar(text, 5000, ScreenContext::Tone::Error);
}

// Hands the shop details over as they are at the time of the call, so the PDF has the values
// loaded so far. Printing and saving both come through here and so get the same document.
QCoro::Task<repairpdf::Built> RepairingCustomerReceiptScreen::_generatePdf(Json job, QString symbol) {
    auto building = repairpdf::generate(std::move(job), std::move(symbol),
                                        repairpdf::Shop{m_shopName, m_shopAddress, m_shopContactNumber});
    repairpdf::Built built = co_await std::move(building);
    co_return built;
}

// Makes the PDF and sends its document to the print dialog. m_busy is raised before the first
// wait, so a second click on either button returns at once, without flowFinished.
QCoro::Task<> RepairingCustomerReceiptScreen::_printReceipt(Json job, QString symbol) {
    if (m_busy) co_return;
    m_busy = true;
    QPointer<RepairingCustomerReceiptScreen> self(this);
    auto building = _generatePdf(job, symbol);
    const repairpdf::Built built = co_await std::move(building);
    if (!self) co_return;
    // Printing needs the document itself to paint from, so good PDF bytes alone are not enough
    // here. The download below asks only for the bytes.
    if (!built.pdf.ok() || !built.document) {
        logLine(lcPdf, QStringLiteral("Repair receipt PDF failed: ") + built.pdf.error);
        showError(QStringLiteral("The receipt could not be made: ") + built.pdf.error);
    } else {
        // The A5 page is painted whatever paper the dialog offers.
        const QString jobName = repair::receiptFileName(job).chopped(4);
        // The document is lent by reference. It stays alive because `built` belongs to this
        // coroutine and is kept until the print has ended.
        auto printing = docout::printDocument(*built.document, repairpdf::pageFormat(), jobName);
        const docout::PrintResult printed = co_await std::move(printing);
        if (!self) co_return;
        // Only a failure is reported; any other end of the print passes without a message. The
        // text falls back to a general reason when the failure brings none.
        if (printed.failed()) {
            logLine(lcPdf, QStringLiteral("Repair receipt printing failed: ") + printed.error);
            showError(QStringLiteral("Printing failed: ") +
                      (printed.error.isEmpty() ? QStringLiteral("the printer did not take the receipt") : printed.error));
        }
    }
    // Lowered before the signal, so that whoever listens can start the next print or download
    // directly.
    m_busy = false;
    emit flowFinished();
}

// Makes the PDF first and asks for a place afterwards, so the user is not sent through the file
// dialog for a receipt that cannot be made.
QCoro::Task<> RepairingCustomerReceiptScreen::_downloadReceipt(Json job, QString name, QString symbol) {
    if (m_busy) co_return;
    m_busy = true;
    QPointer<RepairingCustomerReceiptScreen> self(this);
    auto building = _generatePdf(job, symbol);
    const repairpdf::Built built = co_await std::move(building);
    if (!self) co_return;
    if (!built.pdf.ok()) {
        logLine(lcPdf, QStringLiteral("Repair receipt PDF failed: ") + built.pdf.error);
        showError(QStringLiteral("The receipt could not be made: ") + built.pdf.error);
        // This early end has to lower the flag as well, or both buttons would do nothing from then
        // on.
        m_busy = false;
        emit flowFinished();
        co_return;
    }
    Json named = job;
    // Set on a copy, so the file name is worked out with the name passed in while the job stays as
    // it was.
    named["name"] = name.toStdString();
    auto choosing = seams::dialogs().saveFile(QStringLiteral("Save Receipt"), repair::receiptFileName(named),
                                              QStringLiteral("PDF (*.pdf)"));
    const QString chosen = co_await std::move(choosing);
    // An empty path means the dialog was cancelled and must stay empty: with an extension added it
    // would pass the test below and be written as a file.
    const QString path = chosen.isEmpty() ? chosen : orderreceipt::withPdfExtension(chosen);
    if (!self) co_return;
    if (!path.isEmpty()) {
        // Written whole or not at all; a file of that name is replaced.
        const QString why = docout::writeWhole(path, built.pdf.bytes);
        // writeWhole() reports by text: an empty one means the file was written, anything else is
        // the reason shown to the user.
        if (why.isEmpty()) {
            WidgetScreenContext(this).showSnackBar(QStringLiteral("Saved to ") + path, 4000, ScreenContext::Tone::Success);
        } else {
            logLine(lcPdf, QStringLiteral("Repair receipt not saved: ") + why);
            showError(QStringLiteral("The receipt could not be saved: ") + why);
        }
    }
    // Reached after a save, a failed write and a cancelled dialog alike, so each of them ends with
    // the flag down and flowFinished sent.
    m_busy = false;
    emit flowFinished();
}
