/*
 * Builds the home page of the shop: a header with logo, address and sync state, a grid of menu
 * cards chosen by role and permissions, and the month's figures below. The constructor reads the
 * stored shop details, logo and role, and the last of these steps calls build(), which makes the
 * whole page. Afterwards parts are replaced on their own through slots kept for them, so a
 * finished sync run renews only the sync controls and the figures. Card taps go to the frame's
 * navigation function or push a screen on the navigator. Since either may delete this screen, and
 * a sync run is awaited, callbacks work on copies or guarded pointers.
 */
#include "ui/dashboard/dashboard_screen.h"
#include "services/shop_service.h"
#include "ui/widgets/styled_label.h"

#include "core/api_service.h"
#include "core/localization.h"
#include "core/log.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "services/dashboard_figures.h"
#include "services/staff_permissions.h"
#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/dashboard/refused_entries_dialog.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/tools/help_center_screen.h"
#include "ui/tools/vision_tools_screen.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/widget_screen_context.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

const QColor kDashboardNavy(0x0F, 0x17, 0x2A);
// Both margins together: build() gives half, 28, to each side, and layoutCards() takes the whole
// 56 off the width before it shares it out.
constexpr int kSideMargins = 56; // left and right margins of the screen
const QColor kDashboardSlate(0x33, 0x41, 0x55);

constexpr FaIconData kUserPlus{0xf234};
constexpr FaIconData kSearch{0xf002};
constexpr FaIconData kWrench{0xf0ad};
constexpr FaIconData kBoxes{0xf1b3};
constexpr FaIconData kShop{0xf290};
constexpr FaIconData kBook{0xf02d};
constexpr FaIconData kForward{0xf061};
constexpr FaIconData kPin{0xf041};
constexpr FaIconData kCloudSync{0xf0ee};
constexpr FaIconData kCloudDone{0xf0c2};
constexpr FaIconData kHourglass{0xf254};
constexpr FaIconData kPlayMark{0xf04b};
constexpr FaIconData kGlobe{0xf0ac};

// A one-line label that cuts its text with an ellipsis to the width it is given.
class ElidingLabel : public QLabel {
public:
    // The full text is kept apart from the shown one, since the label's own text is replaced by a
    // cut version at each resize. The tooltip lets the whole text be read even then.
    ElidingLabel(const QString& text, QWidget* parent) : QLabel(parent), m_full(text) {
        setToolTip(text);
        setMinimumWidth(20);
    }
    QString fullText() const { return m_full; }
    // Measured on the full text, not on what is shown. A hint taken from the cut text would keep
    // the label narrow even after room for the rest had come back.
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()};
    }
    // Lets the layout squeeze the label down to 20 pixels whatever the text is. As neither this
    // width nor the hinted one depends on the shown text, changing the text during a resize does
    // not ask for another width.
    QSize minimumSizeHint() const override { return {20, QLabel::sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent* e) override {
        QLabel::resizeEvent(e);
        // At the side reading starts from, whatever script the text begins with.
        setText(readingdir::atReadingStart(fontMetrics().elidedText(m_full, Qt::ElideRight, width()), layoutDirection()));
    }

private:
    QString m_full;
};

ElidingLabel* elided(const QString& text, int px, bool bold, const QColor& color, QWidget* parent) {
    auto* l = new ElidingLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setText(readingdir::atReadingStart(text, l->layoutDirection()));
    // The name is written with its alpha, because the header passes half-transparent whites here
    // that would otherwise turn solid.
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

} // namespace

// ---- Animated menu card ------------------------------------------------------------------------

AnimatedMenuButton::AnimatedMenuButton(QWidget* content, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), m_content(content), m_onTap(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // The card face becomes a plain child without a layout: place() alone decides its geometry,
    // which a layout would keep overwriting during the animations.
    content->setParent(this);
    m_liftAnimation = new QVariantAnimation(this);
    m_liftAnimation->setDuration(200);
    m_liftAnimation->setEasingCurve(QEasingCurve::OutQuart);
    // The lift and the press run as two separate animations. Each writes only its own value and
    // then calls place(), which combines both, so a card can be pressed while it is still rising.
    connect(m_liftAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_lift = v.toInt();
        place();
    });
    m_scaleAnimation = new QVariantAnimation(this);
    m_scaleAnimation->setDuration(100);
    m_scaleAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_scale = v.toReal();
        place();
    });
}

void AnimatedMenuButton::place() {
    // The card keeps kLift free below it to rise into; a press shrinks it around its centre.
    const QRectF full(0, kLift - m_lift, width(), height() - kLift);
    // At rest the face starts kLift below the top edge and reaches down to the bottom one; fully
    // lifted it starts at 0 and leaves that strip free underneath. The scale is applied after
    // this: a face of 200 by 100 pressed to 0.97 becomes 194 by 97, with 3 pixels gone at the left
    // and right and 1.5 above and below.
    const QSizeF size = full.size() * m_scale;
    QRectF r(QPointF(0, 0), size);
    r.moveCenter(full.center());
    m_content->setGeometry(r.toRect());
}

void AnimatedMenuButton::resizeEvent(QResizeEvent*) { place(); }

