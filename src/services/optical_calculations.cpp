/*
 * Turns the texts typed into the optical calculators into result texts. Inputs pass through
 * readDecimal or readWhole, which give 0 for what they cannot read, and powers come back through
 * fmt with a sign and two decimals. CalculatorState keeps inputs and results together: calculate()
 * fills the results of the selected tab only, while selectTab() starts the state afresh under the
 * new tab.
 */
#include "services/optical_calculations.h"

#include <QRegularExpression>
#include <cmath>

namespace optics {

const QStringList& powerList() {
    static const QStringList list = [] {
        QStringList out;
        for (int k = 0; k <= 192; ++k) {
            // Counted in whole quarters, so no step drifts: k = 0 gives "-24.00", k = 96 gives
            // "0.00" without a sign, k = 100 gives "+1.00".
            const int quarters = k - 96;
            const QString digits = QString::number(std::abs(quarters) / 4.0, 'f', 2);
            out << (quarters == 0 ? digits : (quarters > 0 ? QStringLiteral("+") : QStringLiteral("-")) + digits);
        }
        return out;
    }();
    return list;
}

double readDecimal(const QString& text) {
    static const QRegularExpression number(QStringLiteral(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch()) return 0.0;
    const double v = t.toDouble();
    // The pattern lets exponents through, so "1e999" gets this far and overflows to infinity.
    return std::isfinite(v) ? v : 0.0;
}

qint64 readWhole(const QString& text) {
    static const QRegularExpression whole(QStringLiteral(R"(^[+-]?\d+$)"));
    const QString t = text.trimmed();
    if (!whole.match(t).hasMatch()) return 0;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // A run of digits too long for 64 bits matches the pattern but fails the conversion.
    return ok ? v : 0;
}

QString fmt(double value) {
    // Whole hundredths first, so that a half goes away from zero (printf would go to even).
    const double cents = std::round(value * 100.0);
    if (cents == 0.0 || !std::isfinite(cents)) return QStringLiteral("+0.00");
    const QString digits = QString::number(std::abs(cents) / 100.0, 'f', 2);
    return (cents > 0 ? QStringLiteral("+") : QStringLiteral("-")) + digits;
}

Transposition transpose(const EyeInput& eye) {
    const double s = readDecimal(eye.sph);
    const double c = readDecimal(eye.cyl);
    const double a = readDecimal(eye.add);
    const qint64 x = readWhole(eye.axis);
    Transposition t;
    // +2.00 with cylinder -1.00 at 180 becomes +1.00 with +1.00 at 90; its spherical equivalent is
    // +1.50.
    t.sph = fmt(s + c);
    t.cyl = fmt(-c);
    // Without a cylinder there is no axis to turn: a cylinder that writes as 0.00 has none.
    const bool cylinder = std::round(c * 100.0) != 0.0;
    // 90 turns to 180 and 91 to 1; an empty axis reads as 0 and gives 90.
    t.axis = cylinder ? QString::number(x <= 90 ? x + 90 : x - 90) + QStringLiteral("°") : CalculatorState::kNone;
    t.sphericalEquivalent = fmt(s + c / 2.0) + QStringLiteral(" D");
    t.nearPower = fmt(s + a) + QStringLiteral(" D");
    return t;
}

QString contactLensPower(const QString& sph) {
    const double p = readDecimal(sph);
    // -10.00 gives -10 / 1.12, written "-8.93 D".
    return fmt(p / (1.0 - 0.012 * p)) + QStringLiteral(" D");
}

QString readingAddition(const QString& ageText, const QString& noAddNeeded) {
    if (ageText.isEmpty()) return CalculatorState::kNone;
    const qint64 n = readWhole(ageText);
    // An age that cannot be read counts as 0 and ends here too.
    if (n < 40) return noAddNeeded;
    const double add = n < 45 ? 1.00 : n < 50 ? 1.50 : n < 60 ? 2.00 : 2.50;
    return QStringLiteral("+") + QString::number(add, 'f', 2) + QStringLiteral(" D");
}

void CalculatorState::calculate(const QString& noAddNeeded) {
    switch (tab) {
    case 0:
        rightResult = transpose(right);
        leftResult = transpose(left);
        break;
    case 1:
        rightContactLens = contactLensPower(right.sph);
        leftContactLens = contactLensPower(left.sph);
        break;
    default:
        readingAdd = readingAddition(age, noAddNeeded);
        break;
    }
}

void CalculatorState::reset() {
    // Assigning a fresh state would put the tab back to 0.
    const int keep = tab;
    *this = CalculatorState();
    tab = keep;
}

void CalculatorState::selectTab(int newTab) {
    tab = newTab;
    reset();
}

} // namespace optics
