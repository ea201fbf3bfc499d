#include "ui/sales/add_sale_form.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "models/sale_record.h"
#include "services/currency_provider.h"
#include "services/feedback_helper.h"
#include "services/receipt_pdf.h"
#include "services/shop_service.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/form_save.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/file_handover.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/widgets/widget_host.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const kFieldStyle =
    "QLineEdit, QTextEdit { background: #F1F5F9; border: 1px solid transparent; border-radius: 8px; padding: 6px 8px; }"
    "QLineEdit:focus, QTextEdit:focus { border: 1px solid #0F172A; }";

QLineEdit* modernField(const QString& hint, QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setPlaceholderText(hint);
    f->setMinimumHeight(34);
    return f;
}

// A scanner types into whatever holds the keyboard: a click on a button or an option leaves it in
// the field where it was (the row waiting for the next code), and Tab still reaches the buttons.
void leavesKeyboardWhereItWas(QAbstractButton* button) { button->setFocusPolicy(Qt::TabFocus); }

// The line of a refusal's message, red. It keeps its room when empty: shown after a refused
// Finalize, a message moves none of the rows and buttons that the cashier's next click aims at.
FieldErrorLine* refusalLine(const char* name, QWidget* parent) {
    auto* line = new FieldErrorLine(parent);
    line->setObjectName(QLatin1String(name));
    line->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    return line;
}

QToolButton* addSaleSmallButton(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(mnemonicSafe(text));
    b->setFixedSize(28, 28);
    b->setCursor(Qt::PointingHandCursor);
    leavesKeyboardWhereItWas(b);
    return b;
}

// The list of options under a field: over the form, moving no field (see SuggestionPopup), and
// not shown when there is nothing to offer.
SuggestionPopup* optionPopup(QLineEdit* field, const char* listName) {
    auto* popup = new SuggestionPopup(field, 0, 220);
    popup->setShownWhenEmpty(false);
    popup->list()->setObjectName(QLatin1String(listName));
    return popup;
}

// One option: its text, in the colour given.
QWidget* optionRow(const QString& title, const QString& detail, const QColor& detailColour) {
    return suggestionRow(nullptr, title, detail, detailColour);
}

} // namespace

AddSaleForm::AddSaleForm(std::function<void()> onSaleSaved, bool stayOpen, QWidget* parent)
    : QWidget(parent), m_onSaleSaved(std::move(onSaleSaved)), m_stayOpen(stayOpen) {
    setObjectName(QStringLiteral("addSaleForm"));
    m_saveGuard = new SaveGuard(this);
    setStyleSheet(QLatin1String(kFieldStyle));
    // A click on the form that lands on no field of its own (a button, a label, the space between)
    // gives the keyboard to the row waiting for the next code (focusInEvent), rather than to a
    // scroll area around the form, where a scanner's code would go nowhere.
    setFocusPolicy(Qt::ClickFocus);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("saleCard"));
    card->setMaximumWidth(1100);
    card->setStyleSheet(QStringLiteral("#saleCard { background: white; border-radius: 14px; }"));
    // The card takes the width up to its maximum and sits in the middle beyond it.
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    centre->addWidget(card, 100);
    centre->addStretch(1);
    outer->addLayout(centre);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(_buildHeader());

    auto* scroll = new QScrollArea(card);
    scroll->setFocusPolicy(Qt::NoFocus); // a click between the fields reaches the form
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setObjectName(QStringLiteral("saleBody"));
    body->setStyleSheet(QStringLiteral("#saleBody { background: white; }"));
    auto* bodyCol = new QVBoxLayout(body);
    bodyCol->setContentsMargins(24, 16, 24, 16);
    bodyCol->setSpacing(10);
    bodyCol->addWidget(_sectionTitle("customer_information"));
    bodyCol->addWidget(_customerFields());
    bodyCol->addWidget(_sectionTitle("order_items"));
    bodyCol->addWidget(_productsSection());
    bodyCol->addWidget(_remarksAndMeta());
    bodyCol->addStretch(1);
    scroll->setWidget(body);
    col->addWidget(scroll, 1);
    col->addWidget(_buildFooter());

    m_rows.push_back(pos::Row{});
    appendRowWidgets();
    m_serial = _generateSerial();
    m_serialBadge->setText(trKey("serial") + QStringLiteral(": ") + m_serial);
    connect(m_grandTotal, &QLineEdit::textChanged, this, [this](const QString& text) { m_amount = pos::decimal(text); });
    _fetchRecentCustomers();
}

QString AddSaleForm::_generateSerial() { return sale::posSerial(seams::clock().nowMs()); }
QString AddSaleForm::serial() const { return m_serial; }

QLabel* AddSaleForm::_sectionTitle(const char* key) {
    auto* l = new QLabel(shownLocale().toUpper(trKey(key)), this);
    l->setStyleSheet(QStringLiteral("color: #64748B; font-weight: bold;"));
    return l;
}

