#include "ui/orders/eye_card.h"

#include "core/localization.h"
#include "core/text_cell.h"
#include "models/eye_data.h"
#include "services/customer_form_helpers.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/text_cell_binding.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/reading_direction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr FaIconData kRuler{0xf07e}; // arrows-h
} // namespace

EyeDropdown::EyeDropdown(TextCell* cell, const QStringList& items, bool power, std::function<void()> onChanged,
                         QWidget* parent)
    : LeftToRightPicker(parent), m_cell(cell), m_power(power), m_onChanged(std::move(onChanged)) {
    addItems(items);
    setMaxVisibleItems(12);
    setPlaceholderText(QString());
    connect(this, &QComboBox::activated, this, [this](int index) {
        m_cell->setText(itemText(index));
        if (m_onChanged) m_onChanged();
    });
    connect(m_cell, &TextCell::textChanged, this, [this] { showCell(); });
    showCell();
}

void EyeDropdown::showCell() {
    if (m_power && m_cell->isEmpty()) {
        m_cell->setText(QStringLiteral("0.00")); // comes back here through textChanged
        return;
    }
    // A text that is not an entry (a stored -1.5, say) stays in the cell; nothing is marked.
    setCurrentIndex(findText(m_cell->text(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

AxisInput::AxisInput(TextCell* cell, std::function<void()> onChanged, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("0-180"));
    setInputMethodHints(Qt::ImhDigitsOnly);
    bindToCell(this, cell);
    connect(this, &QLineEdit::textEdited, this, [onChanged = std::move(onChanged)] {
        if (onChanged) onChanged();
    });
}

EyeCard::EyeCard(const QString& row, const QStringList& sphValues, const QStringList& cylValues,
                 const QStringList& vaValues, const QString& titleKey, std::function<void()> onChanged,
                 std::function<void()> onCopy, QWidget* parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("eyeCard"));
    setStyleSheet(QStringLiteral("#eyeCard { background:white; border:1px solid #e0e0e0; border-radius:10px; }"));
    EyeDataTable& table = eyeDataControllers();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout();
    const bool right = titleKey.contains(QLatin1String("right"), Qt::CaseInsensitive);
    auto* badge = new FaIcon(fa::eye, 16, right ? QColor(0x1565c0) : QColor(0xef6c00), this);
    badge->setObjectName(QStringLiteral("eyeBadge"));
    header->addWidget(badge);
    auto* title = new QLabel(this);
    title->setObjectName(QStringLiteral("eyeCardTitle"));
    title->setStyleSheet(QStringLiteral("font-weight:700; color:#263238;"));
    header->addWidget(title, 1);
    if (titleKey.contains(QLatin1String("left"), Qt::CaseInsensitive)) {
        m_copy = new QPushButton(this);
        m_copy->setObjectName(QStringLiteral("sameAsRightButton"));
        m_copy->setIcon(FaIcon::toIcon(fa::copy, 12, QColor(0x1565c0)));
        m_copy->setCursor(Qt::PointingHandCursor);
        m_copy->setStyleSheet(QStringLiteral("QPushButton { color:#1565c0; border:none; font-weight:600; padding:2px 4px; }"));
        connect(m_copy, &QPushButton::clicked, this, [onCopy, onChanged] {
            if (onCopy) onCopy();
            if (onChanged) onChanged();
        });
        header->addWidget(m_copy);
    }
    layout->addLayout(header);
    onLanguageChanged(this, [this, title, titleKey] {
        title->setText(trKey(titleKey));
        if (m_copy) m_copy->setText(mnemonicSafe(trKey("same_as_right")));
    });

    auto* powers = new QHBoxLayout();
    m_sph = new EyeDropdown(table.cell(row, QStringLiteral("SPH")), sphValues, true, onChanged);
    m_cyl = new EyeDropdown(table.cell(row, QStringLiteral("CYL")), cylValues, true, onChanged);
    m_sph->setObjectName(QStringLiteral("sphDropdown"));
    m_cyl->setObjectName(QStringLiteral("cylDropdown"));
    powers->addWidget(new LabeledField(QStringLiteral("SPH"), m_sph, this));
    powers->addWidget(new LabeledField(QStringLiteral("CYL"), m_cyl, this));
    layout->addLayout(powers);

    auto* second = new QHBoxLayout();
    m_axis = new AxisInput(table.cell(row, QStringLiteral("AXIS")), onChanged);
    m_axis->setObjectName(QStringLiteral("axisInput"));
    m_axisField = new LabeledField(QStringLiteral("Axis"), m_axis, this);
    second->addWidget(m_axisField);
    m_va = new EyeDropdown(table.cell(row, QStringLiteral("VA")), vaValues, false, onChanged);
    m_va->setObjectName(QStringLiteral("vaDropdown"));
    second->addWidget(new LabeledField(QStringLiteral("VA"), m_va, this));
    layout->addLayout(second);
}

bool EyeCard::validate() {
    const auto error = CustomerFormHelpers::axisError(m_axis->text());
    m_axisField->setError(error);
    return !error;
}

LabeledField* eyeDropdownField(TextCell* cell, const QStringList& items, const QString& labelKey, bool power,
                               std::function<void()> onChanged, QWidget* parent) {
    auto* dropdown = new EyeDropdown(cell, items, power, std::move(onChanged));
    return new LabeledField(labelKey, dropdown, parent);
}

IpdCard::IpdCard(TextCell* cell, QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("ipdCard"));
    setStyleSheet(QStringLiteral("#ipdCard { background:white; border:1px solid #e0e0e0; border-radius:10px; }"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(new FaIcon(kRuler, 16, QColor(0x00897b), this));
    auto* title = new QLabel(this);
    title->setStyleSheet(QStringLiteral("font-weight:700; color:#263238;"));
    layout->addWidget(title, 1);
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("ipdField"));
    m_field->setPlaceholderText(QStringLiteral("64"));
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFixedWidth(80);
    m_field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    LabeledField::applyInputStyle(m_field);
    bindToCell(m_field, cell);
    layout->addWidget(m_field);
    layout->addWidget(new QLabel(QStringLiteral("mm"), this));
    onLanguageChanged(this, [title] { title->setText(trKey("pupillary_distance_ipd")); });
}
