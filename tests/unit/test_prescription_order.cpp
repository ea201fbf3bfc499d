// The glasses order record: its members, the packing of pairs, the lens texts, the lenient
// reader, the eye data, the amounts and dates, and the prescription value lists.
#include "core/text_cell.h"
#include "models/eye_data.h"
#include "models/prescription_order.h"
#include "services/customer_form_helpers.h"
#include "support/json_text.h"
#include "support/test_main.h"

#include <QtTest>

using jsontext::keysOf;

namespace {

LensModel lens(const QString& id, const QString& brand, const QString& type, const QString& sph, const QString& cyl,
               std::optional<double> axis = std::nullopt, std::optional<double> add = std::nullopt) {
    LensModel l = LensModel::empty();
    l.id = id;
    if (!brand.isNull()) l.brand = brand;
    l.type = type;
    l.sph = sph;
    l.cyl = cyl;
    l.axis = axis;
    l.addPower = add;
    return l;
}

FrameModel frame(const QString& id, const QString& brand, const QString& model, double price) {
    FrameModel f = FrameModel::empty();
    f.id = id;
    f.brand = brand;
    f.modelNumber = model;
    f.color = QStringLiteral("Black");
    f.size = QStringLiteral("52");
    f.sellingPrice = price;
    return f;
}

} // namespace

class TestPrescriptionOrder : public QObject {
    Q_OBJECT
private slots:
    void minimalOrderHasAllMembersInOrder() {
        PrescriptionOrder o;
        o.userId = QStringLiteral("shop-1");
        o.name = QStringLiteral("Ayesha");
        o.whatsappNumber = QStringLiteral("03001234567");
        const PairMembers pairs = orderpairs::packOne(PairSelection{});
        o.frameId = pairs.frameId;
        o.frameDetails = pairs.frameDetails;
        o.lensId = pairs.lensId;
        o.lensDetails = pairs.lensDetails;
        EyeData eye;
        for (const char* row : {"RIGHT EYE", "LEFT EYE", "ADD"}) {
            eye.set(QString::fromLatin1(row), QStringLiteral("SPH"), QStringLiteral("0.00"));
            eye.set(QString::fromLatin1(row), QStringLiteral("CYL"), QStringLiteral("0.00"));
        }
        o.eyeData = eye;
        const Json j = o.toJson();
        QCOMPARE(keysOf(j),
                 QStringList({"user_id", "name", "age", "dob", "gender", "contact_number", "whatsapp_number",
                              "payment_method", "payment_type", "date", "due_date", "status", "serial",
                              "total_amount", "discount", "advance_amount", "balance", "frame_id", "frame_details",
                              "lens_id", "lens_details", "eye_data", "remarks", "fulfillment_mode",
                              "delivery_address", "is_outsourced", "vendor_name", "referred_by_doctor"}));
        QVERIFY(j["age"].is_null() && j["dob"].is_null() && j["referred_by_doctor"].is_null() && j["lens_id"].is_null());
        QCOMPARE(j["frame_id"], Json(""));
        QCOMPARE(j["frame_details"], Json(""));
        QCOMPARE(j["lens_details"], Json("Right: None\nLeft: None"));
        QVERIFY(j["total_amount"].is_number_integer());
        QCOMPARE(j["balance"], Json(0));
        QCOMPARE(json::dump(j["eye_data"]),
                 QStringLiteral(R"j({"RIGHT EYE SPH":"0.00","RIGHT EYE CYL":"0.00","LEFT EYE SPH":"0.00",)j"
                                R"j("LEFT EYE CYL":"0.00","ADD SPH":"0.00 (Right)","ADD CYL":"0.00 (Left)"})j"));
    }

