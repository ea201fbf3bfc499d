/*
 * Covers a child widget with a fading white veil and a turning ring while something loads.
 * setLoading() drives it: switching on sizes and starts the veil and takes over a focus that lies
 * beneath it, switching off stops the veil and hands that focus back. The veil runs its own fade
 * and spin, and both only ask for a repaint; paintEvent() draws from their current values.
 */
#include "ui/widgets/app_circular_loader.h"

#include "core/settings.h"
#include "ui/widgets/widget_host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

class AppCircularLoader::Veil : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_NoMousePropagation);
        setFocusPolicy(Qt::StrongFocus); // keys typed under the veil stay here too
        m_icon.load(Settings::assetsDir() + QStringLiteral("/images/cropicon.png"));
        m_fade = new QVariantAnimation(this);
        m_fade->setStartValue(0.0);
        m_fade->setEndValue(1.0);
        m_fade->setDuration(300);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this] { update(); });
        m_spin = new QTimer(this);
        m_spin->setInterval(16);
        connect(m_spin, &QTimer::timeout, this, [this] {
            // 6 degrees every 16 ms make a full turn in 60 ticks, a little under a second.
            m_angle = (m_angle + 6) % 360;
            update();
        });
    }
    void start() {
        // Stopping first makes a fade that is still running begin again from 0.
        m_fade->stop();
        m_fade->start();
        m_spin->start();
        show();
        raise();
    }
    void stop() {
        m_fade->stop();
        m_spin->stop();
        hide();
    }
    // isHidden() is true only for a veil hidden itself, so the value also holds while the window
    // around it is not yet shown.
    qreal opacity() const { return !isHidden() ? 0.95 * m_fade->currentValue().toReal() : 0.0; }

protected:
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* e) override { e->accept(); }
    void wheelEvent(QWheelEvent* e) override { e->accept(); }
    void keyPressEvent(QKeyEvent* e) override { e->accept(); }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal f = m_fade->currentValue().toReal();
        // Painter opacity multiplies the veil's own alpha: halfway through the fade the white is
        // 0.5 * 0.95 = 0.475 opaque.
        p.setOpacity(f);
        QColor veil(Qt::white);
        veil.setAlphaF(0.95);
        p.fillRect(rect(), veil);

        // The plate: the 80 x 80 icon with 20 of space on every side.
        const QPointF c = QRectF(rect()).center();
        const qreal plate = 120.0;
        const QRectF plateRect(c.x() - plate / 2, c.y() - plate / 2, plate, plate);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(plateRect);
        const QRectF iconRect(c.x() - 40, c.y() - 40, 80, 80);
        if (!m_icon.isNull()) {
            QPainterPath clip;
            clip.addEllipse(iconRect);
            p.save();
            p.setClipPath(clip);
            p.drawPixmap(iconRect, m_icon, QRectF(m_icon.rect()));
            p.restore();
        }
        // The ring runs along the icon's edge, a quarter-turn arc that keeps turning.
        QPen ring(QColor(0x0F, 0x17, 0x2A), 2.0);
        ring.setCapStyle(Qt::RoundCap);
        p.setPen(ring);
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so one unit outward puts its inner edge on
        // the icon's edge.
        const QRectF ringRect = iconRect.adjusted(-1, -1, 1, 1);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock;
        // the minus sign makes the ring turn clockwise.
        p.drawArc(ringRect, -m_angle * 16, 100 * 16);
    }

private:
    QPixmap m_icon;
    QVariantAnimation* m_fade = nullptr;
    QTimer* m_spin = nullptr;
    int m_angle = 0;
};

AppCircularLoader::AppCircularLoader(bool isLoading, QWidget* child, QWidget* parent)
    : QWidget(parent), m_child(child) {
    if (m_child) m_child->setParent(this);
    m_veil = new Veil(this);
    m_veil->hide();
    setLoading(isLoading);
}

void AppCircularLoader::setLoading(bool isLoading) {
    // A repeated call changes nothing, so it neither restarts the fade nor overwrites
    // m_focusBefore.
    if (isLoading == m_loading && (isLoading == m_veil->isVisibleTo(this))) return;
    m_loading = isLoading;
    if (m_loading) {
        m_veil->setGeometry(rect());
        m_veil->start();
        // Only a focus that lies under the veil moves to it: a field beside the veiled area (the
        // search field whose typing started the load) keeps it.
        QWidget* focus = window()->focusWidget();
        if (focus && focus != m_veil && isAncestorOf(focus)) {
            m_focusBefore = focus;
            m_veil->setFocus();
        }
    } else {
        // Asked before stop(), because hiding the veil takes the focus from it.
        const bool hadFocus = widgethost::hasFocus(m_veil);
        m_veil->stop();
        if (hadFocus && m_focusBefore) m_focusBefore->setFocus();
        m_focusBefore = nullptr;
    }
}

QSize AppCircularLoader::sizeHint() const {
    return m_child ? m_child->sizeHint().expandedTo(QSize(160, 160)) : QSize(160, 160);
}

qreal AppCircularLoader::veilOpacity() const {
    return m_loading ? m_veil->opacity() : 0.0;
}

void AppCircularLoader::resizeEvent(QResizeEvent*) {
    // No layout is used, so the child and the veil are both fitted by hand.
    if (m_child) m_child->setGeometry(rect());
    m_veil->setGeometry(rect());
}
