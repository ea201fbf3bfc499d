/*
 * Shows one page of contact lens records as columns and carries out what a row's buttons ask for.
 * The model built in the constructor takes callbacks for a record's id, for the columns and for
 * sending an action name to its handler. Handlers that wait for a dialog, page or service keep
 * copies of what they need and a guarded pointer to the table. Afterwards they either change the
 * model in place or emit refreshRequested. The row count given to the pager is read from the
 * model, not from the caller.
 */
#include "ui/inventory/contact_lens/contact_lens_table.h"

#include "core/localization.h"
#include "services/currency_provider.h"
#include "ui/inventory/contact_lens/contact_lens_details_dialog.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/inventory/contact_lens/update_contact_lens_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/widgets/barcode_label_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/widget_screen_context.h"

#include <QPointer>

namespace {
const QColor kClTableGreen(0x2e, 0x7d, 0x32);
const QColor kClTableRed(0xd3, 0x2f, 0x2f);
const QColor kClTableTeal(0x00, 0x83, 0x8f);
const QColor kClTableGrey(0x75, 0x75, 0x75);

} // namespace

ContactLensTable::ContactLensTable(QWidget* parent) : StockTablePanel(stockicons::lens, "no_contact_lenses_found", parent) {
    setObjectName(QStringLiteral("contactLensTable"));
    m_model = makeModel<ContactLensItemCL>(
        [](const ContactLensItemCL& r) { return r.id; }, RecordTableModelBase::UntickAll::WholeSelection,
        [this] { return buildColumns(); },
        [this](const QString& action, const ContactLensItemCL& record) {
            // These names have to match those the model sends; a name not listed here does
            // nothing.
            if (action == QLatin1String("view")) _viewItem(record);
            else if (action == QLatin1String("edit")) editItem(record);
            else if (action == QLatin1String("stock")) _updateStock(record);
            else if (action == QLatin1String("barcode")) openBarcode(record);
            else if (action == QLatin1String("delete")) _deleteSingleItem(record);
        });
    setPage({}, {});
}

// Sets up the columns in the order shown. The sortIndex values run from 0 to 7 in that same order,
// and the actions column at the end sets none.
std::vector<RecordColumn<ContactLensItemCL>> ContactLensTable::buildColumns() {
    using Col = RecordColumn<ContactLensItemCL>;
    std::vector<Col> cols;
    Col brand{QStringLiteral("brand_col"), [](const ContactLensItemCL& r) {
                  // One line, cut beyond 140.
                  return QFontMetrics(QFont()).elidedText(r.brand, Qt::ElideRight, 140);
              }};
    brand.icon = [](const ContactLensItemCL& r) { return stockactions::letterIcon(cllist::badgeLetter(r.brand)); };
    brand.toolTip = [](const ContactLensItemCL& r) { return r.brand; };
    brand.bold = true;
    brand.sortIndex = 0;
    brand.width = 200;
    cols.push_back(brand);
    Col type{QStringLiteral("type_col")};
    type.badge = [](const ContactLensItemCL& r) -> std::optional<CellBadge> { return CellBadge{cllist::orNA(r.lensType), kClTableTeal}; };
    type.sortIndex = 1;
    type.width = 190;
    cols.push_back(type);
    // Makes the four columns that differ only in the field they read and in their weight. The
    // pointer to member is captured by value, so the column's callback stays valid after this
    // function has returned, and orNA covers a field without a value.
    const auto text = [](const char* header, std::optional<QString> ContactLensItemCL::*member, int sortIndex, bool bold) {
        Col c{QString::fromLatin1(header), [member](const ContactLensItemCL& r) { return cllist::orNA(r.*member); }};
        c.sortIndex = sortIndex;
        c.bold = bold;
        if (!bold) c.color = [](const ContactLensItemCL&) { return kClTableGrey; };
        c.width = 80;
        return c;
    };
    cols.push_back(text("SPH", &ContactLensItemCL::sph, 2, true));
    cols.push_back(text("CYL", &ContactLensItemCL::cyl, 3, true));
    cols.push_back(text("BC", &ContactLensItemCL::baseCurve, 4, false));
    cols.push_back(text("DIA", &ContactLensItemCL::diameter, 5, false));
    Col stock{QStringLiteral("stock_col")};
    stock.badge = [](const ContactLensItemCL& r) -> std::optional<CellBadge> {
        // A quantity of 3 gives a green 3; 0 and anything below give the red out badge.
        if (r.quantity > 0) return CellBadge{QString::number(r.quantity), kClTableGreen};
        return CellBadge{trKey("out_badge"), kClTableRed};
    };
    stock.sortIndex = 6;
    stock.width = 100;
    cols.push_back(stock);
    Col price{QStringLiteral("price_col"), [](const ContactLensItemCL& r) {
                  return cllist::money(CurrencyProvider::instance().currency(), r.price);
              }};
    price.bold = true;
    price.sortIndex = 7;
    price.width = 130;
    cols.push_back(price);
    Col actions{QStringLiteral("actions_col")};
    actions.width = 200;
    actions.actions = [](const ContactLensItemCL&) {
        return rowActions(trKey("edit"), trKey("update_stock_tooltip"), trKey("barcode_tooltip"), trKey("delete_tooltip"));
    };
    cols.push_back(actions);
    return cols;
}

