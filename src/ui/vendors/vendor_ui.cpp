/*
 * Builds, styles and wires the widgets that the vendor screens and their dialogs have in common.
 * These are free functions without shared state: what must be remembered lives in the widgets, in
 * lambda captures or in the small structs handed back. A screen begins with screenColumn, which
 * also makes the app bar and the event filter that keeps its back arrow current. Around a table,
 * setPagerPage turns a page number and a total into what the pager shows, while onRowAction and
 * onPageTurn carry clicks back to the screen's callbacks. Ownership follows the Qt parents passed
 * in by the caller.
 */
#include "ui/vendors/vendor_ui.h"

#include "core/localization.h"
#include "ui/shell/navigator.h"
#include "services/vendor_records.h"
#include "ui/widgets/amount_field.h"
#include "ui/widgets/reading_direction.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/styled_label.h"

#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vendorui {

namespace {

// Shows the back arrow once the screen is on a navigator (it is built before it is pushed).
class AppBarUpdater : public QObject {
public:
    // The screen is the parent, so the filter lives exactly as long as the widget it watches. The
    // bar is kept as a copy of its three pointers, which is enough because those widgets are
    // children of the screen too.
    AppBarUpdater(AppBar bar, QWidget* screen) : QObject(screen), m_bar(bar), m_screen(screen) {
        screen->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == m_screen && (e->type() == QEvent::Show || e->type() == QEvent::LayoutDirectionChange))
            updateAppBar(m_bar, m_screen);
        // Returning false lets the event go on to the screen, which still has to handle its own
        // show and direction changes.
        return false;
    }

private:
    AppBar m_bar;
    QWidget* m_screen;
};

} // namespace

// The screen may not be on a navigator yet, so nothing here asks for one: the arrow's state and
// icon wait for the updater, and its click looks the navigator up at that moment.
AppBar makeAppBar(QWidget* screen) {
    AppBar out;
    out.bar = new QWidget(screen);
    out.bar->setObjectName(QStringLiteral("appBar"));
    out.bar->setAttribute(Qt::WA_StyledBackground);
    out.bar->setStyleSheet(QStringLiteral("#appBar { background: #004d40; }"));
    auto* row = new QHBoxLayout(out.bar);
    row->setContentsMargins(12, 8, 12, 8);
    out.back = new QToolButton(out.bar);
    out.back->setObjectName(QStringLiteral("backButton"));
    out.back->setAutoRaise(true);
    out.back->setIconSize(QSize(18, 18));
    out.back->setFixedSize(38, 38);
    out.back->setCursor(Qt::PointingHandCursor);
    row->addWidget(out.back);
    out.title = new QLabel(out.bar);
    out.title->setObjectName(QStringLiteral("screenTitle"));
    out.title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    row->addWidget(out.title, 1);
    QObject::connect(out.back, &QToolButton::clicked, screen, [screen] {
        if (Navigator* nav = Navigator::of(screen)) nav->popScreen(screen);
    });
    // Not kept in a variable because the screen, as its parent, deletes it.
    new AppBarUpdater(out, screen);
    return out;
}

void updateAppBar(const AppBar& bar, QWidget* screen) {
    Navigator* nav = Navigator::of(screen);
    // Without a navigator the arrow is hidden, as it is when there is nothing to pop.
    bar.back->setVisible(nav && nav->canPop());
    bar.back->setToolTip(trKey("back"));
    bar.back->setIcon(FaIcon::toIcon(back, 18, Qt::white));
}

// The pager stays hidden until setPagerPage is given a total above 0.
PagerBar* makePager(QWidget* parent) {
    auto* pager = new PagerBar({QStringLiteral("showing_x_of_y"), QStringLiteral("page_x_of_y"), QStringLiteral("per_page")},
                               {15}, parent);
    pager->setObjectName(QStringLiteral("pager"));
    pager->hide();
    return pager;
}

// Page 3 of 40 rows at 15 a page shows rows 31 to 40: the upper end, 45, is cut to the total.
// Rounding up gives (40 + 14) / 15 = 3 pages, so there is a previous page but no next one.
// pageSize must not be 0, as it is the divisor.
void setPagerPage(PagerBar* pager, int page, qint64 total, int pageSize) {
    // From the page's first row to page × size, at most the total: a page whose last rows went
    // (deleted since the load) still counts them, as the total does.
    PageWindow window;
    window.firstRow = qint64(page - 1) * pageSize + 1;
    // The inner max keeps the upper bound at 1 or more when total is 0, since std::clamp needs its
    // bounds in order. Widening page before multiplying keeps the product out of int range limits.
    window.lastRow = std::clamp<qint64>(qint64(page) * pageSize, 1, std::max<qint64>(1, total));
    const qint64 pages = (total + pageSize - 1) / pageSize;
    window.hasPrev = page > 1;
    window.hasNext = page < pages;
    // The pager takes its page counted from 0, while the screens count from 1.
    pager->setState(window, page - 1, total, pageSize);
    pager->setVisible(total > 0);
}

void applyAmountFilter(QLineEdit* field) {
    amountfield::typingReplacesZero(field);
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        const QString kept = vendors::amountFilter(text);
        // setText emits textChanged again and re-enters this lambda; the comparison ends that once
        // the filter leaves the text as it is.
        if (kept != text) field->setText(kept);
    });
}

