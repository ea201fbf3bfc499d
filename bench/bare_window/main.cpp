// The comparison for the start-up benchmark: the least a Qt Widgets program does to show a
// window with a label, with the same first-frame probe as the application.
#include "ui/platform/first_frame_probe.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Quorvel Ridadi Desktop")));
    window.resize(1280, 800);
    window.show();
    FirstFrameProbe::watch(&window);
    return app.exec();
}
