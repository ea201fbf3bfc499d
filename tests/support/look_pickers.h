#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class AssembledApp;
class QComboBox;
class QWidget;

// The open lists of the pickers of signed numbers (lens powers), looked at as a person sees them
// in the assembled application's window.
namespace look {

// The shown drop-downs under `root` (root included) whose entries hold signed numbers ("-1.25",
// "+0.50"): the pickers of powers, whatever class they are made of.
QList<QComboBox*> signedNumberPickers(QWidget* root);

// Opens the list of `box` with a click through the window, as a person does, looks at it and
// closes it again (Escape). Answers what is wrong with it, each fault naming the box:
// - the list does not open;
// - it does not stand under its box, starting at the box's left edge: above the box only when
//   fewer than five of its rows would show under it in the window;
// - it reaches past the window's edges;
// - an entry's sign is drawn after its figures ("4.75-"), judged from the window's pixels, or no
//   entry's sign is seen before its figures at all.
// With QRD_SCREENSHOT_DIR set the window with the open list is written there as `screenshot`.
QStringList pickerListFaults(AssembledApp& app, QComboBox* box, const QString& screenshot = {});

// Opens, one after the other with a click through the window, the list of every drop-down shown
// under `root` (root included) and the menu of the first and the last choice pill (a row's status)
// shown in each of its tables, and closes each again (Escape). Answers each list that does not open
// as every list that opens from a box does: under its box, from the box's edge where reading starts
// (moved in only as far as the window's edge asks), above it only when fewer than five of its rows
// would show under it, inside the window; each fault names its box. With `screenshot` set (and
// QRD_SCREENSHOT_DIR), each open list is written as <screenshot><n>.
QStringList openListFaults(AssembledApp& app, QWidget* root, const QString& screenshot = {});

// Every value picker under `root` (root included: combo boxes, spin boxes, date fields, whatever
// they are made into) that is shown and that the person has not put the focus in, the wheel turned
// over it one notch towards the person and one away, as a person scrolls a page past it (the
// picker brought into view first; one that cannot be reached, behind a dialog say, is left out).
// Answers each picker whose value the wheel changed, naming it and both values.
QStringList pickersTurnedByTheWheel(QWidget* root);

} // namespace look
