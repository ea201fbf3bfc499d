#pragma once

#include "core/json.h"
#include "ui/vendors/vendor_ui.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class LabeledField;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SaveGuard;

// The vendor form: a new vendor (sent, then the screen closes with true), or an existing
// vendor's details in edit mode (the opening balance read-only; saving sends nothing, as the
// backend has no request for changing a vendor).
class AddVendorScreen : public QWidget {
    Q_OBJECT
public:
    explicit AddVendorScreen(std::optional<Json> vendor = std::nullopt, QWidget* parent = nullptr);

    bool isEditing() const { return m_vendor.has_value(); }
    QCoro::Task<> _saveVendor();

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* phoneField() const { return m_phone; }
    QPlainTextEdit* addressField() const { return m_address; }
    QLineEdit* openingField() const { return m_opening; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    LabeledField* nameBox() const { return m_nameBox; }

private:
    void retranslate();

    std::optional<Json> m_vendor;
    vendorui::AppBar m_appBar;
    QLabel* m_heading = nullptr;
    QLabel* m_subheading = nullptr;
    QLabel* m_basic = nullptr;
    QLabel* m_financial = nullptr;
    QLabel* m_howTitle = nullptr;
    QLabel* m_howText = nullptr;
    LabeledField* m_nameBox = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QPlainTextEdit* m_address = nullptr;
    QLineEdit* m_opening = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    SaveGuard* m_guard = nullptr;
};
