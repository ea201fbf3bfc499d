/*
 * Builds a card for adding to or removing from an item's stock, and turns the typed quantity into
 * one signed change. The constructor creates the widgets mostly without text; setDirection() then
 * marks the chosen option and has retranslate() fill in the wording. confirm() hands the typed
 * text, the direction and the stock to stockquantity::confirm(), then either shows the refusal and
 * stays open, or stores the change and accepts. run() awaits that end and reads the stored change,
 * which therefore has to be set before the dialog is accepted.
 */
#include "ui/widgets/stock_quantity_dialog.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/reading_direction.h"

#include "core/localization.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The same red as the #B71C1C written out in the style sheets below: change them together.
const QColor kStockQuantityAccent(0xB7, 0x1C, 0x1C);

// The :checked rule follows the button's own state, so setDirection() only has to set the checks
// and never restyles a button.
QString optionStyle() {
    return QStringLiteral(
        "QPushButton { padding: 10px; border: 1px solid #E2E8F0; border-radius: 10px; background: white; color: #334155; }"
        "QPushButton:checked { border: 2px solid #B71C1C; background: #FEF2F2; color: #B71C1C; font-weight: bold; }");
}
} // namespace

// The item line is shown as the caller wrote it and stays so when the language changes. The stock
// is the figure at opening; the note and the check in confirm() both use it, and it is not read
// again while the dialog is open.
StockQuantityDialog::StockQuantityDialog(const QString& itemLine, qint64 currentStock, QWidget* parent)
    : BackdropDialog(parent), m_stock(currentStock) {
    setObjectName(QStringLiteral("stockQuantityDialog"));
    // The same radius as the card's below, which fills the dialog to its edges.
    setCornerRadius(16);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_card = whiteCard(QStringLiteral("stockCard"), 16, this);
    m_card->setMaximumWidth(440);
    m_card->setMinimumWidth(360);
    outer->addWidget(m_card);

    auto* col = new QVBoxLayout(m_card);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(fa::cubes, 20, kStockQuantityAccent, m_card));
    m_title = new QLabel(m_card);
    m_title->setStyleSheet(QStringLiteral("color: #0F172A; font-size: 17px; font-weight: bold;"));
    titleRow->addWidget(m_title, 1);
    m_close = new QToolButton(m_card);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setIcon(FaIcon::toIcon(fa::times, 16, QColor(0x64, 0x74, 0x8B)));
    m_close->setAutoRaise(true);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(m_close);
    col->addLayout(titleRow);

    m_item = new QLabel(itemLine, m_card);
    m_item->setObjectName(QStringLiteral("itemLine"));
    // The item line is data: with QLabel's automatic format, a name holding something like <b>
    // could be read as markup and lose characters.
    m_item->setTextFormat(Qt::PlainText);
    readingdir::keepAtReadingStart(m_item);
    m_item->setStyleSheet(QStringLiteral("color: #475569; font-size: 13px;"));
    col->addWidget(m_item);

    auto* banner = new QWidget(m_card);
    banner->setObjectName(QStringLiteral("tipBanner"));
    // Lets the plain widget paint its style sheet background. The rule names #tipBanner so that it
    // does not spread to the icon and label inside.
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(QStringLiteral("#tipBanner { background: #FEF2F2; border-radius: 8px; }"));
    auto* bannerRow = new QHBoxLayout(banner);
    bannerRow->addWidget(new FaIcon(fa::info, 16, kStockQuantityAccent, banner), 0, Qt::AlignTop);
    m_banner = new QLabel(banner);
    m_banner->setWordWrap(true);
    m_banner->setStyleSheet(QStringLiteral("color: #7F1D1D; font-size: 12px;"));
    bannerRow->addWidget(m_banner, 1);
    col->addWidget(banner);

    auto* options = new QHBoxLayout;
    m_addOption = new QPushButton(m_card);
    m_addOption->setObjectName(QStringLiteral("addOption"));
    m_addOption->setIcon(FaIcon::toIcon(fa::plus, 14, kStockQuantityAccent));
    m_removeOption = new QPushButton(m_card);
    m_removeOption->setObjectName(QStringLiteral("removeOption"));
    m_removeOption->setIcon(FaIcon::toIcon(fa::minus, 14, kStockQuantityAccent));
    for (QPushButton* b : {m_addOption, m_removeOption}) {
        b->setCheckable(true);
        // Qt does not keep the pair exclusive, setDirection() does. A click first toggles the
        // button: pressing Add while Add is chosen unchecks it, and setDirection(Add) checks it
        // again.
        b->setAutoExclusive(false);
        b->setStyleSheet(optionStyle());
        b->setCursor(Qt::PointingHandCursor);
        options->addWidget(b, 1);
    }
    // Choosing the chosen one leaves it chosen.
    connect(m_addOption, &QPushButton::clicked, this, [this] { setDirection(stockquantity::Direction::Add); });
    connect(m_removeOption, &QPushButton::clicked, this, [this] { setDirection(stockquantity::Direction::Remove); });
    col->addLayout(options);

    m_quantityLabel = new QLabel(m_card);
    m_quantityLabel->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600;"));
    col->addWidget(m_quantityLabel);
    m_quantity = new QLineEdit(QStringLiteral("1"), m_card);
    m_quantity->setObjectName(QStringLiteral("quantityEdit"));
    // Only a hint to on-screen keyboards. Other text can still be typed or pasted, so confirm()
    // has the whole text checked.
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    m_quantity->setStyleSheet(QStringLiteral("QLineEdit { padding: 8px; border: 1px solid #CBD5E1; border-radius: 8px; }"));
    connect(m_quantity, &QLineEdit::returnPressed, this, [this] { confirm(); });
    col->addWidget(m_quantity);
    m_stockNote = new QLabel(m_card);
    m_stockNote->setObjectName(QStringLiteral("currentStockNote"));
    m_stockNote->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    col->addWidget(m_stockNote);
    // A refused quantity is said here, under the field: a snack bar would lie over the buttons at
    // the card's foot.
    m_error = new FieldErrorLine(m_card);
    m_error->setObjectName(QStringLiteral("quantityError"));
    m_error->setStyleSheet(QStringLiteral("color: #C62828; font-size: 12px;"));
    col->addWidget(m_error);
    // textEdited comes from the user's editing, not from setText(), so a refusal goes as soon as
    // the quantity it spoke of is changed.
    connect(m_quantity, &QLineEdit::textEdited, m_error, [this] { m_error->setMessage({}); });

    auto* tipRow = new QHBoxLayout;
    tipRow->addWidget(new FaIcon(fa::lightbulb, 14, QColor(0xCA, 0x8A, 0x04), m_card), 0, Qt::AlignTop);
    m_tip = new QLabel(m_card);
    m_tip->setObjectName(QStringLiteral("directionTip"));
    m_tip->setWordWrap(true);
    m_tip->setStyleSheet(QStringLiteral("color: #64748B; font-size: 12px;"));
    tipRow->addWidget(m_tip, 1);
    col->addLayout(tipRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(m_card);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setIcon(FaIcon::toIcon(fa::timesCircle, 14, QColor(0x64, 0x74, 0x8B)));
    m_cancel->setStyleSheet(QStringLiteral("QPushButton { padding: 8px 14px; border: none; color: #475569; }"));
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_cancel);
    m_confirm = new QPushButton(m_card);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setStyleSheet(QStringLiteral(
        "QPushButton { padding: 8px 16px; border-radius: 8px; background: #B71C1C; color: white; font-weight: bold; }"));
    connect(m_confirm, &QPushButton::clicked, this, [this] { confirm(); });
    buttons->addWidget(m_confirm);
    col->addLayout(buttons);

    // Registered after the last widget is made, because retranslate() writes to nearly all of
    // them.
    onLanguageChanged(this, [this] { retranslate(); });
    // Needed although m_direction already starts as Add: this checks the option and gives the
    // labels and buttons their first texts.
    setDirection(stockquantity::Direction::Add);
}

