#include "ui/widgets/styled_label.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>

QLabel* styledLabel(const QString& text, int px, bool bold, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return l;
}

void wrapWithRoom(QLabel* label) {
    label->setWordWrap(true);
    // Arabic letters at the end of a line sweep out by up to about a third of the line height.
    const int room = qMax(3, label->fontMetrics().height() / 3);
    label->setContentsMargins(room, 0, room, 0);
    // A right-to-left text is laid out right to left: in a left-to-right label its first line
    // was pushed past the right edge, cutting off its first letter.
    if (label->text().isRightToLeft()) label->setLayoutDirection(Qt::RightToLeft);
}

void setSeeThroughContent(QScrollArea* area, QWidget* content) {
    area->setWidget(content); // turns the content's filling on
    content->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
}

void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

QWidget* whiteCard(const QString& objectName, int radius, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(objectName);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#%1 { background: white; border-radius: %2px; }").arg(objectName).arg(radius));
    return card;
}