    void lensTexts_data() {
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sph");
        QTest::addColumn<QString>("cyl");
        QTest::addColumn<double>("axis");
        QTest::addColumn<double>("add");
        QTest::addColumn<QString>("expected");
        QTest::newRow("brand, type, sphere and axis")
            << "B" << "T" << "-1.25" << "" << 90.0 << -99.0 << "B - T - (SPH: -1.25, AXS: 90)";
        QTest::newRow("no brand, addition") << QString() << " Progressive " << "1" << "-0.50" << 0.0 << 2.0
                                            << "Progressive - (SPH: +1.00, CYL: -0.50, ADD: +2.00)";
        QTest::newRow("nothing at all") << QString() << "" << "" << "" << 0.0 << -99.0 << "OK";
    }
    void lensTexts() {
        QFETCH(QString, brand);
        QFETCH(QString, type);
        QFETCH(QString, sph);
        QFETCH(QString, cyl);
        QFETCH(double, axis);
        QFETCH(double, add);
        QFETCH(QString, expected);
        const LensModel l = lens(QStringLiteral("L1"), brand, type, sph, cyl, axis > 0 ? std::optional(axis) : std::nullopt,
                                 add > -99 ? std::optional(add) : std::nullopt);
        QCOMPARE(orderpairs::lensText(l, false, {}), expected);
        // A typed lens wins over a stock one; without text it is a custom lens.
        QCOMPARE(orderpairs::lensText(l, true, QStringLiteral("  Kodak  ")), QStringLiteral("Kodak"));
        QCOMPARE(orderpairs::lensText(std::nullopt, true, QStringLiteral(" ")), QStringLiteral("Custom Lens"));
        QCOMPARE(orderpairs::lensText(std::nullopt, false, {}), QStringLiteral("None"));
    }

    void packing_data() {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<QString>("frameId");
        QTest::addColumn<QString>("frameDetails");
        QTest::addColumn<QString>("lensId");
        QTest::addColumn<QString>("lensDetails");
        QTest::newRow("one pair: stock right, typed left")
            << 0 << "F1" << "Acme A12 (Black, 52) - Price: 2500.0" << "R1|||"
            << "Right: Zeiss - SV - (SPH: -1.25)\nLeft: Hand made";
        QTest::newRow("two pairs") << 2 << "F1|||custom" << "Acme A12\n---\nOld frame" << "R1|||L1|||custom|||custom"
                                   << "Right: Zeiss - SV - (SPH: -1.25)\nLeft: Zeiss - SV - (SPH: -1.25)\n---\n"
                                      "Right: Typed R\nLeft: Custom Lens";
    }
    void packing() {
        QFETCH(int, pairs);
        QFETCH(QString, frameId);
        QFETCH(QString, frameDetails);
        QFETCH(QString, lensId);
        QFETCH(QString, lensDetails);
        const LensModel right = lens(QStringLiteral("R1"), QStringLiteral("Zeiss"), QStringLiteral("SV"),
                                     QStringLiteral("-1.25"), QString());
        LensModel left = right;
        left.id = QStringLiteral("L1");
        std::vector<OrderPairEntry> list;
        PairSelection current;
        if (pairs == 0) {
            current.frame = frame(QStringLiteral("F1"), QStringLiteral("Acme"), QStringLiteral("A12"), 2500);
            current.lensRight = right;
            current.isCustomLensLeft = true;
            current.customLensLeftText = QStringLiteral("Hand made ");
        } else {
            PairSelection first;
            first.frame = frame(QStringLiteral("F1"), QStringLiteral("Acme"), QStringLiteral("A12"), 2500);
            first.lensRight = right;
            first.lensLeft = left;
            list.push_back(OrderPairEntry::fromSelection(first, 3000));
            PairSelection second;
            second.isCustomFrame = true;
            second.customFrameText = QStringLiteral(" Old frame ");
            second.isCustomLensRight = second.isCustomLensLeft = true;
            second.customLensRightText = QStringLiteral("Typed R");
            list.push_back(OrderPairEntry::fromSelection(second, 2000));
            QCOMPARE(list[1].frameId, QStringLiteral("custom"));
            QCOMPARE(list[1].leftLensId, QStringLiteral("custom"));
        }
        const PairMembers m = orderpairs::pack(list, current);
        QCOMPARE(m.frameId, frameId);
        QCOMPARE(m.frameDetails, frameDetails);
        QCOMPARE(m.lensId.value_or(QStringLiteral("<null>")), lensId);
        QCOMPARE(m.lensDetails, lensDetails);
    }

