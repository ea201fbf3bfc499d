#include "services/customer_form_state.h"

#include "core/api_service.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "models/customer_item.h"
#include "models/eye_data.h"
#include "services/customer_form_helpers.h"
#include "services/customer_service.h"
#include "services/provisional_serial.h"
#include "services/vendor_service.h"

#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace {

const QString kFormDateTime = QStringLiteral("dd/MM/yyyy HH:mm");

std::optional<QString> storedUserId() {
    const auto id = Preferences::instance().getString(QLatin1String(prefkeys::userId));
    if (!id || id->isEmpty()) return std::nullopt;
    return id;
}

QString wholeText(double v) {
    return QString::number(static_cast<qint64>(v));
}

// The rows of a stock list answer: the body when it is a list, else its `data`.
const Json* stockRows(const Json& body) {
    if (body.is_array()) return &body;
    const Json* data = json::member(body, "data");
    return data && data->is_array() ? data : nullptr;
}

QString stockPath(const char* path) {
    const QString userId = storedUserId().value_or(QString());
    return QString::fromLatin1(path) + QStringLiteral("?user_id=") + QString::fromUtf8(QUrl::toPercentEncoding(userId));
}

// A stock list whole, for the pickers. The backend answers its largest page at most: while fewer
// rows than its total have come, the next page is asked for, and its rows are gathered in the
// first answer. A page that fails is answered in place of them all.
QCoro::Task<ApiResponse> wholeStockList(const char* path) {
    auto request = ApiService::instance().get(stockPath(path));
    ApiResponse first = co_await std::move(request);
    if (!first.ok() || !first.data.is_object() || !first.data.contains("data") || !first.data["data"].is_array())
        co_return first;
    const Json* reported = json::member(first.data, "total");
    const qint64 total = reported && reported->is_number() ? reported->get<qint64>() : 0;
    Json& rows = first.data["data"];
    std::size_t got = rows.size();
    for (int page = 2; got > 0 && qint64(rows.size()) < total; ++page) {
        auto more = ApiService::instance().get(stockPath(path) + QStringLiteral("&page=") + QString::number(page));
        ApiResponse next = co_await std::move(more);
        if (!next.ok()) co_return next;
        const Json* nextRows = stockRows(next.data);
        got = nextRows ? nextRows->size() : 0;
        if (nextRows)
            for (const Json& row : *nextRows) rows.push_back(row);
    }
    co_return first;
}

} // namespace

CustomerFormState::CustomerFormState(Options options, QObject* parent) : QObject(parent), m_options(std::move(options)) {
    const QDateTime now = seams::clock().now();
    m_date = now.toString(kFormDateTime);
    m_dueDate = now.addSecs(172800).toString(kFormDateTime);
    // The eye table is shared by every form and outlives them: each form starts from its empty
    // state, so no value of an earlier order can reach this one.
    eyeDataControllers().reset();
}

void CustomerFormState::start() {
    // Neither is awaited: each finishes on its own and checks that the form still exists.
    loadVendors();
    initialize();
}

QCoro::Task<> CustomerFormState::initialize() {
    QPointer<CustomerFormState> self(this);
    QCoro::Task<> frames = fetchFrames();
    QCoro::Task<> lenses = fetchLenses();
    QCoro::Task<> recent = fetchRecentCustomers();
    co_await std::move(frames);
    co_await std::move(lenses);
    co_await std::move(recent);
    if (!self) co_return;
    if (!isEditingStored()) {
        m_serial.reset();
        QCoro::Task<> peek = loadNextSerial();
        co_await std::move(peek);
        if (!self) co_return;
    } else {
        loadExistingData(*m_options.existingData);
    }
    m_isInitialized = true;
    emit changed();
}

QCoro::Task<> CustomerFormState::fetchFrames() {
    QPointer<CustomerFormState> self(this);
    QCoro::Task<ApiResponse> request = wholeStockList("/api/inventory/frames");
    const ApiResponse answer = co_await std::move(request);
    if (!self) co_return;
    const Json* rows = answer.ok() ? stockRows(answer.data) : nullptr;
    if (!answer.ok()) {
        logLine(lcApi, QStringLiteral("❌ Error loading frames: ") + answer.errorText);
        co_return;
    }
    std::vector<FrameModel> frames;
    if (rows)
        for (const Json& row : *rows) frames.push_back(FrameModel::fromJson(row));
    m_frames = std::move(frames);
    emit changed();
}

