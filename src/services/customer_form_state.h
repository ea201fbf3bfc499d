#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "core/text_cell.h"
#include "models/frame_model.h"
#include "models/lens_model.h"
#include "models/prescription_order.h"
#include "services/order_save.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <vector>

// Everything the glasses order form holds (`_CustomerFormState`), and what it does without
// widgets: loading the stock, the earlier orders, the vendors and the serial, filling itself from
// a stored order, copying an earlier order's particulars, the amounts, the pairs of glasses, the
// reset and the order record it would save. The prescription values live in the program-wide
// eye table (EyeDataTable), which every form opens in its reset state. `changed` asks the view to
// rebuild; the text cells notify their fields themselves.
class CustomerFormState : public QObject {
    Q_OBJECT
public:
    struct Options {
        std::optional<Json> existingData; // the stored order to edit
        QString customerId;
        bool isEdit = false;
    };
    enum class Side { Right, Left };

    explicit CustomerFormState(Options options, QObject* parent = nullptr);

    // Starts the vendor loader and the start sequence, neither awaited (`initState`).
    void start();
    QCoro::Task<> initialize();
    QCoro::Task<> loadVendors();
    QCoro::Task<> fetchFrames();
    QCoro::Task<> fetchLenses();
    QCoro::Task<> fetchRecentCustomers();
    QCoro::Task<> loadNextSerial();
    // The lab's ledger entry of the order being edited, in the chosen vendor's ledger; its cost
    // fills an empty lab cost field.
    QCoro::Task<> loadLabEntry();

    void loadExistingData(const Json& record);
    void fillCustomerSpecificData(const Json& record);
    void resetForm();

    void calculateBalance();
    void updateTotalFromInventory();
    // nullopt when the pair was added, else the message to show.
    std::optional<QString> addGlassesToCurrentOrder();
    void removeGlassesFromOrder(int index);

    // Picker reports: the custom flag first, the chosen record second.
    void onFrameCustomChanged(bool custom);
    void onFrameSelected(const std::optional<FrameModel>& frame);
    void onLensCustomChanged(Side side, bool custom);
    void onLensSelected(Side side, const std::optional<LensModel>& lens);

    void setDiscountPercentMode(bool percent);
    void setGender(const QString& gender);
    void setPaymentType(const QString& type);
    void setDueDate(const QString& dueDate);
    void setFulfillmentMode(const QString& mode);
    void setOutsourced(bool on);
    // Chooses a vendor by its record (`id` and `name` as texts), or none.
    void chooseVendor(const std::optional<Json>& vendor);
    void setSaving(bool saving);
    // The serial a new order took when it was saved (shown until the next one is peeked).
    void setSerial(const std::optional<QString>& serial);
    // The provisional serial the form shows (set aside when the backend could not be asked),
    // handed to the save once: the order takes it when the backend still cannot give one.
    std::optional<QString> takeProvisionalSerial();
    void setDateOfBirth(const QDate& birth, const QDate& today);

    // The order as the save would send it (without the save's serial steps). nullopt, with the
    // reason in *error, when the age is not a whole number. An edit sends back the stored serial,
    // status and any date it cannot read exactly as stored; a completed order's balance is 0.
    std::optional<Json> buildRecord(const QDateTime& now, QString* error = nullptr) const;
    PairSelection currentSelection() const;

    // The form's text fields.
    TextCell nameController, whatsappController, contactController, ageController, dobController,
        remarksController, doctorController;
    TextCell totalController, netTotalController, discountController, advanceController, balanceController;
    TextCell customFrameController, customLensRightController, customLensLeftController;
    TextCell deliveryAddressController, vendorNameController, labCostController;

