#pragma once

#include "core/json.h"
#include "services/dashboard_figures.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QWidget>

class QChartView;
class QLineSeries;
class QPieSeries;
class QValueAxis;
class QCategoryAxis;
class QHBoxLayout;
class QVBoxLayout;

// Both views load the figures themselves when they are made, so each new one sends its own
// request; the dashboard makes new ones after every replay of the write queue.

// The four figure cards: month's revenue, new customers, outstanding money, store expenses.
class DashboardStatsRow : public QWidget {
    Q_OBJECT
public:
    explicit DashboardStatsRow(QWidget* parent = nullptr);
    bool isLoading() const { return m_loading; }
    const Json& figures() const { return m_figures; }

    // One figure card; badgeText empty: no badge.
    static QWidget* _buildStatCard(const QColor& accent, const FaIconData& icon, const QString& subtitle,
                                   const QString& title, const QString& value, const QString& badgeText = {});

signals:
    void loaded();

private:
    QCoro::Task<> load();
    void build();
    bool m_loading = true;
    Json m_figures;
    QHBoxLayout* m_layout = nullptr;
};

// The four-week revenue line and the cash-flow pie with its legend.
class DashboardChartsView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardChartsView(QWidget* parent = nullptr);
    bool isLoading() const { return m_loading; }
    const Json& figures() const { return m_figures; }
    dashboard::CashFlowPie pie() const { return m_pie; }
    QLineSeries* lineSeries() const { return m_line; }
    QPieSeries* pieSeries() const { return m_pieSeries; }
    QValueAxis* revenueAxis() const { return m_yAxis; }

    static QWidget* _buildLegendItem(const QString& label, const QColor& color);

signals:
    void loaded();

private:
    QCoro::Task<> load();
    void build();
    QWidget* buildLineCard();
    QWidget* buildPieCard();
    bool m_loading = true;
    Json m_figures;
    dashboard::CashFlowPie m_pie;
    QLineSeries* m_line = nullptr;
    QPieSeries* m_pieSeries = nullptr;
    QValueAxis* m_yAxis = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
