#pragma once

#include "core/json.h"
#include "ui/widgets/fa_icon.h"

#include <QCoroTask>
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class LabeledField;
class QLabel;
class QRadioButton;
class TextCell;

// The building blocks of the glasses order form: the titled section card, the gender choice,
// the standard text field, the date-and-time picker and the panel of earlier orders.

// `buildSection`: a card titled by the translation of titleKey in capitals; the customer
// section carries the order serial in a green pill.
class FormSection : public QFrame {
    Q_OBJECT
public:
    FormSection(QWidget* content, const QString& titleKey, const std::optional<QString>& serial = std::nullopt,
                QWidget* parent = nullptr);
    void setSerial(const std::optional<QString>& serial);
    // Shows the pill with a text of the caller's own wording (the repair form's serial chip);
    // an empty text hides it.
    void setPillText(const QString& text);
    QLabel* serialPill() const { return m_pill; }
    QLabel* title() const { return m_title; }

private:
    QString m_titleKey;
    QLabel* m_title;
    QLabel* m_pill;
    std::optional<QString> m_serial;
    bool m_ownPillText = false;
};
FormSection* buildSection(QWidget* content, const QString& titleKey, const std::optional<QString>& serial = std::nullopt);

// `buildGenderSelector`: two radio choices, "Male" and "Female".
class GenderSelector : public QWidget {
    Q_OBJECT
public:
    GenderSelector(const QString& selected, std::function<void(const QString&)> onChanged, QWidget* parent = nullptr);
    void setSelected(const QString& value);
    QRadioButton* male() const { return m_male; }
    QRadioButton* female() const { return m_female; }

private:
    QRadioButton* m_male;
    QRadioButton* m_female;
};

// A line edit that takes digits only: whatever else is typed or pasted is dropped, so a pasted
// "03-00 12" becomes "030012".
class DigitsOnlyLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DigitsOnlyLineEdit(QWidget* parent = nullptr);
};

struct TextFieldOptions {
    bool digitsOnly = false;
    bool readOnly = false; // shown, not typed (a tap opens a picker)
    bool amount = false;   // money: a lone 0 in it gives way to what is typed (amountfield)
    QString hint;
    std::function<void(const QString&)> onChanged;
    std::function<std::optional<QString>(const QString&)> validator;

    static TextFieldOptions digits() {
        TextFieldOptions o;
        o.digitsOnly = true;
        return o;
    }
    static TextFieldOptions tapOnly() {
        TextFieldOptions o;
        o.readOnly = true;
        return o;
    }
    TextFieldOptions& asAmount() {
        amount = true;
        return *this;
    }
    TextFieldOptions& withHint(QString text) {
        hint = std::move(text);
        return *this;
    }
    TextFieldOptions& checkedBy(std::function<std::optional<QString>(const QString&)> check) {
        validator = std::move(check);
        return *this;
    }
};

// `buildTextField`: a filled field on a text cell, with its icon in front and its check.
class FormTextField : public QWidget {
    Q_OBJECT
public:
    FormTextField(TextCell* cell, const QString& labelKey, std::optional<FaIconData> icon, TextFieldOptions options,
                  QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    LabeledField* field() const { return m_field; }
    // Runs the check and shows its message; true when it passed.
    bool validate();
    void setValidator(std::function<std::optional<QString>(const QString&)> validator) {
        m_validator = std::move(validator);
    }

signals:
    // A press on a field that is not typed.
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_edit;
    LabeledField* m_field;
    std::function<std::optional<QString>(const QString&)> m_validator;
};
FormTextField* buildTextField(TextCell* cell, const QString& labelKey, std::optional<FaIconData> icon,
                              TextFieldOptions options = {});

class CustomerFormDialogs {
public:
    // `pickDateAndTime`: the date, then the time, starting from current ("dd/MM/yyyy HH:mm", else
    // "dd/MM/yyyy" at 00:00, else now); the picked moment as "dd/MM/yyyy HH:mm", or nullopt when
    // either picker was cancelled.
    static QCoro::Task<std::optional<QString>> pickDateAndTime(QWidget* parent, QString current);
    // A date picker between first and last, opening on start; nullopt when cancelled.
    static QCoro::Task<std::optional<QDate>> pickDate(QWidget* parent, QDate start, QDate first, QDate last);
};

// `buildCustomerDropdown`: the header and rows of the earlier-order suggestions.
QWidget* customerDropdownHeader(int count);
QWidget* customerDropdownRow(const Json& order);
