// Money is recorded once, when it is taken, whatever copy of a glasses order the screen acted on.
// Driven through the window of the assembled application (Search Customer's status menu, Edit and
// Update, the backend stopped and started, the dashboard's sync control) and read back from the
// backend: after the sequences that used to record a balance twice, the order's sales add up to
// what the customer paid, and so does Cash In. A change built from an older copy than the stored
// one is refused, the list loads the order again and says so; what the shop did online is what
// the list shows offline.
#include "core/api_service.h"
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/customer_list_steps.h"
#include "support/http_answer.h"
#include "support/list_driving.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/filters_bar.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "services/customer_form_state.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QtTest>
#include <optional>

class TestOrderMoneyOnce : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    static constexpr qint64 kTotal = 3200;
    static constexpr qint64 kAdvance = 1200;
    static constexpr const char* kSerial = "31";

    // A glasses order taken earlier, as the order form records one: the order, then its advance;
    // written with the owner's credential, whoever is signed in.
    void orderTakenWithItsAdvance() {
        const std::string shop = app->shopId().toStdString();
        ownerPost(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Sana"}, {"whatsapp_number", "03001234567"},
                       {"contact_number", "03001234567"}, {"serial", kSerial}, {"date", "2026-12-10 11:00:00"},
                       {"total_amount", kTotal}, {"discount", kTotal}, {"advance_amount", kAdvance},
                       {"balance", kTotal - kAdvance}, {"status", "pending"}});
        ownerPost(QStringLiteral("/api/sales"), advanceSale(kAdvance));
    }
    void ownerPost(const QString& path, const Json& body) {
        QNetworkAccessManager nam;
        const HttpAnswer a = sendJsonRequest(nam, app->server().baseUrl() + path, "POST", json::dumpBytes(body),
                                             app->server().tokenFor(app->shopId()));
        QVERIFY2(a.status == 201, a.raw.constData());
    }
    Json advanceSale(qint64 amount) const {
        return Json{{"user_id", app->shopId().toStdString()}, {"name", "Sana"}, {"serial", kSerial}, {"type", "prescription"},
                    {"amount", amount}, {"date", "2026-12-10 11:00:00"},
                    {"products_json", Json::array({Json{{"product", "Prescription Frame & Lens (Advance Deposit)"},
                                                        {"amount", amount}, {"quantity", 1}}})
                                          .dump()}};
    }

    // Another desk completes the order and records its balance, as its own list would (its write
    // brings no version: an earlier release's); without `andTheOrder`, its change of the order
    // has not reached the backend yet (it waits in that desk's write queue).
    void anotherDeskCompletesIt(bool andTheOrder = true) {
        ApiService& api = ApiService::instance();
        if (andTheOrder) {
            const ApiResponse put = QCoro::waitFor(api.send(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"),
                                                            std::nullopt, Json{{"status", "completed"}, {"balance", 0}}));
            QCOMPARE(put.status, 200);
        }
        Json balance = advanceSale(kTotal - kAdvance);
        balance["products_json"] = Json::array({Json{{"product", "Prescription Glasses (Balance Clearance)"},
                                                     {"amount", kTotal - kAdvance}}})
                                       .dump();
        const ApiResponse sale = QCoro::waitFor(api.send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt, balance));
        QCOMPARE(sale.status, 201);
    }

    Json storedOrder() const {
        return QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), QStringLiteral("/api/prescriptions/o1"),
                                                          std::nullopt, std::nullopt))
            .data;
    }
    QList<Json> salesOfTheOrder() const {
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/sales"), Json{{"user_id", app->shopId().toStdString()}, {"limit", 100}},
            std::nullopt));
        QList<Json> out;
        if (r.status == 200 && r.data.contains("data"))
            for (const Json& row : r.data["data"])
                if (json::text(row, "serial") == QLatin1String(kSerial)) out << row;
        return out;
    }
    double cashInNow() const {
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/sales/stats"), Json{{"user_id", app->shopId().toStdString()}}, std::nullopt));
        return r.status == 200 ? json::number(r.data, "totalRevenue") : -1;
    }
    // The order's sales come to what its customer paid, and Cash In with them.
    void paidOnce() {
        const QList<Json> sales = salesOfTheOrder();
        QVERIFY2(amountsSum(sales) == kTotal,
                 qPrintable(QStringLiteral("the order's sales: %1 on a %2 order").arg(amountsText(sales)).arg(kTotal)));
        QCOMPARE(qRound64(cashInNow()), kTotal);
        const Json order = storedOrder();
        QCOMPARE(json::text(order, "status"), QStringLiteral("completed"));
        QCOMPARE(qRound64(json::number(order, "balance")), qint64(0));
    }

    // Edit on the row, then Update without a change; answers once the form has closed and the
    // list has loaded again. `balance`: what the form showed as owed.
    bool editAndUpdate(SearchCustomerScreen* list, QString* balance = nullptr, const std::function<void()>& beforeUpdate = {},
                       std::optional<qint64> advance = {}) {
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        if (QTest::currentTestFailed()) return false;
        auto* edit = pushed<EditCustomerScreen>(*app);
        if (!edit) return false;
        CustomerForm* form = edit->form();
        if (!app->waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); })) return false;
        if (auto* shown = form->findChild<QLabel*>(QStringLiteral("balanceValue")); shown && balance) *balance = shown->text();
        if (advance && !AssembledApp::typeInto(fieldIn(form, "advanceField"), QString::number(*advance), true)) return false;
        if (beforeUpdate) beforeUpdate();
        QSignalSpy loaded(list, &SearchCustomerScreen::loadFinished);
        if (!AssembledApp::click(form->saveButton())) return false;
        return app->waitFor([this] { return app->navigator()->depth() == 1; }, 60000) &&
               app->waitFor([list, &loaded] { return loaded.count() > 0 && !list->isLoading() && list->customers().size() == 1; }, 60000);
    }

