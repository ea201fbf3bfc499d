#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/widgets/styled_label.h"

#include "core/localization.h"
#include "services/currency_provider.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFrame>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QAreaSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QPointer>
#include <QProgressBar>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QColor kAccentRed(0xE5, 0x39, 0x35);
const QColor kNavy(0x0F, 0x17, 0x2A);
const QColor kGrey(0x94, 0xA3, 0xB8);
const QColor kSlate(0x33, 0x41, 0x55);

constexpr FaIconData kTrend{0xf201};
constexpr FaIconData kGroup{0xf0c0};
constexpr FaIconData kWallet{0xf09d};
constexpr FaIconData kBag{0xf290};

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
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    col->addWidget(bar, 0, Qt::AlignCenter);
    return holder;
}

// A label whose text is cut with an ellipsis to the width it gets.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        m_full = text;
        setToolTip(text);
        refit();
    }
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        refit();
    }

private:
    void refit() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, qMax(0, width()))); }
    QString m_full;
};

// A figure in large type that shrinks its font, rather than the card, when the card is narrow.
class FittingLabel : public QLabel {
public:
    FittingLabel(const QString& text, int px, QWidget* parent) : QLabel(text, parent), m_px(px) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        QFont f = font();
        f.setPixelSize(px);
        f.setBold(true);
        setFont(f);
        setFixedHeight(QFontMetrics(f).height() + 4);
    }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        QFont f = font();
        int px = m_px;
        f.setPixelSize(px);
        while (px > 12 && QFontMetrics(f).horizontalAdvance(text()) > width()) f.setPixelSize(--px);
        if (f.pixelSize() != font().pixelSize()) setFont(f);
    }

private:
    int m_px;
};

} // namespace

// ---- Figure cards ---------------------------------------------------------------------------

DashboardStatsRow::DashboardStatsRow(QWidget* parent) : QWidget(parent) {
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(20);
    m_layout->addWidget(progress(100));
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] {
        if (!m_loading) build();
    });
    load();
}

QCoro::Task<> DashboardStatsRow::load() {
    QPointer<DashboardStatsRow> self(this);
    auto task = dashboard::_loadDashboardDataHelper();
    Json figures = co_await std::move(task);
    if (!self) co_return;
    m_figures = figures.empty() ? dashboard::_mockDashboardData() : std::move(figures);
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

    auto* top = new QHBoxLayout;
    auto* titleLabel = new ElidedLabel(card);
    titleLabel->setObjectName(QStringLiteral("statTitle"));
    QFont tf = titleLabel->font();
    tf.setPixelSize(13);
    tf.setBold(true);
    titleLabel->setFont(tf);
    titleLabel->setStyleSheet(QStringLiteral("color: #64748B; background: transparent;"));
    titleLabel->setFullText(title);
    top->addWidget(titleLabel, 1);
    auto* badge = new QFrame(card);
    badge->setFixedSize(38, 38);
    QColor tint = accent;
    tint.setAlpha(28);
    badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 19px;").arg(tint.name(QColor::HexArgb)));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new FaIcon(icon, 17, accent, badge), 0, Qt::AlignCenter);
    top->addWidget(badge);
    col->addLayout(top);

    auto* valueLabel = new FittingLabel(value, 24, card);
    valueLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(kNavy.name()));
    valueLabel->setObjectName(QStringLiteral("statValue"));
    col->addWidget(valueLabel);

    auto* bottom = new QHBoxLayout;
    auto* sub = new ElidedLabel(card);
    sub->setObjectName(QStringLiteral("statSubtitle"));
    QFont sf = sub->font();
    sf.setPixelSize(12);
    sub->setFont(sf);
    sub->setStyleSheet(QStringLiteral("color: #94A3B8; background: transparent;"));
    sub->setFullText(subtitle);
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
    clearLayout(m_layout);
    const QString symbol = CurrencyProvider::instance().currency();
    const Json& f = m_figures;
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
        {"pending_accounts", kAccentRed, kWallet, QStringLiteral("%1 ").arg(debtors) + trKey("outstanding_debtors"),
         trKey("pending_accounts"), dashboard::money(symbol, json::number(f, "pendingAccounts")),
         debtors > 0 ? QStringLiteral("%1 ").arg(debtors) + trKey("debtors") : QString()},
        {"store_expenses", QColor(0xEA, 0x58, 0x0C), kBag, trKey("logged_cash_outflows"), trKey("store_expenses"),
         dashboard::money(symbol, json::number(f, "storeExpenses")), {}},
    };
    for (const Card& c : cards) {
        QWidget* card = _buildStatCard(c.accent, c.icon, c.subtitle, c.title, c.value, c.badge);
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
    load();
}

QCoro::Task<> DashboardChartsView::load() {
    QPointer<DashboardChartsView> self(this);
    auto task = dashboard::_loadDashboardDataHelper();
    Json figures = co_await std::move(task);
    if (!self) co_return;
    m_figures = figures.empty() ? dashboard::_mockDashboardData() : std::move(figures);
    m_loading = false;
    build();
    emit loaded();
}

void DashboardChartsView::build() {
    clearLayout(m_layout);
    m_pie = dashboard::cashFlowPie(json::number(m_figures, "storeExpenses"), json::number(m_figures, "totalCashIn"));
    m_layout->addWidget(buildLineCard(), 6);
    m_layout->addWidget(buildPieCard(), 4);
}

