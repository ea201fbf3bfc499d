/*
 * Builds the card for the messaging settings and the three dialogs reached from it: pairing code,
 * country list and template editor. _loadSettingsAndStatus() fetches templates and link status,
 * stores the outcome in m_switches, m_linked, m_statusRead and m_number, and then calls rebuild(),
 * which remakes the content from those members. The card's user actions are coroutines that hold a
 * QPointer to the card, because it can be destroyed while they wait; after each wait the pointer
 * is tested before a member is touched. Actions that may have changed the link finish by loading
 * again, so the banner and tiles follow what the gateway reports and not what the action hoped
 * for.
 */
#include "ui/shop/whatsapp_settings_card.h"

#include "ui/platform/dialog_runner.h"
#include "core/localization.h"
#include "core/log.h"
#include "services/whatsapp_service.h"
#include "services/whatsapp_settings.h"
#include "ui/shell/auth_widgets.h"
#include "ui/widgets/clickable_row.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/toggle_switch.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTimer>
#include <QCoroSignal>
#include <QVBoxLayout>

namespace {

// Some style sheets below repeat these colours as literal text: #25D366 on the generate button
// equals kWhatsAppCardGreen, and #D32F2F on the edit buttons equals kWhatsAppCardAccent. A colour
// changed here has to be changed there too.
const QColor kWhatsAppCardAccent(0xD3, 0x2F, 0x2F);
const QColor kWhatsAppCardGreen(0x25, 0xD3, 0x66);
const QColor kWhatsAppCardDark(0x1E, 0x29, 0x3B);
const QColor kWhatsAppCardGrey(0x6B, 0x72, 0x80);

constexpr FaIconData kBell{0xf0f3};
constexpr FaIconData kTaskDone{0xf046};
constexpr FaIconData kLink{0xf0c1};
constexpr FaIconData kBolt{0xf0e7};
constexpr FaIconData kSend{0xf1d8};
constexpr FaIconData kQr{0xf029};
constexpr FaIconData kMobile{0xf10b};
constexpr FaIconData kEraser{0xf12d};

// Passed to snack() as a plain int, where a value other than Success or Warning is shown as an
// error.
enum WhatsAppCardTone { Success, Warning, Error };

// Ties one automated message to its texts and to the service's member functions, so that the
// toggle list and the template editor can treat the five messages alike. The member pointers are
// called on WhatsAppService::instance().
struct AutomationRow {
    FaIconData icon;
    const char* titleKey;
    const char* descKey;
    // Heads the editor dialog. It equals titleKey in the first two rows and differs in the last
    // three.
    const char* editorTitleKey;
    // Tells the service which default text, and which too-long flag, the editor needs.
    WaTemplate which;
    bool (WhatsAppService::*setSwitch)(bool);
    QString (WhatsAppService::*getTemplate)();
    // Takes the shop id first and the text second. The result decides whether the editor closes:
    // false keeps it open.
    bool (WhatsAppService::*setTemplate)(const QString&, const QString&);
};

// The position in this table is the row number used everywhere else. m_switches is filled in the
// same order, so index 3 is the repair switch in both, and index 4, the eye checkup, gets the
// extra scan button. A row added or moved here also needs the list in _loadSettingsAndStatus(),
// the loop bound 5 and the range check in _openTemplateEditorModal() changed.
const AutomationRow kRows[] = {
    {fa::receipt, "order_receipt_title", "order_receipt_desc", "order_receipt_title", WaTemplate::OrderReceipt,
     &WhatsAppService::setAutoReceiptEnabled, &WhatsAppService::getOrderReceiptTemplate,
     &WhatsAppService::setOrderReceiptTemplate},
    {kBell, "order_ready_title", "order_ready_desc", "order_ready_title", WaTemplate::OrderReady,
     &WhatsAppService::setAutoReadyEnabled, &WhatsAppService::getOrderReadyTemplate,
     &WhatsAppService::setOrderReadyTemplate},
    {kTaskDone, "order_completion_title", "order_completion_desc", "order_completion_type_title",
     WaTemplate::OrderCompletion, &WhatsAppService::setAutoCompletionEnabled,
     &WhatsAppService::getOrderCompletionTemplate, &WhatsAppService::setOrderCompletionTemplate},
    {fa::wrench, "repair_update_title", "repair_update_desc", "repair_complete_type_title", WaTemplate::RepairReady,
     &WhatsAppService::setAutoRepairEnabled, &WhatsAppService::getRepairReadyTemplate,
     &WhatsAppService::setRepairReadyTemplate},
    {fa::eye, "eye_checkup_title", "eye_checkup_desc", "eye_checkup_type_title", WaTemplate::EyeCheckup,
     &WhatsAppService::setAutoCheckupEnabled, &WhatsAppService::getEyeCheckupTemplate,
     &WhatsAppService::setEyeCheckupTemplate},
};

// The disabled state needs its own rule: a plain QPushButton rule also covers a disabled button,
// which would then keep its full colour. The text passes through mnemonicSafe() because Qt reads
// an ampersand in a button's text as a shortcut mark.
QPushButton* filledButton(const QString& text, const QColor& colour, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                    "border-radius: 10px; padding: 0 18px; } QPushButton:disabled { background: #BDBDBD; }")
                         .arg(colour.name()));
    return b;
}

QPushButton* whatsAppCardOutlinedButton(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(mnemonicSafe(text), parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(44);
    b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #374151; border: 1px solid #D1D5DB; "
                                    "border-radius: 10px; padding: 0 18px; }"));
    return b;
}

// Draws a circle by giving a square a corner radius of half its side. With size 64 the radius is
// 32 and the icon is asked for at 64 * 0.45 = 28.8.
QWidget* roundBadge(const FaIconData& icon, const QColor& colour, int size, QWidget* parent) {
    auto* badge = new QWidget(parent);
    // The style below selects by this name, so the background stays on the badge and is not
    // inherited by the icon inside it.
    badge->setObjectName(QStringLiteral("roundBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setFixedSize(size, size);
    QColor tint = colour;
    tint.setAlpha(30);
    // HexArgb is needed to carry the transparency into the style sheet, as plain name() leaves the
    // alpha out. The accent with alpha 30 becomes #1ed32f2f, a pale wash of the icon's own colour.
    badge->setStyleSheet(QStringLiteral("#roundBadge { background: %1; border-radius: %2px; }")
                             .arg(tint.name(QColor::HexArgb))
                             .arg(size / 2));
    auto* l = new QVBoxLayout(badge);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new FaIcon(icon, size * 0.45, colour, badge), 0, Qt::AlignCenter);
    return badge;
}

// Hands back the label it was given, so it can be wrapped around styledLabel() inside an
// addWidget() call.
QLabel* whatsAppCardCentred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}


} // namespace

// ---- Pairing code -----------------------------------------------------------------------------

