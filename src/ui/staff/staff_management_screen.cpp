/*
 * Shows a shop's staff accounts as a grid of cards and handles adding, viewing, editing and
 * deleting them. A fetch coroutine finds the owner id, loads the rows, rebuilds the cards and lays
 * them out; showList() then picks the loading, empty or grid page from the state the fetch left
 * behind. A successful save or delete does not patch the grid but fetches the list again.
 * Coroutines and dialog callbacks hold a guarded pointer to the screen, because it may be
 * destroyed before they resume or are called.
 */
#include "ui/staff/staff_management_screen.h"

#include "core/localization.h"
#include "services/staff_service.h"
#include "ui/staff/staff_details_dialog.h"
#include "ui/staff/staff_form_dialog.h"
#include "ui/widgets/card_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/styled_label.h"
#include "ui/widgets/widget_screen_context.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QColor kStaffDark(0x1E, 0x29, 0x3B);
const QColor kStaffGrey(0x6B, 0x72, 0x80);
// Used both as the grid's spacing and in the card width calculation of layoutCards(); the two must
// agree or a row would no longer fit the width.
constexpr int kStaffGap = 24;
// Card width divided by card height: a card 330 wide comes out 300 high.
constexpr double kRatio = 1.1;

QPushButton* softIconButton(const QColor& background, const QColor& iconColour, const FaIconData& icon,
                            const QString& tooltip, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setIcon(FaIcon::toIcon(icon, 16, iconColour));
    b->setToolTip(tooltip);
    b->setFixedSize(40, 40);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 10px; }").arg(background.name(QColor::HexArgb)));
    return b;
}

// Makes one line of a card, an icon with a value beside it. The label starts empty and is switched
// to plain text before the value is set, so markup inside stored data is shown literally.
QWidget* infoRow(const FaIconData& icon, const QString& text, const char* name, QWidget* parent) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new FaIcon(icon, 13, QColor(0x9C, 0xA3, 0xAF), w));
    QLabel* label = styledLabel(QString(), 13, false, QColor(0x37, 0x41, 0x51), w);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(10);
    // The label's own width hint is ignored, so a long e-mail address cannot ask for more room
    // than the card has.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Keeps the complete value on the label as a property, next to the text it displays.
    label->setProperty("fullText", text);
    label->setText(text);
    // Beside its icon where reading starts, whatever script the value begins with (an e-mail
    // address or a phone number in a card read from the right).
    readingdir::keepAtReadingStart(label);
    row->addWidget(label, 1);
    return w;
}

} // namespace

