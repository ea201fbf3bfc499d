#pragma once

#include "core/debouncer.h"

#include <QLineEdit>
#include <chrono>

// A list's search field: it asks for a search once the typing has paused (600 ms by default),
// and only when the trimmed text is empty or at least minChars long; a text of one or two
// characters asks for nothing and leaves a search already waiting in place. The wait runs on a
// timer of the seams registry and dies with the field, so no search starts after the screen
// closed. searchRequested carries nothing: the screen reads the field's text of that moment.
class DebouncedSearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit DebouncedSearchField(const QString& tag, std::chrono::milliseconds wait = std::chrono::milliseconds(600),
                                  int minChars = 3, QWidget* parent = nullptr);

    // Whether a text asks for a search.
    static bool wantsSearch(const QString& text, int minChars);
    bool isSearchPending() const { return m_debouncer.isPending(m_tag); }
    // Empties the field without asking for a search (a reset reloads by itself).
    void clearQuietly();

signals:
    void searchRequested();

private:
    QString m_tag;
    std::chrono::milliseconds m_wait;
    int m_minChars;
    bool m_quiet = false;
    KeyedDebouncer m_debouncer;
};
