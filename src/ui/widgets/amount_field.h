#pragma once

class QLineEdit;

// Fields of money (a total, an advance, a price, a balance to open with) that may hold a 0 put
// there for "nothing yet": the total of a typed frame, a price never set, a stored advance of 0.
namespace amountfield {

// While the field holds only that 0, the first digit typed (or a paste) replaces it, wherever the
// cursor stands, as a till does: typing 3000 gives 3000, never 03000. A point typed after it
// stays with it ("0.5"). A field that holds anything else is typed into as usual.
void typingReplacesZero(QLineEdit* field);

} // namespace amountfield
