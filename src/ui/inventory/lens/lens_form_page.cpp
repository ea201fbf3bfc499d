/*
 * Runs the form that adds one lens, edits one, or adds a whole grid of powers. Type, coatings,
 * mode and saving state live in members, and refresh() redraws the widgets from them; texts()
 * gathers the entries into one structure that the lensentry functions count and turn into records.
 * A save takes the guard, validates, then queues one request or hands the built grid to a
 * BulkSaveRunner. Success shows a layer over the page, and closePage() follows after a delay.
 */
#include "ui/inventory/lens/lens_form_page.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/currency_provider.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "services/save_outcome.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/power_dropdown.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <climits>
#include <memory>

using namespace std::chrono_literals;
namespace lensform {

// A labelled text field with a hint inside it and its check's message under it.
class TextField : public QWidget {
public:
    // The object name is also the key by which field() and fieldError() find this widget, so it
    // must be unique among the page's text fields. The line edit inside gets the same name with
    // "Edit" added, as in "brand" and "brandEdit".
    TextField(const QString& objectName, QWidget* parent) : QWidget(parent) {
        setObjectName(objectName);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        m_label = new QLabel(this);
        m_label->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600;"));
        readingdir::keepAtReadingStart(m_label); // also a label that begins with a Latin letter
        col->addWidget(m_label);
        m_edit = new QLineEdit(this);
        m_edit->setObjectName(objectName + QStringLiteral("Edit"));
        m_edit->setStyleSheet(QStringLiteral(
            "QLineEdit { padding: 6px 8px; border: 1px solid #CBD5E1; border-radius: 6px; background: #F8FAFC; }"));
        col->addWidget(m_edit);
        m_error = new FieldErrorLine(this);
        m_error->setStyleSheet(QStringLiteral("color: #C62828; font-size: 11px;"));
        col->addWidget(m_error);
        // textEdited is sent for typing but not for setText(), so an old message goes as soon as
        // the user starts to mend the entry, while filling the field from code leaves it alone.
        connect(m_edit, &QLineEdit::textEdited, this, [this] { setError({}); });
    }
    // Touches the label and the placeholder but not the typed text, so it can be called again on a
    // language change without losing input.
    void setTexts(const QString& label, const QString& hint = {}) {
        m_label->setText(label);
        m_edit->setPlaceholderText(readingdir::figuresAsWritten(hint));
    }
    // Input method hints steer on-screen keyboards and reject nothing by themselves: letters can
    // still be typed or pasted, so the value has to be checked before saving.
    void setWholeNumber() { m_edit->setInputMethodHints(Qt::ImhDigitsOnly); }
    void setNumber() { m_edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly); }
    // A price: a lone 0 in it gives way to what is typed.
    void setAmount() {
        setNumber();
        amountfield::typingReplacesZero(m_edit);
    }
    QLineEdit* edit() const { return m_edit; }
    QString text() const { return m_edit->text(); }
    void setText(const QString& t) { m_edit->setText(t); }
    // Shows the check's message (a translated key, or a fixed text) and answers whether it passed.
    bool check(const QString& message, bool translate = true) {
        // An empty message means the check passed, and setting it also clears an earlier error.
        // Pass translate as false when the message is already readable text and not a key.
        setError(message.isEmpty() ? QString() : (translate ? trKey(message) : message));
        return message.isEmpty();
    }
    void setError(const QString& message) {
        m_error->setMessage(message);
    }
    QString error() const { return m_error->message(); }

private:
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    FieldErrorLine* m_error = nullptr;
};

} // namespace lensform

namespace {

// The tones that snack() maps to those of ScreenContext. This enum is local to the file, which is
// why snack() takes its tone as an int.
enum LensFormTone { Plain, Green, Orange, Red };

// Adds the icon and title row to the column and returns the title still blank; retranslate() fills
// it, so the caller has to keep the pointer.
QLabel* lensFormSectionHeader(QWidget* parent, QVBoxLayout* col) {
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(new FaIcon(fa::eye, 16, QColor(0xB7, 0x1C, 0x1C), parent));
    auto* title = new QLabel(parent);
    title->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 16px; font-weight: bold;"));
    row->addWidget(title, 1);
    col->addLayout(row);
    return title;
}

QLabel* noteLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    return l;
}

QString modeButtonStyle() {
    return QStringLiteral(
        "QPushButton { padding: 8px 14px; border: 1px solid #B71C1C; color: #B71C1C; background: white; }"
        "QPushButton:checked { background: #B71C1C; color: white; font-weight: bold; }");
}

} // namespace

// The first text of a pair is the value kept in the lens, the second its label key. Order matters:
// it sets the order of the chips, and among values that share a label the first is the one a click
// adds. Two spellings of scratch resistant share a key, so these 13 values make 12 chips.
const QList<LensFormPage::Choice>& LensFormPage::coatingChoices() {
    static const QList<Choice> coatings{
        {"Polarized", "coating_polarized"},
        {"Blue Cut UV", "coating_blue_cut"},
        {"Green Shade UV", "coating_green_shade"},
        {"Anti-reflective", "coating_antireflective"},
        {"Blue light", "coating_blue_light"},
        {"UV400 protective", "coating_uv400"},
        {"Scratch-resistant", "coating_scratch_resistant"},
        {"Hydrophobic", "coating_hydrophobic"},
        {"Photochromic", "coating_photochromic"},
        {"Anti-Glare", "coating_antiglare"},
        {"Scratch Resistant", "coating_scratch_resistant"},
        {"Mirror", "coating_mirror"},
        {"Oleophobic", "coating_oleophobic"},
    };
    return coatings;
}

