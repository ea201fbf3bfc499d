/*
 * Builds the order entry form for customer, prescription, frame and lenses, delivery, outsourcing
 * and payment, and runs its save. The values live in a CustomerFormState and a shared eye table;
 * widgets write to these, and a change there queues one refresh() that redraws the form. The
 * constructor makes the state first, then the widgets bound to it, then the connections, and
 * starts the state last. Saving is a coroutine that checks the fields, awaits the save and the
 * receipt steps, and tests after each wait that the form still exists.
 */
#include "ui/orders/customer_form.h"

#include "core/localization.h"
#include "core/seams.h"
#include "models/eye_data.h"
#include "services/customer_form_helpers.h"
#include "services/customer_form_state.h"
#include "services/order_save.h"
#include "ui/customers/customer_screen_hooks.h"
#include "ui/orders/receipt_message_dialog.h"
#include "ui/shell/navigator.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/orders/eye_card.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "ui/shell/auth_widgets.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr FaIconData kDoctor{0xf0f0};
constexpr FaIconData kCake{0xf1fd};
constexpr FaIconData kNote{0xf249};
constexpr FaIconData kFactory{0xf275};
constexpr FaIconData kEdit{0xf044};

// A validator returns the message to show, or nullopt when the text passes. Blanks alone do not
// pass: "  " is trimmed to nothing and gives "Required".
std::optional<QString> required(const QString& text) {
    return text.trimmed().isEmpty() ? std::optional<QString>(QStringLiteral("Required")) : std::nullopt;
}

// Puts widgets side by side, each with its stretch. With stretches 2 and 1 the first gets about
// twice the width of the second; with 0 beside 1 it keeps to its own size and the other takes the
// spare width.
QWidget* row(std::initializer_list<std::pair<QWidget*, int>> parts) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(10);
    for (const auto& [part, stretch] : parts) l->addWidget(part, stretch);
    return w;
}

QScrollArea* customerFormScrolling(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    setSeeThroughContent(area, content);
    return area;
}

} // namespace

