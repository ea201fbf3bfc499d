/*
 * Keeps the whole text apart from the shown one, and cuts it again whenever the text or the width
 * changes.
 */
#include "ui/widgets/elided_label.h"

#include <algorithm>

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // The cut text's own width must not steer the layout.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    refit();
}

QSize ElidedLabel::minimumSizeHint() const { return {20, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* e) {
    QLabel::resizeEvent(e);
    refit();
}

void ElidedLabel::refit() { QLabel::setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width() - 2))); }
