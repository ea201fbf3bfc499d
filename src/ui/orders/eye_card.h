#pragma once

#include "ui/widgets/reading_direction.h"

#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QStringList>
#include <functional>
#include <optional>

class LabeledField;
class QPushButton;
class TextCell;

// A drop-down on one eye-table cell (`eyeDropdown`). It marks the cell's text when that text is
// one of its entries and otherwise marks nothing, leaving the cell as it is; choosing an entry
// writes it into the cell. A power drop-down writes "0.00" into an empty cell it shows.
class EyeDropdown : public readingdir::LeftToRightPicker {
    Q_OBJECT
public:
    EyeDropdown(TextCell* cell, const QStringList& items, bool power, std::function<void()> onChanged,
                QWidget* parent = nullptr);
    TextCell* cell() const { return m_cell; }

private:
    void showCell();

    TextCell* m_cell;
    bool m_power;
    std::function<void()> m_onChanged;
};

// The axis field (`axisInput`): typed freely, checked when the form is validated.
class AxisInput : public QLineEdit {
    Q_OBJECT
public:
    AxisInput(TextCell* cell, std::function<void()> onChanged, QWidget* parent = nullptr);
};

// The card of one eye (`eyeCard`): its title, the SPH and CYL drop-downs, the axis and the VA.
// A card whose title key names the left eye has the "same as right" button, which runs onCopy
// (when given) and then onChanged.
class EyeCard : public QFrame {
    Q_OBJECT
public:
    EyeCard(const QString& row, const QStringList& sphValues, const QStringList& cylValues, const QStringList& vaValues,
            const QString& titleKey, std::function<void()> onChanged, std::function<void()> onCopy = {},
            QWidget* parent = nullptr);

    EyeDropdown* sph() const { return m_sph; }
    EyeDropdown* cyl() const { return m_cyl; }
    EyeDropdown* va() const { return m_va; }
    AxisInput* axis() const { return m_axis; }
    LabeledField* axisField() const { return m_axisField; }
    QPushButton* copyButton() const { return m_copy; }
    // Runs the axis check and shows its message; true when it passed.
    bool validate();

private:
    EyeDropdown* m_sph;
    EyeDropdown* m_cyl;
    EyeDropdown* m_va;
    AxisInput* m_axis;
    LabeledField* m_axisField;
    QPushButton* m_copy = nullptr;
};

// A drop-down with its label, for the two additions under the cards.
LabeledField* eyeDropdownField(TextCell* cell, const QStringList& items, const QString& labelKey, bool power,
                               std::function<void()> onChanged, QWidget* parent = nullptr);

// The pupillary-distance card (`ipdCard`) on the IPD row's SPH cell: no check, no notice.
class IpdCard : public QFrame {
    Q_OBJECT
public:
    explicit IpdCard(TextCell* cell, QWidget* parent = nullptr);
    QLineEdit* field() const { return m_field; }

private:
    QLineEdit* m_field;
};
