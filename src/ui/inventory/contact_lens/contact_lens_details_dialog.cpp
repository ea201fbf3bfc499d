/*
 * Shows one contact lens record as a card, from the heading and a table of values down to dates
 * and buttons, in a compact or a full layout. The constructor builds the whole page from the
 * record and then fits the dialog to its parent's size; the open card does not follow later
 * changes to the record. Clicking a value in the table or the notes sends it to copy(), which
 * fills the clipboard and shows a short notice. The edit and quantity buttons close the card first
 * and then run the callbacks that showFor() was given.
 */
#include "ui/inventory/contact_lens/contact_lens_details_dialog.h"

#include "core/localization.h"
#include "services/contact_lens_list.h"
#include "services/currency_provider.h"
#include "ui/inventory/stock_icons.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/widget_screen_context.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each colour marks the same things throughout: red the lens type and section title, green the
// material, coatings and quantity button, orange the lens colour, last update and edit button,
// blue the tip and the date added.
const QColor kClDetailsRed(0xc6, 0x28, 0x28);
const QColor kClDetailsGreen(0x2e, 0x7d, 0x32);
const QColor kClDetailsOrange(0xef, 0x6c, 0x00);
const QColor kClDetailsBlue(0x15, 0x65, 0xc0);
const QColor kBlueGrey(0x54, 0x6e, 0x7a);

} // namespace

// The one place that holds the limits 700 and 600. showFor() decides by it once, before the dialog
// is built, so a later resize of the window does not switch the layout.
bool ContactLensDetailsDialog::isCompactFor(const QSize& window) { return details::isCompact(window, 700, 600); }

