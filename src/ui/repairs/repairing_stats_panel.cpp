#include "ui/repairs/repairing_stats_panel.h"

#include "core/localization.h"
#include "core/seams.h"
#include "services/currency_provider.h"
#include "services/repairing_service.h"
#include "ui/shell/auth_widgets.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/styled_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kRepairStatsRed(0xD3, 0x2F, 0x2F);
const QColor kRedLight(0xEF, 0x53, 0x50);
const QColor kRepairStatsOrange(0xFF, 0x57, 0x22);
const QColor kOrangeLight(0xFF, 0xB7, 0x4D);
constexpr FaIconData kPeople{0xf0c0};
constexpr FaIconData kHistory{0xf1da};
constexpr FaIconData kInfo{0xf05a};

// One figure: its icon in a white circle, the value in large white type, the title below, on a
// two-colour gradient with a large faint copy of the icon in the top right corner.
class StatTile : public QWidget {
public:
    StatTile(const QString& title, const QString& value, FaIconData icon, const QColor& accent, const QColor& from,
             const QColor& to, QWidget* parent = nullptr)
        : QWidget(parent), m_icon(icon), m_from(from), m_to(to) {
        setMinimumHeight(128);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(14, 14, 14, 14);
        col->setSpacing(6);
        auto* circle = new QLabel(this);
        circle->setFixedSize(38, 38);
        circle->setAlignment(Qt::AlignCenter);
        circle->setPixmap(FaIcon::toIcon(icon, 18, accent).pixmap(18, 18));
        circle->setStyleSheet(QStringLiteral("background:white; border-radius:19px;"));
        col->addWidget(circle);
        m_value = styledLabel(value, 22, true, Qt::white, this);
        m_value->setObjectName(QStringLiteral("statValue"));
        m_value->setWordWrap(true);
        readingdir::keepAtReadingStart(m_value);
        col->addWidget(m_value);
        auto* caption = styledLabel(title, 12, false, QColor(255, 255, 255, 230), this);
        caption->setObjectName(QStringLiteral("statTitle"));
        caption->setWordWrap(true);
        col->addWidget(caption);
        col->addStretch(1);
    }
    QString value() const { return m_value->text(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topLeft(), rect().bottomRight());
        g.setColorAt(0, m_from);
        g.setColorAt(1, m_to);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        p.fillPath(path, g);
        p.setClipPath(path);
        const QPixmap faint = FaIcon::toIcon(m_icon, 64, QColor(255, 255, 255, 46)).pixmap(64, 64);
        const int x = layoutDirection() == Qt::RightToLeft ? -8 : width() - 56;
        p.drawPixmap(x, -8, faint);
    }

private:
    FaIconData m_icon;
    QColor m_from, m_to;
    QLabel* m_value = nullptr;
};

QString escaped(const QString& s) { return s.toHtmlEscaped(); }

// The recent jobs: a white card with a heading and one tinted row per job.
QWidget* recentEntriesBox(const std::vector<Json>& recent, const QColor& accent, const QString& symbol,
                          const QString& notLoaded) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("recentEntriesBox"));
    card->setStyleSheet(QStringLiteral("#recentEntriesBox { background:white; border-radius:14px; }"));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(14, 12, 14, 14);
    col->setSpacing(8);
    auto* heading = new QHBoxLayout;
    heading->addWidget(new FaIcon(kHistory, 15, accent, card));
    auto* title = styledLabel(trKey("recent_entries"), 15, true, accent, card);
    title->setObjectName(QStringLiteral("recentEntriesTitle"));
    heading->addWidget(title, 1);
    col->addLayout(heading);

    if (recent.empty()) {
        auto* none = new QHBoxLayout;
        none->addWidget(new FaIcon(kInfo, 14, QColor(0x9e, 0x9e, 0x9e), card));
        // Entries that could not be loaded say so, apart from a day without entries.
        auto* text = notLoaded.isEmpty() ? styledLabel(trKey("no_recent_entries_found"), 13, false, QColor(0x75, 0x75, 0x75), card)
                                         : styledLabel(notLoaded, 13, true, QColor(0xB4, 0x53, 0x09), card);
        text->setObjectName(notLoaded.isEmpty() ? QStringLiteral("noRecentEntries") : QStringLiteral("recentNotLoaded"));
        text->setWordWrap(true);
        none->addWidget(text, 1);
        col->addLayout(none);
        return card;
    }
    const QDate today = seams::clock().now().date();
    QColor tint = accent;
    tint.setAlpha(20);
    for (const Json& job : recent) {
        auto* row = new QFrame(card);
        row->setObjectName(QStringLiteral("recentEntry"));
        row->setStyleSheet(QStringLiteral("#recentEntry { background:rgba(%1,%2,%3,%4); border-radius:10px; }")
                               .arg(tint.red())
                               .arg(tint.green())
                               .arg(tint.blue())
                               .arg(tint.alpha()));
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(10, 8, 10, 8);
        rl->setSpacing(10);
        rl->addWidget(new FaIcon(fa::checkCircle, 16, accent, row), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        const QString name = json::has(job, "name") ? json::text(job, "name") : QStringLiteral("No Name");
        auto* nameLabel = styledLabel(name, 14, true, QColor(0x21, 0x21, 0x21), row);
        nameLabel->setObjectName(QStringLiteral("recentName"));
        nameLabel->setWordWrap(true);
        readingdir::keepAtReadingStart(nameLabel);
        lines->addWidget(nameLabel);
        const QString serial = json::has(job, "serial") ? json::text(job, "serial") : QStringLiteral("-");
        auto* serialLabel = new QLabel(row);
        serialLabel->setObjectName(QStringLiteral("recentSerial"));
        serialLabel->setTextFormat(Qt::RichText);
        serialLabel->setText(QStringLiteral("<span style=\"color:%1; font-weight:600;\">%2: </span>%3")
                                 .arg(accent.name(), escaped(trKey("inv")), escaped(serial)));
        serialLabel->setStyleSheet(QStringLiteral("color:#424242; font-size:12px; background:transparent;"));
        lines->addWidget(serialLabel);
        const QString total = json::has(job, "total_amount") ? json::text(job, "total_amount") : QStringLiteral("0");
        const QString sep = QStringLiteral("   |   ");
        auto* details = styledLabel(repair::recentDate(job, "date", today) + sep + trKey("delivery") + QStringLiteral(": ") +
                                        repair::recentDate(job, "due_date", today) + sep + trKey("table_amount") +
                                        QStringLiteral(": ") + readingdir::unbroken(total + QLatin1Char(' ') + symbol),
                                    11, false, QColor(0x61, 0x61, 0x61), row);
        details->setObjectName(QStringLiteral("recentDetails"));
        details->setWordWrap(true);
        lines->addWidget(details);
        rl->addLayout(lines, 1);
        col->addWidget(row);
    }
    return card;
}

} // namespace