void AnimatedMenuButton::enterEvent(QEnterEvent*) {
    m_isHovered = true;
    // The new run starts from wherever the lift is now. A pointer that returns while the card is
    // still sinking turns the movement round without a jump.
    m_liftAnimation->stop();
    m_liftAnimation->setStartValue(m_lift);
    m_liftAnimation->setEndValue(kLift);
    m_liftAnimation->start();
}

void AnimatedMenuButton::leaveEvent(QEvent*) {
    m_isHovered = false;
    m_liftAnimation->stop();
    m_liftAnimation->setStartValue(m_lift);
    m_liftAnimation->setEndValue(0);
    m_liftAnimation->start();
}

void AnimatedMenuButton::mousePressEvent(QMouseEvent* e) {
    // Other buttons are left out here and in the release alike, so a right click neither shrinks
    // the card nor opens it.
    if (e->button() != Qt::LeftButton) return;
    m_scaleAnimation->stop();
    m_scaleAnimation->setStartValue(m_scale);
    m_scaleAnimation->setEndValue(0.97);
    m_scaleAnimation->start();
}

void AnimatedMenuButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    m_scaleAnimation->stop();
    m_scaleAnimation->setStartValue(m_scale);
    m_scaleAnimation->setEndValue(1.0);
    m_scaleAnimation->start();
    // The tap counts only when the button is let go over the card, so someone can press, drag away
    // and release without opening anything. The card grows back in either case.
    if (rect().contains(e->position().toPoint())) {
        const auto tap = m_onTap; // the action may rebuild the screen, deleting this card
        tap();
    }
}

// ---- Sync control ------------------------------------------------------------------------------

DashboardSyncControl::DashboardSyncControl(int pending, int refreshCounter, bool live, const QString& notLive,
                                           QWidget* parent)
    : ClickableRow([this] { if (!m_busy) emit tapped(m_pending); }, parent), m_pending(pending) {
    // The name has to be set before the style sheet, which is built around objectName(). It
    // carries the refresh counter, so the control made after a sync run has a new name.
    setObjectName(QStringLiteral("dashboard_sync_check_%1").arg(refreshCounter));
    setAttribute(Qt::WA_StyledBackground);
    const bool waiting = pending > 0;
    setProperty("pendingState", waiting);
    setStyleSheet(waiting ? QStringLiteral("QFrame#%1 { background: rgba(249,115,22,40); border: 1px solid "
                                           "rgba(249,115,22,160); border-radius: 12px; }")
                                .arg(objectName())
                          : QStringLiteral("QFrame#%1 { background: rgba(255,255,255,25); border: 1px solid "
                                           "rgba(255,255,255,60); border-radius: 12px; }")
                                .arg(objectName()));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 16, 8);
    row->setSpacing(10);
    m_icon = new FaIcon(waiting ? kCloudSync : kCloudDone, 22, QColor(0xC2, 0x41, 0x0C), this);
    row->addWidget(m_icon);
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* upper = styledLabel(waiting ? trKey("sync_pending") : trKey("sync_database_ledger"), 10, true,
                        QColor(255, 255, 255, 190), this);
    upper->setObjectName(QStringLiteral("syncUpper"));
    // With nothing waiting the line starts out empty, and showConnection() at the end of the
    // constructor fills it.
    m_lower = styledLabel(waiting ? trCount(pending, "sync_logs_waiting_one", "sync_logs_waiting_other") : QString(), 14, true,
                          Qt::white, this);
    m_lower->setObjectName(QStringLiteral("syncLower"));
    col->addWidget(upper);
    col->addWidget(m_lower);
    row->addLayout(col);
    // Must come after the icon and the lower label have been made, as it writes to both.
    showConnection(live, notLive);
}

void DashboardSyncControl::showConnection(bool live, const QString& notLive) {
    m_live = live;
    // A count of waiting records outranks the connection: the text and colour chosen in the
    // constructor stay, whatever the server does meanwhile.
    if (m_pending > 0) return;
    // With nothing waiting, "Cloud Synced" and a green cloud only while the server answers.
    m_lower->setText(live ? trKey("sync_cloud_synced") : notLive);
    m_icon->setColor(live ? QColor(0x22, 0xC5, 0x5E) : QColor(0xFB, 0xBF, 0x24));
}

// The flag is what stops the taps, since the tap handler checks it; the cursor and the hourglass
// only show it. Going back to idle picks the cloud again from the count the control was made with.
void DashboardSyncControl::setBusy(bool busy) {
    m_busy = busy;
    setCursor(busy ? Qt::BusyCursor : Qt::PointingHandCursor);
    m_icon->setIcon(busy ? kHourglass : (m_pending > 0 ? kCloudSync : kCloudDone));
    setProperty("busy", busy);
}

// ---- Refused entries ---------------------------------------------------------------------------

