#pragma once

#include "core/seam_timers.h"
#include "core/json.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class GlobalZoomWrapper;
class QVariantAnimation;
class QVBoxLayout;
class QFrame;
class QLabel;

// The frame around the working screens once a session exists: a side bar with the menu that
// the account's role and permissions allow, and a content area with one screen at a time,
// chosen by number. Every build of the frame (choosing an entry, collapsing or expanding the
// side bar, changing the language) creates the shown screen anew.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    struct MenuEntry {
        int id = 0;
        QString title; // label key
        FaIconData icon;
    };

    static constexpr int kExpandedWidth = 260;
    static constexpr int kCollapsedWidth = 90;

    // shopName: shown until the stored one is read (may be empty).
    explicit HomeScreen(const QString& shopName, QWidget* parent = nullptr);
    ~HomeScreen() override;

    // The menu for a role and a permission map.
    static QList<MenuEntry> _buildMenu(const QString& role, const Json& permissions);
    // Whether the role, with the permission map, may open the entry behind permission.
    static bool hasAccess(const QString& role, const Json& permissions, const QString& permission);

    void _loadUserRoleAndMenu();
    void _onMenuTapped(int position);
    // The dashboard's callback: shows the menu entry with that screen number, if there is one.
    void onNavigate(int number);
    // Asks for confirmation, then wipes the local store, signs out and returns to "/sign-in".
    QCoro::Task<> _showLogoutDialog();
    void setCollapsed(bool collapsed);
    void openSupportChat();
    // The shop profile was saved: the side bar shows the stored name from now on.
    void shopDetailsChanged();

    // State, for the frame's users and tests.
    QString role() const { return m_role; }
    QString shopName() const { return m_shopName; }
    const Json& permissions() const { return m_permissions; }
    const QList<MenuEntry>& menu() const { return m_menu; }
    int selectedPosition() const { return m_selected; }
    int shownNumber() const;
    bool isSwitching() const { return m_switching; }
    bool isCollapsed() const { return m_collapsed; }
    QWidget* contentScreen() const { return m_screen; }
    // How many times the shown screen has been created.
    int screenBuilds() const { return m_screenBuilds; }
    GlobalZoomWrapper* zoom() const { return m_zoom; }
    QWidget* sidebar() const;

signals:
    // After each build of the frame.
    void built();

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* _buildScreen(int number);
    QString currentShopName() const;
    void build();
    void buildSidebar();
    void showReachability();
    void buildContent();

    QString m_argShopName;
    int m_selected = 0;
    bool m_collapsed = false;
    QString m_shopName = QStringLiteral("Quorvel Ridadi");
    bool m_switching = false;
    // The waits of menu taps (each tap lands once its own wait ends).
    std::vector<std::unique_ptr<seams::Timer>> m_switchTimers;
    QString m_role = QStringLiteral("owner");
    Json m_permissions = Json::object();
    QList<MenuEntry> m_menu;

    bool m_updateCheckStarted = false;
    int m_screenBuilds = 0;
    GlobalZoomWrapper* m_zoom = nullptr;
    QFrame* m_sidebarFrame = nullptr;
    QWidget* m_sidebarContent = nullptr;
    QPointer<QLabel> m_workspaceStatus;
    QWidget* m_contentHost = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QPointer<QWidget> m_screen;
    QVariantAnimation* m_widthAnimation = nullptr;
};
