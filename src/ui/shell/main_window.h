#pragma once

#include <QMainWindow>

// The application's one window. Every dialog opened over it (from any screen, inside the zoom
// view or not, or from another dialog) is sized to fit inside it and centred on it when shown, and
// grows to the height its content needs at its width while it is shown.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isDialogOverThis(QWidget* w) const;
};
