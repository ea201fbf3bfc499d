#include "ui/inventory/stock_management_screen.h"

#include "core/localization.h"
#include "ui/widgets/reading_direction.h"
#include "core/log.h"
#include "core/settings.h"
#include "services/currency_provider.h"
#include "services/stock_analytics.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_list_screen.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/add_vendor_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/styled_label.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

namespace {

const QColor kStockNavy(0x0F, 0x17, 0x2A);
constexpr int kStockGap = 20;
constexpr int kWideWindow = 1000;

// Glyphs of the icon font used only here.
constexpr char32_t kInventory = 0xf1b3;  // cubes
constexpr char32_t kStockRefresh = 0xf021;
constexpr char32_t kStockTrendUp = 0xf201;    // line chart
constexpr char32_t kLock = 0xf023;
constexpr char32_t kStockWarning = 0xf071;
constexpr char32_t kEye = 0xf06e;
constexpr char32_t kRing = 0xf192;       // dot in a circle
constexpr char32_t kCategory = 0xf009;   // grid
constexpr char32_t kArchive = 0xf187;
constexpr char32_t kLorry = 0xf0d1;
constexpr char32_t kLongReceipt = 0xf022;
constexpr char32_t kPlus = 0xf067;
constexpr char32_t kList = 0xf03a;

QPushButton* headerButton(QWidget* parent, const char* name, char32_t glyph, const QColor& glyphColor) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(FaIcon::toIcon(FaIconData{glyph}, 16, glyphColor));
    b->setMinimumHeight(38);
    b->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,28); color: white; font-weight: bold;"
                                    " border: 1px solid rgba(255,255,255,70); border-radius: 10px; padding: 6px 14px; }"
                                    "QPushButton:hover { background: rgba(255,255,255,50); }"));
    return b;
}

} // namespace

