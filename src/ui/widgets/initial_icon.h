#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The round badge with a name's first letter that the list tables put before a name; drawn once
// per letter and colour pair.
QIcon initialIcon(const QString& letter, const QColor& fill = QColor(0xe8, 0xea, 0xf6),
                  const QColor& ink = QColor(0x39, 0x49, 0xab));
