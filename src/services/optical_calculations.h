#pragma once

#include <QString>
#include <QStringList>

// The optical calculators: transposition of a spectacle prescription, the contact-lens power for
// a 12 mm vertex distance and the reading addition by age. Inputs and results are texts, as the
// calculators screen shows them.
namespace optics {

// -24.00 ... 0.00 ... +24.00 in steps of 0.25 (193 texts).
const QStringList& powerList();

// SPH, CYL and ADD: an optional sign, digits with an optional fraction and exponent, blanks
// around it ignored; anything else (the empty text too) is 0.
double readDecimal(const QString& text);
// AXIS and age: a whole decimal number with an optional sign, blanks around it ignored; anything
// else ("90.5", "12 years", "") is 0.
qint64 readWhole(const QString& text);

// "+" for 0 and above, then the value with exactly two decimals, halves away from zero; zero is
// always "+0.00".
QString fmt(double value);

struct EyeInput {
    QString sph = QStringLiteral("0.00");
    QString cyl = QStringLiteral("0.00");
    QString axis;
    QString add;
};

struct Transposition {
    QString sph, cyl, axis, sphericalEquivalent, nearPower;
};
Transposition transpose(const EyeInput& eye);

// P / (1 − 0.012 × P) with " D".
QString contactLensPower(const QString& sph);

// "--" for an empty text; noAddNeeded below 40; then +1.00 / +1.50 / +2.00 / +2.50 D.
QString readingAddition(const QString& ageText, const QString& noAddNeeded);

// Everything the calculators screen holds: the tab, both eyes' inputs, the age and the thirteen
// results. Results change only through calculate() and reset().
struct CalculatorState {
    static inline const QString kNone = QStringLiteral("--");

    int tab = 0; // 0 transposition, 1 vertex distance, 2 age-based addition
    EyeInput right, left;
    QString age;
    Transposition rightResult{kNone, kNone, kNone, kNone, kNone};
    Transposition leftResult{kNone, kNone, kNone, kNone, kNone};
    QString rightContactLens = kNone, leftContactLens = kNone;
    QString readingAdd = kNone;

    // Computes the current tab's results only.
    void calculate(const QString& noAddNeeded);
    // Every input back to its start and every result to "--"; the tab stays.
    void reset();
    // Selects a tab and resets, as tapping a tab does (also the current one).
    void selectTab(int newTab);
};

} // namespace optics
