// The repair job record and what the repair screens compute from it without widgets: the body
// the form sends, dates, balance, size classes, the edit prefill, the receipt's dates, amounts and
// file name, and the reading of the figures answer.
#include "core/api_service.h"
#include "models/repair_order.h"
#include "services/repairing_service.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/test_main.h"

#include <QtTest>

using jsontext::keysOf;
using jsontext::obj;

using namespace repair;

namespace {
} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data feeds its rows
// to the slot of the same name, one run per row. Nothing is shared between the slots: each builds
// its own form fields, JSON records or answer and compares what the repair functions return. Where
// a result depends on the current day or time, the test passes in a fixed one, so the expected
// texts hold on whatever day the tests run.
class TestRepairOrder : public QObject {
    Q_OBJECT

private slots:
    // The same value goes out under several spellings, such as the phone number under three keys,
    // so a change to one field has to reach all its copies. The key list is compared in order, so
    // moving a member fails the test as surely as dropping one.
    void bodyHasFifteenTextMembersInOrder() {
        FormFields f;
        f.name = QStringLiteral("  Ali Raza ");
        f.whatsapp = QStringLiteral(" 03001234567 ");
        f.remarks = QStringLiteral(" hinge loose ");
        f.date = QStringLiteral("13/12/2026");
        f.dueDate = QStringLiteral("1/2/2027");
        const Json body = buildRepairOrder(QStringLiteral("owner-1"), f, QStringLiteral("42"));
        QCOMPARE(keysOf(body), (QStringList{"user_id", "name", "whatsapp_number", "whatsappNumber", "contact_number",
                                            "remarks", "serial", "total_amount", "totalAmount", "advance_amount",
                                            "advanceAmount", "balance", "date", "due_date", "dueDate"}));
        for (const auto& [k, v] : body.items()) QVERIFY2(v.is_string(), k.c_str());
        // Comparing the whole dump pins the values too: texts lose their outer blanks, empty
        // amounts stay as empty strings rather than null, and dates are read day first, so
        // 1/2/2027 becomes 2027-02-01.
        QCOMPARE(json::dump(body),
                 QStringLiteral(R"({"user_id":"owner-1","name":"Ali Raza","whatsapp_number":"03001234567",)"
                                R"("whatsappNumber":"03001234567","contact_number":"03001234567","remarks":"hinge loose",)"
                                R"("serial":"42","total_amount":"","totalAmount":"","advance_amount":"","advanceAmount":"",)"
                                R"("balance":"","date":"2026-12-13","due_date":"2027-02-01","dueDate":"2027-02-01"})"));
        // Amounts go out as typed, numbers or not.
        f.total = QStringLiteral(" 1,500 ");
        f.advance = QStringLiteral("abc");
        f.balance = QStringLiteral("-500");
        // Without an owner the user_id member stays in the body as null, so the rule that each
        // member is text holds only when an owner is given.
        const Json typed = buildRepairOrder(std::nullopt, f, QStringLiteral("N/A"));
        QVERIFY(typed["user_id"].is_null());
        QCOMPARE(json::text(typed, "totalAmount"), QStringLiteral("1,500"));
        QCOMPARE(json::text(typed, "advance_amount"), QStringLiteral("abc"));
        QCOMPARE(json::text(typed, "balance"), QStringLiteral("-500"));
    }

