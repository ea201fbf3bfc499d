#pragma once

#include <QString>

class PagedTableView;
class QComboBox;
class QModelIndex;

// A paged list driven as a person drives it: every press goes through uiinput onto the window
// at the target's position. Each fails the running test (QVERIFY) when the target cannot be
// reached.

// Presses the row's action icon `actionId` in the cell that offers it (the actions column).
void clickAction(PagedTableView* view, int row, const QString& actionId);
// Presses the chip of the choice cell `index` (a row's status) and picks the entry whose data is
// `value` from the menu it opens, which closes with the click. False, with a warning saying what
// could not be reached, when the chip opens no menu or the menu has no such entry.
bool pickChoice(PagedTableView* view, const QModelIndex& index, const QString& value);
// Presses the row's tick box (column 0).
void tick(PagedTableView* view, int row);
// Presses the header of view column `column` (scrolled into view first).
void pressHeader(PagedTableView* view, int column);
// Opens the drop-down, waits as a person does, and walks to the entry whose data is `value`
// with the arrow keys, then Return.
void pick(QComboBox* box, const QString& value);
