#include "ui/sales/sales_stats_cards.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/currency_provider.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/soft_shadow.h"
#include "ui/widgets/styled_label.h"

#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

QString statsCardRgba(const QColor& c, double alpha) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

struct CardLook {
    const char* key;
    QColor accent, background;
    QChar glyph;
};

constexpr int kMinCardWidth = 120;

} // namespace

SalesStatsCards::SalesStatsCards(std::optional<QDateTime> from, std::optional<QDateTime> to, QWidget* parent)
    : QWidget(parent), m_from(std::move(from)), m_to(std::move(to)) {
    setObjectName(QStringLiteral("salesStatsCards"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 12, 16, 8);
    col->setSpacing(10);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(FaIconData{0xf201}, 16, QColor(0x1e, 0x29, 0x3b), this));
    m_title = styledLabel(QString(), 15, true, QColor(0x1e, 0x29, 0x3b), this);
    m_title->setObjectName(QStringLiteral("figuresTitle"));
    titleRow->addWidget(m_title, 1);
    col->addLayout(titleRow);
    m_notice = styledLabel(QString(), 13, true, QColor(0xB4, 0x53, 0x09), this);
    m_notice->setObjectName(QStringLiteral("figuresNotLoaded"));
    m_notice->setWordWrap(true);
    m_notice->hide();
    col->addWidget(m_notice);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(16);
    const CardLook looks[4] = {
        {"total_sales_amount_sold", QColor(0xE6, 0x51, 0x00), QColor(0xFF, 0xF3, 0xE0), QChar(0xf290)},
        {"total_revenue_cash_in", QColor(0x2E, 0x7D, 0x32), QColor(0xE8, 0xF5, 0xE9), QChar(0xf063)},
        {"total_expenses_cash_out", QColor(0xC6, 0x28, 0x28), QColor(0xFF, 0xEB, 0xEE), QChar(0xf062)},
        {"net_cash_in_hand", QColor(0x15, 0x65, 0xC0), QColor(0xE3, 0xF2, 0xFD), QChar(0xf0d6)},
    };
    for (int i = 0; i < 4; ++i) {
        m_cards[i] = _buildFinancialCard(looks[i].accent, looks[i].background, QString(looks[i].glyph), trKey(looks[i].key),
                                         &m_values[i], i == 3);
        m_cards[i]->setObjectName(QStringLiteral("figureCard%1").arg(i));
        // The four share the row; a card's width follows the row's, never the other way round.
        m_cards[i]->setMinimumWidth(kMinCardWidth);
        cards->addWidget(m_cards[i], 1);
    }
    col->addLayout(cards);

    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("countStrip"));
    strip->setAttribute(Qt::WA_StyledBackground);
    strip->setStyleSheet(QStringLiteral("#countStrip { background: #F1F5F9; border-radius: 10px; }"));
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(16, 8, 16, 8);
    const QColor stripColours[3] = {QColor(0x3F, 0x51, 0xB5), QColor(0x8E, 0x24, 0xAA), QColor(0x00, 0x89, 0x7B)};
    const QChar stripGlyphs[3] = {QChar(0xf291), QChar(0xf06e), QChar(0xf1b2)};
    for (int i = 0; i < 3; ++i) {
        m_counts[i] = _buildMiniPerformanceMetric(stripColours[i], QString(stripGlyphs[i]));
        m_counts[i]->setObjectName(QStringLiteral("countLine%1").arg(i));
        stripRow->addWidget(m_counts[i], 1, Qt::AlignCenter);
    }
    col->addWidget(strip);

    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] { redraw(); });
    onLanguageChanged(this, [this] { redraw(); });
    redraw();
    _fetchExecutiveStats();
}

