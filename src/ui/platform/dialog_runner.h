#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QWidget;

// A parent for a system dialog: the active window when it is still shown (a dialog that has just
// closed is on its way out and would take a child dialog with it), else the main window, else
// none.
QWidget* dialogParent();

// Shows `dialog` without a nested event loop and answers its result once it is finished; a
// dialog destroyed before that (with its parent, say) counts as dismissed. Callers hold the
// dialog in an AwaitedDialog, never by a raw pointer across the wait.
QCoro::Task<int> runDialog(QDialog* dialog);

// Owns a dialog that a coroutine waits for. While it is awaited the dialog may be destroyed with
// its parent (the window closes, a sign-out replaces the screens, the application quits), so
// after the wait it is reached only through this guarded pointer, which is then null; whatever
// is left of it is deleted (deleteLater) when the owner goes out of scope.
template <typename T>
class AwaitedDialog {
public:
    explicit AwaitedDialog(T* dialog) : m_dialog(dialog) {}
    ~AwaitedDialog() {
        if (m_dialog) m_dialog->deleteLater();
    }
    AwaitedDialog(const AwaitedDialog&) = delete;
    AwaitedDialog& operator=(const AwaitedDialog&) = delete;

    T* get() const { return m_dialog.data(); }
    T* operator->() const { return m_dialog.data(); }
    explicit operator bool() const { return !m_dialog.isNull(); }

    // Shows it (no nested event loop) and answers its result; QDialog::Rejected when it was
    // destroyed first.
    QCoro::Task<int> run() const { return runDialog(m_dialog.data()); }

private:
    QPointer<T> m_dialog;
};
