// Saving a glasses order against the real local backend: the requests of a new order in their
// order (serial, order, lab purchase, advance sale), the same order kept offline and replayed into
// the same records, the serial the counter reserves (another desk's reservation, a read-cache
// answer, both serial requests failing), an edit's stock corrections, status, balance and dates,
// a refused order and refused linked requests, the general errors, and the automatic receipt
// message through the simulated gateway.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/sync_service.h"
#include "services/customer_form_state.h"
#include "services/order_save.h"
#include "services/whatsapp_service.h"
#include "support/app_fixture.h"
#include "support/log_capture.h"
#include "support/recording_screen.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The same id serves as the signed-in user's id, as user_id in the requests and as the shop id of
// the gateway.
const QString kOrderShop = QStringLiteral("shop-1");

// Sets up a record on the server through the application's own client. A failed QVERIFY2 returns
// from this helper alone: the test is marked as failed, but its remaining lines still run.
void createFromText(const char* path, const char* body) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().post(QString::fromLatin1(path), Json::parse(body)));
    QVERIFY2(r.ok(), qPrintable(r.errorText));
}

// Returns the answer's data without checking the status, so a failed request shows up in the
// comparison that follows. The server logs these requests as well, and they appear in
// apiRequests() beside those of the code under test.
Json getJson(const QString& path) {
    return QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, std::nullopt, std::nullopt)).data;
}

// "METHOD path" of every request below /api/ the server received, in order.
QStringList apiRequests(TestServer& server) {
    QStringList out;
    for (const Json& e : Json::parse(server.requestLog().toStdString())) {
        const QString path = json::text(e, "path");
        // Calls to the messaging gateway are left out, so the state checks around an automatic
        // receipt do not disturb the lists and counts the tests compare.
        if (path.startsWith(QLatin1String("/api/")) && !path.startsWith(QLatin1String("/api/whatsapp")))
            out << json::text(e, "method") + QLatin1Char(' ') + path;
    }
    return out;
}

// The bodies the server received for method + path.
std::vector<Json> bodies(TestServer& server, const char* method, const char* path) {
    std::vector<Json> out;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "method") == QLatin1String(method) && json::text(e, "path") == QLatin1String(path)) {
            // A logged body can be a JSON value or a text that holds JSON. The text is parsed with
            // exceptions turned off, so a damaged one yields a discarded value instead of ending
            // the test, and a request without a body yields null.
            const Json* body = json::member(e, "body");
            out.push_back(body && body->is_string() ? Json::parse(body->get<std::string>(), nullptr, false)
                                                    : (body ? *body : Json()));
        }
    return out;
}

// The offline queue is a list of strings in the preferences, each holding one request as JSON. Its
// order is the order of the replay, so the tests compare the whole list.
QStringList queueEndpoints() {
    QStringList out;
    for (const QString& text : Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue)))
        out << json::text(Json::parse(text.toStdString()), "endpoint");
    return out;
}

// value() gives an empty string for an index past the end, and parsing that throws, so a test
// should compare queueEndpoints() before it asks for a body.
Json queuedBody(int index) {
    const QStringList q = Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue));
    return Json::parse(q.value(index).toStdString())["body"];
}

// A new order as the form holds it: total 3000, advance 500, outsourced to Lab One at 1200.50.
void fillOrder(CustomerFormState& s) {
    // The spaces around the name and the lab cost are deliberate input: the requests are expected
    // to carry "Ayesha Khan" and the number 1200.5.
    s.nameController.setText(QStringLiteral("  Ayesha Khan "));
    s.whatsappController.setText(QStringLiteral("03001234567"));
    s.contactController.setText(QStringLiteral("0423551234"));
    s.remarksController.setText(QStringLiteral("Anti-glare"));
    s.totalController.setText(QStringLiteral("3000"));
    s.advanceController.setText(QStringLiteral("500"));
    // Called after total and advance are both set, since the balance is worked out from them: 3000
    // - 500 = 2500.
    s.calculateBalance();
    s.setOutsourced(true);
    s.chooseVendor(Json{{"id", "v1"}, {"name", "Lab One"}});
    s.labCostController.setText(QStringLiteral(" 1200.50 "));
}

// The form of a serial made up without the server: "OF-" and eleven digits. The server's own
// serials here are short numbers such as "1" and "2", so the two kinds cannot be mixed up.
const QRegularExpression kProvisional(QStringLiteral("^OF-\\d{11}$"));

} // namespace

