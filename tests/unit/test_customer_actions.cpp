// What the customer list computes for its row actions: the balance-clearance sale, message
// values, due-today rows and their notice (paged past 150 pending orders against the local
// backend), and the export records read back from a written workbook.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "platform/excel_exporter.h"
#include "services/customer_actions.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/xlsx_rows.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

using namespace customeractions;

namespace {
// Builds a list row from JSON text. The second argument is the kind of record, which later decides
// wording such as the sale type and the product name.
CustomerItem customerRow(const char* record, const char* type = "prescriptions") {
    return CustomerItem::fromJson(Json::parse(record), QString::fromLatin1(type));
}
} // namespace

// One server runs for the whole class, while init and cleanup give each test function, and each
// data row, a new AppFixture pointed at it. The server's records are not cleared between tests
// here, so a test that stores orders has to call reset itself, as
// dueTodayPagesThroughEveryPendingOrder does.
class TestCustomerActions : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

private slots:
    // If the server does not start, the failed check in initTestCase makes Qt Test skip the test
    // functions.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
    }
    // Runs after each test function, also a failed one. The credentials are dropped first, while
    // the fixture still exists.
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void saleOfACompletedOrder() {
        const CustomerItem r = customerRow(R"({"id":"o1","name":"Ali","contact_number":"","whatsapp_number":"0300 1234567",
            "serial":"1024","balance":1500,"advance_amount":500,"frame_details":"RB 2140","lens_details":"Blue Cut",
            "date":"2026-03-05 14:30:00"})");
        // The sale carries the QDate passed in, 2026-12-14, while the order's own date goes into
        // the remarks as ADV_DATE. The amount is the open balance of 1500, not the advance of 500,
        // and the empty contact number is replaced by the WhatsApp number.
        const Json body = balanceClearanceSale(r, QStringLiteral("u1"), saleAmountFromRecord(r), QDate(2026, 12, 14));
        // The item list is a JSON text inside the body: set on its own, its quotes need no escaping.
        Json expected = Json::parse(R"({"user_id":"u1","name":"Ali","contact_number":"0300 1234567","date":"2026-12-14",
            "serial":"1024","type":"prescription","status":"completed",
            "remarks":"Frame: RB 2140 Lens: Blue Cut | ADV_AMT: 500 | ADV_DATE: 05/03/2026 02:30 PM",
            "amount":1500.0,"products_json":"","settles_balance":true})");
        // Inside the products text the amount is a string with one decimal place, "1500.0",
        // whereas the amount of the body itself is a number.
        expected["products_json"] = R"j([{"product":"Prescription Glasses (Balance Clearance)","amount":"1500.0"}])j";
        QCOMPARE(json::dump(body), json::dump(expected));
        // A repair with nothing to report tests the edges: no frame or lens text leaves the
        // remarks starting at the bar, a missing advance reads 0, and a missing date leaves
        // ADV_DATE: with no space after it.
        const CustomerItem repair = customerRow(R"({"id":"r1","name":"B","contact_number":"0311","balance":0})", "repairing");
        const Json repairBody = balanceClearanceSale(repair, QStringLiteral("u1"), 0, QDate(2026, 12, 14));
        QCOMPARE(json::text(repairBody, "type"), QStringLiteral("repairing"));
        QCOMPARE(json::text(repairBody, "remarks"), QStringLiteral("| ADV_AMT: 0 | ADV_DATE:"));
        QCOMPARE(json::text(repairBody, "products_json"),
                 QStringLiteral(R"([{"product":"Repairing Charges","amount":"0.0"}])"));
    }

    // The values are JSON texts, quotes included, so that one column can hold both strings and
    // null.
    void displayDates_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("local time") << R"("2026-03-05 09:05:00")" << "05/03/2026 09:05 AM";
        QTest::newRow("UTC shown in local time (TZ=UTC)") << R"("2026-03-05T21:05:00Z")" << "05/03/2026 09:05 PM";
        // A date the function cannot read is shown as stored instead of being dropped.
        QTest::newRow("unreadable unchanged") << R"("05/03/2026")" << "05/03/2026";
        QTest::newRow("empty") << R"("")" << "";
        QTest::newRow("null") << "null" << "";
    }
    void displayDates() {
        QFETCH(QString, value);
        // QTEST compares the result with the "shown" column of the current row.
        QTEST(formatDateForDisplay(Json::parse(value.toStdString())), "shown");
    }

    void messagesFallBackToTheGlassesOrderAmounts() {
        // This record has neither advance nor amount, so the values must come from advance_amount
        // and total_amount.
        const CustomerItem glasses = customerRow(R"({"name":"Ali","serial":"7","balance":300,"advance_amount":200,
            "total_amount":1500,"due_date":"2026-12-20 10:00:00"})");
        const MessageValues v = messageValues(glasses, glasses.balance);
        QCOMPARE(v.advanceAmount, 200.0);
        QCOMPARE(v.totalAmount, 1500.0);
        // The delivery date is passed on as stored; it does not get the day-first display form
        // that formatDateForDisplay produces.
        QCOMPARE(v.deliveryDate, QStringLiteral("2026-12-20 10:00:00"));
        QCOMPARE(v.shopName, QStringLiteral("Our Store"));
        QCOMPARE(v.currency, QStringLiteral("PKR"));
        // Here both names of the advance are present and advance wins over advance_amount: the
        // text "50" is read as 50.0, and 200 is ignored. A missing due date becomes N/A.
        const MessageValues direct = messageValues(customerRow(R"({"advance":"50","advance_amount":200,"amount":900})"), 0);
        QCOMPARE(direct.advanceAmount, 50.0);
        QCOMPARE(direct.totalAmount, 900.0);
        QCOMPARE(direct.deliveryDate, QStringLiteral("N/A"));
        Preferences::instance().setString(QLatin1String(prefkeys::countryCode), QStringLiteral("+44"));
        // The leading 0 of the local number gives way to the country code, and the plus sign and
        // the space are dropped.
        QCOMPARE(messagePhone(customerRow(R"({"contact_number":"07700 900123"})")), QStringLiteral("447700900123"));
        // Without a number the result is empty, not a lone country code.
        QCOMPARE(messagePhone(customerRow(R"({})")), QString());
    }

    // The message names the shop as its receipt does: sign-in keeps the name as shop_name only.
    void messagesNameTheShopAsTheReceiptDoes_data() {
        // An empty column means that the key is not stored at all, as opposed to being stored with
        // an empty text.
        QTest::addColumn<QString>("camel");
        QTest::addColumn<QString>("snake");
        QTest::addColumn<QString>("named");
        QTest::newRow("none stored") << QString() << QString() << "Our Store";
        QTest::newRow("shop_name only, as sign-in keeps it") << QString() << "Vision Optics" << "Vision Optics";
        QTest::newRow("both, shopName first") << "Vision Optics" << "Old Name" << "Vision Optics";
    }
    void messagesNameTheShopAsTheReceiptDoes() {
        QFETCH(QString, camel);
        QFETCH(QString, snake);
        Preferences& prefs = Preferences::instance();
        // Both keys are removed first so that the current row alone decides which names are
        // stored.
        prefs.remove(QLatin1String(prefkeys::shopName));
        prefs.remove(QLatin1String(prefkeys::shopNameSnake));
        if (!camel.isEmpty()) prefs.setString(QLatin1String(prefkeys::shopName), camel);
        if (!snake.isEmpty()) prefs.setString(QLatin1String(prefkeys::shopNameSnake), snake);
        QTEST(messageValues(customerRow(R"({"name":"Ali"})"), 0).shopName, "named");
        prefs.remove(QLatin1String(prefkeys::shopName));
        prefs.remove(QLatin1String(prefkeys::shopNameSnake));
    }

    void dueToday_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("listed");
        QTest::newRow("date only") << R"("2026-12-14")" << true;
        QTest::newRow("date and time") << R"("2026-12-14 18:00:00")" << true;
        QTest::newRow("ISO with T") << R"("2026-12-14T09:00:00")" << true;
        // Five hours behind UTC, 22:00 on the 13th is 03:00 UTC on the 14th, so the order counts
        // as due on the 14th although its text names the day before.
        QTest::newRow("zone read in UTC") << R"("2026-12-13T22:00:00-05:00")" << true;
        QTest::newRow("yesterday") << R"("2026-12-13 23:59:00")" << false;
        QTest::newRow("tomorrow") << R"("2026-12-15")" << false;
        // The slashed form names the right day but is not read as a date, so the order is not
        // listed. A missing date has the same result.
        QTest::newRow("day first with slashes") << R"("14/12/2026")" << false;
        QTest::newRow("missing") << "null" << false;
    }
    void dueToday() {
        QFETCH(QString, due);
        Json record = Json::object();
        // The column holds JSON text, so parsing it yields either a string or a real null for
        // due_date.
        record["due_date"] = Json::parse(due.toStdString());
        QTEST(isDueOn(CustomerItem::fromJson(record, QStringLiteral("prescriptions")), QDate(2026, 12, 14)), "listed");
    }

    void noticeText() {
        // The balance of 1500.9 must appear as 1500: the notice cuts the fraction off and does not
        // round up to 1501.
        const CustomerItem r = customerRow(R"({"name":"Ali","serial":"1024","balance":1500.9})");
        const QString text = pickupNotice(r, QStringLiteral("Our Shop"), QStringLiteral("PKR"));
        QCOMPARE(text, QStringLiteral("Dear *Ali*,\n\nYour order from *Our Shop* is ready for pickup today!\n\n"
                                      "*Serial No:* 1024\n*Remaining Balance:* 1500 PKR\n\n"
                                      "Please visit us to collect your items. Thank you!"));
        const QStringList lines = text.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 8);
        QVERIFY(lines[1].isEmpty() && lines[3].isEmpty() && lines[6].isEmpty());
    }

    // More pending orders than one page of 150: an old one due today is still found, once.
    void dueTodayPagesThroughEveryPendingOrder() {
        // The server outlives the single tests, so it is emptied first; orders left from an
        // earlier one could otherwise show up in the result.
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u1"));
        // Returns the HTTP status rather than checking it, so that each call can be compared with
        // 201 in the test function itself, where a failed check ends the test.
        auto add = [](const QString& collection, const Json& record) {
            return QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/") + collection,
                                                              std::nullopt, record)).status;
        };
        // The created_at of 2020 puts this order behind the 160 added next. Newest first it is
        // number 161 of the pending ones, beyond the first page of 150, so a fetch that stopped
        // after one page would miss it.
        QCOMPARE(add("prescriptions", Json{{"id", "old"}, {"user_id", "u1"}, {"status", "pending"},
                                           {"due_date", "2026-12-14 17:00:00"}, {"created_at", "2020-01-01T00:00:00.000Z"}}), 201);
        for (int i = 0; i < 160; ++i)
            QCOMPARE(add("prescriptions", Json{{"id", QStringLiteral("n%1").arg(i).toStdString()}, {"user_id", "u1"},
                                               {"status", "pending"}, {"due_date", "2026-12-20"}}), 201);
        // Due on the right day but already completed, so it must not be listed.
        QCOMPARE(add("prescriptions", Json{{"id", "done"}, {"user_id", "u1"}, {"status", "completed"},
                                           {"due_date", "2026-12-14"}}), 201);
        // Stored without a status and still expected in the result, as a repair job due that day.
        QCOMPARE(add("repairing", Json{{"id", "rep"}, {"user_id", "u1"}, {"due_date", "2026-12-14T11:00:00"}}), 201);
        const DueToday due = QCoro::waitFor(fetchDueToday(QStringLiteral("u1"), QDate(2026, 12, 14)));
        QVERIFY(due.error.isEmpty());
        QStringList ids;
        for (const auto& r : due.rows)
            ids << r.id;
        QCOMPARE(ids, (QStringList{"rep", "old"})); // newest first over both kinds
    }

    void exportRecordsReadBack() {
        // The stored discount of 1400 is the price after the reduction: 1400 less the advance of
        // 500 gives the balance of 900. The export writes 1400 under Discount unchanged. The
        // status "Delivered" and the number 1 for is_outsourced come out as "completed" and "Yes".
        Json glassesRecord = Json::parse(R"({"id":"o1","name":"Ali","serial":"1024","gender":"Female","age":41,
            "dob":"1985-03-05","contact_number":"0311","whatsapp_number":"0300","total_amount":1500,"discount":1400,
            "advance_amount":500,"balance":900,"status":"Delivered","fulfillment_mode":"Delivery",
            "delivery_address":"12 Mall Road","is_outsourced":1,"vendor_name":"Lab One","frame_details":"RB",
            "lens_details":"R: Blue\n---\nL: Blue","remarks":"rush","created_at":"2026-12-01T10:05:00.000",
            "due_date":"not a date"})");
        // The eye table is stored as JSON text here. Each of its entries becomes a column of its
        // own, and a null entry is written as "-".
        glassesRecord["eye_data"] = R"({"RIGHT EYE SPH":"-1.25","LEFT EYE SPH":null})";
        const CustomerItem glasses = CustomerItem::fromJson(glassesRecord, QStringLiteral("prescriptions"));
        // This eye_data is not JSON, so the text is kept whole in a single Eye Data column.
        const CustomerItem repair = customerRow(R"({"id":"r1","name":"B","serial":"R-1","balance":0,"eye_data":"loose text"})",
                                        "repairing");
        std::vector<Json> records{exportRecord(glasses, true), exportRecord(repair, true)};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("c.xlsx"));
        QVERIFY(ExcelExporter::writeWorkbook(records, path).ok());
        const Json rows = readXlsxRows(path);
        QVERIFY(rows.is_array());
        QCOMPARE(rows.size(), std::size_t(3));
        // The header joins the columns of both records: the two eye columns come from the first
        // and Eye Data from the second. A record without a given column reads back as null there.
        const Json header = Json::parse(R"(["Serial","Name","Gender","Age","DOB","Contact","WhatsApp","Total Amount",
            "Discount","Advance Paid","Balance","Status","Fulfillment Mode","Delivery Address","Outsourced","Vendor Name",
            "Frame Details","Lens Details","Remarks","Order Date","Delivery Due","Type","RIGHT EYE SPH","LEFT EYE SPH","Eye Data"])");
        QCOMPARE(rows[0], header);
        // Line breaks in the lens details turn into " | " so that the text stays on one line, and
        // the due date that cannot be read is exported as it stands.
        const Json first = Json::parse(R"(["1024","Ali","Female",41,"05 Mar 1985","0311","0300",1500,1400,500,900,
            "completed","Delivery","12 Mall Road","Yes","Lab One","RB","R: Blue | --- | L: Blue","rush",
            "01 Dec 2026 10:05 AM","not a date","Prescription","-1.25","-",null])");
        QCOMPARE(rows[1], first);
        // An empty text is no cell at all.
        const Json second = Json::parse(R"(["R-1","B","Male","-","-",null,null,0,0,0,0,"pending","Self-Collection","-","No",
            "-","-","-","-","-","-","Repairing",null,null,"loose text"])");
        // Missing details of the repair get fixed texts, such as Male, pending and
        // Self-Collection, or "-", and missing amounts become 0. The two contact cells are null.
        QCOMPARE(rows[2], second);
        QCOMPARE(exportFileName(QDateTime(QDate(2026, 3, 5), QTime(9, 7))), QStringLiteral("customers_export_2026_03_05_09_07"));
        // The Type column depends on the second argument, which is false here.
        QVERIFY(!exportRecord(glasses, false).contains("Type"));
    }

    // A repair job keeps its amounts as text: the export writes them as the numbers they are, so
    // that a spreadsheet sums them; what is no number stays as it is.
    void amountsKeptAsTextAreExportedAsNumbers() {
        // The advance has spaces around it on purpose: " 250.5 " must still become the number
        // 250.5, while the discount "-" is no number and stays text.
        const CustomerItem repair = customerRow(
            R"({"id":"r1","name":"B","serial":"7","age":"35","total_amount":"800","advance_amount":" 250.5 ","discount":"-",
                "balance":"549.5"})",
            "repairing");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.xlsx"));
        QVERIFY(ExcelExporter::writeWorkbook({exportRecord(repair, true)}, path).ok());
        const Json rows = readXlsxRows(path);
        QVERIFY(rows.is_array() && rows.size() == 2);
        // Looks the cell up by its header, so the test does not depend on the column order. An
        // unknown header yields the text "(no column)", which makes the comparison fail with a
        // readable value.
        const auto column = [&](const char* name) {
            for (std::size_t i = 0; i < rows[0].size(); ++i)
                if (rows[0][i] == name) return rows[1][i];
            return Json("(no column)");
        };
        QCOMPARE(column("Total Amount"), Json(800));
        QCOMPARE(column("Advance Paid"), Json(250.5));
        QCOMPARE(column("Balance"), Json(549.5));
        QCOMPARE(column("Age"), Json(35));
        QCOMPARE(column("Discount"), Json("-"));
        // The serial consists of digits too but is an identifier, so it must stay text, unlike the
        // age.
        QCOMPARE(column("Serial"), Json("7"));
    }
};

QRD_TEST_GUILESS_MAIN(TestCustomerActions)
#include "test_customer_actions.moc"
