/*
 * Draws the product report from one state object and keeps every view in step with it. A load asks
 * the backend for the rows of the chosen dates and stores them in m_state; search, category, sort
 * and paging then work on those rows without a new request. Event handlers change m_state or a
 * flag and then call rebuild(), which writes the state to the widgets. Loads, the date dialog, the
 * export and the deletion are coroutines, so the screen may be gone or a newer load begun when one
 * resumes. Deleting sales ends in a fresh load rather than in editing the rows held here.
 */
#include "ui/reports/product_performance_screen.h"

#include "core/api_service.h"
#include "core/date_format.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/currency_provider.h"
#include "services/sales_desk.h"
#include "ui/inventory/stock_icons.h"
#include "ui/inventory/stock_list_actions.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/date_range_picker_dialog.h"
#include "ui/widgets/drop_down.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"
#include "ui/widgets/styled_label.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr FaIconData kTrophy{0xf091};
constexpr FaIconData kFlame{0xf06d};
const QColor kPerfNavy(0x1e, 0x29, 0x3b);
const QColor kPerfGrey(0x75, 0x75, 0x75);
const QColor kAmber(0xFF, 0xA0, 0x00);
const QColor kDeepOrange(0xF4, 0x51, 0x1E);
const QColor kPerfGreen(0x2E, 0x7D, 0x32);
const QColor kPerfBlue(0x15, 0x65, 0xC0);
const QColor kPerfOrange(0xFB, 0x8C, 0x00);
const QColor kPerfRed(0xE5, 0x39, 0x35);
// Shared by the filter bar, the selection bar and the report page, so that their left and right
// edges line up.
constexpr int kBodyMargin = 16;

// The currency is read at each call, so amounts follow a currency change as soon as rebuild() runs
// again.
QString perfMoney(double value) { return CurrencyProvider::instance().currency() + QLatin1Char(' ') + perf::wholeAmount(value); }

QColor barColor(perf::BarTone tone) {
    switch (tone) {
    case perf::BarTone::Green: return kPerfGreen;
    case perf::BarTone::Orange: return kPerfOrange;
    case perf::BarTone::Red: return kPerfRed;
    }
    // Reached only by a value outside the three tones. The switch has no default, so a compiler
    // can warn when a tone is added without a colour.
    return kPerfRed;
}

// The 36 pixel minimum matches the category box and the search field in the same row. The parent
// owns the button.
QPushButton* filterButton(const char* name, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(36);
    return b;
}

} // namespace

