/*
 * Builds the entry card for one frame, adding or editing it, and the page around it. Text typed
 * lives in the widgets; the gender is held apart in m_gender, and m_frame decides between the two
 * modes throughout. A save runs one way: values() gathers the raw text, the frameform functions
 * check it and build the record, SyncService takes that record, and finished(true) closes the page
 * once it was sent or queued. A guard hold and m_closing together keep the card from starting a
 * second save or finishing twice.
 */
#include "ui/inventory/frames/frame_form.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/save_outcome.h"
#include "ui/inventory/stock_icons.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/widget_screen_context.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The same red as the #B71C1C written in the style sheets below; a change of colour has to be made
// in both.
const QColor kFrameFormRed(0xB7, 0x1C, 0x1C);
const QString kFrameFormRequired = QStringLiteral(" *");

// What textField() needs for one input: the name under which field() finds it again, and the
// translation keys of its label and its hint. The pointers must outlive the form, since m_hints
// keeps hintKey for later language changes; string literals do.
struct FieldDef {
    const char* name;
    const char* labelKey;
    const char* hintKey;
};
} // namespace

// The order matters: m_gender is set before buildUi(), whose last line selects it in the box, and
// prefill() writes into widgets that buildUi() has made. newId is kept for the life of the form,
// so a save repeated after a failure hands buildRecord() the same id.
FrameForm::FrameForm(std::optional<FrameModel> frame, const QString& newId, QWidget* parent)
    : QWidget(parent), m_frame(std::move(frame)), m_newId(newId) {
    // The style sheet in buildUi() selects the card by this name; under another name the white
    // rounded background would be lost.
    setObjectName(QStringLiteral("frameForm"));
    m_gender = frameform::startGender(m_frame);
    buildUi();
    if (m_frame) prefill();
    onLanguageChanged(this, [this] { retranslate(); });
}

