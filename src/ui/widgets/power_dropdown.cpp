#include "ui/widgets/power_dropdown.h"
#include "ui/widgets/labeled_field.h"

#include "core/localization.h"
#include "services/lens_entry.h"
#include "ui/widgets/reading_direction.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The picker's combo box. With no power chosen its list opens on the zero power, where the
// everyday powers lie, rather than at the top of the list (-20.00); nothing is chosen by that.
class PowerCombo : public readingdir::LeftToRightPicker {
public:
    PowerCombo(int zeroRow, QWidget* parent) : LeftToRightPicker(parent), m_zeroRow(zeroRow) {}

    void showPopup() override {
        LeftToRightPicker::showPopup();
        if (currentIndex() >= 0 || m_zeroRow < 0 || m_zeroRow >= count()) return;
        const QModelIndex zero = model()->index(m_zeroRow, modelColumn(), rootModelIndex());
        view()->setCurrentIndex(zero);
        view()->scrollTo(zero, QAbstractItemView::PositionAtCenter);
        // The list inside the window may still be resized once shown; centre it again then.
        QTimer::singleShot(0, view(), [list = view(), zero = QPersistentModelIndex(zero)] {
            if (list->isVisible() && zero.isValid() && list->currentIndex() == zero)
                list->scrollTo(zero, QAbstractItemView::PositionAtCenter);
        });
    }

private:
    int m_zeroRow = -1;
};

// The row of the zero power ("+0.00" or "0.00"); -1 when the list has none.
int zeroRowOf(const QStringList& options) {
    for (int i = 0; i < options.size(); ++i) {
        bool ok = false;
        if (options.at(i).toDouble(&ok) == 0.0 && ok) return i;
    }
    return -1;
}

} // namespace

PowerDropdown::PowerDropdown(const QString& label, const QStringList& options, const QString& text,
                             std::function<void(const QString&)> onChanged, bool isOptional, QWidget* parent)
    : QWidget(parent), m_options(options), m_text(text), m_optional(isOptional), m_onChanged(std::move(onChanged)) {
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    m_label = new QLabel(label, this);
    m_label->setStyleSheet(QStringLiteral("color: #334155; font-weight: 600;"));
    // Over its box where reading starts, also for a fixed English label ("SPH").
    readingdir::keepAtReadingStart(m_label);
    col->addWidget(m_label);

    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    m_combo = new PowerCombo(zeroRowOf(m_options), this);
    m_combo->setObjectName(QStringLiteral("powerCombo"));
    m_combo->addItems(m_options);
    m_combo->setMinimumWidth(96);
    // A list view popup (not the platform's menu) so the height bound holds: it scrolls.
    m_combo->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; padding: 6px 8px; }"));
    const int rowHeight = qMax(m_combo->view()->sizeHintForRow(0), m_combo->fontMetrics().height() + 4);
    m_combo->setMaxVisibleItems(qMax(1, kMenuMaxHeight / qMax(rowHeight, 1)));
    m_combo->view()->setMaximumHeight(kMenuMaxHeight);
    row->addWidget(m_combo, 1);
    if (m_optional) {
        m_clear = new QToolButton(this);
        m_clear->setObjectName(QStringLiteral("powerClear"));
        m_clear->setText(QStringLiteral("×"));
        m_clear->setAutoRaise(true);
        connect(m_clear, &QToolButton::clicked, this, [this] {
            m_text.clear();
            showSelection();
            if (m_onChanged) m_onChanged(m_text);
        });
        row->addWidget(m_clear);
    }
    col->addLayout(row);

    m_error = new FieldErrorLine(this);
    m_error->setStyleSheet(QStringLiteral("color: #C62828; font-size: 11px;"));
    col->addWidget(m_error);

    showSelection();
    connect(m_combo, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= m_options.size()) return;
        m_text = m_options.at(index);
        setError({});
        if (m_onChanged) m_onChanged(m_text);
    });
}

void PowerDropdown::showSelection() {
    const QSignalBlocker block(m_combo);
    m_combo->setCurrentIndex(lensentry::selectedOption(m_options, m_text));
}

void PowerDropdown::setText(const QString& text) {
    m_text = text;
    showSelection();
}

void PowerDropdown::setLabel(const QString& label) { m_label->setText(label); }

QString PowerDropdown::validate() {
    const QString key = lensentry::checkPowerPick(m_options, m_text, m_optional);
    setError(key.isEmpty() ? QString() : trKey(key));
    return key;
}

void PowerDropdown::setError(const QString& message) {
    m_error->setMessage(message);
}

QString PowerDropdown::error() const { return m_error->text(); }
