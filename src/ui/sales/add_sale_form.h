#pragma once

#include "core/json.h"
#include "services/point_of_sale.h"

#include <QCoroTask>
#include <QPointer>
#include <QVector>
#include <QWidget>
#include <functional>

class FieldErrorLine;
class QKeyEvent;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTextEdit;
class QToolButton;
class SaveGuard;
class SuggestionPopup;

// The shop's point of sale: the customer, item rows picked from stock (by search or barcode) or
// typed, the totals, remarks, and the save through the sync service with an optional receipt on
// an 80 mm roll. With stayOpen the form clears itself after each sale; otherwise it asks its host
// to close it (closeRequested).
class AddSaleForm : public QWidget {
    Q_OBJECT
public:
    AddSaleForm(std::function<void()> onSaleSaved, bool stayOpen, QWidget* parent = nullptr);

    QString serial() const;
    double amount() const { return m_amount; }
    int rowCount() const { return int(m_rows.size()); }
    const QVector<pos::Row>& rows() const { return m_rows; }
    // The item row's widgets, by row (for the host's layout and for tests).
    QLineEdit* itemField(int row) const;
    QLineEdit* quantityField(int row) const;
    QLineEdit* priceField(int row) const;
    QToolButton* minusButton(int row) const;
    QToolButton* plusButton(int row) const;
    QToolButton* deleteButton(int row) const;
    QListWidget* itemOptions(int row) const;
    SuggestionPopup* itemPopup(int row) const;
    SuggestionPopup* customerPopup() const { return m_customerPopup; }
    // The row's note that its code could not be looked up, and its "sell as typed" button.
    QLabel* unresolvedNote(int row) const;
    QPushButton* sellAsTypedButton(int row) const;

    static QString _generateSerial();

    // Whether anything of a sale has been entered: the customer, the phone, remarks or an item
    // row with a name or a price.
    bool hasEntries() const;
    bool isSaving() const;

signals:
    void closeRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The columns of the item lines, in reading order (mirrored in a window read from the right).
    enum Column { kItemColumn, kQuantityColumn, kPriceColumn, kTotalColumn, kDeleteColumn, kColumns };

    struct RowWidgets {
        QPointer<QLineEdit> item; // also the row's key: the row it stands in is the line's
        QPointer<QWidget> stepper; // the quantity between its minus and plus buttons
        QPointer<SuggestionPopup> options; // the stock items found for the typed text
        QVector<Json> optionData;
        QPointer<QToolButton> minus;
        QPointer<QLineEdit> quantity;
        QPointer<QToolButton> plus;
        QPointer<QLineEdit> price;
        QPointer<QLabel> total;
        QPointer<QToolButton> remove;
        QPointer<QWidget> note; // under the line, across it: the two below
        QPointer<QLabel> unresolved; // says that the row's scanned code could not be looked up
        QPointer<QPushButton> sellAsTyped; // beside it: the row is sold as typed, with no stock id
        bool finished = false; // Enter moved the cashier on to another row
        // The line's cells, one a column in the order of Column.
        QList<QWidget*> cells() const;
    };

    QWidget* _buildHeader();
    QWidget* _customerFields();
    QWidget* _productsSection();
    QWidget* _remarksAndMeta();
    QWidget* _buildFooter();
    QLabel* _sectionTitle(const char* key);
    void appendRowWidgets();
    int rowOf(const QWidget* item) const;
    void placeLine(int index);
    void syncRow(int index);
    void showUnresolved(int index);
    void syncAllRows();
    void removeRow(int index);
    bool rowIsEmpty(int index) const;
    // Whether the row is a line of the sale: an item found in stock, sold as typed, or finished
    // with Enter.
    bool holdsLine(int index) const;
    void finishRow(int index);
    // The item field of the first empty row after `index` (one is added when there is none),
    // given the keyboard.
    QLineEdit* focusEmptyRowAfter(int index);
    bool hideOptionLists();

    void _updateGrandTotal();
    void _showSnack(const QString& text, bool isError = true);
    QCoro::Task<> _addSale();
    QCoro::Task<bool> askToPrint();
    QCoro::Task<> printReceipt(Json saleMap, QString serial);
    void reset();

    void onCustomerEdited(const QString& text);
    QCoro::Task<> _fetchRecentCustomers();
    QCoro::Task<> searchCustomers(QString query);
    void showCustomerOptions(const QVector<Json>& options);
    void onItemEdited(QLineEdit* field, const QString& text);
    QCoro::Task<> searchItems(QPointer<QLineEdit> field, QString query);
    QCoro::Task<> lookupBarcode(QPointer<QLineEdit> field, QString code);
    void showItemOptions(int row, const QVector<Json>& options);
    void applyPick(int row, const pos::Pick& pick, const QString& fieldText);

    std::function<void()> m_onSaleSaved;
    bool m_stayOpen = true;
    double m_amount = 0;
    bool m_saving = false;
    QVector<pos::Row> m_rows;
    QVector<RowWidgets> m_rowWidgets;
    QVector<Json> m_recentCustomers;
    QVector<Json> m_customerOptions;

    QLabel* m_serialBadge = nullptr;
    QString m_serial;
    QLineEdit* m_customer = nullptr;
    FieldErrorLine* m_customerError = nullptr;
    SuggestionPopup* m_customerPopup = nullptr;
    QLineEdit* m_phone = nullptr;
    QWidget* m_linesBox = nullptr;
    QGridLayout* m_lines = nullptr;
    QTextEdit* m_remarks = nullptr;
    QLineEdit* m_grandTotal = nullptr;
    FieldErrorLine* m_totalError = nullptr;
    QLabel* m_currencyLabel = nullptr;
    QPushButton* m_finalize = nullptr;
    SaveGuard* m_saveGuard = nullptr;
};
