/*
 * Provides two dialogs for a vendor's ledger: one takes a new bill or payment and sends it, the
 * other shows an existing entry. In the first, the entry type chosen by the caller sets the
 * colour, wording and starting reference, and save() checks the amount, takes the guard, sends,
 * reports, closes the dialog and then has the ledger screen update itself. That last step works
 * from local copies, because the dialog may be gone by then. The second reads its entry while
 * being built and offers nothing to edit.
 */
#include "ui/vendors/ledger_entry_dialogs.h"

#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/currency_provider.h"
#include "services/point_of_sale.h"
#include "services/save_outcome.h"
#include "services/vendor_records.h"
#include "services/vendor_service.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_ui.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

LedgerEntryDialog::LedgerEntryDialog(VendorLedgerScreen* screen, const QString& type)
    : CardDialog(screen, 480), m_screen(screen), m_type(type) {
    setObjectName(QStringLiteral("ledgerEntryDialog"));
    // Typed entries must not be thrown away by a stray click beside the card.
    setDismissible(false);
    // The dialog closes after a kept entry: its outcome is told on the ledger.
    setMessageScreen(this, screen);
    // Any type other than kPayment gets the look and wording of a bill, while m_type is sent
    // exactly as the caller gave it. A third type would therefore need its own case here.
    const bool payment = type == QLatin1String(vendors::kPayment);
    const QColor colour = payment ? vendorui::kGreen : vendorui::kRed;
    QWidget* c = card();
    QVBoxLayout* col = cardLayout();

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new FaIcon(payment ? vendorui::payment : vendorui::cart, 22, colour, c));
    QLabel* title = styledLabel(trKey(payment ? "add_payment_to_vendor" : "add_bill_purchased"), 18, true,
                                QColor(0x1e, 0x29, 0x3b), c);
    title->setObjectName(QStringLiteral("entryTitle"));
    wrapWithRoom(title);
    head->addWidget(title, 1);
    col->addLayout(head);

    m_amount = new QLineEdit(c);
    m_amount->setObjectName(QStringLiteral("amountField"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* amountField = new LabeledField(QStringLiteral("amount_required"), m_amount, c);
    vendorui::styleField(m_amount, colour);
    // The filter works on what is typed; save() still parses and checks the range itself.
    vendorui::applyAmountFilter(m_amount);
    col->addWidget(amountField);

    // A bill starts with a generated ID that the user may overwrite; a payment starts with an
    // empty reference. The hint below says as much, and save() passes the text on without checking
    // it.
    m_tracking = new QLineEdit(payment ? QString() : VendorLedgerScreen::_generateTrackingId(), c);
    m_tracking->setObjectName(QStringLiteral("trackingField"));
    auto* trackingField = new LabeledField(payment ? QStringLiteral("reference_number") : QStringLiteral("tracking_bill_id"),
                                           m_tracking, c);
    vendorui::styleField(m_tracking, colour);
    col->addWidget(trackingField);
    QLabel* hint = styledLabel(trKey(payment ? "optional" : "auto_generated_bill_hint"), 11, false, vendorui::kGrey, c);
    hint->setObjectName(QStringLiteral("trackingHint"));
    wrapWithRoom(hint);
    col->addWidget(hint);

    col->addWidget(vendorui::twoLineField("descriptionField", QStringLiteral("description_items_info"), colour, m_description, c));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(mnemonicSafe(trKey("cancel")), c);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumHeight(40);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #546e7a; border: 1px solid #cfd8dc;"
                                           " border-radius: 8px; padding: 6px 18px; }"));
    m_save = new QPushButton(FaIcon::toIcon(vendorui::check, 14, Qt::white), mnemonicSafe(trKey("save_entry")), c);
    m_save->setObjectName(QStringLiteral("saveEntryButton"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(40);
    // The save button takes the entry's own colour: name() gives it as "#rrggbb" in place of %1.
    // The :disabled rule greys the button while it cannot be used.
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                         " padding: 6px 18px; font-weight: bold; }"
                                         "QPushButton:disabled { background: #b0bec5; }")
                              .arg(colour.name()));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    col->addLayout(buttons);

    m_guard = new SaveGuard(this);
    m_guard->addControl(m_save);
    // Cancel is put under the guard as well, unlike in the vendor form, so neither button can be
    // used while an entry is being sent.
    m_guard->addControl(m_cancel);
    // The label follows the guard and not the click, so it also returns to the normal text when a
    // save ends early and its hold is dropped.
    connect(m_guard, &SaveGuard::busyChanged, this, [this](bool busy) {
        m_save->setText(mnemonicSafe(trKey(busy ? "saving" : "save_entry")));
    });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { save(); });
}