StockManagementScreen::StockManagementScreen(StatsLoader loader, QWidget* parent)
    : QWidget(parent), m_loader(std::move(loader)) {
    if (!m_loader) m_loader = [] { return StockAnalyticsService::fetchStockStats(); };
    setObjectName(QStringLiteral("stockManagementScreen"));
    m_background.load(QDir(Settings::assetsDir()).filePath(QStringLiteral("images/red-bg.jpg")));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("stockScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("stockContent"));
    content->setStyleSheet(QStringLiteral("#stockContent { background: transparent; }"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(24, 20, 24, 24);
    col->setSpacing(22);
    setSeeThroughContent(scroll, content);
    outer->addWidget(scroll);

    buildHeader(col);

    m_figures = new QWidget(content);
    m_figures->setObjectName(QStringLiteral("stockFigures"));
    m_figuresLayout = new QVBoxLayout(m_figures);
    m_figuresLayout->setContentsMargins(0, 0, 0, 0);
    m_figuresLayout->setSpacing(16);
    col->addWidget(m_figures);

    auto* heading = styledLabel(QString(), 20, true, Qt::white, content);
    heading->setObjectName(QStringLiteral("inventoryManagementHeading"));
    onLanguageChanged(heading, [heading] { heading->setText(trKey("inventory_management")); });
    col->addWidget(heading);

    m_gridHost = new QWidget(content);
    m_gridHost->setObjectName(QStringLiteral("actionGrid"));
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(kStockGap);
    m_grid->setVerticalSpacing(kStockGap);
    m_gridHost->installEventFilter(this);
    col->addWidget(m_gridHost);
    col->addStretch(1);

    const ActionCard cards[] = {
        {trKeyNoop("frames"), trKeyNoop("add_manage_frames"), kEye, QColor(0x3F, 0x51, 0xB5), "frames",
         [] { return new AddFrameScreen; }, [] { return new FrameListScreen; }},
        {trKeyNoop("standard_lenses"), trKeyNoop("manage_optical_lenses"), kEye, QColor(0x00, 0x96, 0x88), "lenses",
         [] { return new AddLensPage; }, [] { return new LensListScreen; }},
        {trKeyNoop("contact_lenses"), trKeyNoop("colors_toric_multifocal"), kRing, QColor(0xFF, 0x57, 0x22),
         "contactLenses", [] { return new AddContactLensPage; }, [] { return new ContactLensListScreen; }},
        {trKeyNoop("accessories_iols"), trKeyNoop("sunglasses_medicines_more"), kArchive, QColor(0x60, 0x7D, 0x8B),
         "products", [] { return stockscreens::addProduct(); }, [] { return stockscreens::productList(); }},
        {trKeyNoop("vendors_suppliers"), trKeyNoop("manage_labs_suppliers_ledgers"), kLorry,
         QColor(0x00, 0x89, 0x7B), "vendors", [] { return new AddVendorScreen; }, [] { return new VendorListScreen; }},
        {trKeyNoop("stock_financial_report"), trKeyNoop("wac_capital_audit"), kLongReceipt, QColor(0x7B, 0x1F, 0xA2),
         "financialReport", [] { return stockscreens::financialReport(); },
         [] { return stockscreens::financialReport(); }},
    };
    for (const ActionCard& card : cards) m_cards << _buildActionCard(card);

    buildFigures();
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { buildFigures(); });
    onLanguageChanged(this, [this] { buildFigures(); });
    _loadStats();
}

QString StockManagementScreen::_money(const Json* value) {
    if (!value || value->is_null()) return QStringLiteral("---");
    double amount = 0;
    if (value->is_number()) {
        amount = value->get<double>();
    } else {
        bool ok = false;
        amount = json::valueText(*value).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(amount)) amount = 0;
    }
    // Whole units, a half away from zero, grouped by commas in US English digits.
    const double whole = std::round(amount);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QString digits = std::fabs(whole) < 9e15 ? us.toString(qint64(whole)) : us.toString(whole, 'f', 0);
    return CurrencyProvider::instance().currency() + QLatin1Char(' ') + digits;
}

QCoro::Task<> StockManagementScreen::_loadStats() {
    QPointer<StockManagementScreen> self(this);
    m_isLoading = true;
    buildFigures();
    try {
        auto fetching = m_loader();
        Json stats = co_await std::move(fetching);
        if (!self) co_return;
        m_stats = std::move(stats);
        m_notLoaded.clear();
        m_isLoading = false;
    } catch (const std::exception& e) {
        logLine(lcUi, QStringLiteral("Error UI: ") + QString::fromUtf8(e.what()));
        if (!self) co_return;
        // The figures are not the shop's any more: they say why, never zeros.
        m_stats.reset();
        m_notLoaded = QString::fromUtf8(e.what());
        m_isLoading = false;
    }
    buildFigures();
    emit statsLoaded();
}

void StockManagementScreen::buildHeader(QVBoxLayout* col) {
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("stockHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#stockHeader { border-radius: 16px; background: qlineargradient("
                                         "x1:0, y1:0, x2:1, y2:1, stop:0 #0F172A, stop:1 #1E293B); }"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 16, 20, 16);
    row->setSpacing(16);
    auto* badge = new QFrame(header);
    badge->setFixedSize(52, 52);
    badge->setStyleSheet(QStringLiteral("background: white; border-radius: 26px;"));
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new FaIcon(FaIconData{kInventory}, 24, kStockNavy, badge), 0, Qt::AlignCenter);
    row->addWidget(badge);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = styledLabel(QString(), 22, true, Qt::white, header);
    title->setObjectName(QStringLiteral("stockTitle"));
    auto* line = styledLabel(QString(), 13, false, QColor(255, 255, 255, 190), header);
    line->setObjectName(QStringLiteral("stockSubtitle"));
    title->setWordWrap(true);
    line->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(line);
    row->addLayout(titles, 1);

    auto* refresh = headerButton(header, "refreshStatsButton", kStockRefresh, Qt::white);
    auto* analytics = headerButton(header, "performanceAnalyticsButton", kStockTrendUp, QColor(0xEF, 0x44, 0x44));
    row->addWidget(refresh);
    row->addWidget(analytics);
    onLanguageChanged(header, [title, line, refresh, analytics] {
        title->setText(trKey("stock_control_center"));
        line->setText(trKey("realtime_overview"));
        refresh->setText(mnemonicSafe(trKey("refresh_stats")));
        analytics->setText(mnemonicSafe(trKey("performance_analytics")));
    });
    // Always enabled: a press while a load runs starts another, and the last answer shows.
    connect(refresh, &QPushButton::clicked, this, [this] { _loadStats(); });
    connect(analytics, &QPushButton::clicked, this,
            [this] { open([] { return stockscreens::productPerformance(QStringLiteral("All Categories")); }); });
    col->addWidget(header);
}

