/*
 * Shows the month's figures on the dashboard, as a row of cards and as a line chart beside a pie.
 * Each of the two views starts its own load from its constructor, shows a busy bar meanwhile, and
 * when the answer comes stores either the figures or the reason for their absence before build()
 * refills its single layout. The chart drawing is reached through functions bound from a module
 * loaded at run time, and a placeholder takes the chart's place when that fails or the pie has
 * nothing to show. A failed load is not repeated here: the card row only emits a signal, and its
 * owner makes new views.
 */
#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/widgets/styled_label.h"

#include "core/localization.h"
#include "core/log.h"
#include "modules/charts/charts_module.h"
#include "platform/app_module.h"
#include "services/currency_provider.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The pie sections and the legend dots beside them both take navy, red and grey from these
// constants, which is what keeps the two matched. The badge in _buildStatCard writes its red into
// its style sheet as text, so it does not follow a change made here.
const QColor kAccentRed(0xE5, 0x39, 0x35);
const QColor kFiguresNavy(0x0F, 0x17, 0x2A);
const QColor kFiguresGrey(0x94, 0xA3, 0xB8);
const QColor kFiguresSlate(0x33, 0x41, 0x55);

constexpr FaIconData kTrend{0xf201};
constexpr FaIconData kGroup{0xf0c0};

// The style rule selects by object name, which keeps the border and rounding off the labels inside
// the card. A caller that renames the card must therefore give it a new style sheet too. The card
// comes back without a parent and gets one when it is added to a widget's layout.
QFrame* whiteCard() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("figureCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral(
        "#figureCard { background: white; border-radius: 18px; border: 1px solid rgba(15,23,42,20); }"));
    return card;
}

QWidget* progress(int height) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("figuresLoading"));
    holder->setFixedHeight(height);
    auto* col = new QVBoxLayout(holder);
    auto* bar = new QProgressBar(holder);
    // A range of 0 to 0 turns the bar into a moving busy indicator, since there is no measure of
    // how far a load has come.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    col->addWidget(bar, 0, Qt::AlignCenter);
    return holder;
}

// A figure in large type that shrinks its font, rather than the card, when the card is narrow. It
// stands where reading starts, under its title, whatever script it begins with.
class FittingLabel : public QLabel {
public:
    FittingLabel(const QString& text, int px, QWidget* parent) : QLabel(text, parent), m_px(px) {
        // With the width ignored, the layout may give the label less room than its text needs.
        // Otherwise the text would hold the card wide and resizeEvent would never have to shrink
        // anything.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QFont f = font();
        f.setPixelSize(px);
        f.setBold(true);
        setFont(f);
        // The height is taken from the full-size font and stays, so a figure that shrinks does not
        // move the lines below it.
        setFixedHeight(QFontMetrics(f).height() + 4);
        readingdir::keepAtReadingStart(this);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        QFont f = font();
        // Each resize starts again from the full size, so a figure that shrank grows back when the
        // card widens. From 24 the size drops a pixel at a time until the text fits, and 12 is the
        // floor, where a text that is still too wide is left as it is.
        int px = m_px;
        f.setPixelSize(px);
        while (px > 12 && QFontMetrics(f).horizontalAdvance(text()) > width()) f.setPixelSize(--px);
        // Setting a font makes the label update its geometry, so a resize that ends at the same
        // size leaves the font alone.
        if (f.pixelSize() != font().pixelSize()) setFont(f);
    }

private:
    int m_px;
};

