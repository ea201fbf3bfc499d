/*
 * Builds the vendor form and sends a new vendor to the backend. The constructor lays out the card
 * with empty labels, fills the fields from the stored record or starts the opening balance at
 * zero, and connects the buttons; the visible texts come from retranslate(), which can run again
 * when the language changes. The save button and Return in the name field both lead to one
 * coroutine: check the name, take the save guard, find the user ID, send, report the outcome,
 * close. Wording and path depend on isEditing(), which looks at m_vendor alone.
 */
#include "ui/vendors/add_vendor_screen.h"

#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/save_outcome.h"
#include "services/vendor_records.h"
#include "services/vendor_service.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A section's icon and title in bold teal over a thin rule.
QWidget* vendorSectionHeader(QLabel*& title, const FaIconData& icon, QWidget* parent) {
    // The label goes back through the title reference and starts empty; the screen keeps it as a
    // member so that retranslate() can set its text.
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new FaIcon(icon, 16, vendorui::kTeal, box));
    title = styledLabel(QString(), 15, true, vendorui::kTeal, box);
    row->addWidget(title, 1);
    col->addLayout(row);
    auto* rule = new QFrame(box);
    rule->setFrameShape(QFrame::HLine);
    // A plain QFrame line is drawn in the foreground colour, hence color and not background.
    rule->setStyleSheet(QStringLiteral("color: #b2dfdb;"));
    col->addWidget(rule);
    return box;
}

} // namespace