DashboardRefusedControl::DashboardRefusedControl(int refused, QWidget* parent)
    : ClickableRow([this] { emit tapped(); }, parent), m_refused(refused) {
    // The same name appears in the style rule below, so the two have to change together. The count
    // is fixed when the control is made; a new number needs a new control, which
    // buildSyncControl() makes.
    setObjectName(QStringLiteral("dashboardRefused"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QFrame#dashboardRefused { background: rgba(220,38,38,60); border: 1px solid "
                                 "rgba(254,202,202,170); border-radius: 12px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(new FaIcon(fa::warning, 20, QColor(0xFE, 0xCA, 0xCA), this));
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* upper = styledLabel(trKey("sync_refused_upper"), 10, true, QColor(255, 255, 255, 190), this);
    upper->setObjectName(QStringLiteral("refusedUpper"));
    auto* lower = styledLabel(trCount(refused, "sync_refused_records_one", "sync_refused_records_other"), 14, true,
                              Qt::white, this);
    lower->setObjectName(QStringLiteral("refusedLower"));
    col->addWidget(upper);
    col->addWidget(lower);
    row->addLayout(col);
}

// ---- Dashboard ---------------------------------------------------------------------------------

DashboardScreen::DashboardScreen(std::function<void(int)> onNavigate, QWidget* parent)
    : QWidget(parent), m_onNavigate(std::move(onNavigate)) {
    setObjectName(QStringLiteral("dashboardScreen"));
    // If the picture cannot be loaded the pixmap stays null, and paintEvent() fills the page with
    // navy instead.
    m_background.load(QDir(Settings::assetsDir()).filePath(QStringLiteral("images/red-bg.jpg")));
    // The order matters. _loadUserRole() ends in build(), which reads the shop data and the image
    // path, so both must be there before it. There is no header yet when the image is looked up,
    // so that step does not build one.
    m_shopData = _fetchShopData();
    _loadShopImage();
    _loadUserRole();
    // The sync control says what the side bar says about the connection, as it changes.
    connect(&ApiService::instance(), &ApiService::reachabilityChanged, this, [this] {
        const ApiService::Connection connection = ApiService::instance().connection();
        if (m_sync) m_sync->showConnection(connection == ApiService::Connection::Live, ApiService::notLiveText(connection));
    });
}

std::optional<Json> DashboardScreen::_fetchShopData() {
    Preferences& prefs = Preferences::instance();
    // Without readable preferences there is no value at all, which build() turns into a failure
    // message in place of the page. A shop that merely has no name or address stored still gets an
    // object, only without those keys.
    if (!prefs.ok()) return std::nullopt;
    // The shop details as every other screen reads them: whichever of the two spellings of the
    // keys sign-in, session set-up or the shop profile stored last.
    const ShopService shop;
    const ShopDetails details = shop.fetchShopDetails();
    Json data = Json::object();
    if (shop.hasShopName()) data["shop_name"] = details.shopName.toStdString();
    if (!details.shopAddress.isEmpty()) data["shop_address"] = details.shopAddress.toStdString();
    return data;
}

void DashboardScreen::_loadShopImage() {
    // Cleared first, so that a logo file that has since gone leaves the path empty and the header
    // falls back to the house icon.
    m_shopImage.clear();
    const QString userId = Preferences::instance().stringOr(QLatin1String(prefkeys::userId));
    if (!userId.isEmpty()) {
        const QFileInfo logo(ShopService::logoPath(userId));
        if (logo.isFile()) m_shopImage = logo.absoluteFilePath();
    }
    // A call made while the page stands renews the header at once; before the first build there is
    // none, and build() uses the path later.
    if (m_header) buildHeader();
}

void DashboardScreen::_loadUserRole() {
    Preferences& prefs = Preferences::instance();
    // With no account type stored the person counts as staff, the role for which buildFigures()
    // shows no figures.
    m_userRole = prefs.getString(QLatin1String(prefkeys::accountType)).value_or(QStringLiteral("staff"));
    const QString stored = prefs.stringOr(QLatin1String(prefkeys::staffPermissions));
    // When nothing is stored, or the stored text cannot be decoded, m_permissions keeps the value
    // it had, and the page is built in any case.
    if (!stored.isEmpty()) {
        QString error;
        if (const auto perms = decodeStaffPermissions(stored, &error)) {
            m_permissions = *perms;
            logLine(lcUi, QStringLiteral("🔥 DASHBOARD PERMISSIONS MATRIX PARSED: ") + json::dump(m_permissions));
        } else {
            logLine(lcUi, QStringLiteral("Error decoding dashboard permission nodes: ") + error);
        }
    }
    build();
}

bool DashboardScreen::_hasAccess(const QString& permission) const {
    // Asks the home frame's own rule, the one menuCards() uses too, so that the cards and the
    // frame cannot disagree about who may open what.
    return HomeScreen::hasAccess(m_userRole, m_permissions, permission);
}

QList<DashboardScreen::MenuCard> DashboardScreen::menuCards(const QString& role, const Json& permissions) {
    // Works only from its two arguments, so the choice of cards can be checked without a screen.
    // The order of the appends is the order in the grid, and a card that is left out makes the
    // later ones move up.
    const bool manager = role == QLatin1String("owner") || role == QLatin1String("admin");
    const auto allowed = [&](const char* permission) {
        return HomeScreen::hasAccess(role, permissions, QString::fromUtf8(permission));
    };
    QList<MenuCard> cards;
    if (allowed("Add Customer"))
        cards << MenuCard{QStringLiteral("new_customer"), QStringLiteral("create_fresh_record"), kUserPlus,
                          QColor(0x25, 0x63, 0xEB), 1};
    if (allowed("Search Customer"))
        cards << MenuCard{QStringLiteral("search_records"), QStringLiteral("find_history_details"), kSearch,
                          QColor(0x7C, 0x3A, 0xED), 2};
    if (allowed("Repairing"))
        cards << MenuCard{QStringLiteral("repair_job"), QStringLiteral("add_repairing_task"), kWrench,
                          QColor(0xEA, 0x58, 0x0C), 3};
    if (allowed("POS"))
        cards << MenuCard{QStringLiteral("sales_data"), QStringLiteral("revenue_statistics"), fa::cart,
                          QColor(0x16, 0xA3, 0x4A), 4};
    if (allowed("Stock Control"))
        cards << MenuCard{QStringLiteral("inventory"), QStringLiteral("manage_stock_items"), kBoxes,
                          QColor(0x08, 0x91, 0xB2), 5};
    // Asks for no permission, like the help card at the end, so someone who is allowed nothing
    // else still gets these two. Their negative numbers mark screens that openCard() pushes itself
    // rather than handing to the frame.
    cards << MenuCard{QStringLiteral("vision_tools"), QStringLiteral("calculators_transposition"), fa::eye,
                      QColor(0xDB, 0x27, 0x77), -1};
    if (manager)
        cards << MenuCard{QStringLiteral("shop_settings"), QStringLiteral("update_profile_logo"), kShop,
                          QColor(0x47, 0x55, 0x69), 6};
    cards << MenuCard{QStringLiteral("how_to_use"), QStringLiteral("guidelines_help"), kBook,
                      QColor(0xD9, 0x77, 0x06), -2};
    return cards;
}

void DashboardScreen::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_background.isNull()) {
        p.fillRect(rect(), kDashboardNavy);
        return;
    }
    // Scaled to cover, centred.
    const QSize scaled = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
    // The part that does not fit hangs over equally on both sides. A picture of 1000 by 500 in a
    // window of 800 by 800 is scaled to 1600 by 800 and drawn from x = -400.
    const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
    p.drawPixmap(target, m_background);
}

