#include "ui/widgets/global_zoom_wrapper.h"

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

GlobalZoomWrapper::GlobalZoomWrapper(QWidget* child, QWidget* parent)
    : QGraphicsView(parent), m_child(child) {
    setObjectName(QStringLiteral("globalZoom"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* scene = new QGraphicsScene(this);
    setScene(scene);
    if (m_child) {
        m_child->setParent(nullptr);
        m_proxy = scene->addWidget(m_child);
        m_proxy->setPos(0, 0);
        m_proxy->setFocus();
    }
    // Every key event of the application passes here while the wrapper exists.
    qApp->installEventFilter(this);
    relayout();
}

GlobalZoomWrapper::~GlobalZoomWrapper() {
    qApp->removeEventFilter(this);
    // The scene owns the proxy and the proxy the child; both go with the scene.
}

void GlobalZoomWrapper::_zoomIn() {
    if (m_steps < kMaxSteps) {
        ++m_steps;
        relayout();
        emit factorChanged(factor());
    }
}

void GlobalZoomWrapper::_zoomOut() {
    if (m_steps > kMinSteps) {
        --m_steps;
        relayout();
        emit factorChanged(factor());
    }
}

void GlobalZoomWrapper::_resetZoom() {
    m_steps = kResetSteps;
    relayout();
    emit factorChanged(factor());
}

bool GlobalZoomWrapper::_handleKeyEvent(QKeyEvent* event) {
    if (event->type() != QEvent::KeyPress || event->isAutoRepeat()) return false;
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    const bool keypad = event->modifiers() & Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Equal:
        if (keypad) return false;
        _zoomIn();
        return true;
    case Qt::Key_Plus:
        if (!keypad) return false;
        _zoomIn();
        return true;
    case Qt::Key_Minus:
        _zoomOut();
        return true;
    case Qt::Key_0:
        _resetZoom();
        return true;
    default:
        return false;
    }
}

void GlobalZoomWrapper::keepInside(QWidget* popup, QGraphicsProxyWidget* sub) {
    const QRectF visible = sceneRect();
    QRectF r = sub->sceneBoundingRect();
    if (r.height() > visible.height()) {
        popup->resize(popup->width(), int(visible.height()));
        r.setHeight(visible.height());
    }
    if (r.width() > visible.width()) {
        popup->resize(int(visible.width()), popup->height());
        r.setWidth(visible.width());
    }
    qreal dx = 0, dy = 0;
    if (r.bottom() > visible.bottom()) dy = visible.bottom() - r.bottom();
    if (r.top() + dy < visible.top()) dy = visible.top() - r.top();
    if (r.right() > visible.right()) dx = visible.right() - r.right();
    if (r.left() + dx < visible.left()) dx = visible.left() - r.left();
    // An embedded window's position is read through the view's scale.
    if (dx != 0 || dy != 0) {
        const auto step = [z = factor()](qreal d) { return d < 0 ? qFloor(d * z) : qCeil(d * z); };
        popup->move(popup->pos() + QPoint(step(dx), step(dy)));
    }
}

bool GlobalZoomWrapper::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        // A zoom key is consumed where it first arrives, so it is never seen twice on its way
        // through the view, the scene and the embedded widget.
        return _handleKeyEvent(static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: {
        // Claim the zoom keys before any shortcut of a focused field can take them.
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->modifiers() & Qt::ControlModifier &&
            (ke->key() == Qt::Key_Equal || ke->key() == Qt::Key_Plus || ke->key() == Qt::Key_Minus ||
             ke->key() == Qt::Key_0))
            event->accept();
        return false;
    }
    case QEvent::LayoutDirectionChange: {
        // A proxy takes its widget's direction once, when the widget is embedded, and keeps it;
        // the scene draws each embedded widget with a painter in its proxy's direction. After a
        // change of language the texts laid out by that painter (a table's column titles) stood
        // at the wrong end of their places: each proxy here follows its widget.
        auto* w = qobject_cast<QWidget*>(watched);
        QGraphicsProxyWidget* proxy = w && w->isWindow() ? w->graphicsProxyWidget() : nullptr;
        if (proxy && proxy->scene() == scene() && proxy->layoutDirection() != w->layoutDirection())
            proxy->setLayoutDirection(w->layoutDirection());
        return false;
    }
    case QEvent::Show: {
        // Qt places an embedded drop-down as if the whole screen were its room; keep it inside
        // the part of the scene that is shown.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->isWindow() && w->windowType() == Qt::Popup) {
            QGraphicsProxyWidget* sub = w->graphicsProxyWidget();
            if (sub && sub != m_proxy && sub->scene() == scene()) {
                keepInside(w, sub);
                // The drop-down may still size itself once shown.
                QPointer<QWidget> popup(w);
                QTimer::singleShot(0, this, [this, popup] {
                    if (popup && popup->isVisible() && popup->graphicsProxyWidget())
                        keepInside(popup, popup->graphicsProxyWidget());
                });
            }
        }
        return false;
    }
    default:
        return false;
    }
}

void GlobalZoomWrapper::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    relayout();
}

void GlobalZoomWrapper::relayout() {
    // The view scales, not the item: the scene then works in the child's own (unscaled)
    // coordinates, which is what embedded drop-downs measure their room in.
    const QSize area = viewport()->size();
    const double z = factor();
    const QRectF laidOut(0, 0, area.width() / z, area.height() / z);
    setTransform(QTransform::fromScale(z, z));
    scene()->setSceneRect(laidOut);
    setSceneRect(laidOut);
    if (!m_proxy) return;
    m_proxy->setPos(0, 0);
    m_proxy->resize(laidOut.size());
}
