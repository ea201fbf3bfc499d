// What the sales screen computes without widgets: queries, table cells, figures, the expense's
// amount, the export's rows and names, and the statement's totals.
#include "core/localization.h"
#include "services/sales_desk.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QtTest>

using namespace salesdesk;

namespace {
// Every single quote becomes a double one, so the text given cannot hold an apostrophe. It goes
// through UTF-8 both ways, which keeps non-Latin text whole.
Json js(const char* text) { return Json::parse(QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')).toStdString()); }
}

// Calls the sales screen's functions with fixed texts, dates and a fixed "today", so no result
// depends on the clock. The one thing the tests share is the language, set to English once at the
// start; a test that changes it has to put it back, since later ones compare English titles.
class TestSalesDesk : public QObject {
    Q_OBJECT
private slots:
    // The assets variable is set before defaultTablesDir() is called, so it is already in place
    // when the tables are looked for. A failure here stops the whole class from running.
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }

    // Each row names one control and gives the whole query expected after it is used, so a control
    // that disturbs another field fails too. The "opening" row holds the defaults.
    void queryPerControl_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("query");
        QTest::newRow("opening") << "" << "{'user_id':'u','search':'','type':'all','from':'','to':'','page':1,'limit':20,'sortBy':'created_at','sortDir':'DESC'}";
        QTest::newRow("type") << "type" << "{'user_id':'u','search':'','type':'expense','from':'','to':'','page':1,'limit':20,'sortBy':'created_at','sortDir':'DESC'}";
        // Picked days become a closed span: the first from midnight, the last up to 23:59:59.000,
        // so sales made during the last day are within it.
        QTest::newRow("range") << "range" << "{'user_id':'u','search':'','type':'all','from':'2025-03-05T00:00:00.000','to':'2025-03-10T23:59:59.000','page':1,'limit':20,'sortBy':'created_at','sortDir':'DESC'}";
        QTest::newRow("page") << "page" << "{'user_id':'u','search':'','type':'all','from':'','to':'','page':3,'limit':20,'sortBy':'created_at','sortDir':'DESC'}";
        QTest::newRow("size") << "size" << "{'user_id':'u','search':'','type':'all','from':'','to':'','page':1,'limit':50,'sortBy':'created_at','sortDir':'DESC'}";
        // In a "sort" name the digit is the column and the last letter the direction: "sort3a" is
        // column 3, ascending.
        QTest::newRow("sort amount ascending") << "sort3a" << "{'user_id':'u','search':'','type':'all','from':'','to':'','page':1,'limit':20,'sortBy':'amount','sortDir':'ASC'}";
        QTest::newRow("sort date descending") << "sort4d" << "{'user_id':'u','search':'','type':'all','from':'','to':'','page':1,'limit':20,'sortBy':'date','sortDir':'DESC'}";
        // Column 9 has no sort key, so the query falls back to created_at, but the direction asked
        // for is still used.
        QTest::newRow("sort out of range") << "sort9a" << "{'user_id':'u','search':'','type':'all','from':'','to':'','page':1,'limit':20,'sortBy':'created_at','sortDir':'ASC'}";
        QTest::newRow("search") << "search" << "{'user_id':'u','search':'ali','type':'all','from':'','to':'','page':1,'limit':20,'sortBy':'created_at','sortDir':'DESC'}";
    }
    void queryPerControl() {
        QFETCH(QString, control);
        QFETCH(QString, query);
        SalesListState s;
        QString search;
        s.page = 2; // every control but the page buttons goes back to the first page
        if (control == "type") s.type = "expense";
        if (control == "range") {
            s.setFromDay(QDate(2025, 3, 5));
            s.setToDay(QDate(2025, 3, 10));
        }
        // The state counts pages from 0 and the query from 1: the "page" row keeps the 2 set above
        // and expects page 3, the others expect page 1.
        if (control != "page") s.page = 0;
        if (control == "size") s.pageSize = 50;
        if (control.startsWith("sort")) {
            // Moved off the first page again, so that the expected page 1 can only come from
            // applySort itself.
            s.page = 4;
            s.applySort(control.mid(4, 1).toInt(), control.endsWith('a'));
        }
        // The search is an argument of query, not read from the state, and its outer blanks are
        // trimmed: "  ali " is sent as "ali".
        if (control == "search") search = "  ali ";
        // The expected text is parsed and dumped again, so both sides have the same spacing and
        // only the contents are compared.
        QCOMPARE(json::dump(s.query("u", search)), json::dump(js(query.toUtf8())));
    }

