#include "ui/widgets/form_save.h"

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
        if (!m_controls[i]) continue;
        m_wasEnabled[i] = m_controls[i]->isEnabled();
        m_controls[i]->setEnabled(false);
    }
    emit busyChanged(true);
    return Hold(this);
}

void SaveGuard::release() {
    if (!m_busy) return;
    m_busy = false;
    for (int i = 0; i < m_controls.size(); ++i)
        if (m_controls[i]) m_controls[i]->setEnabled(m_wasEnabled[i]);
    emit busyChanged(false);
}

void showSaveFeedback(QWidget* screen, const SaveFeedback& feedback, int durationMs) {
    if (!screen || feedback.text.isEmpty()) return;
    WidgetScreenContext(screen).showSnackBar(feedback.text, durationMs, feedback.tone);
}
