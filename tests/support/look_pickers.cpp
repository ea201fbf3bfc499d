#include "support/look_pickers.h"

#include "support/assembled_app.h"
#include "support/look_check.h"
#include "support/ui_input.h"

#include "ui/widgets/widget_host.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>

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

// Where the list stands against its box, in the window: "" when under it (or above it for want of
// room under it), else what is wrong.
QString placeFault(AssembledApp& app, QComboBox* box, QWidget* list) {
    const QRect window(QPoint(0, 0), app.window()->size());
    const QRect boxAt = app.rectInWindow(box);
    const QRect listAt = app.rectInWindow(list);
    const auto describeRects = [&] {
        return QStringLiteral("(box at %1,%2 %3x%4; list at %5,%6 %7x%8)")
            .arg(boxAt.x()).arg(boxAt.y()).arg(boxAt.width()).arg(boxAt.height())
            .arg(listAt.x()).arg(listAt.y()).arg(listAt.width()).arg(listAt.height());
    };
    if (!window.adjusted(-kSlack, -kSlack, kSlack, kSlack).contains(listAt))
        return QStringLiteral("its list reaches past the window's edges %1").arg(describeRects());
    if (qAbs(listAt.left() - boxAt.left()) > kSlack)
        return QStringLiteral("its list does not start at the box's left edge %1").arg(describeRects());
    if (qAbs(listAt.top() - (boxAt.bottom() + 1)) <= kSlack) return {};
    if (qAbs(listAt.bottom() + 1 - boxAt.top()) <= kSlack) {
        QAbstractItemView* view = box->view();
        const QModelIndex first = view->model()->index(0, box->modelColumn(), view->rootIndex());
        const int row = app.rectInWindow(view->viewport(), view->visualRect(first)).height();
        if (window.bottom() - boxAt.bottom() < kFewRows * row) return {};
        return QStringLiteral("its list opens above the box with room for %1 rows under it %2")
            .arg((window.bottom() - boxAt.bottom()) / qMax(1, row))
            .arg(describeRects());
    }
    return QStringLiteral("its list does not open under the box %1").arg(describeRects());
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
    // What a person waits for: the list placed, sized and painted.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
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