std::chrono::milliseconds LensFormPage::closeDelay() { return seams::timeout(QStringLiteral("lens_form.close"), 1000ms); }

// Whether a lens is given decides between editing and adding for the whole life of the page; later
// code tests m_lens for it. The widgets must exist before the prefill writes into them, so
// buildUi() comes first.
LensFormPage::LensFormPage(std::optional<LensModel> lens, QWidget* parent) : QWidget(parent), m_lens(std::move(lens)) {
    setObjectName(QStringLiteral("lensFormPage"));
    buildUi();
    if (m_lens) {
        const lensentry::LensFormTexts t = lensentry::prefillFrom(*m_lens);
        // Type and coatings go into members, not into widgets: the combo and the chips are drawn
        // from them by the refresh() at the end.
        m_type = t.type;
        m_coatings = t.coatings;
        m_brand->setText(t.brand);
        m_supplier->setText(t.supplier);
        m_contact->setText(t.supplierContact);
        m_va->setText(t.va);
        m_purchase->setText(t.purchasePrice);
        m_selling->setText(t.sellingPrice);
        m_stock->setText(t.stockQuantity);
        m_axis->setText(t.axis);
        m_diameter->setText(t.diameter);
        m_sph->setText(t.sph);
        m_cyl->setText(t.cyl);
        m_add->setText(t.add);
    }
    onLanguageChanged(this, [this] { retranslate(); });
    // The currency is part of the two price labels, so a new currency needs the labels written
    // again.
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { retranslate(); });
    refresh();
}

LensFormPage::~LensFormPage() = default;

