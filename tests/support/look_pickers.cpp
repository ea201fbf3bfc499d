#include "support/look_pickers.h"

#include "support/assembled_app.h"
#include "support/look_check.h"
#include "support/ui_input.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include "ui/widgets/widget_host.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QScreen>

namespace look {

namespace {

bool isValuePicker(const QWidget* w) { return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w); }

// What a value picker shows as its value.
QString pickedValue(const QWidget* w) {
    if (const auto* box = qobject_cast<const QComboBox*>(w))
        return box->currentIndex() < 0 && box->currentText().isEmpty() ? QStringLiteral("nothing") : box->currentText();
    if (const auto* field = qobject_cast<const QAbstractSpinBox*>(w)) return field->text();
    return {};
}

// A list opens above its box only when fewer rows than this would show under it.
constexpr int kFewRows = 5;
// Rounding through the zoom view's scale, and the pixel rectInWindow() adds around a widget.
constexpr int kSlack = 3;

QString named(QComboBox* box) {
    QString where;
    for (QWidget* p = box; p; p = p->parentWidget())
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_"))) {
            where = p->objectName();
            break;
        }
    return QStringLiteral("the picker %1 showing \"%2\"").arg(where, box->currentText());
}

QString rectText(const QRect& r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()); }

// Where a list stands against its box, both in the window's coordinates: "" when under it from
// the box's edge where reading starts (or above it for want of room under it, or moved in from
// that edge only as far as the window's edge asks), else what is wrong. `row` is the height of one
// of the list's rows.
QString placeFault(AssembledApp& app, const QRect& boxAt, bool fromRight, const QRect& listAt, int row) {
    const QRect window(QPoint(0, 0), app.window()->size());
    const QString rects = QStringLiteral("(box at %1; list at %2)").arg(rectText(boxAt), rectText(listAt));
    if (!window.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(listAt))
        return QStringLiteral("its list reaches past the window's edges %1").arg(rects);
    const bool atStart = fromRight ? qAbs(listAt.right() - boxAt.right()) <= kSlack : qAbs(listAt.left() - boxAt.left()) <= kSlack;
    // Moved in from the box's edge only as far as the window's far edge asks.
    const bool movedIn = fromRight ? listAt.left() <= window.left() + kSlack && listAt.right() < boxAt.right()
                                   : listAt.right() >= window.right() - kSlack && listAt.left() > boxAt.left();
    if (!atStart && !movedIn)
        return QStringLiteral("its list does not start at the box's %1 edge %2").arg(fromRight ? "right" : "left", rects);
    if (qAbs(listAt.top() - (boxAt.bottom() + 1)) <= kSlack) return {};
    if (qAbs(listAt.bottom() + 1 - boxAt.top()) <= kSlack) {
        // The room under the box, in the window and on its screen (a window manager's frame can
        // put the window's foot past the screen's).
        const int screenFoot = app.window()->mapFromGlobal(app.window()->screen()->availableGeometry().bottomLeft()).y();
        const int under = std::min(window.bottom(), screenFoot) - boxAt.bottom();
        if (under < kFewRows * row) return {};
        return QStringLiteral("its list opens above the box with room for %1 rows under it %2")
            .arg(under / qMax(1, row))
            .arg(rects);
    }
    return QStringLiteral("its list does not open under the box %1").arg(rects);
}

// The same for a drop-down's open list.
QString placeFault(AssembledApp& app, QComboBox* box, QWidget* list) {
    QAbstractItemView* view = box->view();
    const QModelIndex first = view->model()->index(0, box->modelColumn(), view->rootIndex());
    const int row = app.rectInWindow(view->viewport(), view->visualRect(first)).height();
    return placeFault(app, app.rectInWindow(box), box->layoutDirection() == Qt::RightToLeft, app.rectInWindow(list), row);
}