StaffManagementScreen::StaffManagementScreen(QWidget* parent) : authui::Background(parent) {
    setObjectName(QStringLiteral("staffManagementScreen"));
    auto* veil = new QWidget(this);
    veil->setObjectName(QStringLiteral("staffVeil"));
    veil->setAttribute(Qt::WA_StyledBackground);
    veil->setStyleSheet(QStringLiteral("#staffVeil { background: rgba(255, 255, 255, 230); }"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(veil);
    auto* root = new QVBoxLayout(veil);
    root->setContentsMargins(28, 24, 28, 16);
    root->setSpacing(18);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    QLabel* title = styledLabel(trKey("staff_and_branches"), 26, true, kStaffDark, veil);
    title->setObjectName(QStringLiteral("staffTitle"));
    titles->addWidget(title);
    QLabel* hint = styledLabel(trKey("manage_team_branch_hint"), 14, false, kStaffGrey, veil);
    hint->setWordWrap(true);
    titles->addWidget(hint);
    header->addLayout(titles, 1);
    m_add = new QPushButton(mnemonicSafe(trKey("add_new_staff")), veil);
    m_add->setObjectName(QStringLiteral("addStaffButton"));
    m_add->setIcon(FaIcon::toIcon(fa::plus, 14, Qt::white));
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setMinimumHeight(44);
    m_add->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; font-weight: bold; border: none; "
                                        "border-radius: 12px; padding: 0 20px; }"));
    // Called without a row, which opens the form in add mode. The lambda also keeps the checked
    // flag of clicked() from being passed on as an argument.
    connect(m_add, &QPushButton::clicked, this, [this] { _showStaffFormDialog(); });
    header->addWidget(m_add, 0, Qt::AlignTop);
    root->addLayout(header);

    // The order in which pages are added is fixed by showList(), which selects them by index: 0 is
    // loading, 1 is the empty page and 2 is the grid. A new page belongs after these, or the
    // indexes must change too.
    m_pages = new QStackedWidget(veil);
    root->addWidget(m_pages, 1);
    auto* loading = new QWidget(m_pages);
    auto* lcol = new QVBoxLayout(loading);
    auto* ring = new authui::BusyRing(44, loading);
    ring->setColor(QColor(0xD3, 0x2F, 0x2F));
    ring->setObjectName(QStringLiteral("staffLoading"));
    lcol->addWidget(ring, 0, Qt::AlignCenter);
    m_pages->addWidget(loading);

    auto* empty = new QWidget(m_pages);
    empty->setObjectName(QStringLiteral("staffEmpty"));
    auto* ecol = new QVBoxLayout(empty);
    ecol->addStretch(1);
    ecol->addWidget(new FaIcon(fa::users, 72, QColor(0xBD, 0xBD, 0xBD), empty), 0, Qt::AlignHCenter);
    QLabel* none = styledLabel(trKey("no_staff_found"), 16, false, kStaffGrey, empty);
    none->setObjectName(QStringLiteral("noStaffFound"));
    ecol->addWidget(none, 0, Qt::AlignHCenter);
    // A list that could not be loaded says so in place of "no staff".
    m_notLoadedText = styledLabel(QString(), 16, false, QColor(0xB4, 0x53, 0x09), empty);
    m_notLoadedText->setObjectName(QStringLiteral("staffNotLoaded"));
    m_notLoadedText->setAlignment(Qt::AlignCenter);
    m_notLoadedText->setWordWrap(true);
    m_notLoadedText->hide();
    ecol->addWidget(m_notLoadedText);
    // Both texts sit on the same page, and showList() makes just one of them visible.
    m_noStaffText = none;
    ecol->addStretch(1);
    m_pages->addWidget(empty);

    m_scroll = new QScrollArea(m_pages);
    m_scroll->setObjectName(QStringLiteral("staffGrid"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    m_gridHost = new QWidget;
    m_grid = new QGridLayout(m_gridHost);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(kStaffGap);
    m_grid->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    setSeeThroughContent(m_scroll, m_gridHost);
    // The columns follow the width the grid really has, known once its area is laid out.
    m_scroll->installEventFilter(this);
    m_pages->addWidget(m_scroll);

    // Sets a valid page first; the fetch then switches to the loading page at once, because the
    // coroutine runs straight away up to its first suspension. Both calls need the pages, the
    // labels and the grid, so they stay last.
    showList();
    _fetchStaff();
}

// An index outside the current cards gives null. Cards are replaced on each successful fetch, so a
// pointer from here should not be kept across one.
QWidget* StaffManagementScreen::card(int row) const { return row >= 0 && row < m_cards.size() ? m_cards[row] : nullptr; }

// Refreshes the visible page as well, so m_staff and m_notLoaded must have their new values before
// this is called with false.
void StaffManagementScreen::setLoading(bool loading) {
    m_loading = loading;
    showList();
}

// Loading wins over everything else; after that the number of rows decides. A failure text is
// visible only on the empty page: when a refresh fails while earlier rows are still held, the grid
// stays up and the snack bar alone reports it.
void StaffManagementScreen::showList() {
    if (m_loading)
        m_pages->setCurrentIndex(0);
    else
        m_pages->setCurrentIndex(m_staff.empty() ? 1 : 2);
    m_noStaffText->setVisible(!m_notLoaded);
    m_notLoadedText->setVisible(bool(m_notLoaded));
    m_notLoadedText->setText(m_notLoaded ? m_notLoaded->text() : QString());
}

void StaffManagementScreen::_showSnack(const QString& text, bool isError) {
    WidgetScreenContext::of(this)->showSnackBar(text, 3000, isError ? ScreenContext::Tone::Error
                                                                    : ScreenContext::Tone::Success);
}

void StaffManagementScreen::_showMessageDialog(const QString& title, const QString& message, bool isError) {
    MessageDialog::show(this, title, message, isError, trKey("got_it"));
}

// Replaces the rows and cards only when the result is ok. On failure the earlier ones stay, and
// m_notLoaded records the reason. Without an owner id no request is sent and that reason is stored
// instead. Both branches meet at the final setLoading(false), which shows the outcome.
QCoro::Task<void> StaffManagementScreen::_fetchStaff() {
    QPointer<StaffManagementScreen> self(this);
    setLoading(true);
    m_ownerId = staff::ownerId();
    if (!m_ownerId.isEmpty()) {
        auto fetch = staff::fetchStaff(m_ownerId);
        const staff::ListResult result = co_await std::move(fetch);
        // The screen may have been destroyed during the await, so this test has to come before any
        // member is touched.
        if (!self) co_return;
        // Assigned on success too, which clears the reason left by an earlier failure.
        m_notLoaded = result.notLoaded;
        // Fills in a general reason when the service gave none. The failure branch below
        // dereferences m_notLoaded and relies on this.
        if (!result.ok && !m_notLoaded) m_notLoaded = NotLoaded::failed(trKey("failed_load_staff"));
        if (result.ok) {
            m_staff = result.rows;
            // The old cards are destroyed and the list emptied before new ones are made, then
            // layoutCards() places them. Cards are added in row order, so card(i) belongs to entry
            // i of staffList().
            qDeleteAll(m_cards);
            m_cards.clear();
            for (std::size_t i = 0; i < m_staff.size(); ++i) m_cards << _buildStaffCard(m_staff[i], int(i));
            layoutCards();
        } else {
            _showSnack(m_notLoaded->isOffline() ? m_notLoaded->text() : trKey("failed_load_staff"), true);
        }
    } else {
        m_notLoaded = NotLoaded::failed(trKey("no_shop_signed_in"));
    }
    setLoading(false);
}

void StaffManagementScreen::resizeEvent(QResizeEvent* e) {
    authui::Background::resizeEvent(e);
    layoutCards();
}

// Resizes of the scroll area can come apart from those of the screen, so both lead to
// layoutCards(). The event is only observed and passed on, so the area still handles it itself.
bool StaffManagementScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_scroll && event->type() == QEvent::Resize) layoutCards();
    return authui::Background::eventFilter(watched, event);
}