void DashboardScreen::build() {
    m_cards = menuCards(m_userRole, m_permissions);
    // A widget holds one layout at a time, so the old one must be gone before the new column can
    // be installed. The widgets in it are deleted later, not now, because build() may have been
    // reached from one of their own handlers.
    if (auto* old = layout()) {
        QLayoutItem* item;
        while ((item = old->takeAt(0))) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        delete old;
    }
    // Forgotten before anything is made anew, because the page may end at the failure message
    // below. buildCards() and layoutCards() then find no grid and return, instead of working on a
    // deleted one.
    m_header = nullptr;
    m_cardsHost = nullptr;
    m_grid = nullptr;
    m_cardWidgets.clear();
    m_columns = 0;

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(kSideMargins / 2, 22, kSideMargins / 2, 14);
    col->setSpacing(18);

    // Without shop data the page consists of this message alone: no header, cards, figures or
    // footer.
    if (!m_shopData) {
        auto* failed = styledLabel(QStringLiteral("Failed to load shop info"), 16, true, Qt::white, this);
        failed->setObjectName(QStringLiteral("shopInfoFailed"));
        failed->setAlignment(Qt::AlignCenter);
        col->addWidget(failed, 1);
        return;
    }

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("dashboardHeader"));
    m_headerLayout = new QHBoxLayout(m_header);
    m_headerLayout->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->setSpacing(16);
    col->addWidget(m_header);
    // Needs m_headerLayout, set just above. The same function runs again on its own when the logo
    // is looked up anew.
    buildHeader();

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_scrollContent = new QWidget;
    m_scrollContent->setObjectName(QStringLiteral("dashboardContent"));
    m_scrollContent->setStyleSheet(QStringLiteral("#dashboardContent { background: transparent; }"));
    auto* content = new QVBoxLayout(m_scrollContent);
    content->setContentsMargins(0, 6, 4, 6);
    content->setSpacing(24);
    m_cardsHost = new QWidget(m_scrollContent);
    m_cardsHost->setObjectName(QStringLiteral("menuCards"));
    m_grid = new QGridLayout(m_cardsHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(24);
    // Each button is kLift taller than its visible card, so the grid spacing is smaller by that
    // amount and the cards still appear 24 apart.
    m_grid->setVerticalSpacing(24 - AnimatedMenuButton::kLift);
    content->addWidget(m_cardsHost);
    // The figures have a layout of their own so that buildFigures() can empty and refill it after
    // a sync run or a retry without touching the menu cards.
    m_figuresSlot = new QVBoxLayout;
    m_figuresSlot->setSpacing(24);
    content->addLayout(m_figuresSlot);
    content->addStretch(1);
    setSeeThroughContent(scroll, m_scrollContent);
    col->addWidget(scroll, 1);
    // Both fill places made above: the cards need m_grid and m_cardsHost, the figures
    // m_figuresSlot and m_scrollContent.
    buildCards();
    buildFigures();

    // Footer.
    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    footer->addStretch(1);
    auto* credit = styledLabel(trKey("developed_with_love_by"), 13, false, QColor(255, 255, 255, 200), this);
    footer->addWidget(credit);
    auto* maker = styledLabel(QStringLiteral("Brindlecove Solutions"), 13, true, Qt::white, this);
    QFont mf = maker->font();
    mf.setWeight(QFont::Black);
    maker->setFont(mf);
    footer->addWidget(maker);
    QPointer<DashboardScreen> self(this);
    auto* site = new ClickableRow(
        [] {
            // Read at the moment of the click, so a changed setting counts without the page being
            // built again. An address without a scheme or a host makes the click do nothing.
            const QUrl url(Settings::instance().value(QStringLiteral("website_url")));
            // Only an address the system knows how to open.
            if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) seams::launcher().openUrl(url);
        },
        this);
    site->setObjectName(QStringLiteral("visitWebsite"));
    site->setStyleSheet(QStringLiteral("QFrame#visitWebsite { background: rgba(255,255,255,30); border: 1px solid "
                                       "rgba(255,255,255,80); border-radius: 14px; }"));
    auto* siteRow = new QHBoxLayout(site);
    siteRow->setContentsMargins(12, 5, 14, 5);
    siteRow->setSpacing(6);
    siteRow->addWidget(new FaIcon(kGlobe, 13, Qt::white, site));
    siteRow->addWidget(styledLabel(trKey("visit_website"), 12, true, Qt::white, site));
    footer->addWidget(site);
    footer->addStretch(1);
    col->addLayout(footer);
}

