#include "ui/widgets/labeled_field.h"
#include "ui/widgets/reading_direction.h"

#include "core/localization.h"

#include <QLabel>
#include <QVBoxLayout>

LabeledField::LabeledField(const QString& labelKey, QWidget* control, QWidget* parent)
    : QWidget(parent), m_labelKey(labelKey), m_control(control) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    m_label->setStyleSheet(QStringLiteral("color:#455a64; font-size:11px; font-weight:600;"));
    // A fixed English label ("SPH") stands where the translated ones do.
    readingdir::keepAtReadingStart(m_label);
    layout->addWidget(m_label);
    applyInputStyle(control);
    control->setParent(this);
    layout->addWidget(control);
    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setStyleSheet(QStringLiteral("color:#c62828; font-size:11px;"));
    m_error->setWordWrap(true);
    m_error->hide();
    layout->addWidget(m_error);
    onLanguageChanged(this, [this] { m_label->setText(trKey(m_labelKey) + m_suffix); });
}

void LabeledField::setLabelKey(const QString& key) {
    m_labelKey = key;
    m_label->setText(trKey(m_labelKey) + m_suffix);
}

void LabeledField::setLabelSuffix(const QString& suffix) {
    m_suffix = suffix;
    m_label->setText(trKey(m_labelKey) + m_suffix);
}

void LabeledField::setError(const std::optional<QString>& message) {
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

QString LabeledField::error() const {
    return m_error->isVisible() ? m_error->text() : QString();
}

void LabeledField::applyInputStyle(QWidget* control) {
    control->setMinimumHeight(32);
    control->setStyleSheet(QStringLiteral(
        "QLineEdit, QComboBox { background:#f4f6f8; border:1px solid #cfd8dc; border-radius:6px; padding:4px 8px; "
        "color:#263238; }"
        "QLineEdit:focus, QComboBox:focus { border:1px solid #1565c0; background:white; }"));
}
