#include "ui/inventory/lens/lens_table.h"

#include "core/localization.h"
#include "services/currency_provider.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_view_dialog.h"
#include "ui/inventory/lens/update_lens_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/barcode_label_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/widget_screen_context.h"

#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {
const QColor kLensTableGreen(0x38, 0x8e, 0x3c);
const QColor kLensTableRed(0xd3, 0x2f, 0x2f);
const QColor kLensTableBlue(0x15, 0x65, 0xc0);
const QColor kLensTableGrey(0x75, 0x75, 0x75);
} // namespace

// The lens list's wording of a stock change: the new quantity on success (the table only).
static void showLensStockChange(QWidget* host, const StockChangeResult& result, bool announceSuccess) {
    const QString updated = announceSuccess && result.updated()
                                ? trKey("stock_updated_to", {{QStringLiteral("qty"), QString::number(result.newQty)}})
                                : QString();
    stockactions::showStockChange(host, result, updated, "stock_update_failed");
}

LensTable::LensTable(QWidget* parent) : StockTablePanel(stockicons::lens, "no_lenses_found", parent) {
    setObjectName(QStringLiteral("lensTable"));
    m_model = makeModel<LensModel>(
        [](const LensModel& l) { return l.id; }, RecordTableModelBase::UntickAll::PageRows, [this] { return buildColumns(); },
        [this](const QString& action, const LensModel& lens) {
            if (action == QLatin1String("view")) openDetails(lens);
            else if (action == QLatin1String("edit")) editLens(lens);
            else if (action == QLatin1String("stock")) changeStock(lens);
            else if (action == QLatin1String("barcode")) openBarcode(lens);
            else if (action == QLatin1String("delete")) deleteLens(lens);
        });
    emptyLabel()->setObjectName(QStringLiteral("noLensesFound"));
    setPage({});
}

QString LensTable::axisText(const LensModel& lens) { return lenslist::decimalText(lens.axis, QStringLiteral("-")); }

std::vector<RecordColumn<LensModel>> LensTable::buildColumns() {
    using Col = RecordColumn<LensModel>;
    std::vector<Col> cols;
    Col brand{QStringLiteral("brand_col"), [](const LensModel& l) { return l.brand ? *l.brand : QStringLiteral("-"); }};
    brand.toolTip = [](const LensModel& l) { return l.brand.value_or(QString()); };
    brand.sortIndex = 0;
    brand.bold = true;
    brand.width = 150;
    cols.push_back(brand);
    Col type{QStringLiteral("lens_type")};
    type.badge = [](const LensModel& l) -> std::optional<CellBadge> {
        if (l.type.isEmpty()) return std::nullopt;
        return CellBadge{lensentry::typeLabel(l.type), kLensTableBlue};
    };
    type.sortIndex = 1;
    type.width = 150;
    cols.push_back(type);
    Col sph{QStringLiteral("sph_col"), [](const LensModel& l) { return l.sphDisplay(); }};
    sph.sortIndex = 2;
    sph.width = 80;
    cols.push_back(sph);
    Col cyl{QStringLiteral("cyl_col"), [](const LensModel& l) { return l.cylDisplay(); }};
    cyl.sortIndex = 3;
    cyl.width = 80;
    cols.push_back(cyl);
    Col axis{QStringLiteral("axis_col"), [](const LensModel& l) { return axisText(l); }};
    axis.sortIndex = 4;
    axis.width = 80;
    cols.push_back(axis);
    Col stock{QStringLiteral("stock_col")};
    stock.badge = [](const LensModel& l) -> std::optional<CellBadge> {
        return CellBadge{QString::number(l.quantity), lenslist::isLowStock(l.quantity) ? kLensTableRed : kLensTableGreen};
    };
    stock.sortIndex = 5;
    stock.width = 90;
    cols.push_back(stock);
    Col price{QStringLiteral("selling_price_col"), [](const LensModel& l) {
                  return lenslist::money(CurrencyProvider::instance().currency(), l.price);
              }};
    price.sortIndex = 6;
    price.bold = true;
    price.width = 120;
    cols.push_back(price);
    Col updated{QStringLiteral("last_updated_col"), [](const LensModel& l) { return lenslist::dayText(l.updatedAt); }};
    updated.color = [](const LensModel&) { return kLensTableGrey; };
    updated.pointSizeDelta = -1;
    updated.sortIndex = 7;
    updated.width = 120;
    cols.push_back(updated);
    Col actions{QStringLiteral("actions_col")};
    actions.width = 200;
    actions.actions = [](const LensModel&) {
        return rowActions(trKey("edit_lens_btn"), trKey("update_stock_title"), trKey("barcode_col"), trKey("delete"), kLensTableGreen);
    };
    cols.push_back(actions);
    return cols;
}

