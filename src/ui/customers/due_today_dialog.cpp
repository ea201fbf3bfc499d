/*
 * Shows the orders due today in a dialog with a fixed head and an exchangeable body. The
 * constructor builds the head once; setLoading() and setList() change the rows and the loading
 * flag, and rebuild() then replaces the whole body with one of four views: loading, not loaded,
 * all clear or the table of rows. A failed load can also stand as a warning above the rows of an
 * earlier one. The row buttons only emit signals with a copy of their order, so the owner carries
 * out the action.
 */
#include "ui/customers/due_today_dialog.h"

#include "core/date_format.h"
#include "core/localization.h"
#include "ui/customers/customer_icons.h"
#include "ui/widgets/reading_direction.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

const QColor kDueTodayRed(0xc6, 0x28, 0x28);
const QColor kDueTodayGreen(0x2e, 0x7d, 0x32);
const QColor kDueTodayBlue(0x15, 0x65, 0xc0);
const QColor kDueTodayOrange(0xef, 0x6c, 0x00);
const QColor kDueTodayGrey(0x60, 0x7d, 0x8b);
const QColor kDueTodayAmber(0xd9, 0x77, 0x06);

// The background is the text colour at an opacity of 30 out of 255, so one colour argument sets
// both.
QLabel* pill(const QString& text, const QColor& c, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,30); color: %4; border-radius: 10px; padding: 3px 10px;"
                                    " font-weight: bold;")
                         .arg(c.red())
                         .arg(c.green())
                         .arg(c.blue())
                         .arg(c.name()));
    return l;
}

// A head cell: the label in capital letters.
QLabel* _buildTableHeadCell(const QString& label, QWidget* parent, Qt::Alignment align = Qt::AlignLeft) {
    // Capitals follow the rules of the language on show and not those of the C locale, as
    // QString::toUpper() would.
    auto* l = new QLabel(shownLocale().toUpper(label), parent);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("color: #546e7a; font-weight: bold; font-size: 11px;"));
    return l;
}

// A small framed icon in a colour that runs its action and shows the tool tip.
QPushButton* _buildActionIcon(const QColor& color, const FaIconData& icon, const QString& tooltip, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setIcon(FaIcon::toIcon(icon, 15, color));
    b->setToolTip(tooltip);
    b->setFixedSize(32, 32);
    b->setCursor(Qt::PointingHandCursor);
    // Each arg() fills every occurrence of the lowest number left, so three calls serve both the
    // border and the background.
    b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgba(%1,%2,%3,110); border-radius: 6px;"
                                    " background: rgba(%1,%2,%3,20); }")
                         .arg(color.red())
                         .arg(color.green())
                         .arg(color.blue()));
    return b;
}

// The head and each row are grids of their own, so these shared widths are what keeps their
// columns in line. The name column alone stretches: of the dialog's 750 pixels, 44 go to the side
// margins and 90 + 120 + 110 + 140 = 460 to the other columns, which leaves it at most 246 before
// grid margins, gaps and the scroll bar.
void setWidths(QGridLayout* g) {
    g->setColumnMinimumWidth(0, 90);
    g->setColumnStretch(1, 1);
    g->setColumnMinimumWidth(2, 120);
    g->setColumnMinimumWidth(3, 110);
    g->setColumnMinimumWidth(4, 140);
}

} // namespace

