/*
 * Shows one sale as a receipt card and turns the same sale into a printed or saved PDF. The
 * constructor shows a waiting page, and one turn of the event loop later the shop details are read
 * and build() lays out the receipt once as a second page of the stack. Printing and exporting are
 * coroutines that start when m_shop is filled and m_busy is clear, so one runs at a time. Each of
 * them looks at a QPointer to the card after every wait, because the card can be closed meanwhile,
 * and emits pdfActionFinished when it ends with the card still there.
 */
#include "ui/sales/receipt_card.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "models/sale_record.h"
#include "services/currency_provider.h"
#include "services/document_output.h"
#include "services/receipt_pdf.h"
#include "ui/widgets/backdrop_dialog.h"
#include "ui/widgets/dialog_placer.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/file_handover.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_host.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QColor kSaleReceiptPurple(0x7B, 0x1F, 0xA2);
const QColor kSaleReceiptBlue(0x15, 0x65, 0xC0);
const QColor kSaleReceiptGreen(0x2E, 0x7D, 0x32);
const QColor kSaleReceiptOrange(0xEF, 0x6C, 0x00);
const QColor kSaleReceiptRed(0xC6, 0x28, 0x28);
const QColor kSaleReceiptInk(0x1E, 0x29, 0x3B);
const QColor kSaleReceiptGrey(0x64, 0x74, 0x8B);

// Money given back (below 0) reads as going out, as on the sales statement: "- PKR 500.00".
QString saleReceiptMoney(const QString& currency, double value) {
    // The sign is written ahead of the currency and the number is printed from its absolute value,
    // so a refund does not get a second minus between currency and digits. A value of 12.5 with
    // currency PKR gives "PKR 12.50".
    return (value < 0 ? QStringLiteral("- ") : QString()) + currency + QLatin1Char(' ') + QString::number(std::fabs(value), 'f', 2);
}

// Alpha is a fraction from 0 to 1. The purple accent with 0.08 becomes "rgba(123,31,162,0.08)", a
// faint tint of the same colour for a badge's background.
QString saleReceiptRgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// A label and an amount on one line, the amount at the right.
QWidget* amountRow(QWidget* lead, QLabel* amount, QWidget* parent) {
    // Adding lead and amount to this row's layout makes the new widget their parent, whatever
    // parent they were created with, so the row owns both.
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    // The lead where reading starts, the amount at the far side, whatever script either holds.
    if (auto* text = qobject_cast<QLabel*>(lead)) readingdir::keepAtReadingStart(text);
    // setAlignment replaces the horizontal and the vertical flag together, so it has to come
    // before the call that settles the horizontal side.
    amount->setAlignment(Qt::AlignVCenter);
    readingdir::keepAtReadingEnd(amount);
    // The stretch of 1 gives all spare width to the lead, which pushes the amount to the far edge
    // and lines up the amounts of successive rows.
    row->addWidget(lead, 1);
    row->addWidget(amount);
    return w;
}

// The name serves as object name and as style selector, so border and background apply to the box
// alone and are not inherited by the labels inside it. Use a different name for each box of the
// card.
QWidget* lightBox(QWidget* parent, const char* name) {
    auto* box = new QWidget(parent);
    box->setObjectName(QLatin1String(name));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral("#%1 { background: #F8FAFC; border: 1px solid #E2E8F0; border-radius: 8px; }")
                           .arg(QLatin1String(name)));
    return box;
}


} // namespace

