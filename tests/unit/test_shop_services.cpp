// Shop details, the currency state and device registration, against the real local backend.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/currency_provider.h"
#include "services/device_service.h"
#include "services/shop_service.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QtTest>

using shortcuts::offlineQueue;
using shortcuts::prefs;

using namespace std::chrono_literals;

namespace {

// Drives the shop details, currency and device registration services and then checks what they
// leave behind in the preferences, the offline queue and the request log of a local TestServer.
// init() gives each test a new fixture pointed at that server, a reset server, a fixed UUID and a
// session as owner-1, so a test starts from nothing stored. Most flows are coroutines, run to
// their end with QCoro::waitFor() before the checks. The fixed UUID makes the generated device id
// predictable, which lets whole request bodies be compared as text. goOffline() moves the fixture
// to an address that does not answer, which leads writes into the queue.
class FixedUuid : public seams::UuidSource {
public:
    QString v4() override { return QStringLiteral("0b7c2f3e-5d7a-4c1e-9a61-2f0e6d9b1a44"); }
};


// The requests the backend received for one method and path.
QList<Json> receivedAt(TestServer& server, const QString& method, const QString& path) {
    // The whole log is parsed again on each call, so counts add up over a test: a second call
    // after another request sees the earlier ones too. Method and path must match exactly; a POST
    // to /api/users is not found under /api/users/owner-1.
    QList<Json> out;
    const Json log = Json::parse(server.requestLog().toStdString());
    for (const auto& entry : log) {
        if (json::text(entry, "method") == method && json::text(entry, "path") == path) out << entry;
    }
    return out;
}

} // namespace

class TestShopServices : public QObject {
    Q_OBJECT
    TestServer server;
    // Held by pointer so that init() and cleanup() can build and drop it around each test, while
    // the server above lives for the whole run.
    std::unique_ptr<AppFixture> fx;

