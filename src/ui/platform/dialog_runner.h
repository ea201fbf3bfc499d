#pragma once

#include <QCoroTask>

class QDialog;
class QWidget;

// A parent for a system dialog: the active window when it is still shown (a dialog that has just
// closed is on its way out and would take a child dialog with it), else the main window, else
// none.
QWidget* dialogParent();

// Shows `dialog` without a nested event loop and answers its result once it is finished; a
// dialog destroyed before that (with its parent, say) counts as dismissed. The caller deletes it
// (deleteLater) once it has read what it needs.
QCoro::Task<int> runDialog(QDialog* dialog);