// Recomputes the columns and card size, then puts the existing cards into the grid anew. The loop
// that empties the grid deletes the layout items only; the card widgets belong to m_gridHost and
// survive. Without it, cards would be added on top of their former places.
void StaffManagementScreen::layoutCards() {
    // The width the grid has: the scroll area's, less a scroll bar that may come.
    const int available = qMax(1, m_scroll->width() - m_scroll->verticalScrollBar()->sizeHint().width());
    // This value divides the width below and so has to be at least 1.
    m_columns = staff::gridColumns(available);
    // The gaps between columns are taken off before dividing. With 1000 available and 3 columns,
    // that is (1000 - 48) / 3 = 317, and the height becomes 288. Rounding down keeps the row
    // within the width: 3 * 317 + 48 = 999.
    const int cardWidth = qMax(1, (available - kStaffGap * (m_columns - 1)) / m_columns);
    const int cardHeight = int(cardWidth / kRatio);
    while (m_grid->count() > 0) delete m_grid->takeAt(0);
    for (int i = 0; i < m_cards.size(); ++i) {
        // The height never drops below 220, so narrow cards keep room for their content: a width
        // of 240 would give 218 and is raised to 220.
        m_cards[i]->setFixedSize(cardWidth, qMax(cardHeight, 220));
        // Fills row by row: with 3 columns, card 4 goes to row 1, column 1.
        m_grid->addWidget(m_cards[i], i / m_columns, i % m_columns);
    }
}

QWidget* StaffManagementScreen::_buildStaffCard(const Json& row, int index) {
    auto* card = new QWidget(m_gridHost);
    card->setObjectName(QStringLiteral("staffCard_%1").arg(index));
    card->setAttribute(Qt::WA_StyledBackground);
    // The style is bound to the card's own object name, so the border and white background are not
    // inherited by the widgets inside it.
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border: 1px solid #E5E7EB; border-radius: 18px; }")
                            .arg(card->objectName()));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 18, 18, 14);
    col->setSpacing(10);

    auto* head = new QHBoxLayout;
    QLabel* badge = styledLabel(staff::initial(row), 20, true, Qt::white, card);
    badge->setObjectName(QStringLiteral("staffInitial"));
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("color: white; border-radius: 24px; background: qlineargradient(x1:0, y1:0, x2:1, "
                                        "y2:1, stop:0 #EF5350, stop:1 #B71C1C);"));
    head->addWidget(badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    QLabel* name = styledLabel(staff::member(row, "shop_name", QStringLiteral("N/A")), 16, true, kStaffDark, card);
    name->setObjectName(QStringLiteral("staffName"));
    readingdir::keepAtReadingStart(name);
    name->setTextFormat(Qt::PlainText);
    // As with the lines below, a long name must not widen the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(name);
    QLabel* role = styledLabel(staff::roleLabel(staff::member(row, "account_type", QStringLiteral("staff"))), 10, true,
                               QColor(0x19, 0x76, 0xD2), card);
    role->setObjectName(QStringLiteral("staffRole"));
    role->setStyleSheet(QStringLiteral("background: #E3F2FD; color: #1976D2; border-radius: 8px; padding: 2px 8px;"));
    titles->addWidget(role, 0, Qt::AlignLeft);
    head->addLayout(titles, 1);
    col->addLayout(head);

    auto* divider = new QWidget(card);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground);
    divider->setStyleSheet(QStringLiteral("background: #F0F0F0; border: none;"));
    col->addWidget(divider);

    col->addWidget(infoRow(fa::envelope, staff::member(row, "email", QStringLiteral("N/A")), "staffEmail", card));
    col->addWidget(infoRow(fa::phone, staff::member(row, "shop_contact_number", QStringLiteral("N/A")), "staffPhone", card));
    col->addWidget(infoRow(fa::calendar,
                           trKey("joined_date", {{QStringLiteral("date"),
                                                  staff::joinedDate(row, QStringLiteral("MMM dd, yyyy"))}}),
                           "staffJoined", card));
    col->addStretch(1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    auto* view = new QPushButton(mnemonicSafe(trKey("view_details")), card);
    view->setObjectName(QStringLiteral("viewDetailsButton"));
    view->setIcon(FaIcon::toIcon(fa::eye, 14, QColor(0x37, 0x41, 0x51)));
    view->setCursor(Qt::PointingHandCursor);
    view->setMinimumHeight(40);
    view->setStyleSheet(QStringLiteral("QPushButton { background: #F3F4F6; color: #374151; font-weight: bold; border: none; "
                                       "border-radius: 10px; }"));
    // The row is a reference into m_staff, which the next fetch overwrites. The button handlers
    // run later, so they capture this copy and not the reference.
    const Json copy = row;
    connect(view, &QPushButton::clicked, this, [this, copy] { CardDialog::run(new StaffDetailsDialog(this, copy)); });
    bar->addWidget(view, 1);
    QPushButton* edit = softIconButton(QColor(0xFF, 0xF8, 0xE1), QColor(0xF5, 0x9E, 0x0B), fa::pencil, trKey("edit_staff"), card);
    edit->setObjectName(QStringLiteral("editStaffButton"));
    connect(edit, &QPushButton::clicked, this, [this, copy] { _showStaffFormDialog(copy); });
    bar->addWidget(edit);
    QPushButton* remove = softIconButton(QColor(0xFF, 0xEB, 0xEE), QColor(0xD3, 0x2F, 0x2F), fa::trash, trKey("remove_staff"), card);
    remove->setObjectName(QStringLiteral("removeStaffButton"));
    // The key is tested before it is read; a row without one gives an empty id.
    const QString id = json::has(row, "id") ? json::valueText(row["id"]) : QString();
    const QString staffName = staff::member(row, "shop_name", QStringLiteral("Staff"));
    connect(remove, &QPushButton::clicked, this, [this, id, staffName] { _deleteStaff(id, staffName); });
    bar->addWidget(remove);
    col->addLayout(bar);
    return card;
}