// Creates the widgets and wires them, but leaves the headings, hints and button texts blank;
// retranslate() fills those, so that a language change and the first showing share one path.
void FrameForm::buildUi() {
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#frameForm { background: white; border-radius: 18px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 22, 28, 22);
    outer->setSpacing(14);

    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(10);
    headRow->addWidget(new FaIcon(isEdit() ? stockicons::edit : stockicons::add, 20, kFrameFormRed, this));
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("frameFormHeading"));
    m_heading->setStyleSheet(QStringLiteral("color: #B71C1C; font-size: 20px; font-weight: bold;"));
    headRow->addWidget(m_heading, 1);
    outer->addLayout(headRow);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(28);
    outer->addLayout(columns, 1);

    // Adds a section title and remembers it with its key, so retranslate() can word it.
    const auto section = [this](QVBoxLayout* col, const char* key) {
        auto* l = new QLabel(this);
        l->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 15px; font-weight: bold; padding-top: 4px;"));
        m_texts << qMakePair(l, key);
        col->addWidget(l);
    };
    // Makes a named text input and notes its hint key. A pattern, when given, becomes a validator
    // that limits what can be typed; whether a field may stay empty is left to frameform::check()
    // at the save. The cast relies on addText() having made a QLineEdit as the control.
    const auto textField = [this](const FieldDef& d, const QString& allowed = QString()) {
        LabeledField* f = m_fields.addText(d.name, d.labelKey, this);
        auto* edit = static_cast<QLineEdit*>(f->control());
        m_hints << qMakePair(edit, d.hintKey);
        if (!allowed.isEmpty()) edit->setValidator(new QRegularExpressionValidator(QRegularExpression(allowed), edit));
        return f;
    };
    // Places fields side by side with equal stretch. Aligning them to the top keeps their boxes
    // level when one field grows by an error message below it.
    const auto row = [](QVBoxLayout* col, QList<QWidget*> widgets) {
        auto* r = new QHBoxLayout;
        r->setSpacing(12);
        for (QWidget* w : widgets) r->addWidget(w, 1, Qt::AlignTop);
        col->addLayout(r);
    };
    // The validator matches the whole text, and both patterns accept an empty one, so a field can
    // be cleared while typing. For decimal, "12", "12." and ".5" pass, while "1.2.3", "1,5" and
    // "-3" do not.
    const QString digits = QStringLiteral("\\d*");
    const QString decimal = QStringLiteral("\\d*\\.?\\d*");

    // Left column.
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    section(left, "basic_information");
    LabeledField* brand = textField({"brand", "brand", "brand_hint"});
    brand->setLabelSuffix(kFrameFormRequired);
    LabeledField* model = textField({"model", "model_number", "model_hint"});
    model->setLabelSuffix(kFrameFormRequired);
    row(left, {brand, model});
    // Figures, slashes and hyphens: "52-18/140" can be typed, a space or a letter cannot. The
    // hyphen stands last in the brackets, where it means itself and not a range.
    LabeledField* size = textField({"size", "size", "size_hint"}, QStringLiteral("[0-9/-]*"));
    // The colour block: the presets above the colour's own text.
    auto* colorBlock = new QWidget(this);
    auto* colorCol = new QVBoxLayout(colorBlock);
    colorCol->setContentsMargins(0, 0, 0, 0);
    colorCol->setSpacing(6);
    m_colorBox = new DropDown;
    m_colorBox->setObjectName(QStringLiteral("colorPresets"));
    // Items start without text and carry the colour value as data. retranslate() words them by
    // index, so their order must stay that of colorPresets().
    for (const frameform::Choice& c : frameform::colorPresets()) m_colorBox->addItem(QString(), QString::fromLatin1(c.value));
    // QComboBox makes the first item added to an empty box current; this takes that back, so no
    // preset looks chosen before a colour is given.
    m_colorBox->setCurrentIndex(-1);
    m_colorBoxField = new LabeledField(QStringLiteral("select_frame_color"), m_colorBox, colorBlock);
    colorCol->addWidget(m_colorBoxField);
    m_colorField = textField({"color", "custom_color_optional", "custom_color_hint"});
    // textField() gives its fields the form as parent; this one belongs in the block, which row()
    // then places as a single widget beside the size.
    m_colorField->setParent(colorBlock);
    colorCol->addWidget(m_colorField);
    row(left, {size, colorBlock});
    section(left, "frame_details");
    row(left, {textField({"type", "frame_type", "type_hint"}), textField({"shape", "shape", "shape_hint"})});
    m_genderBox = new DropDown;
    m_genderBox->setObjectName(QStringLiteral("genderBox"));
    for (const frameform::Choice& g : frameform::genders()) m_genderBox->addItem(QString(), QString::fromLatin1(g.value));
    m_genderField = new LabeledField(QStringLiteral("gender"), m_genderBox, this);
    left->addWidget(m_genderField);
    section(left, "description");
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("description"));
    // Tab moves to the next field instead of putting a tab character into the description.
    m_description->setTabChangesFocus(true);
    m_descriptionField = new LabeledField(QStringLiteral("description"), m_description, this);
    {
        // Between two and four lines of the current font, plus 18 pixels: with a line spacing of
        // 16 that is 50 to 82 pixels. Longer text scrolls inside the box.
        const int line = m_description->fontMetrics().lineSpacing();
        m_description->setMinimumHeight(2 * line + 18);
        m_description->setMaximumHeight(4 * line + 18);
    }
    left->addWidget(m_descriptionField);
    left->addStretch(1);
    // Stretch 6 here against 5 for the right column, so the left one gets the larger share of the
    // width.
    columns->addLayout(left, 6);

    // Right column.
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    section(right, "pricing_stock");
    LabeledField* purchase = textField({"purchase", "purchase_price", "purchase_price_hint"}, decimal);
    purchase->setLabelSuffix(kFrameFormRequired);
    LabeledField* selling = textField({"selling", "selling_price", "selling_price_hint"}, decimal);
    selling->setLabelSuffix(kFrameFormRequired);
    row(right, {purchase, selling});
    LabeledField* stock = textField({"stock", "stock_quantity", "stock_quantity_hint"}, digits);
    stock->setLabelSuffix(kFrameFormRequired);
    row(right, {stock, textField({"minStock", "minimum_stock_level", "min_stock_hint"}, digits)});
    // The input hints here and on the stock fields merely steer an on-screen keyboard; it is the
    // validators set in textField() that limit the text.
    for (const char* name : {"purchase", "selling"}) {
        field(QString::fromLatin1(name))->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        amountfield::typingReplacesZero(field(QString::fromLatin1(name)));
    }
    for (const char* name : {"stock", "minStock"}) field(QString::fromLatin1(name))->setInputMethodHints(Qt::ImhDigitsOnly);
    section(right, "supplier_information");
    row(right, {textField({"supplier", "supplier_name", "supplier_name_hint"}),
                textField({"supplierPhone", "supplier_contact", "supplier_contact_hint"})});
    right->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("frameCancel"));
    m_cancel->setCursor(Qt::PointingHandCursor);
    m_cancel->setMinimumHeight(40);
    m_cancel->setIcon(FaIcon::toIcon(stockicons::close, 14, QColor(0x61, 0x61, 0x61)));
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #424242; border: 1px solid #BDBDBD;"
                                           " border-radius: 8px; padding: 8px 18px; } QPushButton:disabled { color: #BDBDBD; }"));
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("frameSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(40);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #B71C1C; color: white; font-weight: bold; border-radius: 8px;"
                                         " padding: 8px 22px; } QPushButton:disabled { background: #E5A3A3; }"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    right->addLayout(buttons);
    columns->addLayout(right, 5);

    // Cancel is put under the guard together with Save, so the hold that _submit() takes covers
    // both buttons.
    m_guard = new SaveGuard(this);
    m_guard->addControl(m_save);
    m_guard->addControl(m_cancel);
    // The returned task is dropped. A QCoro task starts at once and runs on without its handle,
    // which is why _submit() has to check for itself that the form still exists.
    connect(m_save, &QPushButton::clicked, this, [this] { _submit(); });
    // m_closing is set before the signal, so finished goes out once even if Cancel is pressed
    // again while the page closes.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_closing) return;
        m_closing = true;
        emit finished(false);
    });
    // activated comes from the user's choice, not from setCurrentIndex(), so showColor() cannot
    // lead back here. The explicit showColor() covers a preset whose value already stands in the
    // text field: setText() then changes nothing and textChanged stays silent.
    connect(m_colorBox, &QComboBox::activated, this, [this](int i) {
        field(QStringLiteral("color"))->setText(m_colorBox->itemData(i).toString());
        showColor();
    });
    // Typing a colour moves the preset box along; the text field is what values() reads, the box
    // just mirrors it.
    connect(field(QStringLiteral("color")), &QLineEdit::textChanged, this, [this] { showColor(); });
    // values() reads m_gender and not the box, so both must move together. Choosing a gender also
    // clears the message left by an earlier check.
    connect(m_genderBox, &QComboBox::activated, this, [this](int i) {
        m_gender = m_genderBox->itemData(i).toString();
        m_genderField->setError(std::nullopt);
    });
    // findData() gives -1 for a gender not in the list, which leaves the box without a selection
    // and its placeholder showing.
    m_genderBox->setCurrentIndex(m_genderBox->findData(m_gender));
}