PairingCodeDialog::PairingCodeDialog(QWidget* context, QString shopId) : CardDialog(context, 460), m_shopId(std::move(shopId)) {
    setObjectName(QStringLiteral("pairingCodeDialog"));
    // The starting flag is worked out from a Country that has nothing but its code filled in.
    // setCountry() later replaces it together with the dial code.
    m_flag = wasettings::Country{QStringLiteral("PK"), {}, {}}.flag();
    QVBoxLayout* col = cardLayout();
    col->addWidget(roundBadge(kMobile, kWhatsAppCardGreen, 64, card()), 0, Qt::AlignHCenter);
    col->addWidget(whatsAppCardCentred(styledLabel(trKey("link_code_modal_title"), 19, true, kWhatsAppCardDark, card())));
    col->addWidget(whatsAppCardCentred(styledLabel(trKey("link_code_modal_desc"), 13, false, kWhatsAppCardGrey, card())));
    auto* row = new QHBoxLayout;
    m_country = new QPushButton(card());
    m_country->setObjectName(QStringLiteral("countryButton"));
    m_country->setCursor(Qt::PointingHandCursor);
    m_country->setMinimumHeight(42);
    m_country->setStyleSheet(QStringLiteral("QPushButton { background: #F3F4F6; border: 1px solid #E5E7EB; border-radius: 10px; padding: 0 10px; }"));
    // The returned task is dropped on purpose: a QCoro task starts running when it is called and
    // carries on without its handle.
    connect(m_country, &QPushButton::clicked, this, [this] { pickCountry(); });
    row->addWidget(m_country);
    m_phone = new QLineEdit(card());
    m_phone->setObjectName(QStringLiteral("pairingPhoneField"));
    m_phone->setPlaceholderText(QStringLiteral("300 1234567"));
    // This steers on-screen keyboards and does not stop other characters typed on a real one, so
    // generate() still has to pass the text through pairingNumber().
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_phone->setMinimumHeight(42);
    row->addWidget(m_phone, 1);
    col->addLayout(row);

    // The whole box is the copy target. The label shows m_code as it came, while the clipboard
    // gets the result of copiedPairingCode(). The test for a missing code matters because the box
    // exists, hidden, before a code has been received.
    m_codeBox = new ClickableRow([this] {
        if (!m_code) return;
        QApplication::clipboard()->setText(wasettings::copiedPairingCode(*m_code));
        WidgetScreenContext::of(this)->showSnackBar(QStringLiteral("✅ Pairing code copied to clipboard!"), 2000,
                                                     ScreenContext::Tone::Success);
    }, card());
    m_codeBox->setObjectName(QStringLiteral("pairingCodeBox"));
    m_codeBox->setCursor(Qt::PointingHandCursor);
    m_codeBox->setStyleSheet(QStringLiteral("#pairingCodeBox { background: #E8F5E9; border: 1px solid #A5D6A7; border-radius: 12px; }"));
    auto* box = new QVBoxLayout(m_codeBox);
    box->addWidget(whatsAppCardCentred(styledLabel(trKey("pairing_code_title"), 11, true, QColor(0x2E, 0x7D, 0x32), m_codeBox)));
    auto* codeRow = new QHBoxLayout;
    codeRow->addStretch(1);
    m_codeLabel = styledLabel(QString(), 28, true, QColor(0x1B, 0x5E, 0x20), m_codeBox);
    m_codeLabel->setObjectName(QStringLiteral("pairingCodeText"));
    QFont f = m_codeLabel->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    m_codeLabel->setFont(f);
    m_codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Lets a click on the code fall through to the box. Without it the label, which takes the
    // mouse for text selection, would swallow the click and the copy action would not run.
    m_codeLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    codeRow->addWidget(m_codeLabel);
    codeRow->addWidget(new FaIcon(fa::copy, 18, QColor(0x2E, 0x7D, 0x32), m_codeBox));
    codeRow->addStretch(1);
    box->addLayout(codeRow);
    box->addWidget(whatsAppCardCentred(styledLabel(trKey("tap_to_copy_code"), 11, false, kWhatsAppCardGrey, m_codeBox)));
    col->addWidget(m_codeBox);
    for (const char* key : {"pairing_step_1", "pairing_step_2", "pairing_step_3"}) {
        QLabel* step = whatsAppCardCentred(styledLabel(trKey(key), 12, false, kWhatsAppCardGrey, card()));
        // Marks the label so that refresh() can find the steps among all labels of the card and
        // show or hide them along with the code.
        step->setProperty("pairingStep", true);
        col->addWidget(step);
    }

    auto* buttons = new QHBoxLayout;
    QPushButton* close = whatsAppCardOutlinedButton(trKey("close"), card());
    close->setObjectName(QStringLiteral("pairingCloseButton"));
    // Closing counts as accepted, not rejected: the user may have linked the phone while the
    // dialog was open, and _showPairingCodeDialog() loads the status again on Accepted.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close, 1);
    m_generate = new authui::LoadingButton(trKey("generate_code"), card());
    m_generate->setObjectName(QStringLiteral("generateCodeButton"));
    m_generate->setStyleSheet(QStringLiteral("QPushButton { background: #25D366; color: white; font-weight: bold; border: none; border-radius: 10px; }"
                                             "QPushButton:disabled { background: #A5D6A7; }"));
    connect(m_generate, &QPushButton::clicked, this, [this] { generate(); });
    buttons->addWidget(m_generate, 1);
    col->addLayout(buttons);
    // Brings the widgets into the state without a code: box and steps hidden, generate button
    // shown.
    refresh();
}

// Stores both values before redrawing, so the button never pairs one country's flag with another's
// dial code.
void PairingCodeDialog::setCountry(const QString& dial, const QString& flag) {
    m_dial = dial;
    m_flag = flag;
    refresh();
}

// Derives the look of the dialog from m_code and m_requesting, so it can be called after any
// change of either. Without a code the generate button is shown, busy and disabled during a
// request. With a code the button goes away and the box and the steps take its place.
void PairingCodeDialog::refresh() {
    // A button draws its text in the window's direction: the dial code is one left-to-right piece.
    m_country->setText(QStringLiteral("%1 %2 ▾").arg(m_flag, readingdir::phoneNumber(QLatin1Char('+') + m_dial)));
    const bool held = m_code.has_value();
    m_codeBox->setVisible(held);
    for (QLabel* l : card()->findChildren<QLabel*>())
        if (l->property("pairingStep").toBool()) l->setVisible(held);
    if (held) m_codeLabel->setText(*m_code);
    m_generate->setVisible(!held);
    m_generate->setLoading(m_requesting);
    m_generate->setEnabled(!m_requesting);
}

// Asks the gateway for a pairing code for the typed number. m_requesting covers the wait: it
// blocks a second request and makes refresh() show the button as busy.
QCoro::Task<void> PairingCodeDialog::generate() {
    if (m_requesting) co_return;
    const QString number = wasettings::pairingNumber(m_phone->text(), m_dial);
    // An empty result means no number could be made from the input. Leaving before m_requesting is
    // set keeps the button usable.
    if (number.isEmpty()) co_return;
    QPointer<PairingCodeDialog> self(this);
    m_requesting = true;
    refresh();
    auto request = WhatsAppService::instance().getPairingCode(m_shopId, number);
    const std::optional<QString> code = co_await std::move(request);
    // The dialog can be destroyed, or closed and still exist, before the answer comes; in both
    // cases the answer is dropped. The pointer has to be tested first, since isVisible() on a
    // destroyed dialog would read freed memory.
    if (!self || !isVisible()) co_return;
    // A failed request leaves m_code empty, so the refresh() below offers the generate button
    // again for another try.
    m_code = code;
    m_requesting = false;
    refresh();
}

