#pragma once

#include <QList>
#include <QString>

class LabeledField;
class QLineEdit;
class QWidget;

// The labelled text fields of a stock entry form, each found by its line edit's object name (the
// field's name: "brand", "purchase"...). A field's message clears as soon as the user types in it.
class StockFormFields {
public:
    // A labelled line edit named `name` under the label key `labelKey`; the field itself is named
    // name + "Field".
    LabeledField* addText(const char* name, const char* labelKey, QWidget* parent);
    QLineEdit* edit(const QString& name) const;
    // The message shown under the named field ("" when none).
    QString error(const QString& name) const;
    // Shows `key` translated under the named field; an empty key clears its message.
    void showError(const char* name, const QString& key);

private:
    QList<LabeledField*> m_fields;
};