QWidget* AddSaleForm::_buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("saleHeader"));
    header->setStyleSheet(QStringLiteral(
        "#saleHeader { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #7F1D1D, stop:1 #B91C1C);"
        " border-top-left-radius: 14px; border-top-right-radius: 14px; }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 20, 14);
    auto* title = new QLabel(QStringLiteral("🛒  ") + trKey("create_new_sale"), header);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    row->addWidget(title);
    row->addStretch(1);
    m_serialBadge = new QLabel(header);
    m_serialBadge->setObjectName(QStringLiteral("serialBadge"));
    m_serialBadge->setStyleSheet(QStringLiteral(
        "color: white; background: rgba(255,255,255,0.18); border-radius: 10px; padding: 4px 10px; font-weight: bold;"));
    row->addWidget(m_serialBadge);
    return header;
}

QWidget* AddSaleForm::_customerFields() {
    auto* w = new QWidget(this);
    auto* grid = new QHBoxLayout(w);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    auto* nameCol = new QVBoxLayout;
    m_customer = modernField(trKey("search_saved_customer"), w);
    m_customer->setObjectName(QStringLiteral("customerField"));
    m_customerError = refusalLine("customerError", w);
    m_customerPopup = optionPopup(m_customer, "customerOptions");
    nameCol->addWidget(m_customer);
    nameCol->addWidget(m_customerError);
    grid->addLayout(nameCol, 3);
    m_phone = modernField(trKey("phone_number"), w);
    m_phone->setObjectName(QStringLiteral("phoneField"));
    grid->addWidget(m_phone, 2, Qt::AlignTop);

    connect(m_customer, &QLineEdit::textChanged, this, [this](const QString& t) { onCustomerEdited(t); });
    // Enter goes on to the next field; only the finalise button saves. A scanner ends every code
    // with Enter, wherever the focus happens to be.
    connect(m_customer, &QLineEdit::returnPressed, this, [this] {
        m_customerPopup->dismiss();
        m_phone->setFocus(Qt::OtherFocusReason);
    });
    connect(m_phone, &QLineEdit::textChanged, this, [this] { _updateGrandTotal(); });
    connect(m_phone, &QLineEdit::returnPressed, this, [this] { focusEmptyRowAfter(-1); });
    connect(m_customerPopup, &SuggestionPopup::chosen, this, [this](int i) {
        if (i < 0 || i >= m_customerOptions.size()) return;
        const Json chosen = m_customerOptions[i];
        {
            const QSignalBlocker block(m_customer);
            m_customer->setText(json::text(chosen, "name"));
        }
        m_phone->setText(pos::customerPhone(chosen));
        m_customerError->setMessage({});
    });
    return w;
}

QWidget* AddSaleForm::_productsSection() {
    auto* w = new QWidget(this);
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    // The titles and every item line share one grid: each title stands over its column in every
    // language and direction, at every width, however many lines there are.
    m_linesBox = new QWidget(w);
    m_lines = new QGridLayout(m_linesBox);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setHorizontalSpacing(6);
    m_lines->setVerticalSpacing(6);
    const auto head = [this](const char* key, const char* name, Qt::Alignment align) {
        auto* l = new QLabel(trKey(key), m_linesBox);
        l->setObjectName(QLatin1String(name));
        l->setAlignment(align | Qt::AlignVCenter);
        l->setStyleSheet(QStringLiteral("color: #64748B; font-weight: bold;"));
        return l;
    };
    // The quantity's title stands over the field between its steppers, in the middle of its
    // column; the others where their fields' texts start.
    m_lines->addWidget(head("product_details", "itemTitle", Qt::AlignLeading), 0, kItemColumn);
    m_lines->addWidget(head("qty", "quantityTitle", Qt::AlignHCenter), 0, kQuantityColumn);
    m_lines->addWidget(head("unit_price", "priceTitle", Qt::AlignLeading), 0, kPriceColumn);
    m_lines->addWidget(head("total", "totalTitle", Qt::AlignLeading), 0, kTotalColumn);
    m_lines->setColumnStretch(kItemColumn, 5);
    m_lines->setColumnStretch(kQuantityColumn, 2);
    m_lines->setColumnStretch(kPriceColumn, 2);
    m_lines->setColumnStretch(kTotalColumn, 2);
    col->addWidget(m_linesBox);
    auto* add = new QPushButton(mnemonicSafe(QStringLiteral("+ ") + trKey("add_another_item")), w);
    add->setObjectName(QStringLiteral("addItemButton"));
    add->setFlat(true);
    add->setAutoDefault(false); // in a dialog Enter in a field must not add a row
    leavesKeyboardWhereItWas(add);
    add->setStyleSheet(QStringLiteral("color: #B91C1C; font-weight: bold; text-align: left;"));
    connect(add, &QPushButton::clicked, this, [this] {
        m_rows.push_back(pos::Row{});
        appendRowWidgets();
    });
    col->addWidget(add, 0, Qt::AlignLeft);
    return w;
}

QWidget* AddSaleForm::_remarksAndMeta() {
    m_remarks = new QTextEdit(this);
    m_remarks->setObjectName(QStringLiteral("remarksField"));
    m_remarks->setPlaceholderText(trKey("add_notes_remarks_hint"));
    m_remarks->setFixedHeight(64);
    m_remarks->setAcceptRichText(false);
    connect(m_remarks, &QTextEdit::textChanged, this, [this] { _updateGrandTotal(); });
    return m_remarks;
}

QWidget* AddSaleForm::_buildFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("saleFooter"));
    footer->setStyleSheet(QStringLiteral("#saleFooter { background: #F8FAFC; border-top: 1px solid #E2E8F0; }"));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 12, 24, 12);
    auto* totalCol = new QVBoxLayout;
    auto* label = new QLabel(trKey("grand_total"), footer);
    label->setStyleSheet(QStringLiteral("color: #64748B; font-weight: bold;"));
    totalCol->addWidget(label);
    auto* totalRow = new QHBoxLayout;
    m_currencyLabel = new QLabel(CurrencyProvider::instance().currency() + QLatin1Char(' '), footer);
    m_currencyLabel->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, m_currencyLabel,
            [this](const QString& symbol) { m_currencyLabel->setText(symbol + QLatin1Char(' ')); });
    m_grandTotal = new QLineEdit(footer);
    m_grandTotal->setObjectName(QStringLiteral("grandTotalField"));
    m_grandTotal->setFixedWidth(200);
    m_grandTotal->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    totalRow->addWidget(m_currencyLabel);
    totalRow->addWidget(m_grandTotal);
    totalCol->addLayout(totalRow);
    m_totalError = refusalLine("grandTotalError", footer);
    totalCol->addWidget(m_totalError);
    connect(m_grandTotal, &QLineEdit::textChanged, m_totalError, [this] { m_totalError->setMessage({}); });
    row->addLayout(totalCol);
    row->addStretch(1);
    m_finalize = new QPushButton(mnemonicSafe(QStringLiteral("✔  ") + trKey("finalize_sale")), footer);
    m_finalize->setObjectName(QStringLiteral("finalizeButton"));
    m_finalize->setMinimumHeight(44);
    m_finalize->setCursor(Qt::PointingHandCursor);
    m_finalize->setAutoDefault(false); // saving is a press of this button, never Enter in a field
    // A refused sale leaves the keyboard in the row that waits for the next code.
    leavesKeyboardWhereItWas(m_finalize);
    m_finalize->setStyleSheet(QStringLiteral(
        "QPushButton { background: #B91C1C; color: white; font-weight: bold; border-radius: 10px; padding: 0 24px; }"
        "QPushButton:disabled { background: #94A3B8; }"));
    m_saveGuard->addControl(m_finalize);
    connect(m_finalize, &QPushButton::clicked, this, [this] { _addSale(); });
    row->addWidget(m_finalize);
    return footer;
}

