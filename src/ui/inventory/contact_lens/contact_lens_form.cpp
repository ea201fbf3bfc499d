/*
 * Lays out the entry form for one contact lens, keeps it in step with the user's choices and sends
 * the result to the sync service. What is picked (eye, type, segment, expiry, coatings) lives in
 * m_picks, while typed texts and powers stay in their controls. A pick is written to m_picks
 * first, then refresh() redraws from it. On save, values() joins both halves, clform checks them
 * and builds the body, and SyncService sends or queues it. An edited record takes the reverse path
 * once, through _prefillIfEditing(). The two page classes at the end only wrap the form for adding
 * and for editing.
 */
#include "ui/inventory/contact_lens/contact_lens_form.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/lens_entry.h"
#include "services/save_outcome.h"
#include "ui/shell/navigator.h"
#include "ui/inventory/stock_icons.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/busy_layer.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/multi_choice_dialog.h"
#include "ui/widgets/power_dropdown.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/styled_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Marks a required field's label; setLabelSuffix() takes it apart from the translation key, so the
// translations need no star of their own.
const QString kClFormRequired = QStringLiteral(" *");

// The small red dot before each entry of the pickers.
QIcon redDot() {
    // Painted on the first call and then shared. A pixmap needs the running application object, so
    // this cannot become a constant at namespace level. The circle is 8 wide in a 10-pixel square,
    // which leaves one pixel on each side for the smoothed edge.
    static const QIcon icon = [] {
        QPixmap pm(10, 10);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD3, 0x2F, 0x2F));
        p.drawEllipse(QRectF(1, 1, 8, 8));
        return QIcon(pm);
    }();
    return icon;
}

// The object name is more than a label here: field() finds an edit by it, so it has to match the
// names used in values() and _prefillIfEditing().
QLineEdit* lineEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

} // namespace

ContactLensForm::ContactLensForm(ContactLensFormMode mode, const QString& recordId, std::optional<ContactLensItemCL> record,
                                 QWidget* parent)
    : StockEntryPage(QStringLiteral("contactLensForm"), parent), m_mode(mode), m_id(recordId), m_record(std::move(record)) {
    // An edit without a record has nothing to fill in, so it becomes an add under the id that was
    // passed. This comes before buildUi() and retranslate() because the mode decides the save
    // button's text, and later the prefill and the request.
    if (m_mode == ContactLensFormMode::edit && !m_record) m_mode = ContactLensFormMode::add;
    // retranslate() and refresh() use the widgets without null checks, so they have to exist
    // before either can run.
    buildUi();
    onLanguageChanged(this, [this] { retranslate(); });
    refresh();
}

// Items get only the dot and the stored value as item data. Their visible text stays empty until
// retranslate() fills it in by position, so both must walk the same list in the same order. Index
// -1 leaves a new picker with nothing chosen.
QComboBox* ContactLensForm::picker(const QList<clform::Choice>& choices, const char* name) {
    auto* box = new DropDown;
    box->setObjectName(QString::fromLatin1(name));
    for (const clform::Choice& c : choices) box->addItem(redDot(), QString(), QString::fromUtf8(c.value));
    box->setCurrentIndex(-1);
    return box;
}

