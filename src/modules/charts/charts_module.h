#pragma once

// The dashboard's two charts (Qt Charts), built as the module qrd-charts and loaded when the
// dashboard first draws them (ui/dashboard/dashboard_figures_views.cpp). Qt only.

#include <QtGlobal>
#include <QList>
#include <QStringList>
#include <QColor>

class QLineSeries;
class QPieSeries;
class QValueAxis;
class QWidget;

// One section of the cash-flow ring: its value (a negative one is drawn as nothing), the share
// written on it and its colour.
struct QrdPieSection {
    double value;
    int share;
    QColor color;
};

extern "C" {
// The weekly revenue line (one point a week, named by `weekNames`: "Week 1" …) with the area
// under it fading in `accent`, stroked from `accent` to `fade`, axis labels in `labels`, in a bare
// chart view (no background, legend or frame). The revenue axis counts in whole units, each label
// a different number. The line and the revenue axis are given back for the caller.
Q_DECL_EXPORT QWidget* qrdChartsRevenueLine(const QList<double>& weeks, const QStringList& weekNames,
                                            const QColor& accent, const QColor& fade,
                                            const QColor& labels, QWidget* parent, QLineSeries** line,
                                            QValueAxis** revenueAxis);
// The cash-flow ring of `count` sections with their shares written on them, in a bare chart
// view. The series is given back for the caller.
Q_DECL_EXPORT QWidget* qrdChartsCashFlowPie(const QrdPieSection* sections, int count, QWidget* parent,
                                            QPieSeries** series);
}
