// The stock and order records as plain values: lenient readers, writers' member order and number
// forms, and the date texts. Runs in Asia/Karachi (UTC+5, no daylight saving).
#include "core/date_format.h"
#include "core/localization.h"
#include "core/seams.h"
#include "models/contact_lens_item_cl.h"
#include "models/customer_item.h"
#include "models/frame_model.h"
#include "models/lens_model.h"
#include "models/owner_user_document.h"
#include "models/product_item.h"
#include "models/user_record.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/test_main.h"

#include <QtTest>

using jsontext::keysOf;
using jsontext::obj;

namespace {

// Stands for "no such member" in the data tables. It is not valid JSON, so it cannot be mistaken
// for a value that a row wants to test.
const QString kMissing = QStringLiteral("<missing>");

// A row whose members hold the JSON value `value` (or none of them when it is kMissing).
Json filledRow(const QStringList& keys, const QString& value) {
    Json j = Json::object();
    // An empty object, not members holding null: the readers are tested for both, and the tables
    // have separate rows for "null" and "missing".
    if (value == kMissing) return j;
    // The value is parsed as JSON, so a row writes 12 for a number and "12" with its own quotes
    // for a text. That difference is what many of the tables are about.
    const Json v = Json::parse(value.toStdString());
    for (const QString& k : keys) j[k.toStdString()] = v;
    return j;
}

// The JSON text of a JSON string holding `text`.
QString quoted(const char* text) { return QString::fromStdString(Json(std::string(text)).dump()); }
QString dump(const Json& j) { return json::dump(j); }

// The fake clock's "now" as the writers put it.
const QString kNow = QStringLiteral("2026-12-14T10:30:00.000");

} // namespace

// Most tests come in pairs: a _data table of JSON values, and a test that puts each value under
// one or more keys with filledRow, reads the row with a model's fromJson and checks the fields or
// the JSON written back. The written text is compared whole where member order and number form
// matter, as 90.0 and 90 are different texts. The models differ on purpose in how strict they are,
// so a rule proved for one does not hold for another. The fake clock gives dates that fall back to
// "now" a known value.
class TestRecords : public QObject {
    Q_OBJECT

private slots:
    // Runs before each data row. The reset has to come first, as it would otherwise take the new
    // clock away again. Tests that compare with kNow rely on the time a new FakeClock starts with.
    void init() {
        seams::resetAll();
        seams::setClock(std::make_unique<FakeClock>());
    }
    void cleanupTestCase() { seams::resetAll(); }

    // A UTC time is shifted by these 18000 seconds wherever a reader turns it into local time, as
    // in contactLensExpiry, where 05:00Z becomes 10:00. In another zone those rows would fail for
    // no fault of the reader, and this test tells why.
    void zoneIsFixed() {
        // The date expectations below assume the five-hour zone set for this test.
        QCOMPARE(QDateTime(QDate(2024, 1, 5), QTime(10, 0), Qt::LocalTime).offsetFromUtc(), 5 * 3600);
    }

    // --- ISO 8601 texts -------------------------------------------------------------------

    void isoDates_data() {
        // The writer puts three fraction digits, or six when the microseconds do not end in 000. A
        // time given with Z or an offset comes out in UTC with Z; a time given with neither stays
        // local and gets no mark.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("written"); // "" = unreadable
        QTest::newRow("date only") << "2024-01-05" << "2024-01-05T00:00:00.000";
        QTest::newRow("hours and minutes") << "2024-01-05T10:00" << "2024-01-05T10:00:00.000";
        QTest::newRow("blank for T") << "2024-01-05 10:00:00" << "2024-01-05T10:00:00.000";
        QTest::newRow("one fraction digit") << "2024-01-05T10:00:00.5" << "2024-01-05T10:00:00.500";
        QTest::newRow("microseconds kept") << "2024-01-05T10:00:00.123456" << "2024-01-05T10:00:00.123456";
        // Cut, not rounded: .1234567 would round to .123457, but .123456 is expected.
        QTest::newRow("seventh digit dropped") << "2024-01-05T10:00:00.1234567" << "2024-01-05T10:00:00.123456";
        QTest::newRow("zero microseconds not written") << "2024-01-05T10:00:00.123000" << "2024-01-05T10:00:00.123";
        QTest::newRow("Z stays UTC") << "2024-01-05T10:00:00Z" << "2024-01-05T10:00:00.000Z";
        QTest::newRow("one microsecond UTC") << "2024-01-05T10:00:00.000001Z" << "2024-01-05T10:00:00.000001Z";
        // The offset is taken off to reach UTC: 10:00 less 5:30 is 04:30. The offset itself is not
        // kept, so the writer can only put Z.
        QTest::newRow("offset to UTC") << "2024-01-05T10:00:00+05:30" << "2024-01-05T04:30:00.000Z";
        QTest::newRow("negative offset no colon") << "2024-01-05T01:00:00-0200" << "2024-01-05T03:00:00.000Z";
        // An offset may be hours alone. Taking off -2 hours adds two, so 23:00 becomes 25:00,
        // which is 01:00 on the next day.
        QTest::newRow("offset crosses midnight") << "2024-01-05T23:00:00-02" << "2024-01-06T01:00:00.000Z";
        // February 2024 has 29 days. The date is refused and not carried over to 1 March.
        QTest::newRow("no such day") << "2024-02-30" << "";
        QTest::newRow("T without time") << "2024-01-05T" << "";
        QTest::newRow("hour 25") << "2024-01-05T25:00:00" << "";
        QTest::newRow("day first") << "05/01/2024" << "";
        QTest::newRow("empty") << "" << "";
    }
    void isoDates() {
        QFETCH(QString, input);
        QFETCH(QString, written);
        const auto parsed = parseIsoDateTime(input);
        // A row without an expected text means the reader must give no value at all, neither a
        // default date nor "now".
        if (written.isEmpty()) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(toIsoString(*parsed), written);
        // The kind of time has to survive along with the digits: exactly the values written with Z
        // may say they are UTC.
        QCOMPARE(parsed->isUtc(), written.endsWith(QLatin1Char('Z')));
    }

