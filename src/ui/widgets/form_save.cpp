#include "ui/widgets/form_save.h"

#include "ui/widgets/widget_host.h"
#include "ui/widgets/widget_screen_context.h"

SaveGuard::Hold& SaveGuard::Hold::operator=(Hold&& other) noexcept {
    if (this != &other) {
        release();
        m_guard = std::move(other.m_guard);
        m_taken = other.m_taken;
        other.m_guard.clear();
        other.m_taken = false;
    }
    return *this;
}

void SaveGuard::Hold::release() {
    if (!m_taken) return;
    m_taken = false;
    if (m_guard) m_guard->release();
    m_guard.clear();
}

SaveGuard::SaveGuard(QObject* parent) : QObject(parent) {}

void SaveGuard::addControl(QWidget* control) {
    if (!control) return;
    m_controls.append(control);
    m_wasEnabled.append(control->isEnabled());
    if (m_busy) control->setEnabled(false);
}

SaveGuard::Hold SaveGuard::take() {
    if (m_busy) return Hold();
    m_busy = true;
    for (int i = 0; i < m_controls.size(); ++i) {
        QWidget* control = m_controls[i];
        if (!control) continue;
        m_wasEnabled[i] = control->isEnabled();
        // Qt hands the keyboard of a control it disables on to the next widget in the tab order,
        // as Tab would: into some field, its text selected, where the next keys (a scanner's
        // code) would replace what it holds. The focus waits on the form instead, and goes back
        // to the control when the save ends.
        if (control->isEnabled() && control->window()->focusWidget() == control) {
            QWidget* form = qobject_cast<QWidget*>(parent());
            if (!form || form->window() != control->window() || !form->isEnabled()) form = control->window();
            form->setFocus(Qt::OtherFocusReason);
            m_focusKeeper = form;
            m_focusOwner = control;
        }
        control->setEnabled(false);
    }
    emit busyChanged(true);
    return Hold(this);
}

void SaveGuard::release() {
    if (!m_busy) return;
    m_busy = false;
    for (int i = 0; i < m_controls.size(); ++i)
        if (m_controls[i]) m_controls[i]->setEnabled(m_wasEnabled[i]);
    // Back where it was, unless the person has put the keyboard elsewhere meanwhile.
    if (m_focusKeeper && m_focusOwner && m_focusOwner->isEnabled() && m_focusKeeper->window()->focusWidget() == m_focusKeeper)
        m_focusOwner->setFocus(Qt::OtherFocusReason);
    m_focusKeeper.clear();
    m_focusOwner.clear();
    emit busyChanged(false);
}

namespace {

// The named screen, kept as a child of the widget it was named on: it goes with that widget, and
// a screen deleted meanwhile names none.
class MessageScreenLink : public QObject {
public:
    MessageScreenLink(QWidget* closing, QWidget* screen) : QObject(closing), m_screen(screen) {
        setObjectName(QStringLiteral("messageScreenLink"));
    }
    QWidget* screen() const { return m_screen.data(); }
    void setScreen(QWidget* screen) { m_screen = screen; }

private:
    QPointer<QWidget> m_screen;
};

MessageScreenLink* linkOf(const QWidget* w) {
    for (QObject* child : w->children())
        if (auto* link = dynamic_cast<MessageScreenLink*>(child)) return link;
    return nullptr;
}

} // namespace

void setMessageScreen(QWidget* closing, QWidget* screen) {
    if (!closing) return;
    if (MessageScreenLink* link = linkOf(closing)) link->setScreen(screen);
    else new MessageScreenLink(closing, screen);
}

QWidget* messageScreenFor(QWidget* w) {
    for (QWidget* p = w; p; p = widgethost::parentOf(p))
        if (MessageScreenLink* link = linkOf(p); link && link->screen()) return link->screen();
    return w;
}

void showSaveFeedback(QWidget* form, const SaveFeedback& feedback, int durationMs) {
    if (!form || feedback.text.isEmpty()) return;
    QWidget* screen = feedback.stored() ? messageScreenFor(form) : form;
    WidgetScreenContext(screen).showSnackBar(feedback.text, durationMs, feedback.tone);
}
