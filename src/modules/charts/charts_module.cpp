#include "modules/charts/charts_module.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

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

// The smallest step of at least `wanted` and at least 1 that reads round: 1, 1.5, 2, 2.5, 3, 4,
// 5, 6 or 8 times a power of ten.
double roundStep(double wanted) {
    if (!(wanted > 1)) return 1;
    const double power = std::pow(10.0, std::floor(std::log10(wanted)));
    for (double m : {1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0})
        if (m * power >= wanted) return std::max(1.0, std::ceil(m * power));
    return std::ceil(wanted);
}

} // namespace

QWidget* qrdChartsRevenueLine(const QList<double>& weeks, const QStringList& weekNames, const QColor& accent,
                              const QColor& fade,
                              const QColor& labels, QWidget* parent, QLineSeries** lineOut,
                              QValueAxis** revenueAxisOut) {
    const int count = int(weeks.size());
    auto* chart = new QChart;
    auto* line = new QLineSeries(chart);
    line->setObjectName(QStringLiteral("weeklyRevenueLine"));
    for (int i = 0; i < count; ++i) line->append(i, weeks.at(i));
    auto* base = new QLineSeries(chart);
    for (int i = 0; i < count; ++i) base->append(i, 0);

    // The area under the line, fading downwards.
    auto* area = new QAreaSeries(line, base);
    QLinearGradient fill(QPointF(0, 0), QPointF(0, 1));
    fill.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor top = accent, bottom = accent;
    top.setAlphaF(0.20);
    bottom.setAlphaF(0.01);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    chart->addSeries(area);

    QLinearGradient stroke(QPointF(0, 0), QPointF(1, 0));
    stroke.setCoordinateMode(QGradient::ObjectBoundingMode);
    stroke.setColorAt(0, accent);
    stroke.setColorAt(1, fade);
    QPen pen(QBrush(stroke), 4);
    pen.setCapStyle(Qt::RoundCap);
    line->setPen(pen);
    line->setPointsVisible(true);
    line->setColor(accent);
    chart->addSeries(line);

    auto* x = new QCategoryAxis(chart);
    x->setObjectName(QStringLiteral("weekAxis"));
    x->setMin(0);
    x->setMax(count - 1);
    x->setStartValue(-1);
    for (int i = 0; i < count; ++i) x->append(i < weekNames.size() ? weekNames.at(i) : QString::number(i + 1), i);
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setGridLineVisible(false);
    x->setLineVisible(false);
    x->setLabelsColor(labels);

    // An explicit range, so that a line that is zero everywhere is still drawn.
    double minY = 0, maxY = 0;
    if (count > 0) {
        const auto [lo, hi] = std::minmax_element(weeks.begin(), weeks.end());
        minY = std::min(0.0, *lo);
        maxY = std::max(0.0, *hi);
    }
    // Room above the highest week, then a span of whole units that the ticks divide evenly, so
    // that no two labels read alike (an empty month read "1, 1, 1, 0, 0").
    constexpr int kTicks = 5;
    minY = std::floor(minY);
    const double highest = maxY + (maxY - minY) * 0.15;
    const double step = roundStep((highest - minY) / (kTicks - 1));
    auto* y = new QValueAxis(chart);
    y->setRange(minY, minY + step * (kTicks - 1));
    y->setLabelFormat(QStringLiteral("%.0f"));
    y->setGridLineVisible(false);
    y->setLineVisible(false);
    y->setLabelsColor(labels);
    y->setTickCount(kTicks);

    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(area), static_cast<QAbstractSeries*>(line)}) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    if (lineOut) *lineOut = line;
    if (revenueAxisOut) *revenueAxisOut = y;
    return bareChartView(chart, parent);
}

QWidget* qrdChartsCashFlowPie(const QrdPieSection* sections, int count, QWidget* parent, QPieSeries** seriesOut) {
    auto* chart = new QChart;
    auto* series = new QPieSeries(chart);
    series->setObjectName(QStringLiteral("cashFlowPie"));
    // Section thickness 35 around an empty centre of radius 40.
    series->setPieSize(0.95);
    series->setHoleSize(0.95 * 40.0 / 75.0);
    QFont small;
    small.setPixelSize(11);
    small.setBold(true);
    for (int i = 0; i < count; ++i) {
        const QrdPieSection& s = sections[i];
        // A negative part cannot be drawn; its share still shows in its label.
        QPieSlice* slice = series->append(QStringLiteral("%1%").arg(s.share), std::max(0.0, s.value));
        slice->setColor(s.color);
        slice->setBorderColor(Qt::white);
        slice->setBorderWidth(4); // the gaps between sections
        slice->setLabelVisible(true);
        slice->setLabelPosition(QPieSlice::LabelInsideNormal);
        slice->setLabelColor(Qt::white);
        slice->setLabelFont(small);
    }
    chart->addSeries(series);
    // A share is written on its section only where the text fits along the middle of the ring;
    // a thin section's label would spill over its neighbours' (the legend carries every share).
    const auto fitLabels = [series, chart, small] {
        const QRectF area = chart->plotArea();
        const double outer = std::min(area.width(), area.height()) / 2.0 * series->pieSize();
        const double middle = outer * (1.0 + series->holeSize() / series->pieSize()) / 2.0;
        const QFontMetricsF metrics(small);
        for (QPieSlice* slice : series->slices()) {
            const double arc = middle * slice->angleSpan() * M_PI / 180.0;
            slice->setLabelVisible(arc >= metrics.horizontalAdvance(slice->label()) + 6.0);
        }
    };
    QObject::connect(chart, &QChart::plotAreaChanged, series, fitLabels);
    fitLabels();
    if (seriesOut) *seriesOut = series;
    return bareChartView(chart, parent);
}
