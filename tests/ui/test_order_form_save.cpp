// Saving from the order form on real widgets against the local backend and its simulated
// messaging gateway: a new order ends reset with the next serial and offers the receipt (sent
// through the gateway when it is connected, else the question with the chat link), then the
// order's detail view; an edit closes its screen with true; a failed check or an unreadable age
// sends nothing. The question is grabbed in English and Arabic.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/customer_form_state.h"
#include "services/whatsapp_service.h"
#include "support/app_fixture.h"
#include "support/recording_seams.h"
#include "support/screen_probes.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/receipt_message_dialog.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"

#include <QApplication>
#include <QCoroTask>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

const QString kShop = QStringLiteral("shop-1");

std::vector<Json> posted(TestServer& server, const char* method, const char* path) {
    std::vector<Json> out;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "method") == QLatin1String(method) && json::text(e, "path") == QLatin1String(path))
            out.push_back(e["body"]);
    return out;
}

int apiWrites(TestServer& server) {
    int n = 0;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "method") != QLatin1String("GET") && json::text(e, "path").startsWith(QLatin1String("/api/"))) ++n;
    return n;
}

} // namespace

class TestOrderFormSave : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    std::unique_ptr<QWidget> window;
    Navigator* nav = nullptr;
    RecordingLauncher* launcher = nullptr;

    CustomerForm* openAdd() {
        window = std::make_unique<QWidget>();
        window->resize(1500, 2300);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        auto* screen = new AddCustomerScreen;
        nav->push(screen, QStringLiteral("/add"));
        layout->addWidget(nav);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) return nullptr;
        CustomerForm* form = screen->form();
        if (!QTest::qWaitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); }, 10000))
            return nullptr;
        return form;
    }
    QLineEdit* edit(CustomerForm* form, const char* fieldName) {
        auto* w = form->findChild<QWidget*>(QString::fromLatin1(fieldName));
        return w ? w->findChild<QLineEdit*>() : nullptr;
    }
    void fill(CustomerForm* form, const QString& age = QString()) {
        QVERIFY(uiinput::typeInto(edit(form, "whatsappField"), QStringLiteral("03001234567")));
        QVERIFY(uiinput::typeInto(edit(form, "totalField"), QStringLiteral("3000")));
        QVERIFY(uiinput::typeInto(edit(form, "advanceField"), QStringLiteral("500")));
        if (!age.isEmpty()) QVERIFY(uiinput::typeInto(edit(form, "ageField"), age));
        // Last, as its suggestions lie over the fields below it until Escape closes them.
        QVERIFY(uiinput::typeInto(edit(form, "nameField"), QStringLiteral("Ayesha Khan")));
        uiinput::keyClick(edit(form, "nameField"), Qt::Key_Escape);
    }
    void gateway(const char* status, bool active) {
        Json b{{"shop_id", kShop.toStdString()}, {"status", status}, {"is_active", active}, {"phone_number", nullptr}};
        int st = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), json::dumpBytes(b), &st);
        QCOMPARE(st, 200);
    }
    size_t gatewayMessages() {
        return Json::parse(server.control("GET", QStringLiteral("whatsapp/messages")).toStdString()).size();
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
        registerAppScreens();
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        seams::setClock(std::make_unique<FakeClock>());
        auto l = std::make_unique<RecordingLauncher>();
        launcher = l.get();
        seams::setLauncher(std::move(l));
        Preferences::instance().setString(QLatin1String(prefkeys::userId), kShop);
        signInAsOwner(server, kShop);
    }
    void cleanup() {
        if (ReceiptMessageDialog* d = topLevel<ReceiptMessageDialog>()) d->reject();
        window.reset();
        signOutCredentials();
        fx.reset();
    }

    // Not connected: the question opens over the reset form; sending opens the chat with the
    // twelve digits and the receipt, then the detail view of the saved order.
    void notConnectedOffersTheChatThenTheDetailView() {
        gateway("DISCONNECTED", false);
        CustomerForm* form = openAdd();
        QVERIFY(form);
        QCOMPARE(form->state()->serial().value_or(QString()), QStringLiteral("1"));
        fill(form);
        QVERIFY(uiinput::click(form->saveButton()));
        ReceiptMessageDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ReceiptMessageDialog>()));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("receiptMessageText"))->text(),
                 QStringLiteral("Do you want to send the order confirmation to +923001234567?"));
        // Saved, reset and on the next serial; the save has ended while the question is open.
        QCOMPARE(posted(server, "POST", "/api/prescriptions").size(), size_t(1));
        QCOMPARE(form->state()->nameController.text(), QString());
        QCOMPARE(form->state()->serial().value_or(QString()), QStringLiteral("2"));
        QVERIFY(!form->state()->isSaving());
        QVERIFY(form->saveButton()->isEnabled());
        QCOMPARE(snackText(window.get()), QStringLiteral("Customer added successfully!"));
        // A click beside the card does not close it.
        QVERIFY(uiinput::click(dialog->parentWidget(), QPoint(5, 5)));
        QVERIFY(topLevel<ReceiptMessageDialog>());

        QVERIFY(uiinput::click(dialog->sendButton()));
        QTRY_COMPARE(launcher->opened.size(), 1);
        const QUrl url = launcher->opened[0];
        QVERIFY2(url.path().endsWith(QLatin1String("/923001234567")), qPrintable(url.toString()));
        QVERIFY(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded).contains(QLatin1String("Ayesha Khan")));
        CustomerDetailScreen* detail = nullptr;
        QTRY_VERIFY((detail = qobject_cast<CustomerDetailScreen*>(nav->topScreen())));
        QCOMPARE(json::text(detail->order(), "serial"), QStringLiteral("1"));
        QCOMPARE(json::text(detail->order(), "name"), QStringLiteral("Ayesha Khan"));
        QCOMPARE(gatewayMessages(), size_t(0));
    }

    void skipOpensTheDetailViewWithoutTheChat() {
        gateway("DISCONNECTED", false);
        CustomerForm* form = openAdd();
        QVERIFY(form);
        fill(form);
        QVERIFY(uiinput::click(form->saveButton()));
        ReceiptMessageDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ReceiptMessageDialog>()));
        QVERIFY(uiinput::click(dialog->skipButton()));
        QTRY_VERIFY(qobject_cast<CustomerDetailScreen*>(nav->topScreen()));
        QVERIFY(launcher->opened.isEmpty());
    }

    // Connected with automatic receipts: the receipt goes out, no question, the detail view opens.
    // Refused by the gateway: the orange message, then the question.
    void connectedGateway_data() {
        QTest::addColumn<bool>("refuses");
        QTest::newRow("sent automatically") << false;
        QTest::newRow("send failed") << true;
    }
    void connectedGateway() {
        QFETCH(bool, refuses);
        gateway("CONNECTED", true);
        WhatsAppService::instance().setAutoReceiptEnabled(true);
        if (refuses) QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send"), 500));
        CustomerForm* form = openAdd();
        QVERIFY(form);
        fill(form);
        QVERIFY(uiinput::click(form->saveButton()));
        if (!refuses) {
            QTRY_VERIFY(qobject_cast<CustomerDetailScreen*>(nav->topScreen()));
            QCOMPARE(gatewayMessages(), size_t(1));
            QVERIFY(!topLevel<ReceiptMessageDialog>());
            QCOMPARE(snackText(window.get()), QStringLiteral("✅ WhatsApp receipt sent automatically to +923001234567!"));
        } else {
            QTRY_VERIFY(topLevel<ReceiptMessageDialog>());
            QCOMPARE(snackText(window.get()), QStringLiteral("⚠️ Auto-WhatsApp dispatch failed. Please check connection."));
            QVERIFY(!qobject_cast<CustomerDetailScreen*>(nav->topScreen()));
        }
    }

    void unreadableAgeSendsNothing() {
        CustomerForm* form = openAdd();
        QVERIFY(form);
        fill(form, QStringLiteral("25.5"));
        const int writes = apiWrites(server);
        QVERIFY(uiinput::click(form->saveButton()));
        QTRY_COMPARE(snackText(window.get()), QStringLiteral("General Error: Invalid age: 25.5"));
        QCOMPARE(apiWrites(server), writes);
        QVERIFY(!form->state()->isSaving());
        QCOMPARE(form->state()->nameController.text(), QStringLiteral("Ayesha Khan")); // kept
    }

    void editClosesItsScreenWithTrue() {
        gateway("CONNECTED", true);
        const Json stored = Json::parse(R"j({"id":"o1","user_id":"shop-1","name":"Ali","whatsapp_number":"03001234567",
            "serial":"9","status":"completed","total_amount":5000,"advance_amount":1000,"balance":0})j");
        QVERIFY(QCoro::waitFor(ApiService::instance().post(QStringLiteral("/api/prescriptions"), stored)).ok());
        window = std::make_unique<QWidget>();
        window->resize(1500, 2300);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(window.get());
        auto* base = new QWidget;
        nav->push(base, QStringLiteral("/customers"));
        layout->addWidget(nav);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto* screen = new EditCustomerScreen(stored, QStringLiteral("o1"));
        std::optional<QVariant> result;
        [](Navigator* nav, QWidget* screen, std::optional<QVariant>* out) -> QCoro::Task<> {
            auto t = nav->pushForResult(screen);
            *out = co_await std::move(t);
        }(nav, screen, &result);
        QTRY_VERIFY(screen->form()->state()->isInitialized());
        QTRY_VERIFY(!screen->form()->isShowingProgress());
        // A completed order shows and keeps balance 0.
        QCOMPARE(screen->form()->state()->balanceController.text(), QStringLiteral("0"));
        QVERIFY(uiinput::click(screen->form()->saveButton()));
        QTRY_VERIFY(result.has_value());
        QCOMPARE(result->toBool(), true);
        QCOMPARE(nav->topScreen(), base);
        const Json sent = posted(server, "PUT", "/api/prescriptions/o1").at(0);
        QCOMPARE(json::text(sent, "status"), QStringLiteral("completed"));
        QCOMPARE(json::integer(sent, "balance"), 0);
        QCOMPARE(json::text(sent, "serial"), QStringLiteral("9"));
        QTest::qWait(100);
        QVERIFY(!topLevel<ReceiptMessageDialog>());
        QCOMPARE(gatewayMessages(), size_t(0));
    }

    // The question as a shop owner sees it, in English and Arabic.
    void questionLooksRight_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void questionLooksRight() {
        QFETCH(QString, language);
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), language));
        gateway("DISCONNECTED", false);
        CustomerForm* form = openAdd();
        QVERIFY(form);
        fill(form);
        QVERIFY(uiinput::click(form->saveButton()));
        ReceiptMessageDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ReceiptMessageDialog>()));
        QTest::qWait(50);
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QVERIFY(dialog->grab().save(QDir(dir).filePath(QStringLiteral("receipt_question_%1.png").arg(language))));
            QVERIFY(window->grab().save(QDir(dir).filePath(QStringLiteral("order_form_after_save_%1.png").arg(language))));
        }
        // Both buttons show their texts whole.
        for (QPushButton* b : {dialog->sendButton(), dialog->skipButton()})
            QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY(dialog->sendButton()->text().contains(QLatin1String("&&")));
    }
};

QRD_TEST_MAIN(TestOrderFormSave)
#include "test_order_form_save.moc"