// Opens the country list over this dialog and takes over the choice. The sheet and this dialog can
// each be gone when the wait ends, so each has its own check: guard for the sheet, self for this
// dialog.
QCoro::Task<void> PairingCodeDialog::pickCountry() {
    QPointer<PairingCodeDialog> self(this);
    const AwaitedDialog<CountryPickerSheet> guard(new CountryPickerSheet(this));
    auto running = guard.run();
    const int result = co_await std::move(running);
    // Without the sheet there is no choice left to read.
    if (!guard) co_return;
    const QString dial = guard->chosenDial();
    const QString flag = guard->chosenFlag();
    const bool chosen = result == QDialog::Accepted;
    // A sheet closed without a choice, or one that gives no dial code, leaves the present country
    // as it was.
    if (self && chosen && !dial.isEmpty()) setCountry(dial, flag);
}

// ---- Country list ------------------------------------------------------------------------------

CountryPickerSheet::CountryPickerSheet(QWidget* context) : CardDialog(context, 480) {
    setObjectName(QStringLiteral("countryPickerSheet"));
    // Moves the card to the bottom edge so that it looks like a sheet. If the outer layout is of
    // another type the cast gives null and the card stays where the base class put it.
    if (auto* outer = qobject_cast<QVBoxLayout*>(layout())) outer->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    auto* row = new QHBoxLayout;
    row->addWidget(new FaIcon(fa::search, 16, kWhatsAppCardGrey, card()));
    m_search = new QLineEdit(card());
    m_search->setObjectName(QStringLiteral("countrySearchField"));
    m_search->setPlaceholderText(QStringLiteral("Search country..."));
    m_search->setMinimumHeight(38);
    row->addWidget(m_search, 1);
    cardLayout()->addLayout(row);
    m_list = new QListWidget(card());
    m_list->setObjectName(QStringLiteral("countryList"));
    m_list->setMinimumHeight(320);
    cardLayout()->addWidget(m_list);
    connect(m_search, &QLineEdit::textChanged, this, &CountryPickerSheet::fill);
    // Dial code and flag are stored before accept() ends the dialog, because the caller reads them
    // after the run is over.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        m_dial = item->data(Qt::UserRole).toString();
        m_flag = item->data(Qt::UserRole + 1).toString();
        accept();
    });
    // A field that starts empty sends no textChanged, so the first list has to be filled by hand.
    fill(QString());
}

// Runs for each change of the search text and makes the list anew from the matches; clear() also
// deletes the old items.
void CountryPickerSheet::fill(const QString& query) {
    m_list->clear();
    for (const wasettings::Country& c : wasettings::searchCountries(query)) {
        // Giving m_list as the parent adds the item to the list and makes the list its owner. A
        // country with dial code 92 ends in "(+92)".
        auto* item = new QListWidgetItem(QStringLiteral("%1  %2 (+%3)").arg(c.flag(), c.name, c.dial), m_list);
        // The click handler in the constructor reads the dial code and the flag back from these
        // same roles, so both places must agree on the numbers.
        item->setData(Qt::UserRole, c.dial);
        item->setData(Qt::UserRole + 1, c.flag());
        item->setData(Qt::UserRole + 2, c.code);
    }
}

// ---- Template editor -------------------------------------------------------------------------------

TemplateEditorDialog::TemplateEditorDialog(QWidget* context, const QString& titleKey, const QString& text,
                                           QString defaultText, std::function<bool(const QString&)> store,
                                           bool storedTooLong)
    : CardDialog(context, 560), m_default(std::move(defaultText)), m_store(std::move(store)) {
    // The dialog does not know where its text is kept. The caller hands in the default text for
    // the reset button and a callback that stores the result and reports whether that worked.
    setObjectName(QStringLiteral("templateEditorDialog"));
    auto* head = new QHBoxLayout;
    head->addWidget(new FaIcon(fa::pencil, 18, kWhatsAppCardAccent, card()));
    head->addWidget(styledLabel(trKey(titleKey), 18, true, kWhatsAppCardDark, card()), 1);
    auto* close = new QPushButton(card());
    close->setObjectName(QStringLiteral("editorCloseButton"));
    close->setIcon(FaIcon::toIcon(fa::times, 16, kWhatsAppCardGrey));
    close->setFlat(true);
    // Ends with Rejected, so the caller neither announces a change nor shows the saved message.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    cardLayout()->addLayout(head);
    if (storedTooLong) {
        QLabel* note = styledLabel(trKey("template_stored_too_long"), 12, false, QColor(0xB71C1C), card());
        note->setObjectName(QStringLiteral("templateTooLongNote"));
        wrapWithRoom(note);
        cardLayout()->addWidget(note);
    }
    cardLayout()->addWidget(styledLabel(trKey("tap_tag_insert_hint"), 11, false, kWhatsAppCardGrey, card()));
    auto* chips = new QGridLayout;
    chips->setSpacing(6);
    int i = 0;
    for (const QString& tag : wasettings::editorTags()) {
        auto* chip = new QPushButton(QStringLiteral("+ ") + tag, card());
        chip->setObjectName(QStringLiteral("chip_") + tag);
        // A click on a chip must not take the focus from the editor, or the user would have to
        // click back into the text before typing on after a tag.
        chip->setFocusPolicy(Qt::NoFocus);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: #FFEBEE; color: #B71C1C; border: none; border-radius: 10px; "
                                           "padding: 4px 8px; font-size: 11px; }"));
        // The tag is captured by value, as the loop variable is gone by the time the chip is
        // clicked.
        connect(chip, &QPushButton::clicked, this, [this, tag] { insertTag(tag); });
        // Places three chips in a row: the fifth tag, with i = 4, lands in row 1, column 1.
        chips->addWidget(chip, i / 3, i % 3);
        ++i;
    }
    cardLayout()->addLayout(chips);
    m_editor = new QPlainTextEdit(card());
    m_editor->setObjectName(QStringLiteral("templateEditorField"));
    m_editor->setPlaceholderText(trKey("enter_custom_message_hint"));
    m_editor->setPlainText(text);
    m_editor->setFixedHeight(6 * 20 + 16);
    // Lets eventFilter() see when the editor first gets the focus, which insertTag() needs to
    // know.
    m_editor->installEventFilter(this);
    // Connected after the text is set above, so the first preview does not come from this signal
    // but from the direct call at the end of the constructor.
    connect(m_editor, &QPlainTextEdit::textChanged, this, &TemplateEditorDialog::updatePreview);
    cardLayout()->addWidget(m_editor);
    cardLayout()->addWidget(styledLabel(trKey("live_customer_preview"), 11, true, kWhatsAppCardGrey, card()));
    m_preview = styledLabel(QString(), 12, false, kWhatsAppCardDark, card());
    m_preview->setObjectName(QStringLiteral("templatePreview"));
    m_preview->setWordWrap(true);
    // A template may contain characters that look like markup. With the label's automatic
    // detection such a text could be drawn as rich text, and the preview would no longer match the
    // message.
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setStyleSheet(QStringLiteral("background: #E8F5E9; color: #1B5E20; border-radius: 10px; padding: 10px;"));
    cardLayout()->addWidget(m_preview);
    auto* buttons = new QHBoxLayout;
    QPushButton* reset = whatsAppCardOutlinedButton(trKey("reset_default"), card());
    reset->setObjectName(QStringLiteral("resetDefaultButton"));
    // Puts the default into the editor and stores nothing; it counts once the user saves. The
    // preview follows through textChanged.
    connect(reset, &QPushButton::clicked, this, [this] { m_editor->setPlainText(m_default); });
    buttons->addWidget(reset);
    QPushButton* saveButton = filledButton(trKey("save_template"), kWhatsAppCardAccent, card());
    saveButton->setObjectName(QStringLiteral("saveTemplateButton"));
    connect(saveButton, &QPushButton::clicked, this, &TemplateEditorDialog::save);
    buttons->addWidget(saveButton, 1);
    cardLayout()->addLayout(buttons);
    updatePreview();
}

