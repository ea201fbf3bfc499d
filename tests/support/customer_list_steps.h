#pragma once

#include "core/json.h"

#include <QList>
#include <QModelIndex>
#include <QString>

class AssembledApp;
class SearchCustomerScreen;

// Search Customer driven as a person drives it, for a shop with one order or repair job, and the
// sums its tests read back.

// Search Customer opened from the side bar, its one row loaded; null when it did not come.
SearchCustomerScreen* openOneRowList(AssembledApp& app);
// The status cell of the list's first row.
QModelIndex statusCellOf(SearchCustomerScreen* list);
// The first row's status chip pressed and `value` picked from its menu; true once the change has
// run to its end (the chip takes presses again, and any reload it started has ended).
bool pickRowStatus(AssembledApp& app, SearchCustomerScreen* list, const QString& value);

// Whether the dashboard's note after a replay says that `count` records were refused (waits for it).
bool dashboardSaysRefused(AssembledApp& app, qint64 count);

// The sum of the rows' "amount", in whole units, and the amounts as "1200 + 2000".
qint64 amountsSum(const QList<Json>& rows);
QString amountsText(const QList<Json>& rows);
// A shown amount that reads as nothing owed: a 0 and no other figure ("0", "Rs 0.00").
bool readsZero(const QString& text);