void ContactLensForm::buildUi() {
    setTitleKey("contact_lens_details");
    auto* card = whiteCard(QStringLiteral("clCard"), 18, nullptr);
    setForm(card, 0, 1280);

    auto* columns = new QHBoxLayout(card);
    columns->setContentsMargins(28, 24, 28, 24);
    columns->setSpacing(32);

    // Pieces of the two columns.
    auto text = [this, card](const char* key, const QString& css) {
        // The label stays empty until retranslate() sets it. m_texts keeps the bare key pointer,
        // not a copy, so a key must be a string literal or otherwise outlive the form.
        auto* l = new QLabel(card);
        l->setWordWrap(true);
        l->setStyleSheet(css);
        m_texts << qMakePair(l, key);
        return l;
    };
    auto sectionTitle = [&](QVBoxLayout* col, const char* key) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new FaIcon(fa::eye, 16, QColor(0xB7, 0x1C, 0x1C), card));
        row->addWidget(text(key, QStringLiteral("color: #0F172A; font-size: 16px; font-weight: bold;")), 1);
        col->addLayout(row);
    };
    auto sectionSubtitle = [&](QVBoxLayout* col, const char* key) {
        col->addWidget(text(key, QStringLiteral("color: #64748B; font-size: 12px;")));
    };
    // The key also gives the label its object name: "optional_hint" becomes "hint_optional_hint".
    auto tip = [&](QVBoxLayout* col, const char* key) {
        QLabel* l = text(key, QStringLiteral("color: #94A3B8; font-size: 11px;"));
        l->setObjectName(QStringLiteral("hint_") + QString::fromLatin1(key));
        col->addWidget(l);
    };
    // The fields share the width equally and are aligned at the top, so fields of different
    // heights in one row still start on one line.
    auto rowFields = [](QVBoxLayout* col, QList<QWidget*> fields) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        for (QWidget* f : fields) row->addWidget(f, 1, Qt::AlignTop);
        col->addLayout(row);
    };
    // The edit carries the bare name and its frame the name plus "Field", as in "brand" and
    // "brandField". field() compares the edit's name, not the frame's.
    auto textField = [card](const char* labelKey, const char* name, Qt::InputMethodHints hints = Qt::ImhNone) {
        QLineEdit* edit = lineEdit(name, nullptr);
        // The hints shape an on-screen keyboard only; a hardware keyboard can still type letters.
        // A numeric field may therefore hold any text when values() reads it.
        edit->setInputMethodHints(hints);
        auto* f = new LabeledField(QString::fromLatin1(labelKey), edit, card);
        f->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
        // textEdited fires for the user's typing but not for setText(), so an error disappears as
        // soon as its field is being mended, and filling in a record does not go through here.
        connect(edit, &QLineEdit::textEdited, f, [f] { f->setError(std::nullopt); });
        return f;
    };
    // The text handed over is ignored: values() reads each power from its own picker at save time.
    const auto noteRefresh = [this](const QString&) { refresh(); };

    // Left column: the lens.
    auto* left = new QVBoxLayout;
    left->setSpacing(10);
    sectionTitle(left, "lens_specifications");
    sectionSubtitle(left, "cl_specs_subtitle");

    QComboBox* eyeBox = picker(clform::eyeSides(), "eyeSideBox");
    m_eyeSide = new LabeledField(QStringLiteral("eye_side"), eyeBox, card);
    QComboBox* typeBox = picker(clform::lensTypes(), "lensTypeBox");
    m_lensType = new LabeledField(QStringLiteral("lens_type_label"), typeBox, card);
    m_lensType->setLabelSuffix(kClFormRequired);
    rowFields(left, {m_eyeSide, m_lensType});
    tip(left, "which_eye_hint");

    m_brand = textField("brand", "brand");
    m_brand->setLabelSuffix(kClFormRequired);
    QComboBox* segmentBox = picker(clform::brandSegments(), "segmentBox");
    m_segment = new LabeledField(QStringLiteral("brand_segment_label"), segmentBox, card);
    rowFields(left, {m_brand, m_segment});
    tip(left, "brand_segment_hint");

    // The power pickers start without a label; retranslate() sets it and has to be extended for
    // any picker added here.
    m_sph = new PowerDropdown(QString(), lensentry::_generateSphOptions(), QString(), noteRefresh, false, card);
    m_sph->setObjectName(QStringLiteral("sph"));
    m_cyl = new PowerDropdown(QString(), lensentry::_generateCylOptions(), QString(), noteRefresh, false, card);
    m_cyl->setObjectName(QStringLiteral("cyl"));
    m_axis = textField("axis_label_range", "axis", Qt::ImhDigitsOnly);
    rowFields(left, {m_sph, m_cyl, m_axis});
    tip(left, "sph_required_hint");

    m_baseCurve = textField("base_curve_bc", "baseCurve", Qt::ImhFormattedNumbersOnly);
    m_diameter = textField("diameter_dia", "diameter", Qt::ImhFormattedNumbersOnly);
    m_add = new PowerDropdown(QString(), lensentry::_generateAddOptions(), QString(), noteRefresh, true, card);
    m_add->setObjectName(QStringLiteral("add"));
    rowFields(left, {m_baseCurve, m_diameter, m_add});
    tip(left, "bc_dia_add_hint");

    m_water = textField("water_content_label", "waterContent", Qt::ImhFormattedNumbersOnly);
    m_oxygen = textField("oxygen_permeability_label", "oxygenPermeability", Qt::ImhFormattedNumbersOnly);
    m_va = textField("visual_acuity", "va");
    rowFields(left, {m_water, m_oxygen, m_va});
    tip(left, "va_percent_hint");

    m_color = textField("color", "color");
    m_material = textField("material", "material");
    m_expiry = new QPushButton;
    m_expiry->setObjectName(QStringLiteral("expiryButton"));
    m_expiry->setCursor(Qt::PointingHandCursor);
    m_expiry->setIcon(FaIcon::toIcon(stockicons::calendar, 14, QColor(0x54, 0x6E, 0x7A)));
    m_expiryField = new LabeledField(QStringLiteral("expiry_date_label"), m_expiry, card);
    m_expiry->setStyleSheet(QStringLiteral("QPushButton { background:#f4f6f8; border:1px solid #cfd8dc; border-radius:6px;"
                                           " padding:4px 8px; color:#263238; text-align:left; }"));
    // A QCoro task starts at once and runs on after the returned Task is dropped, so the slot
    // keeps nothing. Nobody waits for it either, which is why each coroutine here watches with a
    // QPointer whether the form still exists.
    connect(m_expiry, &QPushButton::clicked, this, [this] { _pickExpiryDate(); });
    rowFields(left, {m_color, m_material, m_expiryField});
    tip(left, "expiry_date_hint");

    m_coatingsLabel = text("coatings_label", QStringLiteral("color:#455a64; font-size:11px; font-weight:600;"));
    left->addWidget(m_coatingsLabel);
    m_coatingsButton = new QPushButton(card);
    m_coatingsButton->setObjectName(QStringLiteral("coatingsButton"));
    m_coatingsButton->setCursor(Qt::PointingHandCursor);
    m_coatingsButton->setMinimumHeight(36);
    m_coatingsButton->setStyleSheet(QStringLiteral("QPushButton { background:#f4f6f8; border:1px solid #cfd8dc;"
                                                   " border-radius:6px; padding:4px 8px; color:#607d8b; text-align:left; }"));
    // The chips are laid out inside the button itself, in place of its text, so that the whole
    // strip stays one click target.
    m_chipRow = new QHBoxLayout(m_coatingsButton);
    m_chipRow->setContentsMargins(8, 4, 8, 4);
    m_chipRow->setSpacing(6);
    connect(m_coatingsButton, &QPushButton::clicked, this, [this] { _showCoatingDialog(); });
    left->addWidget(m_coatingsButton);
    tip(left, "select_all_apply");
    left->addStretch(1);
    // Stretch 3 here against 2 for the right column. A card 1288 wide has 1200 left after margins
    // and gap, which gives about 720 and 480 where the minimum sizes allow it.
    columns->addLayout(left, 3);

    // Right column: packaging, prices, supplier, notes, save.
    auto* right = new QVBoxLayout;
    right->setSpacing(10);
    sectionTitle(right, "packaging_pricing_section");
    sectionSubtitle(right, "pkg_pricing_subtitle");
    m_stock = textField("stock_quantity", "stockQuantity", Qt::ImhDigitsOnly);
    m_stock->setLabelSuffix(kClFormRequired);
    right->addWidget(m_stock);
    tip(right, "stock_count_subtitle");
    m_purchase = textField("purchase_price", "purchasePrice", Qt::ImhFormattedNumbersOnly);
    m_purchase->setLabelSuffix(kClFormRequired);
    m_price = textField("price_label", "price", Qt::ImhFormattedNumbersOnly);
    for (LabeledField* f : {m_purchase, m_price}) amountfield::typingReplacesZero(qobject_cast<QLineEdit*>(f->control()));
    rowFields(right, {m_purchase, m_price});
    tip(right, "qty_price_bounds_hint");
    m_storage = textField("storage_location", "storageLocation");
    right->addWidget(m_storage);
    tip(right, "shelf_branch_hint");
    sectionTitle(right, "supplier_brand_section");
    sectionSubtitle(right, "cl_supplier_subtitle");
    m_supplier = textField("supplier_label", "supplier");
    m_contact = textField("supplier_contact", "supplierContact");
    rowFields(right, {m_supplier, m_contact});
    tip(right, "optional_hint");
    m_notesLabel = text("internal_notes_remarks", QStringLiteral("color:#455a64; font-size:11px; font-weight:600;"));
    right->addWidget(m_notesLabel);
    m_notes = new QPlainTextEdit(card);
    m_notes->setObjectName(QStringLiteral("internalNotes"));
    m_notes->setTabChangesFocus(true);
    LabeledField::applyInputStyle(m_notes);
    // Stands after applyInputStyle() so that this sheet is the one in effect; setStyleSheet()
    // replaces a widget's earlier sheet instead of adding to it.
    m_notes->setStyleSheet(QStringLiteral("QPlainTextEdit { background:#f4f6f8; border:1px solid #cfd8dc; border-radius:6px;"
                                          " padding:4px 8px; color:#263238; }"));
    {
        // Two lines at first, growing to five.
        const int line = m_notes->fontMetrics().lineSpacing();
        // With a line spacing of 16 the box may be 50 to 98 pixels high.
        m_notes->setMinimumHeight(2 * line + 18);
        m_notes->setMaximumHeight(5 * line + 18);
    }
    right->addWidget(m_notes);
    tip(right, "internal_comments_hint");
    right->addStretch(1);
    m_save = new QPushButton(card);
    m_save->setObjectName(QStringLiteral("saveContactLensButton"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(44);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #B71C1C; color: white; font-weight: bold; border-radius: 8px;"
                                         " padding: 10px; } QPushButton:disabled { background: #E5A3A3; }"));
    m_saveGuard = new SaveGuard(this);
    m_saveGuard->addControl(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] { _handleSubmit(); });
    right->addWidget(m_save);
    columns->addLayout(right, 2);

    // The picks.
    connect(eyeBox, &QComboBox::activated, this, [this, eyeBox](int i) {
        // activated comes only from a choice by the user, not from setCurrentIndex(). That is why
        // refresh() can set the boxes again from here without starting a loop.
        m_picks.eyeSide = eyeBox->itemData(i).toString();
        refresh();
    });
    connect(typeBox, &QComboBox::activated, this, [this, typeBox](int i) {
        m_picks.lensType = typeBox->itemData(i).toString();
        // Choosing a type answers the missing-type error at once. The eye and segment handlers
        // have no such line because showErrors() sets no error on those two.
        m_lensType->setError(std::nullopt);
        refresh();
    });
    connect(segmentBox, &QComboBox::activated, this, [this, segmentBox](int i) {
        m_picks.brandSegment = segmentBox->itemData(i).toString();
        refresh();
    });

    // Created last because a new child is stacked above its older siblings; made earlier, it could
    // end up beneath the card it is to cover.
    m_busyLayer = new BusyLayer(this);
}