void AddSaleForm::appendRowWidgets() {
    RowWidgets r;
    QWidget* box = m_linesBox;
    r.item = modernField(trKey("search_product_placeholder"), box);
    r.item->setObjectName(QStringLiteral("itemField"));
    r.stepper = new QWidget(box);
    r.stepper->setObjectName(QStringLiteral("quantityStepper"));
    r.minus = addSaleSmallButton(QStringLiteral("−"), r.stepper);
    r.minus->setObjectName(QStringLiteral("minusButton"));
    r.quantity = new QLineEdit(QStringLiteral("1"), r.stepper);
    r.quantity->setObjectName(QStringLiteral("quantityField"));
    r.quantity->setAlignment(Qt::AlignCenter);
    r.quantity->setFixedWidth(48);
    // Whole numbers only: a quantity such as 1.5 would count in the totals but not in the sale.
    r.quantity->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,6}")), r.quantity));
    r.plus = addSaleSmallButton(QStringLiteral("+"), r.stepper);
    r.plus->setObjectName(QStringLiteral("plusButton"));
    r.price = modernField(QStringLiteral("0.00"), box);
    r.price->setObjectName(QStringLiteral("priceField"));
    amountfield::typingReplacesZero(r.price);
    r.total = new QLabel(pos::money(CurrencyProvider::instance().currency(), 0), box);
    r.total->setObjectName(QStringLiteral("lineTotal"));
    r.total->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // Under its title, where reading starts, although the amount begins with Latin letters.
    readingdir::keepAtReadingStart(r.total);
    r.remove = addSaleSmallButton(QStringLiteral("✕"), box);
    r.remove->setObjectName(QStringLiteral("deleteRowButton"));
    r.remove->setStyleSheet(QStringLiteral("color: #B91C1C;"));
    // The stepper keeps its size in the middle of its column, under the column's title.
    auto* stepper = new QHBoxLayout(r.stepper);
    stepper->setContentsMargins(0, 0, 0, 0);
    stepper->setSpacing(2);
    stepper->addStretch(1);
    stepper->addWidget(r.minus);
    stepper->addWidget(r.quantity);
    stepper->addWidget(r.plus);
    stepper->addStretch(1);
    r.note = new QWidget(box);
    r.note->setObjectName(QStringLiteral("unresolvedStrip"));
    r.unresolved = new QLabel(r.note);
    r.unresolved->setObjectName(QStringLiteral("unresolvedCode"));
    r.unresolved->setWordWrap(true);
    r.unresolved->setTextFormat(Qt::PlainText);
    r.unresolved->setStyleSheet(QStringLiteral("color: #B91C1C; font-weight: bold;"));
    r.sellAsTyped = new QPushButton(mnemonicSafe(trKey("pos_sell_as_typed")), r.note);
    r.sellAsTyped->setObjectName(QStringLiteral("sellAsTypedButton"));
    r.sellAsTyped->setCursor(Qt::PointingHandCursor);
    r.sellAsTyped->setAutoDefault(false);
    leavesKeyboardWhereItWas(r.sellAsTyped);
    r.sellAsTyped->setStyleSheet(QStringLiteral(
        "QPushButton { color: #B91C1C; background: white; border: 1px solid #B91C1C; border-radius: 8px;"
        " padding: 5px 12px; font-weight: bold; }"
        "QPushButton:hover { background: #FEF2F2; }"));
    auto* unresolvedRow = new QHBoxLayout(r.note);
    unresolvedRow->setContentsMargins(0, 0, 0, 0);
    unresolvedRow->setSpacing(8);
    unresolvedRow->addWidget(r.unresolved, 1);
    unresolvedRow->addWidget(r.sellAsTyped, 0, Qt::AlignTop);
    r.options = optionPopup(r.item, "options");
    m_rowWidgets.push_back(r);
    placeLine(int(m_rowWidgets.size()) - 1);
    // A child added to a form on show stays hidden until it is shown itself: shown now, so that
    // the new row can take the focus at once. The note under it shows only for a code that could
    // not be looked up.
    for (QWidget* cell : r.cells()) cell->show();
    r.note->hide();

    QLineEdit* item = r.item;
    item->installEventFilter(this);
    connect(r.item, &QLineEdit::textChanged, this, [this, item](const QString& t) { onItemEdited(item, t); });
    // Enter (a scanner sends it after every code) finishes the row and goes on to an empty one.
    for (QLineEdit* f : {r.item.data(), r.quantity.data(), r.price.data()})
        connect(f, &QLineEdit::returnPressed, this, [this, item] { finishRow(rowOf(item)); });
    connect(r.price, &QLineEdit::textChanged, this, [this, item](const QString& t) {
        const int i = rowOf(item);
        if (i < 0) return;
        const QString kept = pos::leadingNumber(t);
        if (kept != t) {
            m_rowWidgets[i].price->setText(kept); // runs this handler again with the kept text
            return;
        }
        m_rows[i].price = t;
        _updateGrandTotal();
    });
    connect(r.quantity, &QLineEdit::textChanged, this, [this, item](const QString& t) {
        const int i = rowOf(item);
        if (i < 0) return;
        m_rows[i].quantity = t;
        _updateGrandTotal();
    });
    connect(r.minus, &QToolButton::clicked, this, [this, item] {
        const int i = rowOf(item);
        if (i < 0) return;
        m_rowWidgets[i].quantity->setText(pos::stepDown(m_rows[i].quantity));
        _updateGrandTotal();
    });
    connect(r.plus, &QToolButton::clicked, this, [this, item] {
        const int i = rowOf(item);
        if (i < 0) return;
        m_rowWidgets[i].quantity->setText(pos::stepUp(m_rows[i].quantity));
        _updateGrandTotal();
    });
    // The person knows the text is no item found in stock: it is sold as typed, under that name.
    connect(r.sellAsTyped, &QPushButton::clicked, this, [this, item] {
        const int i = rowOf(item);
        if (i < 0 || m_rows[i].unresolved.isEmpty()) return;
        m_rows[i].soldAsTyped = m_rows[i].unresolved;
        m_rows[i].unresolved.clear();
        showUnresolved(i);
    });
    connect(r.remove, &QToolButton::clicked, this, [this, item] {
        const int i = rowOf(item);
        if (i >= 0) removeRow(i);
    });
    connect(r.options, &SuggestionPopup::chosen, this, [this, item](int index) {
        const int i = rowOf(item);
        if (i < 0 || index < 0 || index >= m_rowWidgets[i].optionData.size()) return;
        const Json option = m_rowWidgets[i].optionData[index];
        const pos::Pick pick = pos::pickFromOption(option);
        applyPick(i, pick, pick.name);
    });
}

