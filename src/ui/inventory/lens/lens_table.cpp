#include "ui/inventory/lens/lens_table.h"

#include "core/localization.h"
#include "services/currency_provider.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_view_dialog.h"
#include "ui/inventory/lens/update_lens_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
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
const QColor kIndigo(0x39, 0x49, 0xab);
const QColor kOrange(0xef, 0x6c, 0x00);
const QColor kGreen(0x38, 0x8e, 0x3c);
const QColor kBlueGrey(0x54, 0x6e, 0x7a);
const QColor kRed(0xd3, 0x2f, 0x2f);
const QColor kBlue(0x15, 0x65, 0xc0);
const QColor kGrey(0x75, 0x75, 0x75);
} // namespace

void showStockChangeResult(QWidget* host, const StockChangeResult& result, bool announceSuccess) {
    auto context = WidgetScreenContext::of(host);
    if (!context->isShown()) return;
    switch (result.outcome) {
    case StockChangeResult::Outcome::Updated:
        if (announceSuccess)
            context->showSnackBar(trKey("stock_updated_to", {{QStringLiteral("qty"), QString::number(result.newQty)}}), 4000,
                                  ScreenContext::Tone::Success);
        return;
    case StockChangeResult::Outcome::Queued:
        context->showSnackBar(trKey("stock_change_queued"), 4000, ScreenContext::Tone::Warning);
        return;
    case StockChangeResult::Outcome::Refused:
    case StockChangeResult::Outcome::Failed:
        context->showSnackBar(trKey("stock_update_failed", {{QStringLiteral("error"), result.message}}), 4000,
                              ScreenContext::Tone::Error);
        return;
    }
}

LensTable::LensTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lensTable"));
    m_stack = new QStackedLayout(this);
    m_tablePage = new QWidget(this);
    auto* col = new QVBoxLayout(m_tablePage);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_model = new RecordTableModel<LensModel>([](const LensModel& l) { return l.id; }, this);
    m_model->setTickColumn(true);
    m_model->setUntickAll(RecordTableModelBase::UntickAll::PageRows);
    m_model->setColumns(buildColumns());
    m_view = new PagedTableView(m_tablePage);
    m_view->setRecordModel(m_model);
    col->addWidget(m_view, 1);
    m_pager = new PagerBar({QStringLiteral("showing_pagination"), QStringLiteral("page_badge"), QStringLiteral("per_page")},
                           {10, 20, 50, 100}, m_tablePage);
    col->addWidget(m_pager);
    m_stack->addWidget(m_tablePage);

    m_emptyPage = new QWidget(this);
    auto* empty = new QVBoxLayout(m_emptyPage);
    empty->addStretch(1);
    empty->addWidget(new FaIcon(stockicons::lens, 48, QColor(0xb0, 0xbe, 0xc5), m_emptyPage), 0, Qt::AlignHCenter);
    m_emptyText = new QLabel(m_emptyPage);
    m_emptyText->setObjectName(QStringLiteral("noLensesFound"));
    m_emptyText->setStyleSheet(QStringLiteral("color: #78909c; font-size: 15px;"));
    empty->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    m_stack->addWidget(m_emptyPage);

    connect(m_view, &PagedTableView::sortRequested, this, &LensTable::sortRequested);
    connect(m_pager, &PagerBar::prevRequested, this, [this] { emit pageRequested(m_page.pageIndex - 1); });
    connect(m_pager, &PagerBar::nextRequested, this, [this] { emit pageRequested(m_page.pageIndex + 1); });
    connect(m_pager, &PagerBar::rowsPerPageChanged, this, &LensTable::pageSizeRequested);
    connect(m_view, &PagedTableView::actionTriggered, this, [this](int row, const QString& action) {
        if (row < 0 || row >= m_model->rowCount()) return;
        const LensModel lens = m_model->record(row);
        if (action == QLatin1String("view")) openDetails(lens);
        else if (action == QLatin1String("edit")) editLens(lens);
        else if (action == QLatin1String("stock")) changeStock(lens);
        else if (action == QLatin1String("barcode")) openBarcode(lens);
        else if (action == QLatin1String("delete")) deleteLens(lens);
    });
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { m_model->setRecords(m_page.lenses); });
    onLanguageChanged(this, [this] {
        m_emptyText->setText(trKey("no_lenses_found"));
        m_model->setColumns(buildColumns());
        m_view->applyPreferredWidths();
    });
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
        return CellBadge{l.type, kBlue};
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
        return CellBadge{QString::number(l.quantity), lenslist::isLowStock(l.quantity) ? kRed : kGreen};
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
    updated.color = [](const LensModel&) { return kGrey; };
    updated.pointSizeDelta = -1;
    updated.sortIndex = 7;
    updated.width = 120;
    cols.push_back(updated);
    Col actions{QStringLiteral("actions_col")};
    actions.width = 200;
    actions.actions = [](const LensModel&) {
        return std::vector<CellAction>{
            {QStringLiteral("view"), FaIcon::toIcon(fa::eye, 16, kIndigo), kIndigo, trKey("view")},
            {QStringLiteral("edit"), FaIcon::toIcon(stockicons::edit, 16, kOrange), kOrange, trKey("edit_lens_btn")},
            {QStringLiteral("stock"), FaIcon::toIcon(stockicons::inventory, 16, kGreen), kGreen, trKey("update_stock_title")},
            {QStringLiteral("barcode"), FaIcon::toIcon(stockicons::barcode, 16, kBlueGrey), kBlueGrey, trKey("barcode_col")},
            {QStringLiteral("delete"), FaIcon::toIcon(stockicons::trash, 16, kRed), kRed, trKey("delete")},
        };
    };
    cols.push_back(actions);
    return cols;
}

bool LensTable::showsEmptyPage() const { return m_stack->currentWidget() == m_emptyPage; }

void LensTable::setPage(Page page) {
    m_page = std::move(page);
    m_model->setRecords(m_page.lenses);
    m_view->setSortState(m_page.sortColumn ? *m_page.sortColumn : -1, m_page.sortAscending);
    m_view->applyPreferredWidths();
    // The pager's last row follows the page size, not the rows received.
    m_pager->setState(PageWindow::of(m_page.pageIndex, m_page.pageSize, m_page.pageSize, m_page.totalCount),
                      m_page.pageIndex, m_page.totalCount, m_page.pageSize);
    m_stack->setCurrentWidget(m_page.lenses.empty() ? m_emptyPage : m_tablePage);
}

void LensTable::openDetails(const LensModel& lens) {
    QPointer<LensTable> self(this);
    LensViewDialog::showFor(this, lens, [self] {
        if (self) emit self->refreshRequested();
    });
}

QCoro::Task<> LensTable::editLens(LensModel lens) {
    QPointer<LensTable> self(this);
    Navigator* nav = Navigator::of(this);
    if (!nav) nav = navigatorKey();
    if (!nav) co_return;
    auto task = nav->pushForResult(new EditLensScreen(lens));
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
    showStockChangeResult(this, result, true);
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
    const QString text = r.outcome == DeleteResult::Outcome::Offline
                             ? trKey("delete_needs_connection")
                             : trKey("delete_failed", {{QStringLiteral("error"), r.error}});
    WidgetScreenContext::of(this)->showSnackBar(text, 4000, ScreenContext::Tone::Error);
}