// The record is taken by value and moved into m_vendor before the body runs, so isEditing()
// already answers correctly here, and later changes to the caller's record do not reach the form.
AddVendorScreen::AddVendorScreen(std::optional<Json> vendor, QWidget* parent) : QWidget(parent), m_vendor(std::move(vendor)) {
    setObjectName(QStringLiteral("addVendorScreen"));
    QVBoxLayout* outer = vendorui::screenColumn(this, m_appBar);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget(scroll);
    page->setObjectName(QStringLiteral("formPage"));
    // The id selector keeps the grey on the page itself; a bare background rule would pass to its
    // child widgets too.
    page->setStyleSheet(QStringLiteral("#formPage { background: #f5f6f8; }"));
    auto* pageCol = new QVBoxLayout(page);
    pageCol->setContentsMargins(16, 20, 16, 20);
    auto* card = whiteCard(QStringLiteral("formCard"), 14, page);
    // As wide as the page allows, at most 650, centred.
    card->setMaximumWidth(650);
    // Stretches of 1, 100 and 1 give the card nearly all the width until its maximum stops it.
    // With 1000 for the page, the margins leave 968; the card stops at 650 and the sides share
    // 318, 159 each.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(card, 100);
    centre->addStretch(1);
    pageCol->addLayout(centre);
    pageCol->addStretch(1);
    scroll->setWidget(page);
    outer->addWidget(scroll, 1);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(24, 22, 24, 22);
    col->setSpacing(12);
    const bool editing = isEditing();
    auto* head = new QHBoxLayout;
    head->setSpacing(14);
    head->addWidget(new FaIcon(editing ? vendorui::editNote : vendorui::addBuilding, 30, vendorui::kTeal, card), 0, Qt::AlignTop);
    auto* headText = new QVBoxLayout;
    headText->setSpacing(2);
    m_heading = styledLabel(QString(), 20, true, QColor(0x1e, 0x29, 0x3b), card);
    m_heading->setObjectName(QStringLiteral("formHeading"));
    wrapWithRoom(m_heading);
    m_subheading = styledLabel(QString(), 13, false, vendorui::kGrey, card);
    wrapWithRoom(m_subheading);
    headText->addWidget(m_heading);
    headText->addWidget(m_subheading);
    head->addLayout(headText, 1);
    col->addLayout(head);

    col->addWidget(vendorSectionHeader(m_basic, vendorui::user, card));
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    m_name = new QLineEdit(card);
    m_name->setObjectName(QStringLiteral("nameField"));
    m_nameBox = new LabeledField(QStringLiteral("vendor_lab_name"), m_name, card);
    vendorui::styleField(m_name, vendorui::kTeal);
    m_phone = new QLineEdit(card);
    m_phone->setObjectName(QStringLiteral("phoneField"));
    // An input method hint picks a suitable on-screen keyboard; it does not stop other characters
    // typed on a hardware keyboard.
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto* phoneBox = new LabeledField(QStringLiteral("phone_number"), m_phone, card);
    vendorui::styleField(m_phone, vendorui::kTeal);
    // Equal stretch splits the row in half, and top alignment keeps the two boxes level when one
    // is taller than the other.
    pair->addWidget(m_nameBox, 1, Qt::AlignTop);
    pair->addWidget(phoneBox, 1, Qt::AlignTop);
    col->addLayout(pair);
    col->addWidget(vendorui::twoLineField("addressField", QStringLiteral("complete_address"), vendorui::kTeal, m_address, card));

    col->addWidget(vendorSectionHeader(m_financial, vendorui::wallet, card));
    auto* tint = new QWidget(card);
    tint->setObjectName(QStringLiteral("financialBox"));
    tint->setAttribute(Qt::WA_StyledBackground);
    tint->setStyleSheet(editing ? QStringLiteral("#financialBox { background: #f5f5f5; border-radius: 10px; }")
                                : QStringLiteral("#financialBox { background: #e0f2f1; border-radius: 10px; }"));
    auto* tintRow = new QHBoxLayout(tint);
    tintRow->setContentsMargins(14, 12, 14, 12);
    tintRow->setSpacing(14);
    m_opening = new QLineEdit(card);
    m_opening->setObjectName(QStringLiteral("openingField"));
    m_opening->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* openingBox = new LabeledField(QStringLiteral("opening_balance"), m_opening, tint);
    vendorui::styleField(m_opening, vendorui::kTeal, editing);
    m_opening->setReadOnly(editing);
    vendorui::applyAmountFilter(m_opening);
    tintRow->addWidget(openingBox, 1, Qt::AlignTop);
    auto* how = new QVBoxLayout;
    how->setSpacing(4);
    auto* howHead = new QHBoxLayout;
    howHead->setSpacing(6);
    howHead->addWidget(new FaIcon(vendorui::info, 13, vendorui::kTeal, tint));
    m_howTitle = styledLabel(QString(), 13, true, vendorui::kDarkTeal, tint);
    howHead->addWidget(m_howTitle, 1);
    m_howText = styledLabel(QString(), 12, false, QColor(0x45, 0x5a, 0x64), tint);
    wrapWithRoom(m_howText);
    how->addLayout(howHead);
    how->addWidget(m_howText);
    tintRow->addLayout(how, 1);
    col->addWidget(tint);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(card);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumHeight(42);
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #546e7a; border: 1px solid #cfd8dc;"
                                           " border-radius: 8px; padding: 6px 20px; }"));
    m_save = new QPushButton(FaIcon::toIcon(vendorui::check, 14, Qt::white), QString(), card);
    m_save->setObjectName(QStringLiteral("saveVendorButton"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(42);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #00796b; color: white; border: none; border-radius: 8px;"
                                         " padding: 6px 20px; font-weight: bold; }"
                                         "QPushButton:disabled { background: #80cbc4; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    col->addLayout(buttons);

    if (editing) {
        m_name->setText(json::text(*m_vendor, "name"));
        m_phone->setText(json::text(*m_vendor, "contact_number"));
        m_address->setPlainText(json::text(*m_vendor, "address"));
        // As stored, not filtered: the field is read-only.
        QSignalBlocker block(m_opening);
        // While the field's signals are blocked, no slot on textChanged sees this text. The block
        // ends with this branch, when the blocker is destroyed.
        m_opening->setText(vendors::openingBalanceText(*m_vendor));
    } else {
        m_opening->setText(QStringLiteral("0"));
    }

    m_guard = new SaveGuard(this);
    m_guard->addControl(m_save); // cancel stays usable while a save runs
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    // The returned task is dropped on purpose of the slot: a QCoro task starts at once and runs on
    // without its handle, so the slot returns at the first real wait.
    connect(m_save, &QPushButton::clicked, this, [this] { _saveVendor(); });
    // Return reaches _saveVendor() without passing the save button, so disabling the button could
    // not stop a second save by itself; the hold taken there covers both ways in.
    connect(m_name, &QLineEdit::returnPressed, this, [this] { _saveVendor(); });
    onLanguageChanged(this, [this] { retranslate(); });
}

void AddVendorScreen::retranslate() {
    const bool editing = isEditing();
    vendorui::updateAppBar(m_appBar, this);
    m_appBar.title->setText(trKey(editing ? "edit_vendor_supplier" : "add_new_vendor"));
    m_heading->setText(trKey(editing ? "update_details" : "vendor_registration"));
    m_subheading->setText(trKey(editing ? "modify_existing_supplier_info" : "register_new_lab_supplier_vendor"));
    m_basic->setText(trKey("basic_information"));
    m_financial->setText(trKey("financial_information"));
    m_howTitle->setText(trKey("how_it_works"));
    m_howText->setText(trKey("positive_balance_means"));
    // Qt reads "&" in a button's text as the mark of a shortcut letter, so translated button texts
    // pass through mnemonicSafe(), unlike the label texts above.
    m_cancel->setText(mnemonicSafe(trKey("cancel")));
    m_save->setText(mnemonicSafe(trKey(editing ? "update_vendor" : "register_vendor")));
    // The box holds the error as finished text, so a visible one must be set again in the new
    // language. The test keeps a language change from raising an error on a form that shows none.
    if (!m_nameBox->error().isEmpty()) m_nameBox->setError(trKey("please_enter_vendor_name"));
}

QCoro::Task<> AddVendorScreen::_saveVendor() {
    QPointer<AddVendorScreen> self(this);
    // The one check of the form, run only when saving.
    if (m_name->text().trimmed().isEmpty()) {
        m_nameBox->setError(trKey("please_enter_vendor_name"));
        co_return;
    }
    // Clears the message of an earlier failed attempt before anything else can end the save.
    m_nameBox->setError(std::nullopt);
    // The hold is a local of the coroutine, so every early co_return below drops it without
    // further code. It is taken after the name check, so a missing name does not touch the guard.
    auto hold = m_guard->take();
    if (!hold) co_return;
    auto context = WidgetScreenContext::of(this);
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        context->showSnackBar(QStringLiteral("❌ Error: User ID not found"), 4000, ScreenContext::Tone::Error);
        co_return;
    }
    if (isEditing()) {
        // The backend offers no request for changing a vendor: nothing is sent.
        context->showSnackBar(QStringLiteral("Update functionality requires backend route (coming soon)!"), 4000);
        co_return;
    }
    // The texts go in as they stand in the fields, the opening balance included; the trim above
    // served the emptiness check and does not change what is passed on.
    Json body = vendors::newVendorBody(userId, m_name->text(), m_phone->text(), m_address->toPlainText(), m_opening->text());
    auto task = VendorService::createVendor(std::move(body));
    // The event loop runs during this wait and cancel stays usable, so the screen may be gone when
    // the answer comes.
    const ApiResponse answer = co_await std::move(task);
    // Must come before any use of a member. If the screen was deleted meanwhile, the save ends
    // here without a message.
    if (!self) co_return;
    SaveTexts texts;
    texts.sent = QStringLiteral("✅ Vendor Added Successfully!");
    texts.queued = trKey("saved_offline_queue");
    texts.refused = QStringLiteral("❌ Error: ");
    texts.failed = QStringLiteral("❌ Error: ");
    const SaveFeedback feedback = describeSave(answer, texts);
    // A refusal keeps the form as typed; a sent or queued vendor closes it with true, its outcome
    // told on the application window, which stays when the page is popped.
    showSaveFeedback(this, feedback, 4000);
    if (!feedback.stored()) co_return;
    // Given up before the pop, since the hold would otherwise last until the coroutine ends, when
    // the screen and its guard may already be deleted.
    hold.release();
    // The true tells the opener that a vendor was stored; cancel pops without it. With no
    // navigator around the screen, the form stays open.
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this, true);
}