RepairingStatsPanel::RepairingStatsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("repairingStatsPanel"));
    m_stack = new QStackedLayout(this);
    auto* loading = new QWidget(this);
    auto* ll = new QVBoxLayout(loading);
    auto* ring = new authui::BusyRing(36, loading);
    ring->setColor(kRepairStatsRed);
    ring->setObjectName(QStringLiteral("statsLoading"));
    ll->addStretch(1);
    ll->addWidget(ring, 0, Qt::AlignCenter);
    ll->addStretch(1);
    m_stack->addWidget(loading);
    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(12, 12, 12, 12);
    m_contentLayout->setSpacing(12);
    m_stack->addWidget(m_content);
    // The figures stay; the symbol beside them follows the shop's currency.
    connect(&CurrencyProvider::instance(), &CurrencyProvider::currencyChanged, this, [this] {
        if (m_stats) build();
    });
    onLanguageChanged(this, [this] {
        if (m_stats) build();
    });
}

void RepairingStatsPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_started) return;
    m_started = true;
    _fetchStats();
}

QCoro::Task<> RepairingStatsPanel::_fetchStats() {
    QPointer<RepairingStatsPanel> self(this);
    auto reading = RepairingService::fetchStats();
    repair::Stats stats = co_await std::move(reading);
    if (!self) co_return;
    m_stats = std::move(stats);
    build();
    m_stack->setCurrentWidget(m_content);
    emit loaded();
}

void RepairingStatsPanel::build() {
    clearLayout(m_contentLayout);
    const QString symbol = CurrencyProvider::instance().currency();
    // Each piece is one widget, so that clearLayout takes all of it when the panel is rebuilt.
    auto* tilesRow = new QWidget(m_content);
    auto* tiles = new QHBoxLayout(tilesRow);
    tiles->setContentsMargins(0, 0, 0, 0);
    tiles->setSpacing(10);
    const bool loaded = m_stats->notLoaded.isEmpty();
    const QString dash = QStringLiteral("—");
    auto* count = new StatTile(trKey("todays_customers"), loaded ? QString::number(m_stats->todayCount) : dash, kPeople, kRepairStatsRed,
                               kRepairStatsRed, kRedLight, tilesRow);
    count->setObjectName(QStringLiteral("todayCountTile"));
    auto* amount = new StatTile(trKey("todays_amount"), loaded ? readingdir::unbroken(repair::groupedAmount(m_stats->todayAmount) + QLatin1Char(' ') + symbol) : dash,
                                fa::money, kRepairStatsOrange, kRepairStatsOrange, kOrangeLight, tilesRow);
    amount->setObjectName(QStringLiteral("todayAmountTile"));
    tiles->addWidget(count, 1);
    tiles->addWidget(amount, 1);
    m_contentLayout->addWidget(tilesRow);
    auto* box = recentEntriesBox(m_stats->recent, kRepairStatsRed, symbol, m_stats->notLoaded);
    box->setParent(m_content);
    m_contentLayout->addWidget(box);
    m_contentLayout->addStretch(1);
}
