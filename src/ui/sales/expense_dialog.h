#pragma once

#include "services/save_outcome.h"
#include "ui/widgets/labeled_field.h"

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class SaveGuard;

// The shop expense entry: a description and an amount, posted to /api/sales as a sale record of
// type "expense". It stays open with its inputs while the checks fail or the server refuses, and
// closes once the expense was taken or kept in the write queue (saved reports which).
class ExpenseDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExpenseDialog(QWidget* parent = nullptr);

    QLineEdit* descriptionField() const { return m_description; }
    QLineEdit* amountField() const { return m_amount; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* descriptionError() const { return m_descriptionError; }
    QLabel* amountError() const { return m_amountError; }
    QLabel* formError() const { return m_formError; }

    QCoro::Task<> save();

signals:
    // The expense was sent (or kept in the write queue); the dialog closes after this.
    void saved(const SaveFeedback& feedback);
    // A press of save ended, whatever became of it (tests wait for it).
    void saveFinished();

private:
    QLineEdit* m_description = nullptr;
    QLineEdit* m_amount = nullptr;
    FieldErrorLine* m_descriptionError = nullptr;
    FieldErrorLine* m_amountError = nullptr;
    FieldErrorLine* m_formError = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    SaveGuard* m_guard = nullptr;
};
