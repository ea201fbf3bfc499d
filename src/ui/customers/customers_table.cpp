/*
 * Shows one page of customer orders and turns what the user does with it into signals. setPage()
 * rebuilds the columns, fills the model, then sets the sort mark and the pager; the column lambdas
 * work out each cell from its record. Two pieces of row state live beside the records, keyed by
 * id: the status just picked and the busy rows. After a change to either, the record is put back
 * over itself so that its row is shown anew, and setPage() clears both. Sorting and paging are
 * only requested here: the owner answers with a new page.
 */
#include "ui/customers/customers_table.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "services/customer_list_state.h"
#include "ui/customers/customer_icons.h"
#include "ui/widgets/initial_icon.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"

#include <QHash>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QColor kCustomerTableGreen(0x2e, 0x7d, 0x32);
const QColor kCustomerTableRed(0xc6, 0x28, 0x28);
const QColor kCustomerTableOrange(0xef, 0x6c, 0x00);
const QColor kCustomerTableBlue(0x15, 0x65, 0xc0);
const QColor kCustomerTableTeal(0x00, 0x79, 0x6b);
const QColor kCustomerTableIndigo(0x39, 0x49, 0xab);

// The match is exact and case-sensitive; a status other than these two gets orange.
QColor statusColour(const QString& status) {
    if (status == QLatin1String("completed")) return kCustomerTableGreen;
    if (status == QLatin1String("cancelled")) return kCustomerTableRed;
    return kCustomerTableOrange;
}

// 140 pixels of text and the 30 pixel icon leave 30 of the name column's 200 for the gaps. The
// text is measured in the application's default font.
QString elidedName(const QString& name) {
    QFont f;
    return QFontMetrics(f).elidedText(name, Qt::ElideRight, 140);
}

} // namespace