// One test server runs for the whole class and is reset before each test. A test fills a
// CustomerFormState, passes it to save() and then compares four places: the server's request log,
// the records the server holds, the offline queue in the preferences and what the recording screen
// was told. Failures come from the server's fault rules, from a backend address where nothing
// answers, or from a connectivity of "none".
class TestOrderSave : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    // Shared with the code under test, while the test keeps its own share to read the messages
    // after the save has ended.
    std::shared_ptr<RecordingScreen> screen;
    // Not owned: seams::setClock() takes the clock over in init(), and tests move the time through
    // this pointer.
    FakeClock* clock = nullptr;

    // With the backend set to this address requests fail while the device still counts as
    // connected. Other tests set the connectivity to "none" instead, so being offline is reached
    // in both ways.
    QString closedUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(closedPort()); }

    ordersave::Result save(CustomerFormState& state) {
        return QCoro::waitFor(ordersave::saveOrder(&state, screen));
    }
    QStringList snackTexts() const {
        QStringList out;
        for (const auto& s : screen->snacks) out << s.text;
        return out;
    }
    // Sets the simulated gateway through the server's control channel, not through the
    // application. The status starts at 0, so a control call that got no answer fails the
    // comparison.
    void gatewayState(const char* status, bool active) {
        Json b{{"shop_id", kOrderShop.toStdString()}, {"status", status}, {"is_active", active}, {"phone_number", nullptr}};
        int st = 0;
        server.control("POST", QStringLiteral("whatsapp/state"), json::dumpBytes(b), &st);
        QCOMPARE(st, 200);
    }

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // The backend address is set on the new fixture and the server is emptied before the owner
    // signs in and the vendor is created, because a later reset would remove them. The vendor
    // opens with a balance of 100, which the ledger checks build on. The clock keeps its starting
    // time, 14/12/2026 10:30, which the expected dates rely on.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        auto c = std::make_unique<FakeClock>();
        clock = c.get();
        seams::setClock(std::move(c));
        Preferences::instance().setString(QLatin1String(prefkeys::userId), kOrderShop);
        signInAsOwner(server, kOrderShop);
        createFromText("/api/vendors", "{\"id\":\"v1\",\"user_id\":\"shop-1\",\"name\":\"Lab One\",\"opening_balance\":100}");
        screen = std::make_shared<RecordingScreen>();
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // Follows one online order through all its requests. The form peeks at serial 1, another desk
    // then reserves it, and the save has to reserve again and use 2 in the order, the lab purchase
    // and the advance sale alike.
    void onlineOrderReachesTheBackendInOrder() {
        CustomerFormState state({});
        QCoro::waitFor(state.initialize());
        QCOMPARE(state.serial().value_or(QString()), QStringLiteral("1"));
        // Another desk saves an order meanwhile: the peeked 1 is gone.
        QCOMPARE(json::text(getJson(QStringLiteral("/api/serial/next?user_id=shop-1")), "nextSerial"), QStringLiteral("1"));
        fillOrder(state);
        const ordersave::Result r = save(state);
        QVERIFY(r.saved);
        QVERIFY(!r.queued);

        // The form's peek, the other desk's reservation, then the save's.
        QStringList wanted{"GET /api/serial/peek", "GET /api/serial/next", "GET /api/serial/next",
                           "POST /api/prescriptions", "POST /api/vendors/ledger", "POST /api/sales"};
        // Requests of other kinds, such as the lists the form loads, are filtered out. The wanted
        // kinds keep their order and their repeats, so a second sale or a third reservation would
        // show.
        QStringList seen;
        for (const QString& req : apiRequests(server))
            if (wanted.contains(req)) seen << req;
        QCOMPARE(seen.join(QLatin1Char(',')), wanted.join(QLatin1Char(',')));

        const Json order = bodies(server, "POST", "/api/prescriptions").at(0);
        QCOMPARE(json::text(order, "serial"), QStringLiteral("2"));
        // The form takes over the reserved serial too, in place of the 1 it had peeked.
        QCOMPARE(state.serial().value_or(QString()), QStringLiteral("2"));
        QCOMPARE(json::text(order, "status"), QStringLiteral("pending"));
        QCOMPARE(json::text(order, "date"), QStringLiteral("2026-12-14 10:30:00"));
        QCOMPARE(json::integer(order, "balance"), 2500);

        const Json ledger = bodies(server, "POST", "/api/vendors/ledger").at(0);
        // The whole text is compared, which fixes the order of the members and the form of the
        // values as well: " 1200.50 " arrives as the number 1200.5, and the tracking id is "TRD-"
        // followed by the order's serial.
        const QString wantedLedger = QStringLiteral(
            "{\"user_id\":\"shop-1\",\"vendor_id\":\"v1\",\"serial\":\"2\",\"transaction_type\":\"Purchase\",\"amount\":1200.5,"
            "\"tracking_id\":\"TRD-2\",\"description\":\"Auto-linked: Outsourced order for customer 'Ayesha Khan'\"}");
        QCOMPARE(QString::fromStdString(ledger.dump()), wantedLedger);
        // The opening balance of 100 plus the purchase of 1200.5, so the entry was booked exactly
        // once.
        QCOMPARE(json::number(getJson(QStringLiteral("/api/vendors/v1")), "current_balance"), 1300.5);

        const Json sale = bodies(server, "POST", "/api/sales").at(0);
        // The sale records the 500 paid now, not the order's total of 3000. The advance and its
        // date are added to the remarks, and products_json is a text that holds JSON, hence the
        // double escaping.
        const QString wantedSale = QStringLiteral(
            "{\"user_id\":\"shop-1\",\"name\":\"Ayesha Khan\",\"contact_number\":\"0423551234\",\"serial\":\"2\","
            "\"remarks\":\"Anti-glare | ADV_PAID: 500 | ADV_DATE: 14/12/2026\",\"type\":\"prescription\",\"amount\":500,"
            "\"date\":\"2026-12-14 10:30:00\",\"products_json\":\"[{\\\"product\\\":\\\"Prescription Frame & Lens (Advance Deposit)\\\",\\\"amount\\\":500,\\\"quantity\\\":1}]\"}");
        QCOMPARE(QString::fromStdString(sale.dump()), wantedSale);

        QCOMPARE(snackTexts(), QStringList{QStringLiteral("Customer added successfully!")});
        QCOMPARE(screen->snacks.last().tone, ScreenContext::Tone::Success);
        QCOMPARE(r.receipt.serial, QStringLiteral("2"));
        QCOMPARE(r.receipt.whatsapp, QStringLiteral("03001234567"));
    }

    void advanceSaleIsDatedByTheSavedOrder() {
        // The form state was made at 10:30; saved an hour and a half later, the order and its
        // advance carry the moment of saving.
        CustomerFormState state({});
        QCoro::waitFor(state.initialize());
        clock->current = clock->current.addSecs(5400);
        fillOrder(state);
        save(state);
        QCOMPARE(json::text(bodies(server, "POST", "/api/prescriptions").at(0), "date"), QStringLiteral("2026-12-14 12:00:00"));
        QCOMPARE(json::text(bodies(server, "POST", "/api/sales").at(0), "date"), QStringLiteral("2026-12-14 12:00:00"));
    }

    // Saves with the backend out of reach and replays afterwards. The three queued requests must
    // share one provisional serial, because the replay sends them as they were stored and the
    // server's records are linked through it.
    void offlineOrderIsQueuedInOrderAndReplaysIntact() {
        CustomerFormState state({});
        QCoro::waitFor(state.initialize()); // peeks 1 online
        fillOrder(state);
        // The backend goes away after the form has peeked at 1, so a number that looks usable is
        // at hand. It was not reserved and another desk may take it, which is why the order must
        // not use it.
        fx->setBackend(closedUrl());
        const ordersave::Result r = save(state);
        QVERIFY(r.saved);
        QVERIFY(r.queued);
        QCOMPARE(queueEndpoints(), (QStringList{"/api/prescriptions", "/api/vendors/ledger", "/api/sales"}));
        const QString serial = json::text(queuedBody(0), "serial");
        QVERIFY2(kProvisional.match(serial).hasMatch(), qPrintable(serial)); // never the peeked "1"
        QCOMPARE(json::text(queuedBody(1), "tracking_id"), QStringLiteral("TRD-") + serial);
        QCOMPARE(json::text(queuedBody(2), "serial"), serial);
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("Saved Offline! Will sync automatically when online.")});
        QCOMPARE(screen->snacks.last().tone, ScreenContext::Tone::Warning);

        fx->setBackend(server.baseUrl());
        // The result is the number of requests the server accepted: the order, the ledger entry
        // and the sale.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 3);
        QCOMPARE(SyncService::getQueueLength(), 0);
        const Json orders = getJson(QStringLiteral("/api/prescriptions?user_id=shop-1"))["data"];
        QCOMPARE(orders.size(), size_t(1));
        QCOMPARE(json::text(orders[0], "serial"), serial);
        QCOMPARE(json::text(orders[0], "name"), QStringLiteral("Ayesha Khan"));
        const Json ledger = getJson(QStringLiteral("/api/vendors/ledger?user_id=shop-1"))["data"];
        QCOMPARE(ledger.size(), size_t(1));
        QCOMPARE(json::text(ledger[0], "serial"), serial);
        // 100 + 1200.5 again, the same balance as for an order saved online.
        QCOMPARE(json::number(getJson(QStringLiteral("/api/vendors/v1")), "current_balance"), 1300.5);
        const Json sales = getJson(QStringLiteral("/api/sales?user_id=shop-1&page=1&limit=10"))["data"];
        QCOMPARE(sales.size(), size_t(1));
        QCOMPARE(json::text(sales[0], "serial"), serial);
        QCOMPARE(json::integer(sales[0], "amount"), 500);
    }

    void serialFallback_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("both serial requests fail") << "fail";
        QTest::newRow("next answered from the read cache") << "cache";
        QTest::newRow("next answers no text") << "number";
    }
    void serialFallback() {
        QFETCH(QString, how);
        // Both serial requests answer with status 500 while the rest of the server works, so the
        // order itself is saved online under a provisional serial.
        if (how == QLatin1String("fail")) {
            QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/serial/peek"), 500));
            QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/serial/next"), 500));
        } else if (how == QLatin1String("cache")) {
            // An earlier order took serial 1 online: its answer is in the read cache.
            const Json params{{"user_id", "shop-1"}};
            // Puts a reservation's answer into the read cache. Once the backend is gone, the same
            // request could be answered with that old serial 1, and two orders would then carry
            // it.
            QVERIFY(QCoro::waitFor(ApiService::instance().get(QStringLiteral("/api/serial/next"), params)).ok());
        } else {
            // The answer succeeds but holds the number 7 where a text is expected. It is treated
            // like a missing serial, not converted.
            Json f{{"method", "GET"}, {"path", "/api/serial/next"}, {"status", 200}, {"body", Json{{"nextSerial", 7}}}};
            int st = 0;
            server.control("POST", QStringLiteral("faults"), json::dumpBytes(f), &st);
            QCOMPARE(st, 200);
        }
        CustomerFormState state({});
        // The form is initialised in this case alone, and while the backend can still be reached;
        // the address is changed afterwards so that the save meets the cached answer.
        if (how == QLatin1String("cache")) {
            QCoro::waitFor(state.initialize());
            fx->setBackend(closedUrl());
        }
        fillOrder(state);
        // Without a lab there is no ledger entry, so a save consists of the order and the advance
        // sale. The check at the end relies on that when it takes the sale from place 1 of the
        // queue.
        state.setOutsourced(false);
        const ordersave::Result first = save(state);
        QVERIFY(first.saved);
        const QString serial = json::text(first.record, "serial");
        // The clock's milliseconds from the third digit on.
        QCOMPARE(serial, QStringLiteral("OF-") + QString::number(clock->current.toMSecsSinceEpoch()).mid(2));
        // The clock has not moved: the next one is still another serial.
        const ordersave::Result second = save(state);
        // A serial built from the time alone would repeat here, so the code has to step on to
        // another one while keeping the same form.
        const QString again = json::text(second.record, "serial");
        QVERIFY2(kProvisional.match(again).hasMatch() && again != serial, qPrintable(again));
        // The sale must carry its order's serial. It is read from the server's log when the save
        // went online and from the queue when the backend was closed.
        QCOMPARE(json::text(first.record, "serial"), json::text(bodies(server, "POST", "/api/sales").empty()
                                                                    ? queuedBody(1)
                                                                    : bodies(server, "POST", "/api/sales").at(0),
                                                                "serial"));
    }

    void stockCorrections_data() {
        // In each row "|||" parts the pieces of an order: one frame for each pair, and a right and
        // a left lens for each pair. A move of +1 puts a piece back on the shelf and -1 takes one.
        // An empty text, "custom", null and a missing member stand for no stock piece.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<QStringList>("moves");
        QTest::newRow("X to Y") << "{\"frame_id\":\"X\"}" << "{\"frame_id\":\"Y\"}" << QStringList{"frameId X +1", "frameId Y -1"};
        QTest::newRow("X to typed") << "{\"frame_id\":\"X\"}" << "{\"frame_id\":\"\"}" << QStringList{"frameId X +1"};
        QTest::newRow("typed to Y") << "{\"frame_id\":\"\"}" << "{\"frame_id\":\"Y\"}" << QStringList{"frameId Y -1"};
        QTest::newRow("X kept") << "{\"frame_id\":\"X\"}" << "{\"frame_id\":\"X\"}" << QStringList{};
        QTest::newRow("frame added where there was none") << "{}" << "{\"frame_id\":\"Y\"}" << QStringList{"frameId Y -1"};
        QTest::newRow("frame removed") << "{\"frame_id\":\"X\",\"lens_id\":null}" << "{\"frame_id\":\"\",\"lens_id\":null}"
                                       << QStringList{"frameId X +1"};
        QTest::newRow("right lens changed, left kept") << "{\"lens_id\":\"R1|||L1\"}" << "{\"lens_id\":\"R2|||L1\"}"
                                                       << QStringList{"lensId R1 +1", "lensId R2 -1"};
        QTest::newRow("lenses typed") << "{\"lens_id\":\"R1|||L1\"}" << "{\"lens_id\":null}"
                                      << QStringList{"lensId R1 +1", "lensId L1 +1"};
        // Pieces are counted by id and not by place, so the same two lenses on the other sides
        // move nothing.
        QTest::newRow("sides swapped") << "{\"lens_id\":\"R1|||L1\"}" << "{\"lens_id\":\"L1|||R1\"}" << QStringList{};
        // Frame X goes from two to one, so one comes back. R1 also goes from two to one, while L1
        // stays at one; the custom entries are skipped on both sides.
        QTest::newRow("pairs: one frame twice, one left")
            << "{\"frame_id\":\"X|||X|||custom\",\"lens_id\":\"R1|||custom|||R1|||L1\"}"
            << "{\"frame_id\":\"X\",\"lens_id\":\"R1|||L1\"}" << QStringList{"frameId X +1", "lensId R1 +1"};
        // The added pair takes frame Y and one more L1, which goes from one to two. Its custom
        // right lens takes nothing.
        QTest::newRow("pair added") << "{\"frame_id\":\"X\",\"lens_id\":\"R1|||L1\"}"
                                    << "{\"frame_id\":\"X|||Y\",\"lens_id\":\"R1|||L1|||custom|||L1\"}"
                                    << QStringList{"frameId Y -1", "lensId L1 -1"};
        // The backend puts a cancelled order's pieces back and takes them again when the edit
        // (which saves it as pending) brings it back: the form corrects nothing.
        QTest::newRow("cancelled order edited") << "{\"status\":\" Cancelled\",\"frame_id\":\"X\",\"lens_id\":\"R1\"}"
                                                << "{\"status\":\"pending\",\"frame_id\":\"Y\",\"lens_id\":\"R1\"}"
                                                << QStringList{};
        // Here the edit itself cancels the order. This row spells the status "canceled", and the
        // row above has a capital and a leading space, so each of these forms has to be recognised
        // as cancelled.
        QTest::newRow("cancelled by the edit") << "{\"status\":\"pending\",\"frame_id\":\"X\"}"
                                               << "{\"status\":\"canceled\",\"frame_id\":\"Y\"}" << QStringList{};
    }
    void stockCorrections() {
        QFETCH(QString, stored);
        QFETCH(QString, edited);
        QFETCH(QStringList, moves);
        QStringList got;
        // Each correction becomes a short line such as "frameId X +1". The list is compared in
        // order: frames come before lenses, and a returned piece before the one taken in its
        // place.
        for (const auto& c : ordersave::stockCorrections(Json::parse(stored.toStdString()), Json::parse(edited.toStdString()))) {
            const bool frame = c.body.contains("frameId");
            QCOMPARE(c.endpoint, frame ? QStringLiteral("/api/inventory/frames/adjust-stock")
                                       : QStringLiteral("/api/inventory/lens/adjust-stock"));
            const char* key = frame ? "frameId" : "lensId";
            // The body holds the id and the delta and nothing else.
            QCOMPARE(c.body.size(), size_t(2));
            got << QString::fromLatin1(key) + QLatin1Char(' ') + json::text(c.body, key) + QLatin1Char(' ') +
                       (json::integer(c.body, "delta") > 0 ? QStringLiteral("+1") : QStringLiteral("-1"));
        }
        QCOMPARE(got, moves);
    }

    void editKeepsStatusSerialAndDatesAndCorrectsStock_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("sentStatus");
        // The balance expected in the form: 0 for a completed order, otherwise 3000 - 1000 = 2000.
        // The stored balance is 0 in all rows, so the 2000 shows that the form works it out again.
        QTest::addColumn<int>("balance");
        QTest::newRow("completed") << "completed" << "completed" << 0;
        QTest::newRow("cancelled") << "cancelled" << "cancelled" << 2000;
        QTest::newRow("none stored") << "" << "pending" << 2000;
    }
    void editKeepsStatusSerialAndDatesAndCorrectsStock() {
        QFETCH(QString, status);
        QFETCH(QString, sentStatus);
        QFETCH(int, balance);
        createFromText("/api/inventory/frames", "{\"id\":\"F1\",\"user_id\":\"shop-1\",\"brand\":\"Acme\",\"model_number\":\"A1\",\"stock_quantity\":5}");
        createFromText("/api/inventory/frames", "{\"id\":\"F2\",\"user_id\":\"shop-1\",\"brand\":\"Acme\",\"model_number\":\"A2\",\"stock_quantity\":5}");
        // The order date is not a date at all and has to come back unchanged, as has the due date,
        // which shows that an edit does not rewrite dates it was not asked to change.
        Json stored = Json::parse("{\"id\":\"o1\",\"user_id\":\"shop-1\",\"name\":\"Bilal\",\"whatsapp_number\":\"03001112222\",\n"
            "            \"serial\":\"41\",\"date\":\"sometime last week\",\"due_date\":\"2026-12-20 18:00:00\",\"total_amount\":3000,\"discount\":3000,\n"
            "            \"advance_amount\":1000,\"balance\":0,\"frame_id\":\"F1\",\"frame_details\":\"Acme A1\"}");
        // An empty status leaves the member out of the stored order; the edit is then expected to
        // send "pending".
        if (!status.isEmpty()) stored["status"] = status.toStdString();
        // Takes F1 out (4 left), unless it is cancelled: a cancelled order holds no stock.
        createFromText("/api/prescriptions", stored.dump().c_str());
        // The edit opens on the order as the backend holds it (its version with it).
        CustomerFormState state({getJson(QStringLiteral("/api/prescriptions/o1")), QStringLiteral("o1"), true});
        QCoro::waitFor(state.initialize());
        QCOMPARE(state.balanceController.text(), QString::number(balance));
        // The order in which the form lists the frames is not relied on: of the two, the one with
        // id F2 is picked.
        state.onFrameSelected(state.frames()[0].id == QLatin1String("F2") ? state.frames()[0] : state.frames()[1]);
        state.totalController.setText(QStringLiteral("3000"));
        // Working the balance out again after typing the same total must not change it; a
        // completed order in particular stays at 0.
        state.calculateBalance();
        QCOMPARE(state.balanceController.text(), QString::number(balance));

        const ordersave::Result r = save(state);
        QVERIFY(r.saved && r.isEdit);
        const Json sent = bodies(server, "PUT", "/api/prescriptions/o1").at(0);
        QCOMPARE(json::text(sent, "status"), sentStatus);
        QCOMPARE(json::integer(sent, "balance"), balance);
        QCOMPARE(json::text(sent, "serial"), QStringLiteral("41"));
        QCOMPARE(json::text(sent, "date"), QStringLiteral("sometime last week"));
        QCOMPARE(json::text(sent, "due_date"), QStringLiteral("2026-12-20 18:00:00"));
        // Member order as a new order sends it.
        QCOMPARE(QString::fromStdString(sent.begin().key()), QStringLiteral("user_id"));
        // status is the twelfth member, at index 11. An edit that appended it at the end would
        // fail here.
        QCOMPARE(std::distance(sent.begin(), sent.find("status")), 11);
        // No serial is taken, no sale or ledger entry is written.
        const QStringList requests = apiRequests(server);
        QVERIFY(!requests.contains(QStringLiteral("GET /api/serial/next")));
        QVERIFY(!requests.contains(QStringLiteral("POST /api/sales")));
        // F1 ends at 5 in every case: an active order had taken it to 4 and the edit puts one
        // back, while a cancelled order had not taken any. F2 falls to 4 unless the order is
        // cancelled.
        QCOMPARE(json::integer(getJson(QStringLiteral("/api/inventory/frames/F1")), "stock_quantity"), 5);
        QCOMPARE(json::integer(getJson(QStringLiteral("/api/inventory/frames/F2")), "stock_quantity"),
                 sentStatus == QLatin1String("cancelled") ? 5 : 4);
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("Customer updated!")});
        // A notice would mean that a linked request, such as a stock correction, had been refused.
        QVERIFY(screen->notices.isEmpty());
    }

    // An edit records the money its advance change takes in or gives back, dated by the edit,
    // worded as the advance sale; a completed order, paid in full, records none, and neither does
    // an advance left as it was (a stored advance that is a text or missing reads as the form
    // shows it).
    void editRecordsTheChangeOfTheAdvance_data() {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("storedAdvance"); // JSON
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("recorded");          // 0: no sale
        // The recorded amount is the typed advance less the stored one: 1500 - 1000 = 500, and 0 -
        // 1000 = -1000 for a refund. A missing advance counts as 0, so typing 800 records 800.
        QTest::newRow("raised") << "pending" << "1000" << "1500" << 500;
        QTest::newRow("lowered, cancelled order") << "cancelled" << "1000" << "0" << -1000;
        QTest::newRow("none stored, typed") << "pending" << "null" << "800" << 800;
        QTest::newRow("stored as text, unchanged") << "pending" << "\"1000\"" << "1000" << 0;
        QTest::newRow("completed, raised") << "completed" << "1000" << "1500" << 0;
    }
    void editRecordsTheChangeOfTheAdvance() {
        QFETCH(QString, status);
        QFETCH(QString, storedAdvance);
        QFETCH(QString, typed);
        QFETCH(int, recorded);
        // Moved four days past the starting time, so a sale dated by anything other than the
        // moment of the edit would be noticed.
        clock->current = QDateTime(QDate(2026, 12, 18), QTime(15, 30, 5));
        Json stored = Json::parse("{\"id\":\"o1\",\"user_id\":\"shop-1\",\"name\":\"Bilal\",\"contact_number\":\"0423551234\","
                                  "\"serial\":\"41\",\"remarks\":\"Anti-glare\",\"total_amount\":3000,\"discount\":3000}");
        const Json advance = Json::parse(storedAdvance.toStdString());
        // The row's null means that the stored order has no advance_amount member.
        if (!advance.is_null()) stored["advance_amount"] = advance;
        stored["status"] = status.toStdString();
        createFromText("/api/prescriptions", stored.dump().c_str());
        // The edit opens on the order as the backend holds it (its version with it).
        CustomerFormState state({getJson(QStringLiteral("/api/prescriptions/o1")), QStringLiteral("o1"), true});
        QCoro::waitFor(state.initialize());
        state.advanceController.setText(typed);
        state.calculateBalance();
        QVERIFY(save(state).saved);
        const std::vector<Json> sales = bodies(server, "POST", "/api/sales");
        if (recorded == 0) {
            QCOMPARE(sales.size(), size_t(0));
            return;
        }
        QCOMPARE(sales.size(), size_t(1));
        const bool raised = recorded > 0;
        Json item = Json::object();
        // The sign of the change picks the wording: money taken in is an added advance, money
        // given back a refund with a negative amount, which also appears in the remarks as
        // "ADV_PAID: -1000".
        item["product"] = raised ? "Prescription Frame & Lens (Added Advance)" : "Prescription Frame & Lens (Advance Refund)";
        item["amount"] = recorded;
        item["quantity"] = 1;
        Json expected = Json::object();
        expected["user_id"] = "shop-1";
        expected["name"] = "Bilal";
        expected["contact_number"] = "0423551234";
        expected["serial"] = "41";
        expected["remarks"] = QStringLiteral("Anti-glare | %1 | ADV_PAID: %2 | ADV_DATE: 18/12/2026")
                                  .arg(raised ? QStringLiteral("Added advance") : QStringLiteral("Advance refund"))
                                  .arg(recorded)
                                  .toStdString();
        expected["type"] = "prescription";
        expected["amount"] = recorded;
        expected["date"] = "2026-12-18 15:30:05";
        expected["products_json"] = Json::array({item}).dump();
        // Both sides pass through the same dump, so names, values and the order of the members are
        // compared together.
        QCOMPARE(json::dump(sales[0]), json::dump(expected));
    }

    // Swaps the stock frame F1 for the customer's own frame while there is no connection. That
    // makes a single correction, F1 back by one, because the customer's frame is no stock piece.
    // It has to stand behind the order in the queue.
    void editKeptOfflineQueuesItsCorrectionsBehindIt() {
        createFromText("/api/inventory/frames", "{\"id\":\"F1\",\"user_id\":\"shop-1\",\"brand\":\"Acme\",\"model_number\":\"A1\",\"stock_quantity\":5}");
        const Json stored = Json::parse("{\"id\":\"o1\",\"user_id\":\"shop-1\",\"name\":\"Bilal\",\"frame_id\":\"F1\",\"total_amount\":100}");
        CustomerFormState state({stored, QStringLiteral("o1"), true});
        QCoro::waitFor(state.initialize());
        state.onFrameCustomChanged(true);
        state.customFrameController.setText(QStringLiteral("Own frame"));
        fx->connectivity->kinds = {QStringLiteral("none")};
        save(state);
        QCOMPARE(queueEndpoints(), (QStringList{"/api/prescriptions/o1", "/api/inventory/frames/adjust-stock"}));
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("Changes Saved Offline! Will update server when online.")});
    }

    // Kept offline, the order leads what was queued because of it. Refused at the replay (an
    // edit that another desk overtook, a new order the server will not take), it takes its sale,
    // stock moves and lab ledger entry aside with it, unsent: no money is recorded and the stock
    // stays as the stored order holds it.
    void aRefusedOrderTakesWhatFollowsItAsideAtTheReplay_data() {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<QStringList>("queued");
        // The edit raises the advance from 1000 to 1500, which queues a sale, and changes F1 to
        // F2, which queues two stock moves. The new order has no stock frame but is outsourced, so
        // a ledger entry and a sale follow it.
        QTest::newRow("edit overtaken by another desk")
            << true << QStringList{"/api/prescriptions/o1", "/api/sales", "/api/inventory/frames/adjust-stock",
                                   "/api/inventory/frames/adjust-stock"};
        QTest::newRow("new order refused") << false << QStringList{"/api/prescriptions", "/api/vendors/ledger", "/api/sales"};
    }
    void aRefusedOrderTakesWhatFollowsItAsideAtTheReplay() {
        QFETCH(bool, edit);
        QFETCH(QStringList, queued);
        createFromText("/api/inventory/frames", "{\"id\":\"F1\",\"user_id\":\"shop-1\",\"brand\":\"Acme\",\"model_number\":\"A1\",\"stock_quantity\":5}");
        createFromText("/api/inventory/frames", "{\"id\":\"F2\",\"user_id\":\"shop-1\",\"brand\":\"Acme\",\"model_number\":\"A2\",\"stock_quantity\":5}");
        if (edit)
            createFromText("/api/prescriptions", "{\"id\":\"o1\",\"user_id\":\"shop-1\",\"name\":\"Bilal\",\"serial\":\"41\","
                                                 "\"total_amount\":3000,\"discount\":3000,\"advance_amount\":1000,\"balance\":2000,"
                                                 "\"frame_id\":\"F1\",\"frame_details\":\"Acme A1\",\"status\":\"pending\"}");
        CustomerFormState state(edit ? CustomerFormState::Options{getJson(QStringLiteral("/api/prescriptions/o1")), QStringLiteral("o1"), true}
                                     : CustomerFormState::Options{});
        QCoro::waitFor(state.initialize());
        if (edit) {
            state.onFrameSelected(state.frames()[0].id == QLatin1String("F2") ? state.frames()[0] : state.frames()[1]);
            state.advanceController.setText(QStringLiteral("1500"));
            state.calculateBalance();
        } else {
            fillOrder(state);
        }
        // The connection is taken away just for the save, so the form was loaded online; it is
        // restored below, before the replay.
        fx->connectivity->kinds = {QStringLiteral("none")};
        QVERIFY(save(state).queued);
        QCOMPARE(queueEndpoints(), queued);
        fx->connectivity->kinds = {QStringLiteral("wifi")};
        // For the edit, another desk now changes the stored order, so the queued edit rests on an
        // older version and is refused. For the new order the server is told to answer 422.
        if (edit)
            QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"), std::nullopt,
                                                                Json{{"remarks", "desk 2"}}))
                         .status,
                     200);
        else QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"), 422, 0, false, 1));

        // Nothing counts as sent and the queue is empty all the same: the order and its followers
        // have moved to the rejected list, which must hold as many entries as were queued, four or
        // three.
        QCOMPARE(QCoro::waitFor(SyncService::processSyncQueue()), 0);
        QCOMPARE(SyncService::getQueueLength(), 0);
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(queued.size()));
        const QStringList requests = apiRequests(server);
        for (const char* unsent : {"POST /api/sales", "POST /api/vendors/ledger", "POST /api/inventory/frames/adjust-stock"})
            QVERIFY2(!requests.contains(QLatin1String(unsent)), unsent);
        // In the edit case the stored order still holds its one F1, so 4 are left, and F2 was not
        // touched. In the other case no order was stored and all 5 remain.
        QCOMPARE(json::integer(getJson(QStringLiteral("/api/inventory/frames/F1")), "stock_quantity"), edit ? 4 : 5);
        QCOMPARE(json::integer(getJson(QStringLiteral("/api/inventory/frames/F2")), "stock_quantity"), 5);
    }

    // An answer of 422 is a refusal and not a lost connection, so the order is not queued. The
    // linked requests must not go out either, since there is no order for them to belong to.
    void refusedOrderEndsTheSave() {
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"), 422));
        CustomerFormState state({});
        QCoro::waitFor(state.initialize());
        fillOrder(state);
        // Capturing starts after the form is loaded and filled, so the message looked for comes
        // from the save.
        LogCapture log;
        const ordersave::Result r = save(state);
        QVERIFY(!r.saved);
        QCOMPARE(SyncService::getQueueLength(), 0);
        const QStringList requests = apiRequests(server);
        QVERIFY(!requests.contains(QStringLiteral("POST /api/vendors/ledger")));
        QVERIFY(!requests.contains(QStringLiteral("POST /api/sales")));
        QCOMPARE(screen->snacks.size(), 1);
        QVERIFY2(screen->snacks[0].text.startsWith(QLatin1String("Error: ")), qPrintable(screen->snacks[0].text));
        QCOMPARE(screen->snacks[0].tone, ScreenContext::Tone::Error);
        QVERIFY(log.containsPrefix(QStringLiteral("🔥 API Error Response: ")));
    }

    void refusedLinkedRequestsAreReportedAndTheSaveGoesOn() {
        CustomerFormState state({});
        QCoro::waitFor(state.initialize());
        fillOrder(state);
        // The order itself is accepted while its ledger entry and its advance sale are refused.
        // The save still counts as done, because the order is stored by then.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger"), 404));
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 400));
        const ordersave::Result r = save(state);
        QVERIFY(r.saved);
        // Each refusal names the request and then gives the server's message. Both are shown in
        // one notice, beside the usual success message.
        QCOMPARE(r.refusals.size(), 2);
        QCOMPARE(r.refusals[0], QStringLiteral("Vendor ledger entry: Simulated failure"));
        QVERIFY(r.refusals[1].startsWith(QLatin1String("Advance sale: ")));
        QCOMPARE(snackTexts(), QStringList{QStringLiteral("Customer added successfully!")});
        QCOMPARE(screen->notices.size(), 1);
        QVERIFY(screen->notices[0].contains(QLatin1String("Vendor ledger entry: Simulated failure")));
        QCOMPARE(SyncService::getQueueLength(), 0); // a refusal is not kept for a replay
    }

    void generalErrorsSendNothing_data() {
        QTest::addColumn<QString>("age");
        QTest::addColumn<bool>("userId");
        QTest::addColumn<QString>("message");
        // The age has to be a whole number; 25.5 is refused, not rounded, and the message repeats
        // what was typed.
        QTest::newRow("age 25.5") << "25.5" << true << "General Error: Invalid age: 25.5";
        QTest::newRow("age in words") << "twenty" << true << "General Error: Invalid age: twenty";
        QTest::newRow("no user id") << "25" << false << "General Error: User ID not found";
    }
    void generalErrorsSendNothing() {
        QFETCH(QString, age);
        QFETCH(bool, userId);
        QFETCH(QString, message);
        CustomerFormState state({});
        QCoro::waitFor(state.initialize());
        fillOrder(state);
        state.ageController.setText(age);
        // Removed after the form is loaded, so the missing id is met by the save and not by the
        // loading.
        if (!userId) Preferences::instance().remove(QLatin1String(prefkeys::userId));
        // Loading the form has already made requests, so the test compares the count before and
        // after the save instead of expecting none.
        const int before = int(apiRequests(server).size());
        const ordersave::Result r = save(state);
        QVERIFY(!r.saved);
        QCOMPARE(apiRequests(server).size(), before);
        QCOMPARE(SyncService::getQueueLength(), 0);
        QCOMPARE(snackTexts(), QStringList{message});
    }

    void automaticReceipt_data() {
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("report");
        // The rows show when the user hears about it: a sent receipt and a send that failed on a
        // connected gateway are reported. With the feature switched off, or the gateway
        // disconnected or out of reach, the step stays silent.
        QTest::newRow("connected, automatic") << "connected" << true << true
                                              << "✅ WhatsApp receipt sent automatically to +923001234567!";
        QTest::newRow("connected, switched off") << "connected" << false << false << "";
        QTest::newRow("not connected") << "disconnected" << true << false << "";
        QTest::newRow("send failed") << "refuses" << true << false
                                     << "⚠️ Auto-WhatsApp dispatch failed. Please check connection.";
        QTest::newRow("gateway unreachable") << "down" << true << false << "";
    }
    void automaticReceipt() {
        QFETCH(QString, gateway);
        QFETCH(bool, automatic);
        QFETCH(bool, sent);
        QFETCH(QString, report);
        WhatsAppService::instance().setAutoReceiptEnabled(automatic);
        if (gateway == QLatin1String("disconnected")) gatewayState("DISCONNECTED", false);
        else gatewayState("CONNECTED", true);
        // The gateway reports itself as connected and fails at the sending itself, which is a
        // different path from "disconnected", where no send is expected.
        if (gateway == QLatin1String("refuses"))
            QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/send"), 500));
        if (gateway == QLatin1String("down")) fx->setBackend(closedUrl());
        // The message is filled in by hand, so the receipt step is tested without saving an order
        // first.
        ordersave::ReceiptMessage m;
        m.whatsapp = QStringLiteral("03001234567");
        m.name = QStringLiteral("Ayesha Khan");
        m.shopName = QStringLiteral("Vision Plus");
        m.serial = QStringLiteral("7");
        m.dueDate = QStringLiteral("16/12/2026 10:30");
        m.advance = 500;
        m.balance = 2500;
        m.total = 3000;
        const ordersave::ReceiptStep step = QCoro::waitFor(ordersave::sendReceipt(m, kOrderShop, screen));
        QCOMPARE(step.sent, sent);
        // The phone and the text are filled in whether or not anything was sent, so a caller has
        // them at hand in every case: 03001234567 loses its 0 and gains the country code 92.
        QCOMPARE(step.phone, QStringLiteral("923001234567"));
        QVERIFY2(step.message.contains(QLatin1String("Ayesha Khan")) && step.message.contains(QLatin1String("Vision Plus")),
                 qPrintable(step.message));
        QCOMPARE(snackTexts(), report.isEmpty() ? QStringList{} : QStringList{report});
        // Asks the simulated gateway what really arrived, so the sent flag is not taken on its
        // word.
        const Json messages = Json::parse(server.control("GET", QStringLiteral("whatsapp/messages")).toStdString());
        QCOMPARE(messages.size(), size_t(sent ? 1 : 0));
    }

    void chatDigits_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("digits");
        // Everything but the digits is removed, the leading 0 is dropped and 92 is put in front:
        // 0300-1234567 becomes 923001234567. A number that already has the code keeps its twelve
        // digits and does not get a second 92.
        QTest::newRow("national with 0") << "0300-1234567" << "923001234567";
        QTest::newRow("short") << "3001234567" << "923001234567";
        QTest::newRow("normalised twelve digits kept") << "923001234567" << "923001234567";
        // Without digits the result is empty, not a bare "92".
        QTest::newRow("no digits") << "abc" << "";
    }
    void chatDigits() {
        QFETCH(QString, phone);
        QFETCH(QString, digits);
        QCOMPARE(ordersave::chatDigits(phone, QStringLiteral("92")), digits);
    }
};

QRD_TEST_GUILESS_MAIN(TestOrderSave)
#include "test_order_save.moc"