QList<QWidget*> AddSaleForm::RowWidgets::cells() const { return {item, stepper, price, total, remove}; }

int AddSaleForm::rowOf(const QWidget* item) const {
    for (int i = 0; i < m_rowWidgets.size(); ++i)
        if (item && m_rowWidgets[i].item == item) return i;
    return -1;
}

// Line `index` takes two rows of the grid under the titles: its fields, each in its column, and
// under them the note that its code could not be looked up, across the whole line.
void AddSaleForm::placeLine(int index) {
    const RowWidgets& r = m_rowWidgets[index];
    const int gridRow = 1 + 2 * index;
    const QList<QWidget*> cells = r.cells();
    for (int column = 0; column < cells.size(); ++column) {
        m_lines->removeWidget(cells[column]);
        m_lines->addWidget(cells[column], gridRow, column);
    }
    m_lines->removeWidget(r.note);
    m_lines->addWidget(r.note, gridRow + 1, 0, 1, kColumns);
}

void AddSaleForm::syncRow(int i) {
    const RowWidgets& w = m_rowWidgets[i];
    const pos::Row& r = m_rows[i];
    const QSignalBlocker b1(w.quantity), b2(w.price);
    if (w.quantity->text() != r.quantity) w.quantity->setText(r.quantity);
    if (w.price->text() != r.price) w.price->setText(r.price);
    showUnresolved(i);
}