// Runs as a coroutine whose task the callers drop, so it must watch for its own dialog being
// deleted. The amount checks come before the guard is taken, and each refusal leaves the dialog
// open with its texts.
QCoro::Task<> LedgerEntryDialog::save() {
    QPointer<LedgerEntryDialog> self(this);
    bool ok = false;
    const double amount = m_amount->text().trimmed().toDouble(&ok);
    // Written as a negation so that NaN is refused too, since every comparison with NaN is false.
    // 0 and -5 stop here; 0.01 passes.
    if (!ok || !(amount > 0)) {
        WidgetScreenContext(this).showSnackBar(trKey("please_enter_valid_amount"), 3000);
        co_return;
    }
    // An amount beyond what the money type holds exactly would be refused (or stored other than
    // typed): the user is told the real reason.
    if (!(amount <= pos::kLargestAmount)) {
        WidgetScreenContext(this).showSnackBar(
            trKey("amount_too_large",
                  {{QStringLiteral("max"), pos::money(CurrencyProvider::instance().currency(), pos::kLargestAmount)}}),
            4000, ScreenContext::Tone::Error);
        co_return;
    }
    auto hold = m_guard->take();
    // The ledger screen supplies the vendor and later receives the entry, so without it nothing is
    // sent.
    if (!hold || !m_screen) co_return;
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        // No shop to file the entry under: nothing is sent, the dialog stays as typed.
        WidgetScreenContext(this).showSnackBar(QStringLiteral("Error: User ID not found"), 4000, ScreenContext::Tone::Error);
        co_return;
    }
    // The ID is passed on as the JSON value it is stored as, so a number stays a number and a
    // string a string. If the vendor has no "id", member() gives null and a default Json takes its
    // place.
    const Json* vendorId = json::member(m_screen->vendor(), "id");
    Json body = vendors::ledgerEntryBody(userId, vendorId ? *vendorId : Json(), m_type, amount, m_tracking->text(),
                                         m_description->toPlainText());
    auto task = VendorService::addLedgerEntry(std::move(body));
    const ApiResponse answer = co_await std::move(task);
    // The dialog may have been deleted during the wait; no member may be touched before this test.
    if (!self) co_return;
    SaveTexts texts;
    texts.sent = trKey("entry_added_success");
    texts.queued = trKey("saved_offline_queue");
    texts.refused = QStringLiteral("Error: ");
    texts.failed = QStringLiteral("Error: ");
    const SaveFeedback feedback = describeSave(answer, texts);
    // Shown before accept(), while the dialog still exists to lead the message to the ledger
    // screen.
    showSaveFeedback(this, feedback, 4000);
    // A refused or failed entry stops here: the dialog stays open as typed, and dropping the hold
    // frees the buttons for another try.
    if (!feedback.stored()) co_return;
    // Sent, or on its way from the write queue: the balance moves and the dialog closes.
    QPointer<VendorLedgerScreen> screen = m_screen;
    // The type and the screen pointer are copied into locals because accept() can lead to the
    // dialog's deletion; no member is read after it. The amount is already a local.
    const QString type = m_type;
    // Released while the guard still exists, as the hold would otherwise outlive the closing
    // dialog.
    hold.release();
    accept();
    // Closing runs whatever is connected to the dialog's signals, so the ledger screen is tested
    // again before use.
    if (!screen) co_return;
    // The entry is applied first, so the screen has the new amount without waiting for the fetch,
    // whose end is not awaited here.
    screen->applyEntry(type, amount);
    screen->_fetchLedger(true);
}