void LensTable::setPage(Page page) {
    m_page = std::move(page);
    m_model->setRecords(m_page.lenses);
    // The pager's last row follows the page size, not the rows received.
    showWindow({m_page.pageIndex, m_page.pageSize, m_page.totalCount, m_page.pageSize, m_page.sortColumn, m_page.sortAscending},
               m_page.lenses.empty());
}

void LensTable::openDetails(const LensModel& lens) {
    QPointer<LensTable> self(this);
    LensViewDialog::showFor(this, lens, [self] {
        if (self) emit self->refreshRequested();
    });
}

QCoro::Task<> LensTable::editLens(LensModel lens) {
    QPointer<LensTable> self(this);
    auto task = stockactions::openForResult(this, new EditLensScreen(lens));
    const QVariant result = co_await std::move(task);
    if (self && result == QVariant(true)) emit self->refreshRequested();
}

QCoro::Task<> LensTable::changeStock(LensModel lens) {
    QPointer<LensTable> self(this);
    auto ask = UpdateLensStockDialog::ask(lens, this);
    const std::optional<lensstock::StockUpdateResult> change = co_await std::move(ask);
    if (!self || !change) co_return;
    auto task = LensService::updateStock(lens, change->delta);
    const StockChangeResult result = co_await std::move(task);
    if (!self) co_return;
    showLensStockChange(this, result, true);
    if (result.updated()) emit refreshRequested();
}

void LensTable::openBarcode(const LensModel& lens) {
    QPointer<LensTable> self(this);
    BarcodeSaveAction save = [self, lens](QString code) -> QCoro::Task<QString> {
        auto task = LensService::saveBarcode(lens, code);
        const BarcodeSaveResult r = co_await std::move(task);
        if (self) {
            auto context = WidgetScreenContext::of(self);
            if (r.outcome == BarcodeSaveResult::Outcome::Queued)
                context->showSnackBar(trKey("barcode_save_queued"), 4000, ScreenContext::Tone::Warning);
            else if (r.outcome == BarcodeSaveResult::Outcome::Refused)
                context->showSnackBar(trKey("barcode_save_failed", {{QStringLiteral("error"), r.message}}), 4000,
                                      ScreenContext::Tone::Error);
            emit self->refreshRequested();
        }
        // The labels print whatever became of the stored code.
        co_return QString();
    };
    BarcodeHelper::showBarcodeDialog(this, CurrencyProvider::instance().currency(), lens.barcode, std::move(save), lens.id,
                                     lens.type, lens.price.value_or(0.0));
}

QCoro::Task<> LensTable::deleteLens(LensModel lens) {
    QPointer<LensTable> self(this);
    auto ask = ConfirmDialog::ask(this, {trKey("delete_lens_title"), trKey("delete_lens_confirm"), trKey("cancel"),
                                         trKey("delete"), std::nullopt, true});
    const bool yes = co_await std::move(ask);
    if (!self || !yes) co_return;
    auto task = LensService::deleteLens(lens.id, lens.userId);
    const DeleteResult r = co_await std::move(task);
    if (!self) co_return;
    if (r.deleted()) {
        emit refreshRequested();
        co_return;
    }
    // Nothing was deleted: the row stays, and the user is told why.
    stockactions::showNotDeleted(this, r, "delete_failed");
}
