#pragma once

#include "core/json.h"

#include <QColor>
#include <QCoroTask>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QVBoxLayout;
class QPushButton;

// Stock Control (home entry 5): the shop's stock as money and counts, and the way into every
// stock screen, the vendors and the stock financial report. The figures load when the screen is
// made and on refresh; nothing reloads when a pushed screen closes.
class StockManagementScreen : public QWidget {
    Q_OBJECT
public:
    // Where the figures come from: StockAnalyticsService::fetchStockStats() for all time unless
    // another source is given.
    using StatsLoader = std::function<QCoro::Task<Json>()>;
    explicit StockManagementScreen(StatsLoader loader = {}, QWidget* parent = nullptr);

    // The money text of one figure: "---" without a value; else the currency symbol, a blank and
    // the amount (a number, or a text read as one, else 0) in whole units grouped "#,##0".
    static QString _money(const Json* value);

    // Runs a load of the figures (also the refresh button's action).
    QCoro::Task<> _loadStats();

    bool isLoading() const { return m_isLoading; }
    const std::optional<Json>& stats() const { return m_stats; }
    // Columns of the action grid now shown.
    int gridColumns() const { return m_columns; }

signals:
    // A load ended (its figures shown, or its failure logged).
    void statsLoaded();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct ActionCard {
        const char* title;    // label key
        const char* subtitle; // label key
        char32_t glyph;
        QColor accent;
        const char* name; // object name stem
        std::function<QWidget*()> add;
        std::function<QWidget*()> view;
    };

    void buildHeader(QVBoxLayout* col);
    void buildFigures();
    QWidget* _buildStatCard(const QString& labelKey, const QString& value, char32_t glyph, const QColor& accent,
                            const QString& name);
    QWidget* _buildAlertCard(const QString& labelKey, const QString& value);
    QWidget* _buildMiniStat(const QString& labelKey, const QString& value, char32_t glyph, const QString& name);
    QWidget* _buildActionCard(const ActionCard& card);
    void layoutGrid();
    void open(const std::function<QWidget*()>& build);
    QString figureCount(const char* key) const;

    StatsLoader m_loader;
    std::optional<Json> m_stats;
    // Why the figures could not be loaded (shown in their place); empty once they are.
    QString m_notLoaded;
    bool m_isLoading = true;
    QPixmap m_background;
    QWidget* m_figures = nullptr;
    QVBoxLayout* m_figuresLayout = nullptr;
    QWidget* m_gridHost = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_cards;
    int m_columns = 0;
};
