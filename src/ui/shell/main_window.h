#pragma once

#include <QMainWindow>

// The application's one window. Every dialog opened over it (from any screen, inside the zoom
// view or not, or from another dialog) is parented to it (widgethost::windowOf) and placed and
// kept inside it by its DialogPlacer.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;
};
