// Vendors and their ledgers on the local backend, through the application's client: the vendor
// list's search and order, the checks of new vendors and entries, the ledger's kind and day
// filters, the balance kept with every entry and deletion, and a vendor's deletion taking its
// ledger with it.
#include "core/api_service.h"
#include "support/api_calls.h"
#include "support/json_text.h"
#include "support/signed_in.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QDate>
#include <QtTest>

using apicalls::callWith;
using jsontext::jq;

using namespace std::chrono_literals;

namespace {

// An empty parameter object is the default, so a plain read goes out without a query, as the list
// calls that check only "total" do.
ApiResponse get(const QString& path, const Json& params = Json::object()) { return callWith("GET", path, params); }
ApiResponse post(const QString& path, const Json& body) { return callWith("POST", path, std::nullopt, body); }
ApiResponse del(const QString& path) { return callWith("DELETE", path); }

// Acts for `uid` with a token made now: after the test clock moved a day, the earlier one has
// expired.
void signInAfresh(TestServer& server, const char* uid) {
    // The token is asked for over the server's control channel and not through the application's
    // client, which still holds the expired one at this point.
    const Json answer = Json::parse(server.control("POST", QStringLiteral("token"), json::dumpBytes(Json{{"uid", uid}})).toStdString());
    useBearer(json::text(answer, "idToken"));
}

// Fits the answers to a creation, whose new record sits under "data". A single vendor's record
// comes at the top level instead and is read with vendorRecord.
QString idOf(const ApiResponse& r) { return json::text(r.data["data"], "id"); }

// Adds a vendor for user "u" and gives its id, or an empty string for any status but 201. A test
// that needs the vendor can therefore check isEmpty() before it goes on.
QString addVendor(const char* name, double opening = 0, const char* contact = "", const char* address = "") {
    Json body = Json::object();
    body["user_id"] = "u";
    body["name"] = name;
    body["contact_number"] = contact;
    body["address"] = address;
    body["opening_balance"] = opening;
    const ApiResponse r = post(QStringLiteral("/api/vendors"), body);
    return r.status == 201 ? idOf(r) : QString();
}

// Gives the whole answer, so that a test can check the status or take the id with idOf. The amount
// goes out as a floating-point number, which is why amounts read back as "50.0" and not "50".
ApiResponse addEntry(const QString& vendorId, const char* type, double amount) {
    Json body = Json::object();
    body["user_id"] = "u";
    body["vendor_id"] = json::toStd(vendorId);
    body["transaction_type"] = type;
    body["amount"] = amount;
    body["tracking_id"] = "TRK-12345";
    body["description"] = "";
    return post(QStringLiteral("/api/vendors/ledger"), body);
}

// Reads the record anew from the server, so the checks on it are about what was stored and not
// about what a write answered.
Json vendorRecord(const QString& id) { return get(QStringLiteral("/api/vendors/") + id).data; }

// Keeps the rows in the order of the answer, so comparing the list checks the sorting as well as
// the selection.
QStringList namesOf(const ApiResponse& r) {
    QStringList out;
    for (const Json& row : r.data["data"]) out << json::text(row, "name");
    return out;
}
// Shortens each row to two letters of its kind and its amount: a payment of 50.0 becomes "Pa50.0"
// and a purchase of 0.2 "Pu0.2". One list comparison then covers kind, amount and order.
QStringList amountsOf(const ApiResponse& r) {
    QStringList out;
    for (const Json& row : r.data["data"]) out << json::text(row, "transaction_type").left(2) + json::text(row, "amount");
    return out;
}
// Query values go as text, numbers too. A null type or an empty date leaves that parameter out
// altogether, which is a different case from sending "All".
Json ledgerParams(const char* type, const QString& from = {}, const QString& to = {}) {
    Json p = Json::object();
    p["page"] = "1";
    p["limit"] = "15";
    if (type) p["type"] = type;
    if (!from.isEmpty()) p["dateFrom"] = json::toStd(from);
    if (!to.isEmpty()) p["dateTo"] = json::toStd(to);
    return p;
}
} // namespace

