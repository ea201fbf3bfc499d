#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QLayout;
class QScrollArea;
class QWidget;

// A label in a given pixel size, weight and colour on a transparent background: the text style
// that the screens build their headings, values and captions from.
QLabel* styledLabel(const QString& text, int px, bool bold, const QColor& color, QWidget* parent = nullptr);

// A white card with rounded corners (`radius` pixels), named `objectName`: the panel that the
// screens put their forms, tables and headers on.
QWidget* whiteCard(const QString& objectName, int radius, QWidget* parent);

// Wraps the label's text onto as many lines as it needs and keeps a few pixels clear at both
// sides: a glyph that sticks out of its line there (Arabic letters at a line's ends, italics) is
// drawn in that room instead of being cut off at the label's edge. A right-to-left text (set
// before this is called) is laid out from the right.
void wrapWithRoom(QLabel* label);

// Puts `content` into the scroll area with nothing painted behind it, so that what lies beneath the
// area (the side bar's dark frame, a page's background) shows through. QScrollArea::setWidget()
// turns the content's background filling on, which would paint the palette's window colour over
// that: every see-through scroll area takes its content through here, never setWidget() alone.
void setSeeThroughContent(QScrollArea* area, QWidget* content);

// Empties a layout that a screen fills anew: its items go, their widgets are deleted later.
void clearLayout(QLayout* layout);