// The record is only read during construction and no reference to it is kept, so a caller may pass
// a temporary. Either callback may be empty; its button then just closes the card.
ContactLensDetailsDialog::ContactLensDetailsDialog(const ContactLensItemCL& r, bool compact, std::function<void()> onEdit,
                                                   std::function<void()> onStock, QWidget* parent)
    : BackdropDialog(parent), m_compact(compact), m_onEdit(std::move(onEdit)), m_onStock(std::move(onStock)) {
    const int textPx = compact ? 13 : 15;
    const int margin = compact ? 12 : 24;

    // The body supplies the scroll area, the page and the page's column. The sections below are
    // added to the column in the order they appear on screen, and the page goes into the scroll
    // area only at the end.
    const details::Body body = details::dialogBody(this, QStringLiteral("contactLensDetailsDialog"),
                                                   QStringLiteral("clDetailsContent"), margin, compact ? 8 : 12);
    QScrollArea* scroll = body.scroll;
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* content = body.page;
    QVBoxLayout* col = body.column;

    // 1. Header.
    const bool hasType = r.lensType.has_value();
    // The title joins brand and type, so brand "A" with type "B" reads "A • B"; without a type the
    // bullet is left out. The lambda that adds the tags captures locals by reference and is valid
    // only while this constructor runs.
    const details::Heading heading = details::recordHeading(
        cllist::badgeLetter(r.brand), compact ? 36 : 56,
        r.brand + QLatin1Char(' ') + (hasType ? QStringLiteral("• ") + *r.lensType : QString()), compact ? 16 : 24,
        QStringLiteral("clDetailsTitle"),
        [&](QVBoxLayout* column) {
            // The lens type always has a tag, even when it is missing, while material and colour
            // get one only when they hold text. There are thus one to three tags.
            QList<QPair<QString, QColor>> tags{{cllist::orNA(r.lensType), kClDetailsRed}};
            if (!r.material.value_or(QString()).isEmpty()) tags.append({*r.material, kClDetailsGreen});
            if (!r.color.value_or(QString()).isEmpty()) tags.append({*r.color, kClDetailsOrange});
            m_tags = details::chipRow(column, tags, content);
        },
        QStringLiteral("clDetailsClose"), stockicons::close, content);
    m_badge = heading.badge;
    m_title = heading.title;
    m_close = heading.cross;
    col->addLayout(heading.row);

    // 2. The section title between dividers.
    col->addWidget(details::divider(content, 2));
    col->addWidget(styledLabel(trKey("contact_lens_details"), textPx, true, kClDetailsRed, content));
    col->addWidget(details::divider(content, 1));

    // 3. The grid of click-to-copy values.
    const QString na = QStringLiteral("N/A");
    // Read once, so both prices in the table carry the same symbol; a currency changed while the
    // card is open shows only when it is opened again.
    const QString symbol = CurrencyProvider::instance().currency();
    const auto t = [](const char* key) { return trKey(key); };
    // Six widths for three pairs of caption and value. They add up to 630 in the compact layout
    // and 780 in the full one, before any spacing, which is more than a compact dialog's 380 and
    // is why the table gets its own sideways scrolling below.
    m_grid = new details::DetailsGrid(compact ? QList<int>{90, 120, 90, 120, 90, 120} : QList<int>{120, 140, 120, 140, 120, 140},
                                      content);
    // A long caption ("Oxygen Permeability (Dk/t)") takes a second line rather than an ellipsis.
    m_grid->setValueClicked([this](const QString& value) { copy(value); });
    m_grid->addRow({{t("brand_col"), r.brand}, {t("color"), cllist::orNA(r.color)},
                    {t("expiry_date_label"), cllist::expiryText(r.expiryDate, QStringLiteral("—"))}});
    m_grid->addRow({{t("brand_segment_label"), cllist::orNA(r.brandSegment)}, {t("eye_side"), cllist::orNA(r.eyeSide)},
                    {t("material"), cllist::orNA(r.material)}});
    // SPH and CYL are written out instead of looked up, so they read the same in every language.
    m_grid->addRow({{QStringLiteral("SPH"), cllist::orNA(r.sph)}, {QStringLiteral("CYL"), cllist::orNA(r.cyl)},
                    {t("axis_label"), cllist::orNA(r.axis)}});
    m_grid->addRow({{t("base_curve_bc"), cllist::orNA(r.baseCurve)}, {t("diameter_dia"), cllist::orNA(r.diameter)},
                    {t("add_power_label"), cllist::orNA(r.addPower)}});
    m_grid->addRow({{t("water_content_label"), cllist::wholeNumberText(r.waterContent)},
                    {t("oxygen_permeability_label"), cllist::wholeNumberText(r.oxygenPermeability)},
                    {t("visual_acuity"), cllist::orNA(r.visualAcuity)}});
    // Supplier and contact are passed on as they are, without the orNA() step that most other
    // texts here go through.
    m_grid->addRow({{t("supplier_label"), r.supplier}, {t("supplier_contact"), r.supplierContact},
                    {t("price_col"), cllist::money(symbol, r.price)}});
    m_grid->addRow({{t("storage_location"), cllist::orNA(r.storageLocation)}, {t("stock_col"), QString::number(r.quantity)},
                    {t("purchase_price"), cllist::money(symbol, r.purchasePrice)}});
    const QString copyNote = QStringLiteral(" - ") + trKey("click_to_copy");
    // Runs after the last row is added, or later rows would have no tooltip: seven rows of three
    // pairs give 21 values. The tooltip takes fullText() so that a value cut short on screen can
    // still be read whole. The cast is unchecked and relies on the grid's value labels being
    // ValueLabel objects.
    for (int row = 0; row < m_grid->rowCount(); ++row)
        for (int pair = 0; pair < 3; ++pair)
            if (auto* v = static_cast<details::ValueLabel*>(m_grid->valueLabel(row, pair))) v->setToolTip(v->fullText() + copyNote);
    auto* gridScroll = new QScrollArea(content);
    gridScroll->setObjectName(QStringLiteral("clDetailsGrid"));
    gridScroll->setFrameShape(QFrame::NoFrame);
    gridScroll->setWidget(m_grid);
    gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The height is worked out from the table's full width, because captions that wrap make it
    // depend on the width. If the grid gives no height for a width, the -1 selects its plain size
    // hint instead. The extra 18 leaves room for the horizontal scroll bar: a table 210 high gets
    // a view of 228. Vertical scrolling is off here, so too small a height would cut off rows.
    const int gridWidth = m_grid->sizeHint().width();
    const int gridHeight = m_grid->hasHeightForWidth() ? m_grid->heightForWidth(gridWidth) : -1;
    gridScroll->setFixedHeight((gridHeight > 0 ? gridHeight : m_grid->sizeHint().height()) + 18);
    col->addWidget(gridScroll);

    // 4. The notes line.
    auto* notes = new QHBoxLayout;
    notes->setSpacing(4);
    auto* notesLabel = styledLabel(trKey("internal_notes_remarks") + QStringLiteral(": "), textPx, true, QColor(0x61, 0x61, 0x61), content);
    notes->addWidget(notesLabel);
    m_notes = new details::ValueLabel(cllist::orNA(r.internalNotes), 0, content);
    m_notes->setObjectName(QStringLiteral("clDetailsNotes"));
    m_notes->setMinimumWidth(40);
    m_notes->setToolTip(m_notes->fullText() + copyNote);
    m_notes->setCursor(Qt::PointingHandCursor);
    // The notes label stands outside the grid, so the grid's click handler does not cover it and
    // it needs its own.
    m_notes->onClick = [this](const QString& value) { copy(value); };
    notes->addWidget(m_notes, 1);
    col->addLayout(notes);

    // 5. Coatings, when there are any.
    if (!r.coatings.isEmpty()) {
        m_coatingsHeading = styledLabel(trKey("coatings_label"), textPx, true, kBlueGrey, content);
        col->addWidget(m_coatingsHeading);
        col->addWidget(details::divider(content, 1));
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (const QString& coating : r.coatings) {
            QLabel* c = details::chip(coating, kClDetailsGreen, details::tint(kClDetailsGreen), content, true);
            m_coatingChips << c;
            row->addWidget(c);
        }
        // Keeps the chips together at the start of the line instead of spreading them across it.
        row->addStretch(1);
        col->addLayout(row);
    }

    // 6. The tip.
    auto* tip = new QFrame(content);
    tip->setObjectName(QStringLiteral("clDetailsTip"));
    tip->setStyleSheet(QStringLiteral("#clDetailsTip { background: #E3F2FD; border-radius: 10px; }"));
    auto* tipRow = new QHBoxLayout(tip);
    tipRow->setContentsMargins(10, 8, 10, 8);
    tipRow->addWidget(new FaIcon(fa::info, 14, kClDetailsBlue, tip), 0, Qt::AlignTop);
    QLabel* tipText = styledLabel(trKey("contact_lens_actions_tip"), textPx, false, kClDetailsBlue, tip);
    tipText->setWordWrap(true);
    tipRow->addWidget(tipText, 1);
    col->addWidget(tip);

    // 7. Dates and actions.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(8);
    // Both tests are needed, since the optional may hold a date that is itself invalid. Without a
    // usable date there is no tag and m_added is not set here; the update date below follows the
    // same rule.
    if (r.createdAt && r.createdAt->isValid())
        bottom->addWidget(details::dateTag(stockicons::calendar, details::tagCaption("added_label"), cllist::pillDate(*r.createdAt), kClDetailsBlue,
                                           details::tint(kClDetailsBlue), content, &m_added));
    if (r.updatedAt && r.updatedAt->isValid())
        bottom->addWidget(details::dateTag(stockicons::update, details::tagCaption("last_updated_label"), cllist::pillDate(*r.updatedAt),
                                           kClDetailsOrange, details::tint(kClDetailsOrange), content, &m_updated));
    bottom->addStretch(1);
    m_edit = details::actionButton(stockicons::edit, trKey("edit"), kClDetailsOrange, content, textPx);
    m_edit->setObjectName(QStringLiteral("clDetailsEdit"));
    m_quantity = details::actionButton(stockicons::inventory, trKey("quantity_label"), kClDetailsGreen, content, textPx);
    m_quantity->setObjectName(QStringLiteral("clDetailsQuantity"));
    // The compact dialog is too narrow for dates and buttons side by side, so the buttons get a
    // line of their own. In the full layout the stretch added above pushes them to the far end of
    // the dates' line.
    if (compact) {
        col->addLayout(bottom);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch(1);
        buttons->addWidget(m_edit);
        buttons->addWidget(m_quantity);
        col->addLayout(buttons);
    } else {
        bottom->addWidget(m_edit);
        bottom->addWidget(m_quantity);
        col->addLayout(bottom);
    }
    col->addStretch(1);
    scroll->setWidget(content);

    // Within the window: 8 from its edges when compact (at most 380 by 520), else 32 (at most 1200 wide).
    const QSize window = parentWidget() ? parentWidget()->size() : QSize(1280, 800);
    const int edge = compact ? 8 : 32;
    // For example, a full card in a 1280 by 800 window may be min(1200, 1216) = 1200 wide and 736
    // high; a compact one in a 360 by 640 window may be 344 wide and 520 high.
    const int maxW = std::min(compact ? 380 : 1200, window.width() - 2 * edge);
    const int maxH = compact ? std::min(520, window.height() - 2 * edge) : window.height() - 2 * edge;
    const QSize want = content->sizeHint() + QSize(4, 4);
    // With room for the page's scroll bar, which takes its width from the table's view when the
    // window is too low for the whole page.
    const int width = std::max(want.width(), m_grid->sizeHint().width() + 2 * margin + 8) +
                      style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The floor of 200 matters in very small windows, where taking off the edges could leave next
    // to nothing or a negative size: 180 - 64 = 116 becomes 200. It must be set before resize(),
    // which reads these limits back.
    setMaximumSize(std::max(maxW, 200), std::max(maxH, 200));
    resize(std::min(width, maximumWidth()), std::min(want.height() + 8, maximumHeight()));

    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    // The callback is copied first because the dialog may be deleted once it is closed. Closing
    // comes before the call so that whatever the callback opens does not lie over this card.
    connect(m_edit, &QPushButton::clicked, this, [this] {
        const auto run = m_onEdit;
        reject();
        if (run) run();
    });
    connect(m_quantity, &QPushButton::clicked, this, [this] {
        const auto run = m_onStock;
        reject();
        if (run) run();
    });
}

// Shared by the table and the notes. The notice uses this dialog's own context, not the list's, as
// the dialog is what the user is looking at.
void ContactLensDetailsDialog::copy(const QString& value) {
    QGuiApplication::clipboard()->setText(value);
    WidgetScreenContext(this).showSnackBar(trKey("copied_to_clipboard"), kCopiedNoteMs);
}

// Without a host the size is an invalid QSize, the dialog has no parent, and the constructor falls
// back to 1280 by 800 for its limits. The card deletes itself on closing, so the returned pointer
// must not be used after that.
ContactLensDetailsDialog* ContactLensDetailsDialog::showFor(QWidget* host, const ContactLensItemCL& record,
                                                            std::function<void()> onEdit, std::function<void()> onStock) {
    const QSize window = host ? widgethost::windowOf(host)->size() : QSize();
    auto* dialog = new ContactLensDetailsDialog(record, isCompactFor(window), std::move(onEdit), std::move(onStock), host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}