// In place of figures that could not be loaded: a card that says so and why, with a retry when
// asking again may help. Never numbers that are not the shop's.
QWidget* figuresUnavailableCard(const NotLoaded& why, int height, QWidget* parent, std::function<void()> retry) {
    QFrame* card = whiteCard();
    card->setParent(parent);
    // The new name takes the card out of reach of the rule whiteCard() set, so the same look is
    // set again under this name.
    card->setObjectName(QStringLiteral("figuresUnavailable"));
    card->setStyleSheet(QStringLiteral(
        "#figuresUnavailable { background: white; border-radius: 18px; border: 1px solid rgba(15,23,42,20); }"));
    card->setMinimumHeight(height);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(24, 16, 24, 16);
    row->setSpacing(16);
    row->addWidget(new FaIcon(why.isOffline() ? fa::warning : fa::exclamationCircle, 26, QColor(0xD9, 0x77, 0x06), card));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* title = styledLabel(trKey("figures_unavailable"), 15, true, kFiguresNavy, card);
    title->setObjectName(QStringLiteral("figuresUnavailableTitle"));
    title->setWordWrap(true);
    texts->addWidget(title);
    auto* reason = styledLabel(why.text(), 13, false, kFiguresSlate, card);
    reason->setObjectName(QStringLiteral("figuresUnavailableReason"));
    reason->setWordWrap(true);
    texts->addWidget(reason);
    row->addLayout(texts, 1);
    // An empty function means no button. The card row passes one only when the load said that
    // asking again may help, and the charts view passes none.
    if (retry) {
        auto* button = new QPushButton(mnemonicSafe(trKey("retry")), card);
        button->setObjectName(QStringLiteral("figuresRetry"));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { background: #0F172A; color: white; border-radius: 8px;"
                                             " padding: 8px 18px; font-weight: bold; }"));
        // The card is the context of the connection, so the retry cannot run once the card has
        // been destroyed.
        QObject::connect(button, &QPushButton::clicked, card, std::move(retry));
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    return card;
}

// The cash-flow pie of a shop whose month moved no money: an empty ring with a short note,
// never a made-up split.
class EmptyCashFlowPie : public QWidget {
public:
    explicit EmptyCashFlowPie(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("cashFlowEmpty"));
        setMinimumSize(120, 120);
    }
    QString note() const { return trKey("cash_flow_empty"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // In a widget of 200 by 180 the side is 180 - 16 = 164 and the square starts at 18, 8. The
        // pen is 164 / 7 = 23 wide and the ellipse is drawn 164 / 14, about 11.7, further in. As a
        // pen paints half its width on each side of the line, the ring's outer edge then stays
        // within the square.
        const int side = std::min(width(), height()) - 16;
        const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        p.setPen(QPen(QColor(0xE2, 0xE8, 0xF0), std::max(10, side / 7)));
        p.drawEllipse(ring.adjusted(side / 14.0, side / 14.0, -side / 14.0, -side / 14.0));
        QFont f = font();
        f.setPixelSize(12);
        p.setFont(f);
        p.setPen(kFiguresSlate);
        // A quarter of the side is left free on each side, so the note wraps inside the ring: with
        // a side of 164 it gets a box of 82 by 82.
        const qreal inset = side * 0.25;
        p.drawText(ring.adjusted(inset, inset, -inset, -inset), Qt::AlignCenter | Qt::TextWordWrap, note());
    }
};

} // namespace

// ---- Figure cards ---------------------------------------------------------------------------

DashboardStatsRow::DashboardStatsRow(QWidget* parent) : QWidget(parent) {
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    m_layout->addWidget(progress(100));
    // A new currency only redraws the figures already held, without another request. While the
    // load still runs there is nothing to redraw, and build() reads the current symbol when it
    // ends.
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] {
        if (!m_loading) build();
    });
    // Comes last because a load that ends at once runs build() before the constructor returns, and
    // build() needs m_layout.
    load();
}

QCoro::Task<> DashboardStatsRow::load() {
    // The row can be deleted while the request is out, for instance when the dashboard replaces
    // its figures. After the await no member may be touched before this pointer has been checked.
    QPointer<DashboardStatsRow> self(this);
    auto task = dashboard::_loadDashboardDataHelper();
    dashboard::MonthFigures figures = co_await std::move(task);
    if (!self) co_return;
    m_figures = std::move(figures.values);
    m_notLoaded = figures.notLoaded;
    m_canRetry = figures.canRetry;
    // Cleared before build() and the signal, because those who listen to loaded() ask isLoading()
    // to learn whether this view is done.
    m_loading = false;
    build();
    emit loaded();
}

