#pragma once

// Start-up measurement: when QRD_FIRST_FRAME_PROBE is set, prints "first-frame" on stdout
// once the window's first frame has been painted (the line is read by the start-up benchmark,
// which times the process from its start to this line). Header-only and Qt-only so that the
// bare comparison window of the benchmark uses the very same probe.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdio>

class FirstFrameProbe : public QObject {
public:
    // Watches `window` (already shown) when the probe is switched on; otherwise does nothing.
    static void watch(QWidget* window) {
        if (!qEnvironmentVariableIsSet("QRD_FIRST_FRAME_PROBE") || !window->windowHandle()) return;
        auto* probe = new FirstFrameProbe(window);
        window->windowHandle()->installEventFilter(probe);
        if (window->windowHandle()->isExposed()) probe->reportAfterPaint();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The expose is handled right after this filter, and the widgets paint in that handling:
        // a queued call lands after the first frame is on screen.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            reportAfterPaint();
        }
        return false;
    }

private:
    explicit FirstFrameProbe(QObject* parent) : QObject(parent) {}
    void reportAfterPaint() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                std::fputs("first-frame\n", stdout);
                std::fflush(stdout);
                deleteLater();
            },
            Qt::QueuedConnection);
    }
};