void AddSaleForm::showUnresolved(int i) {
    QLabel* note = m_rowWidgets[i].unresolved;
    if (!note) return;
    const QString code = m_rows[i].unresolved;
    if (!code.isEmpty()) note->setText(trKey("pos_code_unresolved", {{QStringLiteral("code"), code}}));
    if (QWidget* strip = m_rowWidgets[i].note) strip->setVisible(!code.isEmpty());
}

void AddSaleForm::syncAllRows() {
    while (m_rowWidgets.size() < m_rows.size()) appendRowWidgets();
    for (int i = 0; i < m_rows.size(); ++i) syncRow(i);
}

void AddSaleForm::removeRow(int index) {
    if (index < 0 || index >= m_rows.size()) return;
    m_rows.removeAt(index);
    RowWidgets w = m_rowWidgets.takeAt(index);
    QList<QWidget*> cells = w.cells();
    cells << w.note.data();
    for (QWidget* cell : cells) {
        if (!cell) continue;
        m_lines->removeWidget(cell);
        cell->hide();
        cell->deleteLater();
    }
    // The lines below move up a place in the grid.
    for (int i = index; i < m_rowWidgets.size(); ++i) placeLine(i);
    _updateGrandTotal();
}

bool AddSaleForm::rowIsEmpty(int index) const {
    const pos::Row& r = m_rows[index];
    return !r.id && r.name.trimmed().isEmpty();
}

void AddSaleForm::finishRow(int index) {
    if (index < 0 || index >= m_rows.size()) return;
    if (m_rowWidgets[index].options) m_rowWidgets[index].options->dismiss();
    // An empty row has nothing to finish: it waits here for the next code.
    if (rowIsEmpty(index)) return;
    m_rowWidgets[index].finished = true;
    focusEmptyRowAfter(index);
}

QLineEdit* AddSaleForm::focusEmptyRowAfter(int index) {
    int target = -1;
    for (int i = index + 1; i < m_rows.size() && target < 0; ++i)
        if (rowIsEmpty(i)) target = i;
    if (target < 0) {
        m_rows.push_back(pos::Row{});
        appendRowWidgets();
        target = int(m_rows.size()) - 1;
    }
    QLineEdit* field = m_rowWidgets[target].item;
    if (field) field->setFocus(Qt::OtherFocusReason);
    return field;
}

bool AddSaleForm::holdsLine(int index) const {
    const pos::Row& r = m_rows[index];
    return !rowIsEmpty(index) && (m_rowWidgets[index].finished || r.id || !r.soldAsTyped.isEmpty());
}

bool AddSaleForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* field = qobject_cast<QLineEdit*>(watched);
    const int i = field ? rowOf(field) : -1;
    if (i < 0 || m_rowWidgets[i].item != field || !holdsLine(i)) return QWidget::eventFilter(watched, event);
    // A key that would replace the whole item of a line of the sale (its text all selected) is
    // the start of a code from a scanner: it goes to the empty row, and the line stays as it is.
    // Clicked into, a line's item is edited where the cursor stands; cleared, it is typed anew.
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    const bool printable = !text.isEmpty() && text.at(0).isPrint() &&
                           !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!printable || field->text().isEmpty() || field->selectedText() != field->text())
        return QWidget::eventFilter(watched, event);
    QLineEdit* target = focusEmptyRowAfter(i);
    if (!target) return true;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), text, key->isAutoRepeat(), ushort(key->count()));
    QCoreApplication::sendEvent(target, &copy);
    return true;
}

bool AddSaleForm::hideOptionLists() {
    bool hidden = false;
    const auto hide = [&hidden](QWidget* list) {
        if (!list || !list->isVisible()) return;
        list->hide();
        hidden = true;
    };
    hide(m_customerPopup);
    for (const RowWidgets& r : m_rowWidgets) hide(r.options);
    return hidden;
}

void AddSaleForm::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Not the text of a line, selected (as Tab would select it): an empty row's. With none, the
    // form keeps the keyboard, and the first key typed opens a row (keyPressEvent); a click adds
    // no row that would move what lies below.
    for (int i = 0; i < m_rows.size() && i < m_rowWidgets.size(); ++i) {
        if (!rowIsEmpty(i) || !m_rowWidgets[i].item) continue;
        m_rowWidgets[i].item->setFocus(Qt::OtherFocusReason);
        return;
    }
}

void AddSaleForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Each field acts on Enter itself; it goes no further, where a dialog around the form
        // would press its default button with it.
        event->accept();
        return;
    case Qt::Key_Escape:
        // Escape closes an open list of options first; only then does it reach the host.
        if (hideOptionLists()) {
            event->accept();
            return;
        }
        break;
    default: {
        // A key that no field took (the keyboard on the form, or on a button) is the start of a
        // code from a scanner: it goes to an empty row.
        const QString text = event->text();
        if (!text.isEmpty() && text.at(0).isPrint() &&
            !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            if (QLineEdit* row = focusEmptyRowAfter(-1)) {
                QKeyEvent copy(event->type(), event->key(), event->modifiers(), text, event->isAutoRepeat(),
                               ushort(event->count()));
                QCoreApplication::sendEvent(row, &copy);
                event->accept();
                return;
            }
        }
        break;
    }
    }
    QWidget::keyPressEvent(event);
}

