#pragma once

#include "models/product_item.h"

#include "ui/widgets/backdrop_dialog.h"
#include <QSize>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
namespace details {
class DetailsGrid;
}

// One product over the product list: its heading, the three-row table, the description, the
// low-stock or tip notice, and three ways on. Edit and stock run the caller's callbacks, which
// close the dialog themselves; close and the cross close it. It loads nothing itself. Compact
// on a window narrower than 800, whatever its height, decided when it opens.
class ProductDetailsDialog : public BackdropDialog {
    Q_OBJECT
public:
    ProductDetailsDialog(const ProductItem& product, std::function<void()> onEdit, std::function<void()> onUpdateStock,
                         bool compact, QWidget* host);

    // Opens the dialog over host's window and returns at once.
    static ProductDetailsDialog* showFor(QWidget* host, const ProductItem& product, std::function<void()> onEdit,
                                      std::function<void()> onUpdateStock);
    static bool isCompactFor(const QSize& window);

    bool isCompact() const { return m_compact; }
    QLabel* badge() const { return m_badge; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* brandChip() const { return m_brand; }
    details::DetailsGrid* grid() const { return m_grid; }
    QLabel* descriptionLabel() const { return m_description; }
    QFrame* notice() const { return m_notice; }
    QLabel* noticeText() const { return m_noticeText; }
    QPushButton* editButton() const { return m_edit; }
    QPushButton* stockButton() const { return m_stock; }
    QPushButton* closeButton() const { return m_closeButton; }
    QToolButton* closeCross() const { return m_close; }

private:
    bool m_compact = false;
    QLabel* m_badge = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_brand = nullptr;
    details::DetailsGrid* m_grid = nullptr;
    QLabel* m_description = nullptr;
    QFrame* m_notice = nullptr;
    QLabel* m_noticeText = nullptr;
    QPushButton* m_edit = nullptr;
    QPushButton* m_stock = nullptr;
    QPushButton* m_closeButton = nullptr;
    QToolButton* m_close = nullptr;
};