void DashboardScreen::buildHeader() {
    if (!m_headerLayout) return;
    while (QLayoutItem* item = m_headerLayout->takeAt(0)) {
        // Deleted later rather than at once, since the header can be rebuilt while one of its
        // controls is still handling an event. The layout item belongs to nobody once it is taken
        // out, so it is deleted here.
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    // Logo.
    auto* logo = new QLabel(m_header);
    logo->setObjectName(QStringLiteral("shopLogo"));
    logo->setFixedSize(64, 64);
    logo->setAlignment(Qt::AlignCenter);
    logo->setStyleSheet(QStringLiteral("background: white; border-radius: 16px;"));
    QPixmap image;
    // An empty path and a file that is no readable picture end the same way, with the house icon.
    // A logo is fitted into 56 of the 64 pixels, keeping its shape, so at least 4 pixels of white
    // remain on each side.
    if (!m_shopImage.isEmpty() && image.load(m_shopImage)) {
        logo->setPixmap(image.scaled(56, 56, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        logo->setProperty("hasImage", true);
    } else {
        // Drawn for the screen's pixel ratio, so the icon stays sharp on a dense display.
        logo->setPixmap(FaIcon::pixmap(fa::home, 30, kDashboardNavy, devicePixelRatioF()));
        logo->setProperty("hasImage", false);
    }
    m_headerLayout->addWidget(logo);

    // Name, address, welcome.
    auto* names = new QWidget(m_header);
    auto* col = new QVBoxLayout(names);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    const QString name = m_shopData ? json::text(*m_shopData, "shop_name") : QString();
    const QString address = m_shopData ? json::text(*m_shopData, "shop_address") : QString();
    const bool hasName = m_shopData && json::member(*m_shopData, "shop_name");
    const bool hasAddress = m_shopData && json::member(*m_shopData, "shop_address");
    auto* nameLabel = elided(hasName ? name : trKey("dashboard_my_shop"), 24, true, Qt::white, names);
    nameLabel->setObjectName(QStringLiteral("shopName"));
    col->addWidget(nameLabel);
    auto* addressRow = new QHBoxLayout;
    addressRow->setSpacing(6);
    addressRow->addWidget(new FaIcon(kPin, 13, QColor(255, 255, 255, 210), names));
    auto* addressLabel =
        elided(hasAddress ? address : trKey("dashboard_no_address"), 13, false, QColor(255, 255, 255, 210), names);
    addressLabel->setObjectName(QStringLiteral("shopAddress"));
    addressRow->addWidget(addressLabel, 1);
    col->addLayout(addressRow);
    auto* welcome = elided(trKey("welcome_back"), 12, false, QColor(255, 255, 255, 170), names);
    welcome->setObjectName(QStringLiteral("welcomeBack"));
    col->addWidget(welcome);
    m_headerLayout->addWidget(names, 1);

    // Sync control.
    auto* syncHolder = new QWidget(m_header);
    // The sync controls get a holder of their own, so buildSyncControl() can exchange them without
    // rebuilding the logo and the names. The slot must be set before that call, which returns at
    // once without it.
    m_syncSlot = new QHBoxLayout(syncHolder);
    m_syncSlot->setContentsMargins(0, 0, 0, 0);
    m_headerLayout->addWidget(syncHolder);
    buildSyncControl();

    // The companion app's store page, opened without asking first.
    auto* app = new ClickableRow(
        [] { seams::launcher().openUrl(QUrl(Settings::instance().value(QStringLiteral("mobile_app_url")))); },
        m_header);
    app->setObjectName(QStringLiteral("mobileAppLink"));
    app->setStyleSheet(QStringLiteral("QFrame#mobileAppLink { background: black; border: 1px solid rgba(255,255,255,90);"
                                      " border-radius: 12px; }"));
    auto* appRow = new QHBoxLayout(app);
    appRow->setContentsMargins(12, 7, 16, 7);
    appRow->setSpacing(8);
    appRow->addWidget(new FaIcon(kPlayMark, 20, QColor(0x34, 0xD3, 0x99), app));
    auto* appCol = new QVBoxLayout;
    appCol->setSpacing(0);
    for (QLabel* l : {styledLabel(trKey("get_mobile_app"), 10, false, QColor(255, 255, 255, 200), app),
                      styledLabel(QStringLiteral("Google Play"), 15, true, Qt::white, app)}) {
        readingdir::keepAtReadingStart(l);
        appCol->addWidget(l);
    }
    appRow->addLayout(appCol);
    m_headerLayout->addWidget(app);
}

void DashboardScreen::buildSyncControl() {
    if (!m_syncSlot) return;
    for (QWidget* old : {static_cast<QWidget*>(m_refused), static_cast<QWidget*>(m_sync)})
        if (old) {
            m_syncSlot->removeWidget(old);
            // Hidden at once because deleteLater() waits for the event loop, and until then the
            // old control would still be seen beside the new one.
            old->hide();
            old->deleteLater();
        }
    // The writes the server refused, before the sync control in reading order: the control the
    // person pressed stays where it was when this one comes.
    const qint64 refused = Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected));
    // Counted afresh each time the controls are built, so after a run that brings the first
    // refusal the warning appears, and with a count of 0 none is made.
    if (refused > 0) {
        m_refused = new DashboardRefusedControl(int(refused), m_syncSlot->parentWidget());
        connect(m_refused, &DashboardRefusedControl::tapped, this, [this] { showRefused(); });
        m_syncSlot->addWidget(m_refused);
    }
    // Read each time the control is built; a failed read counts as an empty queue.
    const int pending = qMax(0, SyncService::getQueueLength());
    // The connection as the side bar shows it (ApiService's one state).
    const ApiService::Connection connection = ApiService::instance().connection();
    m_sync = new DashboardSyncControl(pending, m_refreshCounter, connection == ApiService::Connection::Live,
                                      ApiService::notLiveText(connection), m_syncSlot->parentWidget());
    // A control made while a run is under way, for instance because the header was rebuilt, must
    // take over the busy look and refuse taps like the one it replaces.
    m_sync->setBusy(m_syncRunning);
    // The control sends the count it was made with, so the tap acts on the number the person saw
    // and not on a newer reading of the queue.
    connect(m_sync, &DashboardSyncControl::tapped, this, [this](int pendingWhenBuilt) { onSyncTapped(pendingWhenBuilt); });
    m_syncSlot->addWidget(m_sync);
}

QCoro::Task<> DashboardScreen::onSyncTapped(int pendingWhenBuilt) {
    // A run of this screen is still going: the control shows it is busy and takes no taps.
    if (m_syncRunning) co_return;
    // Taken before the run starts, while the screen is certainly there, and used again afterwards
    // for the result.
    auto context = WidgetScreenContext::of(this);
    // With nothing queued no run is started: the person only gets a message, worded by whether the
    // server can be reached.
    if (pendingWhenBuilt <= 0) {
        // Nothing waits here; that the server's copy is up to date is known only while it answers.
        context->showSnackBar(ApiService::instance().serverReachable() ? QStringLiteral("✨ Ledger Cloud database is 100% updated.")
                                                                        : trKey("sync_nothing_waiting"),
                              4000);
        co_return;
    }
    context->showSnackBar(QStringLiteral("⚡ Synchronizing data log arrays upstream..."), 4000);
    // Set before the first wait, so a second tap that arrives during the run ends at the check at
    // the top.
    m_syncRunning = true;
    if (m_sync) m_sync->setBusy(true);

    QPointer<DashboardScreen> self(this);
    auto run = SyncService::processSyncQueue();
    const int sent = co_await std::move(run);
    // The screen may have been left during the run. Then nothing is rebuilt or reported.
    if (!self) co_return;
    // The outcome is kept by the service and not by this call, so it is copied before anything
    // else happens here.
    const SyncRun outcome = SyncService::lastRun();

    // The flag and the counter come before the rebuilding: the new control takes its busy state
    // from the one, and the names of the new control and figure views contain the other.
    m_syncRunning = false;
    ++m_refreshCounter;
    buildSyncControl();
    // Records that have just been uploaded can change the month's figures, so both views are made
    // anew and ask again.
    buildFigures();

    const QString timedOut = QStringLiteral("❌ Connection timed out. Verify your database server link.");
    const QString refused =
        outcome.refused > 0
            ? trKey("sync_records_refused_kept", {{QStringLiteral("count"), QString::number(outcome.refused)}})
            : QString();
    QStringList lines;
    // Three cases. With 3 sent and 2 refused there are two lines, the success and the refusal.
    // With none sent and 2 refused only the refusal is shown, plus the connection line if the run
    // also stopped. With neither, the connection line stands alone.
    if (sent >= 1) {
        lines << QStringLiteral("✅ Successfully uploaded ") + QString::number(sent) + QStringLiteral(" pending records to cloud!");
        if (!refused.isEmpty()) lines << refused;
    } else if (!refused.isEmpty()) {
        // The server answered: it refused what it was sent. Only a run that then went no further
        // (no answer for the next record) also says that the connection failed.
        lines << refused;
        if (outcome.stopped) lines << timedOut;
    } else {
        lines << timedOut;
    }
    // The tone follows the number sent alone: a single uploaded record makes it a success, even
    // when others were refused.
    context->showSnackBar(lines.join(QLatin1Char('\n')), 4000,
                          sent < 1 ? ScreenContext::Tone::Warning : ScreenContext::Tone::Success);
}

QCoro::Task<> DashboardScreen::showRefused() {
    co_await CardDialog::run(new RefusedEntriesDialog(this));
}

QWidget* DashboardScreen::_buildMenuCard(const MenuCard& card) {
    auto* face = new QFrame;
    face->setObjectName(QStringLiteral("menuCardFace"));
    face->setAttribute(Qt::WA_StyledBackground);
    face->setStyleSheet(QStringLiteral("#menuCardFace { background: white; border-radius: 20px; }"));

    // The icon, large and faint, in the lower right corner.
    QColor faint = card.accent;
    faint.setAlpha(22);
    // Not put into the layout, so it takes no room from the texts; the filter further down moves
    // it into place.
    auto* watermark = new FaIcon(card.icon, 64, faint, face);
    watermark->setObjectName(QStringLiteral("menuCardWatermark"));
    // Lets presses on the faint icon through to the card under it.
    watermark->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(face);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(14);
    auto* square = new QFrame(face);
    square->setFixedSize(48, 48);
    QColor tint = card.accent;
    tint.setAlpha(30);
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(tint.name(QColor::HexArgb)));
    auto* sq = new QVBoxLayout(square);
    sq->setContentsMargins(0, 0, 0, 0);
    sq->addWidget(new FaIcon(card.icon, 22, card.accent, square), 0, Qt::AlignCenter);
    row->addWidget(square);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    // Captions wrap onto the lines they need (the card grows to them), never cut.
    QLabel* title = styledLabel(trKey(card.title), 16, true, kDashboardNavy, face);
    title->setObjectName(QStringLiteral("menuCardTitle"));
    // Wrapping makes the height depend on the width, and layoutCards() relies on this when it asks
    // each face how high it must be.
    wrapWithRoom(title);
    texts->addStretch(1);
    texts->addWidget(title);
    QLabel* subtitle = styledLabel(trKey(card.subtitle), 12, false, QColor(0x64, 0x74, 0x8B), face);
    subtitle->setObjectName(QStringLiteral("menuCardSubtitle"));
    wrapWithRoom(subtitle);
    texts->addWidget(subtitle);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    row->addWidget(new FaIcon(kForward, 14, QColor(0x94, 0xA3, 0xB8), face));

    // Keeps the watermark in its corner as the card is resized.
    class Corner : public QObject {
    public:
        // Being a child of the face, the filter is destroyed together with it, which is why nobody
        // has to keep the pointer from the new below.
        Corner(QWidget* face, QWidget* mark) : QObject(face), m_mark(mark) { face->installEventFilter(this); }
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Resize) {
                auto* w = static_cast<QWidget*>(o);
                // The mark is meant to hang a little over the edge, where the face cuts it off. A
                // mark of 64 by 64 in a face of 300 by 120 goes to 300 - 64 + 8 = 244 and 120 - 64
                // + 10 = 66. In a right-to-left layout visualRect() mirrors this, and x becomes
                // -8.
                m_mark->adjustSize();
                // In the lower corner at the end where reading goes.
                const QRect corner(QPoint(w->width() - m_mark->width() + 8, w->height() - m_mark->height() + 10),
                                   m_mark->size());
                m_mark->setGeometry(QStyle::visualRect(w->layoutDirection(), w->rect(), corner));
                // Keeps the mark behind the captions and the arrow, which share the corner with
                // it.
                m_mark->lower();
            }
            // The event is only watched: answering false lets the face go on to handle its own
            // resize.
            return false;
        }

    private:
        QWidget* m_mark;
    };
    new Corner(face, watermark);

    QPointer<DashboardScreen> self(this);
    // The button keeps its own copy of the entry, because m_cards is replaced at the next build
    // and a reference into it would no longer hold.
    const MenuCard copy = card;
    auto* button = new AnimatedMenuButton(
        face,
        [self, copy] {
            if (self) self->openCard(copy);
        },
        m_cardsHost);
    button->setObjectName(QStringLiteral("menuCard_") + card.title);
    button->setProperty("cardTitle", card.title);
    return button;
}

