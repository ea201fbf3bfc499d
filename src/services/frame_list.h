#pragma once

#include "core/api_service.h"
#include "core/json.h"
#include "models/frame_model.h"
#include "services/delete_result.h"
#include "services/stock_change.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the frame list holds and computes without widgets: the type choice, the sort and the
// paging, which load each control asks for, the list URL built by hand, the reading of the
// answer, the low-stock rule, the CSV of the loaded page, the cell and details texts, and the
// requests of the row actions.
struct FrameListState {
    static inline const QString kAllTypes = QStringLiteral("All Types");
    static inline const QString kSearchTag = QStringLiteral("frames_search_tag");
    static inline const QList<int> kPageSizes{10, 20, 50, 100};

    QString chosenType = kAllTypes;
    int pageSize = 10;
    int page = 1;                  // 1-based; changes only when a load succeeds
    std::optional<int> sortColumn; // the table's column, 1..7
    bool sortAscending = false;
    QStringList typeOptions{kAllTypes};

    // The sort key of a table column: 1 brand, 2 model_number, 3 color, 4 size, 5 frame_type,
    // 6 selling_price, 7 stock_quantity; nullopt for the others (tick, date added, actions).
    static std::optional<QString> sortKeyFor(int column);
    // The chosen column's key, or "date_added" when none is chosen.
    QString columnKey() const;
    // "asc" or "desc" as the sort direction stands.
    QString currentDir() const { return sortAscending ? QStringLiteral("asc") : QStringLiteral("desc"); }

    // The distinct non-empty types of the rows in ascending text order behind "All Types"; a
    // chosen type that is no longer offered falls back to "All Types".
    void updateTypeOptions(const std::vector<FrameModel>& rows);
};

// What the controls of the list load.
enum class FrameTrigger { Open, Search, TypeChosen, Refresh, Sort, PreviousPage, NextPage, PageSize, AfterDelete, AfterChange };

struct FrameLoad {
    int page = 1;
    int limit = 10;
    QString query;
    QString sortBy = QStringLiteral("date_added");
    QString sortDir = QStringLiteral("desc");
};

struct FramePage {
    std::vector<FrameModel> rows;
    qint64 total = 0;
};

namespace framelist {

inline const QString kListPath = QStringLiteral("/api/inventory/frames");
inline const QString kCsvFileName = QStringLiteral("frames_inventory.csv");

// The load a control asks for (the state already holds the new sort column, direction or page
// size); fieldText is the search field's text as typed.
FrameLoad loadFor(FrameTrigger trigger, const FrameListState& state, const QString& fieldText);

// A value as a form-encoded query component: a blank becomes "+", "+" becomes "%2B", "/" "%2F".
QByteArray formEncode(const QString& value);
// The list URL: page, limit, q, sortBy, sortDir, user_id in this order, then frame_type when a
// type other than "All Types" is chosen.
QUrl listUrl(const QString& baseUrl, const FrameLoad& load, const QString& userId, const QString& chosenType);

// Reads a list answer. A map whose `data` is a list gives the page (total: pageInfo.total, else
// total, else the number of rows); no body or a map without a `data` list gives nullopt and no
// error (nothing changes); anything else sets *error.
std::optional<FramePage> readPage(const Json& body, QString* error);

// Low on stock: a minimum above 0 and a stock at or below it.
bool isLowStock(const FrameModel& frame);

// The CSV table of the loaded rows (fixed English captions).
QList<QStringList> csvTable(const std::vector<FrameModel>& rows);

// "yyyy-MM-dd" and one blank, as the table and the CSV show the date added.
QString tableDate(const PreciseDateTime& when);
// The details dialog's dates: day/month/year without leading zeros (5/3/2024).
QString detailsDate(const PreciseDateTime& when);
// The details dialog's money: a blank and the amount with two decimals (" 1500.00").
QString detailsMoney(double amount);
// The table's price: the symbol, a blank and the amount with two decimals.
QString tableMoney(const QString& symbol, double amount);
// The first character of the brand in capitals; "F" without one.
QString badgeLetter(const QString& brand);

// The path of one frame, its id percent-encoded as one segment.
QString recordPath(const QString& id);

// The new stock after a change: clamped to 0..2147483647, the largest count a signed 32-bit
// number holds.
qint64 clampedStock(qint64 stock, qint64 delta);

// `stock_update_success` with the translated direction and the size of the change.
QString stockUpdateText(qint64 delta);

} // namespace framelist

// The frame requests of the list and the details dialog.
class FrameService {
public:
    // PATCH <frame>/stock {stock_quantity, delta}: the row's stock plus the change (clamped), and
    // the change itself, which the backend applies to what it holds. Any 2xx from the server is
    // Updated (answer: the stored record when the body is one, newQty the stored or computed
    // stock); the REST client's offline answer is Queued; a refusal carries the server's message.
    static QCoro::Task<StockChangeResult> updateStock(FrameModel frame, qint64 delta);
    // DELETE <frame>.
    static QCoro::Task<DeleteResult> deleteFrame(QString id);
    // PUT <frame> {barcode}.
    static QCoro::Task<BarcodeSaveResult> saveBarcode(QString id, QString code);
    static QString storedUserId();
};
