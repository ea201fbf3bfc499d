#include "ui/inventory/lens/lens_view_dialog.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "core/log.h"
#include "services/currency_provider.h"
#include "services/lens_list.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/inventory/lens/update_lens_stock_dialog.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_host.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

bool LensViewDialog::isCompactFor(const QSize& window) { return details::isCompact(window, 700, 900); }

LensViewDialog::LensViewDialog(const LensModel& lens, std::function<void()> onChanged, bool compact, QWidget* parent)
    : BackdropDialog(parent), m_lens(lens), m_onChanged(std::move(onChanged)), m_compact(compact),
      m_host(parent) {
    if (compact) setMaximumSize(480, 720);
    else setMaximumWidth(900);
    const int margin = compact ? 12 : 24;

    const details::Body body = details::dialogBody(this, QStringLiteral("lensViewDialog"), QStringLiteral("lensViewContent"),
                                                   margin, compact ? 10 : 14);
    QScrollArea* scroll = body.scroll;
    QWidget* content = body.page;
    QVBoxLayout* col = body.column;

    // Header.
    const QString brand = lens.brand.value_or(QString());
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_badge = details::letterBadge(details::initialOf(brand, QStringLiteral("L")), QColor(0xb7, 0x1c, 0x1c),
                                   QColor(0xff, 0xeb, 0xee), compact ? 40 : 52, content);
    header->addWidget(m_badge, 0, Qt::AlignTop);
    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    // Beside the badge, where reading starts, whatever script the lens is named in.
    m_title = styledLabel(readingdir::atReadingStart((lens.brand ? *lens.brand : QStringLiteral("Lens")) + QStringLiteral(" • ") + lensentry::typeLabel(lens.type),
                                                     content->layoutDirection()),
                          compact ? 16 : 20, true, QColor(0x21, 0x21, 0x21), content);
    m_title->setObjectName(QStringLiteral("lensViewTitle"));
    m_title->setWordWrap(true);
    heading->addWidget(m_title);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    m_typeChip = details::chip(lensentry::typeLabel(lens.type), QColor(0xb7, 0x1c, 0x1c), QColor(0xff, 0xeb, 0xee), content);
    chips->addWidget(m_typeChip);
    if (!brand.isEmpty()) {
        m_brandChip = details::chip(brand, QColor(0x15, 0x65, 0xc0), QColor(0xe3, 0xf2, 0xfd), content);
        chips->addWidget(m_brandChip);
    }
    chips->addStretch(1);
    heading->addLayout(chips);
    header->addLayout(heading, 1);
    auto* closeX = new QToolButton(content);
    closeX->setObjectName(QStringLiteral("lensViewCloseX"));
    closeX->setAutoRaise(true);
    closeX->setIcon(FaIcon::toIcon(stockicons::close, 16, QColor(0x61, 0x61, 0x61)));
    closeX->setToolTip(trKey("close"));
    closeX->setCursor(Qt::PointingHandCursor);
    header->addWidget(closeX, 0, Qt::AlignTop);
    col->addLayout(header);

    // Details table.
    const QString symbol = CurrencyProvider::instance().currency();
    const QString na = QStringLiteral("N/A");
    // The compact table's columns fit the compact card (480 px less its margins and a scroll
    // bar's room), so it never scrolls sideways.
    m_grid = new details::DetailsGrid(compact ? QList<int>{96, 116, 96, 116} : QList<int>{180, 240, 180, 240}, content);
    m_grid->addRow({{trKey("brand_col"), lens.brand ? *lens.brand : na}, {trKey("lens_type"), lensentry::typeLabel(lens.type)}});
    m_grid->addRow({{trKey("diameter_label"), lens.diameter ? QString::number(*lens.diameter, 'f', 1) : na},
                    {trKey("sph_label"), lens.sphDisplay()}});
    m_grid->addRow({{trKey("cyl_label"), lens.cylDisplay()}, {trKey("axis_label"), lenslist::decimalText(lens.axis, na)}});
    m_grid->addRow({{trKey("add_power_label"), lens.addDisplay()},
                    {trKey("stock_col"), trCount(lens.quantity, "piece_count_label", "pieces_count_label")}});
    m_grid->addRow({{trKey("purchase_price_label"), lenslist::detailsMoney(symbol, lens.purchasePrice)},
                    {trKey("selling_price_label"), lenslist::detailsMoney(symbol, lens.price)}});
    m_grid->addRow({{trKey("supplier_label"), lens.supplier}, {trKey("va_label"), lens.va ? *lens.va : na}});
    auto* gridScroll = new QScrollArea(content);
    gridScroll->setObjectName(QStringLiteral("lensViewGrid"));
    gridScroll->setFrameShape(QFrame::NoFrame);
    gridScroll->setWidget(m_grid);
    gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    gridScroll->setFixedHeight(m_grid->sizeHint().height() + 18);
    col->addWidget(gridScroll);

    // Coatings.
    if (!lens.coatings.isEmpty()) {
        m_coatingsHeading = styledLabel(trKey("coatings_label"), 14, true, QColor(0x21, 0x21, 0x21), content);
        col->addWidget(m_coatingsHeading);
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        for (const QString& coating : lens.coatings) {
            // A coating the form offers by the label it has there, in the shown language; any
            // other as stored.
            QString label = coating;
            for (const LensFormPage::Choice& choice : LensFormPage::coatingChoices())
                if (coating == QLatin1String(choice.value)) label = trKey(choice.labelKey);
            QLabel* c = details::chip(label, Qt::white, QColor(lenslist::coatingColor(coating)), content, true);
            m_coatingChips << c;
            row->addWidget(c);
        }
        row->addStretch(1);
        col->addLayout(row);
    }

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E0E0E0;"));
    col->addWidget(divider);

    // Dates and actions.
    QFrame* addedTag = details::dateTag(stockicons::calendar, trKey("added_label"), formatDate(lens.createdAt),
                               QColor(0x15, 0x65, 0xc0), QColor(0xe3, 0xf2, 0xfd), content, &m_added);
    QFrame* updatedTag = details::dateTag(stockicons::update, trKey("last_updated_label"), formatDate(lens.updatedAt),
                                 QColor(0xe6, 0x51, 0x00), QColor(0xff, 0xf3, 0xe0), content, &m_updated);
    m_edit = details::actionButton(stockicons::edit, trKey("edit_lens_btn"), QColor(0xef, 0x6c, 0x00), content);
    m_edit->setObjectName(QStringLiteral("lensViewEdit"));
    m_addQuantity = details::actionButton(stockicons::add, trKey("add_quantity_btn"), QColor(0x2e, 0x7d, 0x32), content);
    m_addQuantity->setObjectName(QStringLiteral("lensViewAddQuantity"));
    m_close = details::actionButton(stockicons::close, trKey("close"), QColor(0x37, 0x47, 0x4f), content);
    m_close->setObjectName(QStringLiteral("lensViewClose"));
    auto* dates = new QHBoxLayout;
    dates->setSpacing(8);
    dates->addWidget(addedTag);
    dates->addWidget(updatedTag);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_addQuantity);
    buttons->addWidget(m_close);
    if (compact) {
        dates->addStretch(1);
        buttons->addStretch(1);
        col->addLayout(dates);
        col->addLayout(buttons);
    } else {
        auto* row = new QHBoxLayout;
        row->addLayout(dates);
        row->addStretch(1);
        row->addLayout(buttons);
        col->addLayout(row);
    }
    col->addStretch(1);
    scroll->setWidget(content);
    // As wide as the details table needs, within the dialog's limit (the table scrolls sideways
    // beyond it).
    const QSize want = content->sizeHint() + QSize(4, 4);
    const int width = std::max(want.width(), m_grid->sizeHint().width() + 2 * margin + 8);
    resize(std::min(width, compact ? 480 : 900), std::min(want.height() + 24, compact ? 720 : 4000));

    connect(closeX, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_edit, &QPushButton::clicked, this, [this] {
        const QPointer<QWidget> host = m_host;
        const LensModel lens = m_lens;
        const auto onChanged = m_onChanged;
        reject();
        runEdit(host, lens, onChanged);
    });
    connect(m_addQuantity, &QPushButton::clicked, this, [this] {
        const QPointer<QWidget> host = m_host;
        const LensModel lens = m_lens;
        const auto onChanged = m_onChanged;
        reject();
        runStockChange(host, lens, onChanged);
    });
}