QWidget* DashboardStatsRow::_buildStatCard(const QColor& accent, const FaIconData& icon, const QString& subtitle,
                                           const QString& title, const QString& value, const QString& badgeText) {
    QFrame* card = whiteCard();
    card->setMinimumWidth(0);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 16);
    col->setSpacing(8);

    // Title and subtitle wrap onto the lines they need (the card grows to them), never cut.
    auto* top = new QHBoxLayout;
    QLabel* titleLabel = styledLabel(title, 13, true, QColor(0x64, 0x74, 0x8B), card);
    titleLabel->setObjectName(QStringLiteral("statTitle"));
    wrapWithRoom(titleLabel);
    top->addWidget(titleLabel, 1);
    auto* badge = new QFrame(card);
    badge->setFixedSize(38, 38);
    // The disc behind the icon is the accent at 28 of 255 opacity. The name must be written with
    // its alpha: the green 16A34A becomes #1c16a34a, while the plain form would drop the 1c and
    // give a solid disc.
    QColor tint = accent;
    tint.setAlpha(28);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 19px;").arg(tint.name(QColor::HexArgb)));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new FaIcon(icon, 17, accent, badge), 0, Qt::AlignCenter);
    top->addWidget(badge);
    col->addLayout(top);

    auto* valueLabel = new FittingLabel(value, 24, card);
    // Only colours are styled here. A font size in the sheet would win over the one FittingLabel
    // sets, and the figure would no longer shrink.
    valueLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kFiguresNavy.name()));
    valueLabel->setObjectName(QStringLiteral("statValue"));
    col->addWidget(valueLabel);

    auto* bottom = new QHBoxLayout;
    QLabel* sub = styledLabel(subtitle, 12, false, QColor(0x94, 0xA3, 0xB8), card);
    sub->setObjectName(QStringLiteral("statSubtitle"));
    wrapWithRoom(sub);
    bottom->addWidget(sub, 1);
    if (!badgeText.isEmpty()) {
        auto* b = styledLabel(badgeText, 11, true, Qt::white, card);
        b->setObjectName(QStringLiteral("statBadge"));
        b->setStyleSheet(QStringLiteral("color: white; background: #E53935; border-radius: 6px; padding: 2px 6px;"));
        bottom->addWidget(b);
    }
    col->addLayout(bottom);
    return card;
}

void DashboardStatsRow::build() {
    // Whatever stands in the layout goes first, be it the busy bar, an earlier set of cards or a
    // notice, so build() can be called any number of times.
    clearLayout(m_layout);
    if (m_notLoaded) {
        // The retry holds a guarded pointer instead of the row itself, and does no loading: it
        // only passes the wish on as a signal.
        QPointer<DashboardStatsRow> self(this);
        std::function<void()> retry;
        if (m_canRetry)
            retry = [self] {
                if (self) emit self->retryRequested();
            };
        m_layout->addWidget(figuresUnavailableCard(*m_notLoaded, 100, this, std::move(retry)), 1);
        return;
    }
    const QString symbol = CurrencyProvider::instance().currency();
    const Json& f = m_figures;
    // Used in the pending card's subtitle and again in its badge. With 3 debtors both begin with
    // "3 "; with 0 the subtitle still says 0, but the badge text is empty and _buildStatCard
    // leaves the badge out.
    const qint64 debtors = json::wholeNumber(f, "debtorCount");
    struct Card {
        const char* key;
        QColor accent;
        FaIconData icon;
        QString subtitle, title, value, badge;
    };
    const QList<Card> cards{
        {"monthly_revenue", QColor(0x16, 0xA3, 0x4A), kTrend, trKey("current_month_income"), trKey("monthly_revenue"),
         dashboard::money(symbol, json::number(f, "monthlyRevenue")), {}},
        {"customer_growth", QColor(0x25, 0x63, 0xEB), kGroup, trKey("new_registered_patients"),
         trKey("customer_growth"), QStringLiteral("+%1").arg(json::wholeNumber(f, "customerGrowth")), {}},
        {"pending_accounts", kAccentRed, fa::creditCard, QStringLiteral("%1 ").arg(debtors) + trKey("outstanding_debtors"),
         trKey("pending_accounts"), dashboard::money(symbol, json::number(f, "pendingAccounts")),
         debtors > 0 ? QStringLiteral("%1 ").arg(debtors) + trKey("debtors") : QString()},
        {"store_expenses", QColor(0xEA, 0x58, 0x0C), fa::shop, trKey("logged_cash_outflows"), trKey("store_expenses"),
         dashboard::money(symbol, json::number(f, "storeExpenses")), {}},
    };
    for (const Card& c : cards) {
        QWidget* card = _buildStatCard(c.accent, c.icon, c.subtitle, c.title, c.value, c.badge);
        // Names the card by its fixed key, which stays the same whatever language the title is
        // shown in.
        card->setProperty("figureKey", QString::fromLatin1(c.key));
        m_layout->addWidget(card, 1);
    }
}

