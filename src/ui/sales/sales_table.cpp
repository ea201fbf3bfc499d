#include "ui/sales/sales_table.h"

#include "core/localization.h"
#include "core/log.h"
#include "core/seams.h"
#include "models/sale_record.h"
#include "services/chat_link.h"
#include "services/currency_provider.h"
#include "services/receipt_pdf.h"
#include "services/sales_desk.h"
#include "services/shop_service.h"
#include "ui/customers/customer_icons.h"
#include "ui/sales/receipt_card.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/file_handover.h"
#include "ui/widgets/initial_icon.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/widget_screen_context.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>
#include <QStackedLayout>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QColor kSalesGreen(0x2e, 0x7d, 0x32);
const QColor kSalesRed(0xc6, 0x28, 0x28);
const QColor kSalesOrange(0xef, 0x6c, 0x00);
const QColor kSalesBlue(0x15, 0x65, 0xc0);
const QColor kCyan(0x00, 0x83, 0x8f);
const QColor kSalesIndigo(0x39, 0x49, 0xab);
const QColor kSalesNavy(0x1e, 0x29, 0x3b);

} // namespace

SalesTable::SalesTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("salesTable"));
    m_stack = new QStackedLayout(this);
    m_tableHost = new QWidget(this);
    auto* col = new QVBoxLayout(m_tableHost);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_model = new RecordTableModel<Json>([](const Json& r) { return salesdesk::rows::id(r); }, this);
    m_model->setTickColumn(true);
    m_model->setColumns(buildColumns());
    m_view = new PagedTableView(m_tableHost);
    m_view->setRecordModel(m_model);
    m_view->setIconSize(QSize(28, 28));
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_view->verticalHeader()->setDefaultSectionSize(52);
    col->addWidget(m_view, 1);
    m_pager = new PagerBar({QStringLiteral("showing_items"), QStringLiteral("page"), QStringLiteral("per_page")},
                           {10, 20, 50, 100}, m_tableHost);
    col->addWidget(m_pager);
    m_loader = new AppCircularLoader(true, nullptr, this);
    m_stack->addWidget(m_tableHost);
    m_stack->addWidget(m_loader);
    m_stack->setCurrentWidget(m_tableHost);

    connect(m_model, &RecordTableModelBase::rowTicked, this, [this](const QString& id, bool ticked) {
        if (!m_syncing) emit selectionToggled(id, ticked);
    });
    connect(m_view, &PagedTableView::sortRequested, this, &SalesTable::_handleSort);
    connect(m_pager, &PagerBar::prevRequested, this, [this] { emit pageChosen(m_page.page - 1); });
    connect(m_pager, &PagerBar::nextRequested, this, [this] { emit pageChosen(m_page.page + 1); });
    connect(m_pager, &PagerBar::rowsPerPageChanged, this, [this](int size) {
        if (size != m_page.pageSize) emit pageSizeChosen(size);
    });
    connect(m_view, &PagedTableView::actionTriggered, this, [this](int row, const QString& action) {
        if (row < 0 || row >= m_model->rowCount()) return;
        const Json record = m_model->record(row);
        if (action == QLatin1String("view")) ReceiptCard::open(this, record);
        else if (action == QLatin1String("chat")) _openWhatsApp(sale::contactOf(record));
        else if (action == QLatin1String("pdf")) downloadReceipt(record);
        else if (action == QLatin1String("delete")) confirmDelete(record);
    });
    // The amounts carry the symbol of the moment.
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { refreshCurrency(); });
    onLanguageChanged(this, [this] {
        m_view->setEmptyText(QStringLiteral("No Sales Found"));
        m_model->setColumns(buildColumns());
        m_view->applyPreferredWidths();
    });
}

