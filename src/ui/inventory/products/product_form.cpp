/*
 * Builds the product entry card, fills it from a stored product when one is given, and turns what
 * was typed into one save request. The constructor sets the starting category, then builds the
 * widgets, then prefills them, and each step needs the one before. Pressing save runs a coroutine
 * that reads the fields, checks them, makes the request body and hands it to SyncService, then
 * reports the outcome. A stored save ends with the finished signal, which the two page classes at
 * the end pass on as their own closing result. Whether a product was given decides between adding
 * and editing throughout.
 */
#include "ui/inventory/products/product_form.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/save_outcome.h"
#include "ui/inventory/stock_icons.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_screen_context.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace {
const QColor kProductFormRed(0xB7, 0x1C, 0x1C);
} // namespace

ProductForm::ProductForm(std::optional<QVariantMap> product, QWidget* parent) : QWidget(parent), m_product(std::move(product)) {
    setObjectName(QStringLiteral("productForm"));
    // m_category, not the drop-down, is what values() sends, so it must be set even when the box
    // can show no matching entry.
    m_category = productform::startCategory(m_product);
    buildUi();
    if (m_product) {
        const productform::FormValues v = productform::prefill(*m_product);
        // The names must be the ones buildUi registered, since the field is used without a null
        // check. This is also why the prefill comes after buildUi.
        const auto set = [this](const char* name, const QString& text) { field(QString::fromLatin1(name))->setText(text); };
        set("name", v.name);
        set("brand", v.brand);
        set("supplier", v.supplier);
        set("supplierContact", v.supplierContact);
        set("purchase", v.purchase);
        set("selling", v.selling);
        set("quantity", v.quantity);
        // The description is a multi-line edit outside m_fields, so it is set on its own and not
        // through field().
        m_description->setPlainText(v.description);
    }
    // A category outside the five shows no choice; it is sent back as stored unless one is picked.
    m_categoryBox->setCurrentIndex(productform::categoryIndex(m_category));
    // Registered last because retranslate touches the heading, the section labels, the category
    // items and the save button, which must exist by then.
    onLanguageChanged(this, [this] { retranslate(); });
}

