/*
 * Shows one order as a receipt preview and turns it into a PDF that is printed or saved. The
 * constructor builds the frame with a waiting page, then a zero timer loads shop, logo and
 * currency; the shop load switches to the preview page and makes the first rebuild(). rebuild()
 * draws the cards from the order, the currency and the eye-exam switch, while the paper choice
 * matters only to the PDF. Both button flows are coroutines that share buildReceipt(), and since
 * the screen can be closed while they wait, they watch it through a QPointer and announce their
 * end with flowFinished().
 */
#include "ui/customers/customer_detail_screen.h"

#include "core/localization.h"
#include "services/customer_list_state.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/document_output.h"
#include "services/order_receipt.h"
#include "services/receipt_pdf_generator.h"
#include "services/shop_service.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/file_handover.h"
#include "ui/widgets/toggle_switch.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "models/prescription_order.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Ink is the normal text colour, grey marks labels and column heads, red marks alerts and card
// icons, and indigo a highlighted value.
const QColor kCustomerInk(0x1E, 0x29, 0x3B);
const QColor kCustomerGrey(0x64, 0x74, 0x8B);
const QColor kCustomerRed(0xC6, 0x28, 0x28);
const QColor kCustomerIndigo(0x39, 0x49, 0xAB);
const QColor kCustomerGreen(0x2E, 0x7D, 0x32);

// _detailText() compares the result with "-" to tell an absent value from a real one, so the dash
// here and the one there must stay the same.
QString orDash(const QString& text) { return text.isEmpty() ? QStringLiteral("-") : text; }

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    return line;
}

// Gives the colour as lower-case hex, so kCustomerRed becomes "#c62828"; _detailText() stores it
// as a property on the value label.
QString colourName(const QColor& c) { return c.name(); }

} // namespace