// Creates the widgets once. Translated labels are left to retranslate(), and whatever depends on
// mode, type or coatings is left to refresh(), so both can run again at any time without building
// anything.
void LensFormPage::buildUi() {
    auto* background = new authui::Background(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto* page = new QVBoxLayout(background);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    // App bar.
    auto* bar = new QWidget(background);
    bar->setObjectName(QStringLiteral("lensAppBar"));
    bar->setStyleSheet(QStringLiteral("#lensAppBar { background: rgba(0,0,0,60); }"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(12, 8, 12, 8);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIconSize(QSize(20, 20));
    m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    m_back->setCursor(Qt::PointingHandCursor);
    // Going back answers an invalid QVariant, which the opener can tell from the true that a save
    // answers.
    connect(m_back, &QToolButton::clicked, this, [this] { closePage(QVariant()); });
    barRow->addWidget(m_back);
    m_title = new QLabel(bar);
    m_title->setObjectName(QStringLiteral("lensFormTitle"));
    m_title->setStyleSheet(QStringLiteral("color: white; font-size: 20px; font-weight: bold;"));
    barRow->addWidget(m_title, 1);
    page->addWidget(bar);

    auto* scroll = new QScrollArea(background);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("lensFormHolder"));
    holder->setStyleSheet(QStringLiteral("#lensFormHolder { background: transparent; }"));
    auto* holderCol = new QVBoxLayout(holder);
    holderCol->setContentsMargins(24, 24, 24, 24);
    m_card = whiteCard(QStringLiteral("lensCard"), 18, holder);
    m_card->setMaximumWidth(1200);
    // Centred by stretches, not by an alignment: an aligned card would be given the height its
    // content needs at the page's full width while it is laid out narrower, with more lines, so
    // its wrapped texts and chips would be squeezed and cut.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    // With stretches of 1, 100 and 1 the card takes nearly the full width until it reaches its
    // maximum: about 1000 of 1020 pixels, but 1200 of 1600, with the remaining 400 split evenly
    // between the sides.
    centre->addWidget(m_card, 100);
    centre->addStretch(1);
    holderCol->addLayout(centre);
    holderCol->addStretch(1);
    setSeeThroughContent(scroll, holder);
    page->addWidget(scroll, 1);

    auto* columns = new QHBoxLayout(m_card);
    columns->setContentsMargins(28, 24, 28, 24);
    columns->setSpacing(32);

    // Left column: the lens.
    auto* left = new QVBoxLayout;
    left->setSpacing(12);
    m_leftTitle = lensFormSectionHeader(m_card, left);

    m_modeRow = new QWidget(m_card);
    auto* modeRow = new QHBoxLayout(m_modeRow);
    modeRow->setContentsMargins(0, 0, 0, 0);
    modeRow->setSpacing(0);
    // A button group is exclusive by default, so checking one mode button unchecks the other;
    // setGridMode() relies on this and just checks the one it wants.
    m_modeGroup = new QButtonGroup(this);
    m_singleMode = new QPushButton(m_modeRow);
    m_singleMode->setObjectName(QStringLiteral("singleModeButton"));
    m_gridModeButton = new QPushButton(m_modeRow);
    m_gridModeButton->setObjectName(QStringLiteral("gridModeButton"));
    for (QPushButton* b : {m_singleMode, m_gridModeButton}) {
        b->setCheckable(true);
        b->setStyleSheet(modeButtonStyle());
        b->setCursor(Qt::PointingHandCursor);
        m_modeGroup->addButton(b);
        modeRow->addWidget(b, 1);
    }
    m_singleMode->setChecked(true);
    connect(m_singleMode, &QPushButton::clicked, this, [this] { setGridMode(false); });
    connect(m_gridModeButton, &QPushButton::clicked, this, [this] { setGridMode(true); });
    // An edited lens is a single stored record, so the choice of mode is offered for new lenses
    // only.
    m_modeRow->setVisible(!m_lens);
    left->addWidget(m_modeRow);

    m_brand = new lensform::TextField(QStringLiteral("brand"), m_card);
    left->addWidget(m_brand);

    m_typeLabel = new QLabel(m_card);
    m_typeLabel->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600;"));
    left->addWidget(m_typeLabel);
    m_typeCombo = new DropDown(m_card);
    m_typeCombo->setObjectName(QStringLiteral("typeCombo"));
    // Items start without text and carry the untranslated value as data. retranslate() and
    // chooseType() address them by index, so they must stay in the order of lensTypes().
    for (const Choice& c : lensTypes()) m_typeCombo->addItem(QString(), QString::fromUtf8(c.value));
    // activated is sent for a user's choice but not for setCurrentIndex(), so the redraw in
    // refresh() does not come back here as a new choice.
    connect(m_typeCombo, &QComboBox::activated, this, [this](int index) { chooseType(index); });
    left->addWidget(m_typeCombo);

    m_note = noteLabel(m_card);
    left->addWidget(m_note);

    // Handed to the power pickers as their change callback, so that the live count follows the
    // range limits as they are picked.
    const auto track = [this](const QString&) { refresh(); };
    // Single entry: SPH, CYL, Axis.
    m_singleBox = new QWidget(m_card);
    auto* singleRow = new QHBoxLayout(m_singleBox);
    singleRow->setContentsMargins(0, 0, 0, 0);
    m_sph = new PowerDropdown(QStringLiteral("SPH"), lensentry::_generateSphOptions(), QString(), track, false, m_singleBox);
    m_sph->setObjectName(QStringLiteral("sph"));
    m_cyl = new PowerDropdown(QStringLiteral("CYL"), lensentry::_generateCylOptions(), QString(), track, false, m_singleBox);
    m_cyl->setObjectName(QStringLiteral("cyl"));
    m_axis = new lensform::TextField(QStringLiteral("axis"), m_singleBox);
    m_axis->setWholeNumber();
    singleRow->addWidget(m_sph, 1);
    singleRow->addWidget(m_cyl, 1);
    singleRow->addWidget(m_axis, 1);
    left->addWidget(m_singleBox);

    // Grid entry: the two ranges.
    m_gridBox = new QWidget(m_card);
    auto* gridGrid = new QGridLayout(m_gridBox);
    gridGrid->setContentsMargins(0, 0, 0, 0);
    // The names given to the pickers are the keys that power() and fieldError() search for;
    // renaming one here breaks its lookup there.
    m_startSph = new PowerDropdown(QStringLiteral("Start SPH"), lensentry::_generateSphOptions(), QString(), track, false, m_gridBox);
    m_startSph->setObjectName(QStringLiteral("startSph"));
    m_endSph = new PowerDropdown(QStringLiteral("End SPH"), lensentry::_generateSphOptions(), QString(), track, false, m_gridBox);
    m_endSph->setObjectName(QStringLiteral("endSph"));
    m_startCyl = new PowerDropdown(QStringLiteral("Start CYL"), lensentry::_generateCylOptions(), QString(), track, false, m_gridBox);
    m_startCyl->setObjectName(QStringLiteral("startCyl"));
    m_endCyl = new PowerDropdown(QStringLiteral("End CYL"), lensentry::_generateCylOptions(), QString(), track, false, m_gridBox);
    m_endCyl->setObjectName(QStringLiteral("endCyl"));
    gridGrid->addWidget(m_startSph, 0, 0);
    gridGrid->addWidget(m_endSph, 0, 1);
    gridGrid->addWidget(m_startCyl, 1, 0);
    gridGrid->addWidget(m_endCyl, 1, 1);
    left->addWidget(m_gridBox);

    // Both modes: VA (single entry only), Diameter, Add (not for single vision).
    auto* shared = new QHBoxLayout;
    m_va = new lensform::TextField(QStringLiteral("va"), m_card);
    m_diameter = new lensform::TextField(QStringLiteral("diameter"), m_card);
    m_diameter->setNumber();
    m_add = new PowerDropdown(QStringLiteral("Add"), lensentry::_generateAddOptions(), QString(), track, true, m_card);
    m_add->setObjectName(QStringLiteral("add"));
    shared->addWidget(m_va, 1);
    shared->addWidget(m_diameter, 1);
    shared->addWidget(m_add, 1);
    left->addLayout(shared);

    m_coatingsLabel = new QLabel(m_card);
    m_coatingsLabel->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600;"));
    left->addWidget(m_coatingsLabel);
    auto* chips = new QGridLayout;
    chips->setSpacing(6);
    // One chip per label: values that share a label ("Scratch-resistant", "Scratch Resistant")
    // share its chip, which shows as chosen while any of them is; choosing it adds the first of
    // them, and leaving it removes them all.
    for (const Choice& c : coatingChoices()) {
        const QString value = QString::fromUtf8(c.value);
        if (QPushButton* shared = chipForLabel(c.labelKey)) {
            // A dynamic property is a copy inside a QVariant, so the list is read, extended and
            // stored back as a whole.
            shared->setProperty("coatings", shared->property("coatings").toStringList() << value);
            continue;
        }
        auto* chip = new QPushButton(m_card);
        chip->setObjectName(QStringLiteral("coatingChip"));
        chip->setProperty("coating", value);
        chip->setProperty("coatings", QStringList{value});
        chip->setProperty("labelKey", QString::fromUtf8(c.labelKey));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Chosen, a chip changes its colours only: a bolder face would be wider than the size the
        // chip was given, cutting its label (its first letter, right to left).
        // Style sheets draw square corners on a box lower than twice its radius: every chip is
        // kept high enough to be rounded alike, whatever its font.
        chip->setMinimumHeight(30);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton { padding: 5px 10px; border: 1px solid #CBD5E1; border-radius: 14px; background: #F1F5F9; color: #334155; }"
            "QPushButton:checked { background: #FDE2E2; border-color: #B71C1C; color: #B71C1C; }"));
        // The values are read from the property when the chip is toggled, not captured now: a
        // later entry of this loop may still add a value to the same chip.
        connect(chip, &QPushButton::toggled, this, [this, chip](bool on) {
            toggleCoating(chip->property("coatings").toStringList(), on);
        });
        // The index is the number of chips made so far, laid out three to a row: the fourth chip
        // has index 3 and goes to row 1, column 0. Values merged into an existing chip do not
        // advance it, so the grid has no holes.
        const int i = m_chips.size();
        chips->addWidget(chip, i / 3, i % 3);
        m_chips << chip;
    }
    left->addLayout(chips);
    left->addStretch(1);
    columns->addLayout(left, 3);

    // Right column: price, stock, supplier, save.
    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    m_rightTitle = lensFormSectionHeader(m_card, right);
    m_rightNote = noteLabel(m_card);
    right->addWidget(m_rightNote);
    m_purchase = new lensform::TextField(QStringLiteral("purchasePrice"), m_card);
    m_purchase->setAmount();
    m_selling = new lensform::TextField(QStringLiteral("sellingPrice"), m_card);
    m_selling->setAmount();
    m_stock = new lensform::TextField(QStringLiteral("stockQuantity"), m_card);
    m_stock->setWholeNumber();
    // A new lens starts with a stock of 1; when a lens is edited, the constructor's prefill
    // replaces it.
    m_stock->setText(QStringLiteral("1"));
    right->addWidget(m_purchase);
    right->addWidget(m_selling);
    right->addWidget(m_stock);
    m_supplierTitle = lensFormSectionHeader(m_card, right);
    m_supplierNote = noteLabel(m_card);
    right->addWidget(m_supplierNote);
    m_supplier = new lensform::TextField(QStringLiteral("supplier"), m_card);
    m_contact = new lensform::TextField(QStringLiteral("supplierContact"), m_card);
    right->addWidget(m_supplier);
    right->addWidget(m_contact);

    m_countBox = new QFrame(m_card);
    m_countBox->setObjectName(QStringLiteral("liveCountBox"));
    m_countBox->setStyleSheet(QStringLiteral("#liveCountBox { background: #E0F2FE; border: 1px solid #7DD3FC; border-radius: 10px; }"));
    auto* countRow = new QHBoxLayout(m_countBox);
    countRow->addWidget(new FaIcon(fa::chartBar, 18, QColor(0x03, 0x69, 0xA1), m_countBox));
    m_countLabel = new QLabel(m_countBox);
    m_countLabel->setObjectName(QStringLiteral("liveCountLabel"));
    m_countLabel->setWordWrap(true);
    readingdir::keepAtReadingStart(m_countLabel);
    m_countLabel->setStyleSheet(QStringLiteral("color: #075985;"));
    countRow->addWidget(m_countLabel, 1);
    right->addWidget(m_countBox);

    right->addStretch(1);
    m_progress = new QProgressBar(m_card);
    m_progress->setObjectName(QStringLiteral("gridProgress"));
    m_progress->setTextVisible(true);
    m_progress->hide();
    right->addWidget(m_progress);
    m_save = new QPushButton(m_card);
    m_save->setObjectName(QStringLiteral("saveLensButton"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(44);
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #B71C1C; color: white; font-weight: bold; border-radius: 8px; padding: 10px; }"
                                         "QPushButton:disabled { background: #E5A3A3; }"));
    // Both kinds of save take this guard first. A hold that is a local of the coroutine is given
    // back on any early return, which frees the button again; moving it into m_keptSave keeps the
    // button disabled.
    m_saveGuard = new SaveGuard(this);
    m_saveGuard->addControl(m_save);
    connect(m_save, &QPushButton::clicked, this, [this] {
        // The mode is read at the click, so one button serves both kinds of save.
        auto task = m_gridMode ? _submitBulkMatrix() : _submitForm();
        Q_UNUSED(task); // runs on by itself; the page guards itself after each wait
    });
    right->addWidget(m_save);
    columns->addLayout(right, 2);

    // The success layer over everything.
    m_successLayer = new QWidget(this);
    m_successLayer->setObjectName(QStringLiteral("successLayer"));
    m_successLayer->setAttribute(Qt::WA_StyledBackground);
    m_successLayer->setStyleSheet(QStringLiteral("#successLayer { background: rgba(255,255,255,220); }"));
    auto* layerCol = new QVBoxLayout(m_successLayer);
    layerCol->setAlignment(Qt::AlignCenter);
    auto* tick = new FaIcon(fa::checkCircle, 96, QColor(0x2E, 0x7D, 0x32), m_successLayer);
    layerCol->addWidget(tick, 0, Qt::AlignHCenter);
    m_successText = new QLabel(m_successLayer);
    m_successText->setObjectName(QStringLiteral("successText"));
    m_successText->setStyleSheet(QStringLiteral("color: #2E7D32; font-size: 22px; font-weight: bold;"));
    layerCol->addWidget(m_successText, 0, Qt::AlignHCenter);
    m_successOk = new QPushButton(QStringLiteral("OK"), m_successLayer);
    m_successOk->setObjectName(QStringLiteral("successOk"));
    m_successOk->setMinimumWidth(120);
    // OK just uncovers the form; the page is closed by the timer that the save started.
    connect(m_successOk, &QPushButton::clicked, this, [this] { m_successLayer->hide(); });
    layerCol->addWidget(m_successOk, 0, Qt::AlignHCenter);
    m_successLayer->hide();
}

void LensFormPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_successLayer->setGeometry(rect());
}