void ContactLensForm::retranslate() {
    // A translation that begins with a Latin word ("SPH ...") still reads from the right there.
    for (const auto& [label, key] : m_texts) label->setText(readingdir::atReadingStart(trKey(key), label->layoutDirection()));
    // Matches items to choices by index alone, which holds as long as picker() added them from the
    // same list.
    const auto fill = [](QComboBox* box, const QList<clform::Choice>& choices) {
        for (int i = 0; i < choices.size(); ++i) box->setItemText(i, trKey(choices.at(i).labelKey));
    };
    fill(eyeSideBox(), clform::eyeSides());
    fill(lensTypeBox(), clform::lensTypes());
    fill(segmentBox(), clform::brandSegments());
    m_sph->setLabel(trKey("sphere_sph"));
    m_cyl->setLabel(trKey("cylinder_cyl"));
    m_add->setLabel(trKey("add_power_label"));
    // mnemonicSafe() is used for button texts because a button reads "&" as the mark of a shortcut
    // key.
    m_save->setText(mnemonicSafe(trKey(m_mode == ContactLensFormMode::add ? "save_lens_btn" : "edit_lens")));
    // The date and coating placeholders are translated inside refresh(), so without this call they
    // would stay in the previous language.
    refresh();
}

// The static casts in these three hold because buildUi() wraps a picker() box in each of the
// fields. They are valid only after buildUi() has run.
QComboBox* ContactLensForm::eyeSideBox() const { return static_cast<QComboBox*>(m_eyeSide->control()); }
QComboBox* ContactLensForm::lensTypeBox() const { return static_cast<QComboBox*>(m_lensType->control()); }
QComboBox* ContactLensForm::segmentBox() const { return static_cast<QComboBox*>(m_segment->control()); }

