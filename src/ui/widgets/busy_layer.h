#pragma once

#include <QWidget>

// A dim layer with a spinner over the whole of its parent while a form's save runs: it takes
// every press, so nothing under it can be changed meanwhile, and follows the parent's size.
class BusyLayer : public QWidget {
    Q_OBJECT
public:
    explicit BusyLayer(QWidget* parent);
    void setBusy(bool busy);
    bool isBusy() const { return isVisible(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
};