// Opens the form for a new account, or for the given row. The callbacks capture a guarded pointer,
// so a save that finishes after the screen is gone neither shows a message nor reloads.
void StaffManagementScreen::_showStaffFormDialog(std::optional<Json> existingStaff) {
    QPointer<StaffManagementScreen> self(this);
    StaffFormHost host;
    // The id from the last fetch is preferred; when that fetch found none, the service is asked
    // again.
    host.ownerId = m_ownerId.isEmpty() ? staff::ownerId() : m_ownerId;
    host.showMessage = [self](const QString& title, const QString& message, bool isError) {
        if (self) self->_showMessageDialog(title, message, isError);
    };
    host.reload = [self] {
        if (self) self->_fetchStaff();
    };
    CardDialog::run(new StaffFormDialog(this, std::move(host), std::move(existingStaff)));
}

// The id and name are taken by value because the coroutine outlives the click that started it, and
// references would dangle once it suspends. Each await is followed by a check that the screen
// still exists.
QCoro::Task<void> StaffManagementScreen::_deleteStaff(QString id, QString name) {
    QPointer<StaffManagementScreen> self(this);
    ConfirmDialog::Texts texts;
    texts.title = trKey("delete_staff");
    texts.message = trKey("confirm_delete_staff", {{QStringLiteral("name"), name}});
    texts.cancel = trKey("cancel");
    texts.confirm = trKey("delete");
    texts.sign = fa::warning;
    texts.destructive = true;
    auto ask = ConfirmDialog::ask(this, texts);
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed) co_return;
    // Only after the confirmation, so cancelling leaves the list on view.
    setLoading(true);
    auto request = staff::deleteAccount(id);
    const ApiResponse r = co_await std::move(request);
    if (!self) co_return;
    // Both conditions are needed, since an ok answer can also be given without the server being
    // reached. On success the loading page stays up: _fetchStaff() takes it over, rebuilds the
    // cards without the deleted row and ends it.
    if (r.ok() && r.fromServer()) {
        _showSnack(trKey("staff_deleted_success"));
        _fetchStaff();
        co_return;
    }
    if (r.ok()) {
        // The REST client answered for a server it could not reach: nothing was deleted.
        _showMessageDialog(trKey("delete_error"), trKey("delete_needs_connection"), true);
    } else {
        _showMessageDialog(trKey("delete_error"),
                           trKey("could_not_delete_staff", {{QStringLiteral("error"), staff::failureMessage(r)}}), true);
    }
    // Nothing was removed from m_staff, so this brings back the same cards.
    setLoading(false);
}