// Safe to repeat, as it changes labels and hints but no entries. Button texts pass through
// mnemonicSafe() because Qt reads an ampersand in them as a shortcut mark. The closing refresh()
// writes the note and the save button's text, which depend on the mode as well as the language.
void LensFormPage::retranslate() {
    m_title->setText(trKey(m_lens ? "edit_lens" : "add_lens"));
    m_back->setIcon(FaIcon::toIcon(fa::arrowLeft, 20, Qt::white));
    m_leftTitle->setText(trKey("lens_specifications"));
    m_singleMode->setText(mnemonicSafe(trKey("single_lens_entry")));
    m_gridModeButton->setText(mnemonicSafe(trKey("bulk_range_entry")));
    m_brand->setTexts(trKey("brand_name"));
    m_typeLabel->setText(trKey("lens_type_label"));
    // Items are renamed in place; clearing and refilling the combo would lose its current choice.
    for (int i = 0; i < lensTypes().size(); ++i) m_typeCombo->setItemText(i, trKey(lensTypes().at(i).labelKey));
    m_axis->setTexts(trKey("Axis"), trKey("axis_optional_hint"));
    m_va->setTexts(trKey("visual_acuity_optional"), trKey("va_hint"));
    m_diameter->setTexts(trKey("diameter"), trKey("diameter_optional_hint"));
    m_coatingsLabel->setText(trKey("coatings_label"));
    for (QPushButton* chip : m_chips) {
        const QString labelKey = chip->property("labelKey").toString();
        chip->setText(mnemonicSafe(trKey(labelKey)));
    }
    m_rightTitle->setText(trKey("pricing_stock_section"));
    m_rightNote->setText(trKey("pricing_stock_subtitle"));
    // Builds the suffix of both price labels: with EUR as the currency it is " (EUR)".
    const QString symbol = QStringLiteral(" (") + CurrencyProvider::instance().currency() + QLatin1Char(')');
    m_purchase->setTexts(trKey("purchase_price") + symbol, trKey("cost_price_subtitle"));
    m_selling->setTexts(trKey("selling_price") + symbol, trKey("retail_price_subtitle"));
    m_stock->setTexts(trKey("stock_quantity"), trKey("stock_count_subtitle"));
    m_supplierTitle->setText(trKey("supplier_brand_section"));
    m_supplierNote->setText(trKey("supplier_details_subtitle"));
    m_supplier->setTexts(trKey("supplier_label"));
    m_contact->setTexts(trKey("supplier_contact_optional"), trKey("phone_or_email_hint"));
    m_successText->setText(m_lens ? QStringLiteral("Lens updated successfully!") : QStringLiteral("Lens added successfully!"));
    refresh();
}

