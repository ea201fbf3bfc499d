// The messaging gateway client against the local backend's simulated gateway (and against a
// closed port and a server that never answers).
#include "core/api_service.h"
#include "core/credentials.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/whatsapp_service.h"
#include "services/whatsapp_template.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/shortcuts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using shortcuts::prefs;
using shortcuts::wa;

using namespace std::chrono_literals;

namespace {

// The account that init() signs in with and the shop that the requests name. The literal JSON
// expected in sendReachesTheLinkedShop() spells out "shop-7", so a change here has to be made
// there as well.
const QString kGatewayShop = QStringLiteral("shop-7");

// Turns a preference key constant into the QString that the store takes. The bytes are read as
// Latin-1, so a key with characters outside that set would come out altered.
QString key(const char* k) { return QLatin1String(k); }

// Matches a log line from any method of the service, not just the one under test. The tests that
// expect silence use it, so a new log line on one of those paths makes them fail.
bool waLogged(const LogCapture& log) { return log.containsPrefix(QStringLiteral("WhatsAppService.")); }

// A GET straight to the server, for looking at what the gateway holds.
Json serverGet(const QString& url) {
    // Takes a full URL and blocks until the coroutine is done. The request lands in the server's
    // request log like one made by the service, so it changes what lastRequest() returns.
    const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), url, std::nullopt, std::nullopt));
    return r.data;
}

} // namespace

// Tests the service end to end. A test puts the simulated gateway into a state through the
// server's control calls, acts through wa(), then checks the returned value, the captured log and
// what the server recorded. One server process serves the whole class. init() resets it and builds
// a new fixture before each test and each data row, so no test may lean on what another one left
// behind.
class TestWhatsAppGateway : public QObject {
    Q_OBJECT
    TestServer server;
    // Held by pointer so that init() can build a new one for each test and cleanup() can destroy
    // it at a fixed point, after the token provider is gone.
    std::unique_ptr<AppFixture> fx;

    // An address where the connection itself fails, so the service gets no HTTP status at all.
    // That is a different path from a 500 answer: several methods log this one and stay silent on
    // the other.
    QString closedUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(closedPort()); }

    // Answers `body` with `status` for the next request to method+path.
    void answer(const char* method, const QString& path, int status, const char* body) {
        // The fault is used up by one request, after which the normal route serves again. `body`
        // must be valid JSON, since the parse throws otherwise; a bare text such as "ok" in quotes
        // counts as valid.
        Json f = Json::object();
        f["method"] = method;
        f["path"] = path.toStdString();
        f["status"] = status;
        f["times"] = 1;
        f["body"] = Json::parse(body);
        int st = 0;
        server.control("POST", QStringLiteral("faults"), json::dumpBytes(f), &st);
        // A failed check here returns from this helper alone. The test is marked as failed, but
        // its body carries on after the call. The same holds for forceState() and signIn().
        QCOMPARE(st, 200);
    }
    // Sets the gateway's link state directly, without going through a QR or pairing code. Status
    // and active flag are independent, which lets a test build pairs such as RESTORED with false.
    void forceState(const QString& shop, const char* status, bool active, const char* phone = nullptr) {
        Json b = Json::object();
        b["shop_id"] = shop.toStdString();
        b["status"] = status;
        b["is_active"] = active;
        // A missing phone is sent as an explicit JSON null. Building a JSON text from a null
        // pointer would be undefined behaviour, hence the choice before the conversion.
        b["phone_number"] = phone ? Json(phone) : Json(nullptr);
        int st = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), json::dumpBytes(b), &st);
        QCOMPARE(st, 200);
    }
    // Returns the newest logged request, or a null value when there is none. Read it right after
    // the call under test, because a later getStatus() becomes the last entry. Control calls are
    // not logged: baseUrlSwitch() makes control calls and two service requests and counts exactly
    // 2 entries.
    Json lastRequest() {
        const Json log = Json::parse(server.requestLog().toStdString());
        return log.empty() ? Json() : log.back();
    }
    // The messages the gateway holds as sent. This shows whether a message really went out, apart
    // from what sendMessage() returned.
    Json sentMessages() { return Json::parse(server.control("GET", QStringLiteral("whatsapp/messages")).toStdString()); }

    // The owner of `shop` signed in on `on`: the gateway answers only its shop's account.
    static void signIn(TestServer& on, const QString& shop) {
        // Parsing runs with exceptions off. An unreadable answer becomes a discarded value, which
        // is not an object, so the token stays empty and the check below reports it instead of an
        // exception ending the test.
        const Json answer = Json::parse(
            on.control("POST", QStringLiteral("token"), json::dumpBytes(Json{{"uid", shop.toStdString()}})).toStdString(),
            nullptr, false);
        const QString token = answer.is_object() ? QString::fromStdString(answer.value("idToken", std::string())) : QString();
        QVERIFY(!token.isEmpty());
        // The lambda keeps its own copy of the token because the provider is called long after
        // this function has returned. A later signIn() replaces the provider, which is how a test
        // changes accounts midway.
        Credentials::instance().setIdTokenProvider([token]() -> QCoro::Task<BearerToken> { co_return BearerToken{token}; });
    }

