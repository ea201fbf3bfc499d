#pragma once

#include "services/stock_quantity.h"

#include "ui/widgets/backdrop_dialog.h"
#include "ui/widgets/labeled_field.h"

#include <QCoroTask>
#include <optional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The layout and rules that the four stock quantity dialogs share: the item and its stock, add
// or remove, a quantity, and a signed change when the user confirms. A card over the dimmed
// window; a press beside the card closes it with nothing, as do the close and cancel buttons. The dialog changes no record: the caller applies the change.
class StockQuantityDialog : public BackdropDialog {
    Q_OBJECT
public:
    StockQuantityDialog(const QString& itemLine, qint64 currentStock, QWidget* parent = nullptr);

    // The confirmed change (never 0) once the dialog has been accepted; nothing otherwise.
    std::optional<qint64> delta() const { return m_delta; }
    stockquantity::Direction direction() const { return m_direction; }
    qint64 currentStock() const { return m_stock; }

    QWidget* card() const { return m_card; }
    QLabel* itemLine() const { return m_item; }
    QLineEdit* quantityEdit() const { return m_quantity; }
    QPushButton* addButton() const { return m_addOption; }
    QPushButton* removeButton() const { return m_removeOption; }
    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }
    QToolButton* closeButton() const { return m_close; }
    QLabel* tipLine() const { return m_tip; }
    // A refused quantity's message, under the field; hidden until one is refused.
    QLabel* errorLine() const { return m_error; }

    // Opens the dialog over the parent's window (no nested event loop) and answers the change,
    // or nothing when it was closed any other way. The dialog is deleted afterwards.
    static QCoro::Task<std::optional<qint64>> run(StockQuantityDialog* dialog);

signals:
    // A refused quantity: the message shown under the field.
    void refused(const QString& message);

private:
    void setDirection(stockquantity::Direction d);
    void retranslate();
    void confirm();

    qint64 m_stock = 0;
    stockquantity::Direction m_direction = stockquantity::Direction::Add;
    std::optional<qint64> m_delta;
    QWidget* m_card = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_item = nullptr;
    QLabel* m_banner = nullptr;
    QPushButton* m_addOption = nullptr;
    QPushButton* m_removeOption = nullptr;
    QLabel* m_quantityLabel = nullptr;
    QLineEdit* m_quantity = nullptr;
    QLabel* m_stockNote = nullptr;
    FieldErrorLine* m_error = nullptr;
    QLabel* m_tip = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
    QToolButton* m_close = nullptr;
};
