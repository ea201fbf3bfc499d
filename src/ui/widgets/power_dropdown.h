#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class FieldErrorLine;

class QComboBox;
class QLabel;
class QToolButton;

// A lens power picker (`_buildPowerDropdown`) over one of the fixed power lists. It shows the
// field's text as its selection only when that text is exactly one of the options; otherwise it
// shows none and leaves the text as it is, so a stored power that matches no option goes out
// unchanged unless the user picks one. Choosing stores the option's text through `onChanged`.
// With nothing chosen, the list opens on the zero power.
class PowerDropdown : public QWidget {
    Q_OBJECT
public:
    PowerDropdown(const QString& label, const QStringList& options, const QString& text,
                  std::function<void(const QString&)> onChanged, bool isOptional = false, QWidget* parent = nullptr);

    // The open menu's greatest height, in logical pixels.
    static constexpr int kMenuMaxHeight = 300;

    QString text() const { return m_text; }
    // Sets the field's text from outside (an edited lens): the selection follows.
    void setText(const QString& text);
    void setLabel(const QString& label);
    bool isOptional() const { return m_optional; }
    // The check: "" or the message key `required_field_error`. Shows the message under the picker.
    QString validate();
    void setError(const QString& message);
    QString error() const;

    QComboBox* combo() const { return m_combo; }
    // Optional pickers only: empties the field.
    QToolButton* clearButton() const { return m_clear; }

private:
    void showSelection();

    QStringList m_options;
    QString m_text;
    bool m_optional = false;
    std::function<void(const QString&)> m_onChanged;
    QLabel* m_label = nullptr;
    QComboBox* m_combo = nullptr;
    QToolButton* m_clear = nullptr;
    FieldErrorLine* m_error = nullptr;
};
