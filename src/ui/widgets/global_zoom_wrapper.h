#pragma once

#include <QGraphicsView>
#include <QPointer>

class QGraphicsProxyWidget;
class QKeyEvent;

// Scales its child by a zoom factor that the user changes with Ctrl and "=" / "-" / "0", from
// the top-left corner: with the area W x H and the factor z the child is laid out as if the area
// were W/z x H/z and then drawn scaled to fill W x H. Qt Widgets have no per-subtree scale, so the
// child lives in a graphics scene through a proxy; its drop-downs and menus are embedded in the
// same scene and scale with it. Windows that the child opens (dialogs) stay ordinary windows:
// they are parented to the real window (widgethost::windowOf), outside the scene, so Qt never
// embeds them.
class GlobalZoomWrapper : public QGraphicsView {
    Q_OBJECT
public:
    // The factor moves in whole steps of 1/kStepsPerUnit (0.05); it is kept as a count of
    // steps, so that any number of steps up and down lands exactly on 0.5, 1.0 or 1.5.
    static constexpr int kStepsPerUnit = 20;
    static constexpr int kInitialSteps = 15; // 0.75
    static constexpr int kMinSteps = 10;     // 0.5
    static constexpr int kMaxSteps = 30;     // 1.5
    static constexpr int kResetSteps = 20;   // 1.0

    explicit GlobalZoomWrapper(QWidget* child, QWidget* parent = nullptr);
    ~GlobalZoomWrapper() override;

    double factor() const { return double(m_steps) / kStepsPerUnit; }
    QWidget* child() const { return m_child; }

    // Whether the key event was one of the zoom keys (then it is consumed).
    bool _handleKeyEvent(QKeyEvent* event);
    void _zoomIn();
    void _zoomOut();
    void _resetZoom();

signals:
    void factorChanged(double factor);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void keepInside(QWidget* popup, QGraphicsProxyWidget* sub);

    int m_steps = kInitialSteps;
    QPointer<QWidget> m_child;
    QGraphicsProxyWidget* m_proxy = nullptr;
};