    // A stock frame's stored text keeps both places of its brackets, empty or not, for the other
    // programs of the shop that read it; only the text shown drops what is empty (and only in
    // the brackets before the price).
    void frameTextStoredAndShown_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("colour and size") << "Black" << "52" << "Acme A12 (Black, 52) - Price: 2500.0"
                                         << "Acme A12 (Black, 52) - Price: 2500.0";
        QTest::newRow("colour only") << "Black" << "" << "Acme A12 (Black, ) - Price: 2500.0" << "Acme A12 (Black) - Price: 2500.0";
        QTest::newRow("size only") << "" << "52" << "Acme A12 (, 52) - Price: 2500.0" << "Acme A12 (52) - Price: 2500.0";
        QTest::newRow("neither") << "" << "" << "Acme A12 (, ) - Price: 2500.0" << "Acme A12 - Price: 2500.0";
    }
    void frameTextStoredAndShown() {
        QFETCH(QString, color);
        QFETCH(QString, size);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        FrameModel f = frame(QStringLiteral("F1"), QStringLiteral("Acme"), QStringLiteral("A12"), 2500);
        f.color = color;
        f.size = size;
        QCOMPARE(orderpairs::frameText(f), stored);
        PairSelection picked;
        picked.frame = f;
        QCOMPARE(orderpairs::packOne(picked).frameDetails, stored);
        QCOMPARE(orderpairs::shownFrameText(stored), shown);
        // A typed frame's own brackets are shown as typed.
        QCOMPARE(orderpairs::shownFrameText(QStringLiteral("Old (, ) frame\n---\n") + stored),
                 QStringLiteral("Old (, ) frame\n---\n") + shown);
    }

    void leftLensAloneKeepsTheSeparator() {
        PairSelection s;
        s.lensLeft = lens(QStringLiteral("L9"), QString(), QStringLiteral("SV"), {}, {});
        QCOMPARE(orderpairs::packOne(s).lensId.value_or(QString()), QStringLiteral("|||L9"));
    }

    void readerTakesAlternativesAndDefaults_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unknown payment reads Cash") << R"j({"payment_method":"Cheque"})j" << "payment" << "Cash";
        QTest::newRow("payment_type stands in") << R"j({"payment_type":"Card"})j" << "payment" << "Card";
        QTest::newRow("discount 0 is no discount") << R"j({"total_amount":5000,"discount":0})j" << "net" << "5000";
        QTest::newRow("negative discount") << R"j({"total_amount":"700","discount":-5})j" << "net" << "700";
        QTest::newRow("net total") << R"j({"total_amount":5000,"discount":"4500"})j" << "net" << "4500";
        QTest::newRow("ISO date shown") << R"j({"date":"2025-03-15T14:30:00"})j" << "date" << "15/03/2025 14:30";
        QTest::newRow("unreadable date kept") << R"j({"due_date":"tomorrow"})j" << "due" << "tomorrow";
        QTest::newRow("dueDate stands in") << R"j({"dueDate":"2025-03-17 09:05:00"})j" << "due" << "17/03/2025 09:05";
        QTest::newRow("dob") << R"j({"dob":"1990-05-01"})j" << "dob" << "01/05/1990";
        QTest::newRow("outsourced as 1") << R"j({"is_outsourced":1})j" << "outsourced" << "true";
        QTest::newRow("outsourced as text") << R"j({"is_outsourced":"true"})j" << "outsourced" << "false";
        QTest::newRow("frame ref") << R"j({"frameInventoryRef":{"frameId":"F7"}})j" << "frame" << "F7";
        QTest::newRow("lens ref, left only") << R"j({"lensInventoryRef":{"lensId":"|||L2"}})j" << "lensIds" << "/L2";
        QTest::newRow("later line wins")
            << R"j({"lens_details":"Right: A\nLeft:  B \nRight: C"})j" << "lensTexts" << "C/B";
        QTest::newRow("unmarked text is the right side") << R"j({"lensDetails":"  Kodak  "})j" << "lensTexts" << "Kodak/";
        QTest::newRow("age number as text") << R"j({"age":25})j" << "age" << "25";
        QTest::newRow("gender missing") << R"j({})j" << "gender" << "Male";
    }
    void readerTakesAlternativesAndDefaults() {
        QFETCH(QString, record);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const StoredOrder s = StoredOrder::read(*json::parse(record));
        QString got;
        if (field == "payment") got = s.paymentMethod;
        else if (field == "net") got = QString::number(s.net);
        else if (field == "date") got = s.date.value_or("<none>");
        else if (field == "due") got = s.dueDate.value_or("<none>");
        else if (field == "dob") got = s.dob.value_or("<none>");
        else if (field == "outsourced") got = s.isOutsourced ? "true" : "false";
        else if (field == "frame") got = s.frameId;
        else if (field == "lensIds") got = s.rightLensId + "/" + s.leftLensId;
        else if (field == "lensTexts") got = s.rightLensText + "/" + s.leftLensText;
        else if (field == "age") got = s.age;
        else if (field == "gender") got = s.gender;
        QCOMPARE(got, expected);
    }

    void eyeDataReadsTextAndStripsMarkers() {
        const Json stored = Json(R"j({"RIGHT EYE SPH":"-1.50","ADD SPH":"+2.00 (Right)","ADD CYL":"+1.75 (Left)",)j"
                                 R"j("SPH":"1","RIGHT EYE SPH X":"9","NEAR SPH":"3","IPD FOO":"4","IPD SPH":"64"})j");
        const auto eye = EyeData::fromJson(stored);
        QVERIFY(eye);
        QCOMPARE(eye->value("RIGHT EYE", "SPH").value_or("-"), QStringLiteral("-1.50"));
        QCOMPARE(eye->value("ADD", "SPH").value_or("-"), QStringLiteral("+2.00"));
        QCOMPARE(eye->value("ADD", "CYL").value_or("-"), QStringLiteral("+1.75"));
        QCOMPARE(eye->value("IPD", "SPH").value_or("-"), QStringLiteral("64"));
        int named = 0;
        for (const auto& row : eye->cells)
            for (const auto& cell : row) named += cell.has_value();
        QCOMPARE(named, 4);
        QVERIFY(!EyeData::fromJson(Json("not json")));
        QVERIFY(!EyeData::fromJson(Json(12)));
        // Written back, the markers return and empty cells stay out.
        EyeData withEmpty = *eye;
        withEmpty.set("LEFT EYE", "VA", "  ");
        QCOMPARE(json::dump(withEmpty.toJson()),
                 QStringLiteral(R"j({"RIGHT EYE SPH":"-1.50","ADD SPH":"+2.00 (Right)","ADD CYL":"+1.75 (Left)",)j"
                                R"j("IPD SPH":"64"})j"));
    }

    void copyRightToLeftTouchesOnlyTheEye() {
        EyeDataTable& t = eyeDataControllers();
        t.reset();
        t.cell("RIGHT EYE", "SPH")->setText("-2.00");
        t.cell("RIGHT EYE", "VA")->setText("6/9");
        t.cell("LEFT EYE", "AXIS")->setText("90"); // the right axis is empty: so becomes the left
        t.cell("ADD", "SPH")->setText("+1.00");
        t.cell("IPD", "SPH")->setText("62");
        t.copyRightToLeft();
        QCOMPARE(t.cell("LEFT EYE", "SPH")->text(), QStringLiteral("-2.00"));
        QCOMPARE(t.cell("LEFT EYE", "CYL")->text(), QStringLiteral("0.00"));
        QCOMPARE(t.cell("LEFT EYE", "AXIS")->text(), QString());
        QCOMPARE(t.cell("LEFT EYE", "VA")->text(), QStringLiteral("6/9"));
        QCOMPARE(t.cell("ADD", "SPH")->text(), QStringLiteral("+1.00"));
        QCOMPARE(t.cell("IPD", "SPH")->text(), QStringLiteral("62"));
    }

    void powerList() {
        const QStringList v = CustomerFormHelpers::generateEyeValues();
        QCOMPARE(v.size(), 193);
        QCOMPARE(v.first(), QStringLiteral("-24.00"));
        QCOMPARE(v[96], QStringLiteral("0.00"));
        QCOMPARE(v[97], QStringLiteral("+0.25"));
        QCOMPARE(v.last(), QStringLiteral("+24.00"));
        QVERIFY(!v.contains("+0.00") && !v.contains("-0.00"));
        QStringList unique = v;
        QCOMPARE(unique.removeDuplicates(), qsizetype(0));
    }

    void axisCheck_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        for (const char* ok : {"", "0", "180", " 90 ", "+45"}) QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        for (const char* bad : {"181", "-1", "12.5", "abc", " "}) QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }
    void axisCheck() {
        QFETCH(QString, text);
        QFETCH(bool, passes);
        const auto error = CustomerFormHelpers::axisError(text);
        QCOMPARE(!error.has_value(), passes);
        if (error) QCOMPARE(*error, QStringLiteral("Limit 180"));
    }

    void balance_data() {
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("advance");
        QTest::addColumn<bool>("percent");
        QTest::addColumn<qint64>("net");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<double>("shownPercent");
        QTest::newRow("10 %") << "5000" << "10" << "" << true << 4500LL << 4500LL << 10.0;
        QTest::newRow("with advance") << "5000" << "10" << "1000" << true << 4500LL << 3500LL << 10.0;
        QTest::newRow("33.3 % rounds") << "999" << "33.3" << "" << true << 666LL << 666LL << 33.33333;
        QTest::newRow("half away from zero") << "1001" << "0.5" << "" << false << 1001LL << 1001LL << 0.0;
        QTest::newRow("discount above total") << "1000" << "1500" << "" << false << 0LL << 0LL << 100.0;
        QTest::newRow("negative discount") << "1000" << "-5" << "" << false << 1000LL << 1000LL << 0.0;
        QTest::newRow("unreadable discount") << "1000" << "abc" << "" << false << 1000LL << 1000LL << 0.0;
        QTest::newRow("empty total") << "" << "50" << "" << true << 0LL << 0LL << 0.0;
        QTest::newRow("advance over net") << "2000" << "" << "2500" << false << 2000LL << -500LL << 0.0;
        QTest::newRow("total cut toward zero") << " 1999.9 " << "" << "" << false << 1999LL << 1999LL << 0.0;
    }
    void balance() {
        QFETCH(QString, total);
        QFETCH(QString, discount);
        QFETCH(QString, advance);
        QFETCH(bool, percent);
        QFETCH(qint64, net);
        QFETCH(qint64, balance);
        QFETCH(double, shownPercent);
        const auto b = orderamounts::calculate(total, discount, advance, percent);
        QCOMPARE(b.net, net);
        QCOMPARE(b.balance, balance);
        QVERIFY2(qAbs(b.discountPercent - shownPercent) < 1e-3, qPrintable(QString::number(b.discountPercent)));
    }

    void stockTotalIsCut() {
        QCOMPARE(orderamounts::totalFromStock(2500.75, 1200, 1200), 4900);
    }

    void mysqlDateTime_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("expected");
        QTest::newRow("date and time") << "31/12/2025 18:45" << "2025-12-31 18:45:00";
        QTest::newRow("date alone takes the time of now") << "31/12/2025" << "2025-12-31 10:30:15";
        QTest::newRow("anything else is now") << "soon" << "2026-12-14 10:30:15";
    }
    void mysqlDateTime() {
        QFETCH(QString, form);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2026, 12, 14), QTime(10, 30, 15));
        QCOMPARE(orderamounts::toMysqlDateTime(form, now), expected);
    }

    void ageFromBirth() {
        const QDate today(2026, 12, 14);
        QCOMPARE(orderamounts::ageOn(QDate(1990, 12, 14), today), 36);
        QCOMPARE(orderamounts::ageOn(QDate(1990, 12, 15), today), 35);
        QCOMPARE(orderamounts::ageOn(QDate(1991, 1, 1), today), 35);
    }
};

QRD_TEST_GUILESS_MAIN(TestPrescriptionOrder)
#include "test_prescription_order.moc"
