#pragma once

// Json as a column of a test's data table (QTest::addColumn<Json>, QList<Json>), declared once
// for every test of a program that includes this.
#include "core/json.h"

#include <QMetaType>

Q_DECLARE_METATYPE(Json)
