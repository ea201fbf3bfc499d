#pragma once

#include <QGraphicsView>
#include <QPointer>

class QGraphicsProxyWidget;
class QKeyEvent;

// Scales its child by a zoom factor that the user changes with Ctrl and "=" / "-" / "0", from
// the top-left corner: with the area W x H and the factor z the child is laid out as if the area
// were W/z x H/z and then drawn scaled to fill W x H. Qt Widgets have no per-subtree scale, so the
// child lives in a graphics scene through a proxy; its drop-downs and menus are embedded in the
// same scene and scale with it. Windows that the child opens (dialogs) stay ordinary windows.
class GlobalZoomWrapper : public QGraphicsView {
    Q_OBJECT
public:
    static constexpr double kInitialFactor = 0.75;
    static constexpr double kStep = 0.05;
    static constexpr double kMinFactor = 0.5;
    static constexpr double kMaxFactor = 1.5;
    static constexpr double kResetFactor = 1.0;

    explicit GlobalZoomWrapper(QWidget* child, QWidget* parent = nullptr);
    ~GlobalZoomWrapper() override;

    double factor() const { return m_factor; }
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
    bool isInsideChild(QObject* o) const;
    void unembed(QWidget* window);
    void keepInside(QWidget* popup, QGraphicsProxyWidget* sub);

    double m_factor = kInitialFactor;
    QPointer<QWidget> m_child;
    QGraphicsProxyWidget* m_proxy = nullptr;
};