ReceiptCard::ReceiptCard(Json sale, QWidget* parent) : QWidget(parent), m_sale(std::move(sale)) {
    setObjectName(QStringLiteral("receiptCard"));
    // A QWidget subclass without its own paintEvent does not draw a style sheet background unless
    // this attribute is set; the white card and its border depend on it.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#receiptCard { background: white; border: 1px solid rgba(198,40,40,0.15);"
                                 " border-radius: 16px; }"));
    // Only the width is fixed. The height stays free because build() animates the minimum height
    // once the content is known.
    setFixedWidth(640);
    m_stack = new QStackedLayout(this);
    // Until the shop is known only a red ring turns.
    auto* waiting = new QWidget(this);
    // The same 220 is the start value of the growing animation in build(). Change both together,
    // or the card jumps when the receipt replaces the ring.
    waiting->setFixedHeight(220);
    auto* waitCol = new QVBoxLayout(waiting);
    auto* ring = new QProgressBar(waiting);
    ring->setObjectName(QStringLiteral("receiptLoading"));
    // A range of 0 to 0 puts the progress bar in its busy state, which moves without showing a
    // percentage.
    ring->setRange(0, 0);
    ring->setTextVisible(false);
    ring->setFixedWidth(120);
    ring->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: #FFEBEE; height: 6px; border-radius: 3px; }"
                                       "QProgressBar::chunk { background: #C62828; border-radius: 3px; }"));
    waitCol->addWidget(ring, 0, Qt::AlignCenter);
    // The first widget added to an empty stacked layout becomes the current one, so the waiting
    // page shows without a further call.
    m_stack->addWidget(waiting);
    // The shop details come from the preferences store; they are read once the card is up.
    QTimer::singleShot(0, this, [this] { _loadShop(); });
}

// Runs from the timer queued in the constructor, which has the card as its context and so does not
// fire once the card is gone. build() reads m_shop without checking it, so the details must be
// stored first; storing them also turns isLoading() false.
void ReceiptCard::_loadShop() {
    m_shop = ShopService().fetchShopDetails();
    build();
}

void ReceiptCard::showError(const QString& text) {
    WidgetScreenContext(this).showSnackBar(text, 4000, ScreenContext::Tone::Error);
}

