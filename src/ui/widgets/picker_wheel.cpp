#include "ui/widgets/picker_wheel.h"

#include "ui/widgets/widget_host.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace pickerwheel {

namespace {

bool isValuePicker(const QObject* o) { return qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o); }

class WheelForFocusedPickers : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Polish:
            // Polished before it is first shown, so before any wheel can reach it.
            if (auto* picker = qobject_cast<QWidget*>(watched);
                picker && isValuePicker(picker) && picker->focusPolicy() == Qt::WheelFocus)
                picker->setFocusPolicy(Qt::StrongFocus);
            break;
        case QEvent::Wheel:
            // Not wanted here: Qt offers an ignored wheel event to the parent, and on up to the
            // scroll area that holds the picker.
            if (auto* picker = qobject_cast<QWidget*>(watched); picker && isValuePicker(picker) && !widgethost::hasFocus(picker)) {
                event->ignore();
                return true;
            }
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

void install() {
    static WheelForFocusedPickers* const filter = [] {
        auto* f = new WheelForFocusedPickers(qApp);
        qApp->installEventFilter(f);
        return f;
    }();
    Q_UNUSED(filter);
}

} // namespace pickerwheel
