/*
 * Turns rows, columns and values into clicks and key presses at the matching place on screen. The
 * table helpers find a cell through the model, scroll it into view and only then work out the
 * point to click, in viewport coordinates. pickChoice reports failure through its result. The
 * others use QVERIFY or QFAIL, which return only from the helper itself, so the calling test runs
 * on unless it checks for failure.
 */
#include "support/list_driving.h"

#include "support/assembled_app.h"
#include "support/ui_input.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QtTest>

#include <algorithm>

namespace {

// Scrolls the table both ways until the cell is in sight, as a person does with its scroll bars
// (the table's own scrollTo scrolls rows only).
void scrollToCell(PagedTableView* view, const QModelIndex& index) { view->QTableView::scrollTo(index); }

} // namespace

bool pickChoice(PagedTableView* view, const QModelIndex& index, const QString& value) {
    const CellChoice c = index.data(RecordTableModelBase::ChoiceRole).value<CellChoice>();
    QFont bold = view->font();
    bold.setBold(true);
    // A value missing from the options gives index -1, for which value() returns an empty label
    // instead of reading out of range.
    const QString label = c.labels.value(int(c.options.indexOf(c.value)));
    AssembledApp::bringIntoView(view->viewport(), view->visualRect(index).center());
    // The cell's rectangle is read again here because bringing it into view may have moved it. The
    // chip's place is worked out from its label in bold, so the font and label passed must be
    // those it is drawn with.
    const QRect chip = RecordTableDelegate::choiceRect(view->visualRect(index), QFontMetrics(bold), label, view->layoutDirection());
    if (!uiinput::click(view->viewport(), chip.center())) return false;
    QMenu* menu = nullptr;
    const auto opened = [&menu] {
        // An open menu is a window of its own, so it is searched for among the top-level widgets
        // and not under the view.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->objectName() == QLatin1String("choiceMenu")) menu = m;
        return menu != nullptr;
    };
    if (!QTest::qWaitFor(opened, 60000)) {
        qWarning("no menu opened from the chip \"%s\"", qPrintable(label));
        return false;
    }
    // Entries are matched by their data, not their label, so the pick does not depend on the
    // display language.
    for (QAction* a : menu->actions())
        if (a->data().toString() == value) return uiinput::click(menu, menu->actionGeometry(a).center());
    qWarning("the menu offers no %s", qPrintable(value));
    return false;
}

void clickAction(PagedTableView* view, int row, const QString& actionId) {
    QVERIFY(view);
    // The actions column: the one whose cell in that row offers the action.
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        const QModelIndex index = view->model()->index(row, column);
        const auto actions = index.data(RecordTableModelBase::ActionsRole).value<std::vector<CellAction>>();
        int at = -1;
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].id == actionId) at = int(i);
        if (at < 0) continue;
        scrollToCell(view, index);
        // The rectangles are laid out for all of the cell's actions and the wanted one is taken by
        // position: the third of three actions has at = 2.
        const QRect r =
            RecordTableDelegate::actionRects(view->visualRect(index), int(actions.size()), view->layoutDirection()).at(at);
        QVERIFY(uiinput::click(view->viewport(), r.center()));
        return;
    }
    QFAIL(qPrintable(QStringLiteral("row %1 offers no action %2").arg(row).arg(actionId)));
}

void tick(PagedTableView* view, int row) {
    QVERIFY(view);
    const QModelIndex index = view->model()->index(row, 0);
    scrollToCell(view, index);
    QVERIFY(uiinput::click(view->viewport(), view->visualRect(index).center()));
}

void pressHeader(PagedTableView* view, int column) {
    QVERIFY(view);
    QHeaderView* h = view->horizontalHeader();
    // Row 0 serves only to name a cell in the column, so that the table scrolls sideways to it.
    scrollToCell(view, view->model()->index(0, column));
    // The section's viewport position already allows for scrolling: a section at 200 that is 80
    // wide is pressed at x = 240.
    QVERIFY(uiinput::click(h->viewport(), QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2)));
}

void pick(QComboBox* box, const QString& value) {
    QVERIFY(box);
    QVERIFY(uiinput::click(box));
    // Waits just past the double-click interval, so that what follows is not taken together with
    // the opening click.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    // A box without a choice opens at its first entry.
    const int from = std::max(0, box->currentIndex());
    const int to = box->findData(value);
    QVERIFY2(to >= 0, qPrintable(value));
    // At most one of the two loops runs: from 1 to 3 presses Down twice, from 3 to 1 presses Up
    // twice, and equal positions need only Return.
    for (int i = from; i < to; ++i) uiinput::keyClick(box, Qt::Key_Down);
    for (int i = from; i > to; --i) uiinput::keyClick(box, Qt::Key_Up);
    uiinput::keyClick(box, Qt::Key_Return);
}
