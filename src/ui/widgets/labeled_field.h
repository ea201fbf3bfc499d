#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QLabel;

// The one input look of the forms: the translated label above the control (dense, filled) and,
// under it, the message of a failed check. The label follows language changes.
class LabeledField : public QWidget {
    Q_OBJECT
public:
    LabeledField(const QString& labelKey, QWidget* control, QWidget* parent = nullptr);

    QWidget* control() const { return m_control; }
    QLabel* label() const { return m_label; }
    QLabel* errorLabel() const { return m_error; }
    void setLabelKey(const QString& key);
    // Text put after the translated label (" *" on required fields, a currency in brackets).
    void setLabelSuffix(const QString& suffix);
    // Shows the message under the control, or hides it.
    void setError(const std::optional<QString>& message);
    QString error() const;

    // The filled look of the form's inputs, for controls placed without a label.
    static void applyInputStyle(QWidget* control);

private:
    QString m_labelKey;
    QString m_suffix;
    QWidget* m_control;
    QLabel* m_label;
    QLabel* m_error;
};