// What depends on the picks: the mode's fields, the Add picker, the chips, the count and the save.
void LensFormPage::refresh() {
    // Hiding does not clear: entries of the other mode are kept, come back when the user switches
    // again, and are still read by texts().
    m_singleBox->setVisible(!m_gridMode);
    m_gridBox->setVisible(m_gridMode);
    m_va->setVisible(!m_gridMode);
    m_add->setVisible(m_type != QLatin1String("Single Vision"));
    m_note->setText(trKey(m_gridMode ? "bulk_subtitle" : "cl_specs_subtitle"));
    {
        // Setting the index here is a redraw, not a choice, so the combo must stay silent
        // meanwhile. A type that is not in lensTypes() leaves the index at -1, showing nothing as
        // chosen, while m_type keeps the stored value.
        const QSignalBlocker block(m_typeCombo);
        int index = -1;
        for (int i = 0; i < lensTypes().size(); ++i)
            if (m_type == QLatin1String(lensTypes().at(i).value)) index = i;
        m_typeCombo->setCurrentIndex(index);
    }
    for (QPushButton* chip : m_chips) {
        // Without the blocker setChecked() would send toggled, which runs toggleCoating() and
        // through it refresh() again from inside this loop.
        const QSignalBlocker block(chip);
        bool chosen = false;
        for (const QString& value : chip->property("coatings").toStringList()) chosen = chosen || m_coatings.contains(value);
        chip->setChecked(chosen);
    }
    // Single entry counts as 0, which hides the box. In grid mode the count is taken from the
    // limits as they stand, before any validation.
    const qint64 count = m_gridMode ? _calculateBulkCount() : 0;
    m_countBox->setVisible(count > 0);
    m_countLabel->setText(QStringLiteral("📊 Live Count: ") + QString::number(count) +
                          QStringLiteral(" unique lens variations will be inserted dynamically."));
    m_progress->setVisible(m_saving);
    m_save->setText(mnemonicSafe(trKey(m_lens ? "edit_lens" : (m_gridMode ? "save_bulk_lenses" : "save_lens_btn"))));
}

