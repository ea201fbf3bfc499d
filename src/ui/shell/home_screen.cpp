/*
 * Builds the main window frame shown after sign-in: a side bar with the menu, and beside it the
 * screen of the chosen entry. The stored role and permissions are turned into a list of menu
 * entries, and build() draws both halves from that list and the selected position. A tap or a
 * screen's own request to navigate goes through a short waiting view before the new screen is
 * made. Two numberings run through the code: an entry's fixed number, which picks its screen, and
 * its position in this user's menu, which is what m_selected holds. Logging out wipes the local
 * data and returns to sign-in.
 */
#include "ui/shell/home_screen.h"
#include "ui/platform/dialog_runner.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/styled_label.h"

#include "core/api_service.h"
#include "core/credentials.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/private_files.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "services/chat_link.h"
#include "services/currency_provider.h"
#include "services/shop_service.h"
#include "services/staff_service.h"
#include "services/staff_permissions.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/session_signout.h"
#include "ui/shell/update_dialog.h"
#include "ui/widgets/clickable_row.h"
#include "ui/widgets/error_dialog.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/language_selector_dropdown.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/widget_host.h"

#include <QCoroSignal>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace std::chrono_literals;

namespace {

const QColor kSidebarText(0xE2, 0xE8, 0xF0);
const QColor kDimmed(0x94, 0xA3, 0xB8);
// The same red is written out as #FF0D00 in the style sheets of the menu marker, the role badge
// and the logout button, so a new accent has to be entered there too.
const QColor kHomeAccent(0xFF, 0x0D, 0x00);

// The permission that opens each of the entries 0 to 5.
const char* const kPermissions[] = {"Dashboard", "Add Customer", "Search Customer",
                                    "Repairing", "POS",          "Stock Control"};
// Indexed by entry number, like kPermissions: the first six line up with the permissions, the last
// two belong to entries 6 and 7, which only owners and admins get. Reordering one table without
// the other would put a wrong icon or permission on an entry.
const FaIconData kIcons[] = {fa::grid,    fa::userPlus, fa::search, fa::wrench,
                             fa::receipt, fa::box,      fa::shop,   fa::network};

// A path reads left to right inside a right-to-left sentence too.
QString leftBehindPath(const QString& path) {
    // U+200E is the left-to-right mark, an invisible character. One stands at either end because a
    // slash or a dot there has no direction of its own and would otherwise take that of the
    // sentence around it.
    const QChar ltrMark(0x200E);
    return ltrMark + QDir::toNativeSeparators(path) + ltrMark;
}

} // namespace

// Makes the lasting parts once: the side bar's frame, the content host, the width animation and
// the zoom wrapper. What lies inside the two halves is replaced on every build, so pointers to
// those inner widgets must not be kept across one.
HomeScreen::HomeScreen(const QString& shopName, QWidget* parent) : QWidget(parent), m_argShopName(shopName) {
    setObjectName(QStringLiteral("homeScreen"));

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("homeBody"));
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_sidebarFrame = new QFrame(body);
    m_sidebarFrame->setObjectName(QStringLiteral("sidebar"));
    m_sidebarFrame->setAttribute(Qt::WA_StyledBackground);
    m_sidebarFrame->setStyleSheet(QStringLiteral("#sidebar { background: #0F172A; }"));
    m_sidebarFrame->setFixedWidth(kExpandedWidth);
    auto* sidebarLayout = new QVBoxLayout(m_sidebarFrame);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_sidebarFrame);

    m_contentHost = new QWidget(body);
    m_contentHost->setObjectName(QStringLiteral("homeContent"));
    m_contentHost->setAttribute(Qt::WA_StyledBackground);
    m_contentHost->setStyleSheet(QStringLiteral("#homeContent { background: #F8FAFC; }"));
    m_contentLayout = new QVBoxLayout(m_contentHost);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_contentHost, 1);

    connect(&ApiService::instance(), &ApiService::reachabilityChanged, this, [this] { showReachability(); });
    // The status text is translated as well as dependent on the connection, so a change of either
    // one writes it again.
    connect(&Localization::instance(), &Localization::languageChanged, this, [this] { showReachability(); });

    m_widthAnimation = new QVariantAnimation(this);
    m_widthAnimation->setDuration(250);
    m_widthAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    // The frame has a fixed width, so each step of the animation sets a new one, and the content,
    // which has the row's only stretch, takes up the difference.
    connect(m_widthAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { m_sidebarFrame->setFixedWidth(v.toInt()); });

    // Side bar and content are zoomed together.
    m_zoom = new GlobalZoomWrapper(body, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_zoom);

    // Has to come last: it ends in build(), which fills the frame and the content layout made
    // above. The first built() is therefore emitted inside the constructor, before a caller can
    // have connected to it.
    _loadUserRoleAndMenu();
}