// Watches and does not consume: the result of the base class is returned, so the editor still gets
// its focus event.
bool TemplateEditorDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_editor && event->type() == QEvent::FocusIn) m_hadCursor = true;
    return CardDialog::eventFilter(watched, event);
}

// Puts a tag where the user is writing, or at the end if the editor has never had the focus.
// Without that case the cursor would still stand at the start, where setPlainText() leaves it, and
// the tag would come before the first word. Text that is selected in a focused editor is replaced
// by the tag.
void TemplateEditorDialog::insertTag(const QString& tag) {
    QTextCursor cursor = m_editor->textCursor();
    if (!m_hadCursor) cursor.movePosition(QTextCursor::End);
    cursor.insertText(tag);
    // textCursor() gives a copy, so the moved cursor has to be set back for the caret to stand
    // behind the new tag.
    m_editor->setTextCursor(cursor);
    // From here on the editor has a meaningful cursor position, and the next tag goes there.
    m_hadCursor = true;
}

// Gives what the label shows, which for an empty message is the placeholder and not an empty
// string.
QString TemplateEditorDialog::previewText() const { return m_preview->text(); }

void TemplateEditorDialog::updatePreview() {
    const QString filled = wasettings::editorPreview(m_editor->toPlainText());
    // An empty result is replaced by a placeholder, so the preview box does not shrink to a bare
    // strip.
    m_preview->setText(filled.isEmpty() ? trKey("message_preview_placeholder") : filled);
}

// Closes the dialog only after the text has been stored. Surrounding white space is cut first, so
// a text of nothing but blanks counts as empty and leaves the dialog open.
void TemplateEditorDialog::save() {
    const QString text = m_editor->toPlainText().trimmed();
    if (text.isEmpty()) return;
    // A failed store also keeps the dialog open, so what the user typed is not lost. The first
    // test is needed because calling an unset std::function throws.
    if (!m_store || !m_store(text)) return;
    accept();
}

// ---- The card ------------------------------------------------------------------------------------

WhatsAppSettingsCard::WhatsAppSettingsCard(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("whatsAppSettingsCard"));
    // A subclass of QWidget does not draw its style-sheet background by itself; with this
    // attribute Qt draws it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#whatsAppSettingsCard { background: white; border-radius: 20px; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 24);
    m_pages = new QStackedWidget(this);
    root->addWidget(m_pages);
    auto* loading = new QWidget(m_pages);
    auto* lcol = new QVBoxLayout(loading);
    auto* ring = new authui::BusyRing(36, loading);
    ring->setColor(kWhatsAppCardAccent);
    ring->setObjectName(QStringLiteral("messagingLoading"));
    lcol->addWidget(ring, 0, Qt::AlignCenter);
    // The order of the pages matters: this becomes index 0 and the content index 1, the numbers
    // setLoading() switches between.
    m_pages->addWidget(loading);
    m_content = new QWidget(m_pages);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(14);
    m_pages->addWidget(m_content);
    setLoading(true);
    // Must stay last. The coroutine runs at once up to its first wait, and without a shop id it
    // does not wait at all, so rebuild() then runs inside this constructor and needs the pages and
    // the content layout to exist.
    _loadSettingsAndStatus();
}

// Keeps the flag and the visible page in step. The toggle handler reads the flag to leave the
// redraw to a load that is still running.
void WhatsAppSettingsCard::setLoading(bool loading) {
    m_loading = loading;
    m_pages->setCurrentIndex(loading ? 0 : 1);
}

// Turns the file's own tone number into the tone of the screen context.
void WhatsAppSettingsCard::snack(const QString& text, int ms, int tone) {
    WidgetScreenContext::of(this)->showSnackBar(text, ms,
                                                tone == Success   ? ScreenContext::Tone::Success
                                                : tone == Warning ? ScreenContext::Tone::Warning
                                                                  : ScreenContext::Tone::Error);
}

// Loads in a fixed order: templates first, then the switches, then the link status, and at the end
// the redraw. It serves the first load, the refresh button and the reload after an action that may
// have changed the link.
QCoro::Task<void> WhatsAppSettingsCard::_loadSettingsAndStatus() {
    // Taken before the first wait. After a wait this may point to a destroyed card, and self is
    // the way to find out.
    QPointer<WhatsAppSettingsCard> self(this);
    setLoading(true);
    WhatsAppService& wa = WhatsAppService::instance();
    const QString shop = wasettings::shopId();
    if (!shop.isEmpty()) {
        auto templates = wa.fetchCloudTemplates(shop);
        co_await std::move(templates);
        if (!self) co_return;
        // Sent before the status is asked for, so listeners can show the fetched templates without
        // waiting for the second request.
        emit templatesChanged();
    }
    // Same order as kRows; rebuild() matches switch and row by index alone.
    m_switches = {wa.isAutoReceiptEnabled(), wa.isAutoReadyEnabled(), wa.isAutoCompletionEnabled(),
                  wa.isAutoRepairEnabled(), wa.isAutoCheckupEnabled()};
    bool linked = false;
    // Remains true without a shop id, since no read was tried and none failed. rebuild() then
    // shows the notice about the shop and no status banner.
    bool read = true;
    std::optional<QString> number;
    if (!shop.isEmpty()) {
        auto status = wa.readStatus(shop);
        const std::optional<Json> answer = co_await std::move(status);
        if (!self) co_return;
        // A status that could not be read says nothing about the link: it is shown as unknown,
        // and the remembered state stays as it was.
        read = answer.has_value();
        if (answer) {
            linked = wasettings::isLinked(*answer);
            number = wasettings::linkedNumber(*answer);
            wa.updateGatewayLinkedLocal(linked);
        }
    }
    // Written together after the last wait, so a redraw cannot combine a new link state with an
    // old number.
    m_linked = linked;
    m_statusRead = read;
    m_number = number;
    // Comes before the page is switched, so the old content does not show up for a moment.
    rebuild();
    setLoading(false);
}

