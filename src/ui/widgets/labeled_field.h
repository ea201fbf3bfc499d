#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>

// The line under a form's field that tells why its check failed. It keeps its room, one line high,
// whether or not a message shows, so a message that appears or goes moves none of the fields below
// it: a click aimed at the next field still lands in it. Nothing is hidden or shown to clear it.
class FieldErrorLine : public QLabel {
    Q_OBJECT
public:
    explicit FieldErrorLine(QWidget* parent = nullptr);
    // An empty message clears the line and keeps its room.
    void setMessage(const QString& message);
    QString message() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    int oneLine() const;
};

// The one input look of the forms: the translated label above the control (dense, filled) and,
// under it, the message of a failed check on a line that keeps its room. The label follows language
// changes.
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
    // Shows the message under the control, or clears it; the fields around never move.
    void setError(const std::optional<QString>& message);
    QString error() const;

    // The filled look of the form's inputs, for controls placed without a label.
    static void applyInputStyle(QWidget* control);

private:
    QString m_labelKey;
    QString m_suffix;
    QWidget* m_control;
    QLabel* m_label;
    FieldErrorLine* m_error;
};