// Meant to run once, after m_shop is filled. It adds a new page to the stack instead of refilling
// the old one, so a second call would leave the earlier body behind in the stack.
void ReceiptCard::build() {
    const QString currency = CurrencyProvider::instance().currency();
    const Json* created = json::member(m_sale, "created_at");
    // "created_at" wins when it is there and has text; a missing or blank one falls back to
    // "date". When the sale has neither, the pointer handed to cardDate() is null.
    const Json* recordDateValue = created && !json::valueText(*created).isEmpty() ? created : json::member(m_sale, "date");
    const QString recordDate = sale::cardDate(recordDateValue);
    const sale::ReceiptView view = sale::receiptView(m_sale, sale::Markers::Piped, recordDate);
    // Lower case makes the comparisons below accept "Prescription" and "prescription" alike.
    const QString type = json::text(m_sale, "type").toLower();
    const bool prescription = type == QLatin1String("prescription");

    // The cash invoice title and purple are the defaults for whatever type is not handled below,
    // including a sale without a type.
    QString title = trKey("counter_cash_invoice");
    QColor accent = kSaleReceiptPurple;
    // A refund is told by the kind that receiptView() worked out, not by the sign of the amount.
    // It colours the paid line for every sale type, but changes the title and accent for
    // prescriptions alone.
    const bool refund = view.kind == sale::Kind::Refund;
    const QString shownAmount = saleReceiptMoney(currency, json::number(m_sale, "amount", 0.0));
    if (prescription) {
        const bool advance = view.kind == sale::Kind::Advance;
        // Refund is tested before advance, and whatever is left counts as the final delivery. The
        // accent on the next line follows the same order, so a new kind has to be added to both.
        title = trKey(refund ? "advance_refund_invoice" : advance ? "advance_deposit_invoice" : "final_delivery_invoice");
        accent = refund ? kSaleReceiptRed : advance ? kSaleReceiptBlue : kSaleReceiptGreen;
    } else if (type == QLatin1String("repairing")) {
        title = trKey("repairing_job_voucher");
        accent = kSaleReceiptOrange;
    }

    // The receipt scrolls above its buttons, which stay in view however long it is.
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("receiptBody"));
    auto* bodyCol = new QVBoxLayout(m_body);
    bodyCol->setContentsMargins(0, 0, 0, 18);
    bodyCol->setSpacing(10);
    auto* scroll = new QScrollArea(m_body);
    scroll->setObjectName(QStringLiteral("receiptScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, #receiptContent { background: transparent; }"));
    // Created without a parent; the scroll area takes it over at setWidget() below. The labels of
    // the receipt are created with m_body as parent and move to this widget when their layout is
    // attached to col.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("receiptContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 22, 24, 0);
    col->setSpacing(10);

    // 1. The shop.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    QWidget* logo = nullptr;
    if (!userId.isEmpty()) {
        // The logo is looked up as shop_image_<userId>.png in the Documents folder, so each
        // account on the machine has its own picture. Without a stored user id the lookup is
        // skipped and the icon is used.
        const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QFileInfo file(QDir(docs), QStringLiteral("shop_image_") + userId + QStringLiteral(".png"));
        const QPixmap picture = file.isFile() ? QPixmap(file.absoluteFilePath()) : QPixmap();
        // A file that exists but cannot be decoded gives a null pixmap, which leads to the icon
        // just as a missing file does.
        if (!picture.isNull()) {
            auto* image = new QLabel(m_body);
            image->setObjectName(QStringLiteral("shopLogo"));
            image->setFixedSize(80, 50);
            image->setAlignment(Qt::AlignCenter);
            // The picture is fitted inside 80 by 50 with its proportions kept: 400 x 400 becomes
            // 50 x 50, and 1600 x 500 becomes 80 x 25. The label centres what is smaller than
            // itself.
            image->setPixmap(picture.scaled(80, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            logo = image;
        }
    }
    if (!logo) {
        auto* circle = new QLabel(m_body);
        circle->setObjectName(QStringLiteral("shopIcon"));
        circle->setFixedSize(44, 44);
        circle->setAlignment(Qt::AlignCenter);
        // The radius of 22 is half of the 44 px side, which turns the square label into a circle.
        circle->setStyleSheet(QStringLiteral("background: #FFEBEE; border-radius: 22px;"));
        circle->setPixmap(FaIcon::pixmap(fa::shop, 20, kSaleReceiptRed, devicePixelRatioF()));
        logo = circle;
    }
    header->addWidget(logo, 0, Qt::AlignTop);
    auto* shopCol = new QVBoxLayout;
    shopCol->setSpacing(2);
    const QString shopName = m_shop->shopName.isEmpty() ? QStringLiteral("Shop Name") : m_shop->shopName;
    auto* name = styledLabel(shopName, 17, true, kSaleReceiptInk, m_body);
    name->setObjectName(QStringLiteral("shopName"));
    shopCol->addWidget(name);
    // The shop's name, address and number stand beside its logo, where reading starts.
    readingdir::keepAtReadingStart(name);
    auto* address = styledLabel(QString(), 12, false, kSaleReceiptGrey, m_body);
    address->setObjectName(QStringLiteral("shopAddress"));
    // The label is created empty because its own font is needed to measure the text. The 500 px
    // match what the card leaves beside a picture: 640 less margins of 24 and 24, a logo of 80 and
    // a gap of 12. The tooltip below keeps the address in full.
    address->setText(QFontMetrics(address->font()).elidedText(m_shop->shopAddress, Qt::ElideRight, 500));
    address->setToolTip(m_shop->shopAddress);
    readingdir::keepAtReadingStart(address);
    shopCol->addWidget(address);
    QLabel* shopPhone = styledLabel(m_shop->shopContactNumber, 12, false, kSaleReceiptGrey, m_body);
    shopPhone->setObjectName(QStringLiteral("shopContact"));
    readingdir::keepAtReadingStart(shopPhone);
    shopCol->addWidget(shopPhone);
    header->addLayout(shopCol, 1);
    col->addLayout(header);

    // 2. A divider, 3. the title badge.
    auto* line = new QFrame(m_body);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    col->addWidget(line);
    auto* badge = new QLabel(title, m_body);
    badge->setObjectName(QStringLiteral("receiptTitle"));
    badge->setProperty("accent", accent.name());
    badge->setStyleSheet(QStringLiteral("color: %1; background: %2; border: 1px solid %3; border-radius: 14px;"
                                        " padding: 5px 16px; font-weight: bold; font-size: 13px;")
                             .arg(accent.name(), saleReceiptRgba(accent, 0.08), saleReceiptRgba(accent, 0.35)));
    // The alignment keeps the badge at its own width in the middle; without it the layout would
    // stretch it across the card.
    col->addWidget(badge, 0, Qt::AlignHCenter);

    // 4. Customer and voucher.
    auto* parties = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    // The customer where reading starts, the voucher at the far side: each text at its column's
    // edge whatever script it begins with (a Latin name stood at the middle of a card read from
    // the right, beside the voucher's serial).
    const auto leftLabel = [this](const QString& text, int px, bool bold, const QColor& colour) {
        QLabel* l = styledLabel(text, px, bold, colour, m_body);
        readingdir::keepAtReadingStart(l);
        return l;
    };
    left->addWidget(leftLabel(trKey("patient_client"), 11, true, kSaleReceiptGrey));
    const QString customer = json::text(m_sale, "name");
    auto* customerLabel = leftLabel(customer.isEmpty() ? QStringLiteral("N/A") : customer, 15, true, kSaleReceiptInk);
    customerLabel->setObjectName(QStringLiteral("customerName"));
    left->addWidget(customerLabel);
    const QString contact = sale::contactOf(m_sale);
    // A missing contact leaves out its line altogether, unlike the name above, which falls back to
    // "N/A".
    if (!contact.isEmpty()) {
        QLabel* contactLabel = leftLabel(contact, 12, false, kSaleReceiptGrey);
        contactLabel->setObjectName(QStringLiteral("customerContact"));
        left->addWidget(contactLabel);
    }
    parties->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    const auto rightLabel = [this](const QString& text, int px, bool bold, const QColor& colour) {
        QLabel* l = styledLabel(text, px, bold, colour, m_body);
        readingdir::keepAtReadingEnd(l);
        return l;
    };
    right->addWidget(rightLabel(trKey("voucher_details"), 11, true, kSaleReceiptGrey));
    const QString serial = json::text(m_sale, "serial");
    // The "#" is joined to the serial before ownDirection(), so both are treated as one piece next
    // to a label in another script. An empty serial shows as "#N/A".
    auto* serialLabel = rightLabel(trKey("serial") + QStringLiteral(": ") + readingdir::ownDirection(QStringLiteral("#") + (serial.isEmpty() ? QStringLiteral("N/A") : serial)), 13, true, kSaleReceiptInk);
    serialLabel->setObjectName(QStringLiteral("serialLabel"));
    right->addWidget(serialLabel);
    auto* dateLabel = rightLabel(trKey("date") + QStringLiteral(": ") + readingdir::ownDirection(recordDate), 12, false, kSaleReceiptGrey);
    dateLabel->setObjectName(QStringLiteral("dateLabel"));
    right->addWidget(dateLabel);
    parties->addLayout(right, 1);
    col->addLayout(parties);

    // 5. Items.
    col->addWidget(styledLabel(trKey("order_items"), 11, true, kSaleReceiptGrey, m_body));
    QWidget* itemsBox = lightBox(m_body, "itemsBox");
    auto* itemsCol = new QVBoxLayout(itemsBox);
    itemsCol->setContentsMargins(12, 8, 12, 8);
    const QVector<Json> items = sale::items(m_sale);
    if (items.isEmpty()) {
        auto* none = styledLabel(trKey("no_item_listed"), 12, false, kSaleReceiptGrey, itemsBox);
        none->setObjectName(QStringLiteral("noItems"));
        itemsCol->addWidget(none);
    }
    for (const Json& item : items) {
        const double quantity = sale::itemQuantity(item);
        // The label shows the quantity as a whole number and the amount is unit price times
        // quantity: 3 pieces at 250 read "(x3)" and "PKR 750.00".
        auto* label = styledLabel(readingdir::signsFirst(json::text(item, "product")) + QStringLiteral(" (x") + QString::number(qint64(quantity)) +
                                      QLatin1Char(')'),
                                  13, false, kSaleReceiptInk, itemsBox);
        label->setObjectName(QStringLiteral("itemLabel"));
        auto* amount = styledLabel(saleReceiptMoney(currency, sale::itemUnitPrice(item) * quantity), 13, true, kSaleReceiptInk, itemsBox);
        amount->setObjectName(QStringLiteral("itemAmount"));
        itemsCol->addWidget(amountRow(label, amount, itemsBox));
    }
    col->addWidget(itemsBox);

    // 6. The payment timeline of a glasses order.
    if (prescription) {
        col->addWidget(styledLabel(trKey("payment_history_timeline"), 11, true, kSaleReceiptGrey, m_body));
        QWidget* timeline = lightBox(m_body, "timeline");
        auto* tl = new QVBoxLayout(timeline);
        tl->setContentsMargins(12, 8, 12, 8);
        tl->setSpacing(2);
        const auto lead = [timeline](const FaIconData& icon, const QColor& colour, const QString& text) {
            auto* w = new QWidget(timeline);
            auto* r = new QHBoxLayout(w);
            r->setContentsMargins(0, 0, 0, 0);
            r->addWidget(new FaIcon(icon, 12, colour, w));
            QLabel* l = styledLabel(text, 13, false, kSaleReceiptInk, w);
            l->setObjectName(QStringLiteral("timelineText"));
            // amountRow() aligns its lead only when that lead is itself a QLabel. Here the lead is
            // a widget holding an icon and a label, so the label has to be aligned at this point.
            readingdir::keepAtReadingStart(l);
            r->addWidget(l, 1);
            return w;
        };
        // For a refund the money of this sale is what was given back, so its own amount is shown.
        // Otherwise the advance comes from the parsed notes, because on a final payment the sale's
        // amount is the balance and not the advance.
        const QString advanceText =
            refund ? shownAmount : saleReceiptMoney(currency, json::numberValue(Json(json::toStd(view.notes.advanceAmount))));
        const QColor advanceColour = refund ? kSaleReceiptRed : kSaleReceiptBlue;
        auto* advanceAmount = styledLabel(advanceText, 13, true, advanceColour, timeline);
        advanceAmount->setObjectName(QStringLiteral("advanceAmount"));
        QWidget* advanceRow = amountRow(
            lead(FaIconData{0xf111}, advanceColour, trKey(refund ? "advance_refunded" : "advance_paid") + QStringLiteral(" (") + readingdir::ownDirection(view.notes.advanceDate) + QStringLiteral("):")),
            advanceAmount, timeline);
        advanceRow->setObjectName(QStringLiteral("advanceRow"));
        tl->addWidget(advanceRow);
        // The second step of the timeline appears for prescription sales that are neither an
        // advance nor a refund. An advance has no final payment yet to show, and a refund ends
        // with the red row above.
        if (view.kind != sale::Kind::Advance && !refund) {
            auto* stem = new QFrame(timeline);
            stem->setFixedSize(2, 14);
            stem->setStyleSheet(QStringLiteral("background: #CBD5E1;"));
            tl->addWidget(stem);
            auto* finalAmount = styledLabel(saleReceiptMoney(currency, json::number(m_sale, "amount", 0.0)), 13, true, kSaleReceiptGreen, timeline);
            finalAmount->setObjectName(QStringLiteral("finalAmount"));
            QWidget* finalRow = amountRow(
                lead(fa::checkCircle, kSaleReceiptGreen, trKey("final_balance_paid", {{QStringLiteral("date"), recordDate}})),
                finalAmount, timeline);
            finalRow->setObjectName(QStringLiteral("finalRow"));
            tl->addWidget(finalRow);
        }
        col->addWidget(timeline);
    }

    // 7. Remarks.
    const QString remarks = view.notes.remarks;
    // "N/A" in the notes counts as no remarks, so the section is left out as it is for empty text.
    if (!remarks.isEmpty() && remarks != QLatin1String("N/A")) {
        col->addWidget(styledLabel(trKey("order_remarks"), 11, true, kSaleReceiptGrey, m_body));
        QWidget* box = lightBox(m_body, "remarksBox");
        auto* r = new QVBoxLayout(box);
        r->setContentsMargins(12, 8, 12, 8);
        // A power in the remarks ("عدسة -1.50") reads sign first.
        QLabel* text = styledLabel(readingdir::signsFirst(remarks), 13, false, kSaleReceiptInk, box);
        text->setObjectName(QStringLiteral("remarksText"));
        text->setWordWrap(true);
        readingdir::keepAtReadingStart(text);
        r->addWidget(text);
        col->addWidget(box);
    }

    // 8. The amount paid.
    auto* line2 = new QFrame(m_body);
    line2->setFrameShape(QFrame::HLine);
    line2->setStyleSheet(QStringLiteral("color: #E2E8F0;"));
    col->addWidget(line2);
    // Chosen by kind alone, whatever the sale type. An ordinary counter sale matches none of the
    // three kinds and reads "amount_paid".
    const char* paidKey = view.kind == sale::Kind::FinalPayment ? "current_paid_balance"
                          : view.kind == sale::Kind::Advance    ? "current_paid_advance"
                          : refund                              ? "amount_refunded"
                                                                : "amount_paid";
    const QColor paidColour = refund ? kSaleReceiptRed : kSaleReceiptGreen;
    auto* paidLabel = styledLabel(trKey(paidKey), 14, true, paidColour, m_body);
    paidLabel->setObjectName(QStringLiteral("paidLabel"));
    // The untranslated key is kept on the label, so the chosen case can be told apart in any
    // language.
    paidLabel->setProperty("key", QString::fromLatin1(paidKey));
    auto* paid = styledLabel(shownAmount, 24, true, paidColour, m_body);
    paid->setObjectName(QStringLiteral("paidAmount"));
    // font() gives a read-only reference, so the weight is changed on a copy and set back on the
    // label.
    QFont heavy = paid->font();
    heavy.setWeight(QFont::Black);
    paid->setFont(heavy);
    col->addWidget(amountRow(paidLabel, paid, m_body));

    // 9. Buttons.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // QPushButton reads a single ampersand in its text as a shortcut mark, so translated captions
    // pass through mnemonicSafe() first.
    auto* close = new QPushButton(mnemonicSafe(trKey("close")), m_body);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(QStringLiteral("QPushButton { color: #475569; border: none; padding: 8px 14px; font-weight: bold; }"));
    auto* print = new QPushButton(FaIcon::toIcon(FaIconData{0xf02f}, 14, kSaleReceiptOrange), mnemonicSafe(trKey("print")), m_body);
    print->setObjectName(QStringLiteral("printButton"));
    print->setCursor(Qt::PointingHandCursor);
    print->setStyleSheet(QStringLiteral("QPushButton { color: #EF6C00; border: 1px solid #EF6C00; border-radius: 8px;"
                                        " padding: 8px 14px; font-weight: bold; background: white; }"));
    auto* save = new QPushButton(FaIcon::toIcon(FaIconData{0xf019}, 14, Qt::white), mnemonicSafe(trKey("export_pdf")), m_body);
    save->setObjectName(QStringLiteral("exportButton"));
    save->setCursor(Qt::PointingHandCursor);
    save->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #C62828; border: none; border-radius: 8px;"
                                       " padding: 8px 16px; font-weight: bold; }"));
    buttons->addWidget(close);
    buttons->addWidget(print);
    buttons->addWidget(save);
    buttons->setContentsMargins(24, 0, 24, 0);
    // Called after the content has its layout and children, as QScrollArea expects. From here the
    // scroll area owns the content.
    scroll->setWidget(content);
    bodyCol->addWidget(scroll, 1);
    bodyCol->addLayout(buttons);
    // The card never closes a window itself; whoever holds it decides what closing means. open()
    // connects this signal to its dialog.
    connect(close, &QPushButton::clicked, this, &ReceiptCard::closeRequested);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
    // without anyone holding it. The same goes for the export below.
    connect(print, &QPushButton::clicked, this, [this] { printPdf(); });
    connect(save, &QPushButton::clicked, this, [this] { exportPdf(); });

    m_stack->addWidget(m_body);
    // Adding a page does not bring it to the front while another is current, so without this line
    // the ring would keep turning.
    m_stack->setCurrentWidget(m_body);
    // The card grows from the ring's height to its content's, easing out, as far as the window
    // leaves room for it.
    const int full = content->sizeHint().height() + buttons->sizeHint().height() + bodyCol->spacing() +
                     bodyCol->contentsMargins().bottom();
    // When no application window is found, or the card stands directly in it instead of in a
    // dialog, there is no outer window to fit into and the full height is used.
    const QWidget* host = widgethost::applicationWindowOf(this);
    const int room = host && host != window() ? DialogPlacer::room(host).height() : full;
    // Content of 500 with buttons of 36 needs 500 + 36 + 10 spacing + 18 margin = 564. With room
    // for 480 the card stops at 480 and the receipt scrolls above its buttons.
    const int target = qMin(full, room);
    // The minimum height is animated, so the layout around the card follows each step. The end
    // value stays as the card's minimum after the animation has deleted itself.
    auto* grow = new QPropertyAnimation(this, "minimumHeight", this);
    grow->setDuration(350);
    grow->setEasingCurve(QEasingCurve::OutCubic);
    grow->setStartValue(220);
    grow->setEndValue(target);
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