HomeScreen::~HomeScreen() = default;

QWidget* HomeScreen::sidebar() const {
    return m_sidebarFrame;
}

// Owners and admins pass without a look at the permissions. For another role the permission must
// be present under exactly this name, and its value must count as granted; a missing one means no
// access.
bool HomeScreen::hasAccess(const QString& role, const Json& permissions, const QString& permission) {
    if (role == QLatin1String("owner") || role == QLatin1String("admin")) return true;
    const Json* v = json::member(permissions, permission.toUtf8().constData());
    return v && permissionGranted(*v);
}

// Collects the entries in ascending number, leaving out those not granted, so position and number
// part as soon as one is skipped. A staff member with only "Repairing" and "POS" gets the numbers
// 3 and 4 at positions 0 and 1; an owner gets 0 to 7, where both are equal.
QList<HomeScreen::MenuEntry> HomeScreen::_buildMenu(const QString& role, const Json& permissions) {
    QList<MenuEntry> menu;
    for (int id = 0; id <= 5; ++id)
        if (hasAccess(role, permissions, QString::fromUtf8(kPermissions[id])))
            menu.append(MenuEntry{id, screens::menuTitleKey(id), kIcons[id]});
    if (role == QLatin1String("owner") || role == QLatin1String("admin")) {
        menu.append(MenuEntry{6, screens::menuTitleKey(6), kIcons[6]});
        menu.append(MenuEntry{7, screens::menuTitleKey(7), kIcons[7]});
    }
    // With nothing granted, entry 0 still goes in, so the menu has a row and the content area has
    // a screen to show.
    if (menu.isEmpty()) menu.append(MenuEntry{0, screens::menuTitleKey(0), kIcons[0]});
    return menu;
}

void HomeScreen::_loadUserRoleAndMenu() {
    Preferences& prefs = Preferences::instance();
    m_role = prefs.getString(QLatin1String(prefkeys::accountType)).value_or(QStringLiteral("owner"));
    m_shopName = currentShopName();

    // Starts from an empty object, so that a missing or unreadable permission text grants nothing:
    // a staff role then ends up with the single fallback entry of _buildMenu().
    m_permissions = Json::object();
    const QString stored = prefs.stringOr(QLatin1String(prefkeys::staffPermissions));
    if (!stored.isEmpty()) {
        QString error;
        if (const auto perms = decodeStaffPermissions(stored, &error)) {
            m_permissions = *perms;
            logLine(lcUi, QStringLiteral("🔥 SYSTEM PERMISSIONS ARRAY PARSED SUCCESSFULLY: ") +
                              json::dump(m_permissions));
        } else {
            logLine(lcUi, QStringLiteral("Error decoding permission string nodes: ") + error);
        }
    }
    m_menu = _buildMenu(m_role, m_permissions);
    build();
}

QString HomeScreen::currentShopName() const {
    // The shop details, as the dashboard's header and the printouts read them; the frame's
    // argument, else the product's name, while the profile holds no name.
    const ShopService shop;
    if (shop.hasShopName()) return shop.fetchShopDetails().shopName;
    return m_argShopName.isEmpty() ? QStringLiteral("Quorvel Ridadi") : m_argShopName;
}

