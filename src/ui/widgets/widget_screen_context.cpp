#include "ui/widgets/widget_screen_context.h"

#include "ui/widgets/card_dialog.h"
#include "ui/widgets/notice_dialog.h"

#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QStackedLayout>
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

// A message's text as every snack bar shows it, on the tone's colour.
void styleSnackBar(QLabel* bar, const QString& colour, int margin) {
    bar->setObjectName(QStringLiteral("snackBar"));
    bar->setWordWrap(true);
    bar->setTextFormat(Qt::PlainText);
    bar->setMargin(margin);
    bar->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 6px;").arg(colour));
}

// Keeps the bar at the foot of its window as the window is resized.
class SnackBarLabel : public QLabel {
public:
    SnackBarLabel(const QString& text, const QString& colour, QWidget* window) : QLabel(text, window) {
        styleSnackBar(this, colour, 12);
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

constexpr const char* kInDialogMessage = "dialogMessage";

// The column a dialog's content is laid out in, where its own messages take their place below
// the content: a card's column, a plain dialog's, the shown page's of a stack. Null for a window
// that is no dialog (the application's), or a dialog laid out otherwise.
QBoxLayout* messageColumnOf(QWidget* window) {
    if (!qobject_cast<QDialog*>(window)) return nullptr;
    QLayout* layout = window->layout();
    if (auto* card = qobject_cast<CardDialog*>(window)) layout = card->card()->layout();
    for (int depth = 0; layout && depth < 4; ++depth) {
        if (auto* box = qobject_cast<QBoxLayout*>(layout))
            return box->direction() == QBoxLayout::TopToBottom ? box : nullptr;
        auto* stack = qobject_cast<QStackedLayout*>(layout);
        layout = stack && stack->currentWidget() ? stack->currentWidget()->layout() : nullptr;
    }
    return nullptr;
}

// The dialog's own messages on show (not those of a dialog opened over it).
QList<QWidget*> messagesIn(QWidget* dialog) {
    QList<QWidget*> out;
    for (QWidget* holder : dialog->findChildren<QWidget*>(QLatin1String(kInDialogMessage)))
        if (holder->window() == dialog) out << holder;
    return out;
}

// Takes a message away; the dialog's placer gives back the height it took.
void dropMessage(QWidget* holder) {
    if (holder->isHidden()) return; // replaced or taken away already
    holder->hide();
    holder->deleteLater();
}

// A dialog's own message, in its column below the content: it moves nothing out of reach and
// covers none of the dialog's buttons, which stay in sight and take presses while it shows. The
// dialog's placer grows it at its foot by the message, as far as its window leaves room, and gives
// the height back when it goes; its top stays, and with it every field above the message.
void showInDialog(QWidget* dialog, QBoxLayout* column, const QString& text, int durationMs, const QString& colour) {
    for (QWidget* old : messagesIn(dialog)) dropMessage(old);
    auto* holder = new QWidget(column->parentWidget());
    holder->setObjectName(QLatin1String(kInDialogMessage));
    auto* row = new QVBoxLayout(holder);
    // Clear of a card's rounded corners at its foot.
    const bool atCardEdge = column->contentsMargins().bottom() < 8;
    row->setContentsMargins(atCardEdge ? 16 : 0, 0, atCardEdge ? 16 : 0, atCardEdge ? 16 : 0);
    auto* bar = new QLabel(text, holder);
    styleSnackBar(bar, colour, 10);
    row->addWidget(bar);
    column->addWidget(holder);
    holder->show();
    QTimer::singleShot(durationMs, holder, [holder] { dropMessage(holder); });
}

} // namespace

void WidgetScreenContext::showSnackBar(const QString& text, int durationMs, Tone tone) {
    if (!m_screen) return;
    QWidget* window = m_screen->window();
    // A dialog's own messages show inside it; a screen's lie over the foot of its window.
    if (QBoxLayout* column = messageColumnOf(window)) {
        showInDialog(window, column, text, durationMs, toneColour(tone));
        return;
    }
    // One bar at a time, as a new message replaces the one on show.
    for (QLabel* old : window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        old->deleteLater();
    auto* bar = new SnackBarLabel(text, toneColour(tone), window);
    bar->place();
    // Above the screen, once: the dimming of a card opened over the window lies above it (the
    // card's overlay raises itself over every child added after it), and a resize only moves it.
    bar->raise();
    bar->show();
    QTimer::singleShot(durationMs, bar, &QObject::deleteLater);
}

void WidgetScreenContext::withdrawSnackBar(const QString& text) {
    if (!m_screen) return;
    QWidget* window = m_screen->window();
    if (messageColumnOf(window)) {
        for (QWidget* holder : messagesIn(window))
            if (auto* bar = holder->findChild<QLabel*>(QStringLiteral("snackBar")); bar && bar->text() == text)
                dropMessage(holder);
        return;
    }
    for (QLabel* bar : window->findChildren<QLabel*>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        if (bar->text() == text) bar->deleteLater();
}

void WidgetScreenContext::showNotice(const QString& message) {
    if (!m_screen) return;
    NoticeDialog::showNotice(m_dialog && m_dialog->isVisible() ? m_dialog.data() : m_screen.data(), message);
}