    void lensDetailsDate() {
        // The day comes first, both parts padded to two digits. The second date, 5 March, would
        // show a swap of day and month, because "03-05-2024" is a valid date too.
        QCOMPARE(formatDate(QDateTime(QDate(2023, 12, 1), QTime(9, 0))), QStringLiteral("01-12-2023"));
        QCOMPARE(formatDate(QDateTime(QDate(2024, 3, 5), QTime(0, 0))), QStringLiteral("05-03-2024"));
        // A UTC time keeps its own day: 23:30 UTC is already the 2nd here, yet shows the 1st.
        QCOMPARE(formatDate(QDateTime(QDate(2023, 12, 1), QTime(23, 30), Qt::UTC)), QStringLiteral("01-12-2023"));
    }

    // The month's short name follows the language shown; the rest stays as written.
    void shortDate_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("text");
        QTest::newRow("5 March") << "en" << QDate(2024, 3, 5) << "05 Mar 2024";
        QTest::newRow("9 December") << "en" << QDate(2025, 12, 9) << "09 Dec 2025";
        QTest::newRow("31 January") << "en" << QDate(2024, 1, 31) << "31 Jan 2024";
        // The day is padded to two digits but the year is written as it is, so 999 does not become
        // 0999.
        QTest::newRow("year without padding") << "en" << QDate(999, 7, 4) << "04 Jul 999";
        QTest::newRow("Arabic") << "ar" << QDate(2026, 12, 17) << QStringLiteral("17 ديسمبر 2026");
        QTest::newRow("Urdu") << "ur" << QDate(2026, 12, 17) << QStringLiteral("17 دسمبر 2026");
        // An invalid QDate gives an empty text, with no month name or stray blanks, also when the
        // language is not English.
        QTest::newRow("no date") << "ar" << QDate() << "";
    }
    void shortDate() {
        QFETCH(QString, language);
        QFETCH(QDate, date);
        QFETCH(QString, text);
        Localization::instance().setLanguage(language);
        const QString shown = formatShortDate(date);
        // Restored before the comparison: QCOMPARE returns on failure, and the tests that follow
        // would then run in the row's language.
        Localization::instance().setLanguage(QStringLiteral("en"));
        QCOMPARE(shown, text);
    }

    // --- LensModel ------------------------------------------------------------------------

    void lensWholeNumbers_data() {
        // A JSON number is cut toward zero, while a text must be a whole number once its blanks
        // are trimmed. What cannot be read gives 0 and never stops the row.
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << "12" << qint64(12);
        QTest::newRow("text") << R"("12")" << qint64(12);
        QTest::newRow("text with sign and blanks") << R"(" +7 ")" << qint64(7);
        QTest::newRow("real cut") << "12.9" << qint64(12);
        // Cutting toward zero gives -3; rounding or taking the floor would both give -4.
        QTest::newRow("negative real toward zero") << "-3.7" << qint64(-3);
        QTest::newRow("real 3.0") << "3.0" << qint64(3);
        // The text "12.5" gives 0, although the number 12.9 above is cut to 12. The cut applies to
        // JSON numbers only.
        QTest::newRow("fraction text") << R"("12.5")" << qint64(0);
        QTest::newRow("word") << R"("abc")" << qint64(0);
        // A flag is not a number here: true does not count as 1.
        QTest::newRow("flag") << "true" << qint64(0);
        QTest::newRow("null") << "null" << qint64(0);
        QTest::newRow("list") << "[1]" << qint64(0);
        QTest::newRow("missing") << kMissing << qint64(0);
    }
    void lensWholeNumbers() {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        const LensModel m = LensModel::fromJson(filledRow({"quantity", "sold"}, value));
        QCOMPARE(m.quantity, expected);
        QCOMPARE(m.sold, expected);
    }

    // These five fields are optional, so a value that cannot be read leaves the field unset where
    // a count would become 0. A lens without a price can thus be told from one priced at 0.
    // Integers, reals and number texts with blanks around them are all accepted.
    void lensOptionalReals_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("expected");
        QTest::newRow("text 90") << R"("90")" << true << 90.0;
        QTest::newRow("text with blanks") << R"(" 7.5 ")" << true << 7.5;
        QTest::newRow("integer 45") << "45" << true << 45.0;
        QTest::newRow("real") << "-0.75" << true << -0.75;
        QTest::newRow("word") << R"("x")" << false << 0.0;
        QTest::newRow("empty text") << R"("")" << false << 0.0;
        QTest::newRow("flag") << "true" << false << 0.0;
        QTest::newRow("null") << "null" << false << 0.0;
        QTest::newRow("missing") << kMissing << false << 0.0;
    }
    void lensOptionalReals() {
        QFETCH(QString, value);
        QFETCH(bool, present);
        QFETCH(double, expected);
        const LensModel m =
            LensModel::fromJson(filledRow({"axis", "add_power", "diameter", "price", "purchase_price"}, value));
        for (const auto& v : {m.axis, m.addPower, m.diameter, m.price, m.purchasePrice}) {
            QCOMPARE(v.has_value(), present);
            // Only a present value may be read; for the others the expected 0.0 is just a filler
            // in the table.
            if (present) QCOMPARE(*v, expected);
        }
    }

    // Coatings arrive as a JSON list, as the text of a JSON list, or as a text with commas.
    // Anything else gives an empty list, including a single word without a comma such as "AR".
    void lensCoatings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("list with a number") << R"(["AR",5])" << QStringList{"AR", "5"};
        // quoted() wraps the list in a JSON string, so the reader gets a text and has to parse it
        // a second time to find the two names.
        QTest::newRow("JSON list in a text") << quoted(R"(["AR","UV"])") << QStringList{"AR", "UV"};
        QTest::newRow("comma and blank") << R"("AR, UV")" << QStringList{"AR", "UV"};
        // The part after the last comma is kept even when nothing but a blank is in it, so "AR, "
        // gives two entries, the second one empty.
        QTest::newRow("empty piece kept") << R"("AR, ")" << QStringList{"AR", ""};
        // The text is valid JSON but not a list, so it is treated like any text with commas and
        // split at the one between the two members, which leaves two broken halves.
        QTest::newRow("JSON object text with commas") << quoted(R"({"a":1,"b":2})") << QStringList{R"({"a":1)", R"("b":2})"};
        QTest::newRow("empty text") << R"("")" << QStringList{};
        QTest::newRow("JSON null text") << R"("null")" << QStringList{};
        QTest::newRow("JSON number text") << R"("5")" << QStringList{};
        QTest::newRow("single word") << R"("AR")" << QStringList{};
        QTest::newRow("object") << R"({"a":1})" << QStringList{};
        QTest::newRow("null") << "null" << QStringList{};
        QTest::newRow("missing") << kMissing << QStringList{};
    }
    void lensCoatings() {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        QCOMPARE(LensModel::fromJson(filledRow({"coatings"}, value)).coatings, expected);
    }

    // An empty row is still a full record. The writer leaves the id out when it is empty, sends
    // unset texts as "" and unset numbers as null, and puts the clock's time in both dates.
    void lensFromEmptyObject() {
        const LensModel m = LensModel::fromJson(Json::object());
        QCOMPARE(m.id, QString());
        QVERIFY(!m.brand && !m.supplierContact && !m.va && !m.axis && !m.price);
        QCOMPARE(toIsoString(m.createdAt), kNow);
        QCOMPARE(dump(m.toJson()),
                 QStringLiteral(R"({"user_id":"","barcode":"","sph":"","cyl":"","axis":null,"add_power":null,)"
                                R"("type":"","coatings":[],"quantity":0,"sold":0,"supplier":"","brand":"",)"
                                R"("diameter":null,"price":null,"purchase_price":null,"supplier_contact":"","va":"",)"
                                R"("created_at":"2026-12-14T10:30:00.000","updated_at":"2026-12-14T10:30:00.000"})"));
        // Both records take their dates from the clock, so they are equal only because the fake
        // clock gives the same time twice.
        QCOMPARE(LensModel::empty().toJson(), m.toJson());
    }

    // Covers the accepted forms in one row: number texts become reals or counts, 3.0 sold becomes
    // 3, and the coatings text becomes a list. The first date stays local and the second keeps its
    // Z and microseconds. The unknown member "extra" is dropped.
    void lensRoundTrip() {
        const Json in = obj(
            R"({"id":"L1","user_id":"shop-1","barcode":"8900","sph":"-1.25","cyl":"-0.50","axis":"90","add_power":2,)"
            R"("type":"Single Vision","coatings":"AR, UV","quantity":"12","sold":3.0,"supplier":"Lab","brand":"Essilor",)"
            R"("diameter":65,"price":"1500","purchase_price":900.5,"supplier_contact":"0300","va":"6/6",)"
            R"("created_at":"2024-01-05 10:00:00","updated_at":"2024-01-05T05:00:00.123456Z","extra":1})");
        const LensModel m = LensModel::fromJson(in);
        QCOMPARE(dump(m.toJson()),
                 QStringLiteral(R"({"id":"L1","user_id":"shop-1","barcode":"8900","sph":"-1.25","cyl":"-0.50",)"
                                R"("axis":90.0,"add_power":2.0,"type":"Single Vision","coatings":["AR","UV"],)"
                                R"("quantity":12,"sold":3,"supplier":"Lab","brand":"Essilor","diameter":65.0,)"
                                R"("price":1500.0,"purchase_price":900.5,"supplier_contact":"0300","va":"6/6",)"
                                R"("created_at":"2024-01-05T10:00:00.000","updated_at":"2024-01-05T05:00:00.123456Z"})"));
        // Written and read again, the record is the same value.
        QCOMPARE(LensModel::fromJson(m.toJson()), m);
    }

    void lensIdAndOddValues() {
        // An id passed beside the row wins over the row's own. Without one, the row's id is used,
        // and a number such as 7 becomes the text "7".
        QCOMPARE(LensModel::fromJson(obj(R"({"id":"L1"})"), QStringLiteral("given")).id, QStringLiteral("given"));
        QCOMPARE(LensModel::fromJson(obj(R"({"id":7,"sph":-1.5,"brand":5})")).id, QStringLiteral("7"));
        const LensModel m = LensModel::fromJson(obj(R"({"sph":-1.5,"brand":5,"created_at":20240105})"));
        // Text fields take numbers too and keep them as their JSON text, so -1.5 does not turn
        // into "-1.50".
        QCOMPARE(m.sph, QStringLiteral("-1.5"));
        QCOMPARE(*m.brand, QStringLiteral("5"));
        // A date that is not a text does not stop the row: it reads as now.
        QCOMPARE(toIsoString(m.createdAt), kNow);
        // An empty brand is sent as "" like a missing one.
        LensModel e = LensModel::empty();
        e.id = QStringLiteral("x");
        // With an id the writer puts it first; the record read from an empty object above has
        // none, and there user_id comes first.
        QCOMPARE(keysOf(e.toJson()).first(), QStringLiteral("id"));
    }

    // Powers are stored as text. One that already has a sign is shown as typed, a plain number
    // gets a plus and two decimals, and a text that is not a number is shown unchanged.
    void powerDisplay_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("negative") << "-2.25" << "-2.25";
        // "+1" is not padded to "+1.00", because the sign marks it as already written the way the
        // user wants it shown.
        QTest::newRow("plus kept as typed") << "+1" << "+1";
        QTest::newRow("positive without sign") << "2" << "+2.00";
        QTest::newRow("one decimal") << "1.5" << "+1.50";
        // Zero counts as positive for the sign, so it is shown with a plus.
        QTest::newRow("zero") << "0" << "+0.00";
        QTest::newRow("word") << "plano" << "plano";
        QTest::newRow("empty") << "" << "";
    }
    void powerDisplay() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        LensModel m = LensModel::empty();
        m.sph = stored;
        m.cyl = stored;
        QCOMPARE(m.sphDisplay(), shown);
        QCOMPARE(m.cylDisplay(), shown);
    }

    // The addition is a number and not a text like sph and cyl, so it is always formatted with a
    // sign and two decimals. An unset value shows nothing, while a stored 0.0 shows "+0.00"; the
    // two must stay apart.
    void addDisplay() {
        LensModel m = LensModel::empty();
        QCOMPARE(m.addDisplay(), QString());
        m.addPower = 0.0;
        QCOMPARE(m.addDisplay(), QStringLiteral("+0.00"));
        m.addPower = 2.25;
        QCOMPARE(m.addDisplay(), QStringLiteral("+2.25"));
        m.addPower = -0.75;
        QCOMPARE(m.addDisplay(), QStringLiteral("-0.75"));
    }

    // --- FrameModel -----------------------------------------------------------------------

    void frameReals_data() {
        // Frame prices are plain numbers, not optional ones: what a lens would leave unset is 0.0
        // here. A missing price and a price of 0 therefore look the same afterwards.
        QTest::addColumn<QString>("value");
        QTest::addColumn<double>("expected");
        QTest::newRow("text 1500") << R"("1500")" << 1500.0;
        QTest::newRow("integer") << "1500" << 1500.0;
        QTest::newRow("real") << "99.5" << 99.5;
        QTest::newRow("not a number") << R"("abc")" << 0.0;
        QTest::newRow("null") << "null" << 0.0;
        QTest::newRow("missing") << kMissing << 0.0;
    }
    void frameReals() {
        QFETCH(QString, value);
        QFETCH(double, expected);
        const FrameModel f = FrameModel::fromJson(filledRow({"purchase_price", "selling_price", "total_revenue"}, value));
        QCOMPARE(f.purchasePrice, expected);
        QCOMPARE(f.sellingPrice, expected);
        QCOMPARE(f.totalRevenue, expected);
    }

    // The frame reads its dates from date_added and last_updated but writes them as created_at and
    // updated_at. A missing or unreadable date becomes the clock's time, so a frame always has
    // both.
    void frameDates_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("local row time") << R"("2024-01-05 10:00:00")" << "2024-01-05T10:00:00.000";
        QTest::newRow("UTC time keeps Z") << R"("2024-03-05T14:07:09.123Z")" << "2024-03-05T14:07:09.123Z";
        QTest::newRow("missing gives now") << kMissing << kNow;
        QTest::newRow("unreadable gives now") << R"("yesterday")" << kNow;
    }
    void frameDates() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        // The same value goes under both input keys, and each must come out under its own output
        // key.
        const Json out = FrameModel::fromJson(filledRow({"date_added", "last_updated"}, value)).toJson();
        QCOMPARE(QString::fromStdString(out["created_at"].get<std::string>()), written);
        QCOMPARE(QString::fromStdString(out["updated_at"].get<std::string>()), written);
    }

    // One row checks the member order, the number forms and the dates together. Prices given as
    // text or integer are written as reals, and the minimum stock of 2.9 is cut to 2. No
    // last_updated is given, so updated_at is the clock's time.
    void frameWriter() {
        // The backend's created_at/updated_at are not the frame's dates: only date_added and
        // last_updated are read.
        const Json in = obj(
            R"({"id":"F1","barcode":"123","user_id":"shop-1","brand":"Ray","model_number":"RB1","color":"Black",)"
            R"("size":"52","frame_type":"Full","shape":"Round","gender":"Unisex","purchase_price":"800",)"
            R"("selling_price":1500,"stock_quantity":"4","min_stock_level":2.9,"supplier_name":"S","supplier_contact":"C",)"
            R"("total_sold":1,"total_revenue":1500,"description":"D","created_at":"2020-01-01",)"
            R"("date_added":"2024-01-05 10:00:00"})");
        const FrameModel f = FrameModel::fromJson(in);
        QCOMPARE(dump(f.toJson()),
                 QStringLiteral(R"({"id":"F1","user_id":"shop-1","brand":"Ray","model_number":"RB1","barcode":"123",)"
                                R"("color":"Black","size":"52","frame_type":"Full","shape":"Round","gender":"Unisex",)"
                                R"("purchase_price":800.0,"selling_price":1500.0,"stock_quantity":4,"min_stock_level":2,)"
                                R"("supplier_name":"S","supplier_contact":"C","description":"D","total_sold":1,)"
                                R"("total_revenue":1500.0,"created_at":"2024-01-05T10:00:00.000",)"
                                R"("updated_at":"2026-12-14T10:30:00.000"})"));

        const PreciseDateTime later(QDateTime(QDate(2025, 2, 1), QTime(8, 0)));
        // copyWith may change the stock and the update time and nothing else.
        const FrameModel g = f.copyWith(9, later);
        QCOMPARE(g.stockQuantity, qint64(9));
        QCOMPARE(g.lastUpdated, later);
        // Putting the two old values back and comparing the whole record proves that every other
        // field was copied, without naming them one by one.
        FrameModel back = g;
        back.stockQuantity = f.stockQuantity;
        back.lastUpdated = f.lastUpdated;
        QCOMPARE(back, f);

        const Json empty = FrameModel::empty().toJson();
        // The full record above has 21 members, id included. An empty frame has as many, so its
        // empty id is written too, where an empty lens leaves it out.
        QCOMPARE(empty.size(), size_t(21));
        QCOMPARE(dump(empty["purchase_price"]), QStringLiteral("0.0"));
        QCOMPARE(dump(empty["stock_quantity"]), QStringLiteral("0"));
    }

    // A frame's name with its given details in brackets: a detail not given leaves no gap,
    // none given leaves no brackets.
    void frameNameWithDetails_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("both") << "Black" << "52-18/140" << "Ray-Ban RB2140 (Black, 52-18/140)";
        QTest::newRow("no colour") << "" << "52-18/140" << "Ray-Ban RB2140 (52-18/140)";
        // Blanks count as not given, so no "(  , 52-18/140)" appears.
        QTest::newRow("blank colour") << "  " << "52-18/140" << "Ray-Ban RB2140 (52-18/140)";
        QTest::newRow("no size") << "Black" << "" << "Ray-Ban RB2140 (Black)";
        QTest::newRow("neither") << "" << "" << "Ray-Ban RB2140";
    }
    void frameNameWithDetails() {
        QFETCH(QString, color);
        QFETCH(QString, size);
        QFETCH(QString, text);
        FrameModel f = FrameModel::empty();
        f.brand = QStringLiteral("Ray-Ban");
        f.modelNumber = QStringLiteral("RB2140");
        QCOMPARE(f.nameWith({color, size}), text);
    }

    // --- ContactLensItemCL ----------------------------------------------------------------

    void contactLensCounts_data() {
        // Stricter than the lens counts: only a JSON integer or a whole-number text is taken.
        // LensModel reads 3.0 as 3 and cuts 12.9 to 12, but here a real gives 0 even when it has
        // no fraction. Negative counts pass through unchanged.
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << "3" << qint64(3);
        QTest::newRow("text") << R"("3")" << qint64(3);
        QTest::newRow("negative") << "-2" << qint64(-2);
        QTest::newRow("real 3.0 is not whole") << "3.0" << qint64(0);
        QTest::newRow("real 2.5") << "2.5" << qint64(0);
        QTest::newRow("fraction text") << R"("3.5")" << qint64(0);
        QTest::newRow("flag") << "true" << qint64(0);
        QTest::newRow("missing") << kMissing << qint64(0);
    }
    void contactLensCounts() {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        const auto c = ContactLensItemCL::fromJson(filledRow({"quantity", "lenses_per_box", "boxes_per_pack"}, value));
        QCOMPARE(c.quantity, expected);
        QCOMPARE(c.lensesPerBox, expected);
        QCOMPARE(c.boxesPerPack, expected);
    }

    // All six measures are kept as text, axis and diameter included, which LensModel holds as
    // numbers. A number becomes its JSON text, so -2.5 goes out as "-2.5" in quotes. Null and
    // missing both go out as null, not as "".
    void contactLensTextForms_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written"); // JSON text of what the writer sends
        QTest::newRow("number -2.5") << "-2.5" << R"("-2.5")";
        QTest::newRow("number 8.6") << "8.6" << R"("8.6")";
        QTest::newRow("integer") << "14" << R"("14")";
        QTest::newRow("text kept") << R"("+1.00")" << R"("+1.00")";
        QTest::newRow("null") << "null" << "null";
        QTest::newRow("missing") << kMissing << "null";
    }
    void contactLensTextForms() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        const QStringList keys{"sph", "cyl", "axis", "base_curve", "diameter", "add_power"};
        const Json out = ContactLensItemCL::fromJson(filledRow(keys, value)).toJson();
        for (const QString& k : keys) QCOMPARE(dump(out[k.toStdString()]), written);
    }

    // Here times are turned into local time and written without Z, unlike in the lens and frame
    // records. A value that cannot be read gives null and does not fall back to the clock: a
    // made-up expiry date would look like a real one.
    void contactLensExpiry_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("local time with blank") << R"("2025-06-30 10:00:00")" << R"("2025-06-30T10:00:00.000")";
        // 05:00 UTC plus the five hours of the test's zone is 10:00 local time.
        QTest::newRow("UTC instant in local time") << R"("2025-06-30T05:00:00.000Z")" << R"("2025-06-30T10:00:00.000")";
        QTest::newRow("date only") << R"("2025-06-30")" << R"("2025-06-30T00:00:00.000")";
        QTest::newRow("empty text") << R"("")" << "null";
        QTest::newRow("unreadable") << R"("June")" << "null";
        // A number is not taken for a date, even when its digits look like year, month and day.
        QTest::newRow("number") << "20250630" << "null";
        QTest::newRow("missing") << kMissing << "null";
    }
    void contactLensExpiry() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        const auto c = ContactLensItemCL::fromJson(filledRow({"expiry_date", "created_at"}, value));
        QCOMPARE(dump(c.toJson()["expiry_date"]), written);
        // created_at follows the same rule. The writer does not send it, so it has to be checked
        // on the record itself.
        QCOMPARE(c.createdAt.has_value(), written != QLatin1String("null"));
    }

    void contactLensCoatings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("list of two") << R"(["AR","UV"])" << QStringList{"AR", "UV"};
        // Only a real JSON list counts here. LensModel would parse this text and split the one in
        // the next row; this reader gives an empty list for both.
        QTest::newRow("JSON list text") << quoted(R"(["AR"])") << QStringList{};
        QTest::newRow("plain text") << R"("AR, UV")" << QStringList{};
        QTest::newRow("missing") << kMissing << QStringList{};
    }
    void contactLensCoatings() {
        QFETCH(QString, value);
        QFETCH(QStringList, expected);
        QCOMPARE(ContactLensItemCL::fromJson(filledRow({"coatings"}, value)).coatings, expected);
    }

    // The two dates are read into the record but are not among the members written. The key list
    // is compared in order, so moving a member in the writer fails the test just as dropping one
    // does.
    void contactLensWriter() {
        const auto c = ContactLensItemCL::fromJson(obj(
            R"({"id":"C1","user_id":"shop-1","brand":"Acuvue","barcode":"77","lens_type":"Daily","price":"1200",)"
            R"("purchase_price":800,"quantity":5,"created_at":"2024-01-01","updated_at":"2024-01-02",)"
            R"("lenses_per_box":30,"boxes_per_pack":2,"coatings":["UV"]})"));
        QVERIFY(c.createdAt && c.updatedAt);
        const Json out = c.toJson();
        QCOMPARE(keysOf(out),
                 QStringList({"id", "user_id", "brand", "barcode", "lens_type", "lens_design", "material", "sph", "cyl",
                              "axis", "base_curve", "diameter", "add_power", "quantity", "price", "purchase_price",
                              "supplier", "supplier_contact", "storage_location", "visual_acuity", "expiry_date",
                              "brand_segment", "color", "water_content", "oxygen_permeability", "eye_side", "coatings",
                              "internal_notes", "lenses_per_box", "boxes_per_pack"}));
        QCOMPARE(dump(out["price"]), QStringLiteral("1200.0"));
        QCOMPARE(dump(out["purchase_price"]), QStringLiteral("800.0"));
        // Missing water content and permeability read as 0 and go out as reals.
        QCOMPARE(dump(out["water_content"]), QStringLiteral("0.0"));
        QCOMPARE(dump(out["oxygen_permeability"]), QStringLiteral("0.0"));
        // Unset texts do not all go out alike: the lens design is sent as null, but the supplier
        // as "".
        QCOMPARE(dump(out["lens_design"]), QStringLiteral("null"));
        QCOMPARE(dump(out["supplier"]), QStringLiteral(R"("")"));
        QCOMPARE(dump(out["coatings"]), QStringLiteral(R"(["UV"])"));
    }

    // --- ProductItem ----------------------------------------------------------------------

    void productQuantity_data() {
        // The number 4.7 is cut to 4, yet the text "4.7" gives 0: as with the lens counts, a text
        // must be a whole number.
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("real 4.7") << "4.7" << qint64(4);
        QTest::newRow("text 4.7") << R"("4.7")" << qint64(0);
        QTest::newRow("text 4") << R"("4")" << qint64(4);
        QTest::newRow("missing") << kMissing << qint64(0);
    }
    void productQuantity() {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        QCOMPARE(ProductItem::fromJson(filledRow({"quantity"}, value)).quantity, expected);
    }

    // A product's date keeps its Z, as a frame's does, but a missing or unreadable one stays null
    // where a frame would take the clock's time.
    void productDates_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("UTC keeps Z") << R"("2024-05-01T10:15:00.000Z")" << R"("2024-05-01T10:15:00.000Z")";
        QTest::newRow("blank for T") << R"("2024-05-01 10:15:00")" << R"("2024-05-01T10:15:00.000")";
        QTest::newRow("unreadable") << R"("May")" << "null";
        QTest::newRow("number") << "5" << "null";
        QTest::newRow("missing") << kMissing << "null";
    }
    void productDates() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        const Json out = ProductItem::fromJson(filledRow({"created_at", "updated_at"}, value)).toJson();
        QCOMPARE(dump(out["created_at"]), written);
        QCOMPARE(dump(out["updated_at"]), written);
    }

    // The number 9 becomes the id "9", and missing texts go out as "". The lower-case members are
    // taken from the row and not worked out: the brand is "X", yet brand_lower stays empty because
    // the row has none.
    void productWriter() {
        const auto p = ProductItem::fromJson(obj(
            R"({"id":9,"user_id":"shop-1","name":"Drops","brand":"X","barcode":"1","purchase_price":"50",)"
            R"("selling_price":75.5,"quantity":"3","name_lower":"drops","category":"Kids"})"));
        // The category is kept beside the record (an edit sends it back), not written with it.
        QCOMPARE(p.category, QStringLiteral("Kids"));
        QCOMPARE(dump(p.toJson()),
                 QStringLiteral(R"({"id":"9","user_id":"shop-1","name":"Drops","brand":"X","barcode":"1",)"
                                R"("purchase_price":50.0,"selling_price":75.5,"quantity":3,"description":"",)"
                                R"("supplier":"","supplier_contact":"","created_at":null,"updated_at":null,)"
                                R"("name_lower":"drops","brand_lower":"","supplier_lower":""})"));
    }

    // --- CustomerItem ---------------------------------------------------------------------

    void orderStatus_data() {
        // The status is trimmed and put in lower case, then known spellings are mapped to one
        // word: done, deliver and delivered all mean completed. The keys are tried in turn, and
        // the first one that is not null decides.
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<QString>("status");
        QTest::newRow("Completed") << R"({"status":"Completed"})" << "completed";
        QTest::newRow("done") << R"({"status":"done"})" << "completed";
        QTest::newRow("deliver") << R"({"status":"deliver"})" << "completed";
        QTest::newRow("PENDING with blanks") << R"({"status":"  PENDING "})" << "pending";
        // Underscores and blanks between the words make no difference for the known spellings;
        // this row and the next both give ready.
        QTest::newRow("Ready_For_Pickup") << R"({"status":"Ready_For_Pickup"})" << "ready";
        QTest::newRow("ready for pickup") << R"({"status":"ready for pickup"})" << "ready";
        QTest::newRow("canceled") << R"({"status":"Canceled"})" << "cancelled";
        // An unknown status is not replaced by a default. It is only put in lower case and keeps
        // its underscore.
        QTest::newRow("outside the table") << R"({"status":"In_Lab"})" << "in_lab";
        QTest::newRow("null falls to order_status") << R"({"status":null,"order_status":"Delivered"})" << "completed";
        QTest::newRow("fulfillment") << R"({"fulfillment_status":"done"})" << "completed";
        QTest::newRow("delivery") << R"({"delivery_status":"canceled"})" << "cancelled";
        // An empty text counts as given, so the search stops at status and "done" in order_status
        // is not used. The result is pending, the same as when no key is there. Only null passes
        // on to the next key.
        QTest::newRow("empty text") << R"({"status":"","order_status":"done"})" << "pending";
        QTest::newRow("none of the keys") << R"({})" << "pending";
    }
    void orderStatus() {
        QFETCH(QString, rowText);
        QFETCH(QString, status);
        const Json in = Json::parse(rowText.toStdString());
        QCOMPARE(CustomerItem::fromJson(in, QStringLiteral("prescriptions")).status, status);
    }

    void orderCreatedAt_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        // The Z is dropped and the digits stay, so 10:15 UTC reads as 10:15 local time. Turned
        // into local time it would be 15:15.
        QTest::newRow("UTC digits kept as local") << R"("2024-05-01T10:15:00.000Z")" << R"("2024-05-01T10:15:00.000")";
        QTest::newRow("blank for T") << R"("2024-05-01 10:15:00")" << R"("2024-05-01T10:15:00.000")";
        // With an offset in figures the time is converted: 10:15 at +05:00 is 05:15 UTC, which is
        // 10:15 in the test's zone. The digits come out the same only because the two offsets are
        // equal.
        QTest::newRow("offset is an instant") << R"("2024-05-01T10:15:00+05:00")" << R"("2024-05-01T10:15:00.000")";
        QTest::newRow("unreadable") << R"("soon")" << "null";
        QTest::newRow("null") << "null" << "null";
        QTest::newRow("missing") << kMissing << "null";
    }
    void orderCreatedAt() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        const auto c = CustomerItem::fromJson(filledRow({"created_at"}, value), QStringLiteral("repairing"));
        QCOMPARE(dump(c.toJson()["createdAt"]), written);
        // Whatever form the row had, the record holds a local time, so code that compares order
        // dates does not meet a mix of UTC and local values.
        if (c.createdAt) QVERIFY(!c.createdAt->isUtc());
    }

    // The age is written as a number, also when it came as text. It must be whole: 25.5 gives null
    // and is not cut to 25 as a lens count would be.
    void orderAge_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("number") << "40" << "40";
        QTest::newRow("text") << R"("40")" << "40";
        QTest::newRow("word") << R"("forty")" << "null";
        QTest::newRow("fraction") << "25.5" << "null";
        QTest::newRow("missing") << kMissing << "null";
    }
    void orderAge() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        QCOMPARE(dump(CustomerItem::fromJson(filledRow({"age"}, value), QStringLiteral("prescriptions")).toJson()["age"]),
                 written);
    }

    void orderRowWriterAndCopy() {
        Json in = obj(R"({"id":"P1","name":"Ali","contact_number":"0300","whatsapp_number":"0301",)"
                              R"("serial":"OF-1","status":"Pending","discount":"1500.50","balance":null,)"
                              R"("total_amount":2000,"eye_data":"","age":"33"})");
        // The eye data is assigned as a string, so the member holds JSON text and not an object.
        // The record must keep that text as it is, which the check of eyeData confirms.
        in["eye_data"] = R"({"RIGHT EYE SPH":"-1.00"})";
        const CustomerItem c = CustomerItem::fromJson(in, QStringLiteral("prescriptions"));
        // Amounts given as text are read as numbers, and a null balance becomes 0.0.
        QCOMPARE(c.discount, 1500.5);
        QCOMPARE(c.balance, 0.0);
        QCOMPARE(*c.eyeData, QStringLiteral(R"({"RIGHT EYE SPH":"-1.00"})"));
        const Json out = c.toJson();
        // The row is read with snake_case keys but written with camelCase ones, and total_amount
        // goes out as totalAmountPaid. The eye data has no member of its own in the output; it is
        // reached through raw, which holds the whole row as received.
        QCOMPARE(keysOf(out), QStringList({"id", "name", "age", "whatsappNumber", "contactNumber", "serial", "status",
                                           "type", "discount", "balance", "createdAt", "totalAmountPaid", "raw"}));
        QCOMPARE(dump(out["balance"]), QStringLiteral("0.0"));
        QCOMPARE(dump(out["totalAmountPaid"]), QStringLiteral("2000.0"));
        QCOMPARE(out["raw"], in);

        const CustomerItem done = c.copyWith(QStringLiteral("completed"), 0);
        QCOMPARE(done.status, QStringLiteral("completed"));
        QCOMPARE(done.balance, 0.0);
        // Comparing the pointers shows that both orders use the same row object. A change made
        // through one would show in the other, so the row has to be treated as read-only.
        QCOMPARE(done.raw.get(), c.raw.get()); // shared, not copied
        QCOMPARE(done.discount, c.discount);
        QCOMPARE(done.age, c.age);
        QCOMPARE(done.serial, c.serial);
        QCOMPARE(done.type, c.type);
    }

    // --- UserRecord and the owner document ------------------------------------------------

    void userOwnerLink_data() {
        // The owner's id can stand under several keys, tried in a fixed order with branch_id ahead
        // of parentId and parent_id. In the first row both o1 and o2 are given, and o1 wins.
        QTest::addColumn<QString>("rowText");
        QTest::addColumn<QString>("link"); // "<none>" when absent
        QTest::newRow("branch_id") << R"({"branch_id":"o1","parentId":"o2"})" << "o1";
        // Both a JSON null and the text "null" are passed over, so the search gets to parent_id.
        QTest::newRow("null and \"null\" skipped") << R"({"branch_id":null,"branchId":"null","parent_id":"o3"})" << "o3";
        QTest::newRow("last choice") << R"({"ownerId":"o6"})" << "o6";
        QTest::newRow("number as text") << R"({"owner_id":42})" << "42";
        // An empty text ends the search like any other value, and the link is then present but
        // empty. Callers have to tell that from no link at all.
        QTest::newRow("empty counts as present") << R"({"branch_id":"","parentId":"o2"})" << "";
        QTest::newRow("none") << R"({"account_type":"staff"})" << "<none>";
    }
    void userOwnerLink() {
        QFETCH(QString, rowText);
        QFETCH(QString, link);
        const UserRecord r = UserRecord::fromJson(Json::parse(rowText.toStdString()));
        QCOMPARE(r.ownerLink.value_or(QStringLiteral("<none>")), link);
    }

    void userRecordMembers() {
        // When a row has both spellings, the snake_case one wins: "Sara" over "Old", and "2" over
        // "1". The subscription is a text holding JSON here, made with quoted(), and the
        // permissions are taken from inside it.
        const UserRecord staff = UserRecord::fromJson(obj(
            R"({"id":"s1","account_type":"staff","shopName":"Old","shop_name":"Sara","shopContactNumber":"1",)"
            R"("shop_contact":"2","subscription":)" +
            quoted(R"({"permissions":{"POS":true},"joiningDate":"2024-01-01"})").toStdString() + "}"));
        QCOMPARE(*staff.accountType, QStringLiteral("staff"));
        QCOMPARE(*staff.shopName, QStringLiteral("Sara"));
        QCOMPARE(*staff.shopContactNumber, QStringLiteral("2"));
        QVERIFY(!staff.shopAddress);
        QCOMPARE(dump(*staff.permissions), QStringLiteral(R"({"POS":true})"));

        // The subscription may also be a plain object. The permissions are passed on as they
        // stand, so the text "TRUE" does not become a flag here.
        const UserRecord asObject = UserRecord::fromJson(obj(R"({"subscription":{"permissions":{"POS":"TRUE"}}})"));
        QCOMPARE(dump(*asObject.permissions), QStringLiteral(R"({"POS":"TRUE"})"));
        // A subscription without permissions, or one that is not JSON at all, leaves them unset
        // and does not throw.
        QVERIFY(!UserRecord::fromJson(obj(R"({"subscription":"{}"})")).permissions);
        QVERIFY(!UserRecord::fromJson(obj(R"({"subscription":"not json"})")).permissions);

        // A missing record (the backend's 200 answer without a role) has no account_type.
        QVERIFY(!UserRecord::fromJson(obj(R"({"success":false,"message":"User not found"})")).accountType);

        // With true as first argument the body also carries the id and the account type; with
        // false, below, both are left out and the empty texts are still sent.
        QCOMPARE(dump(UserRecord::ownerSignInBody(true, "u1", "a@b.c", "Shop", "0300", "Road", "2024-01-05T10:00:00.000")),
                 QStringLiteral(R"({"id":"u1","email":"a@b.c","shopName":"Shop","shopContactNumber":"0300",)"
                                R"("shopAddress":"Road","lastSignedIn":"2024-01-05T10:00:00.000","accountType":"owner"})"));
        QCOMPARE(keysOf(UserRecord::ownerSignInBody(false, "u1", "", "", "", "", "")),
                 QStringList({"email", "shopName", "shopContactNumber", "shopAddress", "lastSignedIn"}));
    }

    void ownerDocumentWrites() {
        // The blanks around each value are trimmed before it goes into the document.
        const OwnerDocumentWrite up = ownerdoc::signUp(" a@b.c ", " My Shop ", " 0300 ", " Road ");
        QCOMPARE(dump(up.fields), QStringLiteral(R"({"email":"a@b.c","role":"user","shopName":"My Shop",)"
                                                 R"("shopContactNumber":"0300","shopAddress":"Road"})"));
        // createdAt is not among the fields; it is named in a separate list, so the caller has to
        // handle both parts of the write.
        QCOMPARE(up.serverTimestamps, QStringList{"createdAt"});
        const OwnerDocumentWrite in = ownerdoc::signIn();
        QCOMPARE(dump(in.fields), QStringLiteral(R"({"version":1.1})"));
        QCOMPARE(in.serverTimestamps, QStringList{"lastSignedIn"});
        // Without a branch the member is still written, as null, and not left out.
        QCOMPARE(dump(ownerdoc::sessionSetUp("owner", std::nullopt).fields),
                 QStringLiteral(R"({"account_type":"owner","branch_id":null})"));

        // Both spellings of the shop name stay readable side by side, unlike in UserRecord, where
        // one replaces the other. A null account type reads as not set.
        const auto doc = OwnerUserDocument::fromJson(obj(R"({"shopName":"A","shop_name":"B","account_type":null})"));
        QCOMPARE(*doc.shopName(), QStringLiteral("A"));
        QCOMPARE(*doc.shopNameSnake(), QStringLiteral("B"));
        QVERIFY(!doc.accountType());
    }
};

QRD_TEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
