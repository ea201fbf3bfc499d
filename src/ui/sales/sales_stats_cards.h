#pragma once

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
    salesdesk::SalesFigures m_figures;
    QLabel* m_title = nullptr;
    QWidget* m_cards[4] = {};
    QLabel* m_values[4] = {};
    QLabel* m_counts[3] = {};
    quint64 m_generation = 0;
};