CustomersTable::CustomersTable(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("customersTable"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // Rows are found again by this id (updateRow, removeRow, setRowBusy), so it has to be unique
    // within a page.
    m_model = new RecordTableModel<CustomerItem>([](const CustomerItem& c) { return c.id; }, this);
    m_model->setTickColumn(true);
    m_view = new PagedTableView(this);
    m_view->setRecordModel(m_model);
    m_view->setIconSize(QSize(30, 30));
    col->addWidget(m_view, 1);
    m_pager = new PagerBar({QStringLiteral("showing_customers"), QStringLiteral("page"), QStringLiteral("per_page")},
                           {10, 20, 50, 100}, this);
    col->addWidget(m_pager);

    connect(m_model, &RecordTableModelBase::rowTicked, this, &CustomersTable::selectToggled);
    connect(m_view, &PagedTableView::sortRequested, this, &CustomersTable::sortRequested);
    connect(m_pager, &PagerBar::prevRequested, this, &CustomersTable::prevPageRequested);
    connect(m_pager, &PagerBar::nextRequested, this, &CustomersTable::nextPageRequested);
    connect(m_pager, &PagerBar::rowsPerPageChanged, this, &CustomersTable::rowsPerPageChanged);
    connect(m_view, &PagedTableView::choicePicked, this, [this](int row, const QString& value) {
        // The row number comes from the view; one outside the present records is dropped before a
        // record is read.
        if (row < 0 || row >= m_model->rowCount()) return;
        // A copy, because the same row is replaced below and a receiver of the signal may set
        // another page while it still uses the item.
        const CustomerItem item = m_model->record(row);
        // The control shows the pick at once; the screen then changes the order.
        m_statusOverrides.insert(item.id, value);
        // The record goes back unchanged: the override alone makes the cell show the pick. The
        // receiver therefore gets the former status in item and the new one in value.
        m_model->replaceRecord(row, item);
        emit statusChangeRequested(item, value);
    });
    connect(m_view, &PagedTableView::actionTriggered, this, [this](int row, const QString& action) {
        if (row < 0 || row >= m_model->rowCount()) return;
        const CustomerItem item = m_model->record(row);
        // Delete has a second condition besides its button, which buildColumns() leaves out
        // without canDelete: the page on show must allow it too.
        if (action == QLatin1String("whatsapp")) emit whatsAppRequested(item);
        else if (action == QLatin1String("reminder")) emit pickupReminderRequested(item);
        else if (action == QLatin1String("view")) emit viewRequested(item);
        else if (action == QLatin1String("edit")) emit editRequested(item);
        else if (action == QLatin1String("delete") && m_page.canDelete) emit deleteRequested(item);
    });
    onLanguageChanged(this, [this] {
        m_view->setEmptyText(QStringLiteral("No Records Found"));
        // The type is empty until the owner has set a page that names one, so there is nothing to
        // rebuild before that. The labels are translated while the columns and cells are built,
        // hence the full setPage(). It takes its argument by value, so the move at its end is from
        // a copy and not from m_page itself.
        if (!m_page.customerType.isEmpty()) setPage(m_page);
    });
}

// A picked status wins over the record's own until forgetPickedStatus() or setPage() drops it;
// updateRow() does not. Example: a record with "pending" and a pick of "completed" gives
// shownStatus("completed"), and once the pick is forgotten, shownStatus("pending").
QString CustomersTable::shownStatusOf(const CustomerItem& row) const {
    return customerrows::shownStatus(m_statusOverrides.value(row.id, row.status));
}

// The order of the push_back calls is the order of the columns. The numbers 0 to 5 are sort
// indexes, the same ones Page::sortIndex carries, and not positions: the date has sort index 5 but
// stands seventh, after the fulfilment column, which is given none. A new column must leave these
// numbers as they are, since the owner sorts by them.
std::vector<RecordColumn<CustomerItem>> CustomersTable::buildColumns(bool withKind, bool canDelete) {
    using Col = RecordColumn<CustomerItem>;
    std::vector<Col> cols;
    Col name{QStringLiteral("name"), [](const CustomerItem& c) { return elidedName(c.name); }, {},
             [](const CustomerItem& c) { return c.name; }, 0};
    name.icon = [](const CustomerItem& c) { return initialIcon(customerrows::initialOf(c.name)); };
    name.width = 200;
    cols.push_back(name);
    Col contact{QStringLiteral("contact"), [](const CustomerItem& c) { return customerrows::phoneOf(c); }, {}, {}, 1};
    contact.width = 130;
    cols.push_back(contact);
    Col serial{QStringLiteral("serial"), [](const CustomerItem& c) { return customerrows::serialText(c.serial); }, {}, {}, 2};
    // Room for a provisional serial ("#OF-" and eleven digits) with a gap before the balance.
    serial.width = 150;
    cols.push_back(serial);
    Col balance{QStringLiteral("balance"), {}, [](const CustomerItem& c) -> std::optional<CellBadge> {
                    // Only a balance of exactly zero is green; a negative one is red just as an
                    // amount owed is.
                    return CellBadge{customerrows::balanceText(c.balance), c.balance == 0 ? kCustomerTableGreen : kCustomerTableRed};
                }, {}, 3};
    balance.width = 100;
    cols.push_back(balance);
    Col status{QStringLiteral("status")};
    status.sortIndex = 4;
    status.width = 150;
    // Reads the picks and m_busy each time a cell asks, so a change to either needs the row shown
    // again but no new columns. It captures this, which outlives the model as its parent.
    status.choice = [this](const CustomerItem& c) {
        CellChoice choice;
        choice.value = shownStatusOf(c);
        choice.options = CustomerListState::statusOptions();
        // Entry i of labels and of colors belongs to option i, so the three lists must stay the
        // same length and order.
        for (const QString& o : choice.options) {
            choice.labels << trKey(o);
            choice.colors << statusColour(o);
        }
        choice.enabled = !m_busy.contains(c.id);
        return choice;
    };
    cols.push_back(status);
    Col fulfil{QStringLiteral("fulfillment")};
    fulfil.width = 170;
    fulfil.text = [](const CustomerItem& c) {
        QString t = customerrows::shownFulfillmentMode(customerrows::fulfillmentMode(c));
        if (customerrows::isOutsourced(c)) t += QLatin1Char('\n') + trKey("outsourced_tag");
        return t;
    };
    fulfil.icon = [](const CustomerItem& c) {
        const bool delivery = customerrows::isDelivery(c);
        return FaIcon::toIcon(delivery ? custicons::truck : custicons::storefront, 16, delivery ? kCustomerTableBlue : kCustomerTableTeal);
    };
    fulfil.color = [](const CustomerItem& c) { return customerrows::isDelivery(c) ? kCustomerTableBlue : kCustomerTableTeal; };
    // Up to two lines: the address of a delivery, when there is one, then the vendor of outsourced
    // work. An outsourced order collected at the shop shows the vendor alone.
    fulfil.toolTip = [](const CustomerItem& c) {
        QStringList tips;
        const QString address = json::text(c.rawJson(), "delivery_address");
        if (customerrows::isDelivery(c) && !address.isEmpty()) tips << QStringLiteral("Address: ") + address;
        if (customerrows::isOutsourced(c)) {
            const QString vendor = json::text(c.rawJson(), "vendor_name");
            tips << (vendor.isEmpty() ? QStringLiteral("Unknown Vendor") : vendor);
        }
        return tips.join(QLatin1Char('\n'));
    };
    cols.push_back(fulfil);
    Col date{QStringLiteral("date"), [](const CustomerItem& c) {
                 // The day the column sorts by, so that its order reads in the dates shown.
                 const std::optional<QDate> day = customerrows::listedDay(c);
                 return day ? formatShortDate(*day) : QStringLiteral("—");
             }, {}, {}, 5};
    date.width = 120;
    cols.push_back(date);
    if (withKind) {
        Col kind{QStringLiteral("type"), {}, [](const CustomerItem& c) -> std::optional<CellBadge> {
                     // A substring test that ignores case; a type without "repairing" in it is
                     // labelled as a prescription.
                     const bool repair = c.type.toLower().contains(QLatin1String("repairing"));
                     return CellBadge{trKey(repair ? "Repairing" : "Prescr."), repair ? kCustomerTableOrange : kCustomerTableBlue};
                 }};
        kind.width = 120;
        cols.push_back(kind);
    }
    Col actions{QStringLiteral("actions")};
    // The delete icon takes the 36 pixels of difference: 164 + 36 = 200.
    actions.width = canDelete ? 200 : 164;
    actions.actions = [canDelete](const CustomerItem&) {
        std::vector<CellAction> a{
            {QStringLiteral("whatsapp"), FaIcon::toIcon(fa::whatsapp, 16, kCustomerTableGreen), kCustomerTableGreen, QStringLiteral("WhatsApp")},
            {QStringLiteral("reminder"), FaIcon::toIcon(custicons::bell, 16, kCustomerTableTeal), kCustomerTableTeal, trKey("send_pickup_reminder")},
            {QStringLiteral("view"), FaIcon::toIcon(fa::eye, 16, kCustomerTableIndigo), kCustomerTableIndigo, QStringLiteral("View")},
            {QStringLiteral("edit"), FaIcon::toIcon(custicons::edit, 16, kCustomerTableOrange), kCustomerTableOrange, QStringLiteral("Edit")},
        };
        if (canDelete)
            a.push_back({QStringLiteral("delete"), FaIcon::toIcon(custicons::trashOutline, 16, kCustomerTableRed), kCustomerTableRed,
                         QStringLiteral("Delete")});
        return a;
    };
    cols.push_back(actions);
    return cols;
}

// Position in the column list plus one. "name" is entry 0 and so model column 1; "actions" is
// entry 8 and column 9 with the type column, but entry 7 and column 8 without it, so a column
// number must not be kept across setPage().
int CustomersTable::columnOf(const QString& headerKey) const {
    const auto& cols = m_model->columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (cols[i].headerKey == headerKey) return int(i) + 1; // after the tick column
    return -1;
}

void CustomersTable::setPage(Page page) {
    // Cleared before the new records go in, so that no cell is worked out from a pick or a busy
    // mark of the former page.
    m_statusOverrides.clear();
    m_busy.clear();
    const bool withKind = page.customerType == QLatin1String("All Customers");
    m_model->setColumns(buildColumns(withKind, page.canDelete));
    m_model->setRecords(page.customers);
    m_view->setSortState(page.sortIndex, page.sortAscending);
    m_view->setEmptyText(QStringLiteral("No Records Found"));
    m_view->horizontalScrollBar()->setValue(0);
    m_view->verticalScrollBar()->setValue(0);
    m_pager->setState(page.window, page.currentPage, page.total, page.rowsPerPage);
    // Last, because the lines above still read from page, which is left empty of its customers by
    // the move.
    m_page = std::move(page);
}

// An id that is not on the page is ignored: the answer to a change may arrive after the user has
// moved on.
void CustomersTable::updateRow(const CustomerItem& row) {
    const int r = m_model->rowOf(row.id);
    if (r >= 0) m_model->replaceRecord(r, row);
}

void CustomersTable::removeRow(const QString& id) { m_model->removeId(id); }

void CustomersTable::setRowBusy(const QString& id, bool busy) {
    // The mark is kept by id even when the row is not found; a busy mark not taken back goes at
    // the next setPage().
    if (busy) m_busy.insert(id);
    else m_busy.remove(id);
    const int r = m_model->rowOf(id);
    if (r >= 0) m_model->replaceRecord(r, m_model->record(r));
}

void CustomersTable::forgetPickedStatus(const QString& id) {
    m_statusOverrides.remove(id);
    const int r = m_model->rowOf(id);
    if (r >= 0) m_model->replaceRecord(r, m_model->record(r));
}