// Shows a stored pick in its box. Signals are blocked so that a change made by the form is not
// announced as one made by the user.
void ContactLensForm::showPick(QComboBox* box, const QList<clform::Choice>& choices, const std::optional<QString>& value) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(clform::choiceIndex(choices, value));
}

// Everything that follows the picks: the pickers' selections, the toric fields, Add, the expiry
// text and the coating chips.
void ContactLensForm::refresh() {
    showPick(eyeSideBox(), clform::eyeSides(), m_picks.eyeSide);
    showPick(lensTypeBox(), clform::lensTypes(), m_picks.lensType);
    showPick(segmentBox(), clform::brandSegments(), m_picks.brandSegment);
    // Hiding does not clear. A cylinder chosen for a toric lens stays in its picker after the type
    // changes, and values() still returns it.
    const bool toric = m_picks.showsCyl();
    m_cyl->setVisible(toric);
    m_axis->setVisible(toric);
    m_add->setVisible(m_picks.showsAdd());
    m_expiry->setText(m_picks.expiryDate ? m_picks.expiryDate->toString(QStringLiteral("yyyy-MM-dd")) : mnemonicSafe(trKey("select_date_hint")));

    // deleteLater() waits for the event loop, so the old chips are hidden first; otherwise they
    // would show among the new ones until then. The loop after this empties the layout, including
    // the trailing stretch, since takeAt() hands each item over to the caller to delete.
    for (QLabel* chip : m_coatingChips) {
        chip->hide();
        chip->deleteLater();
    }
    m_coatingChips.clear();
    while (m_chipRow->count() > 0) delete m_chipRow->takeAt(0);
    if (m_picks.coatings.isEmpty()) {
        m_coatingsButton->setText(mnemonicSafe(trKey("select_coatings_hint")));
    } else {
        // The button would otherwise paint its hint underneath the chips.
        m_coatingsButton->setText(QString());
        for (const QString& c : m_picks.coatings) {
            QLabel* chip = details::chip(c, QColor(0xB7, 0x1C, 0x1C), QColor(0xFD, 0xE2, 0xE2), m_coatingsButton, true);
            // Lets a click on a chip reach the button below, which opens the coating dialog.
            chip->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_coatingChips << chip;
            m_chipRow->addWidget(chip);
        }
        // Takes up the spare width so the chips stay together at the start of the row.
        m_chipRow->addStretch(1);
    }
}

