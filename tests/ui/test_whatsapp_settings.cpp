// The messaging settings card against the local backend's simulated gateway: link state, the shop
// id in every request, QR and pairing links, templates, the test message, the check-up run, unlink
// and reset, and the switches.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/whatsapp_service.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/screen_probes.h"
#include "support/shortcuts.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/widgets/reading_direction.h"
#include "ui/shop/whatsapp_settings_card.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/toggle_switch.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

} // namespace

// Runs the card against a local server whose gateway state, faults and request log the tests
// control. The usual path is to set the gateway state, open the card, act on it by mouse and
// keyboard, then check the widgets, the stored preferences and the requests that arrived. The
// state has to be set before openCard, since the card reads it while loading. One server process
// serves all tests and is reset before each, while the fixture, window and card are made anew.
class TestWhatsAppSettings : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    // Declared after the fixture and therefore destroyed before it, should cleanup not have run.
    std::unique_ptr<QWidget> window;
    // Not owned here: the card is a child of window and dies with it, so the pointer is valid only
    // as long as that window is.
    WhatsAppSettingsCard* card = nullptr;

    // Fetches and parses the log anew on every call, so a polling check sees requests that have
    // arrived since the last look.
    Json requestLog() { return Json::parse(server.requestLog().toStdString()); }
    // Both method and path must match exactly. Tests compare the count before and after an action,
    // which leaves the requests made while the card opened out of the result.
    int count(const QString& method, const QString& path) {
        int n = 0;
        for (const Json& r : requestLog())
            if (json::text(r, "method") == method && json::text(r, "path") == path) ++n;
        return n;
    }
    // Replaces what the simulated gateway reports for the shop. The status is checked because a
    // refused control request would leave the old state and make the following checks misleading.
    void setState(const QByteArray& body) {
        int status = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), body, &status);
        QCOMPARE(status, 200);
    }
    // Builds a window with the card in it and returns once the first load has ended, so callers
    // can look at tiles and labels at once. Preferences, faults and gateway state that should
    // affect this load have to be in place before the call.
    void openCard() {
        window = std::make_unique<QWidget>();
        window->resize(1000, 900);
        auto* col = new QVBoxLayout(window.get());
        card = new WhatsAppSettingsCard(window.get());
        col->addWidget(card);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(!card->isLoading());
    }
    // Gives null when the card does not offer the tile, which several tests check for. The same
    // number can stand for different actions: tile 1 opens the pairing dialog when unlinked and
    // sends the test message when linked.
    QWidget* tile(int n) { return card->findChild<QWidget*>(QStringLiteral("actionTile%1").arg(n)); }
    QString statusDetail() { return card->findChild<QLabel*>(QStringLiteral("statusDetail"))->text(); }
    // The messages the simulated gateway has accepted, which shows whether something was really
    // sent and not merely announced on the card.
    Json messages() { return Json::parse(server.control("GET", QStringLiteral("whatsapp/messages")).toStdString()); }
    // The gateway's next QR answer carries `qr` as its code.
    void answerQr(const QString& qr) {
        Json f = Json::object();
        f["method"] = "POST";
        f["path"] = "/api/whatsapp/qr/shop-a";
        // The answer is a successful one, so the card has to judge the code itself rather than an
        // error status. It applies to one request, and later ones get the gateway's normal answer.
        f["status"] = 200;
        f["times"] = 1;
        f["body"] = Json{{"success", true}, {"status", "AWAITING_SCAN"}, {"qr_code", qr.toStdString()}};
        int status = 0;
        server.control("POST", QStringLiteral("faults"), QByteArray::fromStdString(json::dump(f).toStdString()), &status);
        QCOMPARE(status, 200);
    }
    // The owner of shop-a makes the shop's admin, who then signs in at the REST service; the
    // session keeps the owner's id as the shop's, the admin's own as the account's.
    void signInAsAdmin() {
        Json admin = Json::object();
        admin["accountType"] = "admin";
        admin["parentId"] = nullptr;
        admin["branchId"] = "shop-a";
        admin["shopName"] = "Ada";
        admin["email"] = "ada@shop.test";
        admin["password"] = "admin-pass";
        // waitFor runs an event loop until the reply is in, so the helper reads as plain steps.
        // The request still carries the owner's sign-in made by init, which is what allows the
        // owner to create the account.
        const ApiResponse made =
            QCoro::waitFor(ApiService::instance().post(QStringLiteral("/api/users"), admin, OfflineFallback::Skip));
        QVERIFY2(made.ok(), qPrintable(made.errorText));
        const ApiResponse in = QCoro::waitFor(ApiService::instance().post(
            QStringLiteral("/api/users/login"), Json::parse(R"({"email":"ada@shop.test","password":"admin-pass"})"),
            OfflineFallback::Skip));
        QVERIFY2(in.ok(), qPrintable(in.errorText));
        // The account sits in a nested "data" object of the reply. If that is missing, an empty
        // value is read instead and the check below fails with an empty id.
        const QString adminId = json::text(json::member(made.data, "data") ? made.data["data"] : Json(), "id");
        // The new id must differ from the shop's. If the two were equal, the test could not tell
        // which of them the card puts into its requests.
        QVERIFY(!adminId.isEmpty() && adminId != QLatin1String("shop-a"));
        // From here on requests go out under the admin's token. Only uid and the account type are
        // overwritten; userId keeps the shop-a that init stored, and that is the id the card has
        // to use.
        useBearer(json::text(in.data, "token"));
        shortcuts::prefs().setString(QLatin1String(prefkeys::uid), adminId);
        shortcuts::prefs().setString(QLatin1String(prefkeys::accountType), QStringLiteral("admin"));
    }