QCoro::Task<> CustomerFormState::fetchLenses() {
    QPointer<CustomerFormState> self(this);
    QCoro::Task<ApiResponse> request = wholeStockList("/api/inventory/lens");
    const ApiResponse answer = co_await std::move(request);
    if (!self) co_return;
    if (!answer.ok()) logLine(lcApi, QStringLiteral("❌ Error loading lenses: ") + answer.errorText);
    m_lensesNotLoaded = answer.notLoaded();
    if (!m_lensesNotLoaded && !answer.ok()) m_lensesNotLoaded = NotLoaded::failed(answer.errorText);
    if (m_lensesNotLoaded) {
        emit changed();
        co_return;
    }
    const Json* rows = stockRows(answer.data);
    std::vector<LensModel> lenses;
    if (rows)
        for (const Json& row : *rows) lenses.push_back(LensModel::fromJson(row, json::text(row, "id")));
    m_lenses = std::move(lenses);
    emit changed();
}

QCoro::Task<> CustomerFormState::fetchRecentCustomers() {
    QPointer<CustomerFormState> self(this);
    QCoro::Task<std::vector<Json>> search = CustomerFormHelpers::searchCustomers(QString());
    std::vector<Json> found = co_await std::move(search);
    if (!self) co_return;
    m_recentCustomers = std::move(found);
    emit changed();
}

QCoro::Task<> CustomerFormState::loadVendors() {
    QPointer<CustomerFormState> self(this);
    const auto userId = storedUserId();
    if (!userId) co_return;
    QCoro::Task<VendorPage> fetch = VendorService::fetchVendors(1000, *userId, 1, QString());
    const VendorPage page = co_await std::move(fetch);
    if (!self) co_return;
    if (!page.ok()) {
        logLine(lcApi, QStringLiteral("Failed to load vendors: ") + page.error);
        // The vendor search says so rather than offer no vendor.
        m_vendorsNotLoaded = page.notLoaded ? *page.notLoaded : NotLoaded::failed(page.error);
        emit changed();
        co_return;
    }
    m_vendorsNotLoaded.reset();
    std::vector<Json> vendors;
    for (const Json& v : page.items)
        if (v.is_object()) vendors.push_back(v);
    m_vendors = std::move(vendors);
    emit changed();
    adoptStoredVendor();
}

void CustomerFormState::adoptStoredVendor() {
    if (!m_storedLoaded || !m_isOutsourced || m_selectedVendorId) return;
    const QString name = vendorNameController.trimmed();
    if (name.isEmpty()) return;
    for (const Json& v : m_vendors) {
        if (json::text(v, "name").trimmed() != name) continue;
        m_selectedVendorId = json::text(v, "id");
        emit changed();
        loadLabEntry();
        return;
    }
}

QCoro::Task<> CustomerFormState::loadLabEntry() {
    QPointer<CustomerFormState> self(this);
    if (!m_selectedVendorId || !m_serial || m_serial->isEmpty()) co_return;
    auto finding = ordersave::findLabEntry(*m_selectedVendorId, *m_serial);
    const ordersave::LabEntry entry = co_await std::move(finding);
    if (!self) co_return;
    m_labEntry = entry;
    if (entry.lookup == ordersave::LabEntry::Lookup::Found && labCostController.trimmed().isEmpty())
        labCostController.setText(ordersave::labCostText(entry.amount));
    emit changed();
}

QCoro::Task<> CustomerFormState::loadNextSerial() {
    QPointer<CustomerFormState> self(this);
    const auto userId = storedUserId();
    if (!userId) co_return;
    Json params = Json::object();
    params["user_id"] = json::toStd(*userId);
    QCoro::Task<ApiResponse> request = ApiService::instance().get(QStringLiteral("/api/serial/peek"), params);
    const ApiResponse answer = co_await std::move(request);
    if (!self) co_return;
    if (!answer.ok() || !answer.fromServer()) {
        // Without the backend (or with the serial it gave some earlier time, from the read
        // cache) the order cannot take a serial of the shop's counter: it takes a provisional
        // one, and the form shows that one, set aside now.
        if (!m_provisionalSerial || m_serial != m_provisionalSerial) m_provisionalSerial = provisionalOrderSerial();
        m_serial = m_provisionalSerial;
        emit changed();
        co_return;
    }
    if (!answer.data.is_object()) co_return;
    m_provisionalSerial.reset();
    const Json* next = json::member(answer.data, "nextSerial");
    if (next && next->is_string())
        m_serial = json::valueText(*next);
    else
        m_serial.reset();
    emit changed();
}

