#include "ui/inventory/products/product_details_dialog.h"

#include "core/localization.h"
#include "services/currency_provider.h"
#include "services/product_list.h"
#include "ui/inventory/stock_icons.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"
#include "ui/widgets/reading_direction.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kProductDetailsRed(0xc6, 0x28, 0x28);
const QColor kProductDetailsGreen(0x2e, 0x7d, 0x32);
const QColor kProductDetailsOrange(0xef, 0x6c, 0x00);
const QColor kProductDetailsBlue(0x15, 0x65, 0xc0);

} // namespace

bool ProductDetailsDialog::isCompactFor(const QSize& window) { return details::isCompact(window, 800, 0); }

ProductDetailsDialog::ProductDetailsDialog(const ProductItem& p, std::function<void()> onEdit, std::function<void()> onUpdateStock,
                                           bool compact, QWidget* host)
    : BackdropDialog(host), m_compact(compact) {
    const int textPx = compact ? 12 : 14;
    const int margin = compact ? 12 : 24;
    const bool low = productlist::isLowStock(p);
    const QString symbol = CurrencyProvider::instance().currency();

    const details::Body body = details::dialogBody(this, QStringLiteral("productDetailsDialog"),
                                                   QStringLiteral("productDetailsContent"), margin, compact ? 8 : 12);
    QScrollArea* scroll = body.scroll;
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* content = body.page;
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#productDetailsContent { background: white; }"));
    QVBoxLayout* col = body.column;

    // 1. Heading: badge, name, brand chip, the cross.
    const details::Heading heading = details::recordHeading(
        productlist::badgeLetter(p.name), compact ? 36 : 52, p.name, compact ? 16 : 22, QStringLiteral("productDetailsTitle"),
        [&](QVBoxLayout* column) {
            if (!p.brand.isEmpty()) m_brand = details::chipRow(column, {{p.brand, kProductDetailsBlue}}, content).first();
        },
        QStringLiteral("productDetailsCross"), stockicons::close, content);
    m_badge = heading.badge;
    m_title = heading.title;
    m_close = heading.cross;
    col->addLayout(heading.row);

    // 2. The title between dividers.
    col->addWidget(details::divider(content));
    col->addWidget(styledLabel(trKey("product_details_title"), textPx + 2, true, kProductDetailsRed, content));
    col->addWidget(details::divider(content));

    // 3. The table.
    const auto t = [](const char* key) { return trKey(key); };
    m_grid = new details::DetailsGrid(compact ? QList<int>{88, 104, 88, 104} : QList<int>{150, 170, 150, 170}, content);
    m_grid->addRow({{t("supplier_label"), p.supplier}, {t("supplier_contact"), p.supplierContact}});
    m_grid->addRow({{t("purchase_price"), productlist::money(symbol, p.purchasePrice)},
                    {t("selling_price"), productlist::money(symbol, p.sellingPrice)}});
    m_grid->addRow({{t("stock_col"), low ? trKey("low_stock_badge", {{QStringLiteral("count"), readingdir::signedNumber(p.quantity)}})
                                         : readingdir::signedNumber(p.quantity)},
                    {t("added_on_col"), productlist::formatDate(p.createdAt)}});
    if (QLabel* stock = m_grid->valueLabel(2, 0))
        stock->setStyleSheet(stock->styleSheet() +
                             (low ? QStringLiteral(" color: #C62828; font-weight: bold;") : QStringLiteral(" color: #2E7D32;")));
    col->addWidget(m_grid);

    // 4. The description.
    m_description = details::addDescription(col, p.description, textPx, QStringLiteral("productDetailsDescription"), content);

    // 5. The notice.
    m_notice = details::notice(low, trKey(low ? "product_low_stock_warning" : "product_actions_tip"), textPx, QStringLiteral("productDetailsNotice"), content, &m_noticeText);
    col->addWidget(m_notice);

    // 6. The buttons.
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_edit = details::actionButton(stockicons::edit, trKey("edit_product"), kProductDetailsOrange, content, textPx);
    m_edit->setObjectName(QStringLiteral("productDetailsEdit"));
    m_edit->setToolTip(trKey("edit_product_tooltip"));
    m_stock = details::actionButton(stockicons::inventory, trKey("update_stock"), kProductDetailsGreen, content, textPx);
    m_stock->setObjectName(QStringLiteral("productDetailsStock"));
    m_stock->setToolTip(trKey("update_stock_tooltip_desc"));
    m_closeButton = details::closeButton(stockicons::close, mnemonicSafe(trKey("close")), textPx, content);
    m_closeButton->setObjectName(QStringLiteral("productDetailsClose"));
    m_closeButton->setToolTip(trKey("close_dialog_tooltip"));
    buttons->addWidget(m_edit);
    buttons->addWidget(m_stock);
    buttons->addWidget(m_closeButton);
    col->addLayout(buttons);
    col->addStretch(1);
    scroll->setWidget(content);

    details::fitToWindow(this, content, compact ? 420 : 700);

    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // The callbacks close the dialog themselves.
    connect(m_edit, &QPushButton::clicked, this, [onEdit] {
        if (onEdit) onEdit();
    });
    connect(m_stock, &QPushButton::clicked, this, [onUpdateStock] {
        if (onUpdateStock) onUpdateStock();
    });
}

ProductDetailsDialog* ProductDetailsDialog::showFor(QWidget* host, const ProductItem& product, std::function<void()> onEdit,
                                                 std::function<void()> onUpdateStock) {
    const QSize window = host ? widgethost::windowOf(host)->size() : QSize();
    auto* dialog = new ProductDetailsDialog(product, std::move(onEdit), std::move(onUpdateStock), isCompactFor(window), host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}