// readOnly only picks the colours; it does not stop the field from being edited. The style reaches
// QLineEdit and QPlainTextEdit alone.
void styleField(QWidget* field, const QColor& focus, bool readOnly) {
    field->setMinimumHeight(36);
    field->setStyleSheet(QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; color: %2; border: 1px solid #cfd8dc;"
                                        " border-radius: 8px; padding: 4px 8px; }"
                                        "QLineEdit:focus, QPlainTextEdit:focus { border: 2px solid %3; }")
                             .arg(readOnly ? QStringLiteral("#eceff1") : QStringLiteral("white"),
                                  readOnly ? QStringLiteral("#757575") : QStringLiteral("#263238"), focus.name()));
}

// The object name is read once, here, so renaming the screen later would detach its background
// rule. The column is installed as the screen's own layout, so the screen must not have one
// already.
QVBoxLayout* screenColumn(QWidget* screen, AppBar& appBar) {
    screen->setAttribute(Qt::WA_StyledBackground);
    screen->setStyleSheet(QStringLiteral("#%1 { background: #f5f6f8; }").arg(screen->objectName()));
    auto* col = new QVBoxLayout(screen);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    appBar = makeAppBar(screen);
    col->addWidget(appBar.bar);
    return col;
}

// The button starts without text; the caller sets it, which also lets it be set again when the
// language changes.
QPushButton* filledButton(const FaIconData& icon, const QColor& colour, const char* name, int minHeight, QWidget* parent) {
    auto* b = new QPushButton(FaIcon::toIcon(icon, 14, Qt::white), QString(), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(minHeight);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
                                    " padding: 6px 16px; font-weight: bold; }")
                         .arg(colour.name()));
    return b;
}

QWidget* loadingPage(QWidget* parent, const QString& spinnerStyle) {
    auto* page = new QWidget(parent);
    auto* col = new QVBoxLayout(page);
    auto* spinner = new QProgressBar(page);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    // An empty range makes QProgressBar show a moving busy bar instead of a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(200);
    if (!spinnerStyle.isEmpty()) spinner->setStyleSheet(spinnerStyle);
    col->addStretch(1);
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return page;
}

RecordTable makeRecordTable(const char* name, QObject* modelOwner, QWidget* parent) {
    RecordTable out;
    out.model = new RecordTableModel<Json>([](const Json& r) { return json::text(r, "id"); }, modelOwner);
    out.view = new PagedTableView(parent);
    out.view->setObjectName(QString::fromLatin1(name));
    out.view->setRecordModel(out.model);
    out.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    out.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return out;
}

// The model is captured as a plain pointer, so it must live as long as the view and the context,
// either of which ends the connection when destroyed.
void onRowAction(const RecordTable& table, QObject* context, std::function<void(const Json&, const QString&)> onAction) {
    RecordTableModel<Json>* model = table.model;
    QObject::connect(table.view, &PagedTableView::actionTriggered, context,
                     [model, onAction = std::move(onAction)](int row, const QString& action) {
                         if (row < 0 || row >= model->rowCount()) return;
                         // A copy: the action may reload the model while it runs.
                         const Json record = model->record(row);
                         // The record is a local that dies when this call returns. A callback that
                         // carries on later, such as a coroutine, has to take its own copy.
                         onAction(record, action);
                     });
}

// The callback gets a step rather than a page number, so the current page stays with the caller.
// Each connection holds its own copy of turn.
void onPageTurn(PagerBar* pager, QObject* context, std::function<void(int)> turn) {
    QObject::connect(pager, &PagerBar::prevRequested, context, [turn] { turn(-1); });
    QObject::connect(pager, &PagerBar::nextRequested, context, [turn] { turn(1); });
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    return line;
}

QWidget* detailRow(const DetailRowLook& look, const FaIconData& icon, const QString& label, const QString& value,
                   const QColor& valueColor, const char* name, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, look.verticalMargin, 0, look.verticalMargin);
    h->setSpacing(12);
    // Top alignment keeps the icon beside the label when a long value wraps over several lines.
    h->addWidget(new FaIcon(icon, 18, look.iconColor, row), 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    QLabel* l = styledLabel(label, 12, look.boldLabel, kGrey, row);
    wrapWithRoom(l);
    QLabel* v = styledLabel(value, 15, true, valueColor, row);
    v->setObjectName(QString::fromLatin1(name));
    // Plain text keeps QLabel from reading typed markup as formatting: a value of <b>x</b> appears
    // with its tags.
    v->setTextFormat(Qt::PlainText);
    wrapWithRoom(v);
    // Under its label where reading starts, whatever script the value begins with.
    readingdir::keepAtReadingStart(v);
    col->addWidget(l);
    col->addWidget(v);
    h->addLayout(col, 1);
    return row;
}

QPushButton* closeButton(QDialog* dialog, const QString& style, QWidget* parent) {
    auto* close = new QPushButton(mnemonicSafe(trKey("close")), parent);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setCursor(Qt::PointingHandCursor);
    close->setMinimumHeight(40);
    close->setStyleSheet(style);
    // Closing goes through reject, so the dialog ends with the Rejected result.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    return close;
}

LabeledField* twoLineField(const char* name, const QString& labelKey, const QColor& focus, QPlainTextEdit*& edit,
                           QWidget* parent) {
    edit = new QPlainTextEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // Tab moves to the next field instead of putting a tab character in the text.
    edit->setTabChangesFocus(true);
    auto* field = new LabeledField(labelKey, edit, parent);
    styleField(edit, focus);
    // Has to follow styleField, which sets a minimum height of 36 that would otherwise replace the
    // lower half of this fixed height. With a line spacing of 16 the box is 16 * 2 + 22 = 54 tall.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 2 + 22);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); // two lines, never the card's height
    return field;
}

} // namespace vendorui