void CustomerFormState::loadExistingData(const Json& record) {
    const StoredOrder s = StoredOrder::read(record);
    m_serial = s.serial;
    // The status as stored, under the first of the names a status is kept under.
    m_storedStatus = QStringLiteral("pending");
    for (const char* key : {"status", "order_status", "fulfillment_status", "delivery_status"})
        if (const Json* v = json::member(record, key); v && !v->is_null()) {
            if (const QString text = json::valueText(*v); !text.trimmed().isEmpty()) m_storedStatus = text;
            break;
        }
    m_storedCompleted = CustomerItem::normaliseStatus(record) == QLatin1String("completed");
    nameController.setText(s.name);
    whatsappController.setText(s.whatsappNumber);
    contactController.setText(s.contactNumber);
    ageController.setText(s.age);
    remarksController.setText(s.remarks);
    doctorController.setText(s.referredByDoctor);

    totalController.setText(s.totalAmount ? wholeText(*s.totalAmount) : QString());
    advanceController.setText(s.advanceAmount ? wholeText(*s.advanceAmount) : QString());
    netTotalController.setText(wholeText(s.net));
    const double reduction = s.totalAmount.value_or(0) - s.net;
    discountController.setText(static_cast<qint64>(reduction) > 0 ? wholeText(reduction) : QString());
    m_isDiscountPercent = false;
    balanceController.setText(s.balance ? wholeText(*s.balance) : QString());

    m_gender = s.gender;
    m_paymentType = s.paymentMethod;
    if (s.date) m_date = *s.date;
    if (s.dueDate) m_dueDate = *s.dueDate;

    fillCustomerSpecificData(record);
    // Editing: the cells this order does not name are emptied, so nothing of the form's own
    // start values is saved with it.
    eyeDataControllers().apply(s.eyeData.value_or(EyeData()), true);

    const auto frameWithId = [this](const QString& id) -> std::optional<FrameModel> {
        for (const auto& f : m_frames)
            if (f.id == id) return f;
        return std::nullopt;
    };
    const auto lensWithId = [this](const QString& id) -> std::optional<LensModel> {
        for (const auto& l : m_lenses)
            if (l.id == id) return l;
        return std::nullopt;
    };
    const auto lensWithText = [this](const QString& text) -> std::optional<LensModel> {
        for (const auto& l : m_lenses)
            if (l.brand.value_or(QString()) + QStringLiteral(" (SPH: ") + l.sph + QStringLiteral(", CYL: ") + l.cyl +
                    QLatin1Char(')') ==
                text)
                return l;
        return std::nullopt;
    };

    m_currentOrderGlasses.clear();
    m_storedPairs.reset();
    m_selectedFrame.reset();
    m_selectedLensRight.reset();
    m_selectedLensLeft.reset();
    m_isCustomFrame = m_isCustomLensRight = m_isCustomLensLeft = false;
    customFrameController.clear();
    customLensRightController.clear();
    customLensLeftController.clear();

    if (s.isMultiPair) {
        // The pairs come back as a list; while nobody changes it, the save sends the four
        // stored members as they are. The stored total stays on the first pair.
        const QStringList frameIds = orderpairs::splitIds(s.frameId);
        const QStringList frameTexts = orderpairs::splitTexts(s.frameDetails.value_or(QString()));
        const QStringList lensIds = orderpairs::splitIds(json::valueText(s.storedLensId));
        const QStringList lensTexts = orderpairs::splitTexts(json::valueText(s.storedLensDetails));
        const qsizetype count = std::max({frameIds.size(), frameTexts.size(), (lensIds.size() + 1) / 2, lensTexts.size()});
        const auto idOrCustom = [](const QString& id) {
            const QString t = id.trimmed();
            return t.isEmpty() || t == QLatin1String("null") ? QStringLiteral("custom") : t;
        };
        for (qsizetype i = 0; i < count; ++i) {
            OrderPairEntry e;
            e.frameId = idOrCustom(frameIds.value(i));
            e.frameDetails = frameTexts.value(i).trimmed();
            e.rightLensId = idOrCustom(lensIds.value(2 * i));
            e.leftLensId = idOrCustom(lensIds.value(2 * i + 1));
            e.lensDetails = lensTexts.value(i).trimmed();
            e.price = i == 0 ? s.totalAmount.value_or(0) : 0;
            e.rawFrame = frameWithId(e.frameId);
            e.rawLensRight = lensWithId(e.rightLensId);
            e.rawLensLeft = lensWithId(e.leftLensId);
            e.isCustomFrame = !e.rawFrame;
            e.isCustomLensRight = !e.rawLensRight;
            e.isCustomLensLeft = !e.rawLensLeft;
            m_currentOrderGlasses.push_back(std::move(e));
        }
        Json stored = Json::object();
        stored["frame_id"] = s.storedFrameId;
        stored["frame_details"] = s.storedFrameDetails;
        stored["lens_id"] = s.storedLensId;
        stored["lens_details"] = s.storedLensDetails;
        m_storedPairs = std::move(stored);
    } else {
        const QString frameText = s.frameDetails.value_or(QString());
        if (!s.frameId.isEmpty() && !m_frames.empty()) {
            m_selectedFrame = frameWithId(s.frameId);
            if (!m_selectedFrame) {
                m_isCustomFrame = true;
                customFrameController.setText(frameText);
            }
        } else if (!frameText.trimmed().isEmpty()) {
            m_isCustomFrame = true;
            customFrameController.setText(frameText);
        }

        const auto loadLens = [&](const QString& id, const QString& text, std::optional<LensModel>& selected,
                                  bool& isCustom, TextCell& customText) {
            if (!id.isEmpty() && id != QLatin1String("null")) {
                selected = lensWithId(id);
                if (!selected) {
                    isCustom = true;
                    customText.setText(text);
                }
            } else if (!text.isEmpty()) {
                selected = lensWithText(text);
                if (!selected) {
                    isCustom = true;
                    customText.setText(text);
                }
            }
        };
        loadLens(s.rightLensId, s.rightLensText, m_selectedLensRight, m_isCustomLensRight, customLensRightController);
        loadLens(s.leftLensId, s.leftLensText, m_selectedLensLeft, m_isCustomLensLeft, customLensLeftController);
    }

    m_originalFrame = m_selectedFrame;
    m_originalLensRight = m_selectedLensRight;
    m_originalLensLeft = m_selectedLensLeft;
    m_originalIsCustomFrame = m_isCustomFrame;
    m_originalIsCustomLensRight = m_isCustomLensRight;
    m_originalIsCustomLensLeft = m_isCustomLensLeft;
    m_storedLoaded = true;
    adoptStoredVendor();

    if (m_options.isEdit && !totalController.isEmpty())
        calculateBalance();
    else
        updateTotalFromInventory();
    emit changed();
}