bool AddSaleForm::hasEntries() const {
    if (!m_customer->text().trimmed().isEmpty() || !m_phone->text().trimmed().isEmpty() ||
        !m_remarks->toPlainText().trimmed().isEmpty())
        return true;
    for (const pos::Row& r : m_rows)
        if (!r.name.trimmed().isEmpty() || !r.price.trimmed().isEmpty()) return true;
    return false;
}

bool AddSaleForm::isSaving() const { return m_saveGuard->isBusy(); }

void AddSaleForm::_updateGrandTotal() {
    const QString currency = CurrencyProvider::instance().currency();
    for (int i = 0; i < m_rows.size() && i < m_rowWidgets.size(); ++i)
        if (m_rowWidgets[i].total) m_rowWidgets[i].total->setText(pos::money(currency, pos::lineTotal(m_rows[i])));
    const double sum = pos::grandTotal(m_rows);
    m_amount = sum;
    m_grandTotal->setText(QString::number(sum, 'f', 2));
}

void AddSaleForm::_showSnack(const QString& text, bool isError) {
    WidgetScreenContext(this).showSnackBar(text, 3000, isError ? ScreenContext::Tone::Error : ScreenContext::Tone::Success);
}

// ---- customer search -------------------------------------------------------------------------

QCoro::Task<> AddSaleForm::_fetchRecentCustomers() {
    QPointer<AddSaleForm> self(this);
    auto request = pos::searchCustomers(QString());
    const QVector<Json> recent = co_await std::move(request);
    if (!self) co_return;
    m_recentCustomers = recent;
    if (widgethost::hasFocus(m_customer) && m_customer->text().trimmed().isEmpty()) showCustomerOptions(m_recentCustomers);
}

void AddSaleForm::onCustomerEdited(const QString& text) {
    m_customerError->setMessage({});
    _updateGrandTotal();
    const QString query = text.trimmed();
    if (query.isEmpty()) {
        showCustomerOptions(m_recentCustomers);
    } else if (query.size() < 3) {
        showCustomerOptions(pos::filterRecent(m_recentCustomers, query));
    } else {
        searchCustomers(query);
    }
}

QCoro::Task<> AddSaleForm::searchCustomers(QString query) {
    QPointer<AddSaleForm> self(this);
    auto request = pos::searchCustomers(query);
    const QVector<Json> found = co_await std::move(request);
    // An answer for a text that the field no longer holds would offer the wrong customers.
    if (!self || m_customer->text().trimmed() != query) co_return;
    showCustomerOptions(found);
}

void AddSaleForm::showCustomerOptions(const QVector<Json>& options) {
    m_customerOptions = options;
    QList<QWidget*> rows;
    for (const Json& c : options) {
        QString name = json::text(c, "name");
        if (name.isEmpty()) name = trKey("pos_unknown_customer");
        QString phone = pos::customerPhone(c);
        if (phone.isEmpty()) phone = trKey("pos_no_phone");
        rows << optionRow(QStringLiteral("👤  ") + name, QStringLiteral("📞 ") + readingdir::phoneNumber(phone), QColor(0x60, 0x7d, 0x8b));
    }
    m_customerPopup->setRows(rows);
}

// ---- item search and barcode entry ------------------------------------------------------------

void AddSaleForm::onItemEdited(QLineEdit* field, const QString& text) {
    const int i = rowOf(field);
    if (i < 0) return;
    m_rows[i].name = text;
    // Another text is another item: whether it is in stock is for its own lookup to say.
    if (!m_rows[i].unresolved.isEmpty() && text != m_rows[i].unresolved) {
        m_rows[i].unresolved.clear();
        showUnresolved(i);
    }
    if (text != m_rows[i].soldAsTyped) m_rows[i].soldAsTyped.clear();
    _updateGrandTotal();
    const QString query = text.trimmed();
    if (query.size() >= 3) searchItems(field, query);
    else showItemOptions(i, {});
    if (text.size() >= 7) lookupBarcode(field, text);
}

QCoro::Task<> AddSaleForm::searchItems(QPointer<QLineEdit> field, QString query) {
    QPointer<AddSaleForm> self(this);
    auto request = pos::searchInventory(query);
    const QVector<Json> found = co_await std::move(request);
    if (!self || !field || field->text().trimmed() != query) co_return;
    const int i = rowOf(field);
    if (i >= 0) showItemOptions(i, found);
}

void AddSaleForm::showItemOptions(int row, const QVector<Json>& options) {
    SuggestionPopup* popup = m_rowWidgets[row].options;
    if (!popup) return;
    m_rowWidgets[row].optionData = options;
    QList<QWidget*> rows;
    for (const Json& o : options) {
        const bool lens = json::text(o, "inventory_type") == QLatin1String("contact_lens");
        QString name = json::text(o, "display_name");
        if (name.isEmpty()) name = json::text(o, "name");
        const qint64 stock = json::wholeNumber(o, "quantity", 0);
        const QString title = QStringLiteral("%1  %2  [%3]").arg(lens ? QStringLiteral("👁") : QStringLiteral("🛍"), name,
                                                                lens ? trKey("contact_lens") : trKey("pos_option_product"));
        QString detail;
        const QString brand = json::text(o, "brand");
        if (!brand.isEmpty() && !lens) detail = brand + QStringLiteral("  ·  ");
        const Json* price = json::member(o, "display_price");
        // The price in the shop's own currency, as every other amount of the form.
        detail += CurrencyProvider::instance().currency() + QLatin1Char(' ') +
                  (price ? json::amountValueText(*price) : QString()) + QStringLiteral("    ") +
                  trKey("pos_option_stock", {{QStringLiteral("count"), readingdir::signedNumber(stock)}});
        if (stock >= 1 && stock <= 4) detail += QStringLiteral("  ") + trKey("pos_option_low");
        rows << optionRow(title, detail,
                          stock > 5 ? QColor(0x15, 0x80, 0x3D) : stock >= 1 ? QColor(0xEA, 0x58, 0x0C) : QColor(0xB9, 0x1C, 0x1C));
    }
    popup->setRows(rows);
}

