#pragma once

#include "services/delete_result.h"
#include "services/stock_change.h"

#include <QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;
class RecordTableModelBase;

// What the stock lists do alike around their own records: open a page over the list, delete the
// selection one record after the other, export the shown page as CSV, and tell the user how a
// stock change or a deletion ended.
namespace stockactions {

// Pushes the screen on host's navigator (else the application's); answers what it closed with.
QCoro::Task<QVariant> openForResult(QWidget* host, QWidget* screen);
void open(QWidget* host, QWidget* screen);

using DeleteOne = std::function<QCoro::Task<DeleteResult>(const QString& id)>;

struct BulkDeleteTexts {
    QString title;
    QString question;    // with the count already put in
    std::function<QString(qint64)> deleted; // how many were deleted ("3 lenses deleted")
    QString confirm{};   // the confirm button; empty: "delete"
    // Ask also when there is nothing to delete (the answer then deletes nothing).
    bool askWhenEmpty = false;
    // A run stopped for want of a connection says how many were deleted (`deleted`) and that
    // the rest need a connection, instead of how many of all were not deleted.
    bool countWhenStopped = false;
};

// Asks, then deletes the selected ids in the order they were selected, one at a time. Only a
// server's 200/204 counts; a refused id is skipped; the first offline answer (nothing deleted,
// nothing sent) ends the run, as each further one would wait out its time-out too, and the
// user is told how many were not deleted. setBusy(true) runs once the user said yes, and
// setBusy(false) before the message. Answers false when the user said no (nothing was done), true
// otherwise: the caller then loads its page again. `only`, when given, names the ids to delete
// instead of the whole selection (a list that deletes the loaded page's selected rows only); when
// the run ends without a missing connection, the whole selection is emptied either way.
// `connected`, when given, is asked once the user said yes: when it answers false nothing is sent,
// the selection stays and the user is told that deleting needs a connection.
using ConnectionCheck = std::function<QCoro::Task<bool>()>;
QCoro::Task<bool> deleteSelected(QWidget* host, RecordTableModelBase* model, BulkDeleteTexts texts, DeleteOne deleteOne,
                                 std::function<void(bool)> setBusy, std::optional<QStringList> only = std::nullopt,
                                 ConnectionCheck connected = {});

// Writes the table (the header and the shown rows) to a CSV file the user picks; `emptyText` when
// there is no row. Green with the path when written, red with the reason when not, silent when
// the file choice is dismissed. `dialogTitle`: the save dialog's title (empty: the usual one).
QCoro::Task<> exportCsv(QWidget* host, QList<QStringList> table, QString proposedName, QString emptyText,
                        QString dialogTitle = {});

// A stock change's end: green `updatedText` (silent when empty), orange when it waits in the
// write queue, red with the reason through `failedKey` (it takes {error}) when refused or failed.
void showStockChange(QWidget* host, const StockChangeResult& result, const QString& updatedText, const char* failedKey);

// A single deletion that did not delete: offline (the row stays, deleting needs the connection)
// or refused/failed through `failedKey` ({error}).
void showNotDeleted(QWidget* host, const DeleteResult& result, const char* failedKey);

// The small round letter badge before a record's name in a stock table.
QIcon letterIcon(const QString& letter);

// A barcode save's end in a stock table: onSaved when the server took it, orange when it waits
// in the write queue, red with the reason when refused.
void showBarcodeSave(QWidget* host, const BarcodeSaveResult& result, const std::function<void()>& onSaved);

} // namespace stockactions