LensViewDialog* LensViewDialog::showFor(QWidget* host, const LensModel& lens, std::function<void()> onChanged) {
    const QSize window = host ? widgethost::windowOf(host)->size() : QSize();
    auto* dialog = new LensViewDialog(lens, std::move(onChanged), isCompactFor(window), host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

QCoro::Task<> LensViewDialog::runEdit(QPointer<QWidget> host, LensModel lens, std::function<void()> onChanged) {
    auto task = stockactions::openForResult(host, new EditLensScreen(lens));
    const QVariant result = co_await std::move(task);
    if (host && result == QVariant(true) && onChanged) onChanged();
}

QCoro::Task<> LensViewDialog::runStockChange(QPointer<QWidget> host, LensModel lens, std::function<void()> onChanged) {
    if (!host) co_return;
    auto ask = UpdateLensStockDialog::ask(lens, host);
    const std::optional<lensstock::StockUpdateResult> change = co_await std::move(ask);
    if (!host || !change) co_return;
    auto task = LensService::updateStock(lens, change->delta);
    const StockChangeResult result = co_await std::move(task);
    if (!host) co_return;
    if (!result.updated()) logLine(lcUi, QStringLiteral("Failed to update stock: ") + result.message);
    // Success stays silent here: the reloaded list shows the new quantity.
    stockactions::showStockChange(host, result, QString(), "stock_update_failed");
    if (result.updated() && onChanged) onChanged();
}