ProductPerformanceScreen::ProductPerformanceScreen(const QString& category, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("productPerformanceScreen"));
    // A QWidget subclass paints no style sheet background without this attribute. The rule below
    // selects by object name, so it does not spread to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#productPerformanceScreen { background: #f5f6f8; }"));
    // An empty category opens the report unfiltered. The box itself is set later, when rebuild()
    // looks this value up among its items.
    m_state.categoryFilter = category.isEmpty() ? QString::fromLatin1(perf::kAllCategories) : category;

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Title bar.
    auto* appBar = new QWidget(this);
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setStyleSheet(QStringLiteral("#appBar { background: #1e293b; }"));
    auto* bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(12, 8, 12, 8);
    m_back = new QToolButton(appBar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setAutoRaise(true);
    m_back->setIconSize(QSize(18, 18));
    m_back->setFixedSize(38, 38);
    m_back->setCursor(Qt::PointingHandCursor);
    bar->addWidget(m_back);
    m_title = styledLabel(QString(), 18, true, Qt::white, appBar);
    m_title->setObjectName(QStringLiteral("screenTitle"));
    bar->addWidget(m_title, 1);
    m_export = new QPushButton(FaIcon::toIcon(stockicons::download, 14, Qt::white), QString(), appBar);
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_export->setCursor(Qt::PointingHandCursor);
    m_export->setStyleSheet(QStringLiteral("QPushButton { background: #2E7D32; color: white; border-radius: 8px;"
                                           " padding: 7px 14px; font-weight: bold; }"));
    bar->addWidget(m_export);
    col->addWidget(appBar);

    // Filter bar.
    auto* filters = new QWidget(this);
    filters->setObjectName(QStringLiteral("filterBar"));
    auto* frow = new QHBoxLayout(filters);
    frow->setContentsMargins(kBodyMargin, 12, kBodyMargin, 8);
    frow->setSpacing(10);
    auto* dateHolder = new QWidget(filters);
    dateHolder->setObjectName(QStringLiteral("dateHolder"));
    dateHolder->setAttribute(Qt::WA_StyledBackground);
    dateHolder->setStyleSheet(QStringLiteral("#dateHolder { background: white; border: 1px solid #cfd8dc; border-radius: 8px; }"));
    auto* drow = new QHBoxLayout(dateHolder);
    drow->setContentsMargins(2, 0, 4, 0);
    drow->setSpacing(0);
    m_dateBox = filterButton("dateBox", dateHolder);
    // Flat and without a border of its own: dateHolder draws the frame, so the date button and the
    // clear button look like one field.
    m_dateBox->setFlat(true);
    m_dateBox->setIcon(FaIcon::toIcon(stockicons::calendar, 14, kPerfNavy));
    m_dateBox->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 4px 10px; color: #263238; font-weight: bold; }"));
    drow->addWidget(m_dateBox);
    m_clearRange = new QToolButton(dateHolder);
    m_clearRange->setObjectName(QStringLiteral("clearRangeButton"));
    m_clearRange->setAutoRaise(true);
    m_clearRange->setIcon(FaIcon::toIcon(fa::timesCircle, 14, kPerfGrey));
    m_clearRange->setCursor(Qt::PointingHandCursor);
    drow->addWidget(m_clearRange);
    frow->addWidget(dateHolder);
    m_category = new DropDown(filters);
    m_category->setObjectName(QStringLiteral("categoryFilter"));
    m_category->setMinimumHeight(36);
    m_category->setMinimumWidth(190);
    frow->addWidget(m_category);
    m_search = new QLineEdit(filters);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setMinimumHeight(36);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(FaIcon::toIcon(fa::search, 14, kPerfGrey), QLineEdit::LeadingPosition);
    m_search->setMinimumWidth(220);
    frow->addWidget(m_search, 1);
    m_refresh = filterButton("refreshButton", filters);
    m_refresh->setIcon(FaIcon::toIcon(fa::refresh, 14, QColor(0x37, 0x47, 0x4f)));
    // Drawn by its style sheet, as the buttons beside it: the platform style sets the text of an
    // icon button against the far edge in a window read from the right, over the border.
    m_refresh->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #37474f; border: 1px solid #cfd8dc;"
                                            " border-radius: 8px; padding: 6px 14px; }"));
    frow->addWidget(m_refresh);
    col->addWidget(filters);

    // Selection bar.
    m_selectionBar = new QWidget(this);
    m_selectionBar->setObjectName(QStringLiteral("selectionBar"));
    m_selectionBar->setAttribute(Qt::WA_StyledBackground);
    m_selectionBar->setStyleSheet(QStringLiteral("#selectionBar { background: #FFEBEE; }"));
    auto* srow = new QHBoxLayout(m_selectionBar);
    srow->setContentsMargins(kBodyMargin, 6, kBodyMargin, 6);
    m_selectionText = styledLabel(QString(), 13, true, QColor(0xB7, 0x1C, 0x1C), m_selectionBar);
    m_selectionText->setObjectName(QStringLiteral("selectionText"));
    srow->addWidget(m_selectionText, 1);
    m_delete = new QPushButton(FaIcon::toIcon(stockicons::deleteSweep, 14, Qt::white), QString(), m_selectionBar);
    m_delete->setObjectName(QStringLiteral("deleteSalesButton"));
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { background: #C62828; color: white; border-radius: 6px;"
                                           " padding: 5px 12px; font-weight: bold; }"));
    // Deleting sales is for owners and admins; the backend refuses everyone else.
    m_delete->setVisible(perf::canDeleteSales());
    srow->addWidget(m_delete);
    // Starts hidden; rebuild() shows it while at least one product is ticked.
    m_selectionBar->hide();
    col->addWidget(m_selectionBar);

    // Body: the loading view, or the cards and the table (or the empty text), scrolling.
    auto* bodyHost = new QWidget(this);
    m_body = new QStackedLayout(bodyHost);
    m_loader = new AppCircularLoader(true, nullptr, bodyHost);
    m_loader->setObjectName(QStringLiteral("performanceLoader"));
    m_body->addWidget(m_loader);
    m_ready = new QScrollArea(bodyHost);
    m_ready->setObjectName(QStringLiteral("reportBody"));
    // The page takes the width of the viewport, so only its height scrolls. A table wider than
    // that scrolls inside itself.
    m_ready->setWidgetResizable(true);
    m_ready->setFrameShape(QFrame::NoFrame);
    m_ready->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* page = new QWidget(m_ready);
    page->setObjectName(QStringLiteral("reportPage"));
    page->setStyleSheet(QStringLiteral("#reportPage { background: #f5f6f8; }"));
    auto* pcol = new QVBoxLayout(page);
    pcol->setContentsMargins(kBodyMargin, 8, kBodyMargin, kBodyMargin);
    pcol->setSpacing(16);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    for (int i = 0; i < 3; ++i) cards->addWidget(buildCard(i), 1);
    pcol->addLayout(cards);

    // The product name serves as the record id. The selected ids are therefore product names,
    // which is what saleIdsOf() and otherProductsIn() are given when sales are deleted.
    m_model = new RecordTableModel<ProductStat>([](const ProductStat& s) { return s.productName; }, this);
    m_model->setTickColumn(true);
    m_model->setUntickAll(RecordTableModelBase::UntickAll::WholeSelection);
    m_table = new PagedTableView(page);
    m_table->setRecordModel(m_model);
    // The table never scrolls vertically: rebuild() makes it as tall as its rows and the
    // surrounding page scrolls instead.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept on even when the columns fit, because rebuild() counts the bar's height into the
    // table's fixed height.
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_empty = styledLabel(QString(), 15, false, QColor(0x9e, 0x9e, 0x9e), page);
    m_empty->setObjectName(QStringLiteral("noRecords"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(160);
    auto* tableHost = new QWidget(page);
    m_tableOrEmpty = new QStackedLayout(tableHost);
    m_tableOrEmpty->addWidget(m_table);
    m_tableOrEmpty->addWidget(m_empty);
    pcol->addWidget(tableHost);
    pcol->addStretch(1);
    m_ready->setWidget(page);
    m_body->addWidget(m_ready);
    col->addWidget(bodyHost, 1);

    // Footer.
    m_pager = new PagerBar({QStringLiteral("showing_pagination"), QStringLiteral("page_badge"), QStringLiteral("per_page")},
                           {10, 20, 50}, this);
    m_pager->setObjectName(QStringLiteral("performancePager"));
    m_pager->setAttribute(Qt::WA_StyledBackground);
    m_pager->setStyleSheet(QStringLiteral("#performancePager { background: white; border-top: 1px solid #e0e0e0; }"));
    col->addWidget(m_pager);

    followBackArrow(m_back, this);
    // Without a navigator the click does nothing, and rebuild() hides the arrow in that case.
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
    });
    connect(m_export, &QPushButton::clicked, this, [this] { _exportToCsv(); });
    connect(m_dateBox, &QPushButton::clicked, this, [this] { pickRange(); });
    connect(m_clearRange, &QToolButton::clicked, this, [this] { clearRange(); });
    // The signal activated comes only from a choice by the user, so setting the index in rebuild()
    // does not lead back here. The item data holds the untranslated category, which keeps the
    // filter independent of the language.
    connect(m_category, &QComboBox::activated, this, [this](int i) {
        const QString choice = m_category->itemData(i).toString();
        m_state.categoryFilter = choice.isEmpty() ? QString::fromLatin1(perf::kAllCategories) : choice;
        _applyLocalFilters();
    });
    connect(m_search, &QLineEdit::textChanged, this, [this] { _applyLocalFilters(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { _fetchAndAggregateData(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { _deleteSelectedProducts(); });
    connect(m_model, &RecordTableModelBase::selectionChanged, this, [this] { rebuild(); });
    // The direction sent by the table is ignored: m_state decides column and direction, and
    // rebuild() hands both back through setSortState().
    connect(m_table, &PagedTableView::sortRequested, this, [this](int column, bool) {
        m_state.sortBy(column);
        rebuild();
    });
    // Pages count from 1, so going back from page 1 stays on page 1.
    connect(m_pager, &PagerBar::prevRequested, this, [this] {
        m_state.page = std::max(1, m_state.page - 1);
        rebuild();
    });
    connect(m_pager, &PagerBar::nextRequested, this, [this] {
        ++m_state.page;
        rebuild();
    });
    connect(m_pager, &PagerBar::rowsPerPageChanged, this, [this](int size) {
        m_state.setPageSize(size);
        rebuild();
    });
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { rebuild(); });
    onLanguageChanged(this, [this] { retranslate(); });
    // The columns must be in place before the load below, whose first part fills the model
    // straight away.
    setColumns();
    // Runs at once up to its first co_await, and the dropped task carries on by itself. With no
    // user id it ends inside the constructor, so that loadFinished comes before a caller can
    // connect; isLoading() is then already false.
    _fetchAndAggregateData();
}

ProductPerformanceScreen::~ProductPerformanceScreen() {
    // A load that ends after this changes nothing.
    m_loads.invalidate();
}

// Builds the frame of one card and stores its three labels under the same index; the texts come
// later from retranslate() and rebuild(). The card must be 0, 1 or 2, the range of the icon,
// colour and label arrays.
QWidget* ProductPerformanceScreen::buildCard(int card) {
    static const FaIconData icons[3] = {kTrophy, kFlame, stockicons::chart};
    const QColor colors[3] = {kAmber, kDeepOrange, kPerfGreen};
    // Created without a parent. The page takes ownership when the row of cards is added to its
    // layout.
    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("summaryCard%1").arg(card));
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#summaryCard%1 { background: white; border-radius: 12px; border: 1px solid #eceff1; }").arg(card));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_cardTitles[card] = styledLabel(QString(), 12, true, QColor(0x78, 0x90, 0x9c), w);
    m_cardValues[card] = new ElidedLabel(w);
    m_cardValues[card]->setObjectName(QStringLiteral("cardValue%1").arg(card));
    m_cardValues[card]->setStyleSheet(QStringLiteral("color: #263238; font-size: 18px; font-weight: bold; background: transparent;"));
    m_cardSubtitles[card] = styledLabel(QString(), 13, true, colors[card], w);
    m_cardSubtitles[card]->setObjectName(QStringLiteral("cardSubtitle%1").arg(card));
    texts->addWidget(m_cardTitles[card]);
    texts->addWidget(m_cardValues[card]);
    texts->addWidget(m_cardSubtitles[card]);
    row->addLayout(texts, 1);
    auto* circle = new QLabel(w);
    circle->setFixedSize(48, 48);
    circle->setAlignment(Qt::AlignCenter);
    QColor tint = colors[card];
    // 36 of 255 is about 14 percent opacity. HexArgb writes the alpha first, so amber becomes
    // #24ffa000, a form style sheets read with its transparency.
    tint.setAlpha(36);
    circle->setStyleSheet(QStringLiteral("background: %1; border-radius: 24px;").arg(tint.name(QColor::HexArgb)));
    circle->setPixmap(FaIcon::pixmap(icons[card], 22, colors[card], devicePixelRatioF()));
    row->addWidget(circle, 0, Qt::AlignVCenter);
    return w;
}

void ProductPerformanceScreen::setColumns() {
    // The vector's order is the order on screen. The sort numbers run from 1 to 4, one above the
    // position in the vector, and the bar column sets none.
    std::vector<RecordColumn<ProductStat>> cols(5);
    cols[0].headerKey = QStringLiteral("product_name_col");
    cols[0].text = [](const ProductStat& s) { return s.productName; };
    cols[0].toolTip = [](const ProductStat& s) { return s.productName; };
    cols[0].bold = true;
    cols[0].sortIndex = 1;
    cols[0].width = 260;
    cols[1].headerKey = QStringLiteral("category");
    cols[1].badge = [](const ProductStat& s) {
        // Named as the category list names it; a category the list does not know as it came.
        const int choice = perf::categoryChoices().indexOf(s.category);
        // An unknown category gives -1 and the first entry gives 0; both show the raw text. From
        // index 1 on, the translated label is used.
        const QString name = choice > 0 ? trKey(perf::categoryLabelKey(choice)) : s.category;
        return std::optional<CellBadge>(CellBadge{name, QColor(0x54, 0x6e, 0x7a)});
    };
    cols[1].sortIndex = 2;
    cols[1].width = 200;
    cols[2].headerKey = QStringLiteral("units_sold_col");
    cols[2].text = [](const ProductStat& s) { return QString::number(s.unitsSold) + QLatin1Char('x'); };
    cols[2].color = [](const ProductStat&) { return kPerfBlue; };
    cols[2].bold = true;
    cols[2].alignment = Qt::AlignRight | Qt::AlignVCenter;
    cols[2].sortIndex = 3;
    cols[2].width = 140;
    cols[3].headerKey = QStringLiteral("revenue_col");
    cols[3].text = [](const ProductStat& s) { return perfMoney(s.totalRevenue); };
    cols[3].color = [](const ProductStat&) { return kPerfGreen; };
    cols[3].bold = true;
    cols[3].alignment = Qt::AlignRight | Qt::AlignVCenter;
    cols[3].sortIndex = 4;
    cols[3].width = 160;
    cols[4].headerKey = QStringLiteral("perf_indicator_col");
    // The ratio is worked out from m_state whenever the model asks for the bar, so it follows a
    // new filter or load without setting the columns again. The same ratio gives both the length
    // and the colour.
    cols[4].bar = [this](const ProductStat& s) {
        const double ratio = m_state.ratio(s, m_state.summary());
        return CellBar{ratio, barColor(perf::barTone(ratio))};
    };
    cols[4].width = 200;
    m_model->setColumns(std::move(cols));
}

// Sets the texts that depend on the language alone and leaves those that also depend on data to
// rebuild() at the end. Button texts pass through mnemonicSafe() because a push button reads an
// ampersand as a shortcut mark.
void ProductPerformanceScreen::retranslate() {
    m_title->setText(trKey("product_perf_title"));
    m_export->setText(mnemonicSafe(trKey("export_report")));
    m_back->setToolTip(trKey("back"));
    m_back->setIcon(FaIcon::toIcon(fa::arrowLeft, 18, Qt::white));
    m_refresh->setText(mnemonicSafe(trKey("refresh")));
    m_search->setPlaceholderText(trKey("search_product_category_hint"));
    m_delete->setText(mnemonicSafe(trKey("delete_associated_sales")));
    m_pager->prevButton()->setToolTip(trKey("previous_page"));
    m_pager->nextButton()->setToolTip(trKey("next_page"));
    m_cardTitles[0]->setText(trKey("top_earning_product"));
    m_cardTitles[1]->setText(trKey("most_sold_product"));
    m_cardTitles[2]->setText(trKey("overall_period_revenue"));
    {
        // Refilling loses the current choice and moves the index, so the box stays silent
        // meanwhile. Label and data of an item come from the same index i, and rebuild() finds the
        // choice again by its data.
        const QSignalBlocker block(m_category);
        m_category->clear();
        const QStringList& choices = perf::categoryChoices();
        for (int i = 0; i < choices.size(); ++i) m_category->addItem(trKey(perf::categoryLabelKey(i)), choices.at(i));
    }
    rebuild();
}

// Writes the whole state to the widgets and requests nothing, so it can be called as often as
// needed. Code that changes m_state, m_loading, m_deleting or m_notLoaded has to call it
// afterwards, or the screen keeps showing the old values.
void ProductPerformanceScreen::rebuild() {
    if (Navigator* nav = Navigator::of(this)) m_back->setVisible(nav->canPop());
    else m_back->setVisible(false);

    // Filter bar.
    if (m_state.start && m_state.end) {
        // The year is left out: a range from 5 to 31 January reads "05 Jan - 31 Jan" in English,
        // whichever year it is in.
        m_dateBox->setText(shownDate(*m_state.start, QStringLiteral("dd MMM")) + QStringLiteral(" - ") +
                           shownDate(*m_state.end, QStringLiteral("dd MMM")));
    } else {
        m_dateBox->setText(mnemonicSafe(trKey("filter_by_date")));
    }
    m_clearRange->setVisible(m_state.start.has_value());
    {
        const QSignalBlocker block(m_category);
        // A filter that is not among the items gives -1, which leaves the box without a choice
        // while the filter itself stays in force.
        const int index = m_category->findData(m_state.categoryFilter);
        m_category->setCurrentIndex(index);
    }

    // Selection bar.
    const int selected = int(m_model->selectedIds().size());
    m_selectionBar->setVisible(selected > 0);
    m_selectionText->setText(trCount(selected, "products_selected_perf_one", "products_selected_perf"));
    // No deletion can be started while the rows are being replaced or an earlier deletion is still
    // running.
    m_delete->setEnabled(!m_loading && !m_deleting);

    // Body.
    m_loader->setLoading(m_loading);
    // The two views have different pointer types, so one is cast to the common QWidget base to let
    // the conditional expression compile. The table and empty text below need the same.
    m_body->setCurrentWidget(m_loading ? static_cast<QWidget*>(m_loader) : m_ready);
    const perf::Summary sum = m_state.summary();
    // A negative index means there is no such product. Both pointers point into m_state.shown and
    // must not be kept beyond this call, since the next filter or load may replace that list.
    const ProductStat* top = sum.topEarner >= 0 ? &m_state.shown[std::size_t(sum.topEarner)] : nullptr;
    const ProductStat* most = sum.mostSold >= 0 ? &m_state.shown[std::size_t(sum.mostSold)] : nullptr;
    const QString na = QStringLiteral("N/A");
    // The third card has a fixed phrase as its main line; its figure is the subtitle, like the
    // amounts of the other two.
    const QString values[3] = {top ? top->productName : na, most ? most->productName : na, trKey("total_generated")};
    for (int i = 0; i < 3; ++i) m_cardValues[i]->setFullText(values[i]);
    m_cardSubtitles[0]->setText(perfMoney(top ? top->totalRevenue : 0));
    m_cardSubtitles[1]->setText(trCount(most ? most->unitsSold : 0, "units_suffix_one", "units_suffix"));
    m_cardSubtitles[2]->setText(perfMoney(sum.overallRevenue));
    // A report that could not be loaded shows no sums as if they were the shop's.
    if (m_notLoaded && m_state.fetched.empty()) {
        // Dashes appear only if no rows are held. When a reload fails after a good load, the old
        // rows stay and the sums still belong to them.
        m_cardSubtitles[0]->setText(QStringLiteral("—"));
        m_cardSubtitles[1]->setText(QStringLiteral("—"));
        m_cardSubtitles[2]->setText(QStringLiteral("—"));
    }

    m_model->setRecords(m_state.pageRows());
    if (m_notLoaded) m_model->setNotLoaded(m_notLoaded->text());
    // Tells an empty result from a failed load: with the model loaded the text says there are no
    // records, otherwise it gives the reason, and the next statement changes the colour to match.
    m_empty->setText(m_model->isLoaded() ? trKey("no_perf_records") : m_model->notLoadedText());
    m_empty->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                               .arg(m_model->isLoaded() ? QStringLiteral("#9e9e9e") : QStringLiteral("#b45309")));
    m_table->setSortState(m_state.sortColumn, m_state.ascending);
    const int rows = m_model->rowCount();
    // Adds up the header, the rows, the horizontal bar and 4 spare pixels. With 10 rows of 30
    // pixels, the rows take 300 of that height. It has to follow setRecords(), because the row
    // count comes from the model.
    m_table->setFixedHeight(m_table->horizontalHeader()->height() + rows * m_table->verticalHeader()->defaultSectionSize() +
                            m_table->horizontalScrollBar()->sizeHint().height() + 4);
    // Decided by all rows left after filtering, not by the rows of the current page.
    m_tableOrEmpty->setCurrentWidget(m_state.shown.empty() ? static_cast<QWidget*>(m_empty) : m_table);
    m_table->setMinimumWidth(0);

    // Footer.
    const PageWindow w = m_state.window();
    // The state counts pages from 1 and the pager bar from 0, so page 3 is passed as 2. The total
    // is the number of filtered rows.
    m_pager->setState(w, m_state.page - 1, qint64(m_state.shown.size()), m_state.pageSize);
}