// What a person waits for once a list opened: the list placed, sized and painted.
void settleList() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// The entries the open list shows whole, judged from the window's pixels: those drawn with their
// sign after the figures are faults, and at least one must be seen with its sign first.
QStringList signFaults(AssembledApp& app, QComboBox* box, const QImage& picture) {
    QAbstractItemView* view = box->view();
    QWidget* port = view->viewport();
    QStringList last;
    int first = 0;
    for (int row = 0; row < box->count(); ++row) {
        const QModelIndex at = view->model()->index(row, box->modelColumn(), view->rootIndex());
        // A row is looked at when it is shown from top to bottom (a list may be narrower than its rows).
        const QRect whole = view->visualRect(at);
        const QRect cell = whole & port->rect();
        if (cell.width() < 8 || cell.height() < whole.height() || !isSignedNumber(box->itemText(row))) continue;
        switch (drawnSignPlace(picture, app.rectInWindow(port, cell.adjusted(1, 1, -1, -1)))) {
        case SignPlace::First: ++first; break;
        case SignPlace::Last: last << box->itemText(row); break;
        case SignPlace::Unknown: break;
        }
    }
    QStringList out;
    if (!last.isEmpty())
        out << QStringLiteral("its list draws the sign after the figures of %1").arg(last.join(QStringLiteral(", ")));
    if (first == 0) out << QStringLiteral("its list shows no entry with its sign before the figures");
    return out;
}

} // namespace

QList<QComboBox*> signedNumberPickers(QWidget* root) {
    QList<QComboBox*> out;
    QList<QComboBox*> all = root->findChildren<QComboBox*>();
    if (auto* self = qobject_cast<QComboBox*>(root)) all.prepend(self);
    for (QComboBox* box : all) {
        if (!box->isVisible()) continue;
        for (int row = 0; row < box->count(); ++row)
            if (isSignedNumber(box->itemText(row))) {
                out << box;
                break;
            }
    }
    return out;
}

QStringList pickerListFaults(AssembledApp& app, QComboBox* box, const QString& screenshot) {
    const QString name = named(box);
    QAbstractItemView* view = box->view();
    if (!AssembledApp::click(box) || !app.waitFor([view] { return view->isVisible(); }))
        return {name + QStringLiteral(": its list does not open")};
    settleList();
    if (!screenshot.isEmpty()) app.screenshot(screenshot);
    QStringList faults;
    if (const QString place = placeFault(app, box, view->window()); !place.isEmpty()) faults << place;
    faults << signFaults(app, box, app.picture());
    uiinput::keyClick(view, Qt::Key_Escape);
    if (!app.waitFor([view] { return !view->isVisible(); }, 60000)) {
        faults << QStringLiteral("its list does not close on Escape");
        box->hidePopup();
    }
    for (QString& f : faults) f = name + QStringLiteral(": ") + f;
    return faults;
}

// Where the pill of the choice cell `at` is drawn in the table's viewport, as a person sees it.
static QRect pillOf(PagedTableView* table, const QModelIndex& at) {
    const CellChoice c = at.data(RecordTableModelBase::ChoiceRole).value<CellChoice>();
    QFont bold = table->font();
    bold.setBold(true);
    const QString label = c.labels.value(int(c.options.indexOf(c.value)), c.value);
    return RecordTableDelegate::choiceRect(table->visualRect(at), QFontMetrics(bold), label, table->layoutDirection());
}