DueTodayDialog::DueTodayDialog(std::vector<CustomerItem> rows, const QDate& today, QWidget* parent,
                               std::optional<NotLoaded> notLoaded)
    : QDialog(parent), m_rows(std::move(rows)) {
    setObjectName(QStringLiteral("dueTodayDialog"));
    setWindowTitle(trKey("due_today_title"));
    setFixedWidth(750);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(12);

    const int n = int(m_rows.size());
    auto* head = new QHBoxLayout;
    head->addWidget(new FaIcon(custicons::clock, 26, kDueTodayRed, this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(trKey("due_today_title"), this);
    title->setObjectName(QStringLiteral("dueTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #0f172a;"));
    titleRow->addWidget(title);
    // Created here for its place beside the title; rebuild() sets its text and whether it shows
    // each time the list changes.
    auto* count = pill(trKey("due_today_pending", {{QStringLiteral("count"), QString::number(n)}}), kDueTodayRed, this);
    count->setObjectName(QStringLiteral("duePill"));
    titleRow->addWidget(count);
    titleRow->addStretch(1);
    titles->addLayout(titleRow);
    // Title and subtitle stand together where reading starts, whatever script each begins with.
    title->setText(readingdir::atReadingStart(title->text(), layoutDirection()));
    auto* sub = new QLabel(readingdir::atReadingStart(trKey("due_today_scheduled_for", {{QStringLiteral("date"),
                                                                                          shownDate(today, QStringLiteral("dd MMMM yyyy"))}}),
                                                      layoutDirection()),
                           this);
    sub->setObjectName(QStringLiteral("dueSubtitle"));
    sub->setStyleSheet(QStringLiteral("color: #607d8b;"));
    titles->addWidget(sub);
    head->addLayout(titles, 1);
    m_close = new QPushButton(this);
    m_close->setObjectName(QStringLiteral("dueClose"));
    m_close->setIcon(FaIcon::toIcon(custicons::clear, 16, kDueTodayGrey));
    m_close->setFlat(true);
    m_close->setFixedSize(32, 32);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    head->addWidget(m_close, 0, Qt::AlignTop);
    col->addLayout(head);
    // Both must be set before rebuild(), which adds the body to the column and writes to the
    // count.
    m_column = col;
    m_count = count;
    rebuild(notLoaded);
}

// The rows go too, so rowCount() is 0 while loading. The reason of an earlier failure is not
// carried over: the new load will bring its own result.
void DueTodayDialog::setLoading() {
    m_loading = true;
    m_rows.clear();
    rebuild(std::nullopt);
}

void DueTodayDialog::setList(std::vector<CustomerItem> rows, std::optional<NotLoaded> notLoaded) {
    // Before rebuild(), which would otherwise show the loading view and leave the rows out.
    m_loading = false;
    m_rows = std::move(rows);
    rebuild(notLoaded);
}

void DueTodayDialog::rebuild(const std::optional<NotLoaded>& notLoaded) {
    // The former body leaves the dialog at once and is deleted once the events queued for it
    // have been delivered.
    if (m_body) {
        // Deletion waits because a rebuild can start inside the click of a row button, which must
        // outlive its own signal. The parent is taken away now because the new body uses the same
        // object names: until then actionButton() could find a "dueRow_0" of the former list.
        m_column->removeWidget(m_body);
        m_body->hide();
        m_body->setParent(nullptr);
        m_body->deleteLater();
    }
    // It pointed into the former body. Only the table of rows sets it again, so scrollArea() is
    // null in the other views.
    m_scroll = nullptr;
    m_body = new QWidget(this);
    m_body->setObjectName(QStringLiteral("dueBody"));
    auto* col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    m_column->addWidget(m_body);
    QWidget* const host = m_body;
    const int n = int(m_rows.size());
    m_count->setText(trKey("due_today_pending", {{QStringLiteral("count"), QString::number(n)}}));
    // No count of a list that was never loaded, nor of one still loading.
    m_count->setVisible(!m_loading && (n > 0 || !notLoaded));
    // A dialog on show grows to hold what replaced its former body.
    const auto fitted = [this] {
        // A child added to a window already on show stays hidden until it is shown itself.
        m_body->show();
        // During the constructor the dialog is not yet visible, and it takes its size when it is
        // first shown.
        if (!isVisible()) return;
        // In this order: the style sheets' fonts and padding must count before the layout is
        // worked out, and the layout before the size is taken. The width is fixed, so only the
        // height changes.
        ensurePolished();
        layout()->activate();
        adjustSize();
    };

    if (m_loading) {
        auto* line = new QHBoxLayout;
        auto* spinner = new QProgressBar(host);
        // A range from 0 to 0 turns the bar into a moving busy indicator without a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(28, 6);
        line->addWidget(spinner, 0, Qt::AlignVCenter);
        auto* said = new QLabel(readingdir::atReadingStart(trKey("due_today_loading"), layoutDirection()), host);
        said->setObjectName(QStringLiteral("dueLoading"));
        said->setWordWrap(true);
        said->setStyleSheet(QStringLiteral("font-size: 15px; color: #607d8b;"));
        line->addWidget(said, 1);
        col->addLayout(line);
        fitted();
        return;
    }

    // Stands above the rows when an earlier load left some, so that the user can still work with
    // them and knows that they may be out of date.
    if (notLoaded) {
        auto* line = new QHBoxLayout;
        line->addWidget(new FaIcon(fa::warning, 20, kDueTodayAmber, host), 0, Qt::AlignTop);
        auto* why = new QLabel(readingdir::atReadingStart(notLoaded->text(), layoutDirection()), host);
        why->setObjectName(QStringLiteral("dueNotLoaded"));
        why->setWordWrap(true);
        why->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #b45309;"));
        line->addWidget(why, 1);
        col->addLayout(line);
        // Without rows the body ends here; going on would reach the "all clear" view, which a
        // failed load cannot vouch for.
        if (n == 0) {
            fitted();
            return;
        }
    }

    // Reached with no rows only when the list did load, so this really means that nothing is due.
    if (n == 0) {
        auto* clear = new QVBoxLayout;
        clear->setAlignment(Qt::AlignCenter);
        clear->addWidget(new FaIcon(fa::checkCircle, 48, kDueTodayGreen, host), 0, Qt::AlignHCenter);
        auto* allClear = new QLabel(trKey("due_today_all_clear"), host);
        allClear->setObjectName(QStringLiteral("dueAllClear"));
        allClear->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold; color: #2e7d32;"));
        clear->addWidget(allClear, 0, Qt::AlignHCenter);
        clear->addWidget(new QLabel(trKey("due_today_none_pending"), host), 0,
                         Qt::AlignHCenter);
        col->addLayout(clear);
        fitted();
        return;
    }

    auto* headRow = new QWidget(host);
    headRow->setStyleSheet(QStringLiteral("background: #eceff1; border-radius: 4px;"));
    auto* hg = new QGridLayout(headRow);
    setWidths(hg);
    hg->addWidget(_buildTableHeadCell(trKey("serial"), headRow), 0, 0);
    hg->addWidget(_buildTableHeadCell(trKey("person_name"), headRow), 0, 1);
    hg->addWidget(_buildTableHeadCell(trKey("type"), headRow), 0, 2);
    hg->addWidget(_buildTableHeadCell(trKey("balance"), headRow), 0, 3);
    hg->addWidget(_buildTableHeadCell(trKey("actions"), headRow, Qt::AlignHCenter), 0, 4);
    col->addWidget(headRow);

    m_scroll = new QScrollArea(host);
    m_scroll->setObjectName(QStringLiteral("dueRows"));
    // Lets the rows take the width of the area, which the stretching name column needs.
    m_scroll->setWidgetResizable(true);
    // A bar that is there at all times keeps the rows the same width for two orders as for twenty.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The rows are laid out to the dialog's width: they scroll up and down only.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setMaximumHeight(300);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(m_scroll);
    auto* rowsCol = new QVBoxLayout(body);
    rowsCol->setContentsMargins(0, 0, 0, 0);
    rowsCol->setSpacing(0);
    for (int i = 0; i < n; ++i) {
        const CustomerItem& row = m_rows[std::size_t(i)];
        auto* line = new QWidget(body);
        line->setObjectName(QStringLiteral("dueRow_%1").arg(i));
        line->setAttribute(Qt::WA_StyledBackground);
        // The rule names the row's own id so that the shade does not pass to the labels and
        // buttons inside it. Rows 1, 3, 5 and so on are shaded.
        if (i % 2 == 1) line->setStyleSheet(QStringLiteral("#dueRow_%1 { background: #f5f6f8; }").arg(i));
        auto* g = new QGridLayout(line);
        setWidths(g);
        // Under their headings, where reading starts, whatever script they are written in.
        g->addWidget(new QLabel(readingdir::atReadingStart(QStringLiteral("#") + row.serial, layoutDirection()), line), 0, 0);
        g->addWidget(new QLabel(readingdir::atReadingStart(row.name, layoutDirection()), line), 0, 1);
        // Tested the other way round from the type column of the customers table: a type without
        // "prescript" in it is shown as a repair here.
        const bool prescription = row.type.toLower().contains(QLatin1String("prescript"));
        g->addWidget(pill(trKey(prescription ? "prescription" : "repairing"),
                          prescription ? kDueTodayBlue : kDueTodayOrange, line),
                     0, 2, Qt::AlignLeft);
        // The text has whole rupees only, as the cast cuts off a fraction. The colour is chosen
        // from the uncut balance: above zero is red, zero or less is green.
        auto* balance = pill(QString::number(qint64(row.balance)) + QStringLiteral(" PKR"), row.balance > 0 ? kDueTodayRed : kDueTodayGreen, line);
        balance->setObjectName(QStringLiteral("dueBalance"));
        g->addWidget(balance, 0, 3, Qt::AlignLeft);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(6);
        auto* view = _buildActionIcon(kDueTodayBlue, fa::eye, trKey("due_today_view_ledger"), line);
        view->setObjectName(QStringLiteral("view"));
        auto* call = _buildActionIcon(kDueTodayGrey, custicons::phone, trKey("due_today_call_customer"), line);
        call->setObjectName(QStringLiteral("call"));
        auto* wa = _buildActionIcon(kDueTodayGreen, fa::whatsapp, trKey("due_today_whatsapp_notice"), line);
        wa->setObjectName(QStringLiteral("whatsapp"));
        actions->addWidget(view);
        actions->addWidget(call);
        actions->addWidget(wa);
        g->addLayout(actions, 0, 4, Qt::AlignHCenter);
        // The capture copies the order although row is a reference into m_rows, so the slot still
        // has its order after setList() has replaced the list.
        connect(view, &QPushButton::clicked, this, [this, row] {
            // Closes the dialog before the signal goes out, so that the receiver opens its screen
            // with this one already dismissed. Calling and sending a notice leave it open for the
            // next row.
            accept();
            emit viewRequested(row);
        });
        connect(call, &QPushButton::clicked, this, [this, row] { emit callRequested(row); });
        connect(wa, &QPushButton::clicked, this, [this, row] { emit noticeRequested(row); });
        rowsCol->addWidget(line);
    }
    // Takes up spare height below the last row; otherwise the rows would be spread apart.
    rowsCol->addStretch(1);
    m_scroll->setWidget(body);
    // Measured as drawn: styled (pills' padding, fonts) before its height is taken.
    body->ensurePolished();
    // A scroll area asks for little room of its own: it is given its rows' height, up to 300,
    // and scrolls only beyond that.
    m_scroll->setMinimumHeight(qMin(body->sizeHint().height() + 2 * m_scroll->frameWidth(), 300));
    col->addWidget(m_scroll);
    fitted();
}

// Searched in two steps because the buttons have the same names in each row. Null for a row number
// that is not shown, for an unknown action, and in the views without rows.
QPushButton* DueTodayDialog::actionButton(int row, const QString& action) const {
    auto* line = findChild<QWidget*>(QStringLiteral("dueRow_%1").arg(row));
    return line ? line->findChild<QPushButton*>(action) : nullptr;
}