// Follows the model's selection order, while the deletion works on an unordered set of the same
// names.
QStringList ProductPerformanceScreen::selectedNames() const { return m_model->selectionOrder(); }

// Reads the search text itself, so callers need not pass it; the category handler stores its
// choice in m_state before calling. Only rows already fetched are filtered.
void ProductPerformanceScreen::_applyLocalFilters() {
    m_state.search = m_search->text();
    m_state.applyLocalFilters();
    rebuild();
}

// Loads the rows for the current dates. It ends in success, failure, no user id or being
// superseded, and each of these emits loadFinished; only when the screen has been destroyed does
// it end silently. The rows held before are replaced on success alone.
QCoro::Task<> ProductPerformanceScreen::_fetchAndAggregateData() {
    QPointer<ProductPerformanceScreen> self(this);
    // Loads may overlap (a new range while one loads): only the newest one's answer is shown,
    // and the loading view follows it.
    const quint64 ticket = m_loads.begin();
    m_loading = true;
    // The ticks belong to the rows about to be replaced. m_loading is set first, so a rebuild()
    // set off by selectionChanged already shows the loading view.
    m_model->clearSelection();
    rebuild();
    // The ticket is taken before this check, so a load still under way is superseded even when
    // there is no user id.
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        // Nothing to ask for: the report says why it is empty.
        m_loading = false;
        m_notLoaded = NotLoaded::failed(trKey("no_shop_signed_in"));
        rebuild();
        emit loadFinished(false);
        co_return;
    }
    // Only the user and the dates go to the backend. Search and category are left out, so changing
    // them needs no new load.
    auto task = ApiService::instance().get(QString::fromLatin1(perf::kEndpoint),
                                           perf::query(userId, m_state.start, m_state.end));
    const ApiResponse r = co_await std::move(task);
    // The screen may have been closed during the request. This test must come before any member is
    // touched, m_loads included.
    if (!self) co_return;
    // Leaves m_loading, m_notLoaded and the rows alone, because they now belong to the newer load.
    // If range A is asked for and then range B, a late answer for A stops here and the loading
    // view stays until B ends.
    if (!m_loads.isCurrent(ticket)) {
        emit loadFinished(false);
        co_return;
    }
    QString error;
    std::optional<std::vector<ProductStat>> rows;
    // Assigned from every current answer, so a successful one also clears the reason left by an
    // earlier failure.
    m_notLoaded = r.notLoaded();
    if (m_notLoaded) error = m_notLoaded->reason;
    else rows = perf::readStats(r.data, &error);
    // The request went through but its data could not be read. It is recorded like a failed
    // request, so rebuild() has one place to look for the reason.
    if (!rows && !m_notLoaded) m_notLoaded = NotLoaded::failed(error);
    if (!rows) {
        // The rows of the last successful load stay.
        logLine(lcUi, QStringLiteral("Error aggregating product performance: ") + error);
        // Not simply false: if a deletion is running, its loading view has to outlast this load.
        m_loading = m_deleting;
        rebuild();
        emit loadFinished(false);
        co_return;
    }
    // The search goes into the state before the rows, because no separate call to
    // applyLocalFilters() follows setFetched().
    m_state.search = m_search->text();
    m_state.setFetched(std::move(*rows));
    m_loading = m_deleting;
    rebuild();
    emit loadFinished(true);
}

