// The decision of the stock quantity dialogs when the user confirms.
#include "services/stock_quantity.h"
#include "support/test_main.h"

#include <QtTest>

using namespace stockquantity;

// Each row of confirm_data is one confirmed input: the typed text, the direction, and the stock a
// removal is checked against. A refused row expects delta 0, which cannot be mistaken for an
// accepted one because a quantity of zero is itself refused.
class TestStockQuantity : public QObject {
    Q_OBJECT

private slots:
    void confirm_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<qint64>("delta"); // 0: refused
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("argument");
        const QString invalid = QStringLiteral("enter_valid_qty_error");
        QTest::newRow("default add") << "1" << false << qint64(2) << qint64(1) << "" << "";
        QTest::newRow("blanks and sign") << " +12 " << false << qint64(0) << qint64(12) << "" << "";
        QTest::newRow("empty") << "" << false << qint64(5) << qint64(0) << invalid << "";
        QTest::newRow("zero") << "0" << true << qint64(5) << qint64(0) << invalid << "";
        QTest::newRow("negative") << "-3" << false << qint64(5) << qint64(0) << invalid << "";
        QTest::newRow("negative remove") << "-3" << true << qint64(5) << qint64(0) << invalid << "";
        QTest::newRow("decimal") << "2.5" << true << qint64(5) << qint64(0) << invalid << "";
        QTest::newRow("word") << "five" << false << qint64(5) << qint64(0) << invalid << "";
        // One past the largest qint64, so the text has to be refused as invalid instead of
        // wrapping; the next row holds the largest value that is accepted.
        QTest::newRow("2^63") << "9223372036854775808" << false << qint64(5) << qint64(0) << invalid << "";
        QTest::newRow("2^63 - 1") << "9223372036854775807" << false << qint64(5) << std::numeric_limits<qint64>::max()
                                  << "" << "";
        QTest::newRow("large add") << "100000" << false << qint64(2) << qint64(100000) << "" << "";
        QTest::newRow("remove all") << "5" << true << qint64(5) << qint64(-5) << "" << "";
        // A removal is limited by the stock, here 6 against 5, and the error carries the stock as
        // its argument. Taking exactly 5 passes in the row above.
        QTest::newRow("remove too many") << "6" << true << qint64(5) << qint64(0) << "insufficient_stock_error" << "5";
        QTest::newRow("remove from none") << "1" << true << qint64(0) << qint64(0) << "insufficient_stock_error" << "0";
    }
    void confirm() {
        QFETCH(QString, text);
        QFETCH(bool, remove);
        QFETCH(qint64, stock);
        QFETCH(qint64, delta);
        QFETCH(QString, error);
        QFETCH(QString, argument);
        // Qualified because the slot of the same name hides the namespace's function inside this
        // class.
        const Decision d = stockquantity::confirm(text, remove ? Direction::Remove : Direction::Add, stock);
        // An absent delta reads as 0 here, so accepted and refused rows go through the same
        // comparison.
        QCOMPARE(d.delta.value_or(0), delta);
        QCOMPARE(d.errorKey, error);
        QCOMPARE(d.errorArgument, argument);
    }
};

QRD_TEST_GUILESS_MAIN(TestStockQuantity)
#include "test_stock_quantity.moc"