QString StockManagementScreen::figureCount(const char* key) const {
    // Counts that could not be loaded are not 0: a dash, as for the money.
    if (!m_stats) return QStringLiteral("---");
    const Json* v = json::member(*m_stats, key);
    return v && !v->is_null() ? json::valueText(*v) : QStringLiteral("0");
}

void StockManagementScreen::buildFigures() {
    QLayoutItem* item;
    while ((item = m_figuresLayout->takeAt(0))) {
        if (item->widget()) item->widget()->deleteLater();
        if (item->layout()) {
            QLayoutItem* inner;
            while ((inner = item->layout()->takeAt(0))) {
                if (inner->widget()) inner->widget()->deleteLater();
                delete inner;
            }
        }
        delete item;
    }
    if (m_isLoading) {
        auto* spinner = new QProgressBar(m_figures);
        spinner->setObjectName(QStringLiteral("statsLoading"));
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(220, 8);
        spinner->setStyleSheet(QStringLiteral("QProgressBar { background: rgba(255,255,255,40); border: none;"
                                              " border-radius: 4px; } QProgressBar::chunk { background: white; }"));
        m_figuresLayout->addSpacing(40);
        m_figuresLayout->addWidget(spinner, 0, Qt::AlignHCenter);
        m_figuresLayout->addSpacing(40);
        return;
    }
    if (!m_notLoaded.isEmpty()) {
        auto* notice = styledLabel(m_notLoaded, 15, true, QColor(0xFB, 0xBF, 0x24), m_figures);
        notice->setObjectName(QStringLiteral("statsNotLoaded"));
        notice->setWordWrap(true);
        notice->setAlignment(Qt::AlignCenter);
        notice->setStyleSheet(notice->styleSheet() +
                              QStringLiteral(" background: rgba(15,23,42,150); border-radius: 12px; padding: 18px;"));
        m_figuresLayout->addWidget(notice);
    }
    const auto figure = [this](const char* key) -> const Json* {
        return m_stats ? json::member(*m_stats, key) : nullptr;
    };
    auto* money = new QHBoxLayout;
    money->setSpacing(16);
    money->addWidget(_buildStatCard(QStringLiteral("total_value_cost"), _money(figure("totalInvestment")), kLock,
                                    QColor(0x25, 0x63, 0xEB), QStringLiteral("totalInvestmentCard")));
    money->addWidget(_buildStatCard(QStringLiteral("expected_revenue"), _money(figure("projectedRevenue")), kStockTrendUp,
                                    QColor(0x16, 0xA3, 0x4A), QStringLiteral("projectedRevenueCard")));
    money->addWidget(_buildStatCard(QStringLiteral("projected_profit"), _money(figure("projectedProfit")), kStockTrendUp,
                                    QColor(0x7C, 0x3A, 0xED), QStringLiteral("projectedProfitCard")));
    const QString lowStock = figureCount("lowStockAlerts");
    money->addWidget(_buildAlertCard(QStringLiteral("low_stock_alerts"),
                                     m_stats ? trCount(lowStock.toLongLong(), "low_stock_items_one", "low_stock_items", {{QStringLiteral("count"), lowStock}})
                                             : lowStock));
    m_figuresLayout->addLayout(money);
    auto* counts = new QHBoxLayout;
    counts->setSpacing(16);
    counts->addWidget(_buildMiniStat(QStringLiteral("total_frames"), figureCount("totalFrames"), kEye,
                                     QStringLiteral("totalFramesTile")));
    counts->addWidget(_buildMiniStat(QStringLiteral("total_lenses"), figureCount("totalLenses"), kEye,
                                     QStringLiteral("totalLensesTile")));
    counts->addWidget(_buildMiniStat(QStringLiteral("contact_lenses"), figureCount("totalContactLenses"), kRing,
                                     QStringLiteral("totalContactLensesTile")));
    counts->addWidget(_buildMiniStat(QStringLiteral("other_products"), figureCount("totalProducts"), kCategory,
                                     QStringLiteral("totalProductsTile")));
    m_figuresLayout->addLayout(counts);
}

