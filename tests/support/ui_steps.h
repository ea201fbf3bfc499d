#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

class QWidget;

// Steps and looks the UI tests share. A step that does not go through fails the running test
// (QVERIFY) and returns; the test function goes on to its next line, as after any failed check
// in a helper.

// Clicks `target` through its window (uiinput::click) at `local`, its centre when null; fails
// when there is no target or a person could not click it.
void clickAt(QWidget* target, QPoint local = QPoint());

// Runs the deletions that deleteLater() left waiting, then the events they brought.
void flushDeletes();

// The tone of the snack bar on show in w's window, by its colour: "green", "orange", "red" or
// "plain"; empty when no bar is shown.
QString snackTone(QWidget* w);

// The labels shown under `root` whose text does not fit them (cut in width or height), each as
// "text (WxH)". Picture labels are left out.
QStringList clippedLabels(QWidget* root);
