#pragma once

// A repair job (`RepairOrder`, the JSON record under /api/repairing) and what the repair screens
// compute from it without widgets: the body the form sends, its dates and balance, the edit
// screen's prefill, the receipt's dates, amounts and file name, and the figures' texts.
#include "core/json.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace repair {

// What the repair form holds when it saves: the six fields as typed and its two dates
// ("dd/MM/yyyy").
struct FormFields {
    QString name;
    QString whatsapp;
    QString remarks;
    QString total;
    QString advance;
    QString balance;
    QString date;
    QString dueDate;
};

// The form's inputs: empty texts stand for "not given"; `serial` none when the record had none.
struct FormInputs {
    QString name;
    QString whatsapp;
    QString remarks;
    QString total;
    QString advance;
    QString balance;
    QString date;
    QString dueDate;
    std::optional<QString> serial;
    QString id;
    bool isEdit = false;
    // Of an edit: the stored job's status, as CustomerItem::normaliseStatus reads it.
    QString status;
    // Of an edit: the stored job's version as it was read (CustomerItem::versionRead); the edit
    // is written only over that version; null (none read): written as an earlier release wrote it.
    Json version;
};

// The member a job saved by this version carries (true): the money taken on it is recorded as a
// sale when it changes hands (the advance when the job is saved, a change of it in an edit). A job
// without it was saved by an earlier version, which recorded no advance. Either way its completion
// records what its recorded sales leave owed, as the backend reads them.
inline constexpr const char* kPaymentsRecorded = "payments_recorded";

// The 15 members in their order, every value a text but `user_id` (null without an owner key).
// The dates go through formatToSqlDate; the texts are trimmed.
Json buildRepairOrder(const std::optional<QString>& ownerKey, const FormFields& fields, const QString& serial);

// `_normalizeDate`: "yyyy-MM-dd" and "dd-MM-yyyy" become "dd/MM/yyyy", "dd/MM/yyyy" stays; any
// other text, or a date that does not exist, gives `today` as "dd/MM/yyyy".
QString normalizeDate(const QString& text, const QDate& today);
// `formatToSqlDate`: "d/M/yyyy" → "yyyy-MM-dd"; empty (after trimming) → ""; anything else unchanged.
QString formatToSqlDate(const std::optional<QString>& text);
// A decimal number as the form reads it: empty or unreadable text counts as 0.
double readAmount(const QString& text);
// `_calculateBalance`: total minus advance, no decimals, halves away from zero, may be negative.
QString calculateBalance(const QString& total, const QString& advance);
// The form's start dates: today, and the moment 24 hours from now, as "dd/MM/yyyy".
QString todayText(const QDateTime& now);
QString deliveryDefaultText(const QDateTime& now);

// The form's size class by the window's width (`getScreenSize`).
enum class ScreenSize { Small, Medium, Large };
ScreenSize screenSizeFor(int windowWidth);
// The entry screen's arrangement by its width: stacked up to 600, else the figures panel beside
// the form, 260 wide up to 1024 and 340 above.
bool entryStacked(int width);
int entryPanelWidth(int width);

// The edit screen's `_formatDate`: an ISO 8601 date or date-time text gives its calendar date as
// written ("dd/MM/yyyy"); anything else (none, unreadable, not a text) the empty text.
QString editDate(const Json* value);
// What the edit screen passes to the form from the stored record.
FormInputs editInputs(const QString& id, const Json& record);

// The receipt's `_formatDate`: the date part of "yyyy-MM-dd[T| ]..." as "dd-MM-yyyy"; any other
// text unchanged; "" stays "".
QString receiptDate(const QString& text);
// `_isOverdue` of a "dd-MM-yyyy" text: whether `now` is past the start of that day (so the due
// day itself counts); "" or a text that does not read as a date gives false.
bool isOverdue(const QString& text, const QDateTime& now);
// A financial cell of the receipt: the stored amount, a blank and the symbol ("" for a missing one).
QString amountCell(const Json& job, const char* key, const QString& symbol);
// The proposed file name of a saved receipt: the customer's name made safe + "_receipt.pdf".
// `\ / : * ? " < > |` and control characters become "_", leading dots and outer blanks go, and
// "customer" stands in when nothing is left.
QString receiptFileName(const Json& job);

// The repair figures beside the form.
struct Stats {
    qint64 todayCount = 0;
    double todayAmount = 0;
    std::vector<Json> recent;
    // Not empty when the figures could not be loaded: what is said in their place (never zeros).
    QString notLoaded{};
};
// "#,###" in en_US: whole units (halves away from zero), thousands grouped with ",".
QString groupedAmount(double amount);
// A recent job's date ("dd/MM/yy"): "" when the member is missing, today when it does not read
// as ISO 8601.
QString recentDate(const Json& job, const char* key, const QDate& today);

} // namespace repair
