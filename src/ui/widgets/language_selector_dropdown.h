#pragma once

#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;

// The language choice: a dark rounded box (42 high) with a globe, the label "language" and a
// drop-down of the eight languages. Choosing one switches the application's language through
// the localisation store (kept for the next start), then runs the callback.
class LanguageSelectorDropdown : public QWidget {
    Q_OBJECT
public:
    LanguageSelectorDropdown(bool fillsWidth, std::function<void()> onLanguageChanged,
                             QWidget* parent = nullptr);

    // The choices, in order: {label, language code}.
    static const QList<QPair<QString, QString>>& choices();

    QComboBox* comboBox() const { return m_combo; }
    bool fillsWidth() const { return m_fillsWidth; }
    // Chooses the entry at index as the user would.
    void choose(int index);

private:
    void syncToCurrent();
    bool m_fillsWidth;
    std::function<void()> m_onChanged;
    QComboBox* m_combo = nullptr;
    QLabel* m_label = nullptr;
};
