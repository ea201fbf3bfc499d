#pragma once

#include "core/json.h"
#include "core/paged_list.h"
#include "models/product_item.h"
#include "services/product_list.h"
#include "ui/inventory/stock_list_frame.h"

#include <QCoroTask>

class ProductTable;
class QComboBox;

// The stock screen for the shop's other products: one server page at a time (newest first),
// narrowed to a category and searched; the column headers sort the loaded page itself. Every
// load, deletion, edit and stock change first asks whether there is a connection: a load without
// one keeps the rows shown, a change sends nothing and says that it needs the connection. Loads
// may overlap: only the newest shows its answer. From here the user adds, views, edits,
// re-stocks, labels and deletes products, deletes every selected product (from any page),
// exports the loaded page as CSV, imports products in bulk and opens the performance report.
class ProductListScreen : public StockListFrame {
    Q_OBJECT
public:
    explicit ProductListScreen(QWidget* parent = nullptr);
    ~ProductListScreen() override;

    // Loads a page (1-based); ends when the load has ended.
    QCoro::Task<> _loadProducts(int page = 1);
    QCoro::Task<> _deleteProduct(ProductItem product);
    QCoro::Task<> _deleteSelectedProducts();
    QCoro::Task<> _exportToCsv();
    // The details dialog with its edit and stock actions; returns at once.
    void _viewProduct(const ProductItem& product);
    // PUTs the changes (the barcode label's save); then page 1 and the message.
    QCoro::Task<> _editProduct(QString productId, Json changes);
    // Reads the server's copy and PUTs the change when it is the newer; then the current page.
    QCoro::Task<> updateProductStock(ProductItem product, qint64 delta);
    // The list's message bar: red for a failure, orange for what waits in the write queue, green
    // for a change the backend took.
    enum class SnackKind { Failure, Queued, Done };
    void _showSnackBar(const QString& message, SnackKind kind = SnackKind::Failure);

    QCoro::Task<> openEditPage(ProductItem product);
    QCoro::Task<> openStockDialog(ProductItem product);
    void openBarcode(const ProductItem& product);
    QCoro::Task<> openAddPage();
    void openBulkImport();
    void openPerformance();
    // The header's sort: stores the column and direction and sorts the loaded page.
    void sortLoadedPage(int column, bool ascending);

    const ProductListState& state() const { return m_state; }
    const std::vector<ProductItem>& rows() const;
    qint64 total() const { return m_total; }
    bool isLoading() const { return m_loading; }
    QStringList selectedIds() const;
    ProductTable* table() const { return m_table; }
    QComboBox* categoryBox() const { return m_category; }

signals:
    // After each load has ended, shown or not (a superseded one included).
    void loadFinished(bool ok);
    // After an edit or a stock change has ended (its message shown).
    void changeFinished();

private:
    void retranslate();
    void rebuild();
    void fillCategories();
    void showPage(std::vector<ProductItem> rows);
    void runAction(const QString& action, const ProductItem& product);

    ProductListState m_state;
    LoadSequencer m_loads;
    bool m_loading = false;
    bool m_deleting = false;
    qint64 m_total = 0;

    QComboBox* m_category = nullptr;
    ProductTable* m_table = nullptr;
};
