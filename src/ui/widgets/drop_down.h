#pragma once

#include <QComboBox>

// Every drop-down of the application. Its list is a plain list (the style sheet's
// "combobox-popup: 0", which the box keeps on itself whatever style sheet a caller sets: a style's
// menu-like list lies over the box instead of under it) and opens under its box, or above it for
// want of room, inside the application window, as every list that opens from a box does
// (popupplace::underBox): Qt places it against the screen, which put it past the window's foot on
// screens pushed over the home frame.
class DropDown : public QComboBox {
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);
    void showPopup() override;

protected:
    // Sets the rule on the box (done, at the latest, before its list opens: a box on the first
    // screen has its list made only when it is first opened).
    void keepPlainList();

private:
    void placeList();
};