CustomerForm::CustomerForm(std::optional<Json> existingData, QString customerId, std::function<void()> onSaved,
                           bool isEdit, QWidget* parent)
    : QWidget(parent), m_onSaved(std::move(onSaved)) {
    setObjectName(QStringLiteral("customerForm"));
    // The state has to exist before buildForm(), which binds the fields to its text cells. As a
    // child of the form it is destroyed with it, which is why code after a co_await must check the
    // form before using the state.
    m_state = new CustomerFormState({std::move(existingData), std::move(customerId), isEdit}, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    auto* progressPage = new QWidget;
    auto* pl = new QVBoxLayout(progressPage);
    pl->addStretch();
    auto* progress = new QProgressBar;
    progress->setObjectName(QStringLiteral("formProgress"));
    // An empty range makes the bar a busy indicator without a percentage.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedSize(160, 8);
    pl->addWidget(progress, 0, Qt::AlignCenter);
    pl->addStretch();
    // The progress page must be added first: isShowingProgress() and refresh() rely on it being
    // index 0 and on the form page, added by buildForm(), being index 1.
    m_stack->addWidget(progressPage);
    layout->addWidget(m_stack);
    buildForm();

    connect(m_state, &CustomerFormState::changed, this, &CustomerForm::scheduleRefresh);
    EyeDataTable& table = eyeDataControllers();
    // The eye table is not part of the state, so its cells are connected one by one. The lens
    // pickers take the SPH and CYL texts as inputs and would keep old powers without this.
    for (int r = 0; r < eyedata::kRowCount; ++r)
        for (int c = 0; c < eyedata::kColumnCount; ++c)
            connect(table.cell(r, c), &TextCell::textChanged, this, &CustomerForm::scheduleRefresh);
    // The first refresh runs directly, so the pickers exist and the right page is in front before
    // the state starts. Later changes arrive through the queued refresh.
    refresh();
    m_state->start();
}

CustomerForm::~CustomerForm() = default;

bool CustomerForm::isShowingProgress() const {
    return m_stack->currentIndex() == 0;
}

QLineEdit* CustomerForm::nameEdit() const {
    return m_name->edit();
}

void CustomerForm::buildForm() {
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    columns->setContentsMargins(12, 12, 12, 12);
    columns->setSpacing(14);
    columns->addWidget(customerFormScrolling(buildLeftColumn()), 1);
    columns->addWidget(customerFormScrolling(buildRightColumn()), 1);
    m_stack->addWidget(page);
}

// Builds the customer and prescription sections. It also sets m_beforePickers, which
// rebuildPickers() needs for the tab order, so it has to run before the first refresh.
QWidget* CustomerForm::buildLeftColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(14);
    CustomerFormState* s = m_state;

    // Customer
    auto* customer = new QWidget;
    auto* cl = new QVBoxLayout(customer);
    cl->setContentsMargins(0, 0, 0, 0);
    m_name = buildTextField(&s->nameController, QStringLiteral("person_name"), fa::user, TextFieldOptions().checkedBy(required));
    m_name->setObjectName(QStringLiteral("nameField"));
    m_namePopup = new SuggestionPopup(m_name->edit());
    // The popup reports just a row number. The orders behind the rows are kept as JSON text in its
    // "orders" property, in row order, by showNameSuggestions(); a number outside that list or a
    // text that does not parse is ignored.
    connect(m_namePopup, &SuggestionPopup::chosen, this, [this](int index) {
        const auto& shown = m_namePopup->property("orders").value<QList<QVariant>>();
        if (index < 0 || index >= shown.size()) return;
        const auto order = json::parse(shown[index].toString());
        if (order) m_state->fillCustomerSpecificData(*order);
    });
    // textEdited fires for typing but not for setText(), so filling the name from a chosen order
    // starts no new search.
    connect(m_name->edit(), &QLineEdit::textEdited, this, [this](const QString& text) {
        // The number goes up before the test for empty text, so clearing the field also outdates a
        // running search. Typing "A" takes ticket 1 and deleting it ticket 2; when the answer for
        // 1 arrives it no longer matches and is dropped.
        const quint64 ticket = ++m_nameSearch;
        if (text.isEmpty()) return showNameSuggestions(m_state->recentCustomers());
        QPointer<CustomerForm> self(this);
        // The lambda takes its values as parameters, not captures: parameters are kept in the
        // coroutine's frame, while the closure object is gone at the end of this statement, long
        // before the search answers. The QPointer turns null if the form is destroyed meanwhile.
        [](QPointer<CustomerForm> self, QString text, quint64 ticket) -> QCoro::Task<> {
            QCoro::Task<std::vector<Json>> search = CustomerFormHelpers::searchCustomers(text);
            const std::vector<Json> found = co_await std::move(search);
            // Only the newest text's answer is shown.
            if (!self || ticket != self->m_nameSearch) co_return;
            self->showNameSuggestions(found);
        }(self, text, ticket);
    });
    cl->addWidget(m_name);
    // The earlier orders open over the form under the name, moving no field; with none to offer
    // there is no panel at all.
    m_namePopup->setShownWhenEmpty(false);
    m_whatsapp = buildTextField(&s->whatsappController, QStringLiteral("whatsapp_number"), fa::whatsapp,
                                TextFieldOptions::digits().checkedBy([](const QString& t) -> std::optional<QString> {
                                     if (t.trimmed().isEmpty()) return QStringLiteral("Please enter WhatsApp number");
                                     return std::nullopt;
                                 }));
    m_whatsapp->setObjectName(QStringLiteral("whatsappField"));
    auto* contact = buildTextField(&s->contactController, QStringLiteral("contact_number"), fa::phone, TextFieldOptions::digits());
    contact->setObjectName(QStringLiteral("contactField"));
    cl->addWidget(row({{m_whatsapp, 1}, {contact, 1}}));
    auto* doctor = buildTextField(&s->doctorController, QStringLiteral("referred_by_doctor_optional"), kDoctor);
    doctor->setObjectName(QStringLiteral("doctorField"));
    cl->addWidget(doctor);
    auto* framed = new QFrame;
    framed->setObjectName(QStringLiteral("personRow"));
    framed->setStyleSheet(QStringLiteral("#personRow { border:1px solid #e0e0e0; border-radius:8px; }"));
    auto* fl = new QHBoxLayout(framed);
    m_gender = new GenderSelector(s->gender(), [this](const QString& g) { m_state->setGender(g); });
    fl->addWidget(m_gender);
    // The birth date cannot be typed; a tap opens the picker, and pickDob() passes the chosen day
    // to the state.
    auto* dob = buildTextField(&s->dobController, QStringLiteral("DOB"), kCake, TextFieldOptions::tapOnly());
    dob->setObjectName(QStringLiteral("dobField"));
    connect(dob, &FormTextField::tapped, this, &CustomerForm::pickDob);
    fl->addWidget(dob, 1);
    auto* age = buildTextField(&s->ageController, QStringLiteral("Age"), std::nullopt, TextFieldOptions().withHint(trKey("years_hint")));
    age->setObjectName(QStringLiteral("ageField"));
    age->edit()->setAlignment(Qt::AlignCenter);
    age->edit()->setInputMethodHints(Qt::ImhDigitsOnly);
    age->setFixedWidth(90);
    fl->addWidget(age);
    cl->addWidget(framed);
    m_customerSection = buildSection(customer, QStringLiteral("customer_info"), s->serial());
    layout->addWidget(m_customerSection);

    // Prescription
    auto* vision = new QWidget;
    auto* vl = new QVBoxLayout(vision);
    vl->setContentsMargins(0, 0, 0, 0);
    const QStringList powers = CustomerFormHelpers::generateEyeValues();
    const QStringList va = CustomerFormHelpers::vaValues();
    const auto changed = [this] { scheduleRefresh(); };
    m_rightEye = new EyeCard(QStringLiteral("RIGHT EYE"), powers, powers, va, QStringLiteral("right_eye"), changed);
    m_rightEye->setObjectName(QStringLiteral("rightEyeCard"));
    // The left card alone gets a copy action, which takes the right eye's values over to the left.
    m_leftEye = new EyeCard(QStringLiteral("LEFT EYE"), powers, powers, va, QStringLiteral("left_eye"), changed,
                            [] { eyeDataControllers().copyRightToLeft(); });
    m_leftEye->setObjectName(QStringLiteral("leftEyeCard"));
    vl->addWidget(row({{m_rightEye, 1}, {m_leftEye, 1}}));
    EyeDataTable& table = eyeDataControllers();
    // The ADD row borrows the table's columns for the two eyes: its SPH cell holds the right eye's
    // addition and its CYL cell the left eye's. Code that reads or writes this row has to keep to
    // the same mapping.
    auto* addRight = eyeDropdownField(table.cell(QStringLiteral("ADD"), QStringLiteral("SPH")), powers,
                                      QStringLiteral("ADD (Right)"), true, changed);
    auto* addLeft = eyeDropdownField(table.cell(QStringLiteral("ADD"), QStringLiteral("CYL")), powers,
                                     QStringLiteral("ADD (Left)"), true, changed);
    addRight->setObjectName(QStringLiteral("addRightField"));
    addLeft->setObjectName(QStringLiteral("addLeftField"));
    vl->addWidget(row({{addRight, 1}, {addLeft, 1}}));
    // The IPD is a single value and sits in the SPH cell of its row.
    auto* ipd = new IpdCard(table.cell(QStringLiteral("IPD"), QStringLiteral("SPH")));
    // Remembered as the stop before the pickers, which are created later and have to be linked in
    // behind it.
    m_beforePickers = ipd->field();
    vl->addWidget(ipd);
    layout->addWidget(buildSection(vision, QStringLiteral("vision_eye_details")));
    layout->addStretch();
    return column;
}