// Looks an edit up by its exact, case-sensitive object name and gives null for an unknown one. The
// powers and the notes are not in the list. Callers in this class use the result unchecked, so a
// field that is renamed or added has to be changed here and there together.
QLineEdit* ContactLensForm::field(const QString& name) const {
    for (LabeledField* f : {m_brand, m_axis, m_baseCurve, m_diameter, m_water, m_oxygen, m_va, m_color, m_material, m_stock,
                            m_purchase, m_price, m_storage, m_supplier, m_contact})
        if (f->control()->objectName() == name) return static_cast<QLineEdit*>(f->control());
    return nullptr;
}

// A name outside the six handled here gives an empty string, the same answer as a field without an
// error, so a misspelt name goes unnoticed.
QString ContactLensForm::fieldError(const QString& name) const {
    if (name == QLatin1String("lensType")) return m_lensType->error();
    if (name == QLatin1String("sph")) return m_sph->error();
    if (name == QLatin1String("cyl")) return m_cyl->error();
    for (LabeledField* f : {m_brand, m_stock, m_price})
        if (f->control()->objectName() == name) return f->error();
    return {};
}

// Starts from a copy of the picks and lays the control texts over it. This is how lensDesign,
// which has no control on the form, travels from the stored record through to the save. The texts
// are taken as typed, neither trimmed nor parsed here.
clform::FormValues ContactLensForm::values() const {
    clform::FormValues v = m_picks;
    v.sph = m_sph->text();
    v.cyl = m_cyl->text();
    v.add = m_add->text();
    const auto t = [this](const char* name) { return field(QString::fromLatin1(name))->text(); };
    v.brand = t("brand");
    v.axis = t("axis");
    v.baseCurve = t("baseCurve");
    v.diameter = t("diameter");
    v.waterContent = t("waterContent");
    v.oxygenPermeability = t("oxygenPermeability");
    v.va = t("va");
    v.color = t("color");
    v.material = t("material");
    v.stockQuantity = t("stockQuantity");
    v.purchasePrice = t("purchasePrice");
    v.price = t("price");
    v.storageLocation = t("storageLocation");
    v.supplier = t("supplier");
    v.supplierContact = t("supplierContact");
    v.internalNotes = m_notes->toPlainText();
    return v;
}

void ContactLensForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // An edited record is filled in once the form has been drawn.
    if (!m_prefillAsked && m_mode == ContactLensFormMode::edit) {
        // A widget gets a show event each time it is shown again, so the flag keeps the prefill
        // from being queued twice. The zero timer fires from the event loop and, having the form
        // as its context, is dropped if the form is destroyed first.
        m_prefillAsked = true;
        QTimer::singleShot(0, this, [this] { _prefillIfEditing(); });
    }
}

void ContactLensForm::_prefillIfEditing() {
    // May also be called directly, ahead of the timer. Whichever call comes first fills the form,
    // and m_prefilled turns the later one away so that it cannot overwrite what the user has typed
    // since.
    if (m_mode != ContactLensFormMode::edit || !m_record || m_prefilled) return;
    m_prefilled = true;
    const clform::FormValues v = clform::prefillFrom(*m_record);
    // Copied member by member, so that m_picks holds the picks alone and the texts have one home,
    // their controls. A new pick in FormValues has to be added here, or an edit would open without
    // it.
    m_picks.eyeSide = v.eyeSide;
    m_picks.lensType = v.lensType;
    m_picks.brandSegment = v.brandSegment;
    m_picks.lensDesign = v.lensDesign;
    m_picks.expiryDate = v.expiryDate;
    m_picks.coatings = v.coatings;
    m_sph->setText(v.sph);
    m_cyl->setText(v.cyl);
    m_add->setText(v.add);
    const auto set = [this](const char* name, const QString& text) { field(QString::fromLatin1(name))->setText(text); };
    set("axis", v.axis);
    set("baseCurve", v.baseCurve);
    set("diameter", v.diameter);
    set("color", v.color);
    set("material", v.material);
    set("va", v.va);
    set("storageLocation", v.storageLocation);
    set("waterContent", v.waterContent);
    set("oxygenPermeability", v.oxygenPermeability);
    set("stockQuantity", v.stockQuantity);
    set("price", v.price);
    set("purchasePrice", v.purchasePrice);
    set("brand", v.brand);
    set("supplier", v.supplier);
    set("supplierContact", v.supplierContact);
    m_notes->setPlainText(v.internalNotes);
    // The pickers, the chips and the toric and Add fields follow m_picks only when this runs.
    refresh();
}

QCoro::Task<> ContactLensForm::_showCoatingDialog() {
    QPointer<ContactLensForm> self(this);
    auto ask = MultiChoiceDialog::ask(this, trKey("select_coatings_hint"), clform::coatingOptions(), m_picks.coatings, mnemonicSafe(trKey("ok_btn")),
                                      mnemonicSafe(trKey("cancel")));
    // No value means the dialog was left without an answer, and the coatings stay as they were. An
    // empty list is an answer and clears them.
    const std::optional<QStringList> chosen = co_await std::move(ask);
    // The form may have been destroyed while the dialog was open, so self is tested before any
    // member is touched.
    if (!self || !chosen) co_return;
    m_picks.coatings = *chosen;
    refresh();
}

QCoro::Task<> ContactLensForm::_pickExpiryDate() {
    QPointer<ContactLensForm> self(this);
    const QDate today = seams::clock().now().date();
    DatePickerDialog::Options options;
    // The range runs from today to the day clform allows. The dialog opens on the expiry already
    // picked, or on today if there is none.
    options.first = today;
    options.last = clform::expiryLastDay(today);
    options.initial = m_picks.expiryDate.value_or(today);
    auto pick = DatePickerDialog::pick(this, options);
    const std::optional<QDate> day = co_await std::move(pick);
    if (!self || !day) co_return;
    m_picks.expiryDate = *day;
    refresh();
}

// Sets the flag and the layer together, so isBusy() agrees with what is on screen. Each way out of
// a save that leaves the form open has to pass false.
void ContactLensForm::setBusy(bool busy) {
    m_busy = busy;
    m_busyLayer->setBusy(busy);
}