// Offers days from the start of 2000 to 365 days after today, opening on the current range if
// there is one. The load is awaited, so the returned task finishes only after the new rows have
// been handled.
QCoro::Task<> ProductPerformanceScreen::pickRange() {
    QPointer<ProductPerformanceScreen> self(this);
    const QDate today = seams::clock().now().date();
    DateRangePickerDialog::Options options{QDate(2000, 1, 1), today.addDays(365), std::nullopt};
    if (m_state.start && m_state.end) options.initial = std::make_pair(*m_state.start, *m_state.end);
    auto pick = DateRangePickerDialog::pick(this, options);
    const auto range = co_await std::move(pick);
    // A cancelled dialog returns no range: the old dates stay and nothing is loaded.
    if (!self || !range) co_return;
    // Both ends are stored before the load starts, since the query reads them from m_state.
    m_state.start = range->first;
    m_state.end = range->second;
    auto load = _fetchAndAggregateData();
    co_await std::move(load);
}

// Resets both ends together, as pickRange() sets them together; rebuild() shows a range only when
// both are there.
void ProductPerformanceScreen::clearRange() {
    m_state.start.reset();
    m_state.end.reset();
    _fetchAndAggregateData();
}

// The table and the date in the file name are taken when the export starts, so a later filter or
// load does not alter what is being saved.
QCoro::Task<> ProductPerformanceScreen::_exportToCsv() {
    auto task = stockactions::exportCsv(this, m_state.csvTable(), perf::csvFileName(seams::clock().now().date()),
                                        trKey("no_data_to_export"), trKey("save_perf_report_dialog_title"));
    co_await std::move(task);
}

