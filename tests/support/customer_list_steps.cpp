/*
 * Works the Search Customer screen of an assembled app and reads results back from it.
 * openOneRowList supplies the screen that statusCellOf and pickRowStatus act on, always at row 0.
 * The remaining helpers check the dashboard's note or reduce rows and shown text to values a test
 * can compare.
 */
#include "support/customer_list_steps.h"

#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/widgets/record_table_model.h"

#include "core/localization.h"

#include <QLabel>
#include <QStringList>

SearchCustomerScreen* openOneRowList(AssembledApp& app) {
    auto* list = qobject_cast<SearchCustomerScreen*>(app.openMenuEntry(2));
    // The list must hold exactly one row: with none or two the wait runs out and the result is
    // null.
    if (!list || !app.waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
    return list;
}

QModelIndex statusCellOf(SearchCustomerScreen* list) {
    return list->table()->model()->index(0, list->table()->columnOf(QStringLiteral("status")));
}

bool pickRowStatus(AssembledApp& app, SearchCustomerScreen* list, const QString& value) {
    if (!pickChoice(list->table()->view(), statusCellOf(list), value)) return false;
    // The cell's index is fetched afresh on each check, since a reload can make an earlier
    // QModelIndex stale.
    return app.waitFor([list] {
        return statusCellOf(list).data(RecordTableModelBase::ChoiceRole).value<CellChoice>().enabled && !list->isLoading();
    }, 60000);
}

bool dashboardSaysRefused(AssembledApp& app, qint64 count) {
    const QString refused = trKey("sync_records_refused_kept", {{QStringLiteral("count"), QString::number(count)}});
    return app.waitFor([&app, &refused] {
        for (QLabel* bar : app.shown<QLabel>(QStringLiteral("snackBar")))
            if (bar->text().contains(refused)) return true;
        return false;
    });
}

qint64 amountsSum(const QList<Json>& rows) {
    double sum = 0;
    for (const Json& r : rows) sum += json::number(r, "amount");
    // Rounds once, after adding: 10.4 + 10.4 gives 21, where rounding each amount first would give
    // 20.
    return qRound64(sum);
}

QString amountsText(const QList<Json>& rows) {
    QStringList out;
    for (const Json& r : rows) out << json::text(r, "amount");
    return out.join(QStringLiteral(" + "));
}

// "Rs 10" fails at the 1, and "Rs" fails for want of a 0. Digits of other scripts count as figures
// too, so an Arabic-Indic zero gives false.
bool readsZero(const QString& text) {
    for (const QChar c : text)
        if (c.isDigit() && c != QLatin1Char('0')) return false;
    return text.contains(QLatin1Char('0'));
}