// ---- Charts -----------------------------------------------------------------------------------

DashboardChartsView::DashboardChartsView(QWidget* parent) : QWidget(parent) {
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    m_layout->addWidget(progress(200));
    // Last for the same reason as in the card row: a load that ends at once already builds into
    // m_layout.
    load();
}

QCoro::Task<> DashboardChartsView::load() {
    QPointer<DashboardChartsView> self(this);
    auto task = dashboard::_loadDashboardDataHelper();
    dashboard::MonthFigures figures = co_await std::move(task);
    if (!self) co_return;
    m_figures = std::move(figures.values);
    m_notLoaded = figures.notLoaded;
    m_loading = false;
    build();
    emit loaded();
}

void DashboardChartsView::build() {
    clearLayout(m_layout);
    // These point into the charts of the previous build. They are cleared before the early return
    // below, so the getters answer null while a notice stands in place of the charts.
    m_line = nullptr;
    m_pieSeries = nullptr;
    m_yAxis = nullptr;
    if (m_notLoaded) {
        // The figure cards above say the same with their retry.
        m_layout->addWidget(figuresUnavailableCard(*m_notLoaded, 80, this, {}), 1);
        return;
    }
    // Worked out before the cards are made, since buildPieCard() reads its sections, its legend
    // and the choice of the empty ring from m_pie.
    m_pie = dashboard::cashFlowPie(json::number(m_figures, "storeExpenses"), json::number(m_figures, "totalCashIn"));
    // The stretches of 6 and 4 share the width, so the line chart gets about 60 percent of it.
    m_layout->addWidget(buildLineCard(), 6);
    m_layout->addWidget(buildPieCard(), 4);
}

namespace {

QWidget* cardHeading(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(styledLabel(title, 16, true, kFiguresNavy, box));
    col->addWidget(styledLabel(subtitle, 12, false, QColor(0x94, 0xA3, 0xB8), box));
    return box;
}

// The charts come from the module qrd-charts (Qt Charts), loaded when the first are drawn.
struct ChartsModule {
    // The types come from the module's own declarations, so a changed signature shows up when this
    // is compiled. The names bound in chartsModule() are plain text and must be kept equal to the
    // exported ones by hand.
    decltype(&qrdChartsRevenueLine) revenueLine = nullptr;
    decltype(&qrdChartsCashFlowPie) cashFlowPie = nullptr;
};

// The functions once the module is loaded, else null with the reason in *why (tried again on the
// next call).
const ChartsModule* chartsModule(QString* why) {
    // Never destroyed: the charts it made live until the application's last window goes.
    static AppModule* module = new AppModule(QStringLiteral("qrd-charts"));
    // Static, so the binding callback can fill it without capturing anything, and the address
    // returned stays valid for as long as the program runs.
    static ChartsModule functions;
    if (!module->load(why, [](AppModule& lib) {
            return lib.bind(functions.revenueLine, "qrdChartsRevenueLine") &&
                   lib.bind(functions.cashFlowPie, "qrdChartsCashFlowPie");
        })) {
        // The reason is read through the pointer here, so callers must pass a real string. The
        // line is logged at each failed attempt, which can be twice for one build: once for the
        // line and once for the pie.
        logLine(lcUi, QStringLiteral("Chart error: ") + *why);
        return nullptr;
    }
    return &functions;
}

// Where a chart would be when its module cannot be loaded: the card keeps its size and says why.
QWidget* noChart(const QString& why, QWidget* parent) {
    QLabel* label =
        styledLabel(trKey("chart_unavailable", {{QStringLiteral("reason"), why}}), 13, false, kFiguresSlate, parent);
    label->setObjectName(QStringLiteral("chartUnavailable"));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

QWidget* DashboardChartsView::buildLineCard() {
    QFrame* card = whiteCard();
    card->setObjectName(QStringLiteral("figureCard"));
    card->setFixedHeight(320);
    card->setMinimumWidth(0);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 16, 20, 12);
    col->addWidget(cardHeading(trKey("weekly_revenue_progression"), trKey("monthly_sales_tracked"), card));

    const QList<double> weeks = dashboard::weeklyRevenue(m_figures);
    QString why;
    const ChartsModule* charts = chartsModule(&why);
    m_line = nullptr;
    m_yAxis = nullptr;
    QStringList weekNames;
    // One name for each value, counted from 1, so four weeks give the numbers 1 to 4 and the axis
    // cannot have more or fewer labels than points.
    for (int i = 1; i <= int(weeks.size()); ++i) weekNames << trKey("week_number", {{QStringLiteral("number"), QString::number(i)}});
    // The module hands the series and the axis back through the last two arguments. With the
    // placeholder nothing writes them and they stay null.
    QWidget* view = charts ? charts->revenueLine(weeks, weekNames, kAccentRed, kFiguresGrey, kFiguresSlate, card, &m_line, &m_yAxis)
                           : noChart(why, card);
    col->addWidget(view, 1);
    return card;
}

QWidget* DashboardChartsView::_buildLegendItem(const QString& text, const QColor& color, std::optional<int> share) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("legendItem"));
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 4, 0, 4);
    r->setSpacing(10);
    auto* dot = new QFrame(row);
    dot->setFixedSize(12, 12);
    // A radius of 6 on a square of 12 makes the dot round.
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(color.name()));
    r->addWidget(dot);
    auto* l = styledLabel(text, 13, true, kFiguresSlate, row);
    l->setObjectName(QStringLiteral("legendLabel"));
    r->addWidget(l, 1);
    // Without a share the row has only the dot and the text, which is how the legend of an empty
    // pie looks.
    if (share) {
        // Every share reads here too: a thin section of the ring carries no label.
        auto* figure = styledLabel(QStringLiteral("%1%").arg(*share), 13, true, kFiguresSlate, row);
        figure->setObjectName(QStringLiteral("legendShare"));
        r->addWidget(figure);
    }
    return row;
}