void FrameForm::retranslate() {
    m_heading->setText(trKey(isEdit() ? "edit_frame_details" : "add_frame_details"));
    for (const auto& [label, key] : m_texts) label->setText(trKey(key));
    for (const auto& [edit, key] : m_hints) edit->setPlaceholderText(readingdir::figuresAsWritten(trKey(key)));
    field(QStringLiteral("color"))->setToolTip(trKey("custom_color_tip"));
    m_description->setPlaceholderText(trKey("optional_notes_hint"));
    m_genderBox->setPlaceholderText(trKey("gender_hint"));
    // Changes the item texts in place, so the selection and the stored values survive a change of
    // language.
    for (int i = 0; i < frameform::colorPresets().size(); ++i) m_colorBox->setItemText(i, trKey(frameform::colorPresets().at(i).labelKey));
    for (int i = 0; i < frameform::genders().size(); ++i) m_genderBox->setItemText(i, trKey(frameform::genders().at(i).labelKey));
    m_cancel->setText(mnemonicSafe(trKey("cancel")));
    // Applies the present state again, so a language change during a save words the button as
    // saving and not as ready.
    setBusy(m_busy);
}

// Selects the preset that matches the colour text. The box's signals are blocked meanwhile, so a
// listener does not take the new index for a choice.
void FrameForm::showColor() {
    const QSignalBlocker block(m_colorBox);
    m_colorBox->setCurrentIndex(frameform::presetIndexOf(field(QStringLiteral("color"))->text()));
}