// The widget is made without a parent; the content layout it is added to gives it one. A caller
// that adds it to no layout would have to delete it.
QWidget* WhatsAppSettingsCard::_buildSectionHeader(const QString& titleKey, const FaIconData& icon) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 6, 0, 0);
    row->addWidget(new FaIcon(icon, 16, kWhatsAppCardAccent, w));
    row->addWidget(styledLabel(trKey(titleKey), 15, true, kWhatsAppCardDark, w), 1);
    return w;
}

// Depends on no loaded state, which is why rebuild() shows it even when there is no shop id.
QWidget* WhatsAppSettingsCard::_buildPersonalWhatsAppNoticeBanner() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("noticeBanner"));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#noticeBanner { background: #FFF8E1; border: 1px solid #FFE082; border-radius: 12px; }"));
    auto* row = new QHBoxLayout(w);
    row->addWidget(new FaIcon(fa::info, 18, QColor(0xF5, 0x9E, 0x0B), w), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(styledLabel(trKey("whatsapp_notice_title"), 13, true, QColor(0x92, 0x40, 0x0E), w));
    QLabel* badge = styledLabel(trKey("whatsapp_notice_badge"), 10, true, Qt::white, w);
    badge->setStyleSheet(QStringLiteral("background: #F59E0B; color: white; border-radius: 6px; padding: 1px 6px;"));
    titleRow->addWidget(badge);
    titleRow->addStretch(1);
    col->addLayout(titleRow);
    QLabel* desc = styledLabel(trKey("whatsapp_notice_desc"), 12, false, QColor(0x92, 0x40, 0x0E), w);
    desc->setWordWrap(true);
    col->addWidget(desc);
    row->addLayout(col, 1);
    return w;
}

// Shows one of three states, amber for unknown, green for linked and red for not linked. The
// unknown state is tested first in each choice: after a failed read m_linked is false as well, and
// the banner would otherwise claim that the account is not linked.
QWidget* WhatsAppSettingsCard::_buildStatusBanner() {
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("statusBanner"));
    w->setAttribute(Qt::WA_StyledBackground);
    const QColor colour = !m_statusRead ? QColor(0xB4, 0x53, 0x09) : m_linked ? QColor(0x2E, 0x7D, 0x32) : QColor(0xC6, 0x28, 0x28);
    w->setProperty("linked", m_linked);
    w->setProperty("statusRead", m_statusRead);
    w->setStyleSheet(QStringLiteral("#statusBanner { background: %1; border: 1px solid %2; border-radius: 12px; }")
                         .arg(!m_statusRead ? QStringLiteral("#FFF8E1")
                              : m_linked    ? QStringLiteral("#E8F5E9")
                                            : QStringLiteral("#FFEBEE"),
                              colour.name()));
    auto* row = new QHBoxLayout(w);
    auto* dot = new QWidget(w);
    dot->setFixedSize(12, 12);
    dot->setAttribute(Qt::WA_StyledBackground);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(colour.name()));
    row->addWidget(dot);
    auto* col = new QVBoxLayout;
    QLabel* title = styledLabel(trKey(!m_statusRead ? "whatsapp_status_unread"
                                      : m_linked    ? "whatsapp_linked"
                                                    : "whatsapp_not_linked"),
                                14, true, colour, w);
    title->setObjectName(QStringLiteral("statusTitle"));
    title->setWordWrap(true);
    col->addWidget(title);
    // The second line goes from the least to the most known. A linked account whose number is not
    // known gets the general "ready" text instead of a number.
    QString detail;
    if (!m_statusRead)
        detail = trKey("whatsapp_status_unread_hint");
    else if (!m_linked)
        detail = trKey("link_account_prompt");
    else if (m_number)
        detail = trKey("linked_number", {{QStringLiteral("number"), readingdir::phoneNumber(wasettings::shownLinkedNumber(*m_number))}});
    else
        detail = trKey("ready_to_send_messages");
    QLabel* second = styledLabel(detail, 12, false, kWhatsAppCardGrey, w);
    second->setObjectName(QStringLiteral("statusDetail"));
    // Plain text always: the marks that keep the number's sign first are kept as they are.
    second->setTextFormat(Qt::PlainText);
    second->setWordWrap(true);
    col->addWidget(second);
    row->addLayout(col, 1);
    return w;
}

// Makes one clickable tile with a tinted badge, a title and a subtitle. The name serves as object
// name and as style selector, so it has to be a valid style-sheet identifier such as actionTile1.
QWidget* WhatsAppSettingsCard::_buildActionButton(const QColor& colour, const FaIconData& icon,
                                                  std::function<void()> action, const QString& subtitle,
                                                  const QString& title, const char* name) {
    auto* tile = new ClickableRow(std::move(action));
    tile->setObjectName(QLatin1String(name));
    tile->setCursor(Qt::PointingHandCursor);
    tile->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }").arg(QLatin1String(name)));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    auto* badge = new QWidget(tile);
    badge->setObjectName(QStringLiteral("tileBadge"));
    badge->setAttribute(Qt::WA_StyledBackground);
    badge->setFixedSize(38, 38);
    QColor tint = colour;
    tint.setAlpha(30);
    badge->setStyleSheet(QStringLiteral("#tileBadge { background: %1; border-radius: 10px; }").arg(tint.name(QColor::HexArgb)));
    auto* bl = new QVBoxLayout(badge);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->addWidget(new FaIcon(icon, 17, colour, badge), 0, Qt::AlignCenter);
    row->addWidget(badge);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    // A translation that begins with a Latin word ("QR ...") still reads from the right there, and
    // a fixed English text stands where reading starts.
    QLabel* t = styledLabel(readingdir::atReadingStart(title, tile->layoutDirection()), 13, true, kWhatsAppCardDark, tile);
    t->setObjectName(QStringLiteral("tileTitle"));
    // The text's own width is ignored, so a long translation cannot make its tile wider than its
    // neighbours. The text may be cut off instead, and the tooltip set at the end holds all of it.
    t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(t);
    QLabel* s = styledLabel(readingdir::atReadingStart(subtitle, tile->layoutDirection()), 11, false, kWhatsAppCardGrey, tile);
    s->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    col->addWidget(s);
    row->addLayout(col, 1);
    row->addWidget(new FaIcon(fa::chevronRight, 12, kWhatsAppCardGrey, tile));
    for (QLabel* l : {t, s}) l->setToolTip(l->text());
    return tile;
}

