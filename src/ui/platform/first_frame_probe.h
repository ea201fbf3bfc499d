#pragma once

// The first frame of a window. FirstFrame::after runs work once the window's first frame has been
// painted: start-up work that the first screen does not need (device registration, the set-up of a
// stored session: their network requests and store writes) waits for it. FirstFrameProbe is the
// start-up measurement: when QRD_FIRST_FRAME_PROBE is set, it prints "first-frame" on stdout at
// that moment, before the work that waited for it (the line is read by the start-up benchmark,
// which times the process from its start to this line). Header-only and Qt-only so that the bare
// comparison window of the benchmark uses the very same probe.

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
    // `first` puts `then` before the work given earlier (the probe: the moment it reports is the
    // frame's, not the end of the work that waited for it).
    static void after(QWidget* window, std::function<void()> then, bool first = false) {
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
        watch->m_then.insert(first ? watch->m_then.begin() : watch->m_then.end(), std::move(then));
    }

    // Runs `then` once, right after the first frame of the window that shows `widget`; for a
    // widget made before its window is shown. When `widget` is not shown by the next turn of the
    // event loop (nothing will paint it), `then` runs on that turn.
    static void afterShown(QWidget* widget, std::function<void()> then) {
        if (widget->isVisible()) {
            after(widget->window(), std::move(then));
            return;
        }
        auto* watch = new FirstFrame(widget);
        watch->m_then.push_back(std::move(then));
        watch->m_forShow = true;
        widget->installEventFilter(watch);
        QMetaObject::invokeMethod(
            watch,
            [watch, widget] {
                if (!watch->m_forShow) return; // shown meanwhile: it waits for the frame
                widget->removeEventFilter(watch);
                watch->run();
            },
            Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_forShow) {
            if (event->type() == QEvent::Show) {
                watched->removeEventFilter(this);
                m_forShow = false;
                auto* widget = static_cast<QWidget*>(watched);
                for (auto& work : m_then) after(widget->window(), std::move(work));
                m_then.clear();
                deleteLater();
            }
            return false;
        }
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
    bool m_forShow = false; // waits for the widget's show (afterShown)
};

namespace FirstFrameProbe {
// Watches `window` (already shown) when the probe is switched on; otherwise does nothing.
inline void watch(QWidget* window) {
    if (!qEnvironmentVariableIsSet("QRD_FIRST_FRAME_PROBE") || !window->windowHandle()) return;
    FirstFrame::after(
        window,
        [] {
            std::fputs("first-frame\n", stdout);
            std::fflush(stdout);
        },
        true);
}
} // namespace FirstFrameProbe