void CustomerFormState::fillCustomerSpecificData(const Json& record) {
    const StoredOrder s = StoredOrder::read(record);
    nameController.setText(s.name);
    whatsappController.setText(s.whatsappNumber);
    contactController.setText(s.contactNumber);
    ageController.setText(s.age);
    m_gender = s.gender;
    doctorController.setText(s.referredByDoctor);
    if (s.dob) dobController.setText(*s.dob);
    m_fulfillmentMode = s.fulfillmentMode;
    deliveryAddressController.setText(s.deliveryAddress);
    m_isOutsourced = s.isOutsourced;
    vendorNameController.setText(s.vendorName);
    if (s.eyeData) eyeDataControllers().apply(*s.eyeData, false);
    emit changed();
}

void CustomerFormState::resetForm() {
    for (TextCell* cell :
         {&nameController, &whatsappController, &contactController, &ageController, &dobController, &remarksController,
          &totalController, &netTotalController, &discountController, &advanceController, &balanceController,
          &customFrameController, &customLensRightController, &customLensLeftController, &doctorController,
          &deliveryAddressController, &vendorNameController, &labCostController})
        cell->clear();
    m_isDiscountPercent = false;
    m_discountPercent = 0;
    m_fulfillmentMode = QStringLiteral("Self-Collection");
    m_isOutsourced = false;
    m_selectedVendorId.reset();
    eyeDataControllers().reset();
    m_selectedFrame.reset();
    m_selectedLensRight.reset();
    m_selectedLensLeft.reset();
    m_isCustomFrame = m_isCustomLensRight = m_isCustomLensLeft = false;
    // The pickers start afresh: their fields show no frame or lens of the order before.
    ++m_selectorGeneration;
    m_currentOrderGlasses.clear();
    m_storedPairs.reset();
    emit changed();
}

