#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QWidget;

// A label in a given pixel size, weight and colour on a transparent background: the text style
// that the screens build their headings, values and captions from.
QLabel* styledLabel(const QString& text, int px, bool bold, const QColor& color, QWidget* parent = nullptr);

// Empties a layout that a screen fills anew: its items go, their widgets are deleted later.
void clearLayout(QLayout* layout);
