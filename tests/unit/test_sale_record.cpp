// The sale record: what the writers put in, and how the receipts read it back.
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "models/sale_record.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/test_main.h"

#include <QtTest>

using jsontext::jq;
using jsontext::q;

// A test table holds its cells by Qt meta-type, so sale::Kind is declared as one before addColumn
// and QFETCH use it as a column type.
Q_DECLARE_METATYPE(sale::Kind)

namespace {
} // namespace

// Checks both directions of the sale record: the writers' output is compared as dumped JSON text,
// and the readers are given hand-made records. Tables written in single quotes pass through q or
// jq to become JSON. Because the writers are compared as text, key order, number form and null
// against absent all count, so a change to any of these in a writer must be matched here.
class TestSaleRecord : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    // Qt Test runs this before each test function and before each row of its table, so every case
    // has a fixture of its own; storedUserId relies on starting with no user id kept.
    void init() { fx = std::make_unique<AppFixture>(); }
    // The old fixture is destroyed here, before init builds the next. Left to the assignment in
    // init, the new one would be constructed while the old one still stood.
    void cleanup() { fx.reset(); }

    // `bare` and `piped` hold the kind expected under each marker mode. The last three columns are
    // the receipt notes as read in Bare mode, where "0" and "N/A" mean that no advance was found.
    void classification_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<sale::Kind>("bare");
        QTest::addColumn<sale::Kind>("piped");
        QTest::addColumn<QString>("advanceAmount");
        QTest::addColumn<QString>("advanceDate");
        QTest::addColumn<QString>("shownRemarks");
        QTest::newRow("point of sale")
            << q("{'type':'product','remarks':'','amount':300.0,'products':[{'product':'Case','amount':300.0,'quantity':1}]}")
            << sale::Kind::Plain << sale::Kind::Plain << "0" << "N/A" << "";
        QTest::newRow("expense") << q("{'type':'expense','remarks':'Tea','amount':50,'products':[]}") << sale::Kind::Plain
                                 << sale::Kind::Plain << "0" << "N/A" << "Tea";
        // The markers are cut out of the remarks along with their pipes, so "Rush | ADV_PAID: 500
        // | ADV_DATE: 01/12/2026" is shown as "Rush".
        QTest::newRow("advance with notes")
            << q("{'type':'prescription','remarks':'Rush | ADV_PAID: 500 | ADV_DATE: 01/12/2026','amount':500,'products':[{'product':'Prescription Frame & Lens (Advance Deposit)','amount':500,'quantity':1}]}")
            << sale::Kind::Advance << sale::Kind::Advance << "500" << "01/12/2026" << "Rush";
        // A noted advance of 0 does not count: the record's own amount, 750, takes its place. The
        // noted date goes with it, and the date passed to receiptView is shown instead of
        // 01/12/2026.
        QTest::newRow("advance, zero note takes the amount")
            << q("{'type':'prescription','remarks':'| ADV_PAID: 0 | ADV_DATE: 01/12/2026','amount':750}")
            << sale::Kind::Advance << sale::Kind::Advance << "750" << "14/12/2026" << "";
        // ADV_AMT tells of an advance paid earlier, so the record is the final payment and the
        // receipt shows that 1000, not the 1500 paid now. The time of day stays part of the noted
        // date.
        QTest::newRow("glasses clearance")
            << q("{'type':'prescription','status':'completed','remarks':'Frame: RB Lens: CR39 | ADV_AMT: 1000 | ADV_DATE: 01/12/2026 10:00 AM','amount':1500.0,'products':[{'product':'Prescription Glasses (Balance Clearance)','amount':'1500.0'}]}")
            << sale::Kind::FinalPayment << sale::Kind::FinalPayment << "1000" << "01/12/2026 10:00 AM" << "Frame: RB Lens: CR39";
        // Paying a repair's balance is a final payment, though nothing in it speaks of a balance.
        QTest::newRow("repair clearance")
            << q("{'type':'repairing','status':'completed','remarks':'| ADV_AMT: 200 | ADV_DATE: 02/12/2026 09:30 AM','amount':300.0,'products':[{'product':'Repairing Charges','amount':'300.0'}]}")
            << sale::Kind::FinalPayment << sale::Kind::FinalPayment << "200" << "02/12/2026 09:30 AM" << "";
        // The word in the remarks is enough, in capitals and on a product sale. As it is no
        // marker, it stays in the remarks shown and brings no advance amount.
        QTest::newRow("remarks Final") << q("{'type':'product','remarks':'FINAL settlement','amount':10}")
                                       << sale::Kind::FinalPayment << sale::Kind::FinalPayment << "0" << "N/A"
                                       << "FINAL settlement";
        // The on-screen receipt only takes a marker that follows a "|".
        QTest::newRow("bare marker without pipe") << q("{'type':'product','remarks':'ADV_PAID: 40','amount':10}")
                                                  << sale::Kind::Advance << sale::Kind::Plain << "40" << "N/A" << "ADV_PAID: 40";
        // The item has both `name` and `product`, and only its `name` speaks of an advance. With
        // no note in the remarks, the advance is the amount, 10, and the date is the one passed
        // in.
        QTest::newRow("item named by name") << q("{'remarks':'','amount':10,'products':[{'name':'Advance booking','product':'x'}]}")
                                            << sale::Kind::Advance << sale::Kind::Advance << "10" << "14/12/2026" << "";
    }
    void classification() {
        QFETCH(QString, record);
        QFETCH(sale::Kind, bare);
        QFETCH(sale::Kind, piped);
        const Json sale = Json::parse(record.toStdString());
        QCOMPARE(sale::classify(sale, sale::Markers::Bare), bare);
        QCOMPARE(sale::classify(sale, sale::Markers::Piped), piped);
        // The date given here is the stand-by for an advance without a usable note, which is why
        // two rows expect 14/12/2026 though their records never mention it.
        const sale::ReceiptView view = sale::receiptView(sale, sale::Markers::Bare, QStringLiteral("14/12/2026"));
        QTEST(view.notes.advanceAmount, "advanceAmount");
        QTEST(view.notes.advanceDate, "advanceDate");
        QTEST(view.notes.remarks, "shownRemarks");
    }

    void posRecordKeysInOrder() {
        // 89 milliseconds must come out as ".089"; a value below 100 shows that the part is padded
        // to three digits.
        const PreciseDateTime at(QDateTime(QDate(2026, 12, 14), QTime(16, 5, 7, 89)));
        // The second item has neither id nor inventory type, and both must be written as null
        // rather than left out.
        QVector<sale::Item> items{{QStringLiteral("12"), QStringLiteral("product"), QStringLiteral("Case"), 250.0, 2},
                                  {std::nullopt, std::nullopt, QStringLiteral("Cloth"), 50.5, 1}};
        // Name and contact are passed with blanks around them and expected trimmed, and the null
        // QString for the remarks becomes ''. The total is handed in: 2 × 250.0 + 50.5 = 550.5.
        const Json r = sale::posRecord(Json("u1"), QStringLiteral(" Ali "), QStringLiteral(" 0300 "), QStringLiteral("S-0042"),
                                       QString(), 550.5, at, items);
        const QString expected = q("{'user_id':'u1','name':'Ali','contact_number':'0300','serial':'S-0042','remarks':'','type':'product','amount':550.5,'date':'2026-12-14T16:05:07.089','products_json':'[{\\'id\\':\\'12\\',\\'inventory_type\\':\\'product\\',\\'product\\':\\'Case\\',\\'amount\\':250.0,\\'quantity\\':2},{\\'id\\':null,\\'inventory_type\\':null,\\'product\\':\\'Cloth\\',\\'amount\\':50.5,\\'quantity\\':1}]'}");
        QCOMPARE(json::dump(r), expected);
    }

    // A repair job's money as it changes hands: the advance when the job is taken, a change of
    // it in an edit, worded and typed as the glasses order's are.
    void repairPayments_data() {
        // The sign of `amount` matters only together with `change`: a change above zero is worded
        // as an added advance, one below zero as a refund.
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("change");
        QTest::addColumn<QString>("expected");
        // A whole amount is written as the integer 300 here, in the record and in its item,
        // whereas posRecord keeps 250.0 as a real.
        QTest::newRow("advance") << 300.0 << false
                                 << q("{'user_id':'u1','name':'Omar','contact_number':'0300','serial':'7','remarks':'Hinge | ADV_PAID: 300 | ADV_DATE: 14/12/2026','type':'repairing','amount':300,'date':'2026-12-14 16:05:07','products_json':'[{\\'product\\':\\'Repairing Charges (Advance Deposit)\\',\\'amount\\':300,\\'quantity\\':1}]'}");
        // The same amount has two forms: 150.50 in the remarks note, with two decimals, and 150.5
        // as the JSON number.
        QTest::newRow("raised") << 150.5 << true
                                << q("{'user_id':'u1','name':'Omar','contact_number':'0300','serial':'7','remarks':'Hinge | Added advance | ADV_PAID: 150.50 | ADV_DATE: 14/12/2026','type':'repairing','amount':150.5,'date':'2026-12-14 16:05:07','products_json':'[{\\'product\\':\\'Repairing Charges (Added Advance)\\',\\'amount\\':150.5,\\'quantity\\':1}]'}");
        // The minus sign is kept in the note, the amount and the item's amount.
        QTest::newRow("given back") << -100.0 << true
                                    << q("{'user_id':'u1','name':'Omar','contact_number':'0300','serial':'7','remarks':'Hinge | Advance refund | ADV_PAID: -100 | ADV_DATE: 14/12/2026','type':'repairing','amount':-100,'date':'2026-12-14 16:05:07','products_json':'[{\\'product\\':\\'Repairing Charges (Advance Refund)\\',\\'amount\\':-100,\\'quantity\\':1}]'}");
    }
    void repairPayments() {
        QFETCH(double, amount);
        QFETCH(bool, change);
        QFETCH(QString, expected);
        // The date is written with a blank and whole seconds, "2026-12-14 16:05:07", unlike the
        // "T" and milliseconds of posRecord.
        const Json r = sale::repairPaymentRecord(Json("u1"), QStringLiteral(" Omar "), QStringLiteral("0300 "), QStringLiteral("7"),
                                                 QStringLiteral(" Hinge "), amount,
                                                 change ? sale::RepairPayment::Change : sale::RepairPayment::Advance,
                                                 QDateTime(QDate(2026, 12, 14), QTime(16, 5, 7)));
        QCOMPARE(json::dump(r), expected);
        // Read back as the receipts read it: an advance, or money given back.
        QCOMPARE(sale::classify(r, sale::Markers::Piped), amount < 0 ? sale::Kind::Refund : sale::Kind::Advance);
    }

    // The expected serials are the last four digits of the millisecond time for a sale and the
    // last five for an expense, zeros kept. Ten seconds on, ...600042 becomes ...610042: the last
    // four are still 0042, while the last five go from 00042 to 10042.
    void serials_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("pos");
        QTest::addColumn<QString>("expense");
        QTest::newRow("small remainder") << qint64(1765713600042) << "S-0042" << "EXP-00042";
        QTest::newRow("ten seconds later") << qint64(1765713610042) << "S-0042" << "EXP-10042";
        QTest::newRow("full") << qint64(1765713609999) << "S-9999" << "EXP-09999";
    }
    void serials() {
        QFETCH(qint64, ms);
        QTEST(sale::posSerial(ms), "pos");
        QTEST(sale::expenseSerial(ms), "expense");
    }

    // With nothing kept the answer is a JSON null, not an empty string.
    void storedUserId() {
        QVERIFY(sale::storedUserId().is_null());
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        QCOMPARE(sale::storedUserId(), Json("shop-1"));
    }

    // Entries that are not objects, here null and 7, are dropped, leaving two of four in their
    // order. A price kept as text is read as its number, an unreadable one counts 0.0, and a
    // missing quantity counts 1.
    void itemReading() {
        const Json sale = jq("{'products':[null,{'product':'A','amount':'12.5','quantity':2.5},{'product':'B','amount':'x'},7]}");
        const QVector<Json> items = sale::items(sale);
        QCOMPARE(items.size(), 2);
        QCOMPARE(sale::itemUnitPrice(items[0]), 12.5);
        QCOMPARE(sale::itemQuantity(items[0]), 2.5);
        QCOMPARE(sale::itemUnitPrice(items[1]), 0.0);
        QCOMPARE(sale::itemQuantity(items[1]), 1.0);
        // `contact` is read when the record has no `contact_number`, the key the writers use.
        QCOMPARE(sale::contactOf(jq("{'contact':'0300'}")), QStringLiteral("0300"));
        QCOMPARE(sale::amountText(jq("{'amount':1500.0}")), QStringLiteral("1500")); // a whole real reads as the integer it is
        QCOMPARE(sale::amountText(Json::object()), QStringLiteral("0"));
    }

    void fileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "Ali Khan" << "Ali Khan";
        // Each of the nine separators becomes one underscore, so the name keeps its length.
        QTest::newRow("separators") << "a/b\\c:d*e?f\"g<h>i|j" << "a_b_c_d_e_f_g_h_i_j";
        QTest::newRow("control") << QStringLiteral("a\nb\tc") << "a_b_c";
        // Only the first dot is replaced: "." gives "_", the second dot stays, and "/" gives "_".
        QTest::newRow("leading dots") << "../x" << "_._x";
        QTest::newRow("hidden") << ".profile" << "_profile";
        QTest::newRow("arabic kept") << "علي" << "علي";
    }
    void fileNames() {
        QFETCH(QString, name);
        QTEST(sale::safeFileName(name), "safe");
    }
};

// The .moc include below is needed because a Q_OBJECT class is declared in a .cpp file; without it
// the class's meta-object code would be missing at link time.
QRD_TEST_GUILESS_MAIN(TestSaleRecord)
#include "test_sale_record.moc"
