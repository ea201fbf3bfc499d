#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

// A soft shadow painted by hand: layers of a rounded rectangle, each wider and fainter, as far as
// `blur` around `shape` (shifted by `offset`). Widgets paint their children's shadows with it in
// their own paintEvent, beneath the children, instead of using a graphics effect: effects on
// widgets inside the home frame's zoom view (a graphics proxy) are not drawn reliably.
namespace softshadow {

void paint(QPainter& p, const QRectF& shape, qreal radius, qreal blur, const QPointF& offset, const QColor& colour);

} // namespace softshadow