private slots:
    void cleanup() { app.reset(); }

    // The sequences on one list, without a reload in between, that recorded the balance again:
    // completed, then Edit and Update (which wrote the order back as it was first loaded, owing
    // its balance), then completed again; and the same after a reopening. The form shows the
    // order as stored (nothing owed) and the order's sales stay at what the customer paid.
    void sequencesOnOneListRecordTheBalanceOnce_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("completed, edit, completed") << QStringList{"completed", "edit", "completed"};
        QTest::newRow("completed, pending, completed, edit, completed")
            << QStringList{"completed", "pending", "completed", "edit", "completed"};
        QTest::newRow("completed, edit, pending, completed, edit")
            << QStringList{"completed", "edit", "pending", "completed", "edit"};
    }
    void sequencesOnOneListRecordTheBalanceOnce() {
        QFETCH(QStringList, steps);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        bool completed = false;
        for (const QString& step : steps) {
            if (step == QLatin1String("edit")) {
                QString balance;
                QVERIFY2(editAndUpdate(list, &balance), "the edit did not go through");
                if (completed) QVERIFY2(readsZero(balance), qPrintable(QStringLiteral("the form showed a balance of ") + balance));
                continue;
            }
            QVERIFY2(pickRowStatus(*app, list, step), qPrintable(step));
            completed = step == QLatin1String("completed") || (completed && step != QLatin1String("pending"));
        }
        QVERIFY(app->waitFor([this] { return amountsSum(salesOfTheOrder()) >= kTotal; }));
        paidOnce();
        // Nothing was refused on the way: each change started from the order as it stood.
        const qsizetype changes = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1")).size();
        QCOMPARE(json::integer(storedOrder(), "version"), qint64(1 + changes));
    }

    // Another desk completed the order after this list was loaded. Completing it here, or an
    // Update of an edit opened before that, writes nothing over it and records nothing: the list
    // loads the order again and says why, in the language shown.
    void aChangeFromAnOlderCopyIsRefusedAndTheListReloads_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("action"); // "status" or "edit"
        QTest::newRow("status, en") << "en" << "status";
        QTest::newRow("edit, en") << "en" << "edit";
        QTest::newRow("status, ar") << "ar" << "status";
        QTest::newRow("edit, ur") << "ur" << "edit";
    }
    void aChangeFromAnOlderCopyIsRefusedAndTheListReloads() {
        QFETCH(QString, language);
        QFETCH(QString, action);
        QVERIFY(startAssembled(app, language));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        if (action == QLatin1String("status")) {
            anotherDeskCompletesIt();
            QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        } else {
            QVERIFY(editAndUpdate(list, nullptr, [this] { anotherDeskCompletesIt(); }));
        }
        const auto saysSo = [this] {
            for (QLabel* bar : app->shown<QLabel>(QStringLiteral("snackBar")))
                if (bar->text() == trKey("order_changed_reloaded")) return true;
            return false;
        };
        QVERIFY2(app->waitFor([list, &saysSo] { return !list->isLoading() && saysSo(); }),
                 qPrintable(QStringLiteral("the list says: ") + snackText(list)));
        app->screenshot(QStringLiteral("order_changed_reloaded_%1_%2").arg(action, language));
        // Refused, not written: the stored order is the other desk's, and no sale came from here.
        const QList<Json> puts = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"));
        QVERIFY(!puts.isEmpty());
        QCOMPARE(json::integer(bodyOf(puts.last()), "version"), qint64(1));
        // The advance and the other desk's balance.
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), 2);
        QCOMPARE(list->customers()[0].status, QStringLiteral("completed"));
        QCOMPARE(qRound64(list->customers()[0].balance), qint64(0));
        paidOnce();
    }

    // Another desk has recorded the balance, but its completion of the order has not come yet:
    // completing the order here records nothing more, and the list says why.
    void aBalanceRecordedElsewhereIsNotRecordedAgain() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        anotherDeskCompletesIt(false);
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        QVERIFY2(app->waitFor([list] { return snackText(list) == trKey("order_payment_already_recorded"); }),
                 qPrintable(QStringLiteral("the list says: ") + snackText(list)));
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), 3);
        paidOnce();
    }

    // Completed online, the order reads completed offline too (the list's copy took the change),
    // and changes made there start from it. Back online, the sync control sends them; the order's
    // sales stay at what the customer paid.
    void completedOnlineReadsCompletedOffline() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        QVERIFY(app->waitFor([this] { return amountsSum(salesOfTheOrder()) == kTotal; }));

        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        list = openOneRowList(*app);
        QVERIFY(list);
        QCOMPARE(list->customers()[0].status, QStringLiteral("completed"));
        QCOMPARE(qRound64(list->customers()[0].balance), qint64(0));
        app->screenshot(QStringLiteral("completed_online_read_offline"));
        // Reopened and completed again offline, then edited: kept, owing nothing.
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("pending")));
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        QString balance;
        QVERIFY(editAndUpdate(list, &balance));
        QVERIFY2(readsZero(balance), qPrintable(balance));
        QVERIFY(SyncService::getQueueLength() >= 3);
        QVERIFY(app->startBackend());
        QVERIFY(syncFromDashboard(*app));
        // Each change followed the one before it: none was refused.
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(0));
        QCOMPARE(json::integer(storedOrder(), "version"), qint64(5));
        paidOnce();
    }

    // Edited offline with 400 more advance, while another desk changed the order: at the replay
    // the edit is refused, and the sale of the added advance, queued because of it, goes aside
    // with it unsent. The dashboard counts both as refused; the order reads as the other desk
    // left it, and its sales still come to what it records as paid.
    void anEditRefusedAtTheReplayTakesItsAdvanceAsideWithIt() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        // Read once online, so that the list has its copy offline.
        QVERIFY(openOneRowList(*app));
        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        QVERIFY(editAndUpdate(list, nullptr, {}, kAdvance + 400));
        QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT /api/prescriptions/o1"), QStringLiteral("POST /api/sales")}));
        QVERIFY(app->startBackend());
        const ApiResponse desk = QCoro::waitFor(ApiService::instance().send(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"),
                                                                            std::nullopt, Json{{"remarks", "Frame swapped at desk 2"}}));
        QCOMPARE(desk.status, 200);
        QVERIFY(syncFromDashboard(*app));
        QVERIFY2(dashboardSaysRefused(*app, 2), "the dashboard does not say that two records were refused");
        app->screenshot(QStringLiteral("order_edit_refused_with_its_sale"));
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(2));
        QVERIFY(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).isEmpty());
        const Json order = storedOrder();
        QCOMPARE(json::text(order, "remarks"), QStringLiteral("Frame swapped at desk 2"));
        QCOMPARE(json::integer(order, "advance_amount"), kAdvance);
        QCOMPARE(qRound64(json::number(order, "balance")), kTotal - kAdvance);
        QCOMPARE(amountsSum(salesOfTheOrder()), kAdvance);
    }

    // Another desk changed the order after this list was loaded: Edit starts from the order as
    // stored, not from the list's copy, so Update is taken over that change and keeps it; also
    // for a staff member whose only screen is Search Customer, who may read the stored order.
    void anEditStartsFromTheStoredOrder_data() {
        QTest::addColumn<bool>("staff");
        QTest::newRow("owner") << false;
        QTest::newRow("staff with Search Customer only") << true;
    }
    void anEditStartsFromTheStoredOrder() {
        QFETCH(bool, staff);
        if (staff) {
            AssembledApp::Options options;
            options.role = AssembledApp::Role::Staff;
            options.staffPermissions = Json{{"Search Customer", true}};
            app.reset();
            app = std::make_unique<AssembledApp>(options);
            QVERIFY2(app->ready(), qPrintable(app->error()));
        } else {
            QVERIFY(startAssembled(app));
        }
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        if (staff) {
            // The list is this account's only screen, shown since sign-in: its refresh reads the order.
            auto* shown = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
            QVERIFY(shown);
            QVERIFY(app->waitFor([shown] { return !shown->isLoading(); }));
            QVERIFY(AssembledApp::click(shown->filtersBar()->refreshButton()));
        }
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        const ApiResponse desk = QCoro::waitFor(ApiService::instance().send(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"),
                                                                            std::nullopt, Json{{"remarks", "Frame swapped at desk 2"}}));
        QCOMPARE(desk.status, 200);
        QVERIFY(editAndUpdate(list));
        const QList<Json> puts = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"));
        QCOMPARE(json::integer(bodyOf(puts.last()), "version"), qint64(2));
        const Json order = storedOrder();
        QCOMPARE(json::text(order, "remarks"), QStringLiteral("Frame swapped at desk 2"));
        QCOMPARE(json::integer(order, "version"), qint64(3));
    }

    // Cancelled offline, then edited once the backend is back but before the replay: the edit
    // starts from the order with the waiting change in it and waits behind it. Replayed, it goes
    // at the version the cancellation left and writes the order as cancelled, not as it was.
    void anEditBehindAWaitingChangeKeepsIt() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        // Read once online, so that the list has its copy offline.
        QVERIFY(openOneRowList(*app));
        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("cancelled")));
        QVERIFY(app->startBackend());
        QVERIFY(editAndUpdate(list));
        QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT /api/prescriptions/o1"), QStringLiteral("PUT /api/prescriptions/o1")}));
        QVERIFY(syncFromDashboard(*app));
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(0));
        const Json order = storedOrder();
        QCOMPARE(json::text(order, "status"), QStringLiteral("cancelled"));
        QCOMPARE(json::integer(order, "version"), qint64(3));
        QCOMPARE(amountsSum(salesOfTheOrder()), kAdvance);
    }

    // The list's copy was older than the stored order (another desk completed it after this one
    // last read it). Completed offline from that copy, the change and its balance wait in the
    // write queue, the balance behind the change; replayed, the backend refuses the change, and its
    // balance goes aside with it, unsent: the order's sales stay at what was paid.
    void aCompletionFromAnOlderCopyReplaysToNothing() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        anotherDeskCompletesIt();
        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        list = openOneRowList(*app);
        QVERIFY(list);
        QCOMPARE(list->customers()[0].status, QStringLiteral("pending"));
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT /api/prescriptions/o1"), QStringLiteral("POST /api/sales")}));
        QVERIFY(app->startBackend());
        QVERIFY(syncFromDashboard(*app));
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), 0);
        // Both are kept aside, not lost, in the refused list, the balance with the change's reason.
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(2));
        QCOMPARE(SyncService::refusedEntries().at(1).reason, SyncService::refusedEntries().at(0).reason);
        paidOnce();
    }
};

QRD_TEST_MAIN(TestOrderMoneyOnce)
#include "test_order_money_once.moc"