QWidget* SalesStatsCards::_buildFinancialCard(const QColor& accent, const QColor& background, const QString& glyph,
                                              const QString& caption, QLabel** value, bool isHighlight) {
    auto* card = new QWidget(this);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedHeight(115);
    card->setProperty("accent", accent.name());
    card->setProperty("highlight", isHighlight);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 12);
    auto* top = new QHBoxLayout;
    auto* mark = new QLabel(card);
    mark->setObjectName(QStringLiteral("cardMark"));
    mark->setFixedSize(32, 32);
    mark->setAlignment(Qt::AlignCenter);
    mark->setFont(QFont(FaIcon::fontFamily(), 13));
    mark->setText(glyph);
    top->addWidget(mark);
    QLabel* cap = styledLabel(caption, 11, true, QColor(0x64, 0x74, 0x8B), card);
    cap->setObjectName(QStringLiteral("cardCaption"));
    cap->setWordWrap(true);
    top->addWidget(cap, 1);
    col->addLayout(top);
    *value = styledLabel(QString(), 20, true, QColor(0x11, 0x18, 0x27), card);
    (*value)->setObjectName(QStringLiteral("cardValue"));
    readingdir::keepAtReadingStart(*value);
    col->addWidget(*value);
    // The shadow is painted beneath the card by this widget (paintEvent).
    card->setProperty("shadow", isHighlight ? withAlpha(accent, 0.25) : QColor(0, 0, 0, 20));
    Q_UNUSED(background);
    return card;
}

QLabel* SalesStatsCards::_buildMiniPerformanceMetric(const QColor& colour, const QString& glyph) {
    auto* l = new QLabel(this);
    l->setTextFormat(Qt::RichText);
    l->setProperty("colour", colour.name());
    l->setProperty("glyph", glyph);
    return l;
}

void SalesStatsCards::paintEvent(QPaintEvent* e) {
    QWidget::paintEvent(e);
    QPainter p(this);
    for (int i = 0; i < 4; ++i) {
        const bool highlight = m_cards[i]->property("highlight").toBool();
        softshadow::paint(p, m_cards[i]->geometry(), 14, highlight ? 9 : 4, QPointF(0, highlight ? 4 : 2),
                          m_cards[i]->property("shadow").value<QColor>());
    }
}

QLabel* SalesStatsCards::cardValue(int index) const { return index >= 0 && index < 4 ? m_values[index] : nullptr; }
QWidget* SalesStatsCards::card(int index) const { return index >= 0 && index < 4 ? m_cards[index] : nullptr; }
QLabel* SalesStatsCards::countLine(int index) const { return index >= 0 && index < 3 ? m_counts[index] : nullptr; }

void SalesStatsCards::redraw() {
    m_title->setText(salesdesk::figuresTitle(m_from, m_to, seams::clock().now().date()));
    const QString currency = CurrencyProvider::instance().currency();
    const double values[4] = {m_figures.totalAmountSold, m_figures.totalRevenue, m_figures.totalExpenses,
                              m_figures.netCashInHand};
    // Figures not loaded (yet) are not zeros: the cards show a dash, and the notice says why.
    const bool shown = m_state == State::Loaded;
    m_notice->setVisible(m_state == State::NotLoaded);
    m_notice->setText(m_notLoaded ? m_notLoaded->text() : QString());
    for (int i = 0; i < 4; ++i) {
        QColor accent(m_cards[i]->property("accent").toString());
        QColor background;
        switch (i) {
        case 0: background = QColor(0xFF, 0xF3, 0xE0); break;
        case 1: background = QColor(0xE8, 0xF5, 0xE9); break;
        case 2: background = QColor(0xFF, 0xEB, 0xEE); break;
        default:
            // Below 0 the net cash turns amber.
            accent = values[3] < 0 ? QColor(0xFF, 0x6F, 0x00) : QColor(0x15, 0x65, 0xC0);
            background = values[3] < 0 ? QColor(0xFF, 0xF8, 0xE1) : QColor(0xE3, 0xF2, 0xFD);
            break;
        }
        const bool highlight = i == 3;
        m_cards[i]->setProperty("shownAccent", accent.name());
        m_cards[i]->setStyleSheet(QStringLiteral("#%1 { background: white; border: %2px solid %3; border-radius: 14px; }")
                                      .arg(m_cards[i]->objectName())
                                      .arg(highlight ? 2 : 1)
                                      .arg(highlight ? statsCardRgba(accent, 0.5) : QStringLiteral("#E5E7EB")));
        auto* mark = m_cards[i]->findChild<QLabel*>(QStringLiteral("cardMark"));
        mark->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 8px;").arg(accent.name(), background.name()));
        m_values[i]->setText(shown ? currency + QLatin1Char(' ') + salesdesk::groupedMoney(values[i]) : QStringLiteral("—"));
        m_values[i]->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                       .arg(highlight ? accent.name() : QStringLiteral("#111827")));
        if (highlight) m_cards[i]->setProperty("shadow", withAlpha(accent, 0.25));
    }
    const char* keys[3] = {"total_orders_count", "prescriptions_count", "product_sales_repairs_count"};
    const qint64 counts[3] = {m_figures.totalSalesCount, m_figures.prescriptions,
                              m_figures.totalSalesCount - m_figures.prescriptions};
    for (int i = 0; i < 3; ++i) {
        QColor c(m_counts[i]->property("colour").toString());
        const QString glyph = m_counts[i]->property("glyph").toString();
        m_counts[i]->setProperty("plainText", trKey(keys[i], {{QStringLiteral("count"), shown ? salesdesk::groupedCount(counts[i])
                                                                                                  : QStringLiteral("—")}}));
        m_counts[i]->setText(QStringLiteral("<span style=\"font-family:'%1'; color:%2;\">%3</span>&nbsp;&nbsp;"
                                            "<span style=\"color:#334155; font-weight:600;\">%4</span>")
                                 .arg(FaIcon::fontFamily(), statsCardRgba(c, 0.7), glyph,
                                      m_counts[i]->property("plainText").toString().toHtmlEscaped()));
    }
    fitValues();
    update(); // the cards' shadows
}