// Builds the stock, fulfilment and payment sections and the buttons. The box for the pickers stays
// empty here, because they depend on the state's current inputs; rebuildPickers() fills it on the
// first refresh.
QWidget* CustomerForm::buildRightColumn() {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 6, 0);
    layout->setSpacing(14);
    CustomerFormState* s = m_state;

    // Frame and lenses
    auto* stock = new QWidget;
    auto* sl = new QVBoxLayout(stock);
    sl->setContentsMargins(0, 0, 0, 0);
    auto* heading = new QLabel;
    heading->setStyleSheet(QStringLiteral("font-weight:700; color:#37474f;"));
    onLanguageChanged(heading, [heading] { heading->setText(trKey("frame_selection")); });
    sl->addWidget(heading);
    auto* pickers = new QWidget;
    m_pickerBox = new QVBoxLayout(pickers);
    m_pickerBox->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(pickers);
    m_pairsBlock = new QWidget;
    m_pairsBlock->setObjectName(QStringLiteral("pairsBlock"));
    auto* pb = new QVBoxLayout(m_pairsBlock);
    pb->setContentsMargins(0, 0, 0, 0);
    auto* stackTitle = new QLabel(QStringLiteral("Current Order items Stack"));
    stackTitle->setStyleSheet(QStringLiteral("font-weight:700;"));
    m_pairsCount = new QLabel;
    m_pairsCount->setObjectName(QStringLiteral("pairsCount"));
    pb->addWidget(row({{stackTitle, 1}, {m_pairsCount, 0}}));
    auto* rows = new QWidget;
    m_pairsRows = new QVBoxLayout(rows);
    m_pairsRows->setContentsMargins(0, 0, 0, 0);
    pb->addWidget(rows);
    sl->addWidget(m_pairsBlock);
    auto* addPair = new QPushButton;
    m_addPair = addPair;
    addPair->setObjectName(QStringLiteral("addPairButton"));
    addPair->setIcon(FaIcon::toIcon(fa::cart, 14, Qt::white));
    addPair->setStyleSheet(QStringLiteral("QPushButton { background:#37474f; color:white; border-radius:6px; padding:8px; }"));
    onLanguageChanged(addPair, [addPair] { addPair->setText(mnemonicSafe(trKey("add_pair_to_bill"))); });
    connect(addPair, &QPushButton::clicked, this, [this] {
        // A returned text means the pair was not added, and is shown to the user.
        if (const auto error = m_state->addGlassesToCurrentOrder()) showError(*error);
    });
    sl->addWidget(addPair);
    auto* remarks = buildTextField(&s->remarksController, QStringLiteral("special_remarks_notes"), kNote);
    remarks->setObjectName(QStringLiteral("remarksField"));
    sl->addWidget(remarks);
    layout->addWidget(buildSection(stock, QStringLiteral("inventory_mapping")));

    // Fulfilment and outsourcing
    auto* fulfil = new QWidget;
    auto* ful = new QVBoxLayout(fulfil);
    ful->setContentsMargins(0, 0, 0, 0);
    m_fulfillment = new DropDown;
    m_fulfillment->setObjectName(QStringLiteral("fulfillmentMode"));
    // Each item carries the stored value as its data and gets its visible text from the language
    // handler. The state is given the data, so a change of language cannot alter what is saved.
    m_fulfillment->addItem(QString(), QStringLiteral("Self-Collection"));
    m_fulfillment->addItem(QString(), QStringLiteral("Delivery"));
    onLanguageChanged(m_fulfillment, [this] {
        m_fulfillment->setItemText(0, trKey("self_collection"));
        m_fulfillment->setItemText(1, trKey("delivery_courier"));
    });
    // activated fires for a user's choice but not for setCurrentIndex(), so refresh() can set the
    // box without writing back to the state.
    connect(m_fulfillment, &QComboBox::activated, this,
            [this](int i) { m_state->setFulfillmentMode(m_fulfillment->itemData(i).toString()); });
    ful->addWidget(new LabeledField(QStringLiteral("fulfillment_mode"), m_fulfillment));
    m_address = buildTextField(&s->deliveryAddressController, QStringLiteral("Complete Delivery Address"), fa::truck);
    m_address->setObjectName(QStringLiteral("addressField"));
    ful->addWidget(m_address);
    m_switchRow = new QFrame;
    m_switchRow->setObjectName(QStringLiteral("outsourceRow"));
    auto* sw = new QHBoxLayout(m_switchRow);
    auto* switchTexts = new QVBoxLayout();
    auto* switchTitle = new QLabel;
    switchTitle->setStyleSheet(QStringLiteral("font-weight:700;"));
    auto* switchSub = new QLabel;
    switchSub->setWordWrap(true);
    switchSub->setStyleSheet(QStringLiteral("color:#607d8b; font-size:11px;"));
    switchTexts->addWidget(switchTitle);
    switchTexts->addWidget(switchSub);
    sw->addLayout(switchTexts, 1);
    m_outsourced = new QCheckBox;
    m_outsourced->setObjectName(QStringLiteral("outsourceSwitch"));
    sw->addWidget(m_outsourced);
    onLanguageChanged(m_switchRow, [switchTitle, switchSub] {
        switchTitle->setText(trKey("outsource_to_vendor_lab"));
        switchSub->setText(trKey("enable_if_outsourced"));
    });
    // clicked, unlike toggled, is not emitted by setChecked(), so the refresh that mirrors the
    // state does not call setOutsourced() again.
    connect(m_outsourced, &QCheckBox::clicked, this, [this](bool on) { m_state->setOutsourced(on); });
    ful->addWidget(m_switchRow);
    m_outsourceBlock = new QWidget;
    m_outsourceBlock->setObjectName(QStringLiteral("outsourceBlock"));
    auto* ob = new QVBoxLayout(m_outsourceBlock);
    ob->setContentsMargins(0, 0, 0, 0);
    auto* notice = new QLabel;
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color:#e65100; font-size:11px;"));
    onLanguageChanged(notice, [notice] { notice->setText(trKey("vendor_bill_notice")); });
    ob->addWidget(notice);
    m_vendorEdit = new QLineEdit;
    m_vendorEdit->setObjectName(QStringLiteral("vendorField"));
    m_vendorEdit->addAction(FaIcon::toIcon(kFactory, 14, QColor(0x607d8b)), QLineEdit::LeadingPosition);
    m_vendorEdit->addAction(FaIcon::toIcon(fa::search, 14, QColor(0x607d8b)), QLineEdit::TrailingPosition);
    m_vendorField = new LabeledField(QStringLiteral("search_select_vendor"), m_vendorEdit);
    m_vendorPopup = new SuggestionPopup(m_vendorEdit, 350, 250);
    connect(m_vendorEdit, &QLineEdit::textEdited, this, [this] {
        // Once the name is edited, the vendor chosen before no longer matches the text. Dropping
        // it makes validate() ask for a new choice and prevents an order from being saved under a
        // vendor the field does not name.
        if (m_state->selectedVendorId()) m_state->chooseVendor(std::nullopt);
        showVendorOptions();
    });
    connect(m_vendorPopup, &SuggestionPopup::chosen, this, [this](int index) {
        const auto& names = m_vendorPopup->property("vendors").value<QList<QVariant>>();
        if (index < 0 || index >= names.size()) return;
        const auto vendor = json::parse(names[index].toString());
        if (!vendor) return;
        m_state->chooseVendor(*vendor);
        // setText() emits no textEdited, so the vendor just chosen is not dropped again by the
        // handler above. For the same reason the option list has to be renewed by hand.
        m_vendorEdit->setText(json::text(*vendor, "name"));
        showVendorOptions();
    });
    m_labCost = buildTextField(&s->labCostController, QStringLiteral("lab_cost"), fa::money,
                               TextFieldOptions().asAmount().checkedBy([this](const QString& t) -> std::optional<QString> {
                                    if (m_state->isOutsourced() && t.trimmed().isEmpty()) return QStringLiteral("Required");
                                    return std::nullopt;
                                }));
    m_labCost->setObjectName(QStringLiteral("labCostField"));
    // The pattern allows nothing at all, or digits with up to two decimals: "12", "12." and
    // "12.50" can be typed, while ".5" and "1.234" cannot. The empty case has to stay allowed so
    // that the field can be cleared.
    m_labCost->edit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("(\\d+\\.?\\d{0,2})?")), m_labCost->edit()));
    ob->addWidget(row({{m_vendorField, 2}, {m_labCost, 1}}));
    ful->addWidget(m_outsourceBlock);
    layout->addWidget(buildSection(fulfil, QStringLiteral("order_fulfillment_outsourcing")));

    // Payment
    auto* pay = new QWidget;
    auto* grid = new QGridLayout(pay);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(10);
    auto* total = buildTextField(&s->totalController, QStringLiteral("actual_total"), fa::money, TextFieldOptions::digits().asAmount());
    total->setObjectName(QStringLiteral("totalField"));
    // Typing recalculates here; the state's own writes of the total recalculate themselves.
    connect(total->edit(), &QLineEdit::textEdited, this, [this] { m_state->calculateBalance(); });
    grid->addWidget(total, 0, 0);
    auto* discountBox = new QWidget;
    auto* db = new QHBoxLayout(discountBox);
    db->setContentsMargins(0, 0, 0, 0);
    m_discountEdit = new QLineEdit;
    m_discountEdit->setObjectName(QStringLiteral("discountEdit"));
    m_discountEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    amountfield::typingReplacesZero(m_discountEdit);
    {
        // This field is tied to its cell by hand in both directions. Typing updates the cell and
        // then the balance, in that order, since the balance is worked out from the state's
        // values.
        QLineEdit* edit = m_discountEdit;
        TextCell* cell = &s->discountController;
        edit->setText(cell->text());
        connect(edit, &QLineEdit::textEdited, this, [this, cell](const QString& t) {
            cell->setText(t);
            m_state->calculateBalance();
        });
        // Carries the state's own writes, such as a reset, back to the field. The comparison
        // leaves the field alone when the text came from typing; setting it again would move the
        // cursor to the end in the middle of a number.
        connect(cell, &TextCell::textChanged, edit, [edit](const QString& t) {
            if (edit->text() != t) edit->setText(t);
        });
    }
    m_discountField = new LabeledField(QStringLiteral("discount_amount"), m_discountEdit);
    db->addWidget(m_discountField, 1);
    m_chipAmount = new QPushButton(QStringLiteral("Rs"));
    m_chipPercent = new QPushButton(QStringLiteral("%"));
    // The chips are in no button group; refresh() checks one and unchecks the other from the
    // state's percent flag.
    for (QPushButton* chip : {m_chipAmount, m_chipPercent}) {
        chip->setCheckable(true);
        chip->setFixedWidth(40);
        chip->setStyleSheet(QStringLiteral("QPushButton { border:1px solid #b0bec5; border-radius:12px; padding:4px; }"
                                           "QPushButton:checked { background:#1565c0; color:white; }"));
        db->addWidget(chip, 0, Qt::AlignBottom);
    }
    m_chipAmount->setObjectName(QStringLiteral("chipAmount"));
    m_chipPercent->setObjectName(QStringLiteral("chipPercent"));
    connect(m_chipAmount, &QPushButton::clicked, this, [this] { m_state->setDiscountPercentMode(false); });
    connect(m_chipPercent, &QPushButton::clicked, this, [this] { m_state->setDiscountPercentMode(true); });
    auto* discountCol = new QWidget;
    auto* dcl = new QVBoxLayout(discountCol);
    dcl->setContentsMargins(0, 0, 0, 0);
    dcl->addWidget(discountBox);
    m_netLine = new QLabel;
    m_netLine->setObjectName(QStringLiteral("netTotalLine"));
    dcl->addWidget(m_netLine);
    grid->addWidget(discountCol, 0, 1);
    auto* advance = buildTextField(&s->advanceController, QStringLiteral("advance_received"), fa::money, TextFieldOptions::digits().asAmount());
    advance->setObjectName(QStringLiteral("advanceField"));
    connect(advance->edit(), &QLineEdit::textEdited, this, [this] { m_state->calculateBalance(); });
    grid->addWidget(advance, 1, 0);
    auto* balance = new QFrame;
    balance->setObjectName(QStringLiteral("balancePanel"));
    balance->setStyleSheet(QStringLiteral("#balancePanel { background:#fff3e0; border-radius:8px; }"));
    auto* bl = new QVBoxLayout(balance);
    auto* balanceTitle = new QLabel;
    onLanguageChanged(balanceTitle, [balanceTitle] { balanceTitle->setText(trKey("balance")); });
    m_balanceValue = new QLabel;
    m_balanceValue->setObjectName(QStringLiteral("balanceValue"));
    m_balanceValue->setStyleSheet(QStringLiteral("font-size:22px; font-weight:800; color:#e65100;"));
    bl->addWidget(balanceTitle);
    bl->addWidget(m_balanceValue);
    grid->addWidget(balance, 1, 1);
    m_paymentType = new DropDown;
    m_paymentType->setObjectName(QStringLiteral("paymentType"));
    m_paymentType->addItem(QString(), QStringLiteral("Cash"));
    m_paymentType->addItem(QString(), QStringLiteral("Card"));
    m_paymentType->addItem(QString(), QStringLiteral("Others"));
    onLanguageChanged(m_paymentType, [this] {
        m_paymentType->setItemText(0, trKey("payment_cash"));
        m_paymentType->setItemText(1, trKey("payment_card"));
        m_paymentType->setItemText(2, trKey("payment_others"));
    });
    connect(m_paymentType, &QComboBox::activated, this,
            [this](int i) { m_state->setPaymentType(m_paymentType->itemData(i).toString()); });
    grid->addWidget(new LabeledField(QStringLiteral("payment_type"), m_paymentType), 2, 0);
    // The due date is a plain text in the state, so the form keeps a cell of its own for this
    // field. The picker writes to the state, and refresh() copies the result into the cell.
    auto* due = buildTextField(&m_dueDateCell, QStringLiteral("delivery_date_time"), fa::calendar, TextFieldOptions::tapOnly());
    due->setObjectName(QStringLiteral("dueDateField"));
    connect(due, &FormTextField::tapped, this, &CustomerForm::pickDueDate);
    grid->addWidget(due, 2, 1);
    layout->addWidget(buildSection(pay, QStringLiteral("payment_details")));

    // Buttons
    m_reset = new QPushButton(mnemonicSafe(trKey("reset_form")));
    m_reset->setObjectName(QStringLiteral("resetButton"));
    m_reset->setIcon(FaIcon::toIcon(fa::refresh, 14, QColor(0x37474f)));
    m_reset->setMinimumHeight(44);
    connect(m_reset, &QPushButton::clicked, this, [this] { m_state->resetForm(); });
    auto* save = new authui::LoadingButton(QString());
    save->setObjectName(QStringLiteral("saveButton"));
    save->setMinimumHeight(44);
    m_save = save;
    // Whether this is an edit is fixed when the form is built; it decides the button's icon and
    // label for the form's whole life.
    const bool edit = s->options().isEdit;
    save->setIcon(FaIcon::toIcon(edit ? kEdit : fa::check, 14, Qt::white));
    onLanguageChanged(save, [save, edit] { save->setLabel(trKey(edit ? "update" : "save_order")); });
    // The returned task is dropped on purpose: a QCoro task starts running at once and goes on
    // after its handle is destroyed.
    connect(save, &QPushButton::clicked, this, [this] { _submitForm(); });
    layout->addWidget(row({{m_reset, 1}, {save, 2}}));
    layout->addStretch();
    return column;
}

