#pragma once

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// The loading view with the application icon: while loading, a white veil (95 % opaque, fading
// in over 300 ms) covers the whole area and takes every click; in its centre a round plate holds
// the icon ("assets/images/cropicon.png", 80 x 80, 20 of space on every side) with a dark slate
// ring running along its edge. The child, when given, lies under the veil; without the flag the
// child alone shows.
class AppCircularLoader : public QWidget {
    Q_OBJECT
public:
    explicit AppCircularLoader(bool isLoading, QWidget* child = nullptr, QWidget* parent = nullptr);

    void setLoading(bool isLoading);
    bool isLoading() const { return m_loading; }
    QWidget* child() const { return m_child; }
    // The veil's current opacity, 0 to 0.95 (tests follow the fade).
    qreal veilOpacity() const;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    class Veil;
    bool m_loading = false;
    QPointer<QWidget> m_child;
    Veil* m_veil = nullptr;
    // The widget under the veil that had the focus when it came up; it gets it back after.
    QPointer<QWidget> m_focusBefore;
};