void CustomerFormState::calculateBalance() {
    const auto b = orderamounts::calculate(totalController.text(), discountController.text(), advanceController.text(),
                                           m_isDiscountPercent);
    netTotalController.setText(QString::number(b.net));
    // A completed order has been paid in full: its balance stays 0 whatever is edited.
    balanceController.setText(QString::number(m_storedCompleted ? 0 : b.balance));
    m_discountPercent = b.discountPercent;
    emit changed();
}

void CustomerFormState::setTotalQuietly(qint64 total) {
    totalController.setText(QString::number(total));
}

void CustomerFormState::updateTotalFromInventory() {
    const double frame = m_selectedFrame && !m_isCustomFrame ? m_selectedFrame->sellingPrice : 0;
    const double right = m_selectedLensRight && !m_isCustomLensRight ? m_selectedLensRight->price.value_or(0) : 0;
    const double left = m_selectedLensLeft && !m_isCustomLensLeft ? m_selectedLensLeft->price.value_or(0) : 0;
    setTotalQuietly(orderamounts::totalFromStock(frame, right, left));
    calculateBalance();
}

PairSelection CustomerFormState::currentSelection() const {
    PairSelection s;
    s.frame = m_selectedFrame;
    s.isCustomFrame = m_isCustomFrame;
    s.customFrameText = customFrameController.text();
    s.lensRight = m_selectedLensRight;
    s.lensLeft = m_selectedLensLeft;
    s.isCustomLensRight = m_isCustomLensRight;
    s.isCustomLensLeft = m_isCustomLensLeft;
    s.customLensRightText = customLensRightController.text();
    s.customLensLeftText = customLensLeftController.text();
    return s;
}

std::optional<QString> CustomerFormState::addGlassesToCurrentOrder() {
    if (!m_selectedFrame && !m_isCustomFrame) return QStringLiteral("Please select or enter a frame first.");
    bool ok = false;
    double price = totalController.text().trimmed().toDouble(&ok);
    if (!ok) price = 0;
    m_currentOrderGlasses.push_back(OrderPairEntry::fromSelection(currentSelection(), price));
    m_storedPairs.reset();
    double sum = 0;
    for (const auto& p : m_currentOrderGlasses) sum += p.price;
    setTotalQuietly(static_cast<qint64>(sum));
    calculateBalance();
    m_selectedFrame.reset();
    m_selectedLensRight.reset();
    m_selectedLensLeft.reset();
    customFrameController.clear();
    customLensRightController.clear();
    customLensLeftController.clear();
    ++m_selectorGeneration;
    emit changed();
    return std::nullopt;
}

void CustomerFormState::removeGlassesFromOrder(int index) {
    if (index < 0 || index >= int(m_currentOrderGlasses.size())) return;
    m_currentOrderGlasses.erase(m_currentOrderGlasses.begin() + index);
    m_storedPairs.reset();
    double sum = 0;
    for (const auto& p : m_currentOrderGlasses) sum += p.price;
    setTotalQuietly(static_cast<qint64>(sum));
    calculateBalance();
}

void CustomerFormState::onFrameCustomChanged(bool custom) {
    m_isCustomFrame = custom;
    if (custom) m_selectedFrame.reset();
    updateTotalFromInventory();
}

void CustomerFormState::onFrameSelected(const std::optional<FrameModel>& frame) {
    m_selectedFrame = frame;
    updateTotalFromInventory();
}

void CustomerFormState::onLensCustomChanged(Side side, bool custom) {
    (side == Side::Right ? m_isCustomLensRight : m_isCustomLensLeft) = custom;
    if (custom) (side == Side::Right ? m_selectedLensRight : m_selectedLensLeft).reset();
    updateTotalFromInventory();
}

void CustomerFormState::onLensSelected(Side side, const std::optional<LensModel>& lens) {
    (side == Side::Right ? m_selectedLensRight : m_selectedLensLeft) = lens;
    updateTotalFromInventory();
}

void CustomerFormState::setDiscountPercentMode(bool percent) {
    if (percent == m_isDiscountPercent) return;
    m_isDiscountPercent = percent;
    calculateBalance();
}

void CustomerFormState::setGender(const QString& gender) {
    m_gender = gender;
    emit changed();
}

void CustomerFormState::setPaymentType(const QString& type) {
    m_paymentType = type;
    emit changed();
}

void CustomerFormState::setDueDate(const QString& dueDate) {
    m_dueDate = dueDate;
    emit changed();
}

void CustomerFormState::setFulfillmentMode(const QString& mode) {
    m_fulfillmentMode = mode;
    emit changed();
}