// Builds only the side bar again, and only when the name really differs. The screen that reported
// the change stays as it is, with whatever is typed or scrolled in it; build() would replace it.
void HomeScreen::shopDetailsChanged() {
    const QString name = currentShopName();
    if (name == m_shopName) return;
    m_shopName = name;
    buildSidebar();
}

// Turns the selected position into the entry number that the screens are built by. With a menu of
// the numbers 3 and 4 and position 1 selected, this gives 4. The position is held within the list,
// and an empty menu gives 0.
int HomeScreen::shownNumber() const {
    if (m_menu.isEmpty()) return 0;
    return m_menu.at(qBound(0, m_selected, int(m_menu.size()) - 1)).id;
}

// Draws both halves again from the present state. The content screen is made anew too, so what it
// held and did not save is lost; callers that must keep it call buildSidebar() alone.
void HomeScreen::build() {
    if (m_selected >= m_menu.size()) m_selected = 0;
    buildSidebar();
    buildContent();
    emit built();
}

// The callbacks handed to the screen hold a guarded pointer to this frame, so a call that comes
// after the frame is destroyed does nothing.
QWidget* HomeScreen::_buildScreen(int number) {
    QPointer<HomeScreen> self(this);
    HomeScreenContext context;
    context.onNavigate = [self](int n) {
        if (self) self->onNavigate(n);
    };
    context.onShopDetailsChanged = [self] {
        if (self) self->shopDetailsChanged();
    };
    return screens::buildMenuScreen(number, context);
}

void HomeScreen::buildContent() {
    // The old screen may be the very one whose callback led here, through onNavigate() and
    // _onMenuTapped(). Deleting it at once would destroy an object whose code is still running, so
    // it is taken out, hidden and left to the event loop.
    if (m_screen) {
        m_contentLayout->removeWidget(m_screen);
        m_screen->hide();
        m_screen->deleteLater();
    }
    // While a switch is under way the content is only a progress bar; a range of 0 to 0 makes it
    // move without a value. This view is not counted in m_screenBuilds, which counts real screens.
    if (m_switching) {
        auto* waiting = new QWidget;
        waiting->setObjectName(QStringLiteral("switchingIndicator"));
        auto* col = new QVBoxLayout(waiting);
        auto* bar = new QProgressBar(waiting);
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedWidth(220);
        col->addWidget(bar, 0, Qt::AlignCenter);
        m_screen = waiting;
    } else {
        m_screen = _buildScreen(shownNumber());
        ++m_screenBuilds;
    }
    m_contentLayout->addWidget(m_screen);
    m_screen->show();
}

// "Workspace Live" (in the shown language) while the server answers; once a request got no answer, that the shop is
// offline (or that the program cannot connect at all), so that lists and figures that could not
// be loaded are not taken for an empty shop.
void HomeScreen::showReachability() {
    // The signals that lead here are connected before the first side bar exists, so there may be
    // no label to write to yet.
    if (!m_workspaceStatus) return;
    const ApiService::Connection connection = ApiService::instance().connection();
    const bool live = connection == ApiService::Connection::Live;
    m_workspaceStatus->setText(live ? trKey("workspace_live") : ApiService::notLiveText(connection));
    m_workspaceStatus->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                         .arg(live ? QStringLiteral("#22C55E") : QStringLiteral("#FBBF24")));
}

