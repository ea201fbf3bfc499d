#include "support/ui_input.h"

#include "ui/widgets/widget_host.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest>
#include <QtTest/qtestspontaneevent.h>

namespace uiinput {

namespace {

// The view that shows an embedded widget's proxy (the first one, as the application has one).
QGraphicsView* viewOf(QGraphicsProxyWidget* proxy) {
    if (!proxy || !proxy->scene() || proxy->scene()->views().isEmpty()) return nullptr;
    return proxy->scene()->views().constFirst();
}

QWindow* windowHandleOf(QWidget* target) {
    QWidget* top = topLevelOf(target);
    return top ? top->windowHandle() : nullptr;
}

int activationLeftAlone = 0;

// Where the helpers last put the pointer: its window and its place there.
QPointer<QWindow> pointerWindow;
QPoint pointerAt;

// A click raises and activates its window; the scene of a zoom view only hands keys and focus
// to its items while its window is active.
void activate(QWindow* window) {
    if (activationLeftAlone > 0 || QGuiApplication::focusWindow() == window) return;
    window->requestActivate();
    (void)QTest::qWaitForWindowActive(window, 2000);
}

QString describe(QWidget* w) {
    if (!w) return QStringLiteral("nothing");
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

} // namespace

ActivationLeftAlone::ActivationLeftAlone() { ++activationLeftAlone; }
ActivationLeftAlone::~ActivationLeftAlone() { --activationLeftAlone; }

QWidget* topLevelOf(QWidget* target) {
    QWidget* w = target ? target->window() : nullptr;
    while (w) {
        QGraphicsView* view = viewOf(w->graphicsProxyWidget());
        if (!view) break;
        w = view->window();
    }
    return w;
}

QPoint positionInWindow(QWidget* target, QPoint local) {
    QPointF p = local.isNull() ? QPointF(target->rect().center()) : QPointF(local);
    QWidget* w = target;
    for (;;) {
        QWidget* root = w->window();
        p = w->mapTo(root, p);
        QGraphicsProxyWidget* proxy = root->graphicsProxyWidget();
        QGraphicsView* view = viewOf(proxy);
        if (!view) return p.toPoint();
        // Proxy item coordinates are the embedded widget's own; the view maps the scene point
        // through its scale onto the viewport.
        p = view->viewportTransform().map(proxy->mapToScene(p));
        w = view->viewport();
    }
}

QWidget* widgetAt(QWidget* top, QPoint pos) {
    QWidget* hit = top->childAt(pos);
    if (!hit) return top;
    auto* view = qobject_cast<QGraphicsView*>(hit->parentWidget());
    if (!view || view->viewport() != hit) return hit;
    const QPoint inViewport = hit->mapFrom(top, pos);
    const QList<QGraphicsItem*> items = view->items(inViewport);
    for (QGraphicsItem* item : items) {
        if (!item->isVisible()) continue;
        auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item);
        if (!proxy || !proxy->widget()) return hit; // some other item takes the press
        const QPointF scenePoint = view->viewportTransform().inverted().map(QPointF(inViewport));
        return widgetAt(proxy->widget(), proxy->mapFromScene(scenePoint).toPoint());
    }
    return hit;
}

bool reachable(QWidget* target, QPoint local, QString* why) {
    const auto fail = [why](const QString& text) {
        if (why) *why = text;
        return false;
    };
    if (!target) return fail(QStringLiteral("no target"));
    if (!target->isVisible()) return fail(describe(target) + QStringLiteral(" is not shown"));
    if (!target->isEnabled()) return fail(describe(target) + QStringLiteral(" is disabled"));
    QWidget* top = topLevelOf(target);
    if (!top || !top->windowHandle() || !top->isVisible())
        return fail(QStringLiteral("the window of ") + describe(target) + QStringLiteral(" is not shown"));
    const QPoint pos = positionInWindow(target, local);
    if (!top->rect().contains(pos))
        return fail(describe(target) + QStringLiteral(" lies outside its window"));
    QWidget* hit = widgetAt(top, pos);
    if (hit != target && !target->isAncestorOf(hit))
        return fail(QStringLiteral("%1 covers %2").arg(describe(hit), describe(target)));
    return true;
}

// A person acts on what the screen shows once it has settled: layouts and moves that are already
// on their way (a card that resizes to new content, say) happen before the target is looked for.
static void settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {

// Whether the target can take the pointer at all: shown, enabled, in its shown window.
bool pointable(QWidget* target, QPoint local, const char* what) {
    QString why;
    if (!target) why = QStringLiteral("no target");
    else if (!target->isVisible()) why = describe(target) + QStringLiteral(" is not shown");
    else if (!target->isEnabled()) why = describe(target) + QStringLiteral(" is disabled");
    else if (QWidget* top = topLevelOf(target); !top || !top->windowHandle() || !top->isVisible())
        why = QStringLiteral("the window of ") + describe(target) + QStringLiteral(" is not shown");
    else if (!top->rect().contains(positionInWindow(target, local)))
        why = describe(target) + QStringLiteral(" lies outside its window");
    if (why.isEmpty()) return true;
    qWarning("uiinput::%s: %s", what, qPrintable(why));
    return false;
}

// Settles, then moves the pointer onto the target and settles again (what the move brought on,
// a list that now takes clicks, happens before the press); false when the target went or cannot
// take the pointer.
bool travelTo(QWidget* target, QPoint local, const char* what) {
    // Settling may close the target's screen (a form that pops itself once its save is answered).
    const QPointer<QWidget> alive(target);
    settle();
    if (!alive) {
        qWarning("uiinput: the target closed before it could be reached");
        return false;
    }
    if (!pointable(target, local, what)) return false;
    activate(windowHandleOf(target));
    pointerWindow = windowHandleOf(target);
    pointerAt = positionInWindow(target, local);
    QTest::mouseMove(pointerWindow, pointerAt);
    settle();
    if (alive) return true;
    qWarning("uiinput: the target closed when the pointer came onto it");
    return false;
}

} // namespace

bool moveTo(QWidget* target, QPoint local) { return travelTo(target, local, "moveTo"); }

bool click(QWidget* target, QPoint local, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // The pointer travels to the spot before the press, as a hand moves it there (drop-down
    // lists, for one, take a release only after the pointer has moved onto an item).
    if (!travelTo(target, local, "click")) return false;
    QString why;
    if (!reachable(target, local, &why)) {
        qWarning("uiinput::click: %s", qPrintable(why));
        return false;
    }
    QTest::mouseClick(windowHandleOf(target), button, modifiers, positionInWindow(target, local));
    return true;
}

bool doubleClick(QWidget* target, QPoint local, Qt::MouseButton button) {
    if (!travelTo(target, local, "doubleClick")) return false;
    QString why;
    if (!reachable(target, local, &why)) {
        qWarning("uiinput::doubleClick: %s", qPrintable(why));
        return false;
    }
    QWindow* window = windowHandleOf(target);
    const QPoint pos = positionInWindow(target, local);
    // The window system sends press, release, double-click, release.
    QTest::mousePress(window, button, Qt::NoModifier, pos);
    QTest::mouseRelease(window, button, Qt::NoModifier, pos);
    QTest::mouseDClick(window, button, Qt::NoModifier, pos);
    return true;
}

bool clickInPlace(QWidget* anyInWindow) {
    settle();
    QWindow* window = windowHandleOf(anyInWindow);
    if (!window || window != pointerWindow) {
        qWarning("uiinput::clickInPlace: the pointer was not put in that window");
        return false;
    }
    activate(window);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pointerAt);
    return true;
}