    // The owner's record as its first sign-in makes it; the session goes on as owner-1.
    void createOwner(const QString& id, const char* currency) {
        // The record is posted under the session of the id it describes, and only then does the
        // session return to owner-1. Passing nullptr as currency leaves the member out of the body
        // altogether, which is how loadCurrency() gets a record without a symbol.
        signInAsOwner(server, id);
        Json body = Json::object();
        body["id"] = id.toStdString();
        body["accountType"] = "owner";
        body["shopName"] = "Vision Care";
        if (currency) body["currency"] = currency;
        const ApiResponse r = QCoro::waitFor(ApiService::instance().post(QStringLiteral("/api/users"), body));
        signInAsOwner(server, QStringLiteral("owner-1"));
        // Checked after the session is back at owner-1, so a refused post does not leave the wrong
        // session. A failure here returns from this helper alone: it marks the test as failed, but
        // the calling test goes on to its next line.
        QVERIFY2(r.ok() && r.status == 201, qPrintable(r.errorText));
    }
    // Only the fixture's backend address changes; the server object keeps running. init() points
    // the next test's fixture at the server again.
    void goOffline() { fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort())); }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // The fixture comes first because setBackend() is called on it. A failed server reset leaves
    // init() at once, before the UUID source and the session are set.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        seams::setUuid(std::make_unique<FixedUuid>());
        signInAsOwner(server, QStringLiteral("owner-1"));
    }
    // The credentials are dropped while the fixture still exists; after fx.reset() there would be
    // no test environment around that call.
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // --- Shop details ---------------------------------------------------------------------

    void shopNameCapitalisation_data() {
        // The rows fix the rule: blanks at both ends go, blanks inside stay as many as they were,
        // and each blank-separated word gets an upper-case first letter and lower-case rest. A
        // hyphen starts no new word, so "x-ray specs" becomes "X-ray Specs" and not "X-Ray Specs".
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("double blank kept, trailing dropped") << "my  optical shop " << "My  Optical Shop";
        QTest::newRow("upper case") << "ALI OPTICS" << "Ali Optics";
        QTest::newRow("mixed") << "vIsIoN cArE" << "Vision Care";
        QTest::newRow("leading blank trimmed") << " zeiss" << "Zeiss";
        QTest::newRow("only blank-separated") << "x-ray specs" << "X-ray Specs";
        QTest::newRow("letters beyond ASCII") << "élan ÖPTIK" << "Élan Öptik";
        QTest::newRow("one letter") << "a" << "A";
        QTest::newRow("blanks only") << "   " << "";
    }
    void shopNameCapitalisation() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(ShopService::capitaliseShopName(stored), shown);
    }

    void shopDetails_data() {
        // Each row stores a set of keys and states what the three fields must become. The name
        // falls back to a default, while address and contact fall back to an empty text. In the
        // camel case row both spellings are stored, and "shopAddress" wins over "shop_address"
        // with its blanks trimmed, giving "12 Mall Road".
        QTest::addColumn<QString>("stored"); // JSON object of stored keys
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("contact");
        QTest::newRow("nothing stored") << "{}" << "Ridadi Shop" << "" << "";
        QTest::newRow("camel case first") << R"({"shopName":"new look","shop_name":"old","shopAddress":" 12 Mall Road ",)"
                                             R"("shop_address":"x","shopContactNumber":" 0300 ","shop_contact":"y"})"
                                          << "New Look" << "12 Mall Road" << "0300";
        QTest::newRow("snake case next") << R"({"shop_name":"city optics","shop_address":"Main St",)"
                                            R"("shop_contact_number":"042"})"
                                         << "City Optics" << "Main St" << "042";
        QTest::newRow("shop_contact last") << R"({"shop_contact":"0321"})" << "Ridadi Shop" << "" << "0321";
        // The name in this row equals the default, so it comes out the same whether it is taken as
        // a placeholder or as a value. Address and contact are the fields that show placeholders
        // being turned into empty texts.
        QTest::newRow("placeholders count as empty")
            << R"({"shop_name":"Ridadi Shop","shop_address":"Address not found","shop_contact":"N/A"})"
            << "Ridadi Shop" << "" << "";
        QTest::newRow("other placeholders") << R"({"shopAddress":"Shop Address Not Available",)"
                                               R"("shopContactNumber":"Contact Number Not Available"})"
                                            << "Ridadi Shop" << "" << "";
        // Placeholders are compared with their exact case: "N/A" counts as empty, "n/a" is shown
        // as a contact.
        QTest::newRow("placeholder in another case is an address")
            << R"({"shop_address":"address not found","shop_contact":"n/a"})" << "Ridadi Shop" << "address not found"
            << "n/a";
        // A placeholder under the first key does not fall through to the next key.
        QTest::newRow("placeholder stops the chain") << R"({"shopContactNumber":"N/A","shop_contact":"0321"})"
                                                     << "Ridadi Shop" << "" << "";
        QTest::newRow("blank name falls back") << R"({"shopName":"  "})" << "Ridadi Shop" << "" << "";
    }
    void shopDetails() {
        QFETCH(QString, stored);
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, contact);
        const Json keys = Json::parse(stored.toStdString());
        // The values in a row must all be JSON strings, since get<std::string>() throws for a
        // number or null.
        for (const auto& [key, value] : keys.items())
            prefs().setString(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
        const ShopDetails d = ShopService().fetchShopDetails();
        QCOMPARE(d.shopName, name);
        QCOMPARE(d.shopAddress, address);
        QCOMPARE(d.shopContactNumber, contact);
        // Exactly three members: a field added to toJson() fails here until this count is changed
        // with it.
        QCOMPARE(d.toJson().size(), size_t(3));
    }

    // --- Currency -------------------------------------------------------------------------

    void currencyStartsAsRupeeSign() {
        // No load has run and nothing is stored, so this is the symbol a new provider holds by
        // itself.
        CurrencyProvider provider;
        QCOMPARE(provider.currency(), QStringLiteral("₨"));
    }

    void setCurrencyLimits_data() {
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<bool>("accepted");
        // The limit counts characters as typed, blanks included. "Rs.  " is three characters and
        // two blanks, five in all, and passes; " PKR  " has three letters but six characters and
        // is refused.
        QTest::newRow("one character") << "$" << true;
        QTest::newRow("five characters") << "Rs.  " << true;
        QTest::newRow("five letters") << "DIRHM" << true;
        QTest::newRow("six characters") << "ABCDEF" << false;
        QTest::newRow("six with blanks") << " PKR  " << false;
    }
    void setCurrencyLimits() {
        QFETCH(QString, symbol);
        QFETCH(bool, accepted);
        // The record has to exist, because a change for an id without one is refused by the
        // backend. Record, preference and provider all start at PKR, so a refused symbol can be
        // seen to have changed none of them.
        createOwner(QStringLiteral("owner-1"), "PKR");
        prefs().setString(QLatin1String(prefkeys::currency), QStringLiteral("PKR"));
        CurrencyProvider provider;
        QCoro::waitFor(provider.loadCurrency(QStringLiteral("owner-1")));
        // Created after the load, so the signals that loading emits are not counted with those of
        // the change.
        QSignalSpy told(&provider, &CurrencyProvider::currencyChanged);

        const CurrencyChange r =
            QCoro::waitFor(provider.setCurrency(QStringLiteral("971"), symbol, QStringLiteral("owner-1")));
        QCOMPARE(r.ok, accepted);
        const QList<Json> puts = receivedAt(server, QStringLiteral("PUT"), QStringLiteral("/api/users/owner-1"));
        // A symbol that is too long is turned down before anything happens: no request, no signal
        // and no write to the preferences. That differs from a change refused by the backend,
        // which has to be rolled back.
        if (!accepted) {
            QCOMPARE(r.message, QStringLiteral("Currency max 5 characters"));
            QCOMPARE(provider.currency(), QStringLiteral("PKR"));
            QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::currency)), QStringLiteral("PKR"));
            QCOMPARE(told.count(), 0);
            QVERIFY(puts.isEmpty());
            return;
        }
        QCOMPARE(provider.currency(), symbol);
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::currency)), symbol);
        // One signal for the whole change: the backend's confirmation does not add a second one.
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), symbol);
        QCOMPARE(puts.size(), 1);
        Json expected = Json::object();
        expected["currency"] = symbol.toStdString();
        expected["countryCode"] = "971";
        QCOMPARE(puts.first()["body"], expected);
        // The backend keeps it where the next load finds it.
        QCOMPARE(QCoro::waitFor(CurrencyService::fetchCurrency(QStringLiteral("owner-1"))).value_or(QString()), symbol);
    }

    void refusedCurrencyRollsBack_data() {
        // Two ways for the backend to say no: an injected 500 for a record that exists, and an
        // ordinary refusal for the id "nobody", which has no record.
        QTest::addColumn<bool>("serverError");
        QTest::newRow("server error") << true;
        QTest::newRow("no record for the id") << false;
    }
    void refusedCurrencyRollsBack() {
        QFETCH(bool, serverError);
        const QString id = serverError ? QStringLiteral("owner-1") : QStringLiteral("nobody");
        createOwner(QStringLiteral("owner-1"), "PKR");
        CurrencyProvider provider;
        QCoro::waitFor(provider.loadCurrency(QStringLiteral("owner-1")));
        QCOMPARE(provider.currency(), QStringLiteral("PKR"));
        // Set after the record was made and loaded, and for PUT alone, so the setup above is not
        // disturbed by it.
        if (serverError) QVERIFY(server.fault(QStringLiteral("PUT"), QStringLiteral("/api/users/owner-1"), 500));

        // The shop profile stores the new symbol itself just before it asks for the change.
        prefs().setString(QLatin1String(prefkeys::currency), QStringLiteral("AED"));
        QSignalSpy told(&provider, &CurrencyProvider::currencyChanged);
        const CurrencyChange r = QCoro::waitFor(provider.setCurrency(QStringLiteral("971"), QStringLiteral("AED"), id));

        QVERIFY(!r.ok);
        QVERIFY(!r.message.isEmpty());
        QCOMPARE(r.response.error, ApiResponse::Error::ErrorAnswer);
        QCOMPARE(provider.currency(), QStringLiteral("PKR"));
        // The preferences already held AED when the change was requested, so a rollback that took
        // its old value from there would leave AED. The earlier symbol has to be put back into the
        // store as well as into the provider.
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::currency)), QStringLiteral("PKR"));
        // The one signal carries the old symbol, which is what tells listeners to go back from AED
        // to PKR.
        QCOMPARE(told.count(), 1);
        QCOMPARE(told.at(0).at(0).toString(), QStringLiteral("PKR"));
        // The backend did answer, so this is a refusal and not a lost connection; queueing it
        // would repeat the refused change later.
        QVERIFY(offlineQueue().isEmpty());
    }

    void offlineCurrencyChangeIsQueued() {
        CurrencyProvider provider;
        goOffline();
        QSignalSpy told(&provider, &CurrencyProvider::currencyChanged);
        const CurrencyChange r =
            QCoro::waitFor(provider.setCurrency(QStringLiteral("92"), QStringLiteral("Rs"), QStringLiteral("owner-1")));
        // Offline counts as success: the new symbol stays in the provider and the preferences, and
        // the write waits in the queue. isOfflineAnswer() on the response is what tells this case
        // from a change the backend has confirmed.
        QVERIFY(r.ok);
        QVERIFY(r.response.isOfflineAnswer());
        QCOMPARE(provider.currency(), QStringLiteral("Rs"));
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::currency)), QStringLiteral("Rs"));
        QCOMPARE(told.count(), 1);
        QCOMPARE(offlineQueue().size(), 1);
        // Queue entries are JSON texts. The endpoint is kept as a path without the backend's
        // address.
        const Json entry = Json::parse(offlineQueue().first().toStdString());
        QCOMPARE(json::text(entry, "method"), QStringLiteral("PUT"));
        QCOMPARE(json::text(entry, "endpoint"), QStringLiteral("/api/users/owner-1"));
        // Compared as dumped text, so the order of the members counts too: currency first, then
        // countryCode.
        QCOMPARE(json::dump(entry["body"]), QStringLiteral(R"({"currency":"Rs","countryCode":"92"})"));
    }

    void loadCurrency() {
        createOwner(QStringLiteral("owner-1"), "AED");
        createOwner(QStringLiteral("owner-2"), nullptr);
        // Stored before the load and different from the record's AED, so the test can tell which
        // of the two ends up in use.
        prefs().setString(QLatin1String(prefkeys::currency), QStringLiteral("PKR"));
        CurrencyProvider provider;
        QSignalSpy told(&provider, &CurrencyProvider::currencyChanged);

        // The record's symbol replaces the stored one, and is stored.
        QCoro::waitFor(provider.loadCurrency(QStringLiteral("owner-1")));
        QCOMPARE(provider.currency(), QStringLiteral("AED"));
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::currency)), QStringLiteral("AED"));
        // Two signals when the record brings a symbol, against one in the cases below where it
        // brings none.
        QCOMPARE(told.count(), 2);

        // A record without a symbol, and an id without a record, keep the stored one.
        for (const char* id : {"owner-2", "nobody"}) {
            signInAsOwner(server, QString::fromLatin1(id));
            // Without clearing, the count would still include the signals of the loads before.
            told.clear();
            QCoro::waitFor(provider.loadCurrency(QString::fromLatin1(id)));
            QCOMPARE(provider.currency(), QStringLiteral("AED"));
            QCOMPARE(told.count(), 1);
        }
    }

    void loadCurrencyOffline_data() {
        // An empty text stands for no entry at all: the test then skips the write, which is not
        // the same as storing an empty symbol.
        QTest::addColumn<QString>("stored"); // "" = nothing stored
        QTest::addColumn<QString>("shown");
        QTest::newRow("stored symbol kept") << "PKR" << "PKR";
        QTest::newRow("nothing stored") << "" << "₨";
    }
    void loadCurrencyOffline() {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        if (!stored.isEmpty()) prefs().setString(QLatin1String(prefkeys::currency), stored);
        goOffline();
        CurrencyProvider provider;
        QSignalSpy told(&provider, &CurrencyProvider::currencyChanged);
        QCoro::waitFor(provider.loadCurrency(QStringLiteral("owner-1")));
        QCOMPARE(provider.currency(), shown);
        QCOMPARE(told.count(), 1);
        // Showing the fallback sign must not store it. With nothing stored before, there is still
        // no entry after the load.
        QCOMPARE(prefs().getString(QLatin1String(prefkeys::currency)).has_value(), !stored.isEmpty());
    }

    // --- Device registration --------------------------------------------------------------

    void registrationWithoutSession() {
        // init() has signed in as owner-1, yet registration fails: what it looks for is the user
        // id in the preferences, and this test stores none.
        LogCapture log;
        const DeviceRegistration r = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
        QVERIFY(!r.ok);
        QCOMPARE(r.error, QStringLiteral("user_id not found. Please logout & then login again."));
        // No device id is made up either, so a failed attempt without a user leaves no trace in
        // the preferences.
        QVERIFY(!prefs().contains(QLatin1String(prefkeys::deviceId)));
        QVERIFY(!prefs().contains(QLatin1String(prefkeys::devicePrefix)));

        // Started at start-up without waiting: the failure is only logged.
        DeviceService::startInBackground();
        // The background run reports to no caller, so its log line is the sign that it has
        // finished. Checking the request log before that could pass simply because the run had not
        // got far enough.
        QTRY_VERIFY(log.contains(
            QStringLiteral("Device registration warning: user_id not found. Please logout & then login again.")));
        QVERIFY(receivedAt(server, QStringLiteral("POST"), QStringLiteral("/api/device/register")).isEmpty());
    }

    void registrationStoresPrefix() {
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        const DeviceRegistration r = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
        QVERIFY2(r.ok, qPrintable(r.error));
        QVERIFY(r.sent);
        // With no id stored, a new one is taken from the UUID source and kept. The prefix is the
        // one handed back in the result, and both must be in the preferences for later starts.
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::deviceId)), FixedUuid().v4());
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::devicePrefix)), r.prefix);
        QVERIFY(!r.prefix.isEmpty());
        const QList<Json> posts = receivedAt(server, QStringLiteral("POST"), QStringLiteral("/api/device/register"));
        QCOMPARE(posts.size(), 1);
        QCOMPARE(json::dump(posts.first()["body"]),
                 QStringLiteral(R"({"user_id":"owner-1","device_id":"0b7c2f3e-5d7a-4c1e-9a61-2f0e6d9b1a44"})"));

        // Once registered, later starts send nothing.
        const DeviceRegistration again = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
        QVERIFY(again.ok);
        // ok without sent means the answer came from the stored prefix. The request count below
        // confirms it by staying at one.
        QVERIFY(!again.sent);
        QCOMPARE(again.prefix, r.prefix);
        QCOMPARE(receivedAt(server, QStringLiteral("POST"), QStringLiteral("/api/device/register")).size(), 1);
    }

    void registrationWithStoredPrefixSendsNothing() {
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        // A stored prefix is enough to count as registered. The stored id differs from the fixed
        // UUID on purpose of the check: had a new id been generated, "kept-id" would be gone.
        prefs().setString(QLatin1String(prefkeys::devicePrefix), QStringLiteral("D07"));
        prefs().setString(QLatin1String(prefkeys::deviceId), QStringLiteral("kept-id"));
        const DeviceRegistration r = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
        QVERIFY(r.ok);
        QVERIFY(!r.sent);
        QCOMPARE(r.prefix, QStringLiteral("D07"));
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::deviceId)), QStringLiteral("kept-id"));
        QVERIFY(receivedAt(server, QStringLiteral("POST"), QStringLiteral("/api/device/register")).isEmpty());
    }

    // Registration runs in the background: a 401 to it fails the registration and is only
    // reported to its caller; it never ends the session by itself. Other requests still do.
    void registrationRefusedWith401EndsNoSession() {
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/device/register"), 401));
        // Watches the signal that ends a session. It stays at zero for the 401 to the registration
        // and goes to one for the 401 to /api/sales, which also shows that the spy does hear the
        // signal.
        QSignalSpy rejected(&ApiService::instance(), &ApiService::sessionRejected);
        const DeviceRegistration r = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QLatin1String("HTTP 401")), qPrintable(r.error));
        QCOMPARE(rejected.count(), 0);
        QVERIFY(!prefs().contains(QLatin1String(prefkeys::devicePrefix)));
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/sales"), 401));
        QCoro::waitFor(ApiService::instance().get(QStringLiteral("/api/sales")));
        QCOMPARE(rejected.count(), 1);
    }

    void registrationAnswerWithoutPrefixFails() {
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        // A 200 answer that carries no prefix.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/device/register"), 200));
        const DeviceRegistration r = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
        QVERIFY(!r.ok);
        QVERIFY(!prefs().contains(QLatin1String(prefkeys::devicePrefix)));
        // An answer without a prefix is a failure but not an offline case, so no retry is queued.
        QVERIFY(offlineQueue().isEmpty());
    }

    void offlineRegistrationIsQueuedOnce() {
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        goOffline();
        LogCapture log;
        // Each round stands for one start of the program. The second and third find the
        // registration already waiting and must not add to it.
        for (int start = 0; start < 3; ++start) {
            const DeviceRegistration r = QCoro::waitFor(DeviceService::ensureDeviceRegistered());
            QVERIFY(!r.ok);
            QVERIFY(!prefs().contains(QLatin1String(prefkeys::devicePrefix)));
        }
        // One waiting entry, not one per start, kept with its path like every write; it is no
        // record of the shop's.
        QCOMPARE(offlineQueue().size(), 1);
        // The raw queue holds one entry while getQueueLength() reports none, so code that needs to
        // know whether anything at all is waiting cannot rely on that number.
        QCOMPARE(SyncService::getQueueLength(), 0);
        const Json entry = Json::parse(offlineQueue().first().toStdString());
        QCOMPARE(json::text(entry, "endpoint"), QStringLiteral("/api/device/register"));
        QCOMPARE(json::text(entry, "method"), QStringLiteral("POST"));
        QCOMPARE(json::dump(entry["body"]),
                 QStringLiteral(R"({"user_id":"owner-1","device_id":"0b7c2f3e-5d7a-4c1e-9a61-2f0e6d9b1a44"})"));

        // Another shop's session on this machine is another registration: it waits as well.
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-2"));
        QVERIFY(!QCoro::waitFor(DeviceService::ensureDeviceRegistered()).ok);
        // A waiting entry counts as the same registration only if the user matches too: the device
        // id is unchanged here, and owner-2 still gets an entry of its own.
        QCOMPARE(offlineQueue().size(), 2);
    }

    // The version before kept the registration with the backend's full address: a start with
    // that entry waiting adds no second copy, wherever the backend has moved since.
    void registrationKeptByTheVersionBeforeIsNotQueuedAgain() {
        prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("owner-1"));
        // Must equal the device_id inside the entry below. With another id the new attempt would
        // be a different registration, and the test would no longer be about duplicates.
        prefs().setString(QLatin1String(prefkeys::deviceId), QStringLiteral("d-1"));
        prefs().appendToStringList(
            QLatin1String(prefkeys::offlineSyncQueue),
            QStringLiteral(R"({"endpoint":"%1/api/device/register","method":"POST","body":{"user_id":"owner-1","device_id":"d-1"},"timestamp":1000,"uid":"owner-1","idempotency_key":"k-1"})")
                .arg(QStringLiteral("http://192.0.2.7:8080")));
        // The backend address now differs from the one inside the waiting entry, so a comparison
        // of full addresses would miss the match and queue a second copy.
        goOffline();
        QVERIFY(!QCoro::waitFor(DeviceService::ensureDeviceRegistered()).ok);
        QCOMPARE(offlineQueue().size(), 1);
        // The entry with a full address is left out of this count just like one kept by its path.
        QCOMPARE(SyncService::getQueueLength(), 0);
    }
};

QRD_TEST_GUILESS_MAIN(TestShopServices)
#include "test_shop_services.moc"
