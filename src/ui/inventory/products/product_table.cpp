/*
 * Turns one loaded page of products into table rows with badges, prices and action buttons. The
 * constructor gives the model a row id, a column builder and the action callback, then shows an
 * empty page. Later pages arrive through setPage(), which fills the model first and then tells the
 * panel which part of the list is in view. The columns hold functions that read a record, not
 * finished texts.
 */
#include "ui/inventory/products/product_table.h"

#include "core/localization.h"
#include "services/currency_provider.h"
#include "services/product_list.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/widgets/reading_direction.h"

#include <QFontMetrics>

namespace {
const QColor kProductTableGreen(0x2e, 0x7d, 0x32);
const QColor kProductTableRed(0xd3, 0x2f, 0x2f);
} // namespace

ProductTable::ProductTable(RunAction runAction, QWidget* parent)
    : StockTablePanel(stockicons::inventory, "no_products_found", parent,
                      PagerBar::Texts{QStringLiteral("showing_items"), QStringLiteral("page"), QStringLiteral("per_page")}) {
    setObjectName(QStringLiteral("productTable"));
    // The columns go in as a function, so the model can ask for them when it needs them.
    m_model = makeModel<ProductItem>([](const ProductItem& p) { return p.id; }, RecordTableModelBase::UntickAll::WholeSelection,
                                     [this] { return buildColumns(); }, std::move(runAction));
    // Needs m_model, so it comes last; the table starts as an empty page.
    setPage({}, {});
}

std::vector<RecordColumn<ProductItem>> ProductTable::buildColumns() {
    using Col = RecordColumn<ProductItem>;
    std::vector<Col> cols;
    // The name is cut to 160 pixels inside a column of 220; the tool tip below keeps the full
    // name.
    Col name{QStringLiteral("product_name"),
             [](const ProductItem& p) { return QFontMetrics(QFont()).elidedText(p.name, Qt::ElideRight, 160); }};
    name.icon = [](const ProductItem& p) { return stockactions::letterIcon(productlist::badgeLetter(p.name)); };
    name.toolTip = [](const ProductItem& p) { return p.name; };
    name.bold = true;
    name.sortIndex = 1;
    name.width = 220;
    cols.push_back(name);
    Col brand{QStringLiteral("brand"), [](const ProductItem& p) { return productlist::capitalized(p.brand); }};
    brand.sortIndex = 2;
    brand.width = 130;
    cols.push_back(brand);
    Col stock{QStringLiteral("stock_col")};
    stock.badge = [](const ProductItem& p) -> std::optional<CellBadge> {
        // A low quantity of 2 gives the translated badge with its count in red; 40, when not low,
        // gives a plain green "40".
        if (productlist::isLowStock(p))
            return CellBadge{trKey("low_stock_badge", {{QStringLiteral("count"), readingdir::signedNumber(p.quantity)}}), kProductTableRed};
        return CellBadge{QString::number(p.quantity), kProductTableGreen};
    };
    stock.sortIndex = 3;
    stock.width = 110;
    cols.push_back(stock);
    Col purchase{QStringLiteral("purchase_price"),
                 [](const ProductItem& p) { return productlist::money(CurrencyProvider::instance().currency(), p.purchasePrice); }};
    purchase.sortIndex = 4;
    purchase.width = 130;
    cols.push_back(purchase);
    Col selling{QStringLiteral("selling_price"),
                [](const ProductItem& p) { return productlist::money(CurrencyProvider::instance().currency(), p.sellingPrice); }};
    selling.bold = true;
    selling.sortIndex = 5;
    selling.width = 130;
    cols.push_back(selling);
    Col supplier{QStringLiteral("supplier_label"), [](const ProductItem& p) { return productlist::capitalized(p.supplier); }};
    supplier.sortIndex = 6;
    supplier.width = 140;
    cols.push_back(supplier);
    Col created{QStringLiteral("created_col"), [](const ProductItem& p) { return productlist::formatDate(p.createdAt); }};
    created.sortIndex = 7;
    created.width = 120;
    cols.push_back(created);
    Col actions{QStringLiteral("actions_col")};
    actions.width = 210;
    actions.actions = [](const ProductItem&) {
        return rowActions(trKey("edit"), trKey("update_stock_tooltip"), trKey("barcode_tooltip"), trKey("delete_tooltip"));
    };
    cols.push_back(actions);
    return cols;
}

// Records go in before the window is shown, because the row count is taken from the model and
// replaces whatever rowsOnPage the caller passed.
void ProductTable::setPage(std::vector<ProductItem> rows, const Window& window) {
    m_model->setRecords(std::move(rows));
    Window w = window;
    w.rowsOnPage = m_model->rowCount();
    showWindow(w, m_model->rowCount() == 0);
}
