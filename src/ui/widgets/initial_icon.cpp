#include "ui/widgets/initial_icon.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

QIcon initialIcon(const QString& letter, const QColor& fill, const QColor& ink) {
    static QHash<QString, QIcon> cache;
    const QString key = letter + QLatin1Char('|') + fill.name() + ink.name();
    const auto it = cache.constFind(key);
    if (it != cache.cend()) return *it;
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(fill);
    p.setPen(Qt::NoPen);
    p.drawEllipse(pm.rect());
    QFont f;
    f.setPixelSize(30);
    f.setBold(true);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(pm.rect(), Qt::AlignCenter, letter);
    p.end();
    QIcon icon(pm);
    cache.insert(key, icon);
    return icon;
}
