#pragma once

// What the customer detail view and the order receipt PDF read out of one stored glasses order:
// the papers and their print margins, the amounts, the pairs of glasses, the eye data, the date
// texts with their overdue rules, and the names the receipt is printed, shared and saved under.
// No widgets here.
#include "core/json.h"
#include "core/seams.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

namespace orderreceipt {

// One paper the receipt can be made for. A roll has no height of its own (heightMm 0): its page
// is as long as the receipt.
struct Paper {
    QString name;
    double widthMm = 0;
    double heightMm = 0;
    bool isRoll = false;
};
// "57mm Thermal Roll", "80mm Thermal Roll" (laid out and printed 73 mm wide), "A4", "A5".
const QVector<Paper>& papers();
// The paper a detail view starts with: the 80 mm roll.
inline constexpr int kDefaultPaper = 1;

// The print job's page: a roll keeps heightMm 0 with 3 mm top, 4 mm bottom and 3.5 mm sides
// (2.5 mm at 60 mm wide or less); A4 has 15 mm margins all round, A5 10 mm.
seams::PageFormat formatForPaper(const Paper& paper);

// A member's text; absent or null gives "".
QString text(const Json& record, const char* key);

struct Amounts {
    double total = 0;
    double discounted = 0; // `discount`: the amount payable after the discount
    double advance = 0;
    double balance = 0;
    bool discountApplies = false; // discounted above 0 and below the total
    double payable = 0;           // discounted when the discount applies, else the total
};
// total_amount, discount, advance_amount and balance read as decimals from their texts (0 when
// empty or unreadable).
Amounts amounts(const Json& record);
// The whole part (cut toward zero), a blank and the currency: 1499.99 gives "1499 PKR".
QString wholeAmount(double value, const QString& currency);

// A pairs text split at every run of three or more dashes (with a line break either side
// optional); pieces trimmed, empty ones dropped.
QStringList pieces(const QString& text);
// A lens text without its powers: every "(...)" and the blanks before it removed, then trimmed.
QString cleanLens(const QString& text);

// The order's eye data as an object: `eye_data` as an object, or a text that reads as one;
// anything else gives an empty object, and a text that does not read as an object sets *error.
Json eyeData(const Json& record, QString* error = nullptr);
// One eye-data cell's text ("" when missing).
QString eyeValue(const Json& eyeData, const char* key);

// The day a text starts with, written "dd/MM/yyyy" (what follows is ignored).
std::optional<QDate> leadingDay(const QString& text);

// The receipt's date text: "" for nothing or an empty text; an ISO 8601 date or date-time in
// local time as "dd/MM/yyyy hh:mm a" (withTime) or "dd/MM/yyyy"; a text that cannot be read
// unchanged, or without the time up to its first blank.
QString receiptDate(const Json* value, bool withTime);
// On the receipt an order is overdue from the day after its due day.
bool isOverdueOnReceipt(const QString& dueText, const QDate& today);

// The detail view's due-date text: "dd/MM/yyyy,\nhh:mm a" in local time; "" for nothing or an
// empty text; a text that cannot be read unchanged.
QString viewDueDate(const Json* value);
// In the detail view an order is overdue from the first moment of its due day.
bool isOverdueInView(const QString& dueText, const QDateTime& now);

// The detail view's gender field: gender ("Not specified"), " / " + age + " Yrs", and
// " \n(" + birth date "dd MMM yyyy" + ")".
QString viewGender(const Json& record);
// The receipt's gender-age text: gender, and " / " + age + " Yrs" unless the age is "" or "null".
QString receiptGenderAge(const Json& record);
// contact_number, or whatsapp_number only when contact_number is absent or null.
QString viewContact(const Json& record);
// is_outsourced is the number 1 or true ("1" as text is not).
bool isOutsourced(const Json& record);

// The print job's name: name (or "customer") + "_receipt.pdf", unchanged.
QString printJobName(const Json& record);
// The same name made safe as a file name, for the document viewer.
QString shareFileName(const Json& record);
// name (or "customer") + "_receipt_" + the order's day "yyyy-MM-dd" (today when it has no
// date; an unreadable date as written) + ".pdf", name and day made safe as a file name.
QString saveFileName(const Json& record, const QDate& today);
// The chosen path with ".pdf" added unless it ends so in any letter case.
QString withPdfExtension(const QString& path);

} // namespace orderreceipt