bool clickArriving(QWidget* spot, QPoint local) {
    const QPointer<QWidget> alive(spot);
    settle();
    if (!alive) {
        qWarning("uiinput: the spot closed before the press");
        return false;
    }
    if (!pointable(spot, local, "clickArriving")) return false;
    QWindow* window = windowHandleOf(spot);
    activate(window);
    pointerWindow = window;
    pointerAt = positionInWindow(spot, local);
    // Qt gives a press at a new place a move of its own, at the press's time.
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pointerAt);
    return true;
}

bool tap(QWidget* target, QPoint local) {
    const QPointer<QWidget> alive(target);
    settle();
    if (!alive) {
        qWarning("uiinput: the target closed before the tap");
        return false;
    }
    QString why;
    if (!reachable(target, local, &why)) {
        qWarning("uiinput::tap: %s", qPrintable(why));
        return false;
    }
    // One touch screen for the program, registered with Qt as the window system would.
    static QPointingDevice* const screen = QTest::createTouchDevice();
    QWindow* window = windowHandleOf(target);
    const QPoint pos = positionInWindow(target, local);
    activate(window);
    QTest::touchEvent(window, screen).press(0, pos, window);
    QTest::touchEvent(window, screen).release(0, pos, window);
    settle();
    return true;
}

bool wheel(QWidget* target, int notches, QPoint local) {
    const QPointer<QWidget> alive(target);
    settle();
    if (!alive) {
        qWarning("uiinput: the target closed before the wheel could turn over it");
        return false;
    }
    QString why;
    if (!reachable(target, local, &why)) {
        qWarning("uiinput::wheel: %s", qPrintable(why));
        return false;
    }
    const QPointer<QWindow> window = windowHandleOf(target);
    const QPoint pos = positionInWindow(target, local);
    activate(window);
    pointerWindow = window;
    pointerAt = pos;
    QTest::mouseMove(window, pos);
    // One notch is 120 eighths of a degree (QWheelEvent::angleDelta).
    const QPoint notch(0, notches > 0 ? 120 : -120);
    for (int i = 0; i < qAbs(notches) && window; ++i) {
        QWheelEvent event(QPointF(pos), window->mapToGlobal(QPointF(pos)), QPoint(), notch, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false, Qt::MouseEventNotSynthesized);
        // As QTest sends its mouse events to a widget: spontaneous, as from the window system, so
        // that the window hands it to the widget under the pointer and an ignored one goes on to
        // the parents.
        QSpontaneKeyEvent::setSpontaneous(&event);
        qApp->notify(window, &event);
        settle();
    }
    return true;
}

