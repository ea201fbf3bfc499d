#pragma once

#include "models/contact_lens_item_cl.h"
#include "services/contact_lens_form.h"
#include "ui/widgets/form_save.h"
#include "ui/inventory/stock_entry_page.h"

#include <QCoroTask>
#include <QVariant>
#include <QWidget>
#include <optional>

class BusyLayer;
class LabeledField;
class PowerDropdown;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

enum class ContactLensFormMode { add, edit };

// One contact lens of the stock, added or edited: its optics, description, stock and prices,
// supplier and storage notes. The save hands the record to the sync service; the form then
// closes its route with true (sent or kept in the write queue). A refused or failed save keeps
// the form open with what was typed. The back arrow closes it with no result.
class ContactLensForm : public StockEntryPage {
    Q_OBJECT
public:
    ContactLensForm(ContactLensFormMode mode, const QString& recordId, std::optional<ContactLensItemCL> record,
                    QWidget* parent = nullptr);

    ContactLensFormMode mode() const { return m_mode; }
    QString recordId() const { return m_id; }
    // What the form holds at this moment.
    clform::FormValues values() const;
    bool isBusy() const { return m_busy; }
    bool isPrefilled() const { return m_prefilled; }

    QCoro::Task<> _handleSubmit();
    void _prefillIfEditing();
    QCoro::Task<> _showCoatingDialog();
    QCoro::Task<> _pickExpiryDate();

    // The controls, for the hosts' and tests' eyes.
    QComboBox* eyeSideBox() const;
    QComboBox* lensTypeBox() const;
    QComboBox* segmentBox() const;
    PowerDropdown* sphPicker() const { return m_sph; }
    PowerDropdown* cylPicker() const { return m_cyl; }
    PowerDropdown* addPicker() const { return m_add; }
    // "brand", "axis", "baseCurve", "diameter", "waterContent", "oxygenPermeability", "va", "color",
    // "material", "stockQuantity", "purchasePrice", "price", "storageLocation", "supplier",
    // "supplierContact".
    QLineEdit* field(const QString& name) const;
    QPlainTextEdit* notesField() const { return m_notes; }
    // The message under a field or picker ("lensType", "brand", "sph", "cyl", "stockQuantity", "price").
    QString fieldError(const QString& name) const;
    QPushButton* expiryButton() const { return m_expiry; }
    QPushButton* coatingsButton() const { return m_coatingsButton; }
    QList<QLabel*> coatingChips() const { return m_coatingChips; }
    QPushButton* saveButton() const { return m_save; }
    BusyLayer* busyLayer() const { return m_busyLayer; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildUi();
    void retranslate();
    void refresh();
    void setBusy(bool busy);
    void showErrors(const clform::FieldErrors& errors);
    QComboBox* picker(const QList<clform::Choice>& choices, const char* name);
    void showPick(QComboBox* box, const QList<clform::Choice>& choices, const std::optional<QString>& value);

    ContactLensFormMode m_mode;
    QString m_id;
    std::optional<ContactLensItemCL> m_record;
    // The picks; the typed texts live in their fields.
    clform::FormValues m_picks;
    bool m_busy = false;
    bool m_prefilled = false;
    bool m_prefillAsked = false;
    SaveGuard* m_saveGuard = nullptr;
    // Kept from a stored save until the form has closed: a second press would save it twice.
    SaveGuard::Hold m_keptSave;

    QList<QPair<QLabel*, const char*>> m_texts; // labels shown as a translated key
    LabeledField* m_eyeSide = nullptr;
    LabeledField* m_lensType = nullptr;
    LabeledField* m_segment = nullptr;
    LabeledField* m_brand = nullptr;
    PowerDropdown* m_sph = nullptr;
    PowerDropdown* m_cyl = nullptr;
    LabeledField* m_axis = nullptr;
    LabeledField* m_baseCurve = nullptr;
    LabeledField* m_diameter = nullptr;
    PowerDropdown* m_add = nullptr;
    LabeledField* m_water = nullptr;
    LabeledField* m_oxygen = nullptr;
    LabeledField* m_va = nullptr;
    LabeledField* m_color = nullptr;
    LabeledField* m_material = nullptr;
    LabeledField* m_expiryField = nullptr;
    QPushButton* m_expiry = nullptr;
    QLabel* m_coatingsLabel = nullptr;
    QPushButton* m_coatingsButton = nullptr;
    QHBoxLayout* m_chipRow = nullptr;
    QList<QLabel*> m_coatingChips;
    LabeledField* m_stock = nullptr;
    LabeledField* m_purchase = nullptr;
    LabeledField* m_price = nullptr;
    LabeledField* m_storage = nullptr;
    LabeledField* m_supplier = nullptr;
    LabeledField* m_contact = nullptr;
    QLabel* m_notesLabel = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    QPushButton* m_save = nullptr;
    BusyLayer* m_busyLayer = nullptr;
};

// The empty form under a new version-4 UUID, as the contact-lens list and the stock-control hub
// open it.
class AddContactLensPage : public QWidget {
    Q_OBJECT
public:
    explicit AddContactLensPage(QWidget* parent = nullptr);
    ContactLensForm* form() const { return m_form; }

private:
    ContactLensForm* m_form = nullptr;
};

// The form for one stored contact lens.
class EditContactLensPage : public QWidget {
    Q_OBJECT
public:
    explicit EditContactLensPage(const ContactLensItemCL& record, QWidget* parent = nullptr);
    ContactLensForm* form() const { return m_form; }

private:
    ContactLensForm* m_form = nullptr;
};
