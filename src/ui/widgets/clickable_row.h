#pragma once

#include <QFrame>
#include <functional>

// A row (any layout of icons and labels) that acts on a left click. It takes the press as well
// as the release: inside the global zoom the row lives in a graphics scene, and the scene only
// sends the release to the widget that accepted the press.
class ClickableRow : public QFrame {
public:
    ClickableRow(std::function<void()> onClick, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    std::function<void()> m_onClick;
    bool m_pressed = false;
};
