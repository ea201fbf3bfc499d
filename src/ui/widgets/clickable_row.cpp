#include "ui/widgets/clickable_row.h"

#include <QMouseEvent>

ClickableRow::ClickableRow(std::function<void()> onClick, QWidget* parent)
    : QFrame(parent), m_onClick(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
}

void ClickableRow::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(e);
        return;
    }
    m_pressed = true;
    e->accept();
}

void ClickableRow::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !m_pressed) {
        QFrame::mouseReleaseEvent(e);
        return;
    }
    m_pressed = false;
    e->accept();
    // A press that was dragged off the row before the release is no click.
    if (!rect().contains(e->position().toPoint())) return;
    const auto click = m_onClick; // the action may rebuild the parent, deleting this row
    click();
}
