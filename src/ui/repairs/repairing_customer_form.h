#pragma once

#include "models/repair_order.h"

#include <QCoroTask>
#include <QHash>
#include <QWidget>
#include <optional>

class FormSection;
class FormTextField;
class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class SaveGuard;
class TextCell;

// The repair job form: the customer (name, WhatsApp number, what is to be repaired) and the
// payment (total, advance, the balance it works out, the job and delivery dates) under the serial
// the backend hands out. A new job resets the form after its save and shows the next serial; an
// edit reports `editSaved` once the change was sent or kept in the write queue, or refused because
// the job changed after the edit read it (the list then loads it again).
class RepairingCustomerForm : public QWidget {
    Q_OBJECT
public:
    explicit RepairingCustomerForm(repair::FormInputs inputs = {}, QWidget* parent = nullptr);

    bool isEdit() const { return m_inputs.isEdit; }
    // The serial shown in the chip (without "R-"); none while it loads or when there is none.
    std::optional<QString> shownSerial() const { return m_serial; }
    bool isLoadingSerial() const { return m_loadingSerial; }
    bool isSaving() const;
    QString date() const { return m_date; }
    QString dueDate() const { return m_dueDate; }
    QString balanceText() const;
    QLabel* serialChip() const;
    FormTextField* field(const QString& name) const; // name, whatsapp, total, advance, balance, date, due_date
    QPlainTextEdit* remarksEdit() const { return m_remarksEdit; }
    QPushButton* submitButton() const { return m_submit; }
    repair::ScreenSize sizeClass() const { return m_size; }

    QCoro::Task<> _submitForm();

signals:
    void editSaved();
    // After every end of a save, and for a new job once the next serial shows (tests wait for it).
    void saveFinished();
    void serialLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _loadSerial();
    QCoro::Task<> _selectDate(bool isDueDate);
    void applySizeClass();
    void updateSerialChip();
    void resetAfterNewJob();
    repair::FormFields currentFields() const;

    repair::FormInputs m_inputs;
    TextCell* m_name;
    TextCell* m_whatsapp;
    TextCell* m_remarks;
    TextCell* m_total;
    TextCell* m_advance;
    TextCell* m_balance;
    TextCell* m_dateCell;
    TextCell* m_dueDateCell;
    QString m_date;
    QString m_dueDate;
    std::optional<QString> m_serial;
    // The provisional serial shown while the counter cannot be asked, handed to the next save.
    std::optional<QString> m_provisionalSerial;
    bool m_loadingSerial = true;
    bool m_serialStarted = false;
    repair::ScreenSize m_size = repair::ScreenSize::Large;

    FormSection* m_customerCard = nullptr;
    FormSection* m_paymentCard = nullptr;
    QBoxLayout* m_amountsRow = nullptr;
    QBoxLayout* m_datesRow = nullptr;
    QHash<QString, FormTextField*> m_fields;
    QPlainTextEdit* m_remarksEdit = nullptr;
    QPushButton* m_submit = nullptr;
    SaveGuard* m_guard = nullptr;
};
