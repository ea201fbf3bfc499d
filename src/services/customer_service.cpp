/*
 * Reads prescriptions and repairs from the backend as one list, and sends status changes and
 * deletions back. fetchCustomers() passes a query to readKind(), which checks the answer, lays
 * waiting offline changes over the rows and settles the total. One kind passes straight through;
 * for both kinds the rows are gathered, sorted with compareRows() and cut to the page. Changes
 * address a record through itemPath(), the same path under which queued changes are looked up, so
 * the two must stay in step. Status changes go through SyncService, whereas deletions go directly
 * to ApiService.
 */
#include "services/customer_service.h"

#include "core/api_service.h"
#include "core/log.h"
#include "core/sync_service.h"

#include <QUrl>

#include <algorithm>
#include <limits>

namespace {

std::string text(const QString& s) { return s.toStdString(); }

struct KindRead {
    CustomerPage page;
    QString error;
    std::optional<NotLoaded> notLoaded;
};

// Both arguments are taken by value so that they live in the coroutine's frame across the wait. A
// failure is reported through a non-empty error, which is what fetchCustomers() tests.
QCoro::Task<KindRead> readKind(QString kind, Json params) {
    KindRead out;
    auto task = ApiService::instance().get(QStringLiteral("/api/") + kind, params);
    const ApiResponse r = co_await std::move(task);
    if (const auto gap = r.notLoaded()) {
        out.notLoaded = gap;
        // The general text stands in for an empty reason, because an empty error would read as
        // success.
        out.error = gap->reason.isEmpty() ? gap->text() : gap->reason;
        co_return out;
    }
    if (!r.data.is_object()) {
        out.error = QStringLiteral("The answer is not a list of records");
        out.notLoaded = NotLoaded::failed(out.error);
        co_return out;
    }
    const auto data = r.data.find("data");
    // A missing or null "data" is accepted and gives no rows; a value of another kind, such as a
    // text, is an error.
    if (data != r.data.end() && !data->is_null() && !data->is_array()) {
        out.error = QStringLiteral("The answer's data is not a list");
        out.notLoaded = NotLoaded::failed(out.error);
        co_return out;
    }
    std::size_t received = 0;
    if (data != r.data.end() && data->is_array()) {
        // A row reads as its changes waiting in the write queue leave it (an edit or a status
        // change made offline): an answer of the server or the read cache does not know them yet,
        // and a further change of the row starts from what it shows.
        const QString under = QStringLiteral("/api/") + kind + QLatin1Char('/');
        // The queue is read after the answer has arrived, so a change queued during the wait is
        // included.
        const std::map<QString, Json> waiting = SyncService::queuedChanges(under);
        for (const Json& element : *data) {
            // An element that is not an object still becomes a row, built from an empty object, so
            // the row count matches the length of the list received.
            CustomerItem row = CustomerItem::fromJson(element.is_object() ? element : Json::object(), kind);
            if (!waiting.empty()) {
                const QString path = CustomerService::itemPath(row);
                // The row is first built as received because its path needs its id and type. If
                // that path has waiting changes, it is built again from the changed record, so the
                // fields follow the change too.
                if (waiting.count(path)) row = CustomerItem::fromJson(SyncService::withQueuedChanges(waiting, path, row.rawJson()), kind);
            }
            out.page.items.push_back(std::move(row));
            ++received;
        }
    }
    bool reported = true;
    const auto total = CustomerService::readTotal(r.data, received, &reported);
    if (!total) {
        out.error = QStringLiteral("The answer's total is not a number");
        // The rows were added before the total was checked, so they are dropped here to keep a
        // failed read from carrying a partial page.
        out.page.items.clear();
        co_return out;
    }
    // A negative total is raised to 0.
    out.page.total = std::max<qint64>(*total, 0);
    out.page.totalReported = reported;
    out.page.fresh = r.fromServer();
    co_return out;
}

// Changes the bytes A to Z and nothing else. In UTF-8 the bytes of other characters are all 0x80
// or above, so "É" keeps its bytes and does not match "é".
QByteArray asciiLower(const QString& s) {
    QByteArray b = s.toUtf8();
    for (char& c : b)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return b;
}

// Bytes compare as unsigned values, and when one text begins the other the shorter comes first:
// "ann" sorts before "anna". memcmp is skipped when either text is empty.
int compareBytes(const QByteArray& a, const QByteArray& b) {
    const int n = std::min(a.size(), b.size());
    const int c = n > 0 ? memcmp(a.constData(), b.constData(), std::size_t(n)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

QString rawText(const CustomerItem& item, const char* key) { return json::text(item.rawJson(), key); }

// The row's date as the backend sorts and filters it: its order date, else its creation time.
QString orderDateText(const CustomerItem& item) {
    const QString d = rawText(item, "date");
    return d.isEmpty() ? rawText(item, "created_at") : d;
}

} // namespace

// The flag is written before anything is checked, so reported must not be null. With 7 rows
// received and no total, the result is 7 and *reported is false.
std::optional<qint64> CustomerService::readTotal(const Json& data, std::size_t received, bool* reported) {
    const auto it = data.find("total");
    *reported = true;
    if (it == data.end() || it->is_null()) {
        *reported = false;
        return qint64(received);
    }
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<qint64>();
    if (it->is_number_float()) return qint64(it->get<double>());
    return std::nullopt;
}

// Unset optionals leave their key out, so the backend receives no filter for them. The page and
// limit come from the arguments, which for a merged list differ from the fields of the same name.
Json CustomerQuery::params(int pageNo, int pageLimit) const {
    Json p = Json::object();
    p["user_id"] = text(userId);
    p["q"] = text(query.trimmed());
    p["page"] = text(QString::number(pageNo));
    p["limit"] = text(QString::number(pageLimit));
    p["sortBy"] = text(sortBy);
    p["sortDir"] = sortAsc ? "ASC" : "DESC";
    if (dateFrom) p["dateFrom"] = text(dateFrom->toString(QStringLiteral("yyyy-MM-dd")));
    if (dateTo) p["dateTo"] = text(dateTo->toString(QStringLiteral("yyyy-MM-dd")));
    if (status) p["status"] = text(*status);
    if (gender) p["gender"] = text(*gender);
    if (fulfillment) p["fulfillment"] = text(*fulfillment);
    if (birthday) p["birthday"] = text(*birthday);
    if (balance) p["balance"] = text(*balance);
    return p;
}

int CustomerService::compareRows(const CustomerItem& a, const CustomerItem& b, const QString& sortBy,
                                 bool ascending) {
    int c = 0;
    if (sortBy == QLatin1String("name")) {
        c = compareBytes(asciiLower(a.name), asciiLower(b.name));
    } else if (sortBy == QLatin1String("whatsapp_number")) {
        c = compareBytes(asciiLower(a.whatsappNumber), asciiLower(b.whatsappNumber));
    } else if (sortBy == QLatin1String("serial")) {
        c = compareBytes(asciiLower(a.serial), asciiLower(b.serial));
    } else if (sortBy == QLatin1String("status")) {
        c = compareBytes(asciiLower(a.status), asciiLower(b.status));
    } else if (sortBy == QLatin1String("balance")) {
        c = a.balance < b.balance ? -1 : (a.balance > b.balance ? 1 : 0);
    } else if (sortBy == QLatin1String("date")) {
        c = compareBytes(orderDateText(a).toUtf8(), orderDateText(b).toUtf8());
    } else {
        // An unknown key lists newest first, whatever the direction.
        if (sortBy != QLatin1String("created_at")) ascending = false;
        c = compareBytes(rawText(a, "created_at").toUtf8(), rawText(b, "created_at").toUtf8());
    }
    // Equal sort values fall back to id and then type, which gives rows a fixed order, so that a
    // row does not move between pages from one load to the next.
    if (c == 0) c = compareBytes(a.id.toUtf8(), b.id.toUtf8());
    if (c == 0) c = compareBytes(a.type.toUtf8(), b.type.toUtf8());
    // The sign is turned after the ties are settled, so descending order reverses the ties as
    // well: of two equal names, the higher id comes first.
    return ascending ? c : -c;
}

QCoro::Task<CustomerFetchResult> CustomerService::fetchCustomers(CustomerQuery query) {
    CustomerFetchResult out;
    const bool all = query.type == kAll;
    // An unknown type returns an empty page without an error, so ok() is true and no request is
    // sent.
    if (!all && query.type != kPrescriptions && query.type != kRepairing) co_return out;

    if (!all) {
        auto task = readKind(query.type, query.params());
        KindRead read = co_await std::move(task);
        if (!read.error.isEmpty()) {
            out.error = read.error;
            out.notLoaded = read.notLoaded;
            co_return out;
        }
        out.page = std::move(read.page);
        co_return out;
    }

    // Both kinds: the rows before the page are among each kind's first page × limit rows. The
    // backend answers its largest page at most: while fewer of them than it has have come, the
    // next page of that size is asked for.
    const int page = std::max(1, query.page);
    const int limit = std::max(0, query.limit);
    // Multiplied as 64-bit, since page × limit can exceed an int. Page 3 with 10 rows needs the
    // first 30 rows of each kind, because all rows before the page may come from one kind.
    const qint64 wanted = qint64(page) * limit;
    std::vector<CustomerItem> merged;
    for (const QString& kind : {kPrescriptions, kRepairing}) {
        qint64 got = 0;
        for (int readPage = 1;; ++readPage) {
            // The page size asked for stays the same for each read of a kind; a changed size would
            // move the page borders and repeat or skip rows. It is held to the int range that
            // params() takes.
            auto task = readKind(kind, query.params(readPage, int(std::min<qint64>(wanted, std::numeric_limits<int>::max()))));
            KindRead read = co_await std::move(task);
            if (!read.error.isEmpty()) {
                out.error = read.error;
                out.notLoaded = read.notLoaded;
                // Totals already added from the first kind are cleared, so a failure of the second
                // does not leave half a result beside the error.
                out.page = {};
                co_return out;
            }
            const qint64 rows = qint64(read.page.items.size());
            // Each page of a kind reports the total of the whole kind, so it is added once; adding
            // it on later pages would count the kind again.
            if (readPage == 1) {
                out.page.total += read.page.total;
                out.page.totalReported = out.page.totalReported && read.page.totalReported;
            }
            out.page.fresh = out.page.fresh && read.page.fresh;
            for (auto& item : read.page.items)
                merged.push_back(std::move(item));
            got += rows;
            // Suppose 30 rows are wanted and the backend gives at most 20 a page: the first read
            // brings 20, the second makes it 40 and the loop ends. An empty page also ends it,
            // whatever total was reported. An unreported total equals the rows received, so that
            // read is the last.
            if (rows == 0 || got >= wanted || got >= read.page.total) break;
        }
    }
    const QString sortBy = query.sortBy;
    const bool asc = query.sortAsc;
    std::stable_sort(merged.begin(), merged.end(), [&](const CustomerItem& a, const CustomerItem& b) {
        return compareRows(a, b, sortBy, asc) < 0;
    });
    // Page 3 with limit 10 takes the indexes 20 to 29. A page past the end gives no rows but keeps
    // the total.
    const std::size_t from = std::size_t(page - 1) * std::size_t(limit);
    for (std::size_t i = from; i < merged.size() && i < from + std::size_t(limit); ++i)
        out.page.items.push_back(std::move(merged[i]));
    co_return out;
}

// Matches exact lower-case spellings; any other text is returned unchanged.
QString CustomerService::normaliseStatusChoice(const QString& status) {
    if (status == QLatin1String("delivered") || status == QLatin1String("completed") ||
        status == QLatin1String("done") || status == QLatin1String("complete"))
        return QStringLiteral("completed");
    return status;
}

QString CustomerService::itemPath(const CustomerItem& item) {
    // The id is one path segment whatever it holds.
    return (item.type == kPrescriptions ? QStringLiteral("/api/prescriptions/") : QStringLiteral("/api/repairing/")) +
           QString::fromUtf8(QUrl::toPercentEncoding(item.id));
}

// Starts from the record as it was read, so fields this program does not know go back unaltered.
// Choosing "done" for a row with balance 150 sends status "completed" and balance 0; other
// statuses send the row's own balance.
Json CustomerService::statusBody(const CustomerItem& item, const QString& status, const QString& userId) {
    Json body = item.rawJson().is_object() ? item.rawJson() : Json::object();
    body["version"] = CustomerItem::versionRead(body);
    const QString s = normaliseStatusChoice(status);
    body["user_id"] = text(userId);
    body["status"] = text(s);
    if (s == QLatin1String("completed")) body["balance"] = 0;
    else body["balance"] = double(item.balance);
    return body;
}

QCoro::Task<QueueResult> CustomerService::updateStatus(CustomerItem item, QString status, QString userId) {
    auto task = SyncService::queueRequest(statusBody(item, status, userId),
                                          ApiService::instance().baseUrl() + itemPath(item), QStringLiteral("PUT"));
    QueueResult r = co_await std::move(task);
    co_return r;
}

// The user id is percent-encoded too, so a "&" or "#" in it cannot end the parameter early.
QString CustomerService::deletePath(const CustomerItem& item, const QString& userId) {
    return itemPath(item) + QStringLiteral("?user_id=") + QString::fromUtf8(QUrl::toPercentEncoding(userId));
}

QCoro::Task<DeleteResult> CustomerService::deleteCustomer(CustomerItem item, QString userId) {
    DeleteResult out;
    auto task = ApiService::instance().del(ApiService::instance().baseUrl() + deletePath(item, userId));
    const ApiResponse r = co_await std::move(task);
    if (!r.ok()) {
        out.outcome = DeleteResult::Outcome::Failed;
        out.error = r.errorText;
    } else if (r.isOfflineAnswer()) {
        out.outcome = DeleteResult::Outcome::Offline;
        out.error = r.message();
    }
    co_return out;
}