// The order is moved in and kept for the life of the screen. m_selectedPaper has no default in the
// class, so it must be set here; it is an index into orderreceipt::papers(), which both flows use
// with at().
CustomerDetailScreen::CustomerDetailScreen(Json order, QWidget* parent)
    : QWidget(parent), m_order(std::move(order)), m_selectedPaper(orderreceipt::kDefaultPaper) {
    setObjectName(QStringLiteral("customerDetailScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // App bar: back arrow and title.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("detailTopBar"));
    // Lets the plain widget paint the background given by its style sheet. The sheet selects by
    // object name, so renaming the bar would lose its colour.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#detailTopBar { background:#212121; }"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    barRow->addWidget(back);
    auto* title = new QLabel(bar);
    title->setObjectName(QStringLiteral("screenTitle"));
    title->setStyleSheet(QStringLiteral("color:white; font-size:16px; font-weight:700;"));
    barRow->addWidget(title, 1);
    layout->addWidget(bar);
    // Without a navigator around the screen the press does nothing.
    connect(back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    // Title, tooltip and arrow get their content only in this handler. The m_loaded test matters
    // because the content layout does not exist yet while the constructor is at this point, and
    // because the preview is not to appear before the shop details are in.
    onLanguageChanged(this, [this, title, back] {
        title->setText(trKey("receipt_generator"));
        back->setToolTip(trKey("back"));
        back->setIcon(FaIcon::toIcon(fa::arrowLeft, 16, Qt::white));
        if (m_loaded) rebuild();
    });

    auto* background = new authui::Background(this);
    layout->addWidget(background, 1);
    // The order in which pages are added counts: the waiting page becomes index 0 and is shown
    // first, the scroll area becomes index 1, which _loadShopDetails() selects by number.
    m_stack = new QStackedLayout(background);

    // Until the shop details are in, a progress bar alone.
    auto* waiting = new QWidget(background);
    auto* waitCol = new QVBoxLayout(waiting);
    auto* ring = new QProgressBar(waiting);
    ring->setObjectName(QStringLiteral("detailLoading"));
    // An equal minimum and maximum of 0 makes the bar run as a busy indicator, since the loading
    // has no measurable progress.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedWidth(160);
    ring->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #FFEBEE; height: 6px; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: #C62828; border-radius: 3px; }"));
    waitCol->addWidget(ring, 0, Qt::AlignCenter);
    m_stack->addWidget(waiting);

    auto* scroll = new QScrollArea(background);
    scroll->setObjectName(QStringLiteral("detailScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Area and viewport are both transparent so that the background widget behind them shows
    // around the white card.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #detailViewport { background: transparent; }"));
    // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
    auto* viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("detailViewport"));
    auto* centre = new QHBoxLayout(viewport);
    centre->setContentsMargins(16, 16, 16, 16);
    // The page grows with every rebuild that needs more room, and the area scrolls, rather than
    // squeezing the cards into the window's height.
    centre->setSizeConstraint(QLayout::SetMinimumSize);
    // The card and its layout stay for the life of the screen; rebuild() replaces only what lies
    // inside them.
    m_content = whiteCard(QStringLiteral("receiptPreview"), 14, viewport);
    m_content->setMaximumWidth(840);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(20, 18, 20, 20);
    m_contentLayout->setSpacing(12);
    centre->addWidget(m_content, 1, Qt::AlignTop);
    scroll->setWidget(viewport);
    m_stack->addWidget(scroll);

    // The three loads start one after the other once the screen is up, none waiting for another.
    QTimer::singleShot(0, this, [this] {
        // The shop details must come first: they set m_loaded, and the two later loads redraw the
        // preview only when it is set. The timer has this screen as its context, so it does not
        // fire if the screen is destroyed before the event loop gets to it.
        _loadShopDetails();
        _loadLogoFile();
        _loadCurrency();
    });
}

void CustomerDetailScreen::_loadShopDetails() {
    // The stored profile: a missing address or number is "" and leaves its receipt line out.
    const ShopDetails shop = ShopService().fetchShopDetails();
    m_shopName = shop.shopName;
    m_shopAddress = shop.shopAddress;
    m_shopContactNumber = shop.shopContactNumber;
    // Set before rebuild() and never cleared, so from here on a language change, a logo or a
    // currency redraws the preview.
    m_loaded = true;
    m_stack->setCurrentIndex(1);
    rebuild();
}

// Keeps only the path, and only when a user id is stored and the file exists; otherwise m_logoFile
// stays empty and the receipt is made without logo bytes. The contents are read later, by
// _loadLogoBytes().
void CustomerDetailScreen::_loadLogoFile() {
    const QString owner = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (owner.isEmpty()) return;
    const QString path = ShopService::logoPath(owner);
    if (!QFileInfo::exists(path)) return;
    m_logoFile = path;
    if (m_loaded) rebuild();
}

// Falls back to PKR when no currency is stored, the same value the member starts with. The amounts
// in the finance bar carry this text, hence the redraw.
void CustomerDetailScreen::_loadCurrency() {
    m_currency = Preferences::instance().stringOr(QLatin1String(prefkeys::currency), QStringLiteral("PKR"));
    if (m_loaded) rebuild();
}

// Reads the file afresh for each receipt, so a logo replaced under the same path is picked up. A
// logo that was never found, or can no longer be opened, gives nullopt, whereas a file that opens
// but is empty gives an empty array.
std::optional<QByteArray> CustomerDetailScreen::_loadLogoBytes() const {
    if (!m_logoFile) return std::nullopt;
    QFile file(*m_logoFile);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

void CustomerDetailScreen::showError(const QString& text) {
    WidgetScreenContext(this).showSnackBar(text, 5000, ScreenContext::Tone::Error);
}

// ---- preview parts

QWidget* CustomerDetailScreen::_detailText(const QString& labelKey, const QString& value, bool isAlert, bool throwsTeal) {
    // The box has no parent yet; it gets one when the row it is added to belongs to a widget.
    // labelKey serves twice, as the translation key and as the tail of the object name, so
    // "gender" yields "detail_gender".
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("detail_") + labelKey);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    auto* label = styledLabel(trKey(labelKey), 11, false, kCustomerGrey, box);
    label->setObjectName(QStringLiteral("label"));
    label->setWordWrap(true);
    const QString shown = orDash(value);
    QColor colour = kCustomerInk;
    // An alert wins over the highlight and colours even a dash red. The highlight applies only to
    // a real value: a referring doctor's name turns indigo, while "-" stays in the normal ink.
    if (isAlert) colour = kCustomerRed;
    else if (throwsTeal && shown != QLatin1String("-")) colour = kCustomerIndigo;
    // A signed number in the shop's text (a power in a lens typed in Arabic) reads sign first.
    auto* text = styledLabel(readingdir::signsFirst(shown), 13, true, colour, box);
    text->setObjectName(QStringLiteral("value"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Values in Latin letters line up under their Arabic labels when the screen reads from the right.
    text->setAlignment(Qt::AlignTop);
    readingdir::keepAtReadingStart(text);
    // The alert state and the chosen colour are also kept as properties, so they can be read from
    // the label without parsing its style sheet.
    text->setProperty("alert", isAlert);
    text->setProperty("colour", colourName(colour));
    col->addWidget(label);
    col->addWidget(text);
    col->addStretch(1);
    return box;
}

// The light label and white value are meant for the dark finance bar. Unlike _detailText(), an
// empty value is shown as it is, with no dash, so the callers supply their own defaults.
QWidget* CustomerDetailScreen::_financeText(const QString& labelKey, const QString& value, bool isTotal) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("finance_") + labelKey);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto* label = styledLabel(trKey(labelKey), 11, false, QColor(0xCB, 0xD5, 0xE1), box);
    label->setObjectName(QStringLiteral("label"));
    auto* text = styledLabel(value, isTotal ? 19 : 14, true, Qt::white, box);
    text->setObjectName(QStringLiteral("value"));
    text->setAlignment(Qt::AlignVCenter);
    readingdir::keepAtReadingStart(text);
    // The weight is appended to the style sheet styledLabel() made, where a later declaration
    // overrides an earlier one. This relies on that sheet being bare declarations closed by a
    // semicolon, not a block with a selector.
    if (!isTotal) text->setStyleSheet(text->styleSheet() + QStringLiteral(" font-weight: 600;"));
    col->addWidget(label);
    col->addWidget(text);
    return box;
}

// Wraps a ready widget in a white card with icon, title and rule. The card becomes the parent of
// content, so the caller hands over ownership and has only the card to place.
QWidget* CustomerDetailScreen::_buildPreviewCard(QWidget* content, const FaIconData& icon, const QString& title) {
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("previewCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // The border is bound to the name "previewCard" so that it does not spread to the child
    // widgets. A caller that renames the card must therefore give it a new sheet as well, as
    // rebuild() does for the eye card.
    card->setStyleSheet(QStringLiteral("#previewCard { background: #FFFFFF; border: 1px solid #E2E8F0; border-radius: 10px; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 14);
    col->setSpacing(8);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new FaIcon(icon, 15, kCustomerRed, card));
    auto* heading = styledLabel(title, 14, true, kCustomerInk, card);
    heading->setObjectName(QStringLiteral("cardTitle"));
    head->addWidget(heading, 1);
    col->addLayout(head);
    col->addWidget(divider(card));
    content->setParent(card);
    col->addWidget(content);
    return card;
}

// Builds a grid of five columns: row 0 holds the heads, rows 1 to 4 the right eye, left eye, ADD
// and IPD. The values come from the eye data of the order, looked up by a key made of row prefix
// and column name.
QWidget* CustomerDetailScreen::_buildEyeDetailsPreview() {
    const Json eye = orderreceipt::eyeData(m_order);
    auto* table = new QWidget;
    table->setObjectName(QStringLiteral("eyeTable"));
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // The stretches share the width 12 to 10, so the label column gets 12 of 52 parts and each
    // value column 10.
    grid->setColumnStretch(0, 12);
    for (int c = 1; c < 5; ++c) grid->setColumnStretch(c, 10);
    const QStringList head{QString(), QStringLiteral("SPH"), QStringLiteral("CYL"), QStringLiteral("AXS"), QStringLiteral("VA")};
    for (int c = 0; c < head.size(); ++c) {
        auto* h = styledLabel(head[c], 11, true, kCustomerGrey, table);
        h->setAlignment(Qt::AlignCenter);
        grid->addWidget(h, 0, c);
    }
    // rowBuilder: one row of the table, the label and the four values.
    auto rowBuilder = [&](int row, const QString& label, const char* prefix) {
        auto* l = styledLabel(label, 12, true, kCustomerInk, table);
        l->setObjectName(QStringLiteral("eyeRowLabel"));
        // The eye opens its row where reading starts, also a Latin one ("ADD") in a window read
        // from the right (a QLabel places a text by its own first letter).
        l->setAlignment(Qt::AlignVCenter);
        readingdir::keepAtReadingStart(l);
        grid->addWidget(l, row, 0);
        int c = 1;
        for (const char* col : {"SPH", "CYL", "AXIS", "VA"}) {
            // The key is prefix, space and column, for example "RIGHT EYE SPH" or "ADD AXIS". The
            // column names here are those of the stored data: the head reads "AXS", but the key
            // needs "AXIS".
            const QString key = QString::fromLatin1(prefix) + QLatin1Char(' ') + QString::fromLatin1(col);
            // Each value is one piece that reads left to right ("-4.75", sign first) in its cell.
            const QString value = orderreceipt::eyeValue(eye, key.toUtf8().constData());
            auto* v = styledLabel(readingdir::ownDirection(value), 12, false, kCustomerInk, table);
            v->setObjectName(QStringLiteral("eye_") + key);
            v->setAlignment(Qt::AlignCenter);
            v->setMinimumHeight(26);
            v->setStyleSheet(v->styleSheet() + QStringLiteral(" background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 4px;"));
            grid->addWidget(v, row, c++);
        }
    };
    rowBuilder(1, trKey("right"), "RIGHT EYE");
    rowBuilder(2, trKey("left"), "LEFT EYE");
    rowBuilder(3, QStringLiteral("ADD"), "ADD");
    rowBuilder(4, QStringLiteral("IPD"), "IPD");
    return table;
}

// Empties the content layout and fills it again from the current members, in the order settings,
// heading, customer, fulfilment, glasses, optional eye table, finance and buttons. The choices the
// user made survive because they are kept in m_selectedPaper and m_eyeExam, not in the widgets.
// Widget pointers taken from an earlier pass must not be used after it.
void CustomerDetailScreen::rebuild() {
    using namespace orderreceipt;
    // Everything is made anew; the old parts go out of sight at once and are deleted later.
    while (QLayoutItem* item = m_contentLayout->takeAt(0)) {
        // Taking an item out of the layout does not remove its widget from the card, so it is
        // hidden here and would otherwise stay visible until the deferred deletion. Deleting the
        // item frees only the layout's own record, not the widget.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget* host = m_content;

    // Settings bar: the paper and the eye-exam switch.
    auto* settings = new QWidget(host);
    settings->setObjectName(QStringLiteral("settingsBar"));
    settings->setAttribute(Qt::WA_StyledBackground);
    settings->setStyleSheet(QStringLiteral("#settingsBar { background: #FFF5F5; border: 1px solid #FFCDD2; border-radius: 10px; }"));
    auto* settingsRow = new QHBoxLayout(settings);
    settingsRow->setContentsMargins(14, 10, 14, 10);
    settingsRow->setSpacing(10);
    settingsRow->addWidget(styledLabel(trKey("paper_size"), 13, true, kCustomerInk, settings));
    auto* paper = new DropDown(settings);
    paper->setObjectName(QStringLiteral("paperChoice"));
    // Entries are added in the order of papers(), so the index in the list is also the index of
    // the paper.
    for (const Paper& p : papers()) paper->addItem(p.name);
    // Set before the handler is connected, so restoring the choice does not count as a change.
    paper->setCurrentIndex(m_selectedPaper);
    paper->setMinimumWidth(180);
    connect(paper, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A combo box reports -1 when nothing is selected; ignoring it keeps m_selectedPaper a
        // usable index for papers().at(). No rebuild follows, as the preview looks the same on
        // every paper.
        if (index >= 0) m_selectedPaper = index;
    });
    settingsRow->addWidget(paper);
    settingsRow->addStretch(1);
    settingsRow->addWidget(styledLabel(trKey("show_eye_exam"), 13, true, kCustomerInk, settings));
    auto* eyeSwitch = new ToggleSwitch(settings);
    eyeSwitch->setObjectName(QStringLiteral("eyeExamSwitch"));
    // Restored before the connect below; otherwise setting the switch could run the handler and
    // schedule another rebuild from within this one.
    eyeSwitch->setChecked(m_eyeExam);
    connect(eyeSwitch, &ToggleSwitch::toggled, this, [this](bool on) {
        m_eyeExam = on;
        // Rebuilt after this click has been handled: the switch is one of the widgets replaced.
        QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    settingsRow->addWidget(eyeSwitch);
    m_contentLayout->addWidget(settings);

    auto* heading = styledLabel(trKey("receipt_content_preview"), 17, true, kCustomerInk, host);
    heading->setObjectName(QStringLiteral("previewHeading"));
    m_contentLayout->addWidget(heading);

    // Customer and order.
    const QString due = viewDueDate(json::member(m_order, "due_date"));
    auto* info = new QWidget;
    auto* infoRow = new QHBoxLayout(info);
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(12);
    const QString referred = json::has(m_order, "referred_by_doctor") ? text(m_order, "referred_by_doctor") : QStringLiteral("-");
    infoRow->addWidget(_detailText(QStringLiteral("table_name"), text(m_order, "name")), 1);
    infoRow->addWidget(_detailText(QStringLiteral("table_contact"), viewContact(m_order)), 1);
    infoRow->addWidget(_detailText(QStringLiteral("gender"), viewGender(m_order)), 1);
    infoRow->addWidget(_detailText(QStringLiteral("referred_by"), referred, false, true), 1);
    infoRow->addWidget(_detailText(QStringLiteral("delivery_due"), due, isOverdueInView(due, seams::clock().now())), 1);
    m_contentLayout->addWidget(_buildPreviewCard(info, fa::user, trKey("customer_order_info")));

    // Fulfilment.
    const QString mode = json::has(m_order, "fulfillment_mode") ? text(m_order, "fulfillment_mode") : QStringLiteral("Self-Collection");
    // Compares the stored text, not the one shown, so the language of the screen has no influence.
    // Only the exact "Delivery" brings up the address and the red mode.
    const bool delivery = mode == QLatin1String("Delivery");
    const bool outsourced = isOutsourced(m_order);
    auto* fulfil = new QWidget;
    auto* fulfilCol = new QVBoxLayout(fulfil);
    fulfilCol->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    first->addWidget(_detailText(QStringLiteral("fulfillment_mode"), customerrows::shownFulfillmentMode(mode), delivery), 1);
    if (delivery)
        first->addWidget(_detailText(QStringLiteral("delivery_address"),
                                     json::has(m_order, "delivery_address") ? text(m_order, "delivery_address") : QStringLiteral("-")),
                         2);
    else first->addStretch(2);
    fulfilCol->addLayout(first);
    fulfilCol->addWidget(divider(fulfil));
    auto* second = new QHBoxLayout;
    // Follows the pattern of the row above: an outsourced order shows a red yes with the vendor
    // beside it, any other a plain no with empty space.
    second->addWidget(_detailText(QStringLiteral("is_outsourced"), trKey(outsourced ? "yes" : "no"), outsourced), 1);
    if (outsourced)
        second->addWidget(_detailText(QStringLiteral("vendor_lab_name_col"),
                                      json::has(m_order, "vendor_name") ? text(m_order, "vendor_name") : QStringLiteral("-")),
                          2);
    else second->addStretch(2);
    fulfilCol->addLayout(second);
    m_contentLayout->addWidget(_buildPreviewCard(fulfil, fa::truck, trKey("fulfillment_processing")));

    // Pairs of glasses.
    const QString frameDetails = orderpairs::shownFrameText(text(m_order, "frame_details"));
    const QString lensDetails = text(m_order, "lens_details");
    const QStringList frames = pieces(frameDetails);
    const QStringList lenses = pieces(lensDetails);
    // The longer list decides, so no frame or lens is dropped. With two frames and one lens there
    // are two pairs, and the second one shows the custom entry text in place of its lens.
    qsizetype pairCount = std::max(frames.size(), lenses.size());
    if (pairCount == 0 && (!frameDetails.isEmpty() || !lensDetails.isEmpty())) pairCount = 1;
    auto* pairsBox = new QWidget;
    pairsBox->setObjectName(QStringLiteral("pairs"));
    auto* pairsCol = new QVBoxLayout(pairsBox);
    pairsCol->setContentsMargins(0, 0, 0, 0);
    pairsCol->setSpacing(8);
    QString pairsTitle;
    // More than one pair gives a numbered box for each; otherwise the whole frame and lens texts
    // stand side by side in a single row, not their separate pieces.
    if (pairCount > 1) {
        pairsTitle = trCount(pairCount, "ordered_glasses_matrix_one", "ordered_glasses_matrix");
        for (qsizetype i = 0; i < pairCount; ++i) {
            auto* pair = new QWidget(pairsBox);
            pair->setObjectName(QStringLiteral("pairBox"));
            pair->setAttribute(Qt::WA_StyledBackground);
            pair->setStyleSheet(QStringLiteral("#pairBox { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 8px; }"));
            auto* row = new QHBoxLayout(pair);
            row->setContentsMargins(10, 10, 10, 10);
            row->setSpacing(12);
            auto* number = styledLabel(QString::number(i + 1), 12, true, Qt::white, pair);
            number->setObjectName(QStringLiteral("pairNumber"));
            number->setAlignment(Qt::AlignCenter);
            number->setFixedSize(26, 26);
            // A radius of 13 on a square of 26 draws the number's background as a full circle.
            number->setStyleSheet(number->styleSheet() + QStringLiteral(" background: #C62828; border-radius: 13px;"));
            row->addWidget(number, 0, Qt::AlignTop);
            auto* details = new QVBoxLayout;
            details->setSpacing(6);
            details->addWidget(styledLabel(trKey("pair_specifications"), 12, true, kCustomerRed, pair));
            auto* sides = new QHBoxLayout;
            const QString custom = trKey("custom_entry_params");
            // The lists can differ in length, so each index is checked against its own list before
            // use.
            sides->addWidget(_detailText(QStringLiteral("frame_model"), i < frames.size() ? frames[i] : custom), 1);
            sides->addWidget(_detailText(QStringLiteral("lens_profile_data"), i < lenses.size() ? lenses[i] : custom), 1);
            details->addLayout(sides);
            row->addLayout(details, 1);
            pairsCol->addWidget(pair);
        }
    } else {
        pairsTitle = trKey("frame_lens_specification");
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        const QString na = QStringLiteral("N/A");
        // "N/A" is put in here because _detailText() would turn an empty text into a dash.
        row->addWidget(_detailText(QStringLiteral("frame_model_mapping"), frameDetails.isEmpty() ? na : frameDetails), 1);
        row->addWidget(_detailText(QStringLiteral("lens_material_profile"), lensDetails.isEmpty() ? na : lensDetails), 1);
        row->addWidget(_detailText(QStringLiteral("global_bill_remarks"),
                                   json::has(m_order, "remarks") ? text(m_order, "remarks") : QStringLiteral("-")),
                       1);
        pairsCol->addLayout(row);
    }
    m_contentLayout->addWidget(_buildPreviewCard(pairsBox, fa::eye, pairsTitle));

    if (m_eyeExam) {
        QWidget* eyeCard = _buildPreviewCard(_buildEyeDetailsPreview(), fa::eye, trKey("eye_examination_details"));
        // The new name takes the card out of reach of the "#previewCard" rule, so the same look is
        // set again under the new name.
        eyeCard->setObjectName(QStringLiteral("eyeCard"));
        eyeCard->setStyleSheet(QStringLiteral("#eyeCard { background: #FFFFFF; border: 1px solid #E2E8F0; border-radius: 10px; }"));
        m_contentLayout->addWidget(eyeCard);
    }

    // Finance bar.
    const Amounts money = amounts(m_order);
    auto* finance = new QWidget(host);
    finance->setObjectName(QStringLiteral("financeBar"));
    finance->setAttribute(Qt::WA_StyledBackground);
    finance->setStyleSheet(QStringLiteral("#financeBar { background: #1E293B; border-radius: 10px; }"));
    auto* financeRow = new QHBoxLayout(finance);
    financeRow->setContentsMargins(16, 12, 16, 12);
    financeRow->setSpacing(18);
    financeRow->addWidget(_financeText(QStringLiteral("actual_total"), wholeAmount(money.total, m_currency)));
    if (money.discountApplies) {
        financeRow->addWidget(_financeText(QStringLiteral("discounted_price"), wholeAmount(money.payable, m_currency)));
        // The share taken off, in percent: a total of 2000 with 1500 payable gives 500 / 2000 *
        // 100 = 25, shown as "25.0% OFF". A total of zero or less gives 0 and avoids the division.
        const double off = money.total > 0 ? (money.total - money.payable) / money.total * 100 : 0;
        auto* badge = styledLabel(QString::number(off, 'f', 1) + QStringLiteral("% OFF"), 11, true, Qt::white, finance);
        badge->setObjectName(QStringLiteral("discountBadge"));
        badge->setStyleSheet(badge->styleSheet() + QStringLiteral(" background: #2E7D32; border-radius: 8px; padding: 2px 8px;"));
        financeRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    // Advance and balance are shown as the order stores them, without passing through
    // wholeAmount(); a missing one reads "0", so the bar shows for example "0 PKR".
    const auto stored = [this](const char* key) {
        return json::has(m_order, key) ? text(m_order, key) : QStringLiteral("0");
    };
    financeRow->addWidget(_financeText(QStringLiteral("advance_paid"), stored("advance_amount") + QLatin1Char(' ') + m_currency));
    QString payment = QStringLiteral("Cash");
    // The payment method goes before the payment type, and Cash stands in when the order has
    // neither. The text is put in capitals for display, so the default reads "CASH".
    if (json::has(m_order, "payment_method")) payment = text(m_order, "payment_method");
    else if (json::has(m_order, "payment_type")) payment = text(m_order, "payment_type");
    financeRow->addWidget(_financeText(QStringLiteral("payment_type"), payment.toUpper()));
    financeRow->addStretch(1);
    financeRow->addWidget(_financeText(QStringLiteral("balance_due"), stored("balance") + QLatin1Char(' ') + m_currency, true));
    m_contentLayout->addWidget(finance);

    // The two flows.
    auto* buttonRow = new QWidget(host);
    buttonRow->setObjectName(QStringLiteral("receiptButtons"));
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(12);
    auto makeButton = [&](const char* name, const char* key, const FaIconData& icon, const QString& colour) {
        // A push button takes an ampersand in its text as a shortcut mark, so the translated label
        // goes through mnemonicSafe() first.
        auto* b = new QPushButton(FaIcon::toIcon(icon, 16, Qt::white), mnemonicSafe(trKey(key)), buttonRow);
        b->setObjectName(QString::fromLatin1(name));
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(44);
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: 14px;"
                                        " border-radius: 8px; padding: 8px 18px; }")
                             .arg(colour));
        buttons->addWidget(b, 1);
        return b;
    };
    QPushButton* print = makeButton("printButton", "print_receipt", fa::print, QStringLiteral("#1E293B"));
    QPushButton* save = makeButton("saveButton", "save_pdf", fa::filePdf, QStringLiteral("#C62828"));
    // The returned task is dropped on purpose of use: a QCoro task starts at once and runs on
    // without its handle, and flowFinished() tells when it is over.
    connect(print, &QPushButton::clicked, this, [this] { _printReceipt(); });
    connect(save, &QPushButton::clicked, this, [this] { _downloadReceipt(); });
    m_contentLayout->addWidget(buttonRow);
}

// ---- flows

QCoro::Task<std::optional<CustomerDetailScreen::BuiltReceipt>> CustomerDetailScreen::buildReceipt(seams::PageFormat format) {
    QPointer<CustomerDetailScreen> self(this);
    // Shop data, logo, currency and switch are passed on before the first wait. The generator is a
    // local of the coroutine, so it stays alive until the awaited task has finished.
    const ReceiptPdfGenerator generator(m_order, m_shopName, m_shopAddress, m_shopContactNumber, _loadLogoBytes(),
                                        m_currency, m_eyeExam);
    auto building = generator.buildPdf(format);
    pdf::PdfDocument document = co_await std::move(building);
    QString error;
    const std::optional<QByteArray> bytes = document.toPdf(&error);
    if (!bytes) {
        logLine(lcPdf, QStringLiteral("Order receipt PDF failed: ") + error);
        // The screen may have been closed during the wait, so it is touched only if the QPointer
        // still holds it; the log line above is written in either case.
        if (self) showError(QStringLiteral("The receipt could not be made: ") + error);
        co_return std::nullopt;
    }
    co_return BuiltReceipt{std::move(document), *bytes};
}

// Builds the receipt, prints it, then opens it in a viewer, with each step starting only after the
// one before has succeeded. Paper and order are copied at the start, so a paper chosen while the
// flow waits applies to the next press.
QCoro::Task<> CustomerDetailScreen::_printReceipt() {
    QPointer<CustomerDetailScreen> self(this);
    const Json order = m_order;
    const seams::PageFormat format = orderreceipt::formatForPaper(orderreceipt::papers().at(m_selectedPaper));
    auto building = buildReceipt(format);
    const std::optional<BuiltReceipt> receipt = co_await std::move(building);
    // buildReceipt() has already told the user why, so only the end of the flow is signalled.
    if (!receipt) {
        if (self) emit flowFinished();
        co_return;
    }
    // The printer gets the receipt's own page: the roll as long as the receipt, a sheet as it is.
    seams::PageFormat printFormat = format;
    // Only the height is replaced, taken from the first page; the width stays that of the chosen
    // paper.
    printFormat.heightMm = receipt->document.pageSizeMm(0).height();
    auto printing = docout::printDocument(receipt->document, printFormat, orderreceipt::printJobName(order));
    const docout::PrintResult printed = co_await std::move(printing);
    // Every outcome that does not count as failed goes on to the viewer step.
    if (printed.failed()) {
        // The printer did not take it: the flow ends here.
        logLine(lcPdf, QStringLiteral("Order receipt printing failed: ") + printed.error);
        // The message needs the screen, so it is skipped when the screen is gone. If the printer
        // gave no reason, a general one is shown.
        if (self) {
            showError(QStringLiteral("Printing failed: ") +
                      (printed.error.isEmpty() ? QStringLiteral("the printer did not take the receipt") : printed.error));
            emit flowFinished();
        }
        co_return;
    }
    // Then the receipt opens in the system's viewer, under a name that is safe as a file name.
    auto sharing = filehandover::handOver(this, receipt->bytes, orderreceipt::shareFileName(order));
    // A viewer that does not open is only logged, since the printing step is already behind and
    // the flow still ends normally.
    if (co_await std::move(sharing))
        logLine(lcPdf, QStringLiteral("🚀 SaaS Print Engine: Receipt triggered to auto-open on host previewer successfully."));
    else
        logLine(lcPdf, QStringLiteral("Non-blocking auto-open preview window note: ") +
                           QStringLiteral("the receipt could not be opened in a viewer"));
    if (self) emit flowFinished();
}

// Builds the receipt before asking for a file name, so a receipt that cannot be made never opens
// the dialog, and what is saved is the state at the press. After each wait the screen is checked
// again before it is used.
QCoro::Task<> CustomerDetailScreen::_downloadReceipt() {
    QPointer<CustomerDetailScreen> self(this);
    const Json order = m_order;
    const seams::PageFormat format = orderreceipt::formatForPaper(orderreceipt::papers().at(m_selectedPaper));
    auto building = buildReceipt(format);
    const std::optional<BuiltReceipt> receipt = co_await std::move(building);
    // With the screen closed during the build there is nobody to ask for a file name, so the flow
    // stops even if the receipt was made.
    if (!receipt || !self) {
        if (self) emit flowFinished();
        co_return;
    }
    const QString suggested = orderreceipt::saveFileName(order, seams::clock().now().date());
    auto choosing = seams::dialogs().saveFile(QStringLiteral("Save Receipt PDF"), suggested, QStringLiteral("PDF (*.pdf)"));
    const QString chosen = co_await std::move(choosing);
    // An empty name means that no file was chosen; the flow ends without a message.
    if (chosen.isEmpty()) {
        if (self) emit flowFinished();
        co_return;
    }
    const QString path = orderreceipt::withPdfExtension(chosen);
    // Written whole or not at all: a failed write leaves no half file (and keeps an older one).
    if (const QString why = docout::writeWhole(path, receipt->bytes); !why.isEmpty()) {
        logLine(lcPdf, QStringLiteral("Order receipt not saved: ") + why);
        if (self) {
            showError(QStringLiteral("The receipt could not be saved: ") + why);
            emit flowFinished();
        }
        co_return;
    }
    // The file is written by now; without the screen only the message, the opening and the signal
    // fall away. No wait follows, so the lines below use the screen without another check.
    if (!self) co_return;
    WidgetScreenContext(this).showSnackBar(QStringLiteral("Receipt saved to: ") + path, 4000, ScreenContext::Tone::Success);
    // Failing to open the file is only logged, as the save itself succeeded and its message
    // already names the path.
    if (!filehandover::openSaved(this, path))
        logLine(lcPdf, QStringLiteral("Error opening receipt PDF: ") + QStringLiteral("no program opened ") + path);
    emit flowFinished();
}