void DashboardScreen::openCard(const MenuCard& card) {
    // Numbers from 0 up are pages of the home frame: the sales card, number 4, calls navigate(4).
    // Below that, -1 pushes the vision tools and any other negative number the help page, so a new
    // card of that kind needs its own branch.
    if (card.screen >= 0) {
        if (m_onNavigate) {
            const auto navigate = m_onNavigate; // the frame may delete this screen
            navigate(card.screen);
        }
        return;
    }
    Navigator* nav = Navigator::of(this);
    // Where the screen stands under no navigator there is nothing to push on, and the tap has no
    // effect.
    if (!nav) return;
    if (card.screen == -1) nav->push(new VisionToolsScreen);
    else nav->push(new HelpCenterScreen);
}

void DashboardScreen::buildCards() {
    if (!m_grid) return;
    // The old buttons are only marked for deletion here. Clearing the list keeps layoutCards()
    // from placing them again.
    for (QWidget* w : std::as_const(m_cardWidgets)) w->deleteLater();
    m_cardWidgets.clear();
    for (const MenuCard& card : std::as_const(m_cards)) m_cardWidgets << _buildMenuCard(card);
    // Forced, because the new buttons may match the old ones in number, columns and width, and the
    // shortcut in layoutCards() would then leave them unplaced.
    layoutCards(true);
}