// Changes the flag and the look of the save button; keeping the buttons from being pressed is the
// work of the guard, not of this method.
void FrameForm::setBusy(bool busy) {
    m_busy = busy;
    if (busy) {
        m_save->setIcon(FaIcon::toIcon(stockicons::update, 14, Qt::white));
        m_save->setText(mnemonicSafe(trKey(isEdit() ? "saving" : "adding")));
    } else {
        m_save->setIcon(FaIcon::toIcon(isEdit() ? stockicons::check : stockicons::add, 14, Qt::white));
        m_save->setText(mnemonicSafe(trKey(isEdit() ? "save_changes" : "add_frame")));
    }
}

// The name must be one given to textField() in buildUi(): the callers in this class use the result
// without a null check.
QLineEdit* FrameForm::field(const QString& name) const { return m_fields.edit(name); }

// The gender's labelled box is not among m_fields, so its message is fetched separately.
QString FrameForm::fieldError(const QString& name) const {
    if (name == QLatin1String("gender")) return m_genderField->error();
    return m_fields.error(name);
}

// Returns the text just as typed; nothing is trimmed or converted to a number here.
frameform::FormValues FrameForm::values() const {
    frameform::FormValues v;
    const auto t = [this](const char* name) { return field(QString::fromLatin1(name))->text(); };
    v.brand = t("brand");
    v.model = t("model");
    v.color = t("color");
    v.size = t("size");
    v.type = t("type");
    v.shape = t("shape");
    v.gender = m_gender;
    v.purchase = t("purchase");
    v.selling = t("selling");
    v.stock = t("stock");
    v.minStock = t("minStock");
    v.supplier = t("supplier");
    v.supplierPhone = t("supplierPhone");
    v.description = m_description->toPlainText();
    return v;
}

// Needs m_frame to hold a frame, as it is dereferenced unchecked; the constructor calls it in edit
// mode alone.
void FrameForm::prefill() {
    const frameform::FormValues v = frameform::prefillFrom(*m_frame);
    const auto set = [this](const char* name, const QString& text) { field(QString::fromLatin1(name))->setText(text); };
    set("brand", v.brand);
    set("model", v.model);
    set("color", v.color);
    set("size", v.size);
    set("type", v.type);
    set("shape", v.shape);
    set("purchase", v.purchase);
    set("selling", v.selling);
    set("stock", v.stock);
    set("minStock", v.minStock);
    set("supplier", v.supplier);
    set("supplierPhone", v.supplierPhone);
    m_description->setPlainText(v.description);
    m_gender = v.gender;
    m_genderBox->setCurrentIndex(m_genderBox->findData(m_gender));
    // Setting the colour above already brings the box along through textChanged, except when the
    // text did not change, as with a frame without a colour.
    showColor();
}

