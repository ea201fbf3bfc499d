#pragma once

class QLineEdit;
class TextCell;

// Keeps a line edit and a text cell equal both ways: typing writes the cell, and whatever the
// cell is given (a load, a reset, a calculation) shows in the field. Ends with either of them.
void bindToCell(QLineEdit* edit, TextCell* cell);