// Offers the tiles that fit the link state: test message and unlink when linked, phone code and QR
// code when not. The names actionTile1 and actionTile2 thus stand for different actions in the two
// states.
QWidget* WhatsAppSettingsCard::_buildConnectionActions() {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The tiles keep their actions as plain callbacks, which Qt does not cut off when the card
    // goes away, so each one tests this pointer before it calls the card.
    QPointer<WhatsAppSettingsCard> self(this);
    // While the link state is unknown neither linking nor unlinking is offered: either could be
    // the wrong one.
    if (!m_statusRead) {
        // Only the reset, which needs no known state.
    } else if (m_linked) {
        row->addWidget(_buildActionButton(QColor(0x19, 0x76, 0xD2), kSend, [self] { if (self) self->_sendTestNotification(); },
                                          trKey("send_test_notification_desc"), trKey("send_test_notification"), "actionTile1"), 1);
        row->addWidget(_buildActionButton(kWhatsAppCardAccent, fa::power, [self] { if (self) self->_confirmDisconnect(); },
                                          trKey("unlink_whatsapp_account_desc"), trKey("unlink_whatsapp_account"), "actionTile2"), 1);
    } else {
        row->addWidget(_buildActionButton(QColor(0x2E, 0x7D, 0x32), kMobile, [self] { if (self) self->_showPairingCodeDialog(); },
                                          trKey("link_via_phone_code_desc"), trKey("link_via_phone_code"), "actionTile1"), 1);
        row->addWidget(_buildActionButton(kWhatsAppCardAccent, kQr, [self] { if (self) self->_showQRCodeDialog(); },
                                          trKey("scan_qr_code_desc"), trKey("scan_qr_code"), "actionTile2"), 1);
    }
    // Stands outside the branches and is offered in all three states, as the third tile or, with
    // an unknown status, as the only one.
    row->addWidget(_buildActionButton(QColor(0xEF, 0x6C, 0x00), kEraser, [self] { if (self) self->_confirmResetSession(); },
                                      trKey("wipe_reset_session_desc"), trKey("wipe_reset_session"), "actionTile3"), 1);
    return w;
}

// Builds the five message rows from kRows and m_switches. An icon's colours are fixed when its row
// is built, so a flipped switch calls for a redraw to show the new state.
QWidget* WhatsAppSettingsCard::_buildAutomationToggles() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("automationBox"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#automationBox { background: white; border: 1px solid #E5E7EB; border-radius: 12px; }"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 4, 12, 4);
    col->setSpacing(0);
    QPointer<WhatsAppSettingsCard> self(this);
    for (int i = 0; i < 5; ++i) {
        const AutomationRow& r = kRows[i];
        if (i > 0) {
            auto* divider = new QWidget(box);
            divider->setFixedHeight(1);
            divider->setAttribute(Qt::WA_StyledBackground);
            divider->setStyleSheet(QStringLiteral("background: #F0F0F0;"));
            col->addWidget(divider);
        }
        auto* rowWidget = new QWidget(box);
        rowWidget->setObjectName(QStringLiteral("automationRow_%1").arg(i));
        auto* row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 10, 0, 10);
        // An index that m_switches does not hold counts as switched on.
        const bool on = m_switches.value(i, true);
        auto* iconBox = new QWidget(rowWidget);
        iconBox->setObjectName(QStringLiteral("rowIcon"));
        iconBox->setAttribute(Qt::WA_StyledBackground);
        iconBox->setFixedSize(38, 38);
        iconBox->setStyleSheet(QStringLiteral("#rowIcon { background: %1; border-radius: 10px; }").arg(on ? QStringLiteral("#FFEBEE") : QStringLiteral("#F3F4F6")));
        auto* il = new QVBoxLayout(iconBox);
        il->setContentsMargins(0, 0, 0, 0);
        il->addWidget(new FaIcon(r.icon, 17, on ? kWhatsAppCardAccent : QColor(0x9E, 0x9E, 0x9E), iconBox), 0, Qt::AlignCenter);
        row->addWidget(iconBox);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(styledLabel(trKey(r.titleKey), 13, true, kWhatsAppCardDark, rowWidget));
        QLabel* desc = styledLabel(trKey(r.descKey), 11, false, kWhatsAppCardGrey, rowWidget);
        desc->setWordWrap(true);
        texts->addWidget(desc);
        row->addLayout(texts, 1);
        // The eye checkup row alone gets a button that starts its reminders by hand.
        if (i == 4) {
            auto* scan = new QPushButton(mnemonicSafe(trKey("scan_send_now")), rowWidget);
            scan->setObjectName(QStringLiteral("scanSendNowButton"));
            scan->setIcon(FaIcon::toIcon(kSend, 12, QColor(0x00, 0x89, 0x7B)));
            scan->setCursor(Qt::PointingHandCursor);
            // Flipping a switch during a scan rebuilds the rows. The new button must come up
            // disabled then, or a second scan could be started from it.
            scan->setEnabled(!m_scanning);
            scan->setStyleSheet(QStringLiteral("QPushButton { color: #00897B; background: transparent; border: none; font-weight: bold; }"
                                               "QPushButton:disabled { color: #9E9E9E; }"));
            connect(scan, &QPushButton::clicked, this, [self] { if (self) self->_runManualCheckupScan(); });
            // _runManualCheckupScan() enables the button again through this member, so it has to
            // point to the button of the latest rebuild.
            m_scanButton = scan;
            row->addWidget(scan);
        }
        auto* edit = new QPushButton(mnemonicSafe(trKey("edit_message_template")), rowWidget);
        edit->setObjectName(QStringLiteral("editTemplateButton_%1").arg(i));
        edit->setIcon(FaIcon::toIcon(fa::pencil, 12, kWhatsAppCardAccent));
        edit->setCursor(Qt::PointingHandCursor);
        edit->setStyleSheet(QStringLiteral("QPushButton { color: #D32F2F; background: white; border: 1px solid #D32F2F; "
                                           "border-radius: 8px; padding: 4px 10px; }"));
        connect(edit, &QPushButton::clicked, this, [self, i] { if (self) self->_openTemplateEditorModal(i); });
        row->addWidget(edit);
        auto* toggle = new ToggleSwitch(rowWidget);
        toggle->setObjectName(QStringLiteral("switch_%1").arg(i));
        // Set before the signal is connected. The other way round, showing a stored value could
        // count as a user's change, write the setting again and ask for another rebuild.
        toggle->setChecked(on);
        // Saves the new value and redraws in the next turn of the event loop, not here, because
        // rebuild() clears away the very switch whose signal is being handled. During a load the
        // redraw is skipped, as the load ends with its own.
        connect(toggle, &ToggleSwitch::toggled, this, [this, i](bool value) {
            // Kept in the card as well, since the redraw takes the switch positions from here and
            // does not ask the service again.
            m_switches[i] = value;
            (WhatsAppService::instance().*kRows[i].setSwitch)(value);
            // The icon follows the switch at once; nothing is sent.
            QTimer::singleShot(0, this, [this] { if (!m_loading) rebuild(); });
        });
        row->addWidget(toggle);
        col->addWidget(rowWidget);
    }
    return box;
}