QCoro::Task<std::optional<QByteArray>> ReceiptCard::generatePdf() {
    // Does not look at or set m_busy; exportPdf() does that around the call. An empty result means
    // the failure has already been logged and shown, so a caller need not report it again.
    QPointer<ReceiptCard> self(this);
    const Json shop = m_shop ? m_shop->toJson() : Json::object();
    auto build = generateReceiptPdf(CurrencyProvider::instance().currency(), m_sale, shop, 76);
    const PdfBytes pdf = co_await std::move(build);
    if (!pdf.ok()) {
        logLine(lcPdf, QStringLiteral("Receipt PDF failed: ") + pdf.error);
        // The log line is written even when the card was closed during the wait; the message needs
        // the card and is skipped then.
        if (self) showError(QStringLiteral("PDF error: ") + pdf.error);
        co_return std::nullopt;
    }
    co_return pdf.bytes;
}

QCoro::Task<> ReceiptCard::printPdf() {
    // A call before the shop is loaded, or while another print or export runs, returns without
    // doing anything and without emitting pdfActionFinished.
    if (!m_shop || m_busy) co_return;
    QPointer<ReceiptCard> self(this);
    m_busy = true;
    const ShopDetails shop = *m_shop;
    auto loading = PdfTheme::get();
    const PdfTheme::Theme theme = co_await std::move(loading);
    // Nothing of the card may be touched after a wait before this test. When the card is gone,
    // m_busy went with it and there is nobody left to signal.
    if (!self) co_return;
    // A theme that did not load and a document that could not be built end in the same variable,
    // so one block below handles both: release m_busy, tell the user, signal the end.
    QString error = theme.error;
    std::optional<pdf::PdfDocument> doc;
    if (theme.ok()) {
        doc.emplace(buildReceiptDocument(theme, CurrencyProvider::instance().currency(), m_sale, shop.toJson(), 76,
                                         seams::clock().now()));
        error = doc->error();
    }
    if (!error.isEmpty()) {
        m_busy = false;
        showError(QStringLiteral("PDF error: ") + error);
        emit pdfActionFinished();
        co_return;
    }
    // Whatever paper the dialog offers, the roll's own page is painted.
    const pdf::PdfDocument document = *doc;
    // The suggested name uses the sale's serial, while an exported file is named after the
    // customer. The document is a local of the coroutine and so lives until the wait on printing
    // is over.
    auto printing = docout::printDocument(document, document.pageFormat(),
                                          QStringLiteral("receipt_") + sale::safeFileName(json::text(m_sale, "serial")));
    const docout::PrintResult printed = co_await std::move(printing);
    if (!self) co_return;
    m_busy = false;
    // Not painted and not printed: the dialog was dismissed, which is no failure.
    if (printed.failed())
        showError(QStringLiteral("Printing failed: ") +
                  (printed.error.isEmpty() ? QStringLiteral("the printer did not take the receipt") : printed.error));
    emit pdfActionFinished();
}

