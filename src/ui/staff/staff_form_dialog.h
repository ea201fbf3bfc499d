#pragma once

#include "core/json.h"
#include "ui/widgets/card_dialog.h"

#include <QCoroTask>
#include <functional>
#include <optional>

class QCheckBox;
class QPushButton;
namespace authui {
class FormField;
class LoadingButton;
}

// The add and edit form of a staff account. What it needs of the staff list: the shop's owner
// id, its message dialog and its reload.
struct StaffFormHost {
    QString ownerId;
    std::function<void(const QString& title, const QString& message, bool isError)> showMessage;
    std::function<void()> reload;
};

class StaffFormDialog : public CardDialog {
    Q_OBJECT
public:
    // Without a row the form adds an account; with one (`existingStaff`) it edits that account.
    StaffFormDialog(QWidget* context, StaffFormHost host, std::optional<Json> existingStaff = std::nullopt);

    bool isEditing() const { return m_existing.has_value(); }
    bool isSaving() const { return m_saving; }
    // The ticks as the form will write them.
    Json permissions() const;

    authui::FormField* nameField() const { return m_name; }
    authui::FormField* phoneField() const { return m_phone; }
    authui::FormField* emailField() const { return m_email; }
    authui::FormField* passwordField() const { return m_password; }
    QCheckBox* permissionBox(const QString& name) const;
    QPushButton* saveButton() const;

private:
    QCoro::Task<void> save();
    bool validate();
    void setSaving(bool saving);

    StaffFormHost m_host;
    std::optional<Json> m_existing;
    bool m_saving = false;
    authui::FormField* m_name = nullptr;
    authui::FormField* m_phone = nullptr;
    authui::FormField* m_email = nullptr;
    authui::FormField* m_password = nullptr;
    QList<QCheckBox*> m_boxes;
    authui::LoadingButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};
