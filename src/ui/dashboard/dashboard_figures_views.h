#pragma once

#include "core/json.h"
#include "services/dashboard_figures.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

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
    // The figures shown; null while loading or when they could not be loaded.
    const Json& figures() const { return m_figures; }
    // Why the figures could not be loaded; nothing while loading or once they are shown.
    const std::optional<NotLoaded>& notLoaded() const { return m_notLoaded; }

    // One figure card; badgeText empty: no badge.
    static QWidget* _buildStatCard(const QColor& accent, const FaIconData& icon, const QString& subtitle,
                                   const QString& title, const QString& value, const QString& badgeText = {});

signals:
    void loaded();
    // The figures could not be loaded and the shop asked to try again.
    void retryRequested();

private:
    QCoro::Task<> load();
    void build();
    bool m_loading = true;
    bool m_canRetry = false;
    Json m_figures;
    std::optional<NotLoaded> m_notLoaded;
    QHBoxLayout* m_layout = nullptr;
};

// The four-week revenue line and the cash-flow pie with its legend.
class DashboardChartsView : public QWidget {
    Q_OBJECT
public:
    explicit DashboardChartsView(QWidget* parent = nullptr);
    bool isLoading() const { return m_loading; }
    const Json& figures() const { return m_figures; }
    const std::optional<NotLoaded>& notLoaded() const { return m_notLoaded; }
    dashboard::CashFlowPie pie() const { return m_pie; }
    QLineSeries* lineSeries() const { return m_line; }
    QPieSeries* pieSeries() const { return m_pieSeries; }
    QValueAxis* revenueAxis() const { return m_yAxis; }

    static QWidget* _buildLegendItem(const QString& label, const QColor& color, std::optional<int> share);

signals:
    void loaded();

private:
    QCoro::Task<> load();
    void build();
    QWidget* buildLineCard();
    QWidget* buildPieCard();
    bool m_loading = true;
    Json m_figures;
    std::optional<NotLoaded> m_notLoaded;
    dashboard::CashFlowPie m_pie;
    QLineSeries* m_line = nullptr;
    QPieSeries* m_pieSeries = nullptr;
    QValueAxis* m_yAxis = nullptr;
    QHBoxLayout* m_layout = nullptr;
};
