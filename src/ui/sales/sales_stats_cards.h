#pragma once

#include "core/api_service.h"
#include "services/sales_desk.h"

#include <QCoroTask>
#include <QDateTime>
#include <QWidget>
#include <optional>

class QLabel;
class QGridLayout;
class QHBoxLayout;

// The band of money figures and counts over the sales list: four cards (amount sold, cash in,
// cash out, net cash in hand) and a strip of three counts, for the screen's range (all time
// without a start). It loads when it is made and whenever the range changes; the sales screen
// makes it anew after every load of the list.
class SalesStatsCards : public QWidget {
    Q_OBJECT
public:
    SalesStatsCards(std::optional<QDateTime> from, std::optional<QDateTime> to, QWidget* parent = nullptr);

    void setRange(std::optional<QDateTime> from, std::optional<QDateTime> to);
    const salesdesk::SalesFigures& figures() const { return m_figures; }
    // Whether the figures shown are the loaded ones; why not, when they could not be loaded.
    bool isLoaded() const { return m_state == State::Loaded; }
    const std::optional<NotLoaded>& notLoaded() const { return m_notLoaded; }
    QLabel* notice() const { return m_notice; }
    QCoro::Task<> _fetchExecutiveStats();

    QLabel* titleLabel() const { return m_title; }
    // The value text of a card, 0 to 3.
    QLabel* cardValue(int index) const;
    QWidget* card(int index) const;
    QLabel* countLine(int index) const;

signals:
    void loaded();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* _buildFinancialCard(const QColor& accent, const QColor& background, const QString& glyph, const QString& caption,
                                 QLabel** value, bool isHighlight = false);
    QLabel* _buildMiniPerformanceMetric(const QColor& colour, const QString& glyph);
    void redraw();
    void fitValues();

    std::optional<QDateTime> m_from, m_to;
    enum class State { Loading, Loaded, NotLoaded };
    salesdesk::SalesFigures m_figures;
    State m_state = State::Loading;
    std::optional<NotLoaded> m_notLoaded;
    QLabel* m_title = nullptr;
    QLabel* m_notice = nullptr;
    QWidget* m_cards[4] = {};
    QLabel* m_values[4] = {};
    QLabel* m_counts[3] = {};
    quint64 m_generation = 0;
};