QWidget* StockManagementScreen::_buildStatCard(const QString& labelKey, const QString& value, char32_t glyph,
                                               const QColor& accent, const QString& name) {
    auto* card = new QFrame(m_figures);
    card->setObjectName(name);
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border-radius: 14px; }").arg(name));
    card->setMinimumHeight(96);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    auto* iconBox = new QFrame(card);
    iconBox->setFixedSize(44, 44);
    iconBox->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,30); border-radius: 12px;")
                               .arg(accent.red()).arg(accent.green()).arg(accent.blue()));
    auto* iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(new FaIcon(FaIconData{glyph}, 20, accent, iconBox), 0, Qt::AlignCenter);
    row->addWidget(iconBox);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* label = styledLabel(trKey(labelKey), 12, true, QColor(0x64, 0x74, 0x8B), card);
    label->setWordWrap(true);
    auto* valueLabel = styledLabel(readingdir::atReadingStart(value, layoutDirection()), 20, true, kStockNavy, card);
    valueLabel->setObjectName(QStringLiteral("value"));
    texts->addWidget(label);
    texts->addWidget(valueLabel);
    row->addLayout(texts, 1);
    return card;
}

QWidget* StockManagementScreen::_buildAlertCard(const QString& labelKey, const QString& value) {
    auto* card = new QFrame(m_figures);
    card->setObjectName(QStringLiteral("lowStockAlertCard"));
    card->setStyleSheet(QStringLiteral("QFrame#lowStockAlertCard { border: 2px solid #EF4444; border-radius: 14px;"
                                       " background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #FEE2E2,"
                                       " stop:1 #FECACA); }"));
    card->setMinimumHeight(96);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    row->addWidget(new FaIcon(FaIconData{kStockWarning}, 26, QColor(0xDC, 0x26, 0x26), card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* label = styledLabel(trKey(labelKey), 12, true, QColor(0x99, 0x1B, 0x1B), card);
    label->setWordWrap(true);
    auto* valueLabel = styledLabel(readingdir::atReadingStart(value, layoutDirection()), 20, true, QColor(0x7F, 0x1D, 0x1D), card);
    valueLabel->setObjectName(QStringLiteral("value"));
    texts->addWidget(label);
    texts->addWidget(valueLabel);
    row->addLayout(texts, 1);
    return card;
}

QWidget* StockManagementScreen::_buildMiniStat(const QString& labelKey, const QString& value, char32_t glyph,
                                               const QString& name) {
    auto* tile = new QFrame(m_figures);
    tile->setObjectName(name);
    tile->setStyleSheet(QStringLiteral("QFrame#%1 { background: rgba(15,23,42,170); border: 1px solid"
                                       " rgba(255,255,255,40); border-radius: 12px; }").arg(name));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new FaIcon(FaIconData{glyph}, 18, QColor(255, 255, 255, 200), tile));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* label = styledLabel(trKey(labelKey), 12, false, QColor(255, 255, 255, 190), tile);
    label->setWordWrap(true);
    auto* valueLabel = styledLabel(readingdir::atReadingStart(value, layoutDirection()), 18, true, Qt::white, tile);
    valueLabel->setObjectName(QStringLiteral("value"));
    texts->addWidget(label);
    texts->addWidget(valueLabel);
    row->addLayout(texts, 1);
    return tile;
}

QWidget* StockManagementScreen::_buildActionCard(const ActionCard& c) {
    const QString stem = QString::fromLatin1(c.name);
    auto* card = new QFrame(m_gridHost);
    card->setObjectName(stem + QStringLiteral("Card"));
    card->setStyleSheet(QStringLiteral("QFrame#%1Card { background: white; border-radius: 18px; }").arg(stem));

    // The icon, large and faint, in the lower right corner behind the content.
    auto* watermark = new FaIcon(FaIconData{c.glyph}, 96, QColor(c.accent.red(), c.accent.green(), c.accent.blue(), 22),
                                 card);
    watermark->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(6);
    auto* iconBox = new QFrame(card);
    iconBox->setFixedSize(46, 46);
    iconBox->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,30); border-radius: 12px;")
                               .arg(c.accent.red()).arg(c.accent.green()).arg(c.accent.blue()));
    auto* iconLayout = new QHBoxLayout(iconBox);
    iconLayout->setContentsMargins(0, 0, 0, 0);
    iconLayout->addWidget(new FaIcon(FaIconData{c.glyph}, 22, c.accent, iconBox), 0, Qt::AlignCenter);
    col->addWidget(iconBox);
    auto* title = styledLabel(QString(), 17, true, kStockNavy, card);
    QFont tf = title->font();
    tf.setWeight(QFont::Black);
    title->setFont(tf);
    auto* subtitle = styledLabel(QString(), 12, false, QColor(0x64, 0x74, 0x8B), card);
    subtitle->setWordWrap(true);
    col->addWidget(title);
    col->addWidget(subtitle);
    col->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    auto* add = new QPushButton(card);
    add->setObjectName(stem + QStringLiteral("AddButton"));
    add->setCursor(Qt::PointingHandCursor);
    add->setIcon(FaIcon::toIcon(FaIconData{kPlus}, 13, Qt::white));
    add->setMinimumHeight(34);
    add->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none;"
                                      " border-radius: 9px; padding: 4px 10px; }")
                           .arg(c.accent.name()));
    auto* view = new QPushButton(card);
    view->setObjectName(stem + QStringLiteral("ViewButton"));
    view->setCursor(Qt::PointingHandCursor);
    view->setIcon(FaIcon::toIcon(FaIconData{kList}, 13, c.accent));
    view->setMinimumHeight(34);
    view->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; font-weight: bold; border: 1.5px"
                                       " solid %1; border-radius: 9px; padding: 4px 10px; }")
                            .arg(c.accent.name()));
    buttons->addWidget(add, 1);
    buttons->addWidget(view, 1);
    col->addLayout(buttons);

    const QString titleKey = QString::fromLatin1(c.title), subtitleKey = QString::fromLatin1(c.subtitle);
    onLanguageChanged(card, [title, subtitle, add, view, titleKey, subtitleKey] {
        title->setText(trKey(titleKey));
        subtitle->setText(trKey(subtitleKey));
        add->setText(mnemonicSafe(trKey("add")));
        view->setText(mnemonicSafe(trKey("view")));
    });
    connect(add, &QPushButton::clicked, this, [this, build = c.add] { open(build); });
    connect(view, &QPushButton::clicked, this, [this, build = c.view] { open(build); });
    card->setProperty("watermark", QVariant::fromValue(static_cast<QObject*>(watermark)));
    return card;
}

