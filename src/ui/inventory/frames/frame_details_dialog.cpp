/*
 * Builds the details view of one frame from its record and leads on to editing it or changing its
 * stock. The constructor fills a scrolled column from top to bottom, and the values are not
 * refreshed while the dialog is open. Both follow-up actions close the dialog first and continue
 * from the host widget, and they report a stored change through onUpdated, which may be empty.
 * updateFrameStock needs only a widget and a frame, so it also works without this dialog.
 */
#include "ui/inventory/frames/frame_details_dialog.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/sync_service.h"
#include "services/frame_list.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/frames/update_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/reading_direction.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The red and green are written out again as #C62828 and #2E7D32 in the style of the stock value
// below, so a change here has to be made there too.
const QColor kFrameDetailsRed(0xc6, 0x28, 0x28);
const QColor kFrameDetailsGreen(0x2e, 0x7d, 0x32);
const QColor kFrameDetailsOrange(0xef, 0x6c, 0x00);
const QColor kFrameDetailsBlue(0x15, 0x65, 0xc0);

} // namespace

bool FrameDetailsDialog::isCompactFor(const QSize& window) { return details::isCompact(window, 800, 700); }

FrameDetailsDialog::FrameDetailsDialog(const FrameModel& f, bool compact, QWidget* host, std::function<void()> onUpdated)
    : BackdropDialog(host), m_compact(compact) {
    const int textPx = compact ? 12 : 14;
    const int margin = compact ? 12 : 24;
    // Worked out once, so that the stock text, its colour and the notice can't disagree.
    const bool low = framelist::isLowStock(f);

    const details::Body body = details::dialogBody(this, QStringLiteral("frameDetailsDialog"),
                                                   QStringLiteral("frameDetailsContent"), margin, compact ? 8 : 12);
    QScrollArea* scroll = body.scroll;
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* content = body.page;
    // Lets the page paint the style sheet's background. The sheet selects by object name, which
    // keeps the white off the child widgets.
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#frameDetailsContent { background: white; }"));
    QVBoxLayout* col = body.column;

    // 1. Heading.
    const details::Heading heading = details::recordHeading(
        framelist::badgeLetter(f.brand), compact ? 36 : 52, f.brand + QLatin1Char(' ') + f.modelNumber, compact ? 16 : 22,
        QStringLiteral("frameDetailsTitle"),
        [&](QVBoxLayout* column) {
            // The type chip is there in any case, with a dash for an empty type, while shape and
            // gender are left out when empty: a frame with only a gender gets the dash and the
            // gender.
            QList<QPair<QString, QColor>> chips{{f.frameType.isEmpty() ? QStringLiteral("—") : f.frameType, kFrameDetailsRed}};
            if (!f.shape.isEmpty()) chips.append({f.shape, kFrameDetailsBlue});
            if (!f.gender.isEmpty()) chips.append({f.gender, kFrameDetailsGreen});
            m_chips = details::chipRow(column, chips, content);
        },
        QStringLiteral("frameDetailsCross"), stockicons::close, content);
    m_badge = heading.badge;
    m_title = heading.title;
    m_close = heading.cross;
    col->addLayout(heading.row);

    // 2. The title between dividers.
    col->addWidget(details::divider(content));
    col->addWidget(styledLabel(trKey("view_frame_details"), textPx + 2, true, kFrameDetailsRed, content));
    col->addWidget(details::divider(content));

    // 3. The table.
    const auto t = [](const char* key) { return trKey(key); };
    // Four widths, for a caption and a value twice over, as each row takes two pairs. They add up
    // to 350 when compact and 640 otherwise, within the 420 and 700 given to fitToWindow below.
    m_grid = new details::DetailsGrid(compact ? QList<int>{80, 95, 80, 95} : QList<int>{150, 170, 150, 170}, content);
    m_grid->addRow({{t("color_col"), f.color}, {t("size_col"), f.size}});
    m_grid->addRow({{t("purchase_price"), framelist::detailsMoney(f.purchasePrice)},
                    {t("selling_price"), framelist::detailsMoney(f.sellingPrice)}});
    m_grid->addRow({{t("stock_col"), low ? trKey("low_stock_badge", {{QStringLiteral("count"), readingdir::signedNumber(f.stockQuantity)}})
                                         : readingdir::signedNumber(f.stockQuantity)},
                    {t("minimum_stock_level"), QString::number(f.minStockLevel)}});
    m_grid->addRow({{t("sold_col"), QString::number(f.totalSold)}, {t("revenue_col"), framelist::detailsMoney(f.totalRevenue)}});
    m_grid->addRow({{t("supplier_col"), f.supplierName}, {t("contact_col"), f.supplierContact}});
    // Row 2, pair 0 is the stock, counting from 0, so a row added above it would move the colour
    // to another value. The colour is appended to the label's own style sheet, which setStyleSheet
    // would otherwise replace.
    if (QLabel* stock = m_grid->valueLabel(2, 0))
        stock->setStyleSheet(stock->styleSheet() +
                             (low ? QStringLiteral(" color: #C62828; font-weight: bold;") : QStringLiteral(" color: #2E7D32;")));
    col->addWidget(m_grid);

    // 4. The description.
    m_description = details::addDescription(col, f.description, textPx, QStringLiteral("frameDetailsDescription"), content);

    // 5. The notice.
    m_notice = details::notice(low, trKey(low ? "low_stock_warning" : "frame_detail_tip"), textPx, QStringLiteral("frameDetailsNotice"), content, &m_noticeText);
    // Shown for every frame: as a warning when stock is low, as a tip when not.
    col->addWidget(m_notice);

    // 6. The dates.
    auto* dates = new QHBoxLayout;
    dates->setSpacing(8);
    dates->addWidget(details::dateTag(stockicons::calendar, details::tagCaption("added_label"), framelist::detailsDate(f.dateAdded), kFrameDetailsBlue,
                                      details::tint(kFrameDetailsBlue), content, &m_added));
    dates->addWidget(details::dateTag(stockicons::update, details::tagCaption("last_updated_label"), framelist::detailsDate(f.lastUpdated),
                                      kFrameDetailsOrange, details::tint(kFrameDetailsOrange), content, &m_updated));
    dates->addStretch(1);
    col->addLayout(dates);

    // 7. The buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_edit = details::actionButton(stockicons::edit, trKey("edit_frame_details_btn"), kFrameDetailsOrange, content, textPx);
    m_edit->setObjectName(QStringLiteral("frameDetailsEdit"));
    m_edit->setToolTip(m_edit->text());
    m_quantity = details::actionButton(stockicons::inventory, trKey("add_quantity_btn"), kFrameDetailsGreen, content, textPx);
    m_quantity->setObjectName(QStringLiteral("frameDetailsQuantity"));
    m_quantity->setToolTip(m_quantity->text());
    m_closeButton = details::closeButton(stockicons::close, trKey("close"), textPx, content);
    m_closeButton->setObjectName(QStringLiteral("frameDetailsClose"));
    m_closeButton->setToolTip(m_closeButton->text());
    buttons->addWidget(m_edit);
    buttons->addWidget(m_quantity);
    buttons->addWidget(m_closeButton);
    col->addLayout(buttons);
    col->addStretch(1);
    // Set once the column is full. The scroll area owns the content from here on.
    scroll->setWidget(content);

    details::fitToWindow(this, content, compact ? 420 : 700);

    QPointer<QWidget> caller(host);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_edit, &QPushButton::clicked, this, [this, caller, f, onUpdated] {
        reject();
        if (!caller) return;
        // Everything is passed as a parameter because parameters are copied into the coroutine's
        // frame. Captures would belong to the lambda object, which is gone after this statement,
        // while the coroutine goes on when the form closes.
        [](QPointer<QWidget> caller, FrameModel f, std::function<void()> onUpdated) -> QCoro::Task<> {
            auto task = stockactions::openForResult(caller, new AddFrameScreen(f));
            const QVariant result = co_await std::move(task);
            if (result == QVariant(true) && onUpdated) onUpdated();
        }(caller, f, onUpdated);
    });
    connect(m_quantity, &QPushButton::clicked, this, [this, caller, f, onUpdated] {
        reject();
        if (caller) updateFrameStock(caller, f, onUpdated);
    });
}