// Replaces the whole inside of the side bar for the present menu, selection, shop name and
// collapsed state. The collapsed form shows icons with tooltips and leaves out the shop name, the
// status line, the language choice and the logout button.
void HomeScreen::buildSidebar() {
    // The click that brings about a rebuild often comes from a control inside this old content,
    // such as the collapse button, so it is hidden now and deleted only after the click has been
    // handled.
    if (m_sidebarContent) {
        m_sidebarContent->hide();
        m_sidebarContent->deleteLater();
    }
    const bool expanded = !m_collapsed;
    // The menu scrolls when the window is too short for it (a large zoom), so the frame asks no
    // more height than the window has and the entries at its foot stay within reach.
    auto* scroll = new QScrollArea(m_sidebarFrame);
    scroll->setObjectName(QStringLiteral("sidebarScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_sidebarContent = scroll;
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sidebarContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(expanded ? 16 : 10, 18, expanded ? 16 : 10, 16);
    col->setSpacing(6);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    if (expanded) {
        header->addWidget(new FaIcon(fa::eye, 22, kHomeAccent, content));
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        auto* name = styledLabel(QString(), 16, true, Qt::white, content);
        name->setObjectName(QStringLiteral("shopNameLabel"));
        // A long name is cut with an ellipsis so that it cannot push the collapse button out of
        // the fixed width; the tooltip holds it whole. Of the 110 pixels taken off, the two
        // margins of 16, the icon of 22 and two gaps of 8 use 70, which leaves 40 for the button.
        name->setText(
            QFontMetrics(name->font()).elidedText(m_shopName, Qt::ElideRight, kExpandedWidth - 110));
        name->setToolTip(m_shopName);
        readingdir::keepAtReadingStart(name);
        names->addWidget(name);
        m_workspaceStatus = styledLabel(QString(), 11, false, QColor(0x22, 0xC5, 0x5E), content);
        m_workspaceStatus->setObjectName(QStringLiteral("workspaceStatus"));
        readingdir::keepAtReadingStart(m_workspaceStatus);
        names->addWidget(m_workspaceStatus);
        // The label was made without text; this fills in the state as it is now, rather than
        // leaving it blank until the next signal.
        showReachability();
        header->addLayout(names, 1);
    } else {
        header->addStretch(1);
    }
    auto* chevron = new QToolButton(content);
    chevron->setObjectName(QStringLiteral("collapseButton"));
    chevron->setAutoRaise(true);
    chevron->setCursor(Qt::PointingHandCursor);
    chevron->setIcon(FaIcon::toIcon(m_collapsed ? fa::chevronRight : fa::chevronLeft, 16, kSidebarText));
    connect(chevron, &QToolButton::clicked, this, [this] { setCollapsed(!m_collapsed); });
    header->addWidget(chevron);
    if (!expanded) header->addStretch(1);
    col->addLayout(header);
    col->addSpacing(18);

    // The menu.
    for (int pos = 0; pos < m_menu.size(); ++pos) {
        const MenuEntry& entry = m_menu.at(pos);
        const bool selected = pos == m_selected;
        QPointer<HomeScreen> self(this);
        // The tap carries the row's position, while the object name carries the entry's number: in
        // a menu of the numbers 3 and 4, the second row is menuItem_4 and calls _onMenuTapped(1).
        auto* item = new ClickableRow(
            [self, pos] {
                if (self) self->_onMenuTapped(pos);
            },
            content);
        item->setAttribute(Qt::WA_StyledBackground);
        item->setFixedHeight(46);
        item->setObjectName(QStringLiteral("menuItem_%1").arg(entry.id));
        item->setProperty("selected", selected);
        item->setStyleSheet(
            selected ? QStringLiteral("QFrame { background: rgba(255,255,255,18); border-radius: 10px; }")
                     : QStringLiteral("QFrame { background: transparent; }"));
        auto* r = new QHBoxLayout(item);
        r->setContentsMargins(0, 0, 8, 0);
        r->setSpacing(12);
        // The marker is there in unselected rows too, only transparent, so the icons keep the same
        // place whether or not their row is selected.
        auto* bar = new QWidget(item);
        bar->setFixedSize(4, 22);
        bar->setAttribute(Qt::WA_StyledBackground);
        bar->setStyleSheet(selected ? QStringLiteral("background: #FF0D00; border-radius: 2px;")
                                    : QStringLiteral("background: transparent;"));
        r->addWidget(bar);
        r->addWidget(new FaIcon(entry.icon, 18, selected ? Qt::white : kDimmed, item));
        if (expanded) {
            auto* t = styledLabel(trKey(entry.title), 14, selected, selected ? Qt::white : kDimmed, item);
            t->setObjectName(QStringLiteral("menuTitle"));
            r->addWidget(t, 1);
        } else {
            item->setToolTip(trKey(entry.title));
            r->addStretch(1);
        }
        col->addWidget(item);
    }
    col->addStretch(1);

    // Footer: support, language, role.
    QPointer<HomeScreen> self(this);
    auto* support = new ClickableRow(
        [self] {
            if (self) self->openSupportChat();
        },
        content);
    support->setAttribute(Qt::WA_StyledBackground);
    support->setFixedHeight(46);
    support->setObjectName(QStringLiteral("supportRow"));
    auto* sr = new QHBoxLayout(support);
    sr->setContentsMargins(8, 0, 8, 0);
    sr->setSpacing(12);
    sr->addWidget(new FaIcon(fa::whatsapp, 20, QColor(0x25, 0xD3, 0x66), support));
    if (expanded)
        sr->addWidget(styledLabel(trKey("Accounting Support"), 13, false, kSidebarText, support), 1);
    else
        sr->addStretch(1);
    col->addWidget(support);

    if (expanded) {
        col->addWidget(new LanguageSelectorDropdown(
            true,
            [self] {
                // The language is already switched; build the frame again with its labels (the old
                // side bar, this control's parent, goes once the event has been handled).
                if (self) self->build();
            },
            content));
    }

    auto* roleRow = new QHBoxLayout;
    roleRow->setSpacing(10);
    // The known roles by their names in the language shown; another as the account gives it.
    const QString role = staff::roleLabel(m_role);
    // The badge shows the first letter of the role's label in capitals, so "manager" gives "M". An
    // empty label gives "O", so the circle is not left blank.
    auto* badge = styledLabel(role.isEmpty() ? QStringLiteral("O") : role.left(1).toUpper(), 15, true, Qt::white, content);
    badge->setObjectName(QStringLiteral("roleBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(36, 36);
    badge->setStyleSheet(QStringLiteral("color: white; background: #FF0D00; border-radius: 18px;"));
    roleRow->addWidget(badge);
    if (expanded) {
        auto* roleCol = new QVBoxLayout;
        roleCol->setSpacing(0);
        auto* roleName = styledLabel(role, 13, true, Qt::white, content);
        roleName->setObjectName(QStringLiteral("roleName"));
        roleCol->addWidget(roleName);
        roleCol->addWidget(styledLabel(trKey("Active Terminal"), 11, false, kDimmed, content));
        roleRow->addLayout(roleCol, 1);
        auto* power = new QToolButton(content);
        power->setObjectName(QStringLiteral("logoutButton"));
        power->setAutoRaise(true);
        power->setCursor(Qt::PointingHandCursor);
        power->setToolTip(QStringLiteral("Wipe Session"));
        power->setIcon(FaIcon::toIcon(fa::power, 18, kHomeAccent));
        // The logout is a coroutine whose task is not kept: it runs up to its first wait here, and
        // the event loop carries it on from there.
        connect(power, &QToolButton::clicked, this, [self] {
            if (self) self->_showLogoutDialog();
        });
        roleRow->addWidget(power);
    } else {
        roleRow->setAlignment(Qt::AlignHCenter);
    }
    col->addSpacing(8);
    col->addLayout(roleRow);

    // The side bar's dark frame shows through the menu.
    setSeeThroughContent(scroll, content);
    m_sidebarFrame->layout()->addWidget(scroll);
    scroll->show();
}

// The contents change to their new form at once, while the frame's width glides there over the
// animation's 250 ms. Since build() also makes the content screen anew, asking for the state
// already in force returns early and disturbs nothing.
void HomeScreen::setCollapsed(bool collapsed) {
    if (collapsed == m_collapsed) return;
    m_collapsed = collapsed;
    m_widthAnimation->stop();
    // Starts from the width the frame has now, not from the full or the collapsed one, so a click
    // in the middle of an animation turns it round without a jump.
    m_widthAnimation->setStartValue(m_sidebarFrame->width());
    m_widthAnimation->setEndValue(collapsed ? kCollapsedWidth : kExpandedWidth);
    m_widthAnimation->start();
    build();
}

// Switches in two steps: the waiting view goes up now, and 150 ms later the selection moves and
// build() makes the new screen. Until then m_selected keeps its old value and the side bar its old
// highlight. A tap on the selected entry is ignored, so it does not reset the open screen.
void HomeScreen::_onMenuTapped(int position) {
    if (position == m_selected || position < 0 || position >= m_menu.size()) return;
    m_switching = true;
    buildContent();
    // Timers that have run out are cleared away here, at the next tap, and not in their own
    // callback, where destroying the timer would also destroy the function being run.
    std::erase_if(m_switchTimers, [](const std::unique_ptr<seams::Timer>& t) { return !t->isActive(); });
    auto wait = seams::timers().create();
    // A bare `this` will do, because the timer belongs to this object through m_switchTimers and
    // is destroyed along with it.
    wait->onTimeout = [this, position] {
        m_selected = position;
        m_switching = false;
        build();
    };
    wait->start(150ms);
    m_switchTimers.push_back(std::move(wait));
}

// Screens ask by entry number, which is looked up in this user's menu: with the numbers 3 and 4 in
// it, a request for 4 becomes position 1. A number that is not in the menu does nothing, so a
// shortcut on a screen opens no entry that the side bar lacks.
void HomeScreen::onNavigate(int number) {
    for (int pos = 0; pos < m_menu.size(); ++pos) {
        if (m_menu.at(pos).id == number) {
            _onMenuTapped(pos);
            return;
        }
    }
}

void HomeScreen::openSupportChat() {
    QString digits;
    // Keeps only the digits, since the setting may be written with a plus sign, spaces or dashes:
    // "+12 345-678" becomes "12345678". When none remain, no link is opened and the log alone
    // tells of it.
    for (const QChar c : Settings::instance().value(QStringLiteral("support_whatsapp")))
        if (c.isDigit()) digits += c;
    const QString link =
        whatsAppChatLink(digits, QStringLiteral("Hello! I need help with Quorvel Ridadi Desktop App."));
    if (digits.isEmpty()) {
        logLine(lcUi, QStringLiteral("WhatsApp execution block exception: no support contact is set"));
        return;
    }
    if (!seams::launcher().openUrl(QUrl(link)))
        logLine(lcUi, QStringLiteral("WhatsApp execution block exception: could not open ") + link);
}

void HomeScreen::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Show events come again each time the frame is hidden and shown, so this flag keeps the
    // update check to one for each frame.
    if (m_updateCheckStarted) return;
    m_updateCheckStarted = true;
    // After the first frame has been drawn.
    QTimer::singleShot(0, this, [this] { UpdateDialog::checkForUpdates(this); });
}

// Asks for confirmation, wipes the local data, signs out of Firebase and goes to the sign-in
// screen, in that order. The screen may be destroyed during either of the first two waits, so
// nothing after the question touches a member; keep it so when adding steps.
QCoro::Task<> HomeScreen::_showLogoutDialog() {
    QPointer<HomeScreen> self(this);
    Preferences& prefs = Preferences::instance();
    // Both counts are read before the question, because the warning needs them and prefs.clear()
    // comes later.
    const qint64 pending = SyncService::getQueueLength();
    const qint64 refused = prefs.stringListLength(QLatin1String(prefkeys::offlineSyncRejected));

    auto* dialog = new QDialog(widgethost::windowOf(this));
    dialog->setObjectName(QStringLiteral("logoutDialog"));
    dialog->setModal(true);
    dialog->setWindowTitle(trKey("secure_sign_out"));
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 20, 24, 16);
    col->setSpacing(12);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(new FaIcon(fa::signOut, 22, kHomeAccent, dialog));
    auto* title = styledLabel(trKey("secure_sign_out"), 18, true, QColor(0x0F, 0x17, 0x2A), dialog);
    titleRow->addWidget(title, 1);
    col->addLayout(titleRow);
    auto* text = new QLabel(trKey("logout_confirm_msg"), dialog);
    text->setObjectName(QStringLiteral("logoutMessage"));
    text->setWordWrap(true);
    text->setMinimumWidth(360);
    col->addWidget(text);
    // Records in the write queue exist nowhere else: say what logging out throws away.
    if (pending > 0 || refused > 0) {
        QStringList lines;
        if (pending > 0)
            lines << trKey("logout_unsynced_records", {{QStringLiteral("count"), QString::number(pending)}});
        if (refused > 0)
            lines << trKey("logout_refused_records", {{QStringLiteral("count"), QString::number(refused)}});
        lines << trKey("logout_discard_warning");
        auto* warning = new QLabel(lines.join(QLatin1Char('\n')), dialog);
        warning->setObjectName(QStringLiteral("logoutUnsyncedWarning"));
        warning->setWordWrap(true);
        warning->setStyleSheet(QStringLiteral("color: #B91C1C; font-weight: bold;"));
        col->addWidget(warning);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(mnemonicSafe(trKey("cancel")), dialog);
    cancel->setObjectName(QStringLiteral("logoutCancel"));
    auto* confirm = new QPushButton(mnemonicSafe(trKey("wipe_session_logout")), dialog);
    confirm->setObjectName(QStringLiteral("logoutConfirm"));
    confirm->setStyleSheet(QStringLiteral("QPushButton { background: #FF0D00; color: white; font-weight: "
                                          "bold; border-radius: 8px; padding: 8px 14px; }"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    col->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
    // With the focus on Cancel, pressing Enter at once closes the question and wipes nothing.
    cancel->setFocus();

    const AwaitedDialog<QDialog> question(dialog);
    auto asking = question.run();
    const int answer = co_await std::move(asking);
    // Cancel, Escape and closing the window all end here, with the local data untouched.
    if (answer != QDialog::Accepted) co_return;

    logLine(lcUi,
            QStringLiteral(
                "🧹 Logout: wiping the whole local store (session, profile, cache and write queue)..."));
    // A failure here does not stop the logout: the result is kept, the token, the currency and the
    // receipts are still dealt with, and what could not be removed is gathered in `left` to be
    // shown at the end.
    const bool wiped = prefs.clear();
    Credentials::instance().clearStaffToken();
    CurrencyProvider::instance().reset();
    // The receipts handed to a viewer go with the session, not when the program ends.
    QString receiptsLeft;
    const bool receiptsRemoved = privatefiles::removeTemporaryFolder(&receiptsLeft);
    // What stays readable is said to the person, with where it lies.
    QStringList left;
    if (wiped) {
        logLine(lcUi, QStringLiteral("✅ Local cache completely wiped. No leak remains."));
    } else {
        logLine(lcUi, QStringLiteral("❌ The local store could not be wiped completely: ") + prefs.path());
        left << trKey("logout_store_not_wiped") + QStringLiteral(": ") + leftBehindPath(prefs.path());
    }
    if (!receiptsRemoved) {
        logLine(lcUi, QStringLiteral("❌ The receipts written for viewing could not be removed: ") + receiptsLeft);
        left << trKey("logout_receipts_not_removed") + QStringLiteral(": ") + leftBehindPath(receiptsLeft);
    }
    // Comes after the local wipe, so a slow or failed sign-out cannot hold that up. An error is
    // only logged; it neither keeps the user on this screen nor joins the list in `left`.
    const QString signOutError = co_await signOutOfFirebase();
    if (!signOutError.isEmpty())
        logLine(lcUi, QStringLiteral("Non-blocking firebase signout note: ") + signOutError);
    QPointer<Navigator> nav = navigatorKey();
    if (nav) nav->pushNamedAndRemoveAll(QStringLiteral("/sign-in"));
    // Without a navigator there is nothing to show the message over, and the failures then stand
    // in the log alone.
    if (left.isEmpty() || !nav) co_return;
    // Over the sign-in screen: this screen is on its way out.
    const QString message = trKey("logout_wipe_failed_msg") + QLatin1Char('\n') + left.join(QLatin1Char('\n'));
    auto shown = ErrorDialog::show(nav, message, trKey("logout_wipe_failed_title"));
    co_await std::move(shown);
}