// Both checks are derived from the one direction, so exactly one option is checked. setChecked()
// does not emit clicked, so this does not call itself again. The tip and the confirm button's text
// and icon depend on the direction, hence the retranslate().
void StockQuantityDialog::setDirection(stockquantity::Direction d) {
    m_direction = d;
    m_addOption->setChecked(d == stockquantity::Direction::Add);
    m_removeOption->setChecked(d == stockquantity::Direction::Remove);
    retranslate();
}

// Can run any number of times: it leaves the typed quantity and the direction as they are.
void StockQuantityDialog::retranslate() {
    const bool adding = m_direction == stockquantity::Direction::Add;
    m_title->setText(trKey("update_stock_title"));
    m_close->setToolTip(trKey("close"));
    m_banner->setText(trKey("stock_tip_banner"));
    // QPushButton takes an ampersand in its text as a shortcut mark, so button captions pass
    // through mnemonicSafe() while the labels take theirs directly.
    m_addOption->setText(mnemonicSafe(trKey("add_option")));
    m_removeOption->setText(mnemonicSafe(trKey("remove_option")));
    m_quantityLabel->setText(trKey("quantity_label"));
    m_quantity->setPlaceholderText(trKey("enter_quantity_hint"));
    m_stockNote->setText(trKey("current_stock_label", {{QStringLiteral("stock"), readingdir::signedNumber(m_stock)}}));
    m_tip->setText(trKey(adding ? "adding_tip_desc" : "removing_tip_desc"));
    m_cancel->setText(mnemonicSafe(trKey("cancel")));
    m_confirm->setText(mnemonicSafe(trKey(adding ? "add_stock_btn" : "remove_stock_btn")));
    m_confirm->setIcon(FaIcon::toIcon(adding ? fa::plus : fa::minus, 14, Qt::white));
}

// Reached from the confirm button and from Return in the quantity field. The rules for a valid
// quantity are in stockquantity::confirm(); only its outcome is handled here.
void StockQuantityDialog::confirm() {
    const stockquantity::Decision d = stockquantity::confirm(m_quantity->text(), m_direction, m_stock);
    // No delta means refused: m_delta stays empty and the dialog stays open for another try.
    if (!d.delta) {
        // An argument comes only with messages that name a figure; it fills their "stock"
        // placeholder.
        const QString message = d.errorArgument.isEmpty()
                                    ? trKey(d.errorKey)
                                    : trKey(d.errorKey, {{QStringLiteral("stock"), d.errorArgument}});
        m_error->setMessage(message);
        emit refused(message);
        return;
    }
    // Stored before accept(), since whoever waits for the dialog reads delta() once it has
    // finished.
    m_delta = d.delta;
    accept();
}

// The guard holds the dialog across the wait, so the caller should not use its pointer after
// awaiting this.
QCoro::Task<std::optional<qint64>> StockQuantityDialog::run(StockQuantityDialog* dialog) {
    const AwaitedDialog<StockQuantityDialog> guard(dialog);
    auto shown = guard.run();
    const int code = co_await std::move(shown);
    std::optional<qint64> delta;
    // The guard is tested first, as the dialog may have gone during the wait, for example with its
    // parent window. The change is copied out while the guard still holds the dialog; every other
    // ending leaves it empty.
    if (guard && code == QDialog::Accepted) delta = guard->delta();
    co_return delta;
}