// Gathers a burst of changes into one redraw. Filling in a customer may change ten cells in a row,
// but the first change queues the timer and the others return at the flag, so refresh() runs once,
// after the current event.
void CustomerForm::scheduleRefresh() {
    if (m_refreshQueued) return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refresh(), so a change made during the redraw queues another one and is
        // not lost.
        m_refreshQueued = false;
        refresh();
    });
}

// Brings the frame and lens pickers up to date. While the selector generation and the loaded state
// are the same as at the last build, the existing pickers just get new inputs; otherwise they are
// thrown away and made again, with no choice or text carried over by the widgets themselves.
void CustomerForm::rebuildPickers() {
    CustomerFormState* s = m_state;
    const int generation = s->selectorGeneration();
    EyeDataTable& table = eyeDataControllers();
    // Gathers one eye's inputs. The side picks both the state's lens fields and the row of the eye
    // table, so the powers always belong to the lens being chosen.
    const auto lensInputs = [&](CustomerFormState::Side side) {
        const QString row = side == CustomerFormState::Side::Right ? QStringLiteral("RIGHT EYE") : QStringLiteral("LEFT EYE");
        return LensSelector::Inputs{s->lenses(), &s->customLensController(side), s->isCustomLens(side),
                                    s->selectedLens(side), table.cell(row, QStringLiteral("SPH"))->text(),
                                    table.cell(row, QStringLiteral("CYL"))->text(), s->lensesNotLoaded()};
    };
    const FrameSelector::Inputs frameInputs{s->frames(), &s->customFrameController, s->isCustomFrame(), s->selectedFrame()};
    // The pickers start with the stock they are given; the stock that the start loaded makes
    // them start afresh once.
    if (generation == m_builtGeneration && m_frame && m_pickersHaveStock == s->isInitialized()) {
        m_frame->setInputs(frameInputs);
        m_lensRight->setInputs(lensInputs(CustomerFormState::Side::Right));
        m_lensLeft->setInputs(lensInputs(CustomerFormState::Side::Left));
        return;
    }
    // Both values are recorded before the new pickers are made. If the first build ran before the
    // stock was loaded, the flag is false; when the state becomes initialized it differs once,
    // gives one rebuild, and matches from then on.
    m_builtGeneration = generation;
    m_pickersHaveStock = s->isInitialized();
    // The pickers go before the layout is emptied. The lens pickers sit inside a row widget that
    // the loop below deletes together with its children, so the other order would leave these
    // pointers dangling and delete the lenses twice. On the first call all three are null, which
    // delete accepts.
    delete m_frame;
    delete m_lensRight;
    delete m_lensLeft;
    while (QLayoutItem* item = m_pickerBox->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    using Side = CustomerFormState::Side;
    m_frame = new FrameSelector(
        QStringLiteral("frame_selector_%1").arg(generation), frameInputs,
        [this](bool c) { m_state->onFrameCustomChanged(c); },
        [this](const std::optional<FrameModel>& f) { m_state->onFrameSelected(f); });
    m_lensRight = new LensSelector(
        QStringLiteral("lens_right_%1").arg(generation), lensInputs(Side::Right),
        [this](bool c) { m_state->onLensCustomChanged(Side::Right, c); },
        [this](const std::optional<LensModel>& l) { m_state->onLensSelected(Side::Right, l); },
        QStringLiteral("right_eye_lens"));
    m_lensLeft = new LensSelector(
        QStringLiteral("lens_left_%1").arg(generation), lensInputs(Side::Left),
        [this](bool c) { m_state->onLensCustomChanged(Side::Left, c); },
        [this](const std::optional<LensModel>& l) { m_state->onLensSelected(Side::Left, l); },
        QStringLiteral("left_eye_lens"));
    m_pickerBox->addWidget(m_frame);
    m_pickerBox->addWidget(row({{m_lensRight, 1}, {m_lensLeft, 1}}));
    // The pickers are made after the rest of the form: put them back in their place of the
    // tab order, between the prescription and the pairs button.
    setTabOrder(m_beforePickers, m_frame->field());
    setTabOrder(m_frame->field(), m_lensRight->field());
    setTabOrder(m_lensRight->field(), m_lensLeft->field());
    setTabOrder(m_lensLeft->field(), m_addPair);
}

// Redraws the form from the state. It sets widgets and the form's due date cell but calls no
// setter of the state, so a refresh does not set off a chain of further changes there.
void CustomerForm::refresh() {
    CustomerFormState* s = m_state;
    // Progress shows only before the state is initialized, and only while a needed list is empty
    // with no custom entry in its place. Empty frames without a custom frame keep it up; empty
    // lenses do not if either eye has a custom lens. Once initialized, a shop with no stock at all
    // still gets the form.
    const bool gate = !s->isInitialized() && ((s->frames().empty() && !s->isCustomFrame()) ||
                                              (s->lenses().empty() && !s->isCustomLens(CustomerFormState::Side::Right) &&
                                               !s->isCustomLens(CustomerFormState::Side::Left)));
    m_stack->setCurrentIndex(gate ? 0 : 1);
    m_customerSection->setSerial(s->serial());
    m_gender->setSelected(s->gender());
    rebuildPickers();

    // Pairs
    m_pairsBlock->setVisible(!s->currentOrderGlasses().empty());
    m_pairsCount->setText(QStringLiteral("Total Pairs: %1").arg(s->currentOrderGlasses().size()));
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. Since refresh() is queued, a remove button is never destroyed inside its own click
    // handler.
    while (QLayoutItem* item = m_pairsRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < int(s->currentOrderGlasses().size()); ++i) {
        const OrderPairEntry& pair = s->currentOrderGlasses()[i];
        auto* number = new QLabel(QString::number(i + 1));
        number->setStyleSheet(QStringLiteral("font-weight:800; color:#1565c0;"));
        auto* text = new QLabel(pair.frameDetails + QStringLiteral(" - ") + pair.lensDetails);
        text->setObjectName(QStringLiteral("pairText"));
        text->setWordWrap(true);
        // Limits the details to two lines: with a line spacing of 16 pixels the label is at most
        // 34 high, so a long description cannot stretch the list.
        text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
        // The cast cuts off a fraction and does not round: 1999.9 shows as 1999.
        auto* cost = new QLabel(QStringLiteral("Estimated Cost: %1 Rs").arg(static_cast<qint64>(pair.price)));
        cost->setObjectName(QStringLiteral("pairCost"));
        auto* remove = new QPushButton;
        remove->setObjectName(QStringLiteral("removePair_%1").arg(i + 1));
        remove->setIcon(FaIcon::toIcon(fa::trash, 13, QColor(0xc62828)));
        remove->setToolTip(QStringLiteral("Remove Pair #%1").arg(i + 1));
        remove->setFlat(true);
        // The state counts pairs from 0 and the screen from 1, so removePair_1 removes index 0.
        // The captured index stays right because the rows are rebuilt when the list changes.
        connect(remove, &QPushButton::clicked, this, [this, i] { m_state->removeGlassesFromOrder(i); });
        auto* texts = new QWidget;
        auto* tl = new QVBoxLayout(texts);
        tl->setContentsMargins(0, 0, 0, 0);
        tl->addWidget(text);
        tl->addWidget(cost);
        m_pairsRows->addWidget(row({{number, 0}, {texts, 1}, {remove, 0}}));
    }

    // Fulfilment and outsourcing
    m_fulfillment->setCurrentIndex(s->fulfillmentMode() == QLatin1String("Delivery") ? 1 : 0);
    m_address->setVisible(s->fulfillmentMode() == QLatin1String("Delivery"));
    m_outsourced->setChecked(s->isOutsourced());
    m_switchRow->setStyleSheet(s->isOutsourced()
                                   ? QStringLiteral("#outsourceRow { background:#fff3e0; border-radius:8px; }")
                                   : QStringLiteral("#outsourceRow { background:transparent; }"));
    m_outsourceBlock->setVisible(s->isOutsourced());
    // A stored order brings just the vendor's id, so the name is looked up once the vendors are
    // there. Only an empty field is filled, which leaves typed text alone. A user who clears the
    // field does not get the name back, because the edit handler has already dropped the id.
    if (s->isOutsourced() && s->selectedVendorId() && m_vendorEdit->text().isEmpty()) {
        for (const Json& v : s->vendors())
            if (json::text(v, "id") == *s->selectedVendorId()) m_vendorEdit->setText(json::text(v, "name"));
    }
    if (!s->isOutsourced()) {
        // Messages on the hidden outsourcing fields are removed, so that old ones do not reappear
        // when outsourcing is switched on again.
        m_vendorField->setError(std::nullopt);
        m_labCost->field()->setError(std::nullopt);
    }

    // Payment
    m_discountField->setLabelKey(s->isDiscountPercent() ? QStringLiteral("discount_percent") : QStringLiteral("discount_amount"));
    m_discountEdit->setPlaceholderText(s->isDiscountPercent() ? QStringLiteral("e.g. 10") : QStringLiteral("e.g. 500"));
    m_chipAmount->setChecked(!s->isDiscountPercent());
    m_chipPercent->setChecked(s->isDiscountPercent());
    // The net total falls back to the plain total, and then to "0". With no net total and a total
    // of 1500 the line shows 1500; on an empty form it shows 0.
    QString net = s->netTotalController.text();
    if (net.isEmpty()) net = s->totalController.text();
    if (net.isEmpty()) net = QStringLiteral("0");
    // The wording follows the percentage itself, not the chip that is checked. One decimal is
    // shown, so 10 reads "10.0".
    const QString line = s->discountPercent() > 0
                             ? trKey("net_total_discount_line", {{QStringLiteral("amount"), net},
                                                                 {QStringLiteral("percent"), QString::number(s->discountPercent(), 'f', 1)}})
                             : trKey("net_total_line", {{QStringLiteral("amount"), net}});
    m_netLine->setText(line);
    m_netLine->setStyleSheet(s->discountPercent() > 0 ? QStringLiteral("color:#2e7d32; font-weight:700;")
                                                      : QStringLiteral("color:#607d8b;"));
    // Under its caption, where reading starts, in a window read from the right too.
    m_balanceValue->setText(readingdir::atReadingStart(s->balanceController.isEmpty() ? QStringLiteral("0") : s->balanceController.text(),
                                                       layoutDirection()));
    // findData() gives -1 for a payment type that is not in the list; the lower limit of 0 turns
    // that into the first entry, Cash.
    m_paymentType->setCurrentIndex(std::max(0, m_paymentType->findData(s->paymentType())));
    m_dueDateCell.setText(s->dueDate());

    // Recent customers are offered only while the name is empty; otherwise a refresh caused by
    // another field would replace the results of a running search.
    if (m_name->edit()->text().isEmpty()) showNameSuggestions(s->recentCustomers());
    if (m_vendorEdit->text().isEmpty()) showVendorOptions();

    // Reset is locked along with save, since clearing the fields while the order is being written
    // would pull the values from under it.
    m_reset->setEnabled(!s->isSaving());
    m_save->setEnabled(!s->isSaving());
    // buildRightColumn() makes this button a LoadingButton, which the cast relies on.
    static_cast<authui::LoadingButton*>(m_save)->setLoading(s->isSaving());
}

// Rows and JSON texts are filled in the same loop, so a row's number is also the index of its
// order. The chosen handler depends on this; skipping or sorting one list alone would fill in the
// wrong customer.
void CustomerForm::showNameSuggestions(const std::vector<Json>& orders) {
    QList<QWidget*> rows;
    QList<QVariant> texts;
    for (const Json& o : orders) {
        rows << customerDropdownRow(o);
        texts << QVariant(json::dump(o));
    }
    m_namePopup->setProperty("orders", texts);
    m_namePopup->setHeader(customerDropdownHeader(int(orders.size())));
    m_namePopup->setRows(rows);
}

// Lists the vendors whose name contains the typed text, ignoring case: "opt" finds "City Optics",
// and an empty field lists them all. As the filter shifts the row numbers, the matching vendors
// are stored beside the rows for the chosen handler to look up.
void CustomerForm::showVendorOptions() {
    const QString text = m_vendorEdit->text();
    QList<QWidget*> rows;
    QList<QVariant> texts;
    for (const Json& v : m_state->vendors()) {
        const QString name = json::text(v, "name");
        if (!text.isEmpty() && !name.contains(text, Qt::CaseInsensitive)) continue;
        auto* label = new QLabel(name);
        label->setMargin(6);
        rows << label;
        texts << QVariant(json::dump(v));
    }
    m_vendorPopup->setProperty("vendors", texts);
    m_vendorPopup->setRows(rows);
    // Vendors that could not be loaded are not "no vendor".
    const auto& notLoaded = m_state->vendorsNotLoaded();
    m_vendorPopup->setMessage(notLoaded && m_state->vendors().empty() ? notLoaded->text() : QString());
}

// Checks all the fields and does not stop at the first failure. Each check stands to the left of
// "&& ok", so it runs even if ok is already false, and the user sees every message at once.
// Swapping the operands would skip the later checks.
bool CustomerForm::validate() {
    bool ok = m_name->validate();
    ok = m_whatsapp->validate() && ok;
    ok = m_rightEye->validate() && ok;
    ok = m_leftEye->validate() && ok;
    // The test looks at the chosen id, not the text: a name that was typed but not picked from the
    // list does not count as a vendor.
    const bool vendorMissing = m_state->isOutsourced() && !m_state->selectedVendorId();
    m_vendorField->setError(vendorMissing ? std::optional<QString>(QStringLiteral("Please search and select a valid vendor"))
                                          : std::nullopt);
    ok = !vendorMissing && ok;
    ok = m_labCost->validate() && ok;
    return ok;
}

// Lets the user pick the birth date. The picker is given the day 9125 days back, which is 25 times
// 365, along with 1 January 1900 and today. If nothing is picked or the form is gone by then, the
// state is left as it was.
void CustomerForm::pickDob() {
    QPointer<CustomerForm> self(this);
    [](QPointer<CustomerForm> self) -> QCoro::Task<> {
        const QDate today = seams::clock().now().date();
        QCoro::Task<std::optional<QDate>> pick =
            CustomerFormDialogs::pickDate(self, today.addDays(-9125), QDate(1900, 1, 1), today);
        const auto day = co_await std::move(pick);
        if (!self || !day) co_return;
        // The clock is read again because the dialog may have stayed open past midnight.
        self->m_state->setDateOfBirth(*day, seams::clock().now().date());
    }(self);
}

// Works like pickDob(), but starts from the due date already set and gets back a finished text.
// The field itself follows with the next refresh, from the state.
void CustomerForm::pickDueDate() {
    QPointer<CustomerForm> self(this);
    [](QPointer<CustomerForm> self) -> QCoro::Task<> {
        QCoro::Task<std::optional<QString>> pick = CustomerFormDialogs::pickDateAndTime(self, self->m_state->dueDate());
        const auto picked = co_await std::move(pick);
        if (!self || !picked) co_return;
        self->m_state->setDueDate(*picked);
    }(self);
}

// Saves the order and then follows one of several paths: a failure unlocks the form, an edit hands
// over to its host, and a new order resets the form, sends the receipt where there is a number,
// and opens the detail screen. Each path has to end the saving state while the form lives, or its
// buttons stay locked.
QCoro::Task<> CustomerForm::_submitForm() {
    if (m_state->isSaving()) co_return; // one save at a time
    if (!validate()) co_return;
    QPointer<CustomerForm> self(this);
    CustomerFormState* state = m_state;
    // Set before the first wait, so a second click during the save is turned away by the check at
    // the top.
    state->setSaving(true);
    auto saving = ordersave::saveOrder(state, WidgetScreenContext::of(this));
    const ordersave::Result result = co_await std::move(saving);
    if (!result.saved) {
        // The fields are not cleared on a failure, so the user can correct them and try again.
        if (self) state->setSaving(false);
        // An edit of an order changed meanwhile closes, and its list loads the order as it is now.
        if (self && result.changedMeanwhile && m_onSaved) m_onSaved();
        co_return;
    }
    // An edit's host closes here (with true, so its list reloads); no message follows an edit.
    const std::function<void()> onSaved = self ? m_onSaved : std::function<void()>();
    // The callback is called through a local copy, since it may close the screen and destroy the
    // form along with the member it came from. If the form went away during the save, the copy is
    // empty and nothing is called.
    if (onSaved) onSaved();
    if (result.isEdit) {
        if (self) state->setSaving(false);
        co_return;
    }
    if (self) {
        // From here on the form belongs to the next order, so the steps below take the customer
        // and receipt from result, not from the fields. The next serial is awaited while saving is
        // still set, so a new save cannot start before it is there.
        state->resetForm();
        clearFieldMessages();
        auto peek = state->loadNextSerial();
        co_await std::move(peek);
    }
    // Without a WhatsApp number there is no receipt to send, and a living form goes straight to
    // the detail screen. If the form is gone the order stays saved, but nothing more is shown.
    if (!self || result.receipt.whatsapp.isEmpty()) {
        if (self) {
            navigateToReceipt(result.record);
            state->setSaving(false);
        }
        co_return;
    }
    const QString userId = json::text(result.record, "user_id");
    auto sending = ordersave::sendReceipt(result.receipt, userId, WidgetScreenContext::of(this));
    const ordersave::ReceiptStep step = co_await std::move(sending);
    if (!self) co_return;
    if (step.sent) {
        navigateToReceipt(result.record);
        state->setSaving(false);
        co_return;
    }
    // The save ends while the question is open; its answer opens the chat and the detail view.
    state->setSaving(false);
    auto asking = ReceiptMessageDialog::ask(this, step.phone);
    const bool send = co_await std::move(asking);
    if (!self) co_return;
    // The chat is opened before the detail screen is pushed. Answering no skips just the chat; the
    // detail screen opens either way.
    if (send) launchWhatsApp(step.phone, step.message);
    navigateToReceipt(result.record);
}

// Opens the saved order's detail screen above the current one. Nothing happens when the form is
// not inside a navigator or when the hook returns no screen.
void CustomerForm::navigateToReceipt(const Json& record) {
    Navigator* nav = Navigator::of(this);
    if (!nav) return;
    if (QWidget* screen = customerscreens::customerDetail(record)) nav->push(screen);
}

// Opens the chat with the receipt text and returns the helper's result. An error text comes back
// through the callback, which checks the form first because it holds only a weak pointer to it.
bool CustomerForm::launchWhatsApp(const QString& phone, const QString& message) {
    QPointer<CustomerForm> self(this);
    return ordersave::openReceiptChat(
        [self](const QString& text) {
            if (self) self->showError(text);
        },
        phone, message);
}

// Removes the messages left from the last check, so the form emptied after a save does not greet
// the next customer with errors. The eye cards are not cleared directly; their check runs again on
// the values they now have.
void CustomerForm::clearFieldMessages() {
    for (FormTextField* f : {m_name, m_whatsapp, m_labCost}) f->field()->setError(std::nullopt);
    m_vendorField->setError(std::nullopt);
    m_rightEye->validate();
    m_leftEye->validate();
}

void CustomerForm::showError(const QString& message) {
    WidgetScreenContext(this).showSnackBar(message, 3000, ScreenContext::Tone::Error);
}