// Throws the content away and builds it again from the members. It sends no request, so it can be
// used for a change of looks alone.
void WhatsAppSettingsCard::rebuild() {
    clearLayout(m_contentLayout);
    auto* header = new QHBoxLayout;
    header->addWidget(new FaIcon(fa::whatsapp, 28, kWhatsAppCardGreen, m_content));
    auto* titles = new QVBoxLayout;
    titles->addWidget(styledLabel(trKey("whatsapp_messaging"), 17, true, kWhatsAppCardDark, m_content));
    QLabel* sub = styledLabel(trKey("automated_notifications_desc"), 12, false, kWhatsAppCardGrey, m_content);
    sub->setWordWrap(true);
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    auto* refresh = new QPushButton(m_content);
    refresh->setObjectName(QStringLiteral("refreshStatusButton"));
    refresh->setIcon(FaIcon::toIcon(fa::refresh, 16, kWhatsAppCardGrey));
    refresh->setToolTip(QStringLiteral("Refresh Status"));
    refresh->setFlat(true);
    refresh->setCursor(Qt::PointingHandCursor);
    connect(refresh, &QPushButton::clicked, this, [this] { _loadSettingsAndStatus(); });
    header->addWidget(refresh, 0, Qt::AlignTop);
    m_contentLayout->addLayout(header);
    m_contentLayout->addWidget(_buildPersonalWhatsAppNoticeBanner());
    if (wasettings::shopId().isEmpty()) {
        // Without the shop's id the gateway cannot be asked for anything.
        QLabel* none = styledLabel(trKey("messaging_no_shop"), 13, true, QColor(0xC6, 0x28, 0x28), m_content);
        none->setObjectName(QStringLiteral("messagingNoShop"));
        none->setWordWrap(true);
        m_contentLayout->addWidget(none);
        // Status, connection tiles and automation rows are left out, as their actions need the
        // shop id.
        return;
    }
    m_contentLayout->addWidget(_buildStatusBanner());
    m_contentLayout->addWidget(_buildSectionHeader(QStringLiteral("whatsapp_setup"), kLink));
    m_contentLayout->addWidget(_buildConnectionActions());
    m_contentLayout->addWidget(_buildSectionHeader(QStringLiteral("automated_notifications"), kBolt));
    m_contentLayout->addWidget(_buildAutomationToggles());
}

// Fetches the QR code first and opens the dialog afterwards. Done loads the status again, since
// the phone may have been linked while the code was on screen.
QCoro::Task<void> WhatsAppSettingsCard::_showQRCodeDialog() {
    QPointer<WhatsAppSettingsCard> self(this);
    const QString shop = wasettings::shopId();
    if (shop.isEmpty()) co_return;
    auto request = WhatsAppService::instance().getQRCode(shop);
    const std::optional<QString> answer = co_await std::move(request);
    if (!self) co_return;
    QString error;
    // Gives the image bytes or nothing, and a reason in error if decoding failed. The reason goes
    // to the log; the user sees the waiting view.
    const std::optional<QByteArray> bytes = wasettings::qrImageBytes(answer, &error);
    if (!error.isEmpty()) logLine(lcWhatsApp, QStringLiteral("Error decoding base64 QR: ") + error);
    QPixmap image;
    // Bytes that are not a readable image leave the pixmap null. A missing answer, a failed
    // decoding and an unreadable image therefore all end in the same branch below.
    if (bytes) image.loadFromData(*bytes);

    auto* dialog = new CardDialog(this, 420);
    dialog->setObjectName(QStringLiteral("qrCodeDialog"));
    QVBoxLayout* col = dialog->cardLayout();
    col->addWidget(roundBadge(kQr, kWhatsAppCardAccent, 64, dialog->card()), 0, Qt::AlignHCenter);
    col->addWidget(whatsAppCardCentred(styledLabel(trKey("scan_qr_code"), 19, true, kWhatsAppCardDark, dialog->card())));
    col->addWidget(whatsAppCardCentred(styledLabel(trKey("scan_qr_instructions"), 13, false, kWhatsAppCardGrey, dialog->card())));
    auto* frame = new QWidget(dialog->card());
    frame->setObjectName(QStringLiteral("qrFrame"));
    frame->setAttribute(Qt::WA_StyledBackground);
    frame->setFixedSize(220, 220);
    frame->setStyleSheet(QStringLiteral("#qrFrame { background: white; border: 1px solid #E5E7EB; }"));
    auto* fl = new QVBoxLayout(frame);
    if (!image.isNull()) {
        auto* picture = new QLabel(frame);
        picture->setObjectName(QStringLiteral("qrImage"));
        // Fast scaling keeps the edges of the squares hard, while smooth scaling would blur them
        // and make the code harder to scan. An image of 100 by 100 pixels becomes 200 by 200, each
        // pixel a block of two by two.
        picture->setPixmap(image.scaled(200, 200, Qt::KeepAspectRatio, Qt::FastTransformation));
        picture->setAlignment(Qt::AlignCenter);
        fl->addWidget(picture);
    } else {
        fl->addStretch(1);
        auto* ring = new authui::BusyRing(32, frame);
        ring->setColor(kWhatsAppCardAccent);
        fl->addWidget(ring, 0, Qt::AlignHCenter);
        QLabel* waiting = styledLabel(QStringLiteral("Generating QR..."), 13, false, kWhatsAppCardGrey, frame);
        waiting->setObjectName(QStringLiteral("qrWaiting"));
        fl->addWidget(waiting, 0, Qt::AlignHCenter);
        fl->addStretch(1);
    }
    col->addWidget(frame, 0, Qt::AlignHCenter);
    QPushButton* done = filledButton(trKey("done_refresh"), kWhatsAppCardAccent, dialog->card());
    done->setObjectName(QStringLiteral("doneRefreshButton"));
    // Closing the dialog in another way gives no Accepted, and the status is then not loaded
    // again.
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    col->addWidget(done);
    const int result = co_await CardDialog::run(dialog);
    if (self && result == QDialog::Accepted) _loadSettingsAndStatus();
}

// Runs the pairing dialog for the current shop. The dialog's close button accepts, so leaving
// through it brings the card up to date.
QCoro::Task<void> WhatsAppSettingsCard::_showPairingCodeDialog() {
    QPointer<WhatsAppSettingsCard> self(this);
    const QString shop = wasettings::shopId();
    if (shop.isEmpty()) co_return;
    const int result = co_await CardDialog::run(new PairingCodeDialog(this, shop));
    if (self && result == QDialog::Accepted) _loadSettingsAndStatus();
}

// Unlinks the account after the user has agreed. The shop id is read after the question, so it is
// the one in force when the request is sent.
QCoro::Task<void> WhatsAppSettingsCard::_confirmDisconnect() {
    QPointer<WhatsAppSettingsCard> self(this);
    ConfirmDialog::Texts texts;
    texts.title = trKey("unlink_dialog_title");
    texts.message = trKey("unlink_dialog_body");
    texts.cancel = trKey("cancel");
    texts.confirm = trKey("unlink_account_confirm");
    texts.sign = fa::brokenLink;
    texts.destructive = true;
    auto ask = ConfirmDialog::ask(this, texts);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    const QString shop = wasettings::shopId();
    if (shop.isEmpty()) co_return;
    auto request = WhatsAppService::instance().disconnect(shop);
    // The result is not looked at here: the load that follows asks the gateway for the real state
    // and shows that.
    co_await std::move(request);
    if (self) _loadSettingsAndStatus();
}

