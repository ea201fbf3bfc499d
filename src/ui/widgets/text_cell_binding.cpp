#include "ui/widgets/text_cell_binding.h"

#include "core/text_cell.h"

#include <QLineEdit>

void bindToCell(QLineEdit* edit, TextCell* cell) {
    edit->setText(cell->text());
    // Both directions compare first, so neither echoes back (and the cursor stays where it is).
    // The field's text as it stands, not the signal's: a handler before this one (a digits-only
    // filter) may already have changed it.
    QObject::connect(edit, &QLineEdit::textChanged, cell, [edit, cell] { cell->setText(edit->text()); });
    // A typed change reaches textEdited before textChanged: the cell is already current for the
    // field's own textEdited handlers (a recalculation, say).
    QObject::connect(edit, &QLineEdit::textEdited, cell, [edit, cell] { cell->setText(edit->text()); });
    QObject::connect(cell, &TextCell::textChanged, edit, [edit](const QString& text) {
        if (edit->text() != text) edit->setText(text);
    });
}