private slots:
    // Starts the server once for the class. Starting it per test is not needed, as init() resets
    // its state.
    void initTestCase() { QVERIFY(server.start()); }
    void init() {
        // The fixture comes first, since the backend address is set through it. The reset clears
        // what the previous test left on the server; checks on exact counts, such as one sent
        // message, rest on that. Signing in comes last and needs the running server, which issues
        // the token.
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signIn(server, kGatewayShop);
    }
    // Credentials is a singleton that outlives the fixture, so the provider has to be emptied by
    // hand or the next test would start with this one's token. Qt Test also runs this after a
    // failed test.
    void cleanup() {
        Credentials::instance().setIdTokenProvider({});
        fx.reset();
    }

    // --- Status and the connected rule ------------------------------------------------------

    void statusErrorAnswerIsDisconnectedWithoutLog() {
        // The gateway really is connected here, so a DISCONNECTED result can only come from how
        // the service treats the 500 answer.
        forceState(kGatewayShop, "CONNECTED", true, "923001234567");
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/whatsapp/status/") + kGatewayShop, 500));
        LogCapture log;
        const Json s = QCoro::waitFor(wa().getStatus(kGatewayShop));
        // Comparing the dumped text checks the order of the fields too: "status" has to stay ahead
        // of "is_active".
        QCOMPARE(json::dump(s), QStringLiteral(R"({"status":"DISCONNECTED","is_active":false})"));
        QVERIFY(!WhatsAppService::isConnected(s));
        // An HTTP error status is an ordinary answer to the service and leaves no log line.
        // Compare statusFailuresAreLogged(), where the result is the same but a line is written.
        QVERIFY2(!waLogged(log), qPrintable(log.lines().join('\n')));
    }

    void statusAnswerIsReturnedWhole() {
        // With is_active false, the status text alone has to make the shop count as connected.
        forceState(kGatewayShop, "RESTORED", false, "923001234567");
        const Json s = QCoro::waitFor(wa().getStatus(kGatewayShop));
        // The gateway's answer is passed on complete, including the phone number, which the
        // fallback answer for failures does not have.
        QCOMPARE(json::dump(s), QStringLiteral(R"({"status":"RESTORED","is_active":false,"phone_number":"923001234567"})"));
        QVERIFY(WhatsAppService::isConnected(s));
        QCOMPARE(QString::fromStdString(lastRequest()["path"].get<std::string>()), QStringLiteral("/api/whatsapp/status/") + kGatewayShop);
    }

    void statusFailuresAreLogged_data() {
        // Only whether `base` is empty matters. Empty selects the closed port; the text "server"
        // is a marker and is never used as an address.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QByteArray>("faultBody"); // a 200 answer of this text, when not empty
        QTest::newRow("no connection") << QString() << QByteArray();
        QTest::newRow("not an object") << QStringLiteral("server") << QByteArray(R"(["CONNECTED"])");
    }
    void statusFailuresAreLogged() {
        QFETCH(QString, base);
        QFETCH(QByteArray, faultBody);
        // Either the connection fails, or the real server answers 200 with a JSON array where an
        // object is expected. Both have to end in the same fallback value and a log line.
        if (base.isEmpty()) fx->setBackend(closedUrl());
        else answer("GET", QStringLiteral("/api/whatsapp/status/") + kGatewayShop, 200, faultBody.constData());
        LogCapture log;
        const Json s = QCoro::waitFor(wa().getStatus(kGatewayShop));
        QCOMPARE(json::dump(s), QStringLiteral(R"({"status":"DISCONNECTED","is_active":false})"));
        QVERIFY(log.containsPrefix(QStringLiteral("WhatsAppService.getStatus error: ")));
    }

    void statusTimeOutCoversTheWholeRequest() {
        // The server holds the answer back until the test ends the hold: only the (shortened)
        // limit can end the request.
        seams::setTimeout(QStringLiteral("whatsapp.status"), 300ms);
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/whatsapp/status/") + kGatewayShop, 0, 600000, false, 1));
        LogCapture log;
        QElapsedTimer t;
        t.start();
        const Json s = QCoro::waitFor(wa().getStatus(kGatewayShop));
        // Only a lower bound is checked, so a slow machine cannot fail the test. An earlier return
        // would mean that something other than the limit ended the request.
        QVERIFY(t.elapsed() >= 300);
        // Releases the held answer only once the request is over. Doing so earlier would let an
        // answer arrive and defeat the test.
        server.control("POST", QStringLiteral("delays/end"));
        QCOMPARE(s["status"].get<std::string>(), std::string("DISCONNECTED"));
        // Ended by its limit, not by an answer.
        QVERIFY2(log.containsPrefix(QStringLiteral("WhatsAppService.getStatus error: No answer within 300 ms")),
                 qPrintable(log.lines().join('\n')));
    }

    // A shop is connected when the status is exactly CONNECTED or RESTORED, or when is_active is
    // the JSON value true. So OPEN with true passes, while OPEN with the text "true" and
    // lower-case "connected" both fail. An empty object has to give false without throwing.
    void connectedRule_data() {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("connected");
        QTest::newRow("restored, not active") << QByteArray(R"({"status":"RESTORED","is_active":false})") << true;
        QTest::newRow("connected") << QByteArray(R"({"status":"CONNECTED"})") << true;
        QTest::newRow("active, other status") << QByteArray(R"({"status":"OPEN","is_active":true})") << true;
        QTest::newRow("lower case") << QByteArray(R"({"status":"connected","is_active":false})") << false;
        QTest::newRow("active as text") << QByteArray(R"({"status":"OPEN","is_active":"true"})") << false;
        QTest::newRow("disconnected") << QByteArray(R"({"status":"DISCONNECTED","is_active":false})") << false;
        QTest::newRow("empty") << QByteArray("{}") << false;
    }
    void connectedRule() {
        QFETCH(QByteArray, status);
        QFETCH(bool, connected);
        // isConnected() is static and works on the JSON alone, so the rows need no request to the
        // gateway.
        QCOMPARE(WhatsAppService::isConnected(Json::parse(status.toStdString())), connected);
    }

    // --- Sending ------------------------------------------------------------------------------

    void sendReachesTheLinkedShop() {
        // The link has to be in place first: sendToAnUnlinkedShopIsNotSent() shows that the
        // gateway turns the message down without it.
        forceState(kGatewayShop, "CONNECTED", true, "923001234567");
        QVERIFY(QCoro::waitFor(wa().sendMessage(QStringLiteral("Hi ✓\nthere"), QStringLiteral("923331112223"), kGatewayShop)));
        const Json req = lastRequest();
        QCOMPARE(req["path"].get<std::string>(), std::string("/api/whatsapp/send"));
        QCOMPARE(req["headers"]["Content-Type"].get<std::string>(), std::string("application/json"));
        // The default empty text makes a missing header fail this check in the normal way. Only
        // the scheme is compared, since the token differs with each sign-in.
        QVERIFY(QString::fromStdString(req["headers"].value("Authorization", std::string())).startsWith(QStringLiteral("Bearer ")));
        // In this raw string \n is a backslash and an n, the JSON escape for the line break. The
        // check on the stored message further down uses a real line break, as that text has been
        // parsed.
        QCOMPARE(json::dump(req["body"]),
                 QStringLiteral(R"({"shop_id":"shop-7","phone_number":"923331112223","message":"Hi ✓\nthere"})"));
        const Json sent = sentMessages();
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0]["message"].get<std::string>(), std::string("Hi ✓\nthere"));
        QCOMPARE(sent[0]["kind"].get<std::string>(), std::string("send"));
    }

    void anotherShopsAccountIsRefused() {
        forceState(kGatewayShop, "CONNECTED", true, "923001234567");
        // Only the token changes. The requests still name the connected shop, so the refusal
        // depends on the account and not on the link state.
        signIn(server, QStringLiteral("someone-else"));
        LogCapture log;
        QVERIFY(!WhatsAppService::isConnected(QCoro::waitFor(wa().getStatus(kGatewayShop))));
        QVERIFY(!QCoro::waitFor(wa().sendMessage(QStringLiteral("Hi"), QStringLiteral("923331112223"), kGatewayShop)));
        QVERIFY(sentMessages().empty());
        // Both refusals reach the service as answers from the gateway, and these are not logged.
        QVERIFY(!waLogged(log));
    }

    void sendToAnUnlinkedShopIsNotSent() {
        // No state is forced here, so the shop is still unlinked after the reset in init().
        LogCapture log;
        QVERIFY(!QCoro::waitFor(wa().sendMessage(QStringLiteral("Hi"), QStringLiteral("923331112223"), kGatewayShop)));
        QVERIFY(sentMessages().empty());
        QVERIFY(!waLogged(log));
    }

    void sendThatNeverAnswersFailsAfterItsLimit() {
        StallServer stall;
        fx->setBackend(stall.baseUrl());
        // The limit has its own name, separate from "whatsapp.status". The log line quotes the
        // value, so 400 here, in the elapsed check and in the expected text must change together.
        seams::setTimeout(QStringLiteral("whatsapp.send"), 400ms);
        LogCapture log;
        QElapsedTimer t;
        t.start();
        QVERIFY(!QCoro::waitFor(wa().sendMessage(QStringLiteral("Hi"), QStringLiteral("923331112223"), kGatewayShop)));
        // Again a lower bound only: the call may take longer than its limit on a busy machine, but
        // it may not give up sooner.
        QVERIFY(t.elapsed() >= 400);
        // Ended by its limit: the stalled server never answers.
        QVERIFY2(log.containsPrefix(QStringLiteral("WhatsAppService.sendMessage error: No answer within 400 ms")),
                 qPrintable(log.lines().join('\n')));
    }

    // A message counts as sent only with status 200 and a success field that is the JSON value
    // true. The text "true", the number 1 and a 201 answer all give false without a log line. Only
    // a body that is not an object is logged as an error.
    void sendAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("logged");
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true"})") << false << false;
        QTest::newRow("success as 1") << 200 << QByteArray(R"({"success":1})") << false << false;
        QTest::newRow("success flag") << 200 << QByteArray(R"({"success":true})") << true << false;
        QTest::newRow("201 is not 200") << 201 << QByteArray(R"({"success":true})") << false << false;
        QTest::newRow("not an object") << 200 << QByteArray(R"("ok")") << false << true;
    }
    void sendAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, sent);
        QFETCH(bool, logged);
        // The fault answers in place of the gateway's send route, so no link state is needed for
        // these rows.
        answer("POST", QStringLiteral("/api/whatsapp/send"), status, body.constData());
        LogCapture log;
        QCOMPARE(QCoro::waitFor(wa().sendMessage(QStringLiteral("Hi"), QStringLiteral("92333"), kGatewayShop)), sent);
        QCOMPARE(log.containsPrefix(QStringLiteral("WhatsAppService.sendMessage error: ")), logged);
    }

    // --- Linking --------------------------------------------------------------------------------

    void qrCodeIsARealPngQrCode() {
        const auto qr = QCoro::waitFor(wa().getQRCode(kGatewayShop));
        QVERIFY(qr.has_value());
        QVERIFY(qr->startsWith(QStringLiteral("data:image/png;base64,")));
        // Takes what follows the last comma of the data URL. Base64 text contains no comma, so the
        // cut always falls right after the header.
        const QByteArray png =
            QByteArray::fromBase64(qr->mid(qr->lastIndexOf(QLatin1Char(',')) + 1).toLatin1());
        QImage image;
        QVERIFY(image.loadFromData(png, "PNG"));
        QVERIFY(image.width() >= 100);
        QCOMPARE(image.width(), image.height());
        // The zbarimg tool is optional. Where it is not installed, the test still checks that the
        // image is a square PNG of at least 100 pixels but does not decode it.
        const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (!zbar.isEmpty()) {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("qr.png"));
            QVERIFY(image.save(path));
            QProcess p;
            // With --raw the tool prints the bare content without naming the code type, so the
            // output can be compared from its first character. For this shop it starts with
            // "qrd-link:shop-7:".
            p.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
            QVERIFY(p.waitForFinished(10000));
            QVERIFY2(QString::fromUtf8(p.readAllStandardOutput()).startsWith(QStringLiteral("qrd-link:") + kGatewayShop + QLatin1Char(':')),
                     "the QR code does not decode to a link token");
        }
        // Asking for a QR code is itself a state change: the shop moves to AWAITING_SCAN before
        // any phone has linked.
        QCOMPARE(QCoro::waitFor(wa().getStatus(kGatewayShop))["status"].get<std::string>(), std::string("AWAITING_SCAN"));

        // The phone scans it: the shop is linked, and a new QR request gives none.
        int st = 0;
        server.control("POST", QStringLiteral("whatsapp/link/") + kGatewayShop, R"({"phone_number":"+92 300 7654321"})", &st);
        QCOMPARE(st, 200);
        const Json s = QCoro::waitFor(wa().getStatus(kGatewayShop));
        QVERIFY(WhatsAppService::isConnected(s));
        // The number was given as "+92 300 7654321". The gateway keeps only the digits, which
        // gives 923007654321.
        QCOMPARE(s["phone_number"].get<std::string>(), std::string("923007654321"));
        QVERIFY(!QCoro::waitFor(wa().getQRCode(kGatewayShop)).has_value());
    }

    void pairingCodeLinksThePhoneItWasAskedFor() {
        const auto code = QCoro::waitFor(wa().getPairingCode(kGatewayShop, QStringLiteral("923001234567")));
        QVERIFY(code.has_value());
        // Two groups of four capitals or digits with a hyphen between them, for example AB12-CD34.
        // The anchors rule out extra text on either side.
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z0-9]{4}-[A-Z0-9]{4}$")).match(*code).hasMatch(), qPrintable(*code));
        const Json req = lastRequest();
        QCOMPARE(json::dump(req["body"]), QStringLiteral(R"({"phone_number":"923001234567"})"));
        QCOMPARE(req["headers"]["Content-Type"].get<std::string>(), std::string("application/json"));
        int st = 0;
        // The link call names no phone, unlike the one in the QR test. The number in the final
        // status can therefore only come from the pairing request.
        server.control("POST", QStringLiteral("whatsapp/link/") + kGatewayShop, "{}", &st);
        QCOMPARE(st, 200);
        const Json s = QCoro::waitFor(wa().getStatus(kGatewayShop));
        QCOMPARE(json::dump(s), QStringLiteral(R"({"status":"CONNECTED","is_active":true,"phone_number":"923001234567"})"));
    }

    // Each body carries both code fields, so one row serves the QR and the pairing call alike. An
    // error status and a null or missing code quietly give no value. A code of the wrong type,
    // such as 5, also gives no value but is logged.
    void linkCodeFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("logged");
        QTest::newRow("error status") << 500 << QByteArray(R"({"qr_code":"x","pairing_code":"x"})") << false;
        QTest::newRow("null code") << 200 << QByteArray(R"({"qr_code":null,"pairing_code":null})") << false;
        QTest::newRow("missing code") << 200 << QByteArray(R"({"success":true})") << false;
        QTest::newRow("code not a text") << 200 << QByteArray(R"({"qr_code":5,"pairing_code":5})") << true;
    }
    void linkCodeFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, logged);
        // Two separate one-time faults, one per path, because the test makes one request to each.
        answer("POST", QStringLiteral("/api/whatsapp/qr/") + kGatewayShop, status, body.constData());
        answer("POST", QStringLiteral("/api/whatsapp/pair/") + kGatewayShop, status, body.constData());
        LogCapture log;
        QVERIFY(!QCoro::waitFor(wa().getQRCode(kGatewayShop)).has_value());
        QVERIFY(!QCoro::waitFor(wa().getPairingCode(kGatewayShop, QStringLiteral("92300"))).has_value());
        QCOMPARE(log.containsPrefix(QStringLiteral("WhatsAppService.getQRCode error: ")), logged);
        QCOMPARE(log.containsPrefix(QStringLiteral("WhatsAppService.getPairingCode error: ")), logged);
    }

    void disconnectUnlinks() {
        forceState(kGatewayShop, "CONNECTED", true, "923001234567");
        QVERIFY(QCoro::waitFor(wa().disconnect(kGatewayShop)));
        // Has to be read before the getStatus() call below, which would take its place as the last
        // request.
        QVERIFY(!lastRequest()["headers"].contains("Content-Type")); // no body, no header of its own
        QVERIFY(!WhatsAppService::isConnected(QCoro::waitFor(wa().getStatus(kGatewayShop))));

        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/disconnect/") + kGatewayShop, 503));
        LogCapture log;
        QVERIFY(!QCoro::waitFor(wa().disconnect(kGatewayShop)));
        // The silent 503 case must come before the closed port. The capture keeps collecting, so
        // after the second failure this check could no longer hold.
        QVERIFY(!waLogged(log));
        fx->setBackend(closedUrl());
        QVERIFY(!QCoro::waitFor(wa().disconnect(kGatewayShop)));
        QVERIFY(log.containsPrefix(QStringLiteral("WhatsAppService.disconnect error: ")));
    }

    void wipeSessionsKeepsTheCheckupTemplate_data() {
        QTest::addColumn<bool>("reachable");
        QTest::newRow("gateway answers") << true;
        QTest::newRow("disconnect fails") << false;
    }
    // Wiping removes the four order and repair templates from the local store whether or not the
    // gateway can be reached, and leaves the check-up template alone. The return value and the log
    // tell only how the disconnect went.
    void wipeSessionsKeepsTheCheckupTemplate() {
        QFETCH(bool, reachable);
        // All five keys get a value first. Without that, a key that was never set would look just
        // like one that had been removed.
        for (const char* k : {prefkeys::waTemplateOrderReceipt, prefkeys::waTemplateOrderReady,
                              prefkeys::waTemplateOrderCompletion, prefkeys::waTemplateRepairReady,
                              prefkeys::waTemplateEyeCheckup})
            QVERIFY(prefs().setString(key(k), QStringLiteral("custom")));
        forceState(kGatewayShop, "CONNECTED", true, "923001234567");
        if (!reachable) fx->setBackend(closedUrl());
        LogCapture log;
        // False here does not mean that nothing happened: the local templates are gone in both
        // rows, as the loop below checks.
        QCOMPARE(QCoro::waitFor(wa().wipeSessions(kGatewayShop)), reachable);
        for (const char* k : {prefkeys::waTemplateOrderReceipt, prefkeys::waTemplateOrderReady,
                              prefkeys::waTemplateOrderCompletion, prefkeys::waTemplateRepairReady})
            QVERIFY2(!prefs().contains(key(k)), k);
        QCOMPARE(prefs().stringOr(key(prefkeys::waTemplateEyeCheckup)), QStringLiteral("custom"));
        QCOMPARE(log.containsPrefix(QStringLiteral("WhatsAppService.wipeSessions error: ")), !reachable);
        if (reachable) {
            // The path is checked before getStatus() adds a newer entry to the request log.
            QCOMPARE(lastRequest()["path"].get<std::string>(), "/api/whatsapp/disconnect/" + kGatewayShop.toStdString());
            QVERIFY(!WhatsAppService::isConnected(QCoro::waitFor(wa().getStatus(kGatewayShop))));
        }
    }

    // --- Templates ------------------------------------------------------------------------------

    void templateReadStoresNonNullTexts() {
        answer("GET", QStringLiteral("/api/whatsapp/templates/") + kGatewayShop, 200,
               R"({"success":true,"templates":{"receipt":null,"ready":"Ready {serial_no}"}})");
        // A local text that has to survive, because the gateway's receipt is null. Null means that
        // the gateway has no text of its own, not that the local one should be cleared.
        QVERIFY(prefs().setString(key(prefkeys::waTemplateOrderReceipt), QStringLiteral("local receipt")));
        LogCapture log;
        QCoro::waitFor(wa().fetchCloudTemplates(kGatewayShop));
        QCOMPARE(prefs().stringOr(key(prefkeys::waTemplateOrderReceipt)), QStringLiteral("local receipt"));
        QCOMPARE(prefs().stringOr(key(prefkeys::waTemplateOrderReady)), QStringLiteral("Ready {serial_no}"));
        // These three are absent from the answer altogether. They must not appear in the store,
        // not even as empty texts.
        for (const char* k : {prefkeys::waTemplateOrderCompletion, prefkeys::waTemplateRepairReady,
                              prefkeys::waTemplateEyeCheckup})
            QVERIFY2(!prefs().contains(key(k)), k);
        QVERIFY(!waLogged(log));
    }

    // The texts are stored one at a time, not as a whole. Receipt and ready come before the number
    // 7 and are kept; repair and checkup come after it and never arrive. A maintainer cannot
    // assume that a logged error left the store unchanged.
    void templateReadStopsAtANonText() {
        answer("GET", QStringLiteral("/api/whatsapp/templates/") + kGatewayShop, 200,
               R"({"success":true,"templates":{"receipt":"R","ready":"A","completion":7,"repair":"X","checkup":"C"}})");
        LogCapture log;
        QCoro::waitFor(wa().fetchCloudTemplates(kGatewayShop));
        QCOMPARE(prefs().stringOr(key(prefkeys::waTemplateOrderReceipt)), QStringLiteral("R"));
        QCOMPARE(prefs().stringOr(key(prefkeys::waTemplateOrderReady)), QStringLiteral("A"));
        QVERIFY(!prefs().contains(key(prefkeys::waTemplateRepairReady)));
        QVERIFY(!prefs().contains(key(prefkeys::waTemplateEyeCheckup)));
        QVERIFY(log.containsPrefix(QStringLiteral("WhatsAppService.fetchCloudTemplates error: ")));
    }

    // Each row breaks a single condition of an answer that is good otherwise: success must be the
    // JSON value true, templates must be present, and the status must not be an error. A rejected
    // answer changes nothing and is not logged.
    void templateReadIgnoresFailedAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("success false") << 200 << QByteArray(R"({"success":false,"templates":{"ready":"A"}})");
        QTest::newRow("success as text") << 200 << QByteArray(R"({"success":"true","templates":{"ready":"A"}})");
        QTest::newRow("no templates") << 200 << QByteArray(R"({"success":true})");
        QTest::newRow("error status") << 500 << QByteArray(R"({"success":true,"templates":{"ready":"A"}})");
    }
    void templateReadIgnoresFailedAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        answer("GET", QStringLiteral("/api/whatsapp/templates/") + kGatewayShop, status, body.constData());
        LogCapture log;
        QCoro::waitFor(wa().fetchCloudTemplates(kGatewayShop));
        QVERIFY(!prefs().contains(key(prefkeys::waTemplateOrderReady)));
        QVERIFY(!waLogged(log));
    }

    void templateSaveCopiesToTheGateway() {
        // The setter's return value concerns the local store. failedTemplateCopyIsOnlyLogged()
        // gets true from a setter even though its copy cannot be delivered.
        QVERIFY(wa().setOrderReadyTemplate(kGatewayShop, QStringLiteral("Ready ✓ {serial}")));
        QVERIFY(wa().setEyeCheckupTemplate(kGatewayShop, QStringLiteral("Check-up {customer_name}")));
        // The copies are not awaited by the setters; they arrive shortly after.
        const QString url = server.baseUrl() + QStringLiteral("/api/whatsapp/templates/") + kGatewayShop;
        // Asks the server repeatedly until both texts are there or the macro's time runs out. Each
        // try adds a GET to the request log, which is why the search below picks out POST
        // requests.
        QTRY_COMPARE(json::dump(serverGet(url)["templates"]),
                     QStringLiteral(R"({"receipt":null,"ready":"Ready ✓ {serial}","completion":null,"repair":null,"checkup":"Check-up {customer_name}"})"));
        const Json log = Json::parse(server.requestLog().toStdString());
        // The copy for one template has to carry its own text and null for the other four. As the
        // gateway ends up holding both texts, a null in a copy does not erase a text saved by
        // another.
        bool sawReadyCopy = false;
        for (const Json& r : log)
            if (r["method"] == "POST" && r["path"] == "/api/whatsapp/templates/" + kGatewayShop.toStdString() &&
                json::dump(r["body"]) == QStringLiteral(R"({"receipt":null,"ready":"Ready ✓ {serial}","completion":null,"repair":null,"checkup":null})"))
                sawReadyCopy = r["headers"]["Content-Type"] == "application/json";
        QVERIFY(sawReadyCopy);

        // Read back into a fresh store: only the two texts that the gateway holds arrive.
        QVERIFY(prefs().clear());
        QCoro::waitFor(wa().fetchCloudTemplates(kGatewayShop));
        QCOMPARE(wa().getOrderReadyTemplate(), QStringLiteral("Ready ✓ {serial}"));
        QCOMPARE(wa().getEyeCheckupTemplate(), QStringLiteral("Check-up {customer_name}"));
        // The gateway's null receipt must not leave an entry behind in the emptied store.
        QVERIFY(!prefs().contains(key(prefkeys::waTemplateOrderReceipt)));
    }

    void profileReceiptSaveNamesTheOwnersShop() {
        // save() takes no shop argument, so the shop id has to be in the preferences beforehand.
        // The copy is then looked up under that id.
        QVERIFY(prefs().setString(key(prefkeys::userId), kGatewayShop));
        QVERIFY(WhatsappTemplate::save(QStringLiteral("Receipt {total_amount} {discounted_price}")));
        QCOMPARE(WhatsappTemplate::load(), QStringLiteral("Receipt {total_amount} {discounted_price}"));
        const QString url = server.baseUrl() + QStringLiteral("/api/whatsapp/templates/") + kGatewayShop;
        // The value is dumped as JSON, so the expected text includes the surrounding quotation
        // marks.
        QTRY_COMPARE(json::dump(serverGet(url)["templates"]["receipt"]),
                     QStringLiteral(R"("Receipt {total_amount} {discounted_price}")"));
    }

    void failedTemplateCopyIsOnlyLogged() {
        fx->setBackend(closedUrl());
        // Starts before the setter, because the copy fails in the background and its line may come
        // at any moment after the call.
        LogCapture log;
        QVERIFY(wa().setRepairReadyTemplate(kGatewayShop, QStringLiteral("Repair")));
        QCOMPARE(wa().getRepairReadyTemplate(), QStringLiteral("Repair"));
        // The setter has already returned by now, so the line is waited for rather than checked
        // once.
        QTRY_VERIFY(log.containsPrefix(QStringLiteral("WhatsAppService._saveCloudTemplate error: ")));
    }

    // --- Check-up reminders ---------------------------------------------------------------------

    void reminderRunCountsTheShopsOrders() {
        forceState(kGatewayShop, "CONNECTED", true, "923001234567");
        // Four months ago is old enough for a reminder and ten days ago is not. The dates are
        // worked out from the current time so that the test does not age, and they stay well away
        // from the limit on either side.
        const QString old = QDateTime::currentDateTimeUtc().addMonths(-4).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString recent = QDateTime::currentDateTimeUtc().addDays(-10).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        struct Order {
            const char* id;
            QString shop;
            const char* name;
            const char* phone;
            QString date;
            const char* status;
        };
        // Two of the six orders are due, o1 and o2. For Bilal, "0300 3333333" and "+92 300
        // 3333333" are the same phone once normalised, so the recent o4 also rules out the old o3.
        // The last order is due by date but belongs to another shop and must not be counted.
        const Order orders[] = {
            {"o1", kGatewayShop, "Ali", "0300 1111111", old, "completed"},      // due
            {"o2", kGatewayShop, "Sara", "0300 2222222", old, "pending"},       // due
            {"o3", kGatewayShop, "Bilal", "0300 3333333", old, "completed"},    // came back since: not due
            {"o4", kGatewayShop, "Bilal", "+92 300 3333333", recent, "pending"},
            {"o5", kGatewayShop, "Hina", "0300 4444444", old, "cancelled"},     // cancelled: not due
            {"o6", QStringLiteral("other-shop"), "Zed", "0300 5555555", old, "completed"},
        };
        for (const Order& o : orders) {
            signIn(server, o.shop); // each shop writes its own orders
            Json body = Json::object();
            body["id"] = o.id;
            body["user_id"] = o.shop.toStdString();
            body["name"] = o.name;
            body["whatsapp_number"] = o.phone;
            body["date"] = o.date.toStdString();
            body["status"] = o.status;
            const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
                QStringLiteral("POST"), QStringLiteral("/api/prescriptions"), std::nullopt, body));
            QVERIFY2(r.ok(), qPrintable(r.errorText));
        }
        // The loop ends signed in as the other shop. Without this the gateway would refuse the
        // template copy and the reminder run.
        signIn(server, kGatewayShop);
        QVERIFY(wa().setEyeCheckupTemplate(kGatewayShop, QStringLiteral("Dear {customer_name}, time for a check-up")));
        // The run takes its text from the gateway, and the setter does not wait for its copy.
        // Starting at once could send reminders with a different text.
        QTRY_VERIFY(serverGet(server.baseUrl() + QStringLiteral("/api/whatsapp/templates/") + kGatewayShop)["templates"]["checkup"].is_string());

        const Json first = QCoro::waitFor(wa().triggerCheckupReminders(kGatewayShop));
        QCOMPARE(json::dump(first), QStringLiteral(R"({"success":true,"sent_count":2,"total_eligible":2,"message":"Sent 2 of 2 check-up reminders"})"));
        const Json req = lastRequest();
        QCOMPARE(req["headers"]["Content-Type"].get<std::string>(), std::string("application/json"));
        // The request declares a JSON content type although it has no body.
        QVERIFY(req["body"].is_null());
        const Json sent = sentMessages();
        QCOMPARE(sent.size(), size_t(2));
        QStringList texts;
        for (const Json& m : sent) texts << QString::fromStdString(m["phone_number"].get<std::string>() + " " + m["message"].get<std::string>());
        // Sorted because the test does not depend on the order in which the gateway sends. Each
        // entry joins number and text, so a name paired with the wrong phone would be noticed.
        texts.sort();
        QCOMPARE(texts, (QStringList{QStringLiteral("923001111111 Dear Ali, time for a check-up"),
                                     QStringLiteral("923002222222 Dear Sara, time for a check-up")}));

        // A second run finds the same customers due, already reminded.
        const Json second = QCoro::waitFor(wa().triggerCheckupReminders(kGatewayShop));
        // Nothing new is sent, yet the total stays at 2: total_eligible counts the customers who
        // are due, sent_count only the messages of this run.
        QCOMPARE(second["sent_count"].get<int>(), 0);
        QCOMPARE(second["total_eligible"].get<int>(), 2);
    }

    void reminderRunDialsWithTheShopsCountryCode() {
        // The user routes keep the shop's dialling code as `country_code`; the run reads it there.
        forceState(kGatewayShop, "CONNECTED", true, "447700900000");
        signIn(server, kGatewayShop);
        Json owner = Json::object();
        owner["id"] = kGatewayShop.toStdString();
        owner["accountType"] = "owner";
        // The dialling code goes in as digits without a plus sign. The user record must exist
        // before the run, which looks it up.
        owner["countryCode"] = "44";
        QVERIFY(QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/users"), std::nullopt, owner)).ok());
        Json order = Json::object();
        order["id"] = "uk1";
        order["user_id"] = kGatewayShop.toStdString();
        order["name"] = "Emma";
        order["whatsapp_number"] = "07700 900123";
        order["date"] = QDateTime::currentDateTimeUtc().addMonths(-4).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
        order["status"] = "completed";
        QVERIFY(QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"), std::nullopt, order)).ok());
        // No check-up template is saved in this test, and the reminder is still sent.
        const Json run = QCoro::waitFor(wa().triggerCheckupReminders(kGatewayShop));
        QCOMPARE(run["sent_count"].get<int>(), 1);
        // The spaces and the leading 0 of "07700 900123" are dropped and 44 is put in front, which
        // gives 447700900123.
        QCOMPARE(sentMessages()[0]["phone_number"].get<std::string>(), std::string("447700900123"));
    }

    void reminderRunFailures() {
        LogCapture log;
        // Not linked: the gateway's own error.
        Json r = QCoro::waitFor(wa().triggerCheckupReminders(kGatewayShop));
        // For an error status the result is built from the number alone, here 409 for a shop that
        // is not linked.
        QCOMPARE(json::dump(r), QStringLiteral(R"({"success":false,"message":"HTTP 409"})"));

        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send-checkup-reminders/") + kGatewayShop, 404));
        r = QCoro::waitFor(wa().triggerCheckupReminders(kGatewayShop));
        QCOMPARE(json::dump(r), QStringLiteral(R"({"success":false,"message":"HTTP 404"})"));

        fx->setBackend(closedUrl());
        r = QCoro::waitFor(wa().triggerCheckupReminders(kGatewayShop));
        QCOMPARE(r["success"], Json(false));
        // The text for a failed connection is not fixed, so only its presence is checked.
        QVERIFY(!QString::fromStdString(r["message"].get<std::string>()).isEmpty());
        // This method hands its failures back in the result. Even the failed connection writes no
        // line, unlike in getStatus() or disconnect().
        QVERIFY(!waLogged(log));
    }

    // --- Where requests go ----------------------------------------------------------------------

    void baseUrlSwitch() {
        // A second server plays a separate gateway. Its request log and the main server's then
        // show which of the two a request went to.
        TestServer gateway;
        QVERIFY(gateway.start());
        Json b = Json::object();
        b["shop_id"] = kGatewayShop.toStdString();
        b["status"] = "CONNECTED";
        gateway.control("POST", QStringLiteral("whatsapp/state"), json::dumpBytes(b));

        // Each server issues its own tokens, so the account is signed in on the server that is
        // about to answer. The same step is repeated for the main server below.
        signIn(gateway, kGatewayShop);
        // The address is stored with a slash at the end on purpose. baseUrl() must return it
        // without one, or paths that begin with a slash would get two.
        QVERIFY(prefs().setString(key(prefkeys::whatsappBackendUrl), gateway.baseUrl() + QLatin1Char('/')));
        QCOMPARE(wa().baseUrl(), gateway.baseUrl());
        QVERIFY(WhatsAppService::isConnected(QCoro::waitFor(wa().getStatus(kGatewayShop))));
        QVERIFY(QCoro::waitFor(wa().sendMessage(QStringLiteral("Hi"), QStringLiteral("92300"), kGatewayShop)));
        // Exactly the status request and the message. The control and token calls above are not
        // part of this log.
        QCOMPARE(Json::parse(gateway.requestLog().toStdString()).size(), size_t(2));
        QVERIFY(Json::parse(server.requestLog().toStdString()).empty());

        // Read anew for every request: without it, the backend URL serves.
        QVERIFY(prefs().remove(key(prefkeys::whatsappBackendUrl)));
        signIn(server, kGatewayShop);
        QCOMPARE(wa().baseUrl(), server.baseUrl());
        // The shop is linked on the second server only, so "not connected" shows that this answer
        // came from the main one.
        QVERIFY(!WhatsAppService::isConnected(QCoro::waitFor(wa().getStatus(kGatewayShop))));
        QCOMPARE(Json::parse(server.requestLog().toStdString()).size(), size_t(1));
    }

    // The flag has three states in the store: missing, true and false. Unlinking must write false
    // rather than remove the key, which is why the comparison uses an optional and not a plain
    // bool.
    void linkedFlagIsStored() {
        QVERIFY(!prefs().contains(key(prefkeys::waGatewayConnected)));
        wa().updateGatewayLinkedLocal(true);
        QCOMPARE(prefs().getBool(key(prefkeys::waGatewayConnected)), std::optional<bool>(true));
        wa().updateGatewayLinkedLocal(false);
        QCOMPARE(prefs().getBool(key(prefkeys::waGatewayConnected)), std::optional<bool>(false));
    }
};

// Supplies main() for this test class. Because the Q_OBJECT class is defined in a .cpp file, its
// generated moc code has to be included after it, at the end.
QRD_TEST_GUILESS_MAIN(TestWhatsAppGateway)
#include "test_whatsapp_gateway.moc"
