#pragma once

// The first frame of a window. FirstFrame::after runs work once the window's first frame has
// been painted: start-up work that the first screen does not need (device registration, its
// network request and its store write) waits for it. FirstFrameProbe is the start-up
// measurement: when QRD_FIRST_FRAME_PROBE is set, it prints "first-frame" on stdout at that
// moment (the line is read by the start-up benchmark, which times the process from its start to
// this line). Header-only and Qt-only so that the bare comparison window of the benchmark uses
// the very same probe.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <utility>

class FirstFrame : public QObject {
public:
    // Runs `then` once after the first paint of `window` (already shown); at once (queued) when
    // the window has no native window to watch.
    static void after(QWidget* window, std::function<void()> then) {
        auto* watch = new FirstFrame(window, std::move(then));
        QWindow* handle = window->windowHandle();
        if (!handle || handle->isExposed())
            watch->runAfterPaint();
        else
            handle->installEventFilter(watch);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The expose is handled right after this filter, and the widgets paint in that handling:
        // a queued call lands after the first frame is on screen.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            runAfterPaint();
        }
        return false;
    }

private:
    FirstFrame(QObject* parent, std::function<void()> then) : QObject(parent), m_then(std::move(then)) {}
    void runAfterPaint() {
        QMetaObject::invokeMethod(
            this,
            [this] {
                const auto then = std::move(m_then);
                deleteLater();
                then();
            },
            Qt::QueuedConnection);
    }
    std::function<void()> m_then;
};

namespace FirstFrameProbe {
// Watches `window` (already shown) when the probe is switched on; otherwise does nothing.
inline void watch(QWidget* window) {
    if (!qEnvironmentVariableIsSet("QRD_FIRST_FRAME_PROBE") || !window->windowHandle()) return;
    FirstFrame::after(window, [] {
        std::fputs("first-frame\n", stdout);
        std::fflush(stdout);
    });
}
} // namespace FirstFrameProbe