void StockManagementScreen::open(const std::function<QWidget*()>& build) {
    Navigator* nav = Navigator::of(this);
    // Pushed as a new route; what it returns is not read, and nothing reloads when it closes.
    if (nav) nav->push(build());
}

void StockManagementScreen::layoutGrid() {
    const QWidget* win = window();
    const int columns = (win ? win->width() : width()) >= kWideWindow ? 4 : 2;
    const int available = m_gridHost->width();
    const int cardWidth = std::max(1, (available - (columns - 1) * kStockGap) / columns);
    // Two thirds as high as wide, and no lower than the tallest card's content at that width (a
    // long translation wraps onto more lines).
    int cardHeight = int(std::round(cardWidth / 1.5));
    for (QWidget* card : m_cards) cardHeight = std::max(cardHeight, card->heightForWidth(cardWidth));
    if (columns != m_columns) {
        for (QWidget* card : m_cards) m_grid->removeWidget(card);
        for (int i = 0; i < m_cards.size(); ++i) m_grid->addWidget(m_cards[i], i / columns, i % columns);
        for (int c = 0; c < 4; ++c) m_grid->setColumnStretch(c, c < columns ? 1 : 0);
        m_columns = columns;
    }
    for (QWidget* card : m_cards) {
        card->setFixedHeight(cardHeight);
        if (auto* mark = qobject_cast<QWidget*>(card->property("watermark").value<QObject*>())) {
            mark->adjustSize();
            const QRect corner(QPoint(cardWidth - mark->width() - 6, cardHeight - mark->height() - 2), mark->size());
            mark->setGeometry(QStyle::visualRect(card->layoutDirection(), QRect(0, 0, cardWidth, cardHeight), corner));
            mark->lower();
        }
    }
}

bool StockManagementScreen::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_gridHost && e->type() == QEvent::Resize) layoutGrid();
    return QWidget::eventFilter(watched, e);
}

void StockManagementScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutGrid();
}

void StockManagementScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    layoutGrid();
}

void StockManagementScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isNull()) {
        p.fillRect(rect(), kStockNavy);
        return;
    }
    // Scaled to cover, centred.
    const QSize scaled = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.drawPixmap(target, m_background);
}
