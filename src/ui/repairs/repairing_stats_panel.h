#pragma once

#include "models/repair_order.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

// The repair figures beside (or below) the repair form: today's jobs and their amount as two
// tiles, and the recent jobs. Read once, when the panel is first shown; a new panel reads again.
class RepairingStatsPanel : public QWidget {
    Q_OBJECT
public:
    explicit RepairingStatsPanel(QWidget* parent = nullptr);

    bool isLoading() const { return !m_stats.has_value(); }
    const std::optional<repair::Stats>& stats() const { return m_stats; }

signals:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _fetchStats();
    void build();

    std::optional<repair::Stats> m_stats;
    bool m_started = false;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
};