void CustomerFormState::setOutsourced(bool on) {
    m_isOutsourced = on;
    emit changed();
}

void CustomerFormState::chooseVendor(const std::optional<Json>& vendor) {
    if (vendor) {
        m_selectedVendorId = json::text(*vendor, "id");
        vendorNameController.setText(json::text(*vendor, "name"));
    } else {
        m_selectedVendorId.reset();
    }
    emit changed();
}

void CustomerFormState::setSaving(bool saving) {
    m_isSaving = saving;
    emit changed();
}

void CustomerFormState::setSerial(const std::optional<QString>& serial) {
    m_serial = serial;
    emit changed();
}

std::optional<QString> CustomerFormState::takeProvisionalSerial() {
    std::optional<QString> taken;
    if (m_provisionalSerial && m_serial == m_provisionalSerial) taken = m_provisionalSerial;
    m_provisionalSerial.reset();
    return taken;
}

void CustomerFormState::setDateOfBirth(const QDate& birth, const QDate& today) {
    dobController.setText(birth.toString(QStringLiteral("dd/MM/yyyy")));
    ageController.setText(QString::number(orderamounts::ageOn(birth, today)));
    emit changed();
}

std::optional<Json> CustomerFormState::buildRecord(const QDateTime& now, QString* error) const {
    PrescriptionOrder o;
    o.userId = storedUserId().value_or(QString());
    o.name = nameController.trimmed();
    const QString age = ageController.trimmed();
    if (!age.isEmpty()) {
        bool ok = false;
        const qint64 years = age.toLongLong(&ok);
        if (!ok) {
            if (error) *error = QStringLiteral("Invalid age: ") + age;
            return std::nullopt;
        }
        o.age = years;
    }
    const QDate birth = QDate::fromString(dobController.trimmed(), QStringLiteral("dd/MM/yyyy"));
    if (birth.isValid()) o.dob = birth.toString(QStringLiteral("yyyy-MM-dd"));
    o.gender = m_gender;
    o.contactNumber = contactController.trimmed();
    o.whatsappNumber = whatsappController.trimmed();
    o.paymentMethod = o.paymentType = m_paymentType;
    // An edit sends a stored date that does not read as a date back as it was stored, rather than
    // the moment of saving.
    const bool edit = isEditingStored();
    o.date = !edit ? orderamounts::toMysqlDateTime(now.toString(kFormDateTime), now)
             : orderamounts::readsAsFormDate(m_date) ? orderamounts::toMysqlDateTime(m_date, now)
                                                     : m_date;
    o.dueDate = edit && !orderamounts::readsAsFormDate(m_dueDate) ? m_dueDate : orderamounts::toMysqlDateTime(m_dueDate, now);
    if (edit) o.status = m_storedStatus;
    o.serial = m_serial;
    o.totalAmount = orderamounts::parseAmount(totalController.text());
    o.discount = netTotalController.trimmed().isEmpty() ? o.totalAmount
                                                        : orderamounts::parseAmount(netTotalController.text());
    o.advanceAmount = orderamounts::parseAmount(advanceController.text());
    o.balance = edit && m_storedCompleted ? 0 : o.discount - o.advanceAmount;
    const PairMembers pairs = orderpairs::pack(m_currentOrderGlasses, currentSelection());
    o.frameId = pairs.frameId;
    o.frameDetails = pairs.frameDetails;
    o.lensId = pairs.lensId;
    o.lensDetails = pairs.lensDetails;
    o.eyeData = eyeDataControllers().snapshot();
    o.remarks = remarksController.trimmed();
    o.fulfillmentMode = m_fulfillmentMode;
    o.deliveryAddress = deliveryAddressController.trimmed();
    o.isOutsourced = m_isOutsourced;
    o.vendorName = vendorNameController.trimmed();
    const QString doctor = doctorController.trimmed();
    if (!doctor.isEmpty()) o.referredByDoctor = doctor;
    Json record = o.toJson();
    if (edit) {
        const Json* stored = json::member(*m_options.existingData, "serial");
        record["serial"] = stored ? *stored : Json(nullptr);
        // The edit applies only over the order as it was read here.
        record["version"] = CustomerItem::versionRead(*m_options.existingData);
    }
    if (m_storedPairs)
        for (const char* key : {"frame_id", "frame_details", "lens_id", "lens_details"}) record[key] = (*m_storedPairs)[key];
    return record;
}
