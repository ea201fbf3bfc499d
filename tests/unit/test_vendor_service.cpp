// The vendor records' client against the local backend (the queries as they arrive, list answers
// read into items and total, deletions that were not sent) and what the vendor screens read out
// of records without widgets (balances, amounts, dates, the amount filter, tracking ids, bodies).
#include "core/localization.h"
#include "support/test_paths.h"
#include "core/api_service.h"
#include "services/vendor_records.h"
#include "services/vendor_service.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The queries of the GETs of a path, each as "k=v&k=v" in the order received.
QStringList queries(TestServer& s, const QString& path) {
    QStringList out;
    for (const Json& e : Json::parse(s.requestLog().toStdString())) {
        if (json::text(e, "method") != QLatin1String("GET") || json::text(e, "path") != path) continue;
        QStringList pairs;
        for (const auto& [k, v] : e["query"].items()) pairs << QString::fromStdString(k) + QLatin1Char('=') + json::valueText(v);
        out << pairs.join(QLatin1Char('&'));
    }
    return out;
}

ApiResponse okResponse(const char* body, ApiResponse::Source source = ApiResponse::Source::Server) {
    ApiResponse r;
    r.status = 200;
    r.data = Json::parse(body);
    r.source = source;
    return r;
}

} // namespace

class TestVendorService : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u"));
        QVERIFY(fx->ready);
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void cleanup() { fx.reset(); }

    void vendorQueryTrimsTheSearch() {
        QVERIFY(QCoro::waitFor(VendorService::fetchVendors(15, QStringLiteral("u"), 1, QStringLiteral("   "))).ok());
        QVERIFY(QCoro::waitFor(VendorService::fetchVendors(15, QStringLiteral("u"), 2, QStringLiteral(" lab one "))).ok());
        QCOMPARE(queries(server, QStringLiteral("/api/vendors")),
                 (QStringList{"user_id=u&q=&page=1&limit=15", "user_id=u&q=lab one&page=2&limit=15"}));
    }

    void ledgerQuery_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("query");
        QTest::newRow("page 3, all, no dates") << 3 << "All" << QDate() << QDate() << "page=3&limit=15&type=All";
        QTest::newRow("to date alone") << 1 << "Payment" << QDate() << QDate(2026, 12, 31)
                                       << "page=1&limit=15&type=Payment&dateTo=2026-12-31";
        QTest::newRow("one-digit month and day") << 1 << "Purchase" << QDate(2026, 3, 5) << QDate(2026, 3, 9)
                                                 << "page=1&limit=15&type=Purchase&dateFrom=2026-03-05&dateTo=2026-03-09";
    }
    void ledgerQuery() {
        QFETCH(int, page);
        QFETCH(QString, type);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        const ApiResponse created = QCoro::waitFor(VendorService::createVendor(vendors::newVendorBody(
            QStringLiteral("u"), QStringLiteral("Lab"), {}, {}, QStringLiteral("0"))));
        QCOMPARE(created.status, 201);
        const QString id = json::text(created.data["data"], "id");
        const VendorPage p = QCoro::waitFor(VendorService::fetchLedger(
            id, page, type, from.isValid() ? std::optional(from) : std::nullopt, to.isValid() ? std::optional(to) : std::nullopt));
        QVERIFY2(p.ok(), qPrintable(p.error));
        QTEST(queries(server, QStringLiteral("/api/vendors/") + id + QStringLiteral("/ledger")).value(0), "query");
    }

    void idsArePathSegments() {
        QVERIFY(!QCoro::waitFor(VendorService::fetchLedger(QStringLiteral("a/b?c"), 1, QStringLiteral("All"))).ok()); // 404
        const ApiResponse r = QCoro::waitFor(VendorService::deleteLedgerEntry(QStringLiteral("x/../y")));
        QCOMPARE(r.status, 404);
        QStringList paths;
        for (const Json& e : Json::parse(server.requestLog().toStdString())) paths << json::text(e, "target");
        QVERIFY2(paths.contains(QStringLiteral("/api/vendors/a%2Fb%3Fc/ledger?page=1&limit=15&type=All")), qPrintable(paths.join(' ')));
        QVERIFY2(paths.contains(QStringLiteral("/api/vendors/ledger/x%2F..%2Fy")), qPrintable(paths.join(' ')));
    }

    void readPage_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("ok");
        QTest::newRow("data and total") << R"({"data":[{},{}],"total":31})" << 2 << 31 << true;
        QTest::newRow("data without total") << R"({"data":[{}]})" << 1 << 0 << true;
        QTest::newRow("total without data") << R"({"total":7})" << 0 << 7 << true;
        QTest::newRow("not an object") << R"([1,2])" << 0 << 0 << false;
    }
    void readPage() {
        QFETCH(QString, body);
        const VendorPage p = VendorService::readPage(okResponse(body.toUtf8().constData()));
        QTEST(int(p.items.size()), "items");
        QTEST(int(p.total), "total");
        QTEST(p.ok(), "ok");
    }

    // Offline with nothing kept, a read is not an empty page: it says it was not loaded.
    void offlineReadsAreNotLoadedAndDeletionsSayOffline() {
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const VendorPage list = QCoro::waitFor(VendorService::fetchVendors(15, QStringLiteral("u")));
        QVERIFY(!list.ok());
        QVERIFY(list.notLoaded && list.notLoaded->isOffline());
        QCOMPARE(list.items.size(), size_t(0));
        const VendorPage ledger = QCoro::waitFor(VendorService::fetchLedger(QStringLiteral("v1"), 1, QStringLiteral("All")));
        QVERIFY(!ledger.ok());
        QVERIFY(ledger.notLoaded && ledger.notLoaded->isOffline());
        // A deletion that was not sent says so: the REST client answered, not the server.
        const ApiResponse gone = QCoro::waitFor(VendorService::deleteLedgerEntry(QStringLiteral("e1")));
        QVERIFY(gone.isOfflineAnswer());
        QVERIFY(QCoro::waitFor(VendorService::deleteVendor(QStringLiteral("v1"))).isOfflineAnswer());
        // A write without an answer is kept in the write queue.
        QVERIFY(QCoro::waitFor(VendorService::addLedgerEntry(vendors::ledgerEntryBody(
            QStringLiteral("u"), Json("v1"), QStringLiteral("Purchase"), 5, {}, {}))).isOfflineAnswer());
    }

    void listBalance_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("owes");
        QTest::newRow("half up") << R"({"current_balance":1250.5})" << "1251 Rs" << true;
        QTest::newRow("zero") << R"({"current_balance":0})" << "0 Rs" << false;
        QTest::newRow("missing") << R"({})" << "0 Rs" << false;
        QTest::newRow("unreadable") << R"({"current_balance":"lots"})" << "0 Rs" << false;
        QTest::newRow("negative") << R"({"current_balance":-300})" << "-300 Rs" << false;
        QTest::newRow("text") << R"({"current_balance":" 99.4 "})" << "99 Rs" << true;
        QTest::newRow("negative half") << R"({"current_balance":-2.5})" << "-3 Rs" << false;
    }
    void listBalance() {
        QFETCH(QString, record);
        const double balance = vendors::decimalOf(Json::parse(record.toStdString()), "current_balance");
        QTEST(vendors::wholeBalanceText(balance), "text");
        QTEST(vendors::owes(balance), "owes");
    }

    void ledgerBalance_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("owes");
        QTest::newRow("missing") << R"({})" << "0.00" << false;
        QTest::newRow("a cent") << R"({"current_balance":0.01})" << "0.01" << true;
        QTest::newRow("negative") << R"({"current_balance":-12.5})" << "-12.50" << false;
        QTest::newRow("float dust") << R"({"current_balance":-0.0000001})" << "0.00" << false;
    }
    void ledgerBalance() {
        QFETCH(QString, record);
        const double balance = vendors::decimalOf(Json::parse(record.toStdString()), "current_balance");
        QTEST(vendors::twoDecimals(balance), "text");
        QTEST(vendors::owes(balance), "owes");
    }

    void amountFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("two decimals") << "12.345" << "12.34";
        QTest::newRow("letters") << "abc" << "";
        QTest::newRow("leading point") << ".5" << "";
        QTest::newRow("trailing point") << "12." << "12.";
        QTest::newRow("cut at a letter") << "15a0" << "15";
        QTest::newRow("opening balance") << "1500.759" << "1500.75";
        QTest::newRow("minus") << "-5" << "";
    }
    void amountFilter() {
        QFETCH(QString, typed);
        QTEST(vendors::amountFilter(typed), "kept");
    }

    void trackingIds() {
        static const QRegularExpression shape(QStringLiteral("^TRK-\\d{5}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = vendors::generateTrackingId();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            const int n = id.mid(4).toInt();
            QVERIFY(n >= 10000 && n <= 99999);
            seen.insert(id);
        }
        QVERIFY(seen.size() > 150); // random, not a counter stuck on one value
    }

    void entryTexts_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<bool>("linked");
        QTest::newRow("bill, local time") << R"({"transaction_type":"Purchase","amount":100,"date":"2026-03-05T14:07:00","serial":"7"})"
                                          << "05 Mar 2026, 02:07 PM" << "+ 100.00 Rs" << true;
        QTest::newRow("payment, UTC kept as given") << R"({"transaction_type":"Payment","amount":"50.5","date":"2026-12-01T00:30:00.000Z","serial":""})"
                                                    << "01 Dec 2026, 12:30 AM" << "- 50.50 Rs" << false;
        QTest::newRow("other kind is a payment, no date") << R"({"transaction_type":"purchase","amount":"x"})" << "-"
                                                          << "- 0.00 Rs" << false;
        QTest::newRow("unreadable date as stored") << R"({"transaction_type":"Purchase","amount":1,"date":"yesterday"})"
                                                   << "yesterday" << "+ 1.00 Rs" << false;
    }
    // The time of an entry keeps its 12-hour clock in every language, with AM/PM in the language's
    // own words.
    void entryTimeInTheLanguageShown_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en afternoon") << "en" << "2026-03-05T14:07:00" << "05 Mar 2026, 02:07 PM";
        QTest::newRow("en midnight") << "en" << "2026-12-01T00:30:00" << "01 Dec 2026, 12:30 AM";
        QTest::newRow("en noon") << "en" << "2026-12-01T12:00:00" << "01 Dec 2026, 12:00 PM";
        QTest::newRow("ar afternoon") << "ar" << "2026-03-05T14:07:00" << "05 مارس 2026, 02:07 م";
        QTest::newRow("ar morning") << "ar" << "2026-03-05T09:59:00" << "05 مارس 2026, 09:59 ص";
        QTest::newRow("ur afternoon") << "ur" << "2026-03-05T14:07:00" << "05 مارچ 2026, 02:07 بعد دوپہر";
    }
    void entryTimeInTheLanguageShown() {
        QFETCH(QString, language);
        QFETCH(QString, date);
        Localization::instance().setLanguage(language);
        const QString shown = vendors::entryDateText(Json{{"date", date.toStdString()}}, QStringLiteral("-"));
        Localization::instance().setLanguage(QStringLiteral("en"));
        QTEST(shown, "shown");
    }

    void entryTexts() {
        QFETCH(QString, entry);
        const Json e = Json::parse(entry.toStdString());
        QTEST(vendors::entryDateText(e, QStringLiteral("-")), "date");
        QTEST(vendors::signedAmountText(e), "amount");
        QTEST(vendors::linkedToOrder(e), "linked");
    }

    void bodies() {
        QCOMPARE(json::dump(vendors::newVendorBody(QStringLiteral("u"), QStringLiteral("  Lab One "), QStringLiteral(" 0300 "),
                                                   QString(), QString())),
                 QStringLiteral(R"({"user_id":"u","name":"Lab One","contact_number":"0300","address":"","opening_balance":0.0})"));
        QCOMPARE(json::dump(vendors::newVendorBody(QStringLiteral("u"), QStringLiteral("L"), {}, {}, QStringLiteral(" 1500.75 ")))
                     .right(26),
                 QStringLiteral(R"("opening_balance":1500.75})"));
        QCOMPARE(json::dump(vendors::ledgerEntryBody(QStringLiteral("u"), Json(7), QStringLiteral("Payment"), 50,
                                                     QStringLiteral(" REF 1 "), QStringLiteral(" cash "))),
                 QStringLiteral(R"({"user_id":"u","vendor_id":7,"transaction_type":"Payment","amount":50.0,"tracking_id":"REF 1","description":"cash"})"));
        QCOMPARE(json::dump(vendors::outsourcedOrderEntryBody(QStringLiteral("u"), QStringLiteral("v9"), QStringLiteral("0042"), 1200.5,
                                                              QStringLiteral("Ali Raza"))),
                 QStringLiteral(R"({"user_id":"u","vendor_id":"v9","serial":"0042","transaction_type":"Purchase","amount":1200.5,)"
                                R"("tracking_id":"TRD-0042","description":"Auto-linked: Outsourced order for customer 'Ali Raza'"})"));
        QCOMPARE(vendors::openingBalanceText(Json::parse(R"({"opening_balance":1500.5})")), QStringLiteral("1500.5"));
        QCOMPARE(vendors::openingBalanceText(Json::object()), QStringLiteral("0"));
        QCOMPARE(vendors::avatarLetter(Json::parse(R"({"name":"optic"})")), QStringLiteral("O"));
        QCOMPARE(vendors::avatarLetter(Json::object()), QStringLiteral("V"));
    }
};

QRD_TEST_GUILESS_MAIN(TestVendorService)
#include "test_vendor_service.moc"