void keyClick(QWidget* anyInWindow, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QWindow* window = windowHandleOf(anyInWindow);
    QTEST_ASSERT(window);
    activate(window);
    QTest::keyClick(window, key, modifiers);
}

void typeText(QWidget* anyInWindow, const QString& text) {
    QPointer<QWindow> window = windowHandleOf(anyInWindow);
    QTEST_ASSERT(window);
    activate(window);
    for (const QChar c : text) {
        if (!window) return;
        const QString one(c);
        Qt::Key key = Qt::Key_unknown;
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (c.unicode() < 0x80) {
            key = QTest::asciiToKey(char(c.unicode()));
            if (c.isUpper()) modifiers = Qt::ShiftModifier;
        } else {
            // Qt names a key that types a non-ASCII letter by its upper-case code point.
            key = Qt::Key(c.toUpper().unicode());
        }
        QTest::sendKeyEvent(QTest::Click, window, key, one, modifiers);
    }
}

bool typeInto(QWidget* field, const QString& text, bool replace) {
    if (!click(field)) return false;
    if (!widgethost::hasFocus(field)) {
        qWarning("uiinput::typeInto: %s did not take the focus", qPrintable(describe(field)));
        return false;
    }
    if (replace) keyClick(field, Qt::Key_A, Qt::ControlModifier);
    typeText(field, text);
    return true;
}

} // namespace uiinput