// Deletes the sales behind the ticked products after a confirmation and then reloads. The role is
// checked here as well as in the constructor, because this method is public and can be called
// without the button.
QCoro::Task<> ProductPerformanceScreen::_deleteSelectedProducts() {
    // Sales are deleted by owners and admins only: the backend refuses everyone else.
    if (!perf::canDeleteSales() || m_deleting) co_return;
    // A copy, so the names, the sale ids and the numbers in the question all describe the same
    // selection.
    const QSet<QString> names = m_model->selectedIds();
    if (names.isEmpty()) co_return;
    QPointer<ProductPerformanceScreen> self(this);
    const QStringList ids = m_state.saleIdsOf(names);
    stockactions::BulkDeleteTexts texts;
    texts.title = trKey("delete_sales_history_title");
    // Counts products and sales separately, as one product can stand for many sales: 2 ticked
    // products may mean 7 sales.
    texts.question = trKey("delete_sales_warning",
                           {{QStringLiteral("products"), trCount(names.size(), "selected_products_of_one", "selected_products_of")},
                            {QStringLiteral("sales"), trCount(ids.size(), "sales_count_one", "sales_count")}});
    // A sale goes whole: the question names the other products whose sales go with it.
    const QStringList others = m_state.otherProductsIn(ids, names);
    // If a sale contains products A and B and only A is ticked, deleting it removes B's units too,
    // so B is named in a paragraph of its own.
    if (!others.isEmpty())
        texts.question += QStringLiteral("\n\n") +
                          trKey("delete_sales_also_removes", {{QStringLiteral("products"), others.join(QStringLiteral(", "))}});
    texts.deleted = [](qint64 n) { return trCount(n, "deleted_sales_success_one", "deleted_sales_success"); };
    texts.confirm = trKey("yes_delete_entirely");
    texts.askWhenEmpty = true;
    texts.countWhenStopped = true;
    // The ids gathered above are handed over, so the sales deleted are those counted in the
    // question. Each one is removed through salesdesk::deleteSale().
    auto run = stockactions::deleteSelected(
        this, m_model, texts, [](const QString& id) { return salesdesk::deleteSale(id); },
        [this](bool busy) {
            // The loading view stays from the first deletion to the end of the reload.
            if (!busy) return;
            // Both flags are needed: m_loading shows the loading view now, and m_deleting makes
            // any load that ends in the meantime keep it.
            m_deleting = true;
            m_loading = true;
            rebuild();
        },
        ids);
    const bool ran = co_await std::move(run);
    if (!self) co_return;
    // Cleared before the reload. That load ends by copying this flag into m_loading, so a flag
    // still set would leave the loading view up for good.
    m_deleting = false;
    if (!ran) co_return;
    // Units and revenue are added up by the backend, so the new figures have to be fetched. The
    // reload also clears the ticks.
    auto reload = _fetchAndAggregateData();
    co_await std::move(reload);
}