QCoro::Task<> AddSaleForm::lookupBarcode(QPointer<QLineEdit> field, QString code) {
    QPointer<AddSaleForm> self(this);
    auto request = pos::lookupBarcode(code);
    const pos::BarcodeLookup lookup = co_await std::move(request);
    // Only the lookup of the text the field still holds is applied: a scanner that types a long
    // code starts a lookup for every prefix from seven characters on.
    if (!self || !field || field->text() != code) co_return;
    const int i = rowOf(field);
    if (i < 0) co_return;
    if (!lookup.pick) {
        // Not in stock, by the server's own answer: the text stays, an item typed by hand. A
        // code that could not be looked up at all is marked in its row and keeps the sale from
        // being saved, rather than passing for an item of stock that is never taken from it.
        if (!lookup.checked && pos::looksLikeCode(code) && m_rows[i].soldAsTyped != code) {
            m_rows[i].unresolved = code;
            showUnresolved(i);
        }
        co_return;
    }
    const std::optional<pos::Pick>& found = lookup.pick;
    const int holder = pos::applyPick(m_rows, i, *found);
    const bool focused = widgethost::hasFocus(field);
    {
        const QSignalBlocker block(field.data());
        if (holder != i) {
            field->clear(); // ready for the next scan
        } else {
            field->setText(found->name);
        }
    }
    syncAllRows();
    showItemOptions(i, {});
    FeedbackHelper::success();
    if (holder != i && m_rowWidgets[i].finished && i < m_rows.size() - 1) {
        // The code was counted in its row, and Enter has already taken the cashier on to an
        // empty row: this emptied one would only stand in the way.
        removeRow(i);
    } else if (holder == i && focused) {
        // Filled: the next code goes into an empty row, not onto the end of this name.
        focusEmptyRowAfter(i);
    }
    _updateGrandTotal();
}

void AddSaleForm::applyPick(int row, const pos::Pick& pick, const QString& fieldText) {
    pos::applyPick(m_rows, row, pick);
    if (QLineEdit* field = m_rowWidgets[row].item) {
        const QSignalBlocker block(field);
        field->setText(fieldText);
    }
    syncAllRows();
    _updateGrandTotal();
}

// ---- saving -----------------------------------------------------------------------------------

QCoro::Task<bool> AddSaleForm::askToPrint() {
    auto* dialog = new QDialog(widgethost::windowOf(this));
    dialog->setObjectName(QStringLiteral("printQuestion"));
    dialog->setWindowTitle(trKey("pos_print_question"));
    auto* col = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("🖨  ") + trKey("pos_print_question"), dialog);
    title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    auto* text = new QLabel(trKey("pos_print_question_text"), dialog);
    text->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* no = new QPushButton(mnemonicSafe(trKey("no")), dialog);
    no->setObjectName(QStringLiteral("printNo"));
    auto* yes = new QPushButton(mnemonicSafe(trKey("pos_print_yes")), dialog);
    yes->setObjectName(QStringLiteral("printYes"));
    yes->setDefault(true);
    buttons->addWidget(no);
    buttons->addWidget(yes);
    col->addLayout(buttons);
    connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->setMinimumWidth(360);
    // Held by a guarded pointer: closing the window or signing out while the question is open
    // destroys it with the form.
    const AwaitedDialog<QDialog> question(dialog);
    auto run = question.run();
    const int result = co_await std::move(run);
    co_return result == QDialog::Accepted;
}