QStringList openListFaults(AssembledApp& app, QWidget* root, const QString& screenshot) {
    QStringList faults;
    int shots = 0;
    const auto shoot = [&] {
        if (!screenshot.isEmpty()) app.screenshot(screenshot + QString::number(shots++));
    };
    QList<QComboBox*> boxes = root->findChildren<QComboBox*>();
    if (auto* self = qobject_cast<QComboBox*>(root)) boxes.prepend(self);
    for (QComboBox* box : boxes) {
        if (!box->isVisible() || !box->isEnabled() || box->count() == 0) continue;
        const QString name = named(box);
        QAbstractItemView* view = box->view();
        if (!AssembledApp::click(box) || !app.waitFor([view] { return view->isVisible(); })) {
            faults << name + QStringLiteral(": its list does not open");
            continue;
        }
        settleList();
        shoot();
        if (const QString place = placeFault(app, box, view->window()); !place.isEmpty()) faults << name + QStringLiteral(": ") + place;
        uiinput::keyClick(view, Qt::Key_Escape);
        if (!app.waitFor([view] { return !view->isVisible(); }, 60000)) {
            faults << name + QStringLiteral(": its list does not close on Escape");
            box->hidePopup();
        }
    }
    for (PagedTableView* table : root->findChildren<PagedTableView*>()) {
        if (!table->isVisible() || !table->model()) continue;
        // The pills that open a menu, in the rows shown whole.
        QList<QModelIndex> pills;
        const QAbstractItemModel* rows = table->model();
        for (int row = 0; row < rows->rowCount(); ++row)
            for (int column = 0; column < rows->columnCount(); ++column) {
                const QModelIndex at = rows->index(row, column);
                const QVariant choice = at.data(RecordTableModelBase::ChoiceRole);
                if (choice.isValid() && choice.value<CellChoice>().enabled &&
                    table->viewport()->rect().contains(pillOf(table, at)))
                    pills << at;
            }
        if (pills.size() > 2) pills = {pills.first(), pills.last()};
        for (const QModelIndex& at : pills) {
            const QString name = QStringLiteral("the choice pill of row %1 in %2").arg(at.row()).arg(table->objectName());
            const QRect pill = pillOf(table, at);
            QMenu* menu = nullptr;
            if (!uiinput::click(table->viewport(), pill.center()) ||
                !app.waitFor([&] {
                    for (QMenu* m : table->findChildren<QMenu*>())
                        if (m->isVisible()) menu = m;
                    return menu != nullptr;
                })) {
                faults << name + QStringLiteral(": its menu does not open");
                continue;
            }
            settleList();
            shoot();
            const QList<QAction*> actions = menu->actions();
            const int row = actions.isEmpty() ? 0 : menu->actionGeometry(actions.first()).height();
            const QString place = placeFault(app, app.rectInWindow(table->viewport(), pill),
                                             table->layoutDirection() == Qt::RightToLeft, app.rectInWindow(menu), row);
            if (!place.isEmpty()) faults << name + QStringLiteral(": ") + place;
            const QPointer<QMenu> open(menu);
            uiinput::keyClick(menu, Qt::Key_Escape);
            if (!app.waitFor([open] { return !open || !open->isVisible(); }, 60000)) {
                faults << name + QStringLiteral(": its menu does not close on Escape");
                if (open) open->close();
            }
        }
    }
    return faults;
}

QStringList pickersTurnedByTheWheel(QWidget* root) {
    QList<QPointer<QWidget>> pickers;
    if (isValuePicker(root)) pickers << root;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (isValuePicker(w)) pickers << w;
    QStringList out;
    for (const QPointer<QWidget>& picker : pickers) {
        if (!picker || !picker->isVisible() || !picker->isEnabled() || widgethost::hasFocus(picker)) continue;
        const QString before = pickedValue(picker);
        const QString name = describe(picker);
        for (const int notches : {-1, 1}) {
            // The page may have scrolled it away with the notch before.
            AssembledApp::bringIntoView(picker);
            if (!picker || !uiinput::reachable(picker) || !uiinput::wheel(picker, notches)) break;
            if (!picker || !picker->isVisible()) {
                // What it chose rebuilt the place (a language, say).
                out << QStringLiteral("%1: the wheel over it, never clicked, built its place anew").arg(name);
                break;
            }
            if (const QString now = pickedValue(picker); now != before) {
                out << QStringLiteral("%1: the wheel turned it from \"%2\" to \"%3\" without a click").arg(name, before, now);
                break;
            }
        }
    }
    return out;
}

} // namespace look
