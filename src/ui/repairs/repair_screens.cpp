/*
 * Puts the repair form and the figures panel together into two screens, one for a new job and one
 * for a stored job. The entry screen keeps both in a single scroll area and turns their row into a
 * column when it gets narrow. The edit screen scrolls each on its own and leaves through close(),
 * whether the back button or the form's editSaved signal asks for it.
 */
#include "ui/repairs/repair_screens.h"

#include "models/repair_order.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/repairs/repairing_stats_panel.h"
#include "ui/shell/auth_widgets.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/screen_top_bar.h"
#include "ui/widgets/styled_label.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QToolButton>

namespace {

// Scrolls downwards only: the content is resized to the area's width, so whatever it holds must be
// able to shrink to that width.
QScrollArea* repairScrolling(QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    setSeeThroughContent(area, content);
    return area;
}

} // namespace

AddRepairingCustomerScreen::AddRepairingCustomerScreen(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("addRepairingCustomerScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new ScreenTopBar(QStringLiteral("add_repairing_customer"), false));
    auto* background = new authui::Background;
    auto* bl = new QVBoxLayout(background);
    bl->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    m_row = new QBoxLayout(QBoxLayout::LeftToRight, content);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    // Empty inputs make this a form for a new job; the edit screen fills them from the record.
    m_form = new RepairingCustomerForm({}, content);
    m_panel = new RepairingStatsPanel(content);
    m_row->addWidget(m_form, 1);
    m_row->addWidget(m_panel, 0);
    bl->addWidget(repairScrolling(content));
    layout->addWidget(background, 1);
    arrange();
}

void AddRepairingCustomerScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

// Runs at construction and again on each resize, so both branches must undo what the other one
// set. setFixedWidth pins the minimum and the maximum width alike; without resetting both, the
// stacked panel would stay as narrow as it was beside the form.
void AddRepairingCustomerScreen::arrange() {
    const int w = width();
    m_stacked = repair::entryStacked(w);
    m_row->setDirection(m_stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    if (m_stacked) {
        m_panel->setMinimumWidth(0);
        m_panel->setMaximumWidth(QWIDGETSIZE_MAX);
        m_row->setStretchFactor(m_form, 0);
    } else {
        m_panel->setFixedWidth(repair::entryPanelWidth(w));
        m_row->setStretchFactor(m_form, 1);
    }
}

EditRepairingCustomerScreen::EditRepairingCustomerScreen(QString id, Json record, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editRepairingCustomerScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new ScreenTopBar(QStringLiteral("edit_repairing_customer"), true);
    connect(m_bar, &ScreenTopBar::backPressed, this, [this] { close(QVariant()); });
    layout->addWidget(m_bar);
    auto* background = new authui::Background;
    auto* row = new QHBoxLayout(background);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_form = new RepairingCustomerForm(repair::editInputs(id, record));
    m_panel = new RepairingStatsPanel;
    row->addWidget(repairScrolling(m_form), 2);
    row->addWidget(repairScrolling(m_panel), 1);
    layout->addWidget(background, 1);
    connect(m_form, &RepairingCustomerForm::editSaved, this, [this] { close(QVariant(true)); });
}

QWidget* EditRepairingCustomerScreen::backButton() const { return m_bar->backButton(); }

QString EditRepairingCustomerScreen::_formatDate(const Json* value) { return repair::editDate(value); }

// The signal goes out before the pop, because the screen may not be used once the navigator has
// taken it away. Outside a navigator the signal is all that happens.
void EditRepairingCustomerScreen::close(const QVariant& result) {
    // Pushed with pushForResult, the navigator hands the result to the list that opened it.
    emit finished(result);
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this, result);
}