void LensFormPage::setGridMode(bool grid) {
    // Asking for the grid while editing falls back to single entry. The matching button is checked
    // as well, so the row is right even when the mode was not changed by a click.
    if (m_lens) grid = false;
    m_gridMode = grid;
    (grid ? m_gridModeButton : m_singleMode)->setChecked(true);
    refresh();
}

void LensFormPage::chooseType(int index) {
    // Ignores -1, the combo's index for no item, and anything past the list, so that the lookup
    // below stays in range.
    if (index < 0 || index >= lensTypes().size()) return;
    m_type = QString::fromUtf8(lensTypes().at(index).value);
    refresh();
}

void LensFormPage::toggleCoating(const QStringList& values, bool on) {
    // Adds a value only when none of the chip's values is present, so a stored spelling is kept.
    // If the lens has "Scratch Resistant", switching on changes nothing and switching off removes
    // it; switching on again adds "Scratch-resistant", the first in the list. The list must not be
    // empty, which holds because a chip is created with one value.
    if (on) {
        bool present = false;
        for (const QString& value : values) present = present || m_coatings.contains(value);
        if (!present) m_coatings << values.constFirst();
    } else {
        for (const QString& value : values) m_coatings.removeAll(value);
    }
    refresh();
}

// Takes a snapshot of the form, with the fields of both modes as typed: nothing is trimmed, parsed
// or left out for being hidden. A save works on this copy, so later edits do not reach it.
lensentry::LensFormTexts LensFormPage::texts() const {
    lensentry::LensFormTexts t;
    t.brand = m_brand->text();
    t.type = m_type;
    t.coatings = m_coatings;
    t.sph = m_sph->text();
    t.cyl = m_cyl->text();
    t.axis = m_axis->text();
    t.add = m_add->text();
    t.va = m_va->text();
    t.diameter = m_diameter->text();
    t.purchasePrice = m_purchase->text();
    t.sellingPrice = m_selling->text();
    t.stockQuantity = m_stock->text();
    t.supplier = m_supplier->text();
    t.supplierContact = m_contact->text();
    t.startSph = m_startSph->text();
    t.endSph = m_endSph->text();
    t.startCyl = m_startCyl->text();
    t.endCyl = m_endCyl->text();
    return t;
}

qint64 LensFormPage::_calculateBulkCount() const { return lensentry::_calculateBulkCount(texts()); }

PowerDropdown* LensFormPage::power(const QString& name) const {
    // A new picker has to be added to this list, or neither power() nor fieldError() will find it.
    // An unknown name gives null, which the caller must test for.
    for (PowerDropdown* p : {m_sph, m_cyl, m_add, m_startSph, m_endSph, m_startCyl, m_endCyl})
        if (p->objectName() == name) return p;
    return nullptr;
}

QLineEdit* LensFormPage::field(const QString& name) const {
    for (lensform::TextField* f : {m_brand, m_axis, m_va, m_diameter, m_purchase, m_selling, m_stock, m_supplier, m_contact})
        if (f->objectName() == name) return f->edit();
    return nullptr;
}

QString LensFormPage::fieldError(const QString& name) const {
    // Text fields are searched before pickers. An unknown name gives an empty text, the same
    // answer as a field without an error, so a misspelt name goes unnoticed.
    for (lensform::TextField* f : {m_brand, m_axis, m_va, m_diameter, m_purchase, m_selling, m_stock, m_supplier, m_contact})
        if (f->objectName() == name) return f->error();
    if (PowerDropdown* p = power(name)) return p->error();
    return {};
}

// Finds the chip by any value it stands for, so both spellings of scratch resistant give the same
// button.
QPushButton* LensFormPage::coatingChip(const QString& value) const {
    for (QPushButton* chip : m_chips)
        if (chip->property("coatings").toStringList().contains(value)) return chip;
    return nullptr;
}

