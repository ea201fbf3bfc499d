#include "ui/inventory/stock_form_fields.h"

#include "core/localization.h"
#include "ui/widgets/labeled_field.h"

#include <QLineEdit>

LabeledField* StockFormFields::addText(const char* name, const char* labelKey, QWidget* parent) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    auto* f = new LabeledField(QString::fromLatin1(labelKey), edit, parent);
    f->setObjectName(QString::fromLatin1(name) + QStringLiteral("Field"));
    QObject::connect(edit, &QLineEdit::textEdited, f, [f] { f->setError(std::nullopt); });
    m_fields << f;
    return f;
}

QLineEdit* StockFormFields::edit(const QString& name) const {
    for (LabeledField* f : m_fields)
        if (f->control()->objectName() == name) return static_cast<QLineEdit*>(f->control());
    return nullptr;
}

QString StockFormFields::error(const QString& name) const {
    for (LabeledField* f : m_fields)
        if (f->control()->objectName() == name) return f->error();
    return {};
}

void StockFormFields::showError(const char* name, const QString& key) {
    for (LabeledField* f : m_fields)
        if (f->control()->objectName() == QLatin1String(name))
            f->setError(key.isEmpty() ? std::nullopt : std::optional<QString>(trKey(key)));
}