void ContactLensTable::setPage(std::vector<ContactLensItemCL> rows, const Window& window) {
    // The records go in first because both the count and the empty flag are read from the model.
    // Whatever rowsOnPage the caller passed is overwritten.
    m_model->setRecords(std::move(rows));
    Window w = window;
    w.rowsOnPage = m_model->rowCount();
    showWindow(w, m_model->rowCount() == 0);
}

void ContactLensTable::reshowWindow() {
    // Starts from the window already shown, so index, size, sort and total stay: after one
    // deletion from 20 rows of 45, it shows 19 rows and still 45.
    Window w = window();
    w.rowsOnPage = m_model->rowCount();
    showWindow(w, m_model->rowCount() == 0);
}

void ContactLensTable::_viewItem(const ContactLensItemCL& record) {
    QPointer<ContactLensTable> self(this);
    // The dialog's callbacks can run after this method has returned, when the model may have
    // replaced the row that record refers to, so they hold a copy.
    ContactLensDetailsDialog::showFor(
        this, record,
        [self, record] {
            if (self) self->editItem(record);
        },
        [self, record] {
            if (self) self->_updateStock(record);
        });
}

// Takes the record by value, as the other coroutine handlers here do: the copy lives in the
// coroutine's frame, while a reference into the model could dangle once a load replaces the rows
// during an await.
QCoro::Task<> ContactLensTable::editItem(ContactLensItemCL record) {
    QPointer<ContactLensTable> self(this);
    auto task = stockactions::openForResult(this, new EditContactLensPage(record));
    const QVariant result = co_await std::move(task);
    if (self && result == QVariant(true)) emit self->refreshRequested();
}

QCoro::Task<> ContactLensTable::_updateStock(ContactLensItemCL record) {
    QPointer<ContactLensTable> self(this);
    auto ask = UpdateContactLensStockDialog::ask(record, this);
    const std::optional<ContactLensStockUpdateResult> change = co_await std::move(ask);
    if (!self || !change) co_return;
    auto task = ContactLensService::updateStock(record, change->delta);
    const StockChangeResult result = co_await std::move(task);
    if (!self) co_return;
    if (result.updated()) {
        // The first row of this record takes the server's record.
        const ContactLensItemCL stored = ContactLensItemCL::fromJson(result.answer);
        // The page may have changed while the service was answering; rowOf then gives a negative
        // row and the table is left as it is.
        if (const int row = m_model->rowOf(stored.id); row >= 0) m_model->replaceRecord(row, stored);
    }
    stockactions::showStockChange(this, result, trKey(change->delta < 0 ? "stock_decreased_success" : "stock_increased_success"),
                                  "failed_to_update_stock_error");
}

void ContactLensTable::openBarcode(const ContactLensItemCL& record) {
    QPointer<ContactLensTable> self(this);
    const QString id = record.id;
    BarcodeSaveAction save = [self, id](QString code) -> QCoro::Task<QString> {
        auto task = ContactLensService::saveBarcode(id, code);
        const BarcodeSaveResult r = co_await std::move(task);
        if (self) stockactions::showBarcodeSave(self, r, [&] { emit self->refreshRequested(); });
        // The labels print whatever became of the stored code.
        co_return QString();
    };
    // The optional is tested before it is read; a missing and an empty type both fall back to the
    // general name.
    const QString name = record.lensType && !record.lensType->isEmpty() ? *record.lensType : trKey("contact_lens");
    BarcodeHelper::showBarcodeDialog(this, CurrencyProvider::instance().currency(), record.barcode, std::move(save), record.id,
                                     name, record.price);
}

QCoro::Task<> ContactLensTable::_deleteSingleItem(ContactLensItemCL record) {
    QPointer<ContactLensTable> self(this);
    // A type of blanks alone counts as none. The type is read from the optional only in the branch
    // where trimming left some text, so there it has a value.
    auto ask = ConfirmDialog::ask(
        this, {trKey("delete_contact_lens_title"),
               record.lensType.value_or(QString()).trimmed().isEmpty()
                   ? trKey("delete_contact_lens_confirm_untyped", {{QStringLiteral("brand"), record.brand}})
                   : trKey("delete_contact_lens_confirm",
                           {{QStringLiteral("brand"), record.brand}, {QStringLiteral("type"), *record.lensType}}),
               trKey("cancel"), trKey("delete"), std::nullopt, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    auto task = ContactLensService::deleteRecord(record.id, ContactLensService::storedUserId());
    const DeleteResult r = co_await std::move(task);
    if (!self) co_return;
    if (!r.deleted()) {
        // Nothing was deleted: the row stays, and the user is told why.
        stockactions::showNotDeleted(this, r, "delete_failed_error");
        co_return;
    }
    // Gone from the shown page; the total and the selection stay until the next load.
    m_model->removeId(record.id);
    // The row has already left the model; without this call the pager would go on counting it
    // among the rows shown.
    reshowWindow();
    WidgetScreenContext::of(this)->showSnackBar(trKey("contact_lens_deleted_toast"), 4000, ScreenContext::Tone::Success);
}