FrameDetailsDialog* FrameDetailsDialog::viewFrame(QWidget* host, const FrameModel& frame, std::function<void()> onUpdated) {
    const QSize window = host ? widgethost::windowOf(host)->size() : QSize();
    auto* dialog = new FrameDetailsDialog(frame, isCompactFor(window), host, std::move(onUpdated));
    // The dialog deletes itself when closed and open() returns at once, so the returned pointer
    // must not be used after the closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QCoro::Task<> updateFrameStock(QWidget* context, FrameModel frame, std::function<void()> onUpdated) {
    QPointer<QWidget> self(context);
    auto ask = UpdateStockDialog::ask(frame, context);
    const std::optional<framestock::StockUpdateResult> change = co_await std::move(ask);
    if (!self || !change) co_return;
    // Asked after the user has confirmed, so the answer is fresh when the change is sent; offline,
    // the change is given up here.
    auto online = SyncService::checkInternet();
    const bool connected = co_await std::move(online);
    if (!self) co_return;
    if (!connected) {
        WidgetScreenContext::of(context)->showSnackBar(trKey("internet_req_stock"), 4000, ScreenContext::Tone::Warning);
        co_return;
    }
    auto task = FrameService::updateStock(frame, change->delta);
    const StockChangeResult result = co_await std::move(task);
    // Comes before the check of self, so a stored change is reported even if context has gone;
    // onUpdated must therefore guard whatever it captured.
    if (result.updated() && onUpdated) onUpdated();
    // A queued change doesn't count as updated, but it is no failure either, so it isn't logged.
    if (!result.updated() && result.outcome != StockChangeResult::Outcome::Queued)
        logLine(lcUi, QStringLiteral("⚠️ Stock update API failed: ") + result.message);
    if (!self) co_return;
    stockactions::showStockChange(context, result, framelist::stockUpdateText(change->delta), "stock_update_failed");
}