namespace {

QWidget* cardHeading(const QString& title, const QString& subtitle, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(styledLabel(title, 16, true, kNavy, box));
    col->addWidget(styledLabel(subtitle, 12, false, QColor(0x94, 0xA3, 0xB8), box));
    return box;
}

QChartView* bareChartView(QChart* chart, QWidget* parent) {
    chart->setBackgroundVisible(false);
    chart->setPlotAreaBackgroundVisible(false);
    chart->legend()->hide();
    // Room on the right for the last axis label, which sits on the plot's edge.
    chart->setMargins(QMargins(0, 0, 28, 0));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setStyleSheet(QStringLiteral("background: transparent;"));
    view->setFrameShape(QFrame::NoFrame);
    return view;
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
    auto* chart = new QChart;
    m_line = new QLineSeries(chart);
    m_line->setObjectName(QStringLiteral("weeklyRevenueLine"));
    for (int i = 0; i < 4; ++i) m_line->append(i, weeks.at(i));
    auto* base = new QLineSeries(chart);
    for (int i = 0; i < 4; ++i) base->append(i, 0);

    // The area under the line, red fading downwards.
    auto* area = new QAreaSeries(m_line, base);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor top = kAccentRed, bottom = kAccentRed;
    top.setAlphaF(0.20);
    bottom.setAlphaF(0.01);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    chart->addSeries(area);

    QLinearGradient stroke(QPointF(0, 0), QPointF(1, 0));
    stroke.setCoordinateMode(QGradient::ObjectBoundingMode);
    stroke.setColorAt(0, kAccentRed);
    stroke.setColorAt(1, kGrey);
    QPen pen(QBrush(stroke), 4);
    pen.setCapStyle(Qt::RoundCap);
    m_line->setPen(pen);
    m_line->setPointsVisible(true);
    m_line->setColor(kAccentRed);
    chart->addSeries(m_line);

    auto* x = new QCategoryAxis(chart);
    x->setObjectName(QStringLiteral("weekAxis"));
    x->setMin(0);
    x->setMax(3);
    x->setStartValue(-1);
    for (int i = 0; i < 4; ++i) x->append(QStringLiteral("Week %1").arg(i + 1), i);
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setGridLineVisible(false);
    x->setLineVisible(false);
    x->setLabelsColor(kSlate);

    // An explicit range, so that a line that is zero everywhere is still drawn.
    const auto [lo, hi] = std::minmax_element(weeks.begin(), weeks.end());
    const double minY = std::min(0.0, *lo);
    double maxY = std::max(0.0, *hi);
    if (maxY - minY <= 0) maxY = minY + 1;
    m_yAxis = new QValueAxis(chart);
    m_yAxis->setRange(minY, maxY + (maxY - minY) * 0.15);
    m_yAxis->setLabelFormat(QStringLiteral("%.0f"));
    m_yAxis->setGridLineVisible(false);
    m_yAxis->setLineVisible(false);
    m_yAxis->setLabelsColor(kSlate);
    m_yAxis->setTickCount(5);

    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(m_yAxis, Qt::AlignLeft);
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(area), static_cast<QAbstractSeries*>(m_line)}) {
        s->attachAxis(x);
        s->attachAxis(m_yAxis);
    }
    col->addWidget(bareChartView(chart, card), 1);
    return card;
}

QWidget* DashboardChartsView::_buildLegendItem(const QString& text, const QColor& color) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("legendItem"));
    auto* r = new QHBoxLayout(row);
    r->setContentsMargins(0, 4, 0, 4);
    r->setSpacing(10);
    auto* dot = new QFrame(row);
    dot->setFixedSize(12, 12);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(color.name()));
    r->addWidget(dot);
    auto* l = styledLabel(text, 13, true, kSlate, row);
    l->setObjectName(QStringLiteral("legendLabel"));
    r->addWidget(l, 1);
    return row;
}

QWidget* DashboardChartsView::buildPieCard() {
    QFrame* card = whiteCard();
    card->setFixedHeight(320);
    card->setMinimumWidth(0);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 16, 20, 12);
    col->addWidget(cardHeading(trKey("cash_flow_composition"), trKey("ratio_inflows_outflows"), card));

    auto* chart = new QChart;
    m_pieSeries = new QPieSeries(chart);
    m_pieSeries->setObjectName(QStringLiteral("cashFlowPie"));
    // Section thickness 35 around an empty centre of radius 40.
    m_pieSeries->setPieSize(0.95);
    m_pieSeries->setHoleSize(0.95 * 40.0 / 75.0);
    struct Section {
        double value;
        int share;
        QColor color;
    };
    const Section sections[] = {{m_pie.inflows, m_pie.inflowShare, kNavy},
                                {m_pie.outflows, m_pie.outflowShare, kAccentRed},
                                {m_pie.storeExpenses, m_pie.storeExpenseShare, kGrey}};
    QFont small;
    small.setPixelSize(11);
    small.setBold(true);
    for (const Section& s : sections) {
        // A negative part cannot be drawn; its share still shows in its label.
        QPieSlice* slice = m_pieSeries->append(QStringLiteral("%1%").arg(s.share), std::max(0.0, s.value));
        slice->setColor(s.color);
        slice->setBorderColor(Qt::white);
        slice->setBorderWidth(4); // the gaps between sections
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelInsideNormal);
        slice->setLabelColor(Qt::white);
        slice->setLabelFont(small);
    }
    chart->addSeries(m_pieSeries);

    auto* body = new QHBoxLayout;
    body->addWidget(bareChartView(chart, card), 1);
    auto* legend = new QVBoxLayout;
    legend->addStretch(1);
    legend->addWidget(_buildLegendItem(trKey("cash_inflows"), kNavy));
    legend->addWidget(_buildLegendItem(trKey("cash_outflows"), kAccentRed));
    legend->addWidget(_buildLegendItem(trKey("store_expenses"), kGrey));
    legend->addStretch(1);
    body->addLayout(legend, 1);
    col->addLayout(body, 1);
    return card;
}
