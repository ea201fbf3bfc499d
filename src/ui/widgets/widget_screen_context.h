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
    // A dialog that speaks for a screen while it stays open (the screen's snack bars, the screen's
    // life): its notices open over the dialog while it is shown, where the user is looking, and
    // over the screen once it has closed.
    static ScreenContextPtr over(QWidget* screen, QWidget* dialog) {
        auto context = std::make_shared<WidgetScreenContext>(screen);
        context->m_dialog = dialog;
        return context;
    }

    bool isShown() const override { return !m_screen.isNull(); }
    void showSnackBar(const QString& text, int durationMs, Tone tone = Tone::Plain) override;
    void withdrawSnackBar(const QString& text) override;
    void showNotice(const QString& message) override;

private:
    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_dialog;
};
