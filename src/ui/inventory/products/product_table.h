#pragma once

#include "models/product_item.h"
#include "ui/inventory/stock_table_panel.h"
#include "ui/widgets/record_table_model.h"

#include <functional>

// The loaded page of the product list: a tick per row (unticking the header's box empties the
// whole selection, other pages' ids included), seven columns that the list sorts on the loaded
// page, five row actions ("view", "edit", "stock", "barcode", "delete", run by the list) and the
// pager.
class ProductTable : public StockTablePanel {
    Q_OBJECT
public:
    using RunAction = std::function<void(const QString& action, const ProductItem& product)>;
    explicit ProductTable(RunAction runAction, QWidget* parent = nullptr);

    void setPage(std::vector<ProductItem> rows, const Window& window);
    const std::vector<ProductItem>& rows() const { return m_model->records(); }
    RecordTableModel<ProductItem>* model() const { return m_model; }

private:
    std::vector<RecordColumn<ProductItem>> buildColumns();

    RecordTableModel<ProductItem>* m_model = nullptr;
};
