// The optical calculators' arithmetic: power list, reading texts, rounding, transposition,
// vertex distance, reading addition by age and which results a calculation touches.
#include "services/optical_calculations.h"
#include "support/test_main.h"

#include <QtTest>

using namespace optics;

namespace {
// Feeds typed texts to the optics functions and compares the formatted texts that come back, sign,
// two decimals and unit included. Most tests are tables for one function: number reading and
// formatting first, then transposition, contact lens power and reading addition, which take their
// input as text. The last two tests drive CalculatorState, which holds the inputs, the current tab
// and the results, and show that calculate fills the results of that tab while selectTab and reset
// clear inputs. The constant here is the text handed in for ages that need no addition, so the
// tests expect exactly what they passed.
const QString kNoAdd = QStringLiteral("No addition needed");
}

class TestOpticalCalculations : public QObject {
    Q_OBJECT
private slots:
    void powerList() {
        const QStringList& list = optics::powerList();
        // Steps of 0.25 from -24 to +24 make 48 / 0.25 + 1 = 193 entries, and zero sits at index
        // 24 / 0.25 = 96. Zero is written without a sign in this list, unlike the "+0.00" that fmt
        // gives.
        QCOMPARE(list.size(), 193);
        QCOMPARE(list.first(), QStringLiteral("-24.00"));
        QCOMPARE(list.at(96), QStringLiteral("0.00"));
        QCOMPARE(list.at(97), QStringLiteral("+0.25"));
        QCOMPARE(list.at(95), QStringLiteral("-0.25"));
        QCOMPARE(list.last(), QStringLiteral("+24.00"));
        QVERIFY(!list.contains(QStringLiteral("-0.00")));
        QVERIFY(!list.contains(QStringLiteral("+0.00")));
    }

