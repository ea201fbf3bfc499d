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
#include <vector>

class FirstFrame : public QObject {
public:
    // Runs `then` once, right after the first paint of `window` (already shown), after the work
    // given earlier for the same window; on the next turn of the event loop when the window has
    // no native window to watch or is already exposed.
    static void after(QWidget* window, std::function<void()> then) {
        QWindow* handle = window->windowHandle();
        if (!handle || handle->isExposed()) {
            auto* watch = new FirstFrame(window);
            watch->m_then.push_back(std::move(then));
            QMetaObject::invokeMethod(watch, &FirstFrame::run, Qt::QueuedConnection);
            return;
        }
        // One watch per window: the first to see the expose paints the frame for all.
        FirstFrame* watch = nullptr;
        for (QObject* child : window->children())
            if (auto* w = dynamic_cast<FirstFrame*>(child); w && w->m_watching) watch = w;
        if (!watch) {
            watch = new FirstFrame(window);
            watch->m_watching = true;
            handle->installEventFilter(watch);
        }
        watch->m_then.push_back(std::move(then));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The window paints its first frame while it handles this expose: let it handle it now,
        // then run. Work queued in the meantime (a network answer, a queued call made while
        // painting) neither delays the moment nor comes before it.
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed()) {
            watched->removeEventFilter(this);
            m_watching = false;
            const bool handled = watched->event(event);
            run();
            return handled;
        }
        return false;
    }

private:
    explicit FirstFrame(QObject* parent) : QObject(parent) {}
    void run() {
        const auto then = std::move(m_then);
        deleteLater();
        for (const auto& work : then) work();
    }
    std::vector<std::function<void()>> m_then;
    bool m_watching = false;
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