// Used while the chips are being built: null means that the label has no chip yet, which works
// because buildUi() appends to m_chips as it goes.
QPushButton* LensFormPage::chipForLabel(const char* labelKey) const {
    for (QPushButton* chip : m_chips)
        if (chip->property("labelKey").toString() == QString::fromUtf8(labelKey)) return chip;
    return nullptr;
}

// The checks both modes share, and each mode's own. Every field shows its message.
bool LensFormPage::validateCommon() {
    // The results are joined with &= and not with &&, which would stop at the first failure and
    // leave the messages of later fields unset. Just the active mode's fields are checked, so a
    // bad entry in a hidden one does not block the save.
    bool ok = true;
    ok &= m_brand->check(lensentry::checkRequiredText(m_brand->text()));
    if (m_gridMode) {
        for (PowerDropdown* p : {m_startSph, m_endSph, m_startCyl, m_endCyl}) ok &= p->validate().isEmpty();
        // The grid's diameter check answers a finished text, not a key, so it is shown without
        // translation.
        ok &= m_diameter->check(lensentry::checkGridDiameter(m_diameter->text()), false);
    } else {
        ok &= m_sph->validate().isEmpty();
        ok &= m_cyl->validate().isEmpty();
        ok &= m_axis->check(lensentry::checkAxis(m_axis->text()));
        ok &= m_diameter->check(lensentry::checkDiameter(m_diameter->text()));
    }
    ok &= m_purchase->check(lensentry::checkPrice(m_purchase->text()));
    ok &= m_selling->check(lensentry::checkPrice(m_selling->text()));
    ok &= m_stock->check(lensentry::checkStockQuantity(m_stock->text()));
    return ok;
}

void LensFormPage::snack(const QString& text, int tone) {
    // A number that is none of the three named tones falls through to the plain one.
    const auto t = tone == Green    ? ScreenContext::Tone::Success
                   : tone == Orange ? ScreenContext::Tone::Warning
                   : tone == Red    ? ScreenContext::Tone::Error
                                    : ScreenContext::Tone::Plain;
    WidgetScreenContext(this).showSnackBar(text, 4000, t);
}

void LensFormPage::showSuccessLayer() {
    m_successShown = true;
    m_successLayer->setGeometry(rect());
    // Raised so that it covers siblings whatever their stacking order. The geometry is set first,
    // so the layer appears at the page's current size.
    m_successLayer->raise();
    m_successLayer->show();
}

void LensFormPage::closePage(const QVariant& result) {
    // The page can be asked to close twice, for instance by the back button while the timer after
    // a save is running. The flag lets the first request win, so finished is sent once and the
    // navigator pops once.
    if (m_closing) return;
    m_closing = true;
    emit finished(result);
    // A page that is not inside a navigator just sends finished, leaving the rest to whoever
    // listens.
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this, result);
}

// Saves one lens, new or edited, as a single queued request: validate, snapshot, build the record,
// wait for the queue's answer, report it. The returns before the wait give the guard back, so the
// user can correct the form and try again.
QCoro::Task<> LensFormPage::_submitForm() {
    auto hold = m_saveGuard->take();
    if (!hold || m_closing) co_return;
    if (!validateCommon()) {
        co_return;
    }
    const lensentry::LensFormTexts t = texts();
    const QString addText = t.add.trimmed();
    // The parsed Add serves the log lines below; the record is built from the texts themselves.
    const auto addPower = lensentry::readNumber(addText);
    qCDebug(lcUi).noquote() << QStringLiteral(" Add entered: ") + addText;
    qCDebug(lcUi).noquote() << QStringLiteral("Add Power parsed: ") + (addPower ? QString::number(*addPower) : QStringLiteral("null"));

    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    // Both endpoints need the user id. Testing it before an id is allocated means that a save
    // stopped here uses none up.
    if (userId.isEmpty()) {
        snack(trKey("user_id_missing_error"), Plain);
        co_return;
    }
    const bool editing = m_lens.has_value();
    // Only a new lens draws an id; an update allocates none and is addressed by the id of the
    // built record.
    const QString newId = editing ? QString() : QString::number(lensentry::allocateLensIds(1));
    const LensModel lens = lensentry::buildLens(t, m_lens, userId, newId, PreciseDateTime::now());
    const Json body = lens.toJson();
    const QString endpoint = editing ? lensentry::updateEndpoint(lens.id, userId) : lensentry::createEndpoint(userId);
    logLine(lcUi, (editing ? QStringLiteral("Queueing lens update: ") : QStringLiteral("Queueing lens creation: ")) +
                      json::dump(body));

    // The page may be destroyed while the request is under way. After the wait no member may be
    // touched until this pointer has been tested.
    QPointer<LensFormPage> self(this);
    auto task = SyncService::queueRequest(body, endpoint, editing ? QStringLiteral("PUT") : QStringLiteral("POST"));
    const QueueResult result = co_await std::move(task);
    if (!self) co_return;

    SaveTexts saveTexts;
    saveTexts.sent = trKey(editing ? "lens_updated_cloud_success" : "lens_added_cloud_success");
    saveTexts.queued = trKey("saved_offline_lens");
    saveTexts.refused = saveTexts.failed = trKey("lens_save_failed", {{QStringLiteral("error"), QString()}});
    const SaveFeedback feedback = describeSave(result, saveTexts);
    showSaveFeedback(this, feedback, 4000);
    // Nothing was kept when it was refused or failed: the form stays as filled in, to be mended
    // and saved again.
    if (!feedback.stored()) co_return;
    // Saved: the button stays disabled until the page has closed.
    m_keptSave = std::move(hold);
    showSuccessLayer();
    // With the page as its context the timer is dropped if the page is destroyed first. The true
    // it passes on marks the result as saved for the opener.
    QTimer::singleShot(closeDelay(), this, [this] { closePage(true); });
}