void ProductForm::buildUi() {
    // A QWidget subclass paints no style sheet background of its own without this attribute, and
    // the white card would be missing.
    setAttribute(Qt::WA_StyledBackground);
    // The #productForm selector matches the object name set in the constructor and keeps the white
    // rounded background off the child widgets.
    setStyleSheet(QStringLiteral("#productForm { background: white; border-radius: 18px; }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(28, 22, 28, 22);
    // Each field keeps a line for its message under it, which stands for most of the gap to the
    // next row: the form stays as tall as before.
    outer->setSpacing(4);

    // The heading: a red add icon in a light red circle.
    auto* headRow = new QHBoxLayout;
    headRow->setSpacing(10);
    auto* circle = new QLabel(this);
    // The style sheet's radius of 20 is half of this 40 pixel side, which makes the square label a
    // circle; change both together.
    circle->setFixedSize(40, 40);
    circle->setAlignment(Qt::AlignCenter);
    circle->setPixmap(FaIcon::toIcon(stockicons::add, 18, kProductFormRed).pixmap(18, 18));
    circle->setStyleSheet(QStringLiteral("background: #FFEBEE; border-radius: 20px;"));
    headRow->addWidget(circle);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("productFormHeading"));
    m_heading->setStyleSheet(QStringLiteral("color: #B71C1C; font-size: 20px; font-weight: bold;"));
    headRow->addWidget(m_heading, 1);
    outer->addLayout(headRow);

    // _sectionHeader: a red bar, then the red title.
    const auto section = [this, outer](const char* key) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* bar = new QFrame(this);
        bar->setFixedSize(4, 18);
        bar->setStyleSheet(QStringLiteral("background: #B71C1C; border-radius: 2px;"));
        row->addWidget(bar);
        auto* l = new QLabel(this);
        l->setStyleSheet(QStringLiteral("color: #B71C1C; font-size: 15px; font-weight: bold;"));
        // Only the pointer to the key is kept, so callers must pass string literals, which live as
        // long as the program. The label stays empty until retranslate looks the key up.
        m_texts << qMakePair(l, key);
        row->addWidget(l, 1);
        outer->addSpacing(4);
        outer->addLayout(row);
    };
    // _buildTextField: a labelled field without hint.
    const auto textField = [this](const char* name, const char* labelKey) { return m_fields.addText(name, labelKey, this); };
    // Both halves share the width equally. With a null right side a stretch of the same weight
    // takes its place, so a lone field such as the category stays at half width and in line with
    // the fields above.
    const auto row = [outer](QWidget* left, QWidget* right) {
        auto* r = new QHBoxLayout;
        r->setSpacing(14);
        r->addWidget(left, 1, Qt::AlignTop);
        if (right) r->addWidget(right, 1, Qt::AlignTop);
        else r->addStretch(1);
        outer->addLayout(r);
    };

    section("product_information");
    row(textField("name", "product_name"), textField("brand", "brand"));
    m_categoryBox = new DropDown;
    m_categoryBox->setObjectName(QStringLiteral("categoryBox"));
    // Items get their stored value as data and no text yet. They follow the order of categories(),
    // and both retranslate and the constructor's categoryIndex call rely on that order.
    for (const productform::Category& c : productform::categories()) m_categoryBox->addItem(QString(), QString::fromLatin1(c.value));
    row(new LabeledField(QStringLiteral("category"), m_categoryBox, this), nullptr);
    section("supplier_information");
    row(textField("supplier", "supplier_name"), textField("supplierContact", "supplier_contact"));
    section("pricing_stock");
    row(textField("purchase", "purchase_price"), textField("selling", "selling_price"));
    for (const char* name : {"purchase", "selling"}) {
        // Input hints only steer on-screen keyboards and reject nothing; the typed text is judged
        // by productform::check when saving.
        field(QString::fromLatin1(name))->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        amountfield::typingReplacesZero(field(QString::fromLatin1(name)));
    }
    LabeledField* quantity = textField("quantity", "stock_quantity");
    field(QStringLiteral("quantity"))->setInputMethodHints(Qt::ImhDigitsOnly);
    outer->addWidget(quantity);
    section("description");
    m_description = new QPlainTextEdit(this);
    m_description->setObjectName(QStringLiteral("description"));
    // Tab moves on to the save button instead of putting a tab character into the text.
    m_description->setTabChangesFocus(true);
    // Room for three lines of text plus 18 pixels: with a line spacing of 17 the box is 3 * 17 +
    // 18 = 69 pixels high.
    m_description->setFixedHeight(3 * m_description->fontMetrics().lineSpacing() + 18);
    outer->addWidget(new LabeledField(QStringLiteral("description"), m_description, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_save = new QPushButton(this);
    m_save->setObjectName(QStringLiteral("productSave"));
    m_save->setCursor(Qt::PointingHandCursor);
    m_save->setMinimumHeight(42);
    m_save->setIcon(FaIcon::toIcon(stockicons::addBox, 14, Qt::white));
    m_save->setStyleSheet(QStringLiteral("QPushButton { background: #B71C1C; color: white; font-weight: bold; border-radius: 8px;"
                                         " padding: 8px 22px; } QPushButton:disabled { background: #E5A3A3; }"));
    buttons->addWidget(m_save);
    outer->addLayout(buttons);

    m_guard = new SaveGuard(this);
    m_guard->addControl(m_save);
    // The returned task is dropped on purpose of the design of QCoro: it starts at once and runs
    // on without an owner, so _saveProduct itself must watch whether the form still exists.
    connect(m_save, &QPushButton::clicked, this, [this] { _saveProduct(); });
    // activated fires only when the user picks an entry, not on setCurrentIndex or a text change.
    // A stored category outside the list therefore survives in m_category until a real choice
    // replaces it.
    connect(m_categoryBox, &QComboBox::activated, this, [this](int i) { m_category = m_categoryBox->itemData(i).toString(); });
}

// Sets the texts in place, so what was typed and the chosen category stay. Item i takes the label
// of categories() entry i. The button text goes through mnemonicSafe because QPushButton reads an
// ampersand as a shortcut mark.
void ProductForm::retranslate() {
    m_heading->setText(trKey(isEdit() ? "update_product" : "add_product_inventory"));
    for (const auto& [label, key] : m_texts) label->setText(trKey(key));
    for (int i = 0; i < productform::categories().size(); ++i) m_categoryBox->setItemText(i, trKey(productform::categories().at(i).labelKey));
    m_save->setText(mnemonicSafe(trKey(isEdit() ? "save_changes" : "add_product")));
}

QLineEdit* ProductForm::field(const QString& name) const { return m_fields.edit(name); }

QString ProductForm::fieldError(const QString& name) const { return m_fields.error(name); }

// Takes the texts exactly as typed, without trimming or parsing. The category comes from
// m_category, so an unlisted stored one is returned too.
productform::FormValues ProductForm::values() const {
    productform::FormValues v;
    const auto t = [this](const char* name) { return field(QString::fromLatin1(name))->text(); };
    v.name = t("name");
    v.brand = t("brand");
    v.purchase = t("purchase");
    v.selling = t("selling");
    v.quantity = t("quantity");
    v.description = m_description->toPlainText();
    v.supplier = t("supplier");
    v.supplierContact = t("supplierContact");
    v.category = m_category;
    return v;
}

// Runs on each checked save, before the result is judged, so these four fields take the newest
// outcome rather than keep a message from an earlier try.
void ProductForm::showErrors(const productform::FieldErrors& e) {
    const auto show = [this](const char* name, const QString& key) { m_fields.showError(name, key); };
    show("name", e.name);
    show("purchase", e.purchase);
    show("selling", e.selling);
    show("quantity", e.quantity);
}

QCoro::Task<> ProductForm::_saveProduct() {
    // Held from the first press: a second press during the save starts nothing, and after a sent
    // or queued save the button stays held until the page is gone.
    auto hold = m_guard->take();
    // m_closing is a second bar besides the hold: once a save was stored, no further request may
    // start from this form.
    if (!hold || m_closing) co_return;
    auto context = WidgetScreenContext::of(this);
    const productform::FormValues v = values();
    const productform::FieldErrors errors = productform::check(v);
    showErrors(errors);
    // Returning here, or at the missing user below, drops the local hold, so the button can be
    // used again after the mistake is mended.
    if (!errors.ok()) co_return;
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        context->showSnackBar(QStringLiteral("⚠️ ") + trKey("user_not_found_log_in_again"), 4000);
        co_return;
    }
    const PreciseDateTime now = PreciseDateTime::now();
    // bounded(9999) gives 0 to 9998, so two ids made in the same millisecond still differ in most
    // cases. One is made for an edit as well, and buildBody receives it beside the stored product.
    const QString id = productform::newId(seams::clock().now().toMSecsSinceEpoch(), int(QRandomGenerator::global()->bounded(9999)));
    const Json body = productform::buildBody(v, m_product, id, userId, now);
    // The page can be closed while the request is under way. The pointer then turns null, and the
    // code after the wait must test it before touching a member.
    QPointer<ProductForm> self(this);
    auto task = SyncService::queueRequest(body, productform::endpointFor(m_product, ApiService::instance().baseUrl()),
                                          isEdit() ? QStringLiteral("PUT") : QStringLiteral("POST"));
    const QueueResult result = co_await std::move(task);
    if (!self) co_return;
    SaveTexts texts;
    texts.sent = QStringLiteral("✅ ") + trKey(isEdit() ? "product_updated_cloud" : "product_added_cloud");
    texts.queued = QStringLiteral("📴 ") + trKey("saved_offline_product");
    SaveFeedback feedback = describeSave(result, texts);
    // stored() covers both sent and queued. Otherwise the plain message goes to the log, and the
    // user sees it inside the translated error text.
    if (!feedback.stored()) {
        logLine(lcUi, QStringLiteral("❌ Product save error: ") + feedback.message);
        feedback.text = QStringLiteral("❌ ") + trKey("error_prefix", {{QStringLiteral("error"), feedback.message}});
    }
    showSaveFeedback(this, feedback, 4000);
    // Refused or failed: nothing was kept; the form stays as typed, to be mended and saved again.
    if (!feedback.stored()) co_return;
    // Moving the hold into the form keeps it past the end of this coroutine; left local, it would
    // be released on return and the button freed. The signal comes last because its receiver
    // closes the page, so nothing may use the form after it.
    m_kept = std::move(hold);
    m_closing = true;
    emit finished(true);
}

// Gives the form no product, so it starts empty and saves with POST. The form's result becomes the
// page's result, which the product list compares with true to decide on a reload.
AddProductPage::AddProductPage(QWidget* parent) : StockEntryPage(QStringLiteral("addProductPage"), parent) {
    setTitleKey("edit_product_btn");
    m_form = new ProductForm(std::nullopt);
    setForm(m_form, 640, 860);
    connect(m_form, &ProductForm::finished, this, [this](const QVariant& result) { close(result); });
}

EditProductPage::EditProductPage(const QString& productId, const QVariantMap& product, QWidget* parent)
    : StockEntryPage(QStringLiteral("editProductPage"), parent) {
    Q_UNUSED(productId); // the form takes the id from the values, as the list gives both alike
    setTitleKey("update_product");
    // Giving the form a product is what makes isEdit() true, and with it the prefill, the PUT
    // request and the update wording.
    m_form = new ProductForm(product);
    setForm(m_form, 640, 860);
    connect(m_form, &ProductForm::finished, this, [this](const QVariant& result) { close(result); });
}