    void fmt_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Halves round away from zero on both sides. 0.125 and -1.375 are exact in binary, so
        // these rows are true ties and not products of a representation error.
        QTest::newRow("half up") << 0.125 << "+0.13";
        QTest::newRow("half down") << -1.375 << "-1.38";
        QTest::newRow("negative zero") << -0.0 << "+0.00";
        // The sign is chosen after rounding: -0.001 rounds to zero and must not appear as "-0.00".
        QTest::newRow("tiny negative") << -0.001 << "+0.00";
        QTest::newRow("whole") << 2.0 << "+2.00";
        QTest::newRow("negative") << -3.0 << "-3.00";
    }
    void fmt() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(optics::fmt(value), text);
    }

    void readDecimal_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("signed") << "+2.00" << 2.0;
        QTest::newRow("bare") << "2" << 2.0;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("blanks") << "  -0.75 " << -0.75;
        // Exponent notation counts as a number, so "1e1" reads as 10.
        QTest::newRow("exponent") << "1e1" << 10.0;
        QTest::newRow("word") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        // The whole text has to be a number; a valid start such as "2" does not rescue "2 D".
        // Unreadable text gives 0, the same as an empty field.
        QTest::newRow("trailing word") << "2 D" << 0.0;
    }
    void readDecimal() {
        QFETCH(QString, text);
        QFETCH(double, value);
        // QCOMPARE allows doubles a small relative difference, which shrinks to nothing at 0, so
        // the rows that expect 0 need exactly 0.
        QCOMPARE(optics::readDecimal(text), value);
    }

    void transposition() {
        // The fields are sphere, cylinder, axis and addition, in that order. The new sphere is
        // -2.00 + -1.00 = -3.00, the cylinder changes sign and the axis turns by 90. The spherical
        // equivalent is -2.00 + -1.00 / 2 = -2.50, and near power is -2.00 + 2.00 = 0.
        EyeInput right{QStringLiteral("-2.00"), QStringLiteral("-1.00"), QStringLiteral("180"), QStringLiteral("+2.00")};
        const Transposition t = transpose(right);
        QCOMPARE(t.sph, QStringLiteral("-3.00"));
        QCOMPARE(t.cyl, QStringLiteral("+1.00"));
        QCOMPARE(t.axis, QStringLiteral("90°"));
        QCOMPARE(t.sphericalEquivalent, QStringLiteral("-2.50 D"));
        QCOMPARE(t.nearPower, QStringLiteral("+0.00 D"));
        QCOMPARE(transpose(EyeInput{}).cyl, QStringLiteral("+0.00"));
    }

    void sphericalEquivalent_data() {
        QTest::addColumn<QString>("sph");
        QTest::addColumn<QString>("cyl");
        QTest::addColumn<QString>("se");
        // Half the cylinder is added to the sphere: 1.00 - 0.125 = 0.875, shown as +0.88. Quarter
        // steps of cylinder produce such ties, so rounding is visible to the user here.
        QTest::newRow("+1.00 / -0.25") << "+1.00" << "-0.25" << "+0.88 D";
        QTest::newRow("0.00 / +0.25") << "0.00" << "+0.25" << "+0.13 D";
        QTest::newRow("0.00 / -0.25") << "0.00" << "-0.25" << "-0.13 D";
    }
    void sphericalEquivalent() {
        QFETCH(QString, sph);
        QFETCH(QString, cyl);
        QFETCH(QString, se);
        QCOMPARE(transpose(EyeInput{sph, cyl, {}, {}}).sphericalEquivalent, se);
    }

    void axis_data() {
        QTest::addColumn<QString>("axis");
        QTest::addColumn<QString>("result");
        // An axis up to 90 gains 90 and a larger one loses 90, so 90 becomes 180 and 91 becomes 1.
        QTest::newRow("90") << "90" << "180°";
        QTest::newRow("91") << "91" << "1°";
        QTest::newRow("0") << "0" << "90°";
        QTest::newRow("empty") << "" << "90°";
        // Values outside the usual range are not brought back into it first: 200 - 90 = 110, and
        // -10 + 90 = 80.
        QTest::newRow("200") << "200" << "110°";
        QTest::newRow("-10") << "-10" << "80°";
        // A fractional axis is not cut to 90, which would give 180. It counts as unreadable, so as
        // 0, and gives 90.
        QTest::newRow("90.5") << "90.5" << "90°";
        QTest::newRow("blanks") << " 45 " << "135°";
    }
    void axis() {
        QFETCH(QString, axis);
        QFETCH(QString, result);
        QCOMPARE(transpose(EyeInput{QStringLiteral("0.00"), QStringLiteral("-0.50"), axis, {}}).axis, result);
    }

    // A cylinder of 0 (as written: below half a hundredth) has no axis, whatever axis was typed.
    void noCylinderNoAxis_data() {
        QTest::addColumn<QString>("cyl");
        QTest::addColumn<QString>("axis");
        QTest::newRow("0.00, axis 90") << "0.00" << "90";
        QTest::newRow("empty, no axis") << "" << "";
        // -0.004 is written as 0.00, so it counts as no cylinder even though the number itself is
        // not zero.
        QTest::newRow("-0.004") << "-0.004" << "180";
        QTest::newRow("unreadable") << "abc" << "45";
    }
    void noCylinderNoAxis() {
        QFETCH(QString, cyl);
        QFETCH(QString, axis);
        const Transposition t = transpose(EyeInput{QStringLiteral("+1.00"), cyl, axis, {}});
        QCOMPARE(t.axis, CalculatorState::kNone);
        QCOMPARE(t.cyl, QStringLiteral("+0.00"));
        QCOMPARE(t.sph, QStringLiteral("+1.00"));
        // The smallest cylinder that still shows as non-zero, -0.01, does get an axis, even when
        // the typed axis is empty or unreadable.
        QVERIFY(transpose(EyeInput{QStringLiteral("+1.00"), QStringLiteral("-0.01"), axis, {}}).axis != CalculatorState::kNone);
    }

    void unreadableAddIsZero_data() {
        QTest::addColumn<QString>("add");
        QTest::newRow("abc") << "abc";
        QTest::newRow("empty") << "";
    }
    void unreadableAddIsZero() {
        QFETCH(QString, add);
        // With the addition read as 0, near power equals the sphere.
        QCOMPARE(transpose(EyeInput{QStringLiteral("-1.25"), QStringLiteral("0.00"), {}, add}).nearPower,
                 QStringLiteral("-1.25 D"));
    }

    void vertex_data() {
        QTest::addColumn<QString>("sph");
        QTest::addColumn<QString>("power");
        // The rows fit F / (1 - 0.012 F), a vertex distance of 12 mm: -8 / 1.096 = -7.30 and +10 /
        // 0.88 = +11.36. Minus powers get weaker and plus powers stronger, so a mistaken sign in
        // the divisor shows up at once.
        QTest::newRow("-8.00") << "-8.00" << "-7.30 D";
        QTest::newRow("+10.00") << "+10.00" << "+11.36 D";
        QTest::newRow("0.00") << "0.00" << "+0.00 D";
        QTest::newRow("-24.00") << "-24.00" << "-18.63 D";
        QTest::newRow("+24.00") << "+24.00" << "+33.71 D";
    }
    void vertex() {
        QFETCH(QString, sph);
        QFETCH(QString, power);
        QCOMPARE(contactLensPower(sph), power);
    }

    void age_data() {
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("addition");
        // An empty age means nothing was entered and gives "--". Blanks are not the same as empty:
        // they count as an unreadable age and give the no-addition text.
        QTest::newRow("empty") << "" << "--";
        QTest::newRow("39") << "39" << kNoAdd;
        // The age must be a whole number. 45.5 is not cut to 45, which would give +1.50 D.
        QTest::newRow("45.5") << "45.5" << kNoAdd;
        QTest::newRow("abc") << "abc" << kNoAdd;
        QTest::newRow("blanks") << "   " << kNoAdd;
        QTest::newRow("12 years") << "12 years" << kNoAdd;
        // The rows sit on both sides of the steps: 39 and 40, 44 and 45, 59 and 60. A comparison
        // that is off by one year fails here.
        QTest::newRow("40") << "40" << "+1.00 D";
        QTest::newRow("44") << "44" << "+1.00 D";
        QTest::newRow("45") << "45" << "+1.50 D";
        QTest::newRow("50") << "50" << "+2.00 D";
        QTest::newRow("59") << "59" << "+2.00 D";
        QTest::newRow("60") << "60" << "+2.50 D";
        QTest::newRow("85") << "85" << "+2.50 D";
    }
    void age() {
        QFETCH(QString, age);
        QFETCH(QString, addition);
        QCOMPARE(readingAddition(age, kNoAdd), addition);
    }

    void calculationTouchesOnlyTheCurrentTab() {
        CalculatorState s;
        s.right.sph = QStringLiteral("-8.00");
        s.left.sph = QStringLiteral("+10.00");
        s.right.cyl = QStringLiteral("-0.50");
        s.right.axis = QStringLiteral("90");
        s.age = QStringLiteral("50");
        // Set directly, not through selectTab, which would clear the inputs just filled in.
        s.tab = 1;
        s.calculate(kNoAdd);
        QCOMPARE(s.rightContactLens, QStringLiteral("-7.30 D"));
        QCOMPARE(s.leftContactLens, QStringLiteral("+11.36 D"));
        // The transposition and the reading addition keep their "--", although the inputs for both
        // are already filled in.
        QCOMPARE(s.rightResult.axis, QStringLiteral("--"));
        QCOMPARE(s.leftResult.sph, QStringLiteral("--"));
        QCOMPARE(s.readingAdd, QStringLiteral("--"));
        // Each eye from its own inputs.
        s.tab = 0;
        s.calculate(kNoAdd);
        QCOMPARE(s.rightResult.axis, QStringLiteral("180°"));
        // The left eye has no cylinder, so its axis stays "--" even after the calculation; the
        // sphere below shows that the left eye was calculated.
        QCOMPARE(s.leftResult.axis, QStringLiteral("--"));
        QCOMPARE(s.leftResult.sph, QStringLiteral("+10.00"));
    }

    void resetKeepsTheTab() {
        CalculatorState s;
        // The tab is selected before the inputs are set, because selecting it afterwards would
        // clear them.
        s.selectTab(2);
        s.age = QStringLiteral("61");
        s.right.sph = QStringLiteral("+1.00");
        s.calculate(kNoAdd);
        QCOMPARE(s.readingAdd, QStringLiteral("+2.50 D"));
        s.reset();
        QCOMPARE(s.tab, 2);
        QCOMPARE(s.age, QString());
        // After a reset the sphere is back at "0.00", not empty, while the age is an empty text
        // and the result is "--" again.
        QCOMPARE(s.right.sph, QStringLiteral("0.00"));
        QCOMPARE(s.readingAdd, QStringLiteral("--"));
        // Selecting a tab, the current one too, clears the inputs.
        s.right.axis = QStringLiteral("10");
        // Selecting the tab that is already current must not be skipped as a no-op, since clearing
        // the inputs is part of the call.
        s.selectTab(2);
        QCOMPARE(s.right.axis, QString());
    }
};

QRD_TEST_GUILESS_MAIN(TestOpticalCalculations)
#include "test_optical_calculations.moc"