// Checks the ranges, builds the grid and starts the runner without waiting for anything itself;
// progress and the final report arrive later as signals. The test of m_lens keeps an edited lens
// from being saved as a grid.
QCoro::Task<> LensFormPage::_submitBulkMatrix() {
    auto hold = m_saveGuard->take();
    if (!hold || m_closing || m_lens) co_return;
    if (!validateCommon()) {
        co_return;
    }
    const lensentry::LensFormTexts t = texts();
    lensentry::PowerGrid grid;
    // validateCommon() looks at each limit alone; here start and end are compared. A start SPH of
    // +2.00 with an end of -1.00 passes the first and is refused here.
    switch (lensentry::PowerGrid::read(t, &grid)) {
    case lensentry::PowerGrid::Check::Unreadable:
        snack(trKey("enter_valid_range_limits"), Red);
        co_return;
    case lensentry::PowerGrid::Check::SphReversed:
        snack(trKey("start_sph_greater_than_end"), Red);
        co_return;
    case lensentry::PowerGrid::Check::CylReversed:
        snack(trKey("start_cyl_greater_than_end"), Red);
        co_return;
    case lensentry::PowerGrid::Check::Ok:
        break;
    }
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        snack(trKey("user_id_missing_error"), Plain);
        co_return;
    }

    // Set after the last early return, so a refused attempt cannot leave the progress bar showing;
    // onGridFinished() clears it.
    m_saving = true;
    const PreciseDateTime now = PreciseDateTime::now();
    // One call reserves ids for as many lenses as the grid has cells, and the builder gets the
    // base from which to number them.
    const qint64 base = lensentry::allocateLensIds(grid.cellCount());
    // The whole grid is built before the first hand-over; the runner keeps it once the page is gone.
    auto cells = std::make_shared<const std::vector<LensModel>>(lensentry::buildGridCells(t, grid, userId, base, now));
    const qint64 total = qint64(cells->size());
    // QProgressBar counts in int, so a larger total is capped: 3000000000 would become 2147483647
    // instead of overflowing.
    m_progress->setRange(0, int(qMin<qint64>(total, INT_MAX)));
    m_progress->setValue(0);
    refresh();
    m_runner = BulkSaveRunner::start(
        total, [cells](qint64 i) { return (*cells)[size_t(i)].toJson(); }, lensentry::createEndpoint(userId));
    // Connected with the page as receiver, so Qt drops both connections if the page is destroyed
    // before the runner is done.
    connect(m_runner, &BulkSaveRunner::progress, this, [this](qint64 done, qint64) { m_progress->setValue(int(done)); });
    connect(m_runner, &BulkSaveRunner::finished, this, [this](const BulkSaveReport& r) { onGridFinished(r); });
    // Handed over: whatever the report says, a second grid would save the stored cells again.
    m_keptSave = std::move(hold);
    co_return;
}

// Ends the saving state before looking at the result, so the progress bar goes away on success and
// failure alike.
void LensFormPage::onGridFinished(const BulkSaveReport& report) {
    m_saving = false;
    m_runner = nullptr;
    refresh();
    // After an incomplete save the page stays open with the counts and the first refusal shown.
    // m_keptSave is not released, so the save button remains disabled and the user leaves by the
    // back button.
    if (!report.allSaved()) {
        snack(trKey("bulk_save_report", {{QStringLiteral("sent"), QString::number(report.sent)},
                                         {QStringLiteral("queued"), QString::number(report.queued)},
                                         {QStringLiteral("refused"), QString::number(report.refused)},
                                         {QStringLiteral("error"), report.firstRefusal}}),
              Red);
        return;
    }
    snack(trCount(report.total, "bulk_queued_success_one", "bulk_queued_success"), Green);
    showSuccessLayer();
    // The same ending as for a single lens: the layer stays up for the delay, then the page closes
    // with true.
    QTimer::singleShot(closeDelay(), this, [this] { closePage(true); });
}

namespace {
// Without margins the form fills its wrapper to the edges, so its background leaves no border
// around it.
QVBoxLayout* lensFormBareColumn(QWidget* w) {
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    return col;
}
} // namespace

// Hosts the form without a lens, which makes it an adding form with the choice between single and
// grid entry.
AddLensPage::AddLensPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addLensPage"));
    m_form = new LensFormPage(std::nullopt, this);
    lensFormBareColumn(this)->addWidget(m_form);
}

// Hosts the form with a lens, which fixes it to editing. The form keeps its own copy, so the
// caller's record need not outlive this call.
EditLensScreen::EditLensScreen(const LensModel& lens, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editLensScreen"));
    m_form = new LensFormPage(lens, this);
    lensFormBareColumn(this)->addWidget(m_form);
}