void SalesStatsCards::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitValues();
}

void SalesStatsCards::fitValues() {
    const int available = width() - 32;
    const int cardWidth = std::max(kMinCardWidth, (available - 48) / 4);
    for (int i = 0; i < 4; ++i) {
        // The value shrinks to fit its card.
        QFont f = m_values[i]->font();
        int px = 20;
        f.setPixelSize(px);
        while (px > 9 && QFontMetrics(f).horizontalAdvance(m_values[i]->text()) > cardWidth - 28) {
            f.setPixelSize(--px);
        }
        m_values[i]->setFont(f);
    }
}

void SalesStatsCards::setRange(std::optional<QDateTime> from, std::optional<QDateTime> to) {
    if (from == m_from && to == m_to) return;
    m_from = std::move(from);
    m_to = std::move(to);
    redraw();
    _fetchExecutiveStats();
}

QCoro::Task<> SalesStatsCards::_fetchExecutiveStats() {
    QPointer<SalesStatsCards> self(this);
    const quint64 generation = ++m_generation;
    m_state = State::Loading;
    m_notLoaded.reset();
    redraw();
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (userId.isEmpty()) {
        m_notLoaded = NotLoaded::failed(trKey("no_shop_signed_in"));
        m_state = State::NotLoaded;
        redraw();
        co_return;
    }
    auto request = ApiService::instance().get(ApiService::instance().baseUrl() + QStringLiteral("/api/sales/stats"),
                                              salesdesk::statsQuery(userId, m_from, m_to));
    const ApiResponse r = co_await std::move(request);
    // A newer range asked again meanwhile: its answer counts, not this one.
    if (!self || generation != m_generation) co_return;
    m_notLoaded = r.notLoaded();
    if (!m_notLoaded && !r.data.is_object()) m_notLoaded = NotLoaded::failed(QStringLiteral("the answer is not an object"));
    if (m_notLoaded) {
        logLine(lcUi, QStringLiteral("Executive Stats Error: ") + (m_notLoaded->reason.isEmpty() ? m_notLoaded->text() : m_notLoaded->reason));
        m_state = State::NotLoaded;
        redraw();
        emit loaded();
        co_return;
    }
    m_figures = salesdesk::SalesFigures::fromJson(r.data);
    m_state = State::Loaded;
    redraw();
    emit loaded();
}