// Wipes the sessions, unlinks, loads the status again and then reports the outcome, each step
// waiting for the one before it.
QCoro::Task<void> WhatsAppSettingsCard::_confirmResetSession() {
    QPointer<WhatsAppSettingsCard> self(this);
    ConfirmDialog::Texts texts;
    texts.title = QStringLiteral("Reset & Wipe WhatsApp Sessions?");
    texts.message = QStringLiteral("This will forcibly clear any stale backend gateway sessions and un-link WhatsApp so "
                                   "you can pair fresh from scratch.");
    texts.cancel = trKey("cancel");
    texts.confirm = QStringLiteral("Wipe & Reset");
    texts.sign = FaIconData{0xf12d};
    texts.destructive = true;
    auto ask = ConfirmDialog::ask(this, texts);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    const QString shop = wasettings::shopId();
    if (shop.isEmpty()) co_return;
    // Puts the busy page over the tiles for the length of both requests, so no other action can be
    // started from them. The load further down brings the content back.
    setLoading(true);
    auto wipe = WhatsAppService::instance().wipeSessions(shop);
    const bool wiped = co_await std::move(wipe);
    if (!self) co_return;
    // Sent even if the wipe failed. Both results are kept, because the message at the end depends
    // on the two together.
    auto unlink = WhatsAppService::instance().disconnect(shop);
    const bool unlinked = co_await std::move(unlink);
    if (!self) co_return;
    auto reload = _loadSettingsAndStatus();
    // Waited for, unlike in the other actions, so that the message appears over the new status and
    // not over the busy page.
    co_await std::move(reload);
    if (!self) co_return;
    // Green only when the gateway confirmed both steps: a reset that did not reach it wiped nothing there.
    if (wiped && unlinked)
        snack(QStringLiteral("✅ Session wiped cleanly! You can now link a fresh session."), 4000, Success);
    else
        snack(trKey("session_reset_failed"), 4000, Error);
}

// Edits the template of one row of kRows. The editor stores the text itself through the callback;
// this method announces the change after the dialog was accepted, which save() allows only when
// the store succeeded.
QCoro::Task<void> WhatsAppSettingsCard::_openTemplateEditorModal(int row) {
    QPointer<WhatsAppSettingsCard> self(this);
    // The row is used as an index into the five entries of kRows, so anything outside 0 to 4 is
    // turned away.
    if (row < 0 || row > 4) co_return;
    const AutomationRow& r = kRows[row];
    WhatsAppService& wa = WhatsAppService::instance();
    const QString current = (wa.*r.getTemplate)();
    if (!self) co_return;
    auto* dialog = new TemplateEditorDialog(
        this, QString::fromUtf8(r.editorTitleKey), current, WhatsAppService::defaultTemplate(r.which),
        [row](const QString& text) {
            // Read when the user saves, not when the editor opens. Without an id the callback
            // returns false, and the editor stays open with its text.
            const QString shop = wasettings::shopId();
            if (shop.isEmpty()) return false;
            return (WhatsAppService::instance().*kRows[row].setTemplate)(shop, text);
        },
        wa.storedTooLong(r.which));
    const int result = co_await CardDialog::run(dialog);
    if (self && result == QDialog::Accepted) {
        // Tells listeners to read the templates again; a dialog that was closed without saving
        // sends nothing.
        emit templatesChanged();
        snack(trKey("template_saved_toast"), 3000, Success);
    }
}

// Sends a sample of the order receipt to the shop's own linked number. The checks run from the
// unknown status over the missing link to the missing number, so the user is told the first thing
// that stands in the way.
QCoro::Task<void> WhatsAppSettingsCard::_sendTestNotification() {
    QPointer<WhatsAppSettingsCard> self(this);
    if (!m_statusRead) {
        snack(trKey("whatsapp_status_unread_hint"), 4000, Warning);
        co_return;
    }
    if (!m_linked) {
        snack(trKey("gateway_not_connected"), 3000, Warning);
        co_return;
    }
    // Without the linked number there is nobody of the shop's own to send to: a test must never
    // go to a stranger from the shop's account.
    if (!m_number || m_number->isEmpty()) {
        snack(trKey("test_message_no_number"), 4000, Warning);
        co_return;
    }
    const QString shop = wasettings::shopId();
    const QString text = wasettings::testMessage(WhatsAppService::instance().getOrderReceiptTemplate());
    // Text, number and shop id are passed as strings in this order, while the template setters
    // take the shop id first. The compiler would not notice two of them swapped.
    auto send = WhatsAppService::instance().sendMessage(text, *m_number, shop);
    const bool sent = co_await std::move(send);
    if (!self) co_return;
    if (sent)
        snack(QStringLiteral("✅ Test WhatsApp notification dispatched!"), 3000, Success);
    else
        snack(QStringLiteral("❌ Failed to send. Please check your WhatsApp connection."), 4000, Error);
}

// Starts the eye checkup reminders by hand. Its button is shown whatever the link state, unlike
// the tile for the test message, so the checks here are what stops a scan without a link.
QCoro::Task<void> WhatsAppSettingsCard::_runManualCheckupScan() {
    QPointer<WhatsAppSettingsCard> self(this);
    if (!m_statusRead) {
        snack(trKey("whatsapp_status_unread_hint"), 4000, Warning);
        co_return;
    }
    if (!m_linked) {
        snack(trKey("gateway_not_connected"), 3000, Error);
        co_return;
    }
    if (m_scanning) co_return;
    const QString shop = wasettings::shopId();
    if (shop.isEmpty()) co_return;
    // One run at a time: a gateway that does not guard would send every reminder twice.
    m_scanning = true;
    // The button may be replaced by a rebuild during the wait. The new one comes up disabled
    // because m_scanning is set, and the line after the wait enables whichever button is current.
    if (m_scanButton) m_scanButton->setEnabled(false);
    // Called directly because snack() has no plain tone to offer.
    WidgetScreenContext::of(this)->showSnackBar(trKey("scanning_checkups"), 5000, ScreenContext::Tone::Plain);
    auto run = WhatsAppService::instance().triggerCheckupReminders(shop);
    const Json answer = co_await std::move(run);
    if (!self) co_return;
    // Cleared before the answer is judged, so a failed scan can be tried again as well.
    m_scanning = false;
    if (m_scanButton) m_scanButton->setEnabled(true);
    // The answer carries two counts, the reminders sent and the customers eligible; with 3 and 5
    // the message is filled with sent = 3 and total = 5. Any other answer is turned into an error
    // text.
    if (wasettings::checkupSucceeded(answer))
        snack(trKey("checkup_reminders_sent",
                    {{QStringLiteral("sent"), QString::number(wasettings::checkupCount(answer, "sent_count"))},
                     {QStringLiteral("total"), QString::number(wasettings::checkupCount(answer, "total_eligible"))}}),
              4000, Success);
    else
        snack(wasettings::checkupFailureText(answer), 4000, Error);
}