void DashboardScreen::layoutCards(bool force) {
    if (!m_grid || !m_cardsHost) return;
    // The width available to the screen's content.
    const int available = width() - kSideMargins;
    // Gives the number of columns for this width and the ratio of width to height a card should
    // have.
    const dashboard::MenuGrid shape = dashboard::menuGrid(available);
    // Card heights follow the width even when the columns stay.
    if (!force && shape.columns == m_columns && m_grid->count() == m_cardWidgets.size() &&
        m_lastCardsWidth == available)
        return;
    m_lastCardsWidth = available;
    m_columns = shape.columns;
    while (m_grid->count() > 0) delete m_grid->takeAt(0);
    // The gaps come off first. With 1224 available and 4 columns, three gaps of 24 leave 1152, so
    // each card is 288 wide. The lower bound of 1 keeps the width positive while the window is
    // narrower than the margins and gaps.
    const int cardWidth = qMax(1, (available - 24 * (shape.columns - 1)) / shape.columns);
    // This is the least height, from the ratio but not under 56. The loop below raises it to what
    // the tallest face needs, and all cards then share that height, so the rows stay even.
    int cardHeight = qMax(56, int(cardWidth / shape.ratio));
    // As high as the card whose captions take the most lines at that width needs.
    for (QWidget* w : std::as_const(m_cardWidgets))
        if (auto* button = qobject_cast<AnimatedMenuButton*>(w))
            cardHeight = qMax(cardHeight, button->content()->heightForWidth(cardWidth));
    for (int i = 0; i < m_cardWidgets.size(); ++i) {
        QWidget* w = m_cardWidgets.at(i);
        // The strip of kLift comes on top of the card's height; place() takes it off again when it
        // positions the face.
        w->setFixedHeight(cardHeight + AnimatedMenuButton::kLift);
        // Fills row by row: with 3 columns, the card with index 4 goes to row 1, column 1, both
        // counted from 0.
        m_grid->addWidget(w, i / shape.columns, i % shape.columns);
    }
    // Columns in use share the width equally and the others get 0. Without the reset, a grid going
    // from 4 columns to 2 would keep room for the two empty ones. The loop covers four columns, so
    // a wider shape would need a higher bound.
    for (int c = 0; c < 4; ++c) m_grid->setColumnStretch(c, c < shape.columns ? 1 : 0);
}

