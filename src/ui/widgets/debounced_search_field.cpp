#include "ui/widgets/debounced_search_field.h"

#include <QPointer>

DebouncedSearchField::DebouncedSearchField(const QString& tag, std::chrono::milliseconds wait, int minChars,
                                           QWidget* parent)
    : QLineEdit(parent), m_tag(tag), m_wait(wait), m_minChars(minChars) {
    setClearButtonEnabled(true);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_quiet || !wantsSearch(text, m_minChars)) return;
        QPointer<DebouncedSearchField> self(this);
        m_debouncer.schedule(m_tag, m_wait, [self] {
            if (self) emit self->searchRequested();
        });
    });
}

bool DebouncedSearchField::wantsSearch(const QString& text, int minChars) {
    const int n = int(text.trimmed().size());
    return n == 0 || n >= minChars;
}

void DebouncedSearchField::clearQuietly() {
    m_quiet = true;
    clear();
    m_quiet = false;
    m_debouncer.cancel(m_tag);
}