    void sortKeys() {
        const QStringList keys{"name", "contact_number", "serial", "amount", "date", "type", "created_at", "created_at"};
        // The last round asks for column -1 instead of 7. Columns 0 to 5 have keys of their own; 6
        // and -1 both fall back to created_at.
        for (int c = 0; c < 8; ++c) QCOMPARE(SalesListState::sortKeyForColumn(c == 7 ? -1 : c), keys[c]);
    }

    void allRecordsAndIdentity() {
        SalesListState s;
        s.type = "expense";
        s.page = 3;
        s.applySort(3, true);
        // The type and the sort order come from the state, while the search and the dates are
        // arguments. The limit of 1,000,000 replaces the screen's page size, and the missing end
        // date is sent as an empty string.
        const Json q = s.allRecordsQuery("u", "tea", QDateTime(QDate(2025, 1, 2), QTime(0, 0)), std::nullopt);
        QCOMPARE(json::dump(q), json::dump(js("{'user_id':'u','search':'tea','type':'expense','from':'2025-01-02T00:00:00.000','to':'','page':1,'limit':1000000,'sortBy':'amount','sortDir':'ASC'}")));
        // The export's later pages.
        QCOMPARE(s.allRecordsQuery("u", "tea", std::nullopt, std::nullopt, 3)["page"], Json(3));
        s.appliedSearch = "tea";
        // The identity joins the number passed in, the page size, the sort key, its direction and
        // the applied search: 7, 20, amount, ASC, tea. A change in one of them gives another
        // identity.
        QCOMPARE(s.tableIdentity(7), QStringLiteral("table_7_20_amount_ASC_tea"));
    }

    void pickers() {
        const QDate today(2026, 12, 14);
        // With no dates chosen the picker runs from 2000 to 365 days after today and opens on
        // today.
        PickerBounds f = fromPicker(std::nullopt, std::nullopt, today);
        QCOMPARE(f.first, QDate(2000, 1, 1));
        QCOMPARE(f.last, today.addDays(365));
        QCOMPARE(f.initial, today);
        // The start lies after today but within the 365 days, so it becomes both the earliest day
        // offered and the day the picker opens on.
        const QDateTime start(QDate(2027, 2, 1), QTime(0, 0));
        PickerBounds t = toPicker(start, std::nullopt, today);
        QCOMPARE(t.first, QDate(2027, 2, 1));
        QCOMPARE(t.initial, QDate(2027, 2, 1)); // today lies before the start
    }

