#pragma once

#include "core/json.h"
#include "ui/widgets/card_dialog.h"

#include <QPointer>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SaveGuard;
class VendorLedgerScreen;

// The entry dialog of a vendor ledger: a new bill ("Purchase") or payment ("Payment") for the
// screen's vendor. A click beside it does not close it; while it saves, both buttons wait. A
// saved or queued entry closes it, moves the screen's balance and reloads page 1; a refused
// one keeps it open as typed.
class LedgerEntryDialog : public CardDialog {
    Q_OBJECT
public:
    LedgerEntryDialog(VendorLedgerScreen* screen, const QString& type);

    QString type() const { return m_type; }
    QLineEdit* amountField() const { return m_amount; }
    QLineEdit* trackingField() const { return m_tracking; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* cancelButton() const { return m_cancel; }

    QCoro::Task<> save();

private:
    QPointer<VendorLedgerScreen> m_screen;
    QString m_type;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_tracking = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
    SaveGuard* m_guard = nullptr;
};

// One ledger entry as the table holds it; closes with a click beside it or its button.
class LedgerEntryDetailsDialog : public CardDialog {
    Q_OBJECT
public:
    LedgerEntryDetailsDialog(QWidget* context, const Json& entry);
};