std::vector<RecordColumn<Json>> SalesTable::buildColumns() {
    using Col = RecordColumn<Json>;
    std::vector<Col> cols;
    Col name{QStringLiteral("name")};
    name.sortIndex = 0;
    name.width = 240;
    name.text = [](const Json& r) {
        return QFontMetrics(QFont()).elidedText(json::text(r, "name"), Qt::ElideRight, 200);
    };
    name.toolTip = [](const Json& r) { return json::text(r, "name"); };
    name.icon = [](const Json& r) { return initialIcon(salesdesk::rows::initialOf(r)); };
    cols.push_back(name);
    Col contact{QStringLiteral("contact"), [](const Json& r) { return sale::contactOf(r); }, {}, {}, 1};
    contact.width = 140;
    cols.push_back(contact);
    Col serial{QStringLiteral("serial"), [](const Json& r) { return salesdesk::rows::serialText(r); }, {}, {}, 2};
    serial.width = 120;
    cols.push_back(serial);
    Col amount{QStringLiteral("amount"), [](const Json& r) {
                   return salesdesk::rows::amountText(r, CurrencyProvider::instance().currency());
               }, {}, {}, 3};
    amount.width = 130;
    amount.color = [](const Json&) { return kSalesNavy; };
    cols.push_back(amount);
    Col date{QStringLiteral("date"), [](const Json& r) { return sale::tableDate(json::member(r, "created_at")); }, {}, {}, 4};
    date.width = 120;
    cols.push_back(date);
    Col type{QStringLiteral("type")};
    type.sortIndex = 5;
    type.width = 170;
    type.badge = [](const Json& r) -> std::optional<CellBadge> {
        CellBadge b{salesdesk::rows::typeLabel(r), salesdesk::rows::isPrescription(r) ? kSalesBlue : kSalesOrange};
        const QString key = salesdesk::rows::secondLineKey(r);
        if (!key.isEmpty()) {
            b.note = QStringLiteral("• ") + trKey(key);
            b.noteColor = key == QLatin1String("advance_cash")       ? kCyan
                          : key == QLatin1String("advance_refunded") ? kSalesRed
                                                                     : kSalesGreen;
        }
        return b;
    };
    cols.push_back(type);
    Col actions{QStringLiteral("actions")};
    actions.width = 190;
    actions.actions = [](const Json& r) {
        std::vector<CellAction> a{{QStringLiteral("view"), FaIcon::toIcon(fa::eye, 16, kSalesIndigo), kSalesIndigo,
                                   QStringLiteral("View Receipt")}};
        if (salesdesk::rows::hasChat(r))
            a.push_back({QStringLiteral("chat"), FaIcon::toIcon(fa::whatsapp, 16, kSalesGreen), kSalesGreen, QStringLiteral("WhatsApp")});
        a.push_back({QStringLiteral("pdf"), FaIcon::toIcon(custicons::download, 16, kSalesOrange), kSalesOrange,
                     QStringLiteral("Download PDF")});
        a.push_back({QStringLiteral("delete"), FaIcon::toIcon(custicons::trashOutline, 16, kSalesRed), kSalesRed, QStringLiteral("Delete")});
        return a;
    };
    cols.push_back(actions);
    return cols;
}

int SalesTable::columnOf(const QString& headerKey) const {
    const auto& cols = m_model->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].headerKey == headerKey) return int(i) + 1; // after the tick column
    return -1;
}

void SalesTable::setLoading(bool loading) {
    m_loading = loading;
    m_stack->setCurrentWidget(loading ? static_cast<QWidget*>(m_loader) : m_tableHost);
}

void SalesTable::setPage(Page page) {
    const bool fresh = page.identity != m_page.identity;
    m_syncing = true;
    m_model->setRecords(page.rows);
    if (!page.notLoaded.isEmpty()) m_model->setNotLoaded(page.notLoaded);
    m_model->clearSelection();
    for (const QString& id : page.selected) m_model->setSelected(id, true);
    m_syncing = false;
    m_view->setSortState(m_sortColumn, m_ascending);
    m_view->setEmptyText(QStringLiteral("No Sales Found"));
    m_view->applyPreferredWidths();
    if (fresh) {
        m_view->horizontalScrollBar()->setValue(0);
        m_view->verticalScrollBar()->setValue(0);
    }
    m_pager->setState(PageWindow::of(page.page, page.pageSize, int(page.rows.size()), page.total), page.page, page.total,
                      page.pageSize);
    m_page = std::move(page);
}

void SalesTable::refreshCurrency() {
    if (m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, m_model->columnCount() - 1));
}

void SalesTable::_handleSort(int column, bool ascending) {
    m_sortColumn = column;
    m_ascending = ascending;
    m_view->setSortState(column, ascending);
    emit sortChosen(column, ascending);
}

void SalesTable::_openWhatsApp(const QString& contact) {
    if (contact.isEmpty()) return;
    const QUrl link(whatsAppChatAddress(salesdesk::normalizePhone(contact)));
    // A link the platform cannot open does nothing.
    if (!seams::launcher().openUrl(link)) logLine(lcUi, QStringLiteral("Could not open the chat link"));
}

QCoro::Task<> SalesTable::downloadReceipt(Json row) {
    QPointer<SalesTable> self(this);
    const ShopDetails shop = ShopService().fetchShopDetails();
    auto build = generateReceiptPdf(CurrencyProvider::instance().currency(), row, shop.toJson());
    const PdfBytes pdf = co_await std::move(build);
    if (!self) co_return;
    if (!pdf.ok()) {
        WidgetScreenContext(this).showSnackBar(QStringLiteral("PDF error: ") + pdf.error, 4000, ScreenContext::Tone::Error);
        emit receiptHandled();
        co_return;
    }
    // A receipt no program could open is said so, with where it lies and Save As.
    auto share = filehandover::handOver(this, pdf.bytes, salesdesk::rows::receiptFileName(row));
    co_await std::move(share);
    if (!self) co_return;
    emit receiptHandled();
}

QCoro::Task<> SalesTable::confirmDelete(Json row) {
    QPointer<SalesTable> self(this);
    auto ask = ConfirmDialog::ask(this, {trKey("delete_sale"), trKey("delete_sale_confirm"), trKey("cancel"), trKey("delete"),
                                         std::nullopt, true});
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    emit deleteRequested(salesdesk::rows::id(row));
}
