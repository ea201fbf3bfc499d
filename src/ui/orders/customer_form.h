#pragma once

#include "core/json.h"
#include "core/text_cell.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class CustomerFormState;
class EyeCard;
class FormSection;
class FormTextField;
class FrameSelector;
class GenderSelector;
class LabeledField;
class LensSelector;
class LoadingButtonHandle;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class SuggestionPopup;

// The glasses order form (`CustomerForm`): two columns, each scrolling on its own. The left holds
// the customer and the prescription, the right the frame and lenses, fulfilment and outsourcing,
// payment and the two buttons. Its state is a CustomerFormState; the view follows it.
class CustomerForm : public QWidget {
    Q_OBJECT
public:
    CustomerForm(std::optional<Json> existingData, QString customerId, std::function<void()> onSaved, bool isEdit,
                 QWidget* parent = nullptr);
    ~CustomerForm() override;

    CustomerFormState* state() const { return m_state; }
    // Runs every field's check and shows the messages; true when all passed.
    bool validate();
    // The save (`_submitForm`): the checks, then the order with its serial, ledger entry, advance
    // sale or stock corrections (ordersave::saveOrder), `onSaved`, for a new order the reset, the
    // next serial and the receipt message (sent through the gateway, or offered with the chat
    // link), then the order's detail view. An edit ends with `onSaved` (its screen closes).
    QCoro::Task<> _submitForm();
    // Opens the customer detail view of the saved order on a new route while the form is shown.
    void navigateToReceipt(const Json& record);
    // The form's chat link with the message typed in; a failure shows as a red message.
    bool launchWhatsApp(const QString& phone, const QString& message);

    // Parts a test reaches by looking.
    bool isShowingProgress() const;
    FrameSelector* frameSelector() const { return m_frame; }
    LensSelector* lensSelector(bool right) const { return right ? m_lensRight : m_lensLeft; }
    QLineEdit* nameEdit() const;
    SuggestionPopup* namePopup() const { return m_namePopup; }
    QLineEdit* vendorEdit() const { return m_vendorEdit; }
    SuggestionPopup* vendorPopup() const { return m_vendorPopup; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* resetButton() const { return m_reset; }
    QLabel* netTotalLine() const { return m_netLine; }

private:
    void buildForm();
    QWidget* buildLeftColumn();
    QWidget* buildRightColumn();
    void scheduleRefresh();
    void refresh();
    void rebuildPickers();
    void showNameSuggestions(const std::vector<Json>& orders);
    void showVendorOptions();
    void pickDob();
    void pickDueDate();
    void showError(const QString& message);
    // Takes away the messages of the field checks (after the reset of a saved order).
    void clearFieldMessages();

    CustomerFormState* m_state;
    std::function<void()> m_onSaved;
    bool m_refreshQueued = false;
    int m_builtGeneration = -1;
    bool m_pickersHaveStock = false;
    quint64 m_nameSearch = 0;

    QStackedWidget* m_stack = nullptr;
    FormSection* m_customerSection = nullptr;
    FormTextField* m_name = nullptr;
    SuggestionPopup* m_namePopup = nullptr;
    FormTextField* m_whatsapp = nullptr;
    GenderSelector* m_gender = nullptr;
    EyeCard* m_rightEye = nullptr;
    EyeCard* m_leftEye = nullptr;
    QWidget* m_beforePickers = nullptr;
    QPushButton* m_addPair = nullptr;
    QVBoxLayout* m_pickerBox = nullptr;
    FrameSelector* m_frame = nullptr;
    LensSelector* m_lensRight = nullptr;
    LensSelector* m_lensLeft = nullptr;
    QWidget* m_pairsBlock = nullptr;
    QVBoxLayout* m_pairsRows = nullptr;
    QLabel* m_pairsCount = nullptr;
    QComboBox* m_fulfillment = nullptr;
    FormTextField* m_address = nullptr;
    QFrame* m_switchRow = nullptr;
    QCheckBox* m_outsourced = nullptr;
    QWidget* m_outsourceBlock = nullptr;
    QLineEdit* m_vendorEdit = nullptr;
    LabeledField* m_vendorField = nullptr;
    SuggestionPopup* m_vendorPopup = nullptr;
    FormTextField* m_labCost = nullptr;
    LabeledField* m_discountField = nullptr;
    QLineEdit* m_discountEdit = nullptr;
    QPushButton* m_chipAmount = nullptr;
    QPushButton* m_chipPercent = nullptr;
    QLabel* m_netLine = nullptr;
    QLabel* m_balanceValue = nullptr;
    QComboBox* m_paymentType = nullptr;
    TextCell m_dueDateCell;
    QPushButton* m_reset = nullptr;
    QPushButton* m_save = nullptr;
};