    // In `rows`, -1 means that the answer's list is not taken at all, which differs from taking an
    // empty one.
    void readPage_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("total");   // -1: kept
        QTest::addColumn<bool>("failed");
        QTest::newRow("whole") << "{'data':[{'id':'1'},{'id':'2'}],'pageInfo':{'total':25}}" << 2 << qint64(25) << false;
        // The empty list and the success flag must not read as "no sales": nothing is taken and an
        // error is given.
        QTest::newRow("offline answer") << "{'data':[],'success':true,'offline':true}" << -1 << qint64(-1) << true;
        // The two parts are judged apart: the row is taken though the total is unreadable, and the
        // error is still given.
        QTest::newRow("total not whole") << "{'data':[{'id':'1'}],'pageInfo':{'total':'many'}}" << 1 << qint64(-1) << true;
        // A good total alone is not enough. Without a list the 3 is not taken either.
        QTest::newRow("no list") << "{'pageInfo':{'total':3}}" << -1 << qint64(-1) << true;
    }
    void readPage() {
        QFETCH(QString, body);
        QFETCH(int, rows);
        QFETCH(qint64, total);
        QFETCH(bool, failed);
        // The namespace is spelled out because inside the class a plain readPage would find the
        // test slot of the same name.
        const PageAnswer a = salesdesk::readPage(js(body.toUtf8()));
        QCOMPARE(a.rowsTaken, rows >= 0);
        if (rows >= 0) QCOMPARE(int(a.rows.size()), rows);
        // An absent total becomes -1, the table's sign for "kept".
        QCOMPARE(a.total.value_or(-1), total);
        QCOMPARE(!a.error.isEmpty(), failed);
    }

    void tableCells() {
        QCOMPARE(rows::amountText(js("{'amount':1500}"), "Rs"), QStringLiteral("1500 Rs"));
        // An amount stored as text is shown as written, so the last zero of "99.50" stays.
        QCOMPARE(rows::amountText(js("{'amount':'99.50'}"), "Rs"), QStringLiteral("99.50 Rs"));
        // A real without a fraction reads as the whole amount beside one stored as an integer.
        QCOMPARE(rows::amountText(js("{'amount':1200.0}"), "Rs"), QStringLiteral("1200 Rs"));
        QCOMPARE(rows::amountText(js("{'amount':1200.5}"), "Rs"), QStringLiteral("1200.5 Rs"));
        QCOMPARE(rows::amountText(js("{}"), "Rs"), QStringLiteral("0 Rs"));
        // An empty serial gets a placeholder in the table, and in the receipt's file name further
        // down the word "sale".
        QCOMPARE(rows::serialText(js("{'serial':''}")), QStringLiteral("#----"));
        QCOMPARE(rows::serialText(js("{'serial':'S-0001'}")), QStringLiteral("#S-0001"));
        QCOMPARE(rows::initialOf(js("{'name':'ali'}")), QStringLiteral("A"));
        QCOMPARE(rows::initialOf(js("{}")), QStringLiteral("S"));
        QCOMPARE(rows::id(js("{'id':42}")), QStringLiteral("42"));
        // Both "N/A" and an empty number mean that there is nobody to write to, while a number
        // under the older-style key `contact` counts as well.
        QVERIFY(!rows::hasChat(js("{'contact_number':'N/A'}")));
        QVERIFY(!rows::hasChat(js("{'contact_number':''}")));
        QVERIFY(rows::hasChat(js("{'contact':'0300'}")));
        QCOMPARE(rows::receiptFileName(js("{'serial':''}")), QStringLiteral("receipt_sale.pdf"));
        // The serial is made fit for a file name: "../S:1" becomes "_._S_1", and the prefix's own
        // underscore makes the two in a row.
        QCOMPARE(rows::receiptFileName(js("{'serial':'../S:1'}")), QStringLiteral("receipt__._S_1.pdf"));
    }

    // The kind badge names the kinds the application records in the language shown, whatever the
    // letter case stored; a kind of its own reads as stored.
    void kindBadgeReadsInTheLanguageShown_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("badge");
        QTest::newRow("en prescription") << "en" << "prescription" << "PRESCRIPTION";
        QTest::newRow("en expense, capitalised") << "en" << "Expense" << "EXPENSE";
        // A kind without a translation still gets the badge's capitals: "rental" is shown as
        // "RENTAL".
        QTest::newRow("en own kind") << "en" << "rental" << "RENTAL";
        QTest::newRow("ar prescription") << "ar" << "prescription" << "وصفة طبية";
        QTest::newRow("ur repairing") << "ur" << "repairing" << "مرمت";
        QTest::newRow("hi expense") << "hi" << "expense" << "खर्च";
        QTest::newRow("fr product") << "fr" << "PRODUCT" << "PRODUIT";
        QTest::newRow("tr own kind") << "tr" << "rental" << "RENTAL";
    }
    void kindBadgeReadsInTheLanguageShown() {
        QFETCH(QString, language);
        QFETCH(QString, type);
        QFETCH(QString, badge);
        Localization::instance().setLanguage(language);
        const QString shown = rows::typeLabel(Json{{"type", type.toStdString()}});
        // English is restored before the comparison, because a failing QCOMPARE returns at once
        // and would leave the other language on for the tests that follow.
        Localization::instance().setLanguage(QStringLiteral("en"));
        QCOMPARE(shown, badge);
    }

    // The expected value is a translation key, and an empty one means that the row has no second
    // line.
    void secondLine_data() {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("key");
        // The stored type is matched in any letter case, here "Prescription".
        QTest::newRow("advance note") << "{'type':'Prescription','remarks':'| ADV_PAID: 9'}" << "advance_cash";
        QTest::newRow("Advance word") << "{'type':'prescription','remarks':'Advance taken'}" << "advance_cash";
        // The word in the remarks, unlike the type, is matched by case: "Advance" marks an
        // advance, "advance" does not.
        QTest::newRow("lower-case advance") << "{'type':'prescription','remarks':'advance'}" << "balance_clear";
        // ADV_AMT records an advance paid before, so the row itself is the clearing of the
        // balance.
        QTest::newRow("only ADV_AMT") << "{'type':'prescription','remarks':'| ADV_AMT: 9'}" << "balance_clear";
        QTest::newRow("no remarks") << "{'type':'prescription'}" << "balance_clear";
        // This row also holds "Advance" and ADV_PAID, so the refund has to be recognised ahead of
        // the advance.
        QTest::newRow("advance given back")
            << "{'type':'prescription','amount':-500,'remarks':'| Advance refund | ADV_PAID: -500'}" << "advance_refunded";
        QTest::newRow("product") << "{'type':'product','remarks':'Advance'}" << "";
    }
    void secondLine() {
        QFETCH(QString, row);
        QTEST(rows::secondLineKey(js(row.toUtf8())), "key");
    }

    void phones_data() {
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("number");
        // The hyphen goes first, leaving 03001234567. With 11 digits and a leading 0, that 0 is
        // replaced by 92.
        QTest::newRow("leading 0, 11 digits") << "0300-1234567" << "923001234567";
        QTest::newRow("plus and blanks") << "+44 20 7946 0958" << "442079460958";
        QTest::newRow("ten digits") << "3001234567" << "3001234567";
        // One digit short of the 11, so the leading 0 stays and no country code is added.
        QTest::newRow("leading 0, 10 digits") << "0300123456" << "0300123456";
    }
    void phones() {
        QFETCH(QString, contact);
        QTEST(normalizePhone(contact), "number");
    }

    void figures() {
        // Figures may come as numbers or as text. The missing totalExpenses counts 0, the unknown
        // `extra` is ignored, and a count with a fraction is cut, not rounded: 12.9 gives 12.
        const SalesFigures f = SalesFigures::fromJson(
            js("{'totalAmountSold':'1200.5','totalRevenue':900,'netCashInHand':'-250.5','totalSalesCount':12.9,'prescriptions':'3','extra':1}"));
        QCOMPARE(f.totalAmountSold, 1200.5);
        QCOMPARE(f.totalExpenses, 0.0);
        QCOMPARE(groupedMoney(f.netCashInHand), QStringLiteral("-250.50"));
        QCOMPARE(f.totalSalesCount, qint64(12));
        QCOMPARE(f.prescriptions, qint64(3));
        QCOMPARE(SalesFigures::fromJson(js("{'totalRevenue':'abc'}")).totalRevenue, 0.0);
        // 1234567.125 is held exactly in a double, so this is a true half, and it is rounded up to
        // .13.
        QCOMPARE(groupedMoney(1234567.125), QStringLiteral("1,234,567.13"));
        QCOMPARE(groupedMoney(0), QStringLiteral("0.00"));
        QCOMPARE(groupedCount(1234), QStringLiteral("1,234"));
        QCOMPARE(json::dump(statsQuery("u", std::nullopt, QDateTime(QDate(2025, 3, 1), QTime(23, 59, 59)))),
                 json::dump(js("{'user_id':'u','type':'all','from':'','to':'2025-03-01T23:59:59.000'}")));
        const QDate today(2026, 12, 14);
        QCOMPARE(figuresTitle(std::nullopt, std::nullopt, today), trKey("live_cash_register"));
        // A start without an end runs to today, and the year is written once, after the end date.
        QCOMPARE(figuresTitle(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), std::nullopt, today),
                 QStringLiteral("Financial Statement: 01 Mar - 14 Dec 2026"));
    }

    void expenseAmounts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("amount"); // 0: refused
        QTest::newRow("zero") << "0" << 0.0;
        QTest::newRow("negative") << "-5" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("a word") << "tea" << 0.0;
        QTest::newRow("inf") << "inf" << 0.0;
        QTest::newRow("nan") << "nan" << 0.0;
        // 1e400 is larger than a double can hold, about 1.8e308.
        QTest::newRow("beyond the range") << "1e400" << 0.0;
        QTest::newRow("half") << "0.5" << 0.5;
        QTest::newRow("blanks around") << " 1200 " << 1200.0;
    }
    void expenseAmounts() {
        QFETCH(QString, text);
        QFETCH(double, amount);
        const auto a = expenseAmount(text);
        // A refusal is an empty optional, turned into 0.0 here to match the table; no accepted
        // amount in the table is 0.
        QCOMPARE(a.value_or(0.0), amount);
    }

    void exports() {
        // The ids and the raw products_json are left out of the export, and `date` too in this
        // row, which has created_at; the products list stays.
        const std::vector<Json> out = exportRows({js("{'id':'1','user_id':'u','name':'Ali','products_json':'[]','date':'x','created_at':'c','products':[]}")});
        QCOMPARE(json::dump(out[0]), json::dump(js("{'name':'Ali','created_at':'c','products':[]}")));
        // An amount kept as text goes out as the number it is; one that is no number as it is.
        const std::vector<Json> amounts = exportRows({js("{'name':'A','amount':'800'}"), js("{'name':'B','amount':'n/a'}"),
                                                      js("{'name':'C','amount':250.5}")});
        QCOMPARE(json::dump(amounts[0]["amount"]), QStringLiteral("800"));
        QCOMPARE(json::dump(amounts[1]["amount"]), QStringLiteral("\"n/a\""));
        QCOMPARE(json::dump(amounts[2]["amount"]), QStringLiteral("250.5"));
        // Each part is padded to two digits, so 9:05:07 on 3 April gives 04_03_09_05_07. The name
        // has no extension, unlike the statement's below.
        QCOMPARE(excelFileName(QDateTime(QDate(2025, 4, 3), QTime(9, 5, 7))), QStringLiteral("sales_export_2025_04_03_09_05_07"));
        QCOMPARE(statementFileName(1734000000123), QStringLiteral("Sales_Report_1734000000123.pdf"));
    }

    void statementTotals_data() {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<double>("inflow");
        QTest::addColumn<double>("outflow");
        QTest::newRow("blanks count") << "[{'type':'product','amount':' 12 '}]" << 12.0 << 0.0;
        // The text is not read as 1500 or as 1: a comma makes the whole amount unreadable, and it
        // adds nothing to either total.
        QTest::newRow("thousands separator counts 0") << "[{'type':'product','amount':'1,500'}]" << 0.0 << 0.0;
        // Only the row typed as an expense, in whatever case, goes to the outflow; the row with no
        // type counts as inflow.
        QTest::newRow("Expense in any case is outflow") << "[{'type':'Expense','amount':250.5},{'amount':100}]" << 100.0 << 250.5;
        QTest::newRow("missing amount") << "[{'type':'expense'}]" << 0.0 << 0.0;
    }
    void statementTotals() {
        QFETCH(QString, rows);
        std::vector<Json> list;
        for (const Json& r : js(rows.toUtf8())) list.push_back(r);
        // Qualified for the same reason as readPage: the test slot has the function's name.
        const StatementTotals t = salesdesk::statementTotals(list);
        QTEST(t.inflow, "inflow");
        QTEST(t.outflow, "outflow");
    }
};

QRD_TEST_MAIN(TestSalesDesk)
#include "test_sales_desk.moc"
