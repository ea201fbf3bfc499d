/*
 * Lets a field whose text is exactly "0" give it up to the next digit or paste. A filter object on
 * the field selects the 0 just before the event arrives and lets the event through, so the field's
 * own editing overwrites the selection.
 */
#include "ui/widgets/amount_field.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

namespace {

// Selects the lone 0 just before a digit or a paste reaches the field, which then replaces it.
class LoneZeroReplacer : public QObject {
public:
    explicit LoneZeroReplacer(QLineEdit* field) : QObject(field), m_field(field) { field->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_field || m_field->isReadOnly() || m_field->text() != QLatin1String("0")) return false;
        bool replaces = false;
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            // Shift and the keypad flag are masked out, so keypad digits count too, while a
            // shortcut such as Ctrl+1 does not.
            const Qt::KeyboardModifiers held = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
            replaces = key->matches(QKeySequence::Paste) || (held == Qt::NoModifier && startsWithDigit(key->text()));
        } else if (event->type() == QEvent::InputMethod) {
            replaces = startsWithDigit(static_cast<const QInputMethodEvent*>(event)->commitString());
        }
        if (replaces) m_field->selectAll();
        return false;
    }

private:
    static bool startsWithDigit(const QString& text) { return !text.isEmpty() && text.at(0).isDigit(); }
    QLineEdit* m_field;
};

} // namespace

namespace amountfield {

void typingReplacesZero(QLineEdit* field) {
    // The field is the filter's parent and deletes it.
    if (field) new LoneZeroReplacer(field);
}

} // namespace amountfield