private slots:
    // The server starts once for the whole class; init clears its state between tests instead of
    // paying for a new start.
    void initTestCase() {
        QVERIFY(server.start());
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    // The order matters: the fixture first, then the address of the backend, then a reset server,
    // and the sign-in last, so that it reaches the right server and is not wiped by the reset.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("shop-a"));
        // The shop id that ends every gateway path. withoutAShopNothingIsSent removes it again to
        // reach the card's state without a shop.
        shortcuts::prefs().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-a"));
    }
    void cleanup() {
        // Dialogs opened by a test may still be up, above all after a failure. Left alone, they
        // would be found by the next test's topLevel lookup.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w)) w->deleteLater();
        // Destroys the card along with its window, so the bare pointer is cleared right after it.
        window.reset();
        card = nullptr;
        // Delivers the deferred deletions now, because no event loop runs between here and the
        // removal of the fixture. Dialogs that already died with the window have no event left to
        // deliver.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Undoes the short timeout that checkupRun sets, which would otherwise carry over into
        // later tests.
        AppFixture::resetTimeouts();
        signOutCredentials();
        fx.reset();
    }

    void statusBanner_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QString>("detail");
        // "restored" counts as linked just as CONNECTED does. The gateway sends the number without
        // a sign, and the card adds the "+" before showing it.
        QTest::newRow("restored with a number") << QByteArray(R"({"shop_id":"shop-a","status":"restored","phone_number":"923001234567"})") << true
                                                << trKey("linked_number", {{QStringLiteral("number"), readingdir::phoneNumber(QStringLiteral("+923001234567"))}});
        // A gateway that names the number with its sign: one "+", first.
        QTest::newRow("connected with a signed number")
            << QByteArray(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":" +923001234567"})") << true
            << trKey("linked_number", {{QStringLiteral("number"), readingdir::phoneNumber(QStringLiteral("+923001234567"))}});
        // A link without a known number is still a link, so the detail line changes to a general
        // text instead of showing an empty number.
        QTest::newRow("linked without number") << QByteArray(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":null})") << true
                                               << trKey("ready_to_send_messages");
        // An active flag does not make a link by itself: with the status OPEN the card still asks
        // the user to link the account.
        QTest::newRow("OPEN and active") << QByteArray(R"({"shop_id":"shop-a","status":"OPEN","is_active":true})") << false
                                         << trKey("link_account_prompt");
    }
    void statusBanner() {
        QFETCH(QByteArray, state);
        QFETCH(bool, linked);
        QFETCH(QString, detail);
        setState(state);
        openCard();
        QCOMPARE(card->isLinked(), linked);
        QCOMPARE(statusDetail(), detail);
        // The fallback is the opposite of what is expected, so a preference that was not stored
        // fails the check instead of passing by chance.
        QCOMPARE(shortcuts::prefs().getBool(QLatin1String(prefkeys::waGatewayConnected)).value_or(!linked), linked);
        // The wipe tile is offered in every one of these states, linked or not, so that a stuck
        // session can be cleared.
        QVERIFY(tile(3));
        QCOMPARE(tile(3)->findChild<QLabel*>(QStringLiteral("tileTitle"))->text(), QStringLiteral("Wipe & Reset Session"));
    }

    // A status the gateway refused is not "not linked": the card says it could not be read,
    // offers neither linking nor unlinking, and keeps what it remembered of the link.
    void failingGatewaySaysTheStatusIsUnknown() {
        // The gateway really is linked and the preference agrees; only the status request fails.
        // This way the test can tell "unknown" from "not linked".
        setState(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":"923001234567"})");
        shortcuts::prefs().setBool(QLatin1String(prefkeys::waGatewayConnected), true);
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/whatsapp/status/shop-a"), 500));
        openCard();
        QVERIFY(!card->isLinked());
        QCOMPARE(card->findChild<QLabel*>(QStringLiteral("statusTitle"))->text(), QStringLiteral("WhatsApp status could not be read"));
        QVERIFY(statusDetail().startsWith(QStringLiteral("The messaging gateway gave no usable answer")));
        // Tiles 1 and 2 are left out, since their actions depend on a link state that is not known
        // here.
        QVERIFY(!tile(1));
        QVERIFY(!tile(2));
        // Compared with a filled optional, so both a removed preference and one turned to false
        // would fail.
        QCOMPARE(shortcuts::prefs().getBool(QLatin1String(prefkeys::waGatewayConnected)), std::optional<bool>(true));
    }

    void everyRequestNamesTheStoredShop_data() {
        QTest::addColumn<bool>("admin");
        QTest::newRow("owner") << false;
        QTest::newRow("admin") << true;
    }
    void everyRequestNamesTheStoredShop() {
        QFETCH(bool, admin);
        if (admin) signInAsAdmin();
        // A failed check inside signInAsAdmin returns from that helper alone. Without this line
        // the test would go on as the owner and could pass for the wrong reason.
        if (QTest::currentTestFailed()) return;
        // The gateway answers only for the caller's own shop: a linked banner shows it took the id.
        setState(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":"923001234567"})");
        openCard();
        QVERIFY(card->isLinked());
        // The second load makes sure that refreshing uses the same id as opening did.
        clickAt(card->findChild<QPushButton*>(QStringLiteral("refreshStatusButton")));
        QTRY_VERIFY(!card->isLoading());
        QVERIFY(card->isLinked());
        int gateway = 0;
        for (const Json& r : requestLog()) {
            const QString path = json::text(r, "path");
            // Requests to other services, such as the admin's creation and sign-in, are in the log
            // too and do not end in the shop id.
            if (!path.startsWith(QLatin1String("/api/whatsapp/"))) continue;
            ++gateway;
            QVERIFY2(path.endsWith(QLatin1String("/shop-a")), qPrintable(path));
        }
        // Guards against an empty loop: opening and refreshing together must have made at least
        // four gateway requests, or the path check above has proved too little.
        QVERIFY(gateway >= 4);
    }

    void withoutAShopNothingIsSent() {
        // Removed after init stored it and before the card is built, so the card finds no shop
        // from the start.
        shortcuts::prefs().remove(QLatin1String(prefkeys::userId));
        openCard();
        QVERIFY(card->findChild<QLabel*>(QStringLiteral("messagingNoShop")));
        QVERIFY(!tile(1));
        // Not even the status may be asked for, as the path would have no shop to name.
        for (const Json& r : requestLog()) QVERIFY(!json::text(r, "path").startsWith(QLatin1String("/api/whatsapp/")));
    }

    void qrCodeShowsTheImageAndReloads() {
        openCard();
        // Taken after the first load has finished, so that a later rise can come only from closing
        // the dialog.
        const int before = count(QStringLiteral("GET"), QStringLiteral("/api/whatsapp/status/shop-a"));
        clickAt(tile(2));
        QTRY_VERIFY(topLevel<CardDialog>(QStringLiteral("qrCodeDialog")));
        CardDialog* d = topLevel<CardDialog>(QStringLiteral("qrCodeDialog"));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QLabel* image = d->findChild<QLabel*>(QStringLiteral("qrImage"));
        // A label with an empty pixmap would look like a blank code, so the picture itself is
        // checked and not just the label.
        QVERIFY(image && !image->pixmap().isNull());
        QCOMPARE(d->findChild<QWidget*>(QStringLiteral("qrFrame"))->size(), QSize(220, 220));
        // The phone may have linked while the code was on show, so closing the dialog has to ask
        // for the status again.
        clickAt(d->findChild<QPushButton*>(QStringLiteral("doneRefreshButton")));
        QTRY_VERIFY(count(QStringLiteral("GET"), QStringLiteral("/api/whatsapp/status/shop-a")) > before);
    }

    void qrWithoutAnAnswerWaits() {
        openCard();
        // The fault is set after the card has loaded and concerns only the QR request. The dialog
        // must still open, with the waiting text in place of a picture.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/qr/shop-a"), 500));
        clickAt(tile(2));
        QTRY_VERIFY(topLevel<CardDialog>(QStringLiteral("qrCodeDialog")));
        QCOMPARE(topLevel<CardDialog>(QStringLiteral("qrCodeDialog"))->findChild<QLabel*>(QStringLiteral("qrWaiting"))->text(),
                 QStringLiteral("Generating QR..."));
    }

    void qrThatIsNoDataUrlWaits_data() {
        QTest::addColumn<QString>("qr");
        QTest::addColumn<QString>("logged");
        // A real, readable PNG, so in the first row the missing comma is the only thing that can
        // keep the picture from being shown.
        QImage png(29, 29, QImage::Format_Mono);
        png.fill(1);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(png.save(&buffer, "PNG"));
        // Only the part after a "," is read: a bare Base64 image is no data URL.
        QTest::newRow("plain Base64 without a comma") << QString::fromLatin1(bytes.toBase64()) << QString();
        // The prefix and comma are in order, but "*" is not in the Base64 alphabet, so this row
        // gets as far as decoding and has to log the failure.
        QTest::newRow("bad Base64") << QStringLiteral("data:image/png;base64,iVBOR*w0KGgo=") << QStringLiteral("Error decoding base64 QR: ");
    }
    void qrThatIsNoDataUrlWaits() {
        QFETCH(QString, qr);
        QFETCH(QString, logged);
        openCard();
        answerQr(qr);
        // Capturing starts after the card has loaded, which limits the lines to those caused by
        // the QR request.
        LogCapture log;
        clickAt(tile(2));
        QTRY_VERIFY(topLevel<CardDialog>(QStringLiteral("qrCodeDialog")));
        CardDialog* d = topLevel<CardDialog>(QStringLiteral("qrCodeDialog"));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QVERIFY(!d->findChild<QLabel*>(QStringLiteral("qrImage")));
        QCOMPARE(d->findChild<QLabel*>(QStringLiteral("qrWaiting"))->text(), QStringLiteral("Generating QR..."));
        // The frame keeps the size it has with a picture, so the dialog does not jump between
        // waiting and showing.
        QCOMPARE(d->findChild<QWidget*>(QStringLiteral("qrFrame"))->size(), QSize(220, 220));
        // An empty expectation means that no decoding error may appear: without a comma, decoding
        // is not attempted at all. The other row must log one.
        if (logged.isEmpty())
            QVERIFY2(!log.containsPrefix(QStringLiteral("Error decoding base64 QR: ")), qPrintable(log.lines().join('\n')));
        else
            QVERIFY2(log.containsPrefix(logged), qPrintable(log.lines().join('\n')));
    }

    void pairingByCode() {
        openCard();
        clickAt(tile(1));
        QTRY_VERIFY(topLevel<PairingCodeDialog>());
        PairingCodeDialog* d = topLevel<PairingCodeDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // The dialog starts with Pakistan's dialling code and flag, which the number typed below
        // relies on.
        QCOMPARE(d->dialCode(), QStringLiteral("92"));
        QCOMPARE(d->flag(), QStringLiteral("🇵🇰"));
        // A failed request goes back to the input, the button usable again.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/pair/shop-a"), 500, 0, false, 1));
        // Typed the way it is written locally, with a leading zero and a space. The zero is
        // dropped, the space removed and 92 put in front, giving the 923001234567 checked below.
        QVERIFY(uiinput::typeInto(d->findChild<QLineEdit*>(QStringLiteral("pairingPhoneField")), QStringLiteral("0300 1234567")));
        clickAt(d->findChild<QPushButton*>(QStringLiteral("generateCodeButton")));
        QTRY_VERIFY(!d->isRequesting());
        QVERIFY(!d->pairingCode());
        QVERIFY(d->findChild<QPushButton*>(QStringLiteral("generateCodeButton"))->isEnabled());
        clickAt(d->findChild<QPushButton*>(QStringLiteral("generateCodeButton")));
        QTRY_VERIFY(d->pairingCode().has_value());
        Json body;
        // The loop keeps the last match, which is the request that succeeded and not the earlier
        // one that met the fault.
        for (const Json& r : requestLog())
            if (json::text(r, "path") == QLatin1String("/api/whatsapp/pair/shop-a")) body = r["body"];
        // The log may hold a body as text or as parsed JSON; both end up as an object here.
        const Json sent = body.is_string() ? Json::parse(body.get<std::string>()) : body;
        QCOMPARE(json::text(sent, "phone_number"), QStringLiteral("923001234567"));
        QVERIFY(!d->findChild<QPushButton*>(QStringLiteral("generateCodeButton"))->isVisible());
        const QString code = *d->pairingCode();
        clickAt(d->findChild<QWidget*>(QStringLiteral("pairingCodeBox")));
        // The code is shown with a hyphen for reading but copied without it.
        QCOMPARE(QApplication::clipboard()->text(), QString(code).remove(QLatin1Char('-')));
        QCOMPARE(snack(d)->text(), QStringLiteral("✅ Pairing code copied to clipboard!"));
        // The phone completes the link; closing reloads the card.
        server.control("POST", QStringLiteral("whatsapp/link/shop-a"), "{}");
        clickAt(d->findChild<QPushButton*>(QStringLiteral("pairingCloseButton")));
        QTRY_VERIFY(card->isLinked());
        QCOMPARE(card->linkedNumber(), std::optional<QString>(QStringLiteral("923001234567")));
    }

    void countrySheetSetsTheDiallingCode() {
        openCard();
        clickAt(tile(1));
        QTRY_VERIFY(topLevel<PairingCodeDialog>());
        PairingCodeDialog* d = topLevel<PairingCodeDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        clickAt(d->findChild<QPushButton*>(QStringLiteral("countryButton")));
        QTRY_VERIFY(topLevel<CountryPickerSheet>());
        CountryPickerSheet* sheet = topLevel<CountryPickerSheet>();
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->searchField()->placeholderText(), QStringLiteral("Search country..."));
        // The search must leave exactly one row, so row 0 below is certain to be the country
        // meant.
        QVERIFY(uiinput::typeInto(sheet->searchField(), QStringLiteral("United Kingdom")));
        QTRY_COMPARE(sheet->list()->count(), 1);
        QListWidgetItem* item = sheet->list()->item(0);
        // A list view receives its mouse clicks on the viewport, and visualItemRect gives its
        // rectangle in the viewport's coordinates, so the two belong together.
        QVERIFY(uiinput::click(sheet->list()->viewport(), sheet->list()->visualItemRect(item).center()));
        // The choice has to travel back from the sheet to the dialog, so the code is waited for;
        // the flag changes along with it.
        QTRY_COMPARE(d->dialCode(), QStringLiteral("44"));
        QCOMPARE(d->flag(), QStringLiteral("🇬🇧"));
    }

    void templateEditor() {
        openCard();
        // This button belongs to the order-ready template, as the comparison with the service's
        // stored text shows.
        clickAt(card->findChild<QPushButton*>(QStringLiteral("editTemplateButton_1")));
        QTRY_VERIFY(topLevel<TemplateEditorDialog>());
        TemplateEditorDialog* d = topLevel<TemplateEditorDialog>();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QCOMPARE(d->editor()->toPlainText(), WhatsAppService::instance().getOrderReadyTemplate());
        // Without a cursor the chip goes to the end, and the cursor stands after it.
        d->editor()->setPlainText(QStringLiteral("Hello friend"));
        clickAt(d->findChild<QPushButton*>(QStringLiteral("chip_{shop_name}")));
        QCOMPARE(d->editor()->toPlainText(), QStringLiteral("Hello friend{shop_name}"));
        // The text has 12 characters and the chip 11, so the cursor must stand at 23. Typing can
        // then go on after the inserted chip.
        QCOMPARE(d->editor()->textCursor().position(), int(QStringLiteral("Hello friend{shop_name}").size()));
        QVERIFY(d->previewText().contains(QStringLiteral("Quorvel Ridadi")));
        // Over a selected word.
        QTextCursor c = d->editor()->textCursor();
        // Positions 6 to 12 cover "friend". Moving with KeepAnchor selects the word, and the chip
        // must replace it rather than land beside it.
        c.setPosition(6);
        c.setPosition(12, QTextCursor::KeepAnchor);
        d->editor()->setTextCursor(c);
        clickAt(d->findChild<QPushButton*>(QStringLiteral("chip_{customer_name}")));
        QCOMPARE(d->editor()->toPlainText(), QStringLiteral("Hello {customer_name}{shop_name}"));
        // A blank text stores nothing and keeps the dialog; a padded one is stored trimmed.
        d->editor()->setPlainText(QString());
        // An empty editor shows a placeholder in the preview, so the box does not look broken.
        QCOMPARE(d->previewText(), trKey("message_preview_placeholder"));
        d->editor()->setPlainText(QStringLiteral("   "));
        clickAt(d->findChild<QPushButton*>(QStringLiteral("saveTemplateButton")));
        // The dialog must still be open after saving blanks, which lets the next lines correct the
        // text in the same editor.
        QVERIFY(topLevel<TemplateEditorDialog>());
        d->editor()->setPlainText(QStringLiteral("  Ready at {shop_name}  "));
        clickAt(d->findChild<QPushButton*>(QStringLiteral("saveTemplateButton")));
        QTRY_VERIFY(!topLevel<TemplateEditorDialog>());
        // The notice is looked for on the card, because the dialog that started the save is
        // already gone.
        QCOMPARE(snack(card)->text(), trKey("template_saved_toast"));
        QCOMPARE(WhatsAppService::instance().getOrderReadyTemplate(), QStringLiteral("Ready at {shop_name}"));
        // The gateway's copy goes out without being waited for.
        const auto uploaded = [this] {
            for (const Json& r : requestLog()) {
                if (json::text(r, "path") != QLatin1String("/api/whatsapp/templates/shop-a") || json::text(r, "method") != QLatin1String("POST")) continue;
                // Parsed with exceptions turned off: a body that is not JSON gives a discarded
                // value, which does not match, instead of ending the test run.
                const Json b = r["body"].is_string() ? Json::parse(r["body"].get<std::string>(), nullptr, false) : r["body"];
                if (json::text(b, "ready") == QLatin1String("Ready at {shop_name}")) return true;
            }
            return false;
        };
        // Polled, because saving locally closes the dialog before the upload has necessarily
        // arrived.
        QTRY_VERIFY(uploaded());
    }

    void testMessage_data() {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("tone");
        QTest::addColumn<int>("sent");
        // The tone is the colour of the notice and the last column the number of messages that
        // must reach the gateway. Being linked is not enough: without a number there is nowhere to
        // send the test to, so the last row warns and sends nothing.
        QTest::newRow("not linked") << QByteArray(R"({"shop_id":"shop-a","status":"DISCONNECTED"})") << "orange" << 0;
        QTest::newRow("linked with a number") << QByteArray(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":"923001112222"})") << "green" << 1;
        QTest::newRow("linked without a number") << QByteArray(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":null})") << "orange" << 0;
    }
    void testMessage() {
        QFETCH(QByteArray, state);
        QFETCH(QString, tone);
        QFETCH(int, sent);
        setState(state);
        openCard();
        if (card->isLinked()) {
            clickAt(tile(1));
        } else {
            // The linked layout's tile is not offered: the card says so when asked in code.
            card->_sendTestNotification();
        }
        // The notice ends the run, so once its tone is right the list of messages can be read
        // without further waiting.
        QTRY_COMPARE(snackTone(card), tone);
        const Json all = messages();
        QCOMPARE(int(all.size()), sent);
        if (sent) {
            const QString text = json::text(all[0], "message");
            // The sample order's values must all appear in the text, with the amounts agreeing
            // among themselves: 5000 less 2000 leaves 3000. A placeholder that was not filled in
            // would leave its part missing.
            for (const char* part : {"Test Customer", "#0492", "Rs. 5000", "Rs. 2000", "Rs. 3000", "2026-08-01"})
                QVERIFY2(text.contains(QString::fromUtf8(part)), part);
            QCOMPARE(snack(card)->text(), QStringLiteral("✅ Test WhatsApp notification dispatched!"));
        }
    }

    void checkupRun() {
        setState(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":"923001112222"})");
        openCard();
        QPushButton* scan = card->findChild<QPushButton*>(QStringLiteral("scanSendNowButton"));
        // The answer is held back for 800 ms. That leaves time to see the button disabled and the
        // scanning notice up before the result replaces them.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), 0, 800, false, 1));
        clickAt(scan);
        QVERIFY(!scan->isEnabled());
        QCOMPARE(snack(card)->text(), trKey("scanning_checkups"));
        QTRY_COMPARE(snackTone(card), QStringLiteral("green"));
        // The button must come back after each outcome, or the following scans in this test could
        // not be started.
        QVERIFY(scan->isEnabled());
        // Nobody is due for a check-up in the fresh data, so the run succeeds with 0 sent of 0 and
        // still ends green.
        QCOMPARE(snack(card)->text(), trKey("checkup_reminders_sent", {{QStringLiteral("sent"), QStringLiteral("0")},
                                                                           {QStringLiteral("total"), QStringLiteral("0")}}));
        // The gateway refuses this run, and its status has to appear in the notice as the reason.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), 409, 0, false, 1));
        clickAt(scan);
        QTRY_COMPARE(snackTone(card), QStringLiteral("red"));
        QCOMPARE(snack(card)->text(), QStringLiteral("Scan Failed: HTTP 409"));
        // Lowered to 200 ms so that an answer delayed by 3000 ms runs into the timeout without the
        // test having to wait for the real limit.
        seams::setTimeout(QStringLiteral("whatsapp.checkup"), 200ms);
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send-checkup-reminders/shop-a"), 0, 3000, false, 1));
        clickAt(scan);
        QTRY_VERIFY(scan->isEnabled());
        QVERIFY(snack(card)->text().startsWith(QStringLiteral("Scan Failed: ")));
        // A timeout has to give a reason of its own instead of falling back to the general text.
        QVERIFY(snack(card)->text() != QStringLiteral("Scan Failed: Unknown error"));
    }

    void resetEndsGreenOnlyWhenTheGatewayConfirms_data() {
        QTest::addColumn<bool>("linked");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("tone");
        // Wiping succeeds with or without a link, as long as the gateway answers. The last row
        // stops the gateway before the reset and must end red.
        QTest::newRow("linked") << true << false << "green";
        QTest::newRow("not linked") << false << false << "green";
        QTest::newRow("gateway stopped") << true << true << "red";
    }
    void resetEndsGreenOnlyWhenTheGatewayConfirms() {
        QFETCH(bool, linked);
        QFETCH(bool, stopped);
        QFETCH(QString, tone);
        if (linked) setState(R"({"shop_id":"shop-a","status":"CONNECTED","phone_number":"923001112222"})");
        // Stored before the reset to prove that wiping the session leaves the shop's own message
        // texts alone.
        WhatsAppService::instance().setEyeCheckupTemplate(QString(), QStringLiteral("Come back, {customer_name}"));
        openCard();
        // The address is changed to a port nobody listens on after the card has loaded. The card
        // is therefore linked and usable, and only the reset meets a dead gateway.
        if (stopped)
            shortcuts::prefs().setString(QLatin1String(prefkeys::whatsappBackendUrl), QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        clickAt(tile(3));
        QTRY_VERIFY(topLevel<ConfirmDialog>());
        QVERIFY(QTest::qWaitForWindowExposed(topLevel<ConfirmDialog>()));
        // The wipe starts from the confirmation and not from the tile, so the test has to go
        // through the dialog.
        clickAt(topLevel<ConfirmDialog>()->confirmButton());
        QTRY_COMPARE(snackTone(card), tone);
        // Holds for the red row too: the card stops claiming a link even when the gateway did not
        // confirm the wipe.
        QVERIFY(!card->isLinked());
        QCOMPARE(WhatsAppService::instance().getEyeCheckupTemplate(), QStringLiteral("Come back, {customer_name}"));
        if (tone == QLatin1String("green"))
            QCOMPARE(snack(card)->text(), QStringLiteral("✅ Session wiped cleanly! You can now link a fresh session."));
    }

    void switchesAreStoredAtOnce() {
        openCard();
        QCOMPARE(card->switches(), (QList<bool>{true, true, true, true, true}));
        // Counted after loading has finished, so a request caused by the switch would be the one
        // to raise the number.
        const int before = int(requestLog().size());
        clickAt(card->findChild<ToggleSwitch*>(QStringLiteral("switch_3")));
        QCOMPARE(card->switches()[3], false);
        // The switch is kept on this device: the new value shows at once and nothing is sent for
        // it.
        QCOMPARE(int(requestLog().size()), before);
        // The card is destroyed and built again, so the second reading comes from storage and not
        // from the old widget. Index 3 alone must have stayed off.
        window.reset();
        openCard();
        QCOMPARE(card->switches(), (QList<bool>{true, true, true, false, true}));
        QVERIFY(!card->findChild<ToggleSwitch*>(QStringLiteral("switch_3"))->isChecked());
    }
};

QRD_TEST_MAIN(TestWhatsAppSettings)
#include "test_whatsapp_settings.moc"