void ContactLensForm::showErrors(const clform::FieldErrors& e) {
    // An empty key becomes no error. Since showErrors() visits each checked field, a second
    // attempt also clears the messages of fields mended since the first.
    const auto message = [](const QString& key) -> std::optional<QString> {
        if (key.isEmpty()) return std::nullopt;
        return trKey(key);
    };
    m_lensType->setError(message(e.lensType));
    m_brand->setError(message(e.brand));
    // The power pickers take a plain string, where an empty one stands for no error; LabeledField
    // takes an optional.
    m_sph->setError(e.sph.isEmpty() ? QString() : trKey(e.sph));
    m_cyl->setError(e.cyl.isEmpty() ? QString() : trKey(e.cyl));
    m_stock->setError(message(e.stockQuantity));
    m_price->setError(message(e.price));
}

QCoro::Task<> ContactLensForm::_handleSubmit() {
    // The hold belongs to this run of the coroutine. An early return gives it back, so the user
    // can press save again, and a press while another save holds the guard ends on the next line.
    auto hold = m_saveGuard->take();
    if (!hold || isClosing()) co_return;
    auto context = WidgetScreenContext::of(this);
    // Taken once, so the check and the body see the same values even if a control changes during
    // the save.
    const clform::FormValues v = values();
    const clform::FieldErrors errors = clform::check(v);
    showErrors(errors);
    if (!errors.ok()) {
        context->showSnackBar(trKey("fill_required_fields"), 3000, ScreenContext::Tone::Error);
        co_return;
    }
    setBusy(true);
    const bool adding = m_mode == ContactLensFormMode::add;
    // Without the shop's id nothing goes out: a record under an empty owner would belong to no
    // shop.
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId)).trimmed();
    if (userId.isEmpty()) {
        setBusy(false);
        context->showSnackBar(trKey("error_saving_contact_lens", {{QStringLiteral("error"), QStringLiteral("User not logged in")}}),
                              4000, ScreenContext::Tone::Error);
        co_return;
    }
    // An added lens passes no record here; an edited one passes the record it was opened with,
    // beside the new values.
    const Json body = clform::buildBody(v, m_id, userId, m_record);
    logLine(lcUi, QStringLiteral("Contact Lens Body: ") + json::dump(body));

    QPointer<ContactLensForm> self(this);
    // Adding posts to the create address, editing puts to the address of this id. An edit that
    // fell back to add in the constructor is therefore posted.
    auto task = SyncService::queueRequest(body, adding ? clform::createUrl() : clform::updateUrl(m_id),
                                          adding ? QStringLiteral("POST") : QStringLiteral("PUT"));
    const QueueResult result = co_await std::move(task);
    // If the form has gone in the meantime, the request has still been handled; only the message
    // and the closing are skipped.
    if (!self) co_return;
    setBusy(false);

    SaveTexts texts;
    texts.sent = trKey(adding ? "contact_lens_added_cloud" : "contact_lens_updated_cloud");
    texts.queued = trKey("saved_offline_contact_lens");
    // stored() is true for a record that was sent and for one that was queued. Otherwise the text
    // is replaced by the save error with its reason.
    SaveFeedback feedback = describeSave(result, texts);
    if (!feedback.stored())
        feedback.text = trKey("error_saving_contact_lens", {{QStringLiteral("error"), feedback.message}});
    showSaveFeedback(this, feedback, 4000);
    // Refused or failed: nothing was kept, and the form stays as filled in to be mended.
    if (!feedback.stored()) co_return;
    // Has to come before close(). Left in the local variable, the hold would end with this
    // coroutine, and the button could be pressed again while the form is closing.
    m_keptSave = std::move(hold);
    close(true);
}

namespace {
// Without margins, so the form fills the page right to its edges.
QVBoxLayout* clFormBareColumn(QWidget* w) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    return col;
}
} // namespace

AddContactLensPage::AddContactLensPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addContactLensPage"));
    // The id is made when the page opens, not at save time. A save that was refused and is tried
    // again therefore goes out under the same id.
    m_form = new ContactLensForm(ContactLensFormMode::add, seams::uuid().v4(), std::nullopt, this);
    clFormBareColumn(this)->addWidget(m_form);
}

EditContactLensPage::EditContactLensPage(const ContactLensItemCL& record, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editContactLensPage"));
    // The form takes the record by value and works on its own copy, so the caller's record does
    // not change with the edits and need not outlive this call.
    m_form = new ContactLensForm(ContactLensFormMode::edit, record.id, record, this);
    clFormBareColumn(this)->addWidget(m_form);
}
