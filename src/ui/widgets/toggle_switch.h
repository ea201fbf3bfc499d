#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a round knob, checkable, toggled by a click.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {46, 26}; }

protected:
    void paintEvent(QPaintEvent*) override;
};
