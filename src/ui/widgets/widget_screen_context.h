#pragma once

#include "services/screen_context.h"

#include <QPointer>
#include <QWidget>

// The ScreenContext of a real screen: shown while the widget lives; snack bars at the foot of
// its window; the notice as a NoticeDialog over it.
class WidgetScreenContext : public ScreenContext {
public:
    explicit WidgetScreenContext(QWidget* screen) : m_screen(screen) {}
    static ScreenContextPtr of(QWidget* screen) { return std::make_shared<WidgetScreenContext>(screen); }

    bool isShown() const override { return !m_screen.isNull(); }
    void showSnackBar(const QString& text, int durationMs, Tone tone = Tone::Plain) override;
    void withdrawSnackBar(const QString& text) override;
    void showNotice(const QString& message) override;

private:
    QPointer<QWidget> m_screen;
};