    const Options& options() const { return m_options; }
    bool isEditingStored() const { return m_options.isEdit && m_options.existingData.has_value(); }
    int selectorGeneration() const { return m_selectorGeneration; }
    bool isDiscountPercent() const { return m_isDiscountPercent; }
    double discountPercent() const { return m_discountPercent; }
    const QString& gender() const { return m_gender; }
    const QString& paymentType() const { return m_paymentType; }
    const QString& date() const { return m_date; }
    const QString& dueDate() const { return m_dueDate; }
    const QString& fulfillmentMode() const { return m_fulfillmentMode; }
    bool isOutsourced() const { return m_isOutsourced; }
    const std::vector<FrameModel>& frames() const { return m_frames; }
    const std::vector<LensModel>& lenses() const { return m_lenses; }
    // Why the stock lenses could not be loaded (offline with nothing kept, a failure); none once
    // they were.
    const std::optional<NotLoaded>& lensesNotLoaded() const { return m_lensesNotLoaded; }
    const std::optional<FrameModel>& selectedFrame() const { return m_selectedFrame; }
    const std::optional<LensModel>& selectedLens(Side side) const {
        return side == Side::Right ? m_selectedLensRight : m_selectedLensLeft;
    }
    bool isCustomFrame() const { return m_isCustomFrame; }
    bool isCustomLens(Side side) const { return side == Side::Right ? m_isCustomLensRight : m_isCustomLensLeft; }
    TextCell& customLensController(Side side) {
        return side == Side::Right ? customLensRightController : customLensLeftController;
    }
    const std::vector<OrderPairEntry>& currentOrderGlasses() const { return m_currentOrderGlasses; }
    bool isSaving() const { return m_isSaving; }
    const std::optional<QString>& serial() const { return m_serial; }
    const std::optional<FrameModel>& originalFrame() const { return m_originalFrame; }
    const std::optional<LensModel>& originalLens(Side side) const {
        return side == Side::Right ? m_originalLensRight : m_originalLensLeft;
    }
    bool originalIsCustomFrame() const { return m_originalIsCustomFrame; }
    bool originalIsCustomLens(Side side) const {
        return side == Side::Right ? m_originalIsCustomLensRight : m_originalIsCustomLensLeft;
    }
    const std::vector<Json>& vendors() const { return m_vendors; }
    // Why the vendors could not be loaded (offline with nothing kept, a failure); none once they
    // were.
    const std::optional<NotLoaded>& vendorsNotLoaded() const { return m_vendorsNotLoaded; }
    const std::optional<QString>& selectedVendorId() const { return m_selectedVendorId; }
    // What loadLabEntry found (Failed until it has answered).
    const ordersave::LabEntry& labEntry() const { return m_labEntry; }
    const std::vector<Json>& recentCustomers() const { return m_recentCustomers; }
    bool isInitialized() const { return m_isInitialized; }
    // An order of several pairs loaded for editing whose pairs were not changed since.
    bool keepsStoredPairs() const { return m_storedPairs.has_value(); }
    // The status an edit sends back: the stored order's own ("pending" when it has none). A
    // completed order keeps a balance of 0.
    const QString& storedStatus() const { return m_storedStatus; }
    bool isStoredCompleted() const { return m_storedCompleted; }

signals:
    void changed();

private:
    void setTotalQuietly(qint64 total);
    // An outsourced order loaded for editing names its vendor only by `vendor_name`: once both the
    // order and the vendors are in, the vendor of that name is the chosen one, as if picked.
    void adoptStoredVendor();

    Options m_options;
    int m_selectorGeneration = 0;
    bool m_isDiscountPercent = false;
    double m_discountPercent = 0;
    QString m_gender = QStringLiteral("Male");
    QString m_paymentType = QStringLiteral("Cash");
    QString m_date;
    QString m_dueDate;
    QString m_fulfillmentMode = QStringLiteral("Self-Collection");
    bool m_isOutsourced = false;
    std::vector<FrameModel> m_frames;
    std::vector<LensModel> m_lenses;
    std::optional<NotLoaded> m_lensesNotLoaded;
    std::optional<FrameModel> m_selectedFrame;
    std::optional<LensModel> m_selectedLensRight, m_selectedLensLeft;
    bool m_isCustomFrame = false, m_isCustomLensRight = false, m_isCustomLensLeft = false;
    std::vector<OrderPairEntry> m_currentOrderGlasses;
    bool m_isSaving = false;
    std::optional<QString> m_serial;
    std::optional<QString> m_provisionalSerial;
    std::optional<FrameModel> m_originalFrame;
    std::optional<LensModel> m_originalLensRight, m_originalLensLeft;
    bool m_originalIsCustomFrame = false, m_originalIsCustomLensRight = false, m_originalIsCustomLensLeft = false;
    std::vector<Json> m_vendors;
    std::optional<NotLoaded> m_vendorsNotLoaded;
    std::optional<QString> m_selectedVendorId;
    bool m_storedLoaded = false;
    ordersave::LabEntry m_labEntry;
    std::vector<Json> m_recentCustomers;
    bool m_isInitialized = false;
    // frame_id, frame_details, lens_id and lens_details of a stored order of several pairs, sent
    // back unchanged while its pairs are untouched.
    std::optional<Json> m_storedPairs;
    QString m_storedStatus = QStringLiteral("pending");
    bool m_storedCompleted = false;
};
