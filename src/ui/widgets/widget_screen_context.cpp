#include "ui/widgets/widget_screen_context.h"

#include "ui/widgets/notice_dialog.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {

QString toneColour(ScreenContext::Tone tone) {
    switch (tone) {
    case ScreenContext::Tone::Success:
        return QStringLiteral("#1b5e20");
    case ScreenContext::Tone::Warning:
        return QStringLiteral("#ef6c00");
    case ScreenContext::Tone::Error:
        return QStringLiteral("#c62828");
    case ScreenContext::Tone::Plain:
        break;
    }
    return QStringLiteral("#323232");
}

// Keeps the bar at the foot of its window as the window is resized.
class SnackBarLabel : public QLabel {
public:
    SnackBarLabel(const QString& text, QWidget* window) : QLabel(text, window) {
        setObjectName(QStringLiteral("snackBar"));
        setWordWrap(true);
        setTextFormat(Qt::PlainText);
        setMargin(12);
        // A message lying over the foot of a form must not swallow a press on the button below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        window->installEventFilter(this);
    }
    void place() {
        QWidget* w = parentWidget();
        const int width = qMin(w->width() - 32, 640);
        setFixedWidth(qMax(width, 120));
        adjustSize();
        move((w->width() - this->width()) / 2, w->height() - height() - 16);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parentWidget() && event->type() == QEvent::Resize) place();
        return QLabel::eventFilter(watched, event);
    }
};

} // namespace

void WidgetScreenContext::showSnackBar(const QString& text, int durationMs, Tone tone) {
    if (!m_screen) return;
    QWidget* window = m_screen->window();
    // One bar at a time, as a new message replaces the one on show.
    for (QLabel* old : window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* bar = new SnackBarLabel(text, window);
    bar->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 6px;").arg(toneColour(tone)));
    bar->place();
    // Above the screen, once: the dimming of a card opened over the window lies above it (the
    // card's overlay raises itself over every child added after it), and a resize only moves it.
    bar->raise();
    bar->show();
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
}

void WidgetScreenContext::withdrawSnackBar(const QString& text) {
    if (!m_screen) return;
    for (QLabel* bar : m_screen->window()->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        if (bar->text() == text) bar->deleteLater();
}

void WidgetScreenContext::showNotice(const QString& message) {
    if (!m_screen) return;
    NoticeDialog::showNotice(m_dialog && m_dialog->isVisible() ? m_dialog.data() : m_screen.data(), message);
}