// The entry is read here and not kept, so the caller's object need not outlive the constructor,
// and later changes to it do not show.
LedgerEntryDetailsDialog::LedgerEntryDetailsDialog(QWidget* context, const Json& entry) : CardDialog(context, 420) {
    setObjectName(QStringLiteral("ledgerEntryDetailsDialog"));
    const bool bill = vendors::isBill(entry);
    const QColor colour = bill ? vendorui::kRed : vendorui::kGreen;
    QWidget* c = card();
    QVBoxLayout* col = cardLayout();
    auto* badge = new QLabel(c);
    // A fixed square of 72 with a corner radius of 36, half its side, makes the badge a circle;
    // changing one means changing the other.
    badge->setFixedSize(72, 72);
    badge->setAlignment(Qt::AlignCenter);
    badge->setPixmap(FaIcon::toIcon(bill ? vendorui::receipt : vendorui::payment, 30, colour).pixmap(30, 30));
    QColor ground = colour;
    ground.setAlpha(30);
    // The ground is the icon's own colour at an alpha of 30 out of 255, about 12 percent, so bill
    // and payment badges each get a matching pale tint.
    badge->setStyleSheet(QStringLiteral("background: rgba(%1, %2, %3, 30); border-radius: 36px;")
                             .arg(colour.red()).arg(colour.green()).arg(colour.blue()));
    col->addWidget(badge, 0, Qt::AlignHCenter);
    QLabel* title = styledLabel(trKey(bill ? "bill_outsource_details" : "payment_details"), 19, true, QColor(0x1e, 0x29, 0x3b), c);
    title->setObjectName(QStringLiteral("detailsTitle"));
    title->setAlignment(Qt::AlignCenter);
    wrapWithRoom(title);
    col->addWidget(title);
    QLabel* date = styledLabel(vendors::entryDateText(entry, QStringLiteral("N/A")), 13, false, vendorui::kGrey, c);
    date->setObjectName(QStringLiteral("detailsDate"));
    date->setAlignment(Qt::AlignCenter);
    col->addWidget(date);
    col->addWidget(vendorui::divider(c));
    // A blue-grey icon, then the label (small, grey, semi-bold) over the value (larger, bold, dark).
    const vendorui::DetailRowLook look{2, vendorui::kBlueGrey, true};
    const QColor ink(0x26, 0x32, 0x38);
    // The last argument of textOr() is the text to show when the entry has no value, so the row
    // stays in place instead of vanishing.
    col->addWidget(vendorui::detailRow(look, vendorui::ticket, trKey("tracking_ref_id"), vendors::textOr(entry, "tracking_id", QStringLiteral("N/A")),
                             ink, "detailsTracking", c));
    col->addWidget(vendorui::detailRow(look, vendorui::notes, trKey("description"),
                             vendors::textOr(entry, "description", trKey("no_description_provided")), ink,
                             "detailsDescription", c));
    if (vendors::linkedToOrder(entry)) {
        auto* linked = new QWidget(c);
        linked->setObjectName(QStringLiteral("linkedOrderBox"));
        // Makes the plain widget paint the background and border from its style sheet.
        linked->setAttribute(Qt::WA_StyledBackground);
        linked->setStyleSheet(QStringLiteral("#linkedOrderBox { background: #e0f2f1; border: 1px solid #80cbc4; border-radius: 8px; }"));
        auto* row = new QHBoxLayout(linked);
        row->setContentsMargins(10, 8, 10, 8);
        row->addWidget(new FaIcon(vendorui::link, 14, vendorui::kTeal, linked));
        // The serial is passed as a named value, so each translation decides where in the sentence
        // it stands.
        QLabel* text = styledLabel(trKey("linked_to_order_serial", {{QStringLiteral("serial"), json::text(entry, "serial")}}), 13,
                                   true, vendorui::kDarkTeal, linked);
        text->setObjectName(QStringLiteral("linkedOrderText"));
        wrapWithRoom(text);
        row->addWidget(text, 1);
        col->addWidget(linked);
    }
    col->addWidget(vendorui::divider(c));
    auto* amountRow = new QHBoxLayout;
    QLabel* amountLabel = styledLabel(trKey("transaction_amount"), 14, true, vendorui::kGrey, c);
    wrapWithRoom(amountLabel);
    // The label takes the spare width and wraps when it is long, which leaves the amount its full
    // size at the right edge.
    amountRow->addWidget(amountLabel, 1);
    // The sign comes from signedAmountText() and the colour from isBill() above, both reading the
    // same entry. A change to what counts as a bill must keep the two in step.
    QLabel* amount = styledLabel(vendors::signedAmountText(entry), 20, true, colour, c);
    amount->setObjectName(QStringLiteral("detailsAmount"));
    amountRow->addWidget(amount);
    col->addLayout(amountRow);
    col->addWidget(vendorui::closeButton(this,
                               QStringLiteral("QPushButton { background: #37474f; color: white; border: none; border-radius: 8px;"
                                              " font-weight: bold; }"),
                               c));
}