void DashboardScreen::buildFigures() {
    if (!m_figuresSlot) return;
    // The slot is emptied before the role is looked at, so figures shown earlier also go when the
    // role is now staff.
    while (QLayoutItem* item = m_figuresSlot->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    if (m_userRole == QLatin1String("staff")) return;
    // Making the row already sends its request, as making the charts view does, so a retry is
    // simply a new pair. The retry signal comes from a button inside this row and is therefore
    // queued: the row is replaced only after its click has been dealt with.
    auto* stats = new DashboardStatsRow(m_scrollContent);
    // Figures that could not be loaded are asked for again, cards and charts alike.
    connect(stats, &DashboardStatsRow::retryRequested, this, [this] { buildFigures(); }, Qt::QueuedConnection);
    stats->setObjectName(QStringLiteral("stats_row_%1").arg(m_refreshCounter));
    m_figuresSlot->addWidget(stats);
    auto* charts = new DashboardChartsView(m_scrollContent);
    charts->setObjectName(QStringLiteral("charts_view_%1").arg(m_refreshCounter));
    m_figuresSlot->addWidget(charts);
    // When neither could be loaded, the figure cards' notice (with its retry) says it once.
    const QPointer<DashboardStatsRow> statsRow(stats);
    // Guarded because the connections below have this screen as their context, and the pair can be
    // replaced while the screen lives on.
    const QPointer<DashboardChartsView> chartsView(charts);
    // Waits until both loads have ended, in whichever order. The charts view is hidden only when
    // both failed; if one of them succeeded, the other's notice stays to explain the gap.
    const auto sayOnce = [statsRow, chartsView] {
        if (statsRow && chartsView && !statsRow->isLoading() && !chartsView->isLoading())
            chartsView->setVisible(!(statsRow->notLoaded() && chartsView->notLoaded()));
    };
    connect(stats, &DashboardStatsRow::loaded, this, sayOnce);
    connect(charts, &DashboardChartsView::loaded, this, sayOnce);
    // A load that could not even be sent (no network module) ends inside the constructors,
    // before these connections: it is looked at now.
    sayOnce();
}

void DashboardScreen::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Not forced, so a change of height alone ends at the shortcut and the cards are not placed
    // again.
    layoutCards(false);
}