QCoro::Task<> AddSaleForm::_addSale() {
    // Taken at the first press, before the question: a second press or Enter starts nothing.
    auto hold = m_saveGuard->take();
    if (!hold) co_return;
    QPointer<AddSaleForm> self(this);
    const bool named = !m_customer->text().isEmpty();
    m_customerError->setMessage(named ? QString() : trKey("pos_name_required"));
    // The grand total is the sale's amount: a text that is no number, or a negative one, is
    // refused rather than stored as 0 or as a refund.
    const std::optional<double> amount = pos::readAmount(m_grandTotal->text());
    QString totalProblem;
    if (!amount)
        totalProblem = trKey("grand_total_invalid");
    else if (*amount > pos::kLargestAmount || pos::beyondLargestAmount(m_rows))
        totalProblem = trKey("amount_too_large", {{QStringLiteral("max"),
                                                   pos::money(CurrencyProvider::instance().currency(), pos::kLargestAmount)}});
    m_totalError->setMessage(totalProblem);
    if (!named || !totalProblem.isEmpty()) co_return;
    if (pos::hasUnresolved(m_rows)) {
        _showSnack(trKey("pos_unresolved_rows"), true);
        co_return;
    }
    auto question = askToPrint();
    const bool print = co_await std::move(question);
    if (!self) co_return;

    m_saving = true;
    m_finalize->setText(trKey("pos_processing"));
    const auto done = qScopeGuard([self] {
        if (!self) return;
        self->m_saving = false;
        self->m_finalize->setText(mnemonicSafe(QStringLiteral("✔  ") + trKey("finalize_sale")));
    });

    const Json userId = sale::storedUserId();
    const QVector<sale::Item> items = pos::collectItems(m_rows);
    if (items.isEmpty()) {
        _showSnack(trKey("pos_needs_item"));
        co_return;
    }
    // Dated when it is rung up: a till left open all day must not date its sales to the morning.
    const Json record = sale::posRecord(userId, m_customer->text(), m_phone->text(), m_serial,
                                        m_remarks->toPlainText(), *amount, PreciseDateTime::now(), items);
    auto send = SyncService::queueRequest(record, QStringLiteral("/api/sales"), QStringLiteral("POST"));
    const QueueResult result = co_await std::move(send);
    if (!self) co_return;

    SaveTexts texts{trKey("pos_sale_recorded"), trKey("pos_sale_saved_offline"), trKey("pos_operation_error"),
                    trKey("pos_operation_error")};
    texts.queuedTone = ScreenContext::Tone::Success;
    const SaveFeedback feedback = describeSave(result, texts);
    // Kept: told on the screen that stays, where a host that closes the form named one.
    showSaveFeedback(this, feedback);
    if (!feedback.stored()) co_return; // refused or failed: the form keeps what was typed

    if (m_onSaleSaved) m_onSaleSaved();
    if (!self) co_return;

    if (print) {
        Json saleMap = Json::object();
        for (const char* key : {"user_id", "name", "contact_number", "serial", "remarks", "type", "amount", "date"})
            saleMap[key] = record[key];
        Json products = Json::array();
        for (const sale::Item& item : items) products.push_back(item.toJson());
        saleMap["products"] = products;
        auto receipt = printReceipt(saleMap, m_serial);
        co_await std::move(receipt);
        if (!self) co_return;
    }
    if (m_stayOpen) reset();
    else emit closeRequested();
}

QCoro::Task<> AddSaleForm::printReceipt(Json saleMap, QString serial) {
    const Json shop = ShopService().fetchShopDetails().toJson();
    auto build = generateReceiptPdf(CurrencyProvider::instance().currency(), saleMap, shop);
    const PdfBytes pdf = co_await std::move(build);
    if (!pdf.ok()) {
        logLine(lcPdf, QStringLiteral("PDF Canvas engine compilation error: ") + pdf.error);
        co_return;
    }
    const QString name = QStringLiteral("receipt_") + sale::safeFileName(serial.isEmpty() ? QStringLiteral("sale") : serial) +
                         QStringLiteral(".pdf");
    // A receipt no program could open is said so over the window, with where it lies and Save As.
    auto share = filehandover::handOver(this, pdf.bytes, name);
    const bool shared = co_await std::move(share);
    if (!shared) logLine(lcPdf, QStringLiteral("PDF Canvas engine compilation error: the receipt was not opened"));
}

void AddSaleForm::reset() {
    {
        const QSignalBlocker b1(m_customer), b2(m_phone), b3(m_remarks);
        m_customer->clear();
        m_phone->clear();
        m_remarks->clear();
    }
    m_customerPopup->hide();
    m_customerError->setMessage({});
    m_totalError->setMessage({});
    while (!m_rows.isEmpty()) removeRow(int(m_rows.size()) - 1);
    m_rows.push_back(pos::Row{});
    appendRowWidgets();
    m_serial = _generateSerial();
    m_serialBadge->setText(trKey("serial") + QStringLiteral(": ") + m_serial);
    m_amount = 0;
    m_grandTotal->setText(QStringLiteral("0.00"));
}

QLineEdit* AddSaleForm::itemField(int row) const { return m_rowWidgets.value(row).item; }
QLineEdit* AddSaleForm::quantityField(int row) const { return m_rowWidgets.value(row).quantity; }
QLineEdit* AddSaleForm::priceField(int row) const { return m_rowWidgets.value(row).price; }
QToolButton* AddSaleForm::minusButton(int row) const { return m_rowWidgets.value(row).minus; }
QToolButton* AddSaleForm::plusButton(int row) const { return m_rowWidgets.value(row).plus; }
QToolButton* AddSaleForm::deleteButton(int row) const { return m_rowWidgets.value(row).remove; }
QListWidget* AddSaleForm::itemOptions(int row) const {
    const SuggestionPopup* popup = m_rowWidgets.value(row).options;
    return popup ? popup->list() : nullptr;
}
SuggestionPopup* AddSaleForm::itemPopup(int row) const { return m_rowWidgets.value(row).options; }
QLabel* AddSaleForm::unresolvedNote(int row) const { return m_rowWidgets.value(row).unresolved; }
QPushButton* AddSaleForm::sellAsTypedButton(int row) const { return m_rowWidgets.value(row).sellAsTyped; }