QWidget* DashboardChartsView::buildPieCard() {
    QFrame* card = whiteCard();
    card->setFixedHeight(320);
    card->setMinimumWidth(0);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 16, 20, 12);
    col->addWidget(cardHeading(trKey("cash_flow_composition"), trKey("ratio_inflows_outflows"), card));

    // Each section has the same colour as its row in the legend below; a change of one needs the
    // same change of the other.
    const QrdPieSection sections[] = {{m_pie.inflows, m_pie.inflowShare, kFiguresNavy},
                                      {m_pie.outflows, m_pie.outflowShare, kAccentRed},
                                      {m_pie.storeExpenses, m_pie.storeExpenseShare, kFiguresGrey}};
    QString why;
    // An empty pie does not ask for the module at all, so a shop without cash movement sees the
    // empty ring even where the module cannot be loaded.
    const ChartsModule* charts = m_pie.isEmpty() ? nullptr : chartsModule(&why);
    m_pieSeries = nullptr;
    QWidget* view = m_pie.isEmpty() ? new EmptyCashFlowPie(card)
                    : charts        ? charts->cashFlowPie(sections, 3, card, &m_pieSeries)
                                    : noChart(why, card);

    auto* body = new QHBoxLayout;
    body->addWidget(view, 1);
    auto* legend = new QVBoxLayout;
    legend->addStretch(1);
    // For an empty pie the legend shows no percentages, rather than three zeros that would read as
    // a measured split.
    const auto share = [this](int value) { return m_pie.isEmpty() ? std::nullopt : std::optional<int>(value); };
    legend->addWidget(_buildLegendItem(trKey("cash_inflows"), kFiguresNavy, share(m_pie.inflowShare)));
    legend->addWidget(_buildLegendItem(trKey("cash_outflows"), kAccentRed, share(m_pie.outflowShare)));
    legend->addWidget(_buildLegendItem(trKey("store_expenses"), kFiguresGrey, share(m_pie.storeExpenseShare)));
    legend->addStretch(1);
    body->addLayout(legend, 1);
    col->addLayout(body, 1);
    return card;
}