// One server runs for the whole class, while init() builds a new signed-in backend before every
// test function and every data row. The tests count on starting without vendors: newVendorChecks,
// for one, expects a total of 0 after a refusal.
class TestVendorRoutes : public QObject {
    Q_OBJECT
    TestServer server;
    // Built on the server and declared after it, so it is destroyed first even where cleanup() has
    // not released it.
    std::unique_ptr<SignedInBackend> fx;

private slots:
    // If this check fails, Qt Test runs none of the test functions, so they need no check of their
    // own that the server is up.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
    }
    // Without this the next init() would build the new backend while the old one is still alive,
    // since the assignment destroys the old one only afterwards.
    void cleanup() { fx.reset(); }

    // The test adds Lab One, Optic Works and Clear View in that order, so newest first is the
    // reverse. "mall road" has to find both "Mall Road, Lahore" and "12 MALL ROAD", and "0321" is
    // part of one contact number only.
    void listSearchesNameNumberAndAddress_data() {
        QTest::addColumn<QString>("q");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("everything, newest first") << "" << QStringList{"Clear View", "Optic Works", "Lab One"};
        QTest::newRow("name in any case") << "OPTIC" << QStringList{"Optic Works"};
        QTest::newRow("contact number") << "0321" << QStringList{"Clear View"};
        QTest::newRow("address in any case") << "mall road" << QStringList{"Optic Works", "Lab One"};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void listSearchesNameNumberAndAddress() {
        QFETCH(QString, q);
        QVERIFY(!addVendor("Lab One", 0, "0300", "Mall Road, Lahore").isEmpty());
        QVERIFY(!addVendor("Optic Works", 0, "0311", "12 MALL ROAD").isEmpty());
        QVERIFY(!addVendor("Clear View", 0, "0321", "Saddar").isEmpty());
        Json p = Json::object();
        p["user_id"] = "u";
        p["q"] = json::toStd(q);
        p["page"] = "1";
        p["limit"] = "15";
        const ApiResponse r = get(QStringLiteral("/api/vendors"), p);
        QVERIFY(r.ok());
        QTEST(namesOf(r), "names");
        // Checked before get<int>(), which would quietly cut a fraction and throw on text.
        QVERIFY(r.data["total"].is_number_integer());
        // Holds because at most three vendors match and a page takes 15. On a shorter page the
        // total is larger than the number of rows, as the paging check below shows.
        QCOMPARE(r.data["total"].get<int>(), namesOf(r).size());
        // Paging: one a page, the second newest on page 2.
        if (q.isEmpty()) {
            // With one row a page, page 2 skips Clear View and shows Optic Works. The total stays
            // 3 because it counts every match, not the rows of the page.
            p["page"] = "2";
            p["limit"] = "1";
            const ApiResponse second = get(QStringLiteral("/api/vendors"), p);
            QCOMPARE(namesOf(second), QStringList{"Optic Works"});
            QCOMPARE(second.data["total"], Json(3));
        }
    }

    // Bodies are written with single quotes, which jq turns into JSON. In the refused rows the
    // balance column is only a filler and is not compared. 1e17 is 1e19 in cents, more than a
    // signed 64-bit integer holds (about 9.22e18).
    void newVendorChecks_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<double>("balance");
        QTest::newRow("opening balance") << "{'user_id':'u','name':'Lab','opening_balance':250.5}" << 201 << 250.5;
        QTest::newRow("opening balance as text") << "{'user_id':'u','name':'Lab','opening_balance':'100'}" << 201 << 100.0;
        QTest::newRow("no opening balance") << "{'user_id':'u','name':'Lab'}" << 201 << 0.0;
        QTest::newRow("a sent balance is not taken") << "{'user_id':'u','name':'Lab','opening_balance':5,'current_balance':999}"
                                                     << 201 << 5.0;
        QTest::newRow("blank name") << "{'user_id':'u','name':'   ','opening_balance':0}" << 400 << 0.0;
        QTest::newRow("no name") << "{'user_id':'u','opening_balance':0}" << 400 << 0.0;
        QTest::newRow("unreadable opening balance") << "{'user_id':'u','name':'Lab','opening_balance':'lots'}" << 400 << 0.0;
        QTest::newRow("opening balance a list") << "{'user_id':'u','name':'Lab','opening_balance':[1]}" << 400 << 0.0;
        QTest::newRow("opening balance beyond its cents") << "{'user_id':'u','name':'Lab','opening_balance':1e17}" << 400 << 0.0;
        QTest::newRow("opening balance in hexadecimal") << "{'user_id':'u','name':'Lab','opening_balance':'0x10'}" << 400 << 0.0;
    }
    // A refusal must give a reason and leave nothing stored. An accepted vendor is read back by
    // its id, and its balance must equal the opening balance, 0 where none was sent.
    void newVendorChecks() {
        QFETCH(QString, body);
        QFETCH(int, status);
        QFETCH(double, balance);
        const ApiResponse r = post(QStringLiteral("/api/vendors"), jq(body.toUtf8()));
        QCOMPARE(r.status, status);
        if (status != 201) {
            QVERIFY(!r.message().isEmpty());
            QCOMPARE(get(QStringLiteral("/api/vendors")).data["total"], Json(0));
            return;
        }
        const Json stored = vendorRecord(idOf(r));
        // The raw value is checked because json::text also gives numbers as text, so a numeric id
        // would pass unnoticed through idOf.
        QVERIFY(stored["id"].is_string());
        QVERIFY(stored["current_balance"].is_number());
        QCOMPARE(stored["current_balance"].get<double>(), balance);
    }

    // Follows one balance: 250 + 100 = 350, - 50 = 300, - 0.1 + 0.2 = 300.1, and 200.1 once the
    // bill of 100 is deleted.
    void ledgerMovesTheBalance() {
        const QString v = addVendor("Lab One", 250);
        const ApiResponse bill = addEntry(v, "Purchase", 100);
        QCOMPARE(bill.status, 201);
        QVERIFY(bill.data["data"]["id"].is_string());
        const QString date = json::text(bill.data["data"], "date");
        // Entries carry a local-style time to the second, without a zone. On a mismatch the
        // failure message shows the date that was received.
        QVERIFY2(QDateTime::fromString(date, QStringLiteral("yyyy-MM-ddTHH:mm:ss")).isValid(), qPrintable(date));
        // Two Json numbers are compared exactly, without the tolerance QCOMPARE allows plain
        // doubles, so a rounding error in the last digits fails the test.
        QCOMPARE(vendorRecord(v)["current_balance"], Json(350.0));
        QCOMPARE(addEntry(v, "Payment", 50).status, 201);
        QCOMPARE(vendorRecord(v)["current_balance"], Json(300.0));
        QCOMPARE(addEntry(v, "Payment", 0.1).status, 201);
        QCOMPARE(addEntry(v, "Purchase", 0.2).status, 201);
        QCOMPARE(vendorRecord(v)["current_balance"], Json(300.1)); // counted in cents, no 300.09999
        QCOMPARE(del(QStringLiteral("/api/vendors/ledger/") + idOf(bill)).status, 200);
        QCOMPARE(vendorRecord(v)["current_balance"], Json(200.1));
        QCOMPARE(del(QStringLiteral("/api/vendors/ledger/") + idOf(bill)).status, 404); // already gone
        // Taking the bill off a second time would have left 100.1.
        QCOMPARE(vendorRecord(v)["current_balance"], Json(200.1));
        // Newest first.
        QCOMPARE(amountsOf(get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All"))),
                 (QStringList{"Pu0.2", "Pa0.1", "Pa50.0"}));
    }

    // current_balance is only ever opening + purchases - payments: an edit cannot write it, a new
    // opening balance and an edited or moved entry settle every balance they touch.
    void editsKeepTheBalanceTheSumOfItsLedger() {
        // The balance of v runs 100 + 50 = 150, then 250 with the opening balance at 200, then
        // 5200 with the entry at 5000. Moving the entry leaves v at 200 and puts w at 5000, and
        // turning it into a payment brings w to -5000.
        const QString v = addVendor("Lab One", 100);
        const QString w = addVendor("Lab Two");
        const QString bill = idOf(addEntry(v, "Purchase", 50));
        const QString vendorPath = QStringLiteral("/api/vendors/") + v;
        const QString entryPath = QStringLiteral("/api/vendors/ledger/") + bill;
        // Takes the method as an argument because PUT and PATCH must both work, and a body in the
        // single-quoted form that jq reads.
        const auto put = [&](const char* method, const QString& path, const char* body) {
            return callWith(method, path, std::nullopt, jq(body));
        };
        for (const char* method : {"PUT", "PATCH"}) {
            QCOMPARE(put(method, vendorPath, "{'current_balance':0}").status, 400);
            QCOMPARE(put(method, vendorPath, "{'opening_balance':'abc'}").status, 400);
        }
        // Both figures are read after the four refused edits, so an edit that was refused but
        // partly written would show here.
        QCOMPARE(vendorRecord(v)["current_balance"], Json(150.0));
        QCOMPARE(vendorRecord(v)["opening_balance"], Json(100.0));
        // Text is taken as a number here just as it is for a new vendor. The balance moves by the
        // difference between the opening balances, 100, and keeps the entry's 50.
        QCOMPARE(put("PUT", vendorPath, "{'name':'Lab 1','opening_balance':'200'}").status, 200);
        QCOMPARE(vendorRecord(v)["current_balance"], Json(250.0));

        QCOMPARE(put("PUT", entryPath, "{'amount':5000}").status, 200);
        QCOMPARE(vendorRecord(v)["current_balance"], Json(5200.0));
        // A move to an unknown vendor must leave the entry where it is: the next step still moves
        // it from v.
        QCOMPARE(put("PUT", entryPath, "{'vendor_id':'nope'}").status, 404);
        // The body is built as Json and not from quoted text because the id of w is known only at
        // run time.
        QCOMPARE(callWith("PUT", entryPath, std::nullopt, Json{{"vendor_id", json::toStd(w)}}).status, 200);
        QCOMPARE(vendorRecord(v)["current_balance"], Json(200.0));
        QCOMPARE(vendorRecord(w)["current_balance"], Json(5000.0));
        // A change of kind moves the balance by twice the amount, since 5000 is taken back and
        // then subtracted. A balance below zero is allowed.
        QCOMPARE(put("PATCH", entryPath, "{'transaction_type':'Payment'}").status, 200);
        QCOMPARE(vendorRecord(w)["current_balance"], Json(-5000.0));
        // Each body is refused for its own reason and appears in the failure message. 1e308 still
        // fits a double, but a hundred times that does not.
        for (const char* body : {"{'amount':'0x10'}", "{'amount':0}", "{'amount':1e308}", "{'transaction_type':'Refund'}"})
            QVERIFY2(put("PUT", entryPath, body).status == 400, body);
        QCOMPARE(put("PUT", QStringLiteral("/api/vendors/ledger/nope"), "{'amount':5}").status, 404);
        QCOMPARE(vendorRecord(w)["current_balance"], Json(-5000.0));
        // "Pa5000" has no ".0" because the edit sent the amount as a whole number, whereas
        // addEntry sends a floating-point one.
        QCOMPARE(amountsOf(get(QStringLiteral("/api/vendors/") + w + QStringLiteral("/ledger"), ledgerParams("All"))),
                 QStringList{"Pa5000"});
    }

    // The test makes a purchase of 1 on day 0, a purchase of 2 on day 1 and a payment of 3 on day
    // 2. Both ends of a range count, so 1 to 1 finds the middle entry alone. A start after the end
    // gives an empty list and not an error.
    void ledgerFiltersByKindAndDay_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("fromDay"); // days after the first entry's; -1: none
        QTest::addColumn<int>("toDay");
        QTest::addColumn<QStringList>("amounts");
        QTest::newRow("all kinds") << "All" << -1 << -1 << QStringList{"Pa3.0", "Pu2.0", "Pu1.0"};
        QTest::newRow("no type") << "" << -1 << -1 << QStringList{"Pa3.0", "Pu2.0", "Pu1.0"};
        QTest::newRow("bills") << "Purchase" << -1 << -1 << QStringList{"Pu2.0", "Pu1.0"};
        QTest::newRow("payments") << "Payment" << -1 << -1 << QStringList{"Pa3.0"};
        QTest::newRow("a kind is exact") << "purchase" << -1 << -1 << QStringList{};
        QTest::newRow("one day, inclusive") << "All" << 1 << 1 << QStringList{"Pu2.0"};
        QTest::newRow("from the second day") << "All" << 1 << -1 << QStringList{"Pa3.0", "Pu2.0"};
        QTest::newRow("up to the first day") << "All" << -1 << 0 << QStringList{"Pu1.0"};
        QTest::newRow("bills of the last two days") << "Purchase" << 1 << 2 << QStringList{"Pu2.0"};
        QTest::newRow("from after to") << "All" << 2 << 0 << QStringList{};
    }
    // The entries must lie on different days for the day filter to tell them apart, so the
    // server's clock is moved between them.
    void ledgerFiltersByKindAndDay() {
        QFETCH(QString, type);
        QFETCH(int, fromDay);
        QFETCH(int, toDay);
        const QString v = addVendor("Lab");
        const ApiResponse first = addEntry(v, "Purchase", 1);
        // 86400 seconds is exactly one day, so the next entry falls on the next date whatever the
        // time of the first. The sign-in has to follow each move, or the next call would go out
        // with an expired token.
        QVERIFY(server.advanceClock(86400));
        signInAfresh(server, "u");
        QCOMPARE(addEntry(v, "Purchase", 2).status, 201);
        QVERIFY(server.advanceClock(86400));
        signInAfresh(server, "u");
        QCOMPARE(addEntry(v, "Payment", 3).status, 201);
        // Day 0 is taken from the entry's own date and not from this machine's clock, which knows
        // nothing of the moved test clock and could be past midnight by now.
        const QDate day0 = QDate::fromString(json::text(first.data["data"], "date").left(10), Qt::ISODate);
        QVERIFY(day0.isValid());
        // The pointer from toUtf8() is valid only until the end of this full expression. That is
        // enough, because ledgerParams copies the text into the Json before it returns.
        const ApiResponse r = get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"),
                                  ledgerParams(type.isEmpty() ? nullptr : type.toUtf8().constData(),
                                               fromDay < 0 ? QString() : day0.addDays(fromDay).toString(Qt::ISODate),
                                               toDay < 0 ? QString() : day0.addDays(toDay).toString(Qt::ISODate)));
        QCOMPARE(r.status, 200);
        QTEST(amountsOf(r), "amounts");
        QFETCH(QStringList, amounts);
        // Every selection fits one page, so the total must equal the number of rows and follow the
        // filters too.
        QCOMPARE(r.data["total"], Json(amounts.size()));
    }

    // Seventeen entries at 15 a page: page 1 holds 17 down to 3, which leaves 2 and 1 for page 2,
    // while the total still counts all 17.
    void ledgerPages() {
        const QString v = addVendor("Lab");
        for (int i = 1; i <= 17; ++i) QCOMPARE(addEntry(v, "Purchase", i).status, 201);
        Json p = ledgerParams("All");
        p["page"] = "2";
        const ApiResponse r = get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), p);
        QCOMPARE(amountsOf(r), (QStringList{"Pu2.0", "Pu1.0"}));
        QCOMPARE(r.data["total"], Json(17));
    }

    // 'V' stands for the id of the vendor that the test makes. A missing or unknown vendor answers
    // 404, while a fault in another field answers 400. Only the last row is accepted.
    void entryChecks_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("amount 0") << "{'user_id':'u','vendor_id':'V','transaction_type':'Purchase','amount':0}" << 400;
        QTest::newRow("negative amount") << "{'user_id':'u','vendor_id':'V','transaction_type':'Payment','amount':-5}" << 400;
        QTest::newRow("below a cent") << "{'user_id':'u','vendor_id':'V','transaction_type':'Payment','amount':0.001}" << 400;
        QTest::newRow("unreadable amount") << "{'user_id':'u','vendor_id':'V','transaction_type':'Purchase','amount':'abc'}" << 400;
        QTest::newRow("no amount") << "{'user_id':'u','vendor_id':'V','transaction_type':'Purchase'}" << 400;
        QTest::newRow("other type") << "{'user_id':'u','vendor_id':'V','transaction_type':'Refund','amount':5}" << 400;
        QTest::newRow("no type") << "{'user_id':'u','vendor_id':'V','amount':5}" << 400;
        QTest::newRow("no user_id") << "{'vendor_id':'V','transaction_type':'Purchase','amount':5}" << 400;
        QTest::newRow("null user_id") << "{'user_id':null,'vendor_id':'V','transaction_type':'Purchase','amount':5}" << 400;
        QTest::newRow("unknown vendor") << "{'user_id':'u','vendor_id':'nope','transaction_type':'Purchase','amount':5}" << 404;
        QTest::newRow("no vendor") << "{'user_id':'u','transaction_type':'Purchase','amount':5}" << 404;
        QTest::newRow("amount in hexadecimal") << "{'user_id':'u','vendor_id':'V','transaction_type':'Purchase','amount':'0x10'}" << 400;
        QTest::newRow("amount beyond its cents") << "{'user_id':'u','vendor_id':'V','transaction_type':'Purchase','amount':1e17}" << 400;
        QTest::newRow("amount as text") << "{'user_id':'u','vendor_id':'V','transaction_type':'Purchase','amount':'5.5'}" << 201;
    }
    void entryChecks() {
        QFETCH(QString, body);
        QFETCH(int, status);
        const QString v = addVendor("Lab", 10);
        // The quotes are part of the searched text, so only a value that is exactly V is replaced
        // and a V inside another word stays. Rows with no 'V' go out unchanged.
        const ApiResponse r = post(QStringLiteral("/api/vendors/ledger"), jq(body.replace(QStringLiteral("'V'"), QLatin1Char('\'') + v + QLatin1Char('\'')).toUtf8()));
        QCOMPARE(r.status, status);
        const Json ledger = get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All")).data;
        QCOMPARE(ledger["total"], Json(status == 201 ? 1 : 0));
        // The accepted row adds 5.5 to the opening 10. Each refusal must leave both the ledger and
        // the balance untouched.
        QCOMPARE(vendorRecord(v)["current_balance"], Json(status == 201 ? 15.5 : 10.0));
        if (status != 201) QVERIFY(!r.message().isEmpty());
    }

    // An amount beyond what is held exactly is refused as too large, a new entry's and an edit's;
    // one that is not above 0 keeps its own reason.
    void tooLargeAmountSaysSo_data() {
        // The amount is a piece of JSON put into the body as it stands, so each row decides by its
        // own quotes whether it is sent as a number or as text.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("tooLarge");
        QTest::newRow("17 digits") << "99999999999999999" << true;
        QTest::newRow("17 digits as text") << "'99999999999999999'" << true;
        QTest::newRow("zero") << "0" << false;
    }
    // The balance ends at 10 + 5 = 15: neither the refused entry nor the refused edit of the
    // accepted one may move it.
    void tooLargeAmountSaysSo() {
        QFETCH(QString, amount);
        QFETCH(bool, tooLarge);
        const QString v = addVendor("Lab", 10);
        const ApiResponse added = post(QStringLiteral("/api/vendors/ledger"),
                                       jq(QStringLiteral("{'user_id':'u','vendor_id':'%1','transaction_type':'Purchase','amount':%2}")
                                              .arg(v, amount).toUtf8().constData()));
        // The form of arg() with two arguments fills both places in one pass, so nothing in the id
        // could be taken for a place marker.
        QCOMPARE(added.status, 400);
        const QString bill = idOf(addEntry(v, "Purchase", 5));
        const ApiResponse edited = callWith("PUT", QStringLiteral("/api/vendors/ledger/") + bill, std::nullopt,
                                            jq(QStringLiteral("{'amount':%1}").arg(amount).toUtf8().constData()));
        QCOMPARE(edited.status, 400);
        // Compared with the flag and not merely looked for, so the row for zero also proves that
        // its message does not speak of size.
        for (const ApiResponse& r : {added, edited})
            QVERIFY2(r.message().contains(QLatin1String("too large")) == tooLarge, qPrintable(r.message()));
        QCOMPARE(vendorRecord(v)["current_balance"], Json(15.0));
    }

    // A day must be written year first and exist in the calendar: 30 February is refused, while 29
    // February of the leap year 2024 is accepted.
    void ledgerReadChecks() {
        const QString v = addVendor("Lab");
        QCOMPARE(get(QStringLiteral("/api/vendors/nope/ledger"), ledgerParams("All")).status, 404);
        QCOMPARE(get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All", QStringLiteral("05-03-2026"))).status, 400);
        QCOMPARE(get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All", {}, QStringLiteral("2026-02-30"))).status, 400);
        QCOMPARE(get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All", QStringLiteral("2024-02-29"))).status, 200);
        // Another shop's vendor is as missing as an unknown one, for reading, writing and deleting.
        signInAsOwner(server, QStringLiteral("other"));
        QCOMPARE(get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All")).status, 404);
        const ApiResponse foreign = post(QStringLiteral("/api/vendors/ledger"),
                                         Json{{"user_id", "other"}, {"vendor_id", json::toStd(v)},
                                              {"transaction_type", "Purchase"}, {"amount", 5.0}});
        QCOMPARE(foreign.status, 404);
        QCOMPARE(del(QStringLiteral("/api/vendors/") + v).status, 404);
        // The owner signs in again because the other shop would get 404 for this record too. The
        // balance of 0 then shows that the vendor still exists and that the refused entry was not
        // counted.
        signInAsOwner(server, QStringLiteral("u"));
        QCOMPARE(vendorRecord(v)["current_balance"], Json(0.0));
    }

    // Both vendors have entries, so the test can tell a deletion of one ledger from a deletion of
    // all entries.
    void deletingAVendorTakesItsLedger() {
        const QString v = addVendor("Lab");
        const QString keep = addVendor("Other lab");
        QCOMPARE(addEntry(v, "Purchase", 5).status, 201);
        QCOMPARE(addEntry(v, "Payment", 2).status, 201);
        QCOMPARE(addEntry(keep, "Purchase", 7).status, 201);
        QCOMPARE(del(QStringLiteral("/api/vendors/") + v).status, 200);
        QCOMPARE(get(QStringLiteral("/api/vendors/") + v).status, 404);
        QCOMPARE(get(QStringLiteral("/api/vendors/") + v + QStringLiteral("/ledger"), ledgerParams("All")).status, 404);
        // No entry of it is left in the store; the other vendor keeps its own.
        QCOMPARE(get(QStringLiteral("/api/vendors/ledger")).data["total"], Json(1));
        // The count over all vendors could also be 1 with the wrong entry left, so this checks
        // that the remaining one belongs to the kept vendor.
        QCOMPARE(get(QStringLiteral("/api/vendors/") + keep + QStringLiteral("/ledger"), ledgerParams("All")).data["total"], Json(1));
        QCOMPARE(del(QStringLiteral("/api/vendors/") + v).status, 404);
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included after
// it. Without that its meta-object would be missing at link time.
QRD_TEST_GUILESS_MAIN(TestVendorRoutes)
#include "test_vendor_routes.moc"
