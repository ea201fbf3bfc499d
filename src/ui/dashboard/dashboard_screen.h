#pragma once

#include "core/json.h"
#include "ui/widgets/clickable_row.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QGridLayout;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;
class QHBoxLayout;

// One menu card of the dashboard: lifts while hovered, shrinks a little while pressed and runs
// its action on a click.
class AnimatedMenuButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLift = 5;
    AnimatedMenuButton(QWidget* content, std::function<void()> onTap, QWidget* parent = nullptr);
    qreal scale() const { return m_scale; }
    bool isHovered() const { return m_isHovered; }
    int lift() const { return m_lift; }
    QWidget* content() const { return m_content; }

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QWidget* m_content;
    std::function<void()> m_onTap;
    qreal m_scale = 1.0;
    bool m_isHovered = false;
    int m_lift = 0;
    QVariantAnimation* m_liftAnimation;
    QVariantAnimation* m_scaleAnimation;
};

// The pending-sync control of the header: the number of waiting records, or with none "Cloud
// Synced" while the server answers, else the connection's state as the side bar says it.
class DashboardSyncControl : public ClickableRow {
    Q_OBJECT
public:
    // pending: the write queue's length when the control was built; live: whether the latest
    // request got an answer; notLive: what the side bar says when not.
    DashboardSyncControl(int pending, int refreshCounter, bool live = true, const QString& notLive = {},
                         QWidget* parent = nullptr);
    int pending() const { return m_pending; }
    void setBusy(bool busy);
    // The connection changed: with nothing waiting, the lower line and the cloud follow it.
    void showConnection(bool live, const QString& notLive);
    bool isBusy() const { return m_busy; }

signals:
    void tapped(int pendingWhenBuilt);

private:
    int m_pending;
    bool m_busy = false;
    bool m_live = true;
    FaIcon* m_icon = nullptr;
    QLabel* m_lower = nullptr;
};

// Beside the sync control while writes the server refused at a replay are kept aside: how many,
// and a click lists them (RefusedEntriesDialog).
class DashboardRefusedControl : public ClickableRow {
    Q_OBJECT
public:
    DashboardRefusedControl(int refused, QWidget* parent = nullptr);
    int refused() const { return m_refused; }

signals:
    void tapped();

private:
    int m_refused;
};

// The home frame's first screen: the shop's header with the sync control, the menu cards that
// the role allows, the month's figures and charts (all roles but staff) and the footer.
class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(std::function<void(int)> onNavigate, QWidget* parent = nullptr);

    struct MenuCard {
        QString title;    // label key
        QString subtitle; // label key
        FaIconData icon;
        QColor accent;
        int screen = -1;  // the home-frame screen it opens; -1 for the pushed screens
    };
    // The cards for a role and permission map, in their order.
    static QList<MenuCard> menuCards(const QString& role, const Json& permissions);

    // {shop_name, shop_address} as stored (each left out when not stored); nullopt when the
    // preferences store cannot be read.
    static std::optional<Json> _fetchShopData();
    void _loadShopImage();
    void _loadUserRole();
    bool _hasAccess(const QString& permission) const;

    QString userRole() const { return m_userRole; }
    const Json& permissions() const { return m_permissions; }
    int refreshCounter() const { return m_refreshCounter; }
    QString shopImage() const { return m_shopImage; }
    bool isSyncRunning() const { return m_syncRunning; }
    QList<MenuCard> shownCards() const { return m_cards; }
    int gridColumns() const { return m_columns; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QCoro::Task<> onSyncTapped(int pendingWhenBuilt);
    QCoro::Task<> showRefused();
    void build();
    void buildHeader();
    void buildSyncControl();
    void buildCards();
    void layoutCards(bool force);
    void buildFigures();
    void openCard(const MenuCard& card);
    QWidget* _buildMenuCard(const MenuCard& card);

    std::function<void(int)> m_onNavigate;
    QString m_userRole = QStringLiteral("staff");
    Json m_permissions = Json::object();
    std::optional<Json> m_shopData;
    QString m_shopImage;
    int m_refreshCounter = 0;
    bool m_syncRunning = false;
    QList<MenuCard> m_cards;
    int m_columns = 0;
    int m_lastCardsWidth = -1;

    QPixmap m_background;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerLayout = nullptr;
    QWidget* m_logoHolder = nullptr;
    QPointer<DashboardSyncControl> m_sync;
    QPointer<DashboardRefusedControl> m_refused;
    QHBoxLayout* m_syncSlot = nullptr;
    QWidget* m_cardsHost = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<QWidget*> m_cardWidgets;
    QVBoxLayout* m_figuresSlot = nullptr;
    QWidget* m_scrollContent = nullptr;
};