// Runs on the result of each check, a good one too, so messages from an earlier press are replaced
// rather than left standing.
void FrameForm::showErrors(const frameform::FieldErrors& e) {
    const auto show = [this](const char* name, const QString& key) { m_fields.showError(name, key); };
    show("brand", e.brand);
    show("model", e.model);
    show("purchase", e.purchase);
    show("selling", e.selling);
    show("stock", e.stock);
    show("minStock", e.minStock);
    // The gender's message is a fixed text.
    m_genderField->setError(e.gender.isEmpty() ? std::nullopt : std::optional<QString>(e.gender));
}

// Checks, sends and reports one save. hold is local, so each early co_return gives it up and the
// buttons can be used again; a stored save moves it into m_kept instead.
QCoro::Task<> FrameForm::_submit() {
    // Held from the first press: a second press during the checks or the save starts nothing.
    auto hold = m_guard->take();
    if (!hold || m_closing) co_return;
    auto context = WidgetScreenContext::of(this);
    const frameform::FormValues v = values();
    const frameform::FieldErrors errors = frameform::check(v);
    showErrors(errors);
    if (!errors.ok()) co_return;
    // Compared once the single fields have passed. The message concerns two fields at once, so it
    // goes to a snack bar and not under either of them.
    if (frameform::sellingBelowPurchase(v)) {
        context->showSnackBar(trKey("price_comparison_error"), 4000);
        co_return;
    }
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        context->showSnackBar(trKey("user_not_found_log_in_again"), 4000);
        co_return;
    }
    const FrameModel record = frameform::buildRecord(v, m_frame, m_newId, userId, PreciseDateTime::now());
    setBusy(true);
    // The form may be destroyed while the request is under way. After the co_await, self must be
    // tested before any member is touched.
    QPointer<FrameForm> self(this);
    const QString base = ApiService::instance().baseUrl();
    auto task = SyncService::queueRequest(record.toJson(), frameform::endpointFor(m_frame, base),
                                          isEdit() ? QStringLiteral("PUT") : QStringLiteral("POST"));
    const QueueResult result = co_await std::move(task);
    if (!self) co_return;
    setBusy(false);
    SaveTexts texts;
    texts.sent = trKey(isEdit() ? "frame_updated_cloud_success" : "frame_added_cloud_success");
    texts.queued = trKey("saved_offline_success");
    SaveFeedback feedback = describeSave(result, texts);
    // The log gets the bare message; the user gets it inside a translated sentence. Queued counts
    // as stored and passes by here.
    if (!feedback.stored()) {
        logLine(lcUi, QStringLiteral("❌ API Save Error: ") + feedback.message);
        feedback.text = trKey("server_error_msg", {{QStringLiteral("error"), feedback.message}});
    }
    showSaveFeedback(this, feedback, 4000);
    // Refused or failed: nothing was kept; the form stays as typed, to be mended and saved again.
    if (!feedback.stored()) co_return;
    // Keeps the buttons held for the rest of the form's life, so nothing can be sent again while
    // the page closes.
    m_kept = std::move(hold);
    // Set before finished goes out, because the page's slot runs inside the emit and may start
    // closing at once.
    m_closing = true;
    emit finished(true);
}

// Wraps the form in the page frame. The new id is made here, once per page, and for an edit as
// well, where the form passes it on beside the existing frame.
AddFrameScreen::AddFrameScreen(std::optional<FrameModel> frame, QWidget* parent)
    : StockEntryPage(QStringLiteral("addFrameScreen"), parent) {
    const bool edit = frame.has_value();
    setTitleKey(edit ? "edit_frame_details" : "add_frame_details");
    m_form = new FrameForm(std::move(frame), seams::uuid().v4());
    // Two columns of paired fields need the room (a 1024-wide window has it, beside the page's
    // margins and scroll bar); a narrower window scrolls.
    setForm(m_form, 920, 1200);
    // The form's result becomes the page's result: true after a stored save, false after Cancel.
    // The frame list reloads on true alone.
    connect(m_form, &FrameForm::finished, this, [this](const QVariant& result) { close(result); });
}