QString ReceiptCard::exportFileName(const Json& sale) {
    const QString name = json::text(sale, "name");
    return QStringLiteral("receipt_") + sale::safeFileName(name.isEmpty() ? QStringLiteral("invoice") : name) +
           QStringLiteral(".pdf");
}

QCoro::Task<> ReceiptCard::exportPdf() {
    if (!m_shop || m_busy) co_return;
    QPointer<ReceiptCard> self(this);
    m_busy = true;
    auto building = generatePdf();
    const std::optional<QByteArray> bytes = co_await std::move(building);
    if (!self) co_return;
    // generatePdf() has already shown the reason, so this path only releases the card and signals
    // the end.
    if (!bytes) {
        m_busy = false;
        emit pdfActionFinished();
        co_return;
    }
    // The place to save is asked for after the PDF exists, so a failed build never makes the user
    // choose a file. m_busy stays set while the dialog is open, which keeps a second export or
    // print from starting.
    auto choosing = seams::dialogs().saveFile(QStringLiteral("Save Receipt"), exportFileName(m_sale),
                                              QStringLiteral("PDF (*.pdf)"));
    const QString path = co_await std::move(choosing);
    if (!self) co_return;
    m_busy = false;
    // An empty path means the dialog was dismissed. That is no error, so no message is shown, but
    // the action still counts as finished.
    if (path.isEmpty()) {
        emit pdfActionFinished();
        co_return;
    }
    // Written whole or not at all: a failed write leaves no half file behind.
    if (const QString why = docout::writeWhole(path, *bytes); !why.isEmpty()) {
        showError(QStringLiteral("PDF error: ") + why);
        emit pdfActionFinished();
        co_return;
    }
    filehandover::openSaved(this, path);
    emit pdfActionFinished();
}

// The dialog owns the card and deletes itself on closing, so the returned pointer must not be used
// after that. QDialog::open() does not block: the caller gets the dialog back while it is showing.
QDialog* ReceiptCard::open(QWidget* parent, Json sale) {
    auto* backdrop = new BackdropDialog(parent);
    backdrop->setObjectName(QStringLiteral("receiptBackdrop"));
    backdrop->setAttribute(Qt::WA_DeleteOnClose);
    backdrop->setCornerRadius(16);
    backdrop->setShadowColor(QColor(0, 0, 0, 60));
    auto* outer = new QVBoxLayout(backdrop);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new ReceiptCard(std::move(sale), backdrop);
    outer->addWidget(card);
    connect(card, &ReceiptCard::closeRequested, backdrop, &QDialog::close);
    backdrop->open();
    return backdrop;
}
