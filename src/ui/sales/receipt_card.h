#pragma once

#include "core/json.h"
#include "services/shop_service.h"

#include <QCoroTask>
#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

// One sale as a receipt on screen: the shop, the voucher's title, the customer and voucher
// details, the items, the payment timeline of a glasses-order sale, the remarks and the amount
// paid. From it the receipt is printed or saved as a PDF for a 76 mm roll. The sales table opens
// it as a dialog over a dimmed window (open()).
class ReceiptCard : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptCard(Json sale, QWidget* parent = nullptr);

    // Opens the card in a dialog over parent's window, dimmed by black at 30 %; it deletes itself
    // when closed.
    static QDialog* open(QWidget* parent, Json sale);

    bool isLoading() const { return !m_shop.has_value(); }
    const Json& sale() const { return m_sale; }

    // The receipt on a 76 mm roll.
    QCoro::Task<std::optional<QByteArray>> generatePdf();
    QCoro::Task<> printPdf();
    QCoro::Task<> exportPdf();

    // "receipt_" + the customer's name (or "invoice") made safe as a file name + ".pdf".
    static QString exportFileName(const Json& sale);

signals:
    void closeRequested();
    // After a print or export has ended, whatever its outcome (tests wait for it).
    void pdfActionFinished();

private:
    void _loadShop();
    void build();
    void showError(const QString& text);

    Json m_sale;
    std::optional<ShopDetails> m_shop;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_body = nullptr;
    bool m_busy = false;
};