    // The expected 14/12/2026 is the day dates() passes in as today, so the rows that show it are
    // those whose input was refused.
    void dates_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        QTest::newRow("stored iso") << "2026-12-13" << "13/12/2026";
        QTest::newRow("shown form stays") << "13/12/2026" << "13/12/2026";
        QTest::newRow("dashed") << "13-12-2026" << "13/12/2026";
        QTest::newRow("month name") << "13 Dec 2026" << "14/12/2026";
        // The shape is right but February has no 30th, so the calendar is checked as well as the
        // pattern.
        QTest::newRow("no such day") << "2026-02-30" << "14/12/2026";
        // A time after the day makes normalizeDate fall back to today, whereas editDate accepts
        // such text.
        QTest::newRow("iso with time") << "2026-12-13T10:00:00" << "14/12/2026";
        QTest::newRow("arabic-indic digits") << QString::fromUtf8("٢٠٢٦-١٢-١٣") << "14/12/2026";
    }
    void dates() {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        const QString out = normalizeDate(input, QDate(2026, 12, 14));
        QCOMPARE(out, shown);
        // What the form shows goes out as the record's date.
        if (input == QLatin1String("2026-12-13")) QCOMPARE(formatToSqlDate(out), input);
    }

    void sqlDates_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("sql");
        QTest::newRow("form date") << "13/12/2026" << "2026-12-13";
        QTest::newRow("padded") << "1/2/2026" << "2026-02-01";
        // Only text with three parts between slashes is rearranged. Blank input gives an empty
        // string, and anything else comes back as it was.
        QTest::newRow("blank") << "   " << "";
        QTest::newRow("already sql") << "2026-12-13" << "2026-12-13";
        QTest::newRow("two parts") << "12/2026" << "12/2026";
    }
    void sqlDates() {
        QFETCH(QString, input);
        QFETCH(QString, sql);
        QCOMPARE(formatToSqlDate(input), sql);
        QCOMPARE(formatToSqlDate(std::nullopt), QString());
    }

    // The balance is total minus advance, rounded to a whole number; a side that can't be read as
    // a number counts as 0. So "abc" and "200" give 0 - 200 = -200.
    void balance_data() {
        QTest::addColumn<QString>("total");
        QTest::addColumn<QString>("advance");
        QTest::addColumn<QString>("balance");
        QTest::newRow("advance above total") << "1000" << "1500" << "-500";
        QTest::newRow("plain") << "1500" << "500" << "1000";
        QTest::newRow("total not a number") << "abc" << "200" << "-200";
        QTest::newRow("both unreadable") << "abc" << "" << "0";
        QTest::newRow("half up") << "1500.5" << "" << "1501";
        // 0 - 0.5 is -0.5, which rounds to -1 and not to 0: halves move away from zero on both
        // sides.
        QTest::newRow("half away from zero") << "0" << "0.5" << "-1";
        // -0.4 rounds to a floating-point negative zero, which must not be shown as "-0".
        QTest::newRow("no minus zero") << "0" << "0.4" << "0";
        QTest::newRow("blanks around") << " 100 " << " 150" << "-50";
        // Qt's number parsing accepts "inf", so a successful parse isn't enough: a value that
        // isn't finite has to count as 0 too.
        QTest::newRow("not finite") << "inf" << "10" << "-10";
    }
    void balance() {
        QFETCH(QString, total);
        QFETCH(QString, advance);
        QFETCH(QString, balance);
        QCOMPARE(calculateBalance(total, advance), balance);
    }

    void startDatesFromTheClock() {
        // Late on the last day of the year, the default delivery date of one day ahead has to
        // carry over into the next month and year.
        const QDateTime now(QDate(2026, 12, 31), QTime(23, 30));
        QCOMPARE(todayText(now), QStringLiteral("31/12/2026"));
        QCOMPARE(deliveryDefaultText(now), QStringLiteral("01/01/2027"));
    }

    void sizeClassesAndArrangement() {
        QCOMPARE(screenSizeFor(599), ScreenSize::Small);
        QCOMPARE(screenSizeFor(600), ScreenSize::Medium);
        QCOMPARE(screenSizeFor(1023), ScreenSize::Medium);
        QCOMPARE(screenSizeFor(1024), ScreenSize::Large);
        // The entry screen's bounds differ from the form's at the edges.
        QVERIFY(entryStacked(600));
        // At 600 the entry screen is still stacked although the form already counts as Medium.
        // Likewise the panel keeps 260 at 1024, where the form is already Large, and widens to 340
        // from 1025.
        QVERIFY(!entryStacked(601));
        QCOMPARE(entryPanelWidth(601), 260);
        QCOMPARE(entryPanelWidth(1024), 260);
        QCOMPARE(entryPanelWidth(1025), 340);
    }

    void editPrefill() {
        // The record mixes texts, numbers and a missing advance_amount. Numbers become the text
        // they have in JSON, so 250.0 keeps its point here, while a missing amount leaves the
        // field empty.
        const Json record = obj(R"({"id":"r9","name":"Sara","whatsapp_number":"0345","remarks":"","total_amount":1500,)"
                               R"("balance":250.0,"date":"2026-12-13T19:00:00.000Z","due_date":"yesterday","serial":17})");
        const FormInputs in = editInputs(QStringLiteral("r9"), record);
        QCOMPARE(in.name, QStringLiteral("Sara"));
        QCOMPARE(in.whatsapp, QStringLiteral("0345"));
        QCOMPARE(in.total, QStringLiteral("1500"));
        QCOMPARE(in.advance, QString());
        QCOMPARE(in.balance, QStringLiteral("250.0"));
        QCOMPARE(in.date, QStringLiteral("13/12/2026"));
        QCOMPARE(in.dueDate, QString()); // unreadable: the form starts from the clock
        QCOMPARE(in.serial, std::optional<QString>(QStringLiteral("17")));
        QVERIFY(in.isEdit);
        // A record without a serial gives no value at all, which callers can tell apart from an
        // empty serial.
        QVERIFY(!(editInputs(QStringLiteral("x"), Json::object()).serial).has_value());
        // A zoned time keeps the day it was written with.
        const Json zoned = Json("2026-12-13T01:00:00+05:00");
        // Converted to UTC this moment would be 20:00 on 12 December, so the day has to be taken
        // from the text as written, without a zone conversion.
        QCOMPARE(editDate(&zoned), QStringLiteral("13/12/2026"));
        // A JSON number is not read as a date even when its digits look like one, and a null
        // pointer gives the same empty text.
        const Json number = Json(20261213);
        QCOMPARE(editDate(&number), QString());
        QCOMPARE(editDate(nullptr), QString());
    }

    // receiptDate drops any time part and reverses the parts between dashes without checking that
    // they form a date, which is why "soon-ish-now" comes out as "now-ish-soon". Text without
    // dashes is left alone.
    void receiptDates_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("overdue");
        // The clock stands at 14/12/2026 10:30.
        QTest::newRow("due today") << "2026-12-14" << "14-12-2026" << true;
        QTest::newRow("due tomorrow") << "2026-12-15" << "15-12-2026" << false;
        QTest::newRow("long past") << "2026-12-13T00:00:00.000Z" << "13-12-2026" << true;
        QTest::newRow("date and time") << "2026-12-16 10:30:00" << "16-12-2026" << false;
        QTest::newRow("slashed text unchanged") << "13/12/2026" << "13/12/2026" << false;
        QTest::newRow("empty") << "" << "" << false;
        QTest::newRow("not a date") << "soon-ish-now" << "now-ish-soon" << false;
    }
    void receiptDates() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QFETCH(bool, overdue);
        QCOMPARE(receiptDate(stored), shown);
        // isOverdue is given the receipt's shown text, not the stored one, so it reads
        // day-month-year with dashes. Text it can't read that way, empty text included, is not
        // overdue.
        QCOMPARE(isOverdue(shown, QDateTime(QDate(2026, 12, 14), QTime(10, 30))), overdue);
    }
    // The limit is the midnight that begins the due day: one second before it the job is not
    // overdue, one second after it is. A job due today therefore already counts as overdue.
    void overdueFromTheStartOfTheDay() {
        QVERIFY(!isOverdue(QStringLiteral("14-12-2026"), QDateTime(QDate(2026, 12, 13), QTime(23, 59, 59))));
        QVERIFY(isOverdue(QStringLiteral("14-12-2026"), QDateTime(QDate(2026, 12, 14), QTime(0, 0, 1))));
    }

    // Unlike the edit form, the receipt drops the point from a whole number, so 500.0 reads "500
    // Rs". A null amount leaves just the blank and the symbol.
    void amountsWithTheSymbol() {
        const Json job = obj(R"({"total_amount":"1500","advance_amount":500.0,"balance":null})");
        QCOMPARE(amountCell(job, "total_amount", QStringLiteral("Rs")), QStringLiteral("1500 Rs"));
        QCOMPARE(amountCell(job, "advance_amount", QStringLiteral("Rs")), QStringLiteral("500 Rs"));
        QCOMPARE(amountCell(job, "balance", QStringLiteral("Rs")), QStringLiteral(" Rs"));
    }

    void fileNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << "Ali Raza" << "Ali Raza_receipt.pdf";
        QTest::newRow("reserved characters") << "a\\b/c:d*e?f\"g<h>i|j" << "a_b_c_d_e_f_g_h_i_j_receipt.pdf";
        // The trailing line break becomes an underscore instead of being trimmed, so replacement
        // has to come before trimming. That underscore and the one of the suffix make the double
        // one.
        QTest::newRow("control characters") << QStringLiteral("Ali\tRaza\n") << "Ali_Raza__receipt.pdf";
        QTest::newRow("leading dots and blanks") << "  .. .hidden " << "hidden_receipt.pdf";
        // Slashes turn into underscores first, giving ".._.._etc_passwd", and then the leading
        // dots go. The inner dots may stay, since no separator is left.
        QTest::newRow("path climbing") << "../../etc/passwd" << "_.._etc_passwd_receipt.pdf";
        // When trimming leaves nothing, "customer" stands in, as it does for a record with no name
        // member.
        QTest::newRow("nothing left") << " ... " << "customer_receipt.pdf";
        QTest::newRow("arabic") << QString::fromUtf8("علي رضا") << QString::fromUtf8("علي رضا_receipt.pdf");
    }
    void fileNames() {
        QFETCH(QString, name);
        QFETCH(QString, file);
        Json job = Json::object();
        job["name"] = name.toStdString();
        QCOMPARE(receiptFileName(job), file);
        QCOMPARE(receiptFileName(Json::object()), QStringLiteral("customer_receipt.pdf"));
    }

    void figuresTexts() {
        QCOMPARE(groupedAmount(1234567), QStringLiteral("1,234,567"));
        QCOMPARE(groupedAmount(0), QStringLiteral("0"));
        // Rounding comes before grouping: 999.5 becomes 1000 and only then gets its comma.
        QCOMPARE(groupedAmount(999.5), QStringLiteral("1,000"));
        QCOMPARE(groupedAmount(-1234.4), QStringLiteral("-1,234"));
        const QDate today(2026, 12, 14);
        const Json job = obj(R"({"date":"2026-12-13","due_date":"next week"})");
        QCOMPARE(recentDate(job, "date", today), QStringLiteral("13/12/26"));
        // A date that is present but unreadable shows today, while a missing member shows nothing.
        QCOMPARE(recentDate(job, "due_date", today), QStringLiteral("14/12/26"));
        QCOMPARE(recentDate(job, "missing", today), QString());
    }

    void statsAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("recent");
        QTest::addColumn<bool>("logged");
        QTest::newRow("numbers") << 200 << R"({"todayCount":3,"todayAmount":4500.5,"recent":[{"name":"A"},{"name":"B"}]})"
                                 << qint64(3) << 4500.5 << 2 << false;
        QTest::newRow("numeric texts") << 200 << R"({"todayCount":"7","todayAmount":"1200"})" << qint64(7) << 1200.0 << 0
                                       << false;
        // A count has to be a whole number in the JSON itself, so 5.0 reads as 0; an amount text
        // that isn't numeric also reads as 0.
        QTest::newRow("count with a point") << 200 << R"({"todayCount":5.0,"todayAmount":"x"})" << qint64(0) << 0.0 << 0
                                            << false;
        QTest::newRow("201 like 200") << 201 << R"({"todayCount":2,"todayAmount":10,"recent":[]})" << qint64(2) << 10.0 << 0
                                      << false;
        QTest::newRow("other status") << 202 << R"({"todayCount":2,"todayAmount":10})" << qint64(0) << 0.0 << 0 << false;
        // A recent member of the wrong type discards the entire answer, so the valid count and
        // amount are zeroed as well. Of these rows it is the only one that logs an error; a
        // missing recent is simply an empty list.
        QTest::newRow("recent not a list") << 200 << R"({"todayCount":2,"todayAmount":10,"recent":{"a":1}})" << qint64(0)
                                           << 0.0 << 0 << true;
        QTest::newRow("body not an object") << 200 << R"([1,2])" << qint64(0) << 0.0 << 0 << false;
        // The offline answer has status 200 but none of the expected members, so it yields zeros
        // quietly.
        QTest::newRow("offline answer") << 200 << R"({"data":[],"success":true,"offline":true})" << qint64(0) << 0.0 << 0
                                        << false;
    }
    void statsAnswers() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(qint64, count);
        QFETCH(double, amount);
        QFETCH(int, recent);
        QFETCH(bool, logged);
        ApiResponse r;
        r.status = status;
        r.data = Json::parse(body.toStdString());
        // The capture has to exist before readStats runs, or the logged line would be missed.
        LogCapture log;
        const Stats s = RepairingService::readStats(r);
        QCOMPARE(s.todayCount, count);
        QCOMPARE(s.todayAmount, amount);
        QCOMPARE(int(s.recent.size()), recent);
        QCOMPARE(log.containsPrefix(QStringLiteral("Stats Panel API Error: ")), logged);
    }
};

// The class declares Q_OBJECT inside a .cpp file, so its moc file must be included here, after the
// class, for the meta-object code to be built.
QRD_TEST_GUILESS_MAIN(TestRepairOrder)
#include "test_repair_order.moc"
