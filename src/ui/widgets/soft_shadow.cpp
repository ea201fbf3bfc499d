#include "ui/widgets/soft_shadow.h"

#include <QPainter>
#include <QPainterPath>

namespace softshadow {

void paint(QPainter& p, const QRectF& shape, qreal radius, qreal blur, const QPointF& offset, const QColor& colour) {
    if (blur <= 0 || colour.alpha() == 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Each layer adds its share of the colour where it overlaps the ones inside it, so the
    // shadow is darkest at the shape's edge and fades to nothing at `blur`.
    const int layers = qBound(2, int(blur / 2), 12);
    QColor layer = colour;
    layer.setAlphaF(colour.alphaF() / layers);
    p.setBrush(layer);
    const QRectF base = shape.translated(offset);
    for (int i = 1; i <= layers; ++i) {
        const qreal grow = blur * i / layers;
        QPainterPath path;
        path.addRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
        p.drawPath(path);
    }
    p.restore();
}

} // namespace softshadow
