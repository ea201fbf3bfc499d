#include "ui/widgets/labeled_field.h"
#include "ui/widgets/reading_direction.h"

#include "core/localization.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

FieldErrorLine::FieldErrorLine(QWidget* parent) : QLabel(parent) {
    setObjectName(QStringLiteral("fieldError"));
    setWordWrap(true);
}

void FieldErrorLine::setMessage(const QString& message) {
    setText(message);
}

int FieldErrorLine::oneLine() const {
    const QMargins m = contentsMargins();
    return fontMetrics().height() + m.top() + m.bottom() + 2 * margin();
}

QSize FieldErrorLine::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return {hint.width(), std::max(hint.height(), oneLine())};
}

QSize FieldErrorLine::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {hint.width(), std::max(hint.height(), oneLine())};
}

int FieldErrorLine::heightForWidth(int width) const {
    return std::max(QLabel::heightForWidth(width), oneLine());
}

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
    m_error = new FieldErrorLine(this);
    m_error->setStyleSheet(QStringLiteral("color:#c62828; font-size:11px;"));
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
    m_error->setMessage(message.value_or(QString()));
}

QString LabeledField::error() const {
    return m_error->message();
}

void LabeledField::applyInputStyle(QWidget* control) {
    control->setMinimumHeight(32);
    control->setStyleSheet(QStringLiteral(
        "QLineEdit, QComboBox { background:#f4f6f8; border:1px solid #cfd8dc; border-radius:6px; padding:4px 8px; "
        "color:#263238; }"
        "QLineEdit:focus, QComboBox:focus { border:1px solid #1565c0; background:white; }"));
}
