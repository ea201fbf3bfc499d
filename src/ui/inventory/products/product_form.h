#pragma once

#include "services/product_form.h"
#include "ui/inventory/stock_entry_page.h"
#include "ui/inventory/stock_form_fields.h"
#include "ui/widgets/form_save.h"

#include <QCoroTask>
#include <QVariant>
#include <QVariantMap>
#include <QWidget>
#include <optional>

class LabeledField;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form card of the product entry page: product information (name, brand, category),
// supplier, prices and stock, description, and the save button. The save hands the body to the
// sync service: sent green, kept in the write queue orange (the form then asks to close with
// true); refused or failed red, the form staying open with everything typed. The save button is
// held from the first press until the page closes or the save fails, so a second press makes no
// second product.
class ProductForm : public QWidget {
    Q_OBJECT
public:
    // Without values: a new product. With them: that product, its id taken from the values' `id`.
    explicit ProductForm(std::optional<QVariantMap> product = std::nullopt, QWidget* parent = nullptr);

    bool isEdit() const { return m_product.has_value(); }
    productform::FormValues values() const;
    QString chosenCategory() const { return m_category; }

    QCoro::Task<> _saveProduct();

    // "name", "brand", "supplier", "supplierContact", "purchase", "selling", "quantity".
    QLineEdit* field(const QString& name) const;
    QPlainTextEdit* descriptionField() const { return m_description; }
    QComboBox* categoryBox() const { return m_categoryBox; }
    // The message under a field (same names).
    QString fieldError(const QString& name) const;
    QLabel* heading() const { return m_heading; }
    QPushButton* saveButton() const { return m_save; }

signals:
    void finished(const QVariant& result);

private:
    void buildUi();
    void retranslate();
    void showErrors(const productform::FieldErrors& errors);

    std::optional<QVariantMap> m_product;
    QString m_category;
    bool m_closing = false;
    SaveGuard* m_guard = nullptr;
    SaveGuard::Hold m_kept;

    QLabel* m_heading = nullptr;
    QList<QPair<QLabel*, const char*>> m_texts;
    StockFormFields m_fields;
    QComboBox* m_categoryBox = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_save = nullptr;
};

// The product entry page for a new product (the list's add button, the stock-control hub). It
// closes with true after a sent or queued save; the back arrow closes it without a result.
class AddProductPage : public StockEntryPage {
    Q_OBJECT
public:
    explicit AddProductPage(QWidget* parent = nullptr);
    ProductForm* form() const { return m_form; }

private:
    ProductForm* m_form = nullptr;
};

// The same page for a stored product, given its id and its values (as the list holds them, the
// stored category included).
class EditProductPage : public StockEntryPage {
    Q_OBJECT
public:
    EditProductPage(const QString& productId, const QVariantMap& product, QWidget* parent = nullptr);
    ProductForm* form() const { return m_form; }

private:
    ProductForm* m_form = nullptr;
};
