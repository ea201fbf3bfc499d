#pragma once

#include "core/json.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// What the glasses order form computes without widgets: the value lists of the prescription
// controls, the axis check, the earlier-order search, amounts and dates.
class CustomerFormHelpers {
public:
    // The powers the SPH, CYL and addition drop-downs offer: -24.00 to +24.00 in steps of 0.25,
    // two decimals, "+" above zero, "0.00" for zero. A new list on each call.
    static QStringList generateEyeValues();
    // The visual acuities, in the order offered.
    static QStringList vaValues();
    // "Limit 180" unless the text is empty or a whole number from 0 to 180 (blanks around it
    // allowed); nullopt when it passes.
    static std::optional<QString> axisError(const QString& text);

    // The earlier orders the backend finds for query, at most 10, newest first. Never fails: any
    // failure is logged and answers an empty list.
    static QCoro::Task<std::vector<Json>> searchCustomers(QString query);
};

// The order's amounts from the form's texts.
namespace orderamounts {

// A field's trimmed text read as a number and cut toward zero; 0 when it does not read.
qint64 parseAmount(const QString& text);

struct Balance {
    qint64 net = 0;
    qint64 balance = 0;
    double discountPercent = 0;
};
// Net total (the discount taken off, rounded half away from zero, kept within 0 and the total),
// the balance after the advance (may be negative) and the discount as a percentage of the total.
Balance calculate(const QString& totalText, const QString& discountText, const QString& advanceText,
                  bool discountIsPercent);

// The sum of the chosen stock prices, cut to a whole number.
qint64 totalFromStock(double framePrice, double rightLensPrice, double leftLensPrice);

// A form date ("dd/MM/yyyy HH:mm", or "dd/MM/yyyy" with the time of now) as
// "yyyy-MM-dd HH:mm:ss"; now for any other text.
QString toMysqlDateTime(const QString& formDate, const QDateTime& now);
// Whether toMysqlDateTime reads the text as a form date (else it answers now).
bool readsAsFormDate(const QString& formDate);

// Whole years from birth to today.
int ageOn(const QDate& birth, const QDate& today);

} // namespace orderamounts
