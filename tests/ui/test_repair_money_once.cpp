// Money is recorded once, when it is taken, whatever copy of a repair job the screen acted on.
// Driven through the window of the assembled application (Search Customer's status menu, the
// repair job's Edit and Submit, the backend stopped and started, the dashboard's sync control)
// and read back from the backend: after completions and edits on one list the job's sales add up
// to what its customer paid; a change built from an older copy than the stored job is refused,
// the list loads the job again and says so; what the shop did online is what the list shows
// offline.
#include "core/api_service.h"
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/customer_list_steps.h"
#include "support/list_driving.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/repairs/repair_screens.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/labeled_field.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

class TestRepairMoneyOnce : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    static constexpr qint64 kTotal = 800;
    static constexpr qint64 kAdvance = 300;
    static constexpr const char* kSerial = "7";
    static constexpr const char* kJobPath = "/api/repairing/r1";

    // A repair job taken earlier, as the repair form records one: the job, then its advance.
    void jobTakenWithItsAdvance() {
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/repairing"),
                  Json{{"id", "r1"}, {"user_id", shop}, {"name", "Omar"}, {"whatsapp_number", "03001234567"},
                       {"contact_number", "03001234567"}, {"serial", kSerial}, {"remarks", "Hinge"},
                       {"total_amount", std::to_string(kTotal)}, {"advance_amount", std::to_string(kAdvance)},
                       {"balance", std::to_string(kTotal - kAdvance)}, {"date", "2026-12-10"}, {"status", "pending"},
                       {"payments_recorded", true}});
        app->post(QStringLiteral("/api/sales"), sale(kAdvance, "Repairing Charges (Advance Deposit)"));
    }
    Json sale(qint64 amount, const char* product) const {
        return Json{{"user_id", app->shopId().toStdString()}, {"name", "Omar"}, {"serial", kSerial}, {"type", "repairing"},
                    {"amount", amount}, {"date", "2026-12-10"},
                    {"products_json", Json::array({Json{{"product", product}, {"amount", amount}}}).dump()}};
    }

    // Another desk completes the job and records its balance, as its list would (its write brings
    // no version: an earlier release's).
    void anotherDeskCompletesIt() {
        ApiService& api = ApiService::instance();
        const ApiResponse put = QCoro::waitFor(api.send(QStringLiteral("PUT"), QLatin1String(kJobPath), std::nullopt,
                                                        Json{{"status", "completed"}, {"balance", "0"}}));
        QCOMPARE(put.status, 200);
        const ApiResponse paid = QCoro::waitFor(
            api.send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt, sale(kTotal - kAdvance, "Repairing Charges")));
        QCOMPARE(paid.status, 201);
    }

    Json storedJob() const {
        return QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), QLatin1String(kJobPath), std::nullopt, std::nullopt))
            .data;
    }
    QList<Json> salesOfTheJob() const {
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/sales"), Json{{"user_id", app->shopId().toStdString()}, {"limit", 100}},
            std::nullopt));
        QList<Json> out;
        if (r.status == 200 && r.data.contains("data"))
            for (const Json& row : r.data["data"])
                if (json::text(row, "serial") == QLatin1String(kSerial) && json::text(row, "type") == QLatin1String("repairing"))
                    out << row;
        return out;
    }
    // The job's sales come to what its customer paid, and Cash In with them; it is stored
    // completed, owing nothing.
    void paidOnce() {
        const QList<Json> sales = salesOfTheJob();
        QVERIFY2(amountsSum(sales) == kTotal, qPrintable(QStringLiteral("the job's sales: %1 on a %2 job").arg(amountsText(sales)).arg(kTotal)));
        const ApiResponse stats = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/sales/stats"), Json{{"user_id", app->shopId().toStdString()}}, std::nullopt));
        QCOMPARE(qRound64(json::number(stats.data, "totalRevenue")), kTotal);
        const Json job = storedJob();
        QCOMPARE(json::text(job, "status"), QStringLiteral("completed"));
        QCOMPARE(qRound64(json::number(job, "balance")), qint64(0));
    }

    // Edit on the row, then Submit without a change; answers once the edit has closed and the
    // list has loaded again. `balance`: what the form showed as owed.
    bool editAndSubmit(SearchCustomerScreen* list, QString* balance = nullptr, const std::function<void()>& beforeSubmit = {},
                       const QString& newAdvance = {}) {
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        if (QTest::currentTestFailed()) return false;
        auto* edit = pushed<EditRepairingCustomerScreen>(*app);
        if (!edit) {
            qWarning("the edit did not open");
            return false;
        }
        RepairingCustomerForm* form = edit->form();
        if (!app->waitFor([form] { return !form->isLoadingSerial(); })) return false;
        if (balance) *balance = form->field(QStringLiteral("balance"))->edit()->text();
        // The advance typed again as it stands (the edit changes nothing), or the new one.
        QLineEdit* advance = form->field(QStringLiteral("advance"))->edit();
        if (!AssembledApp::typeInto(advance, newAdvance.isEmpty() ? advance->text() : newAdvance, true)) return false;
        if (beforeSubmit) beforeSubmit();
        QSignalSpy loaded(list, &SearchCustomerScreen::loadFinished);
        if (!AssembledApp::click(form->submitButton())) {
            qWarning("Submit was not pressed");
            return false;
        }
        const bool closed = app->waitFor([this] { return app->navigator()->depth() == 1; }, 60000);
        const bool ok = closed && app->waitFor([list, &loaded] { return loaded.count() > 0 && !list->isLoading() && list->customers().size() == 1; }, 60000);
        if (!ok)
            qWarning("the edit %s; the list says: %s", closed ? "closed but the list did not load again" : "did not close",
                     qPrintable(snackText(list)));
        return ok;
    }
    bool saysChanged() {
        for (QLabel* bar : app->shown<QLabel>(QStringLiteral("snackBar")))
            if (bar->text() == trKey("repair_changed_reloaded")) return true;
        return false;
    }

private slots:
    void cleanup() { app.reset(); }

    // Sequences on one list without a reload in between: each change starts from the job as it
    // stands, and its sales stay at what the customer paid. "desk": another desk completes the
    // job while the edit is open; the edit's Submit is refused and changes nothing.
    void sequencesOnOneListRecordTheBalanceOnce_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("completed, edit, completed") << QStringList{"completed", "edit", "completed"};
        QTest::newRow("completed, pending, completed, edit, completed")
            << QStringList{"completed", "pending", "completed", "edit", "completed"};
        QTest::newRow("edit while another desk completes, pending, completed")
            << QStringList{"edit desk", "pending", "completed"};
    }
    void sequencesOnOneListRecordTheBalanceOnce() {
        QFETCH(QStringList, steps);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        jobTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        bool completed = false;
        int refused = 0;
        for (const QString& step : steps) {
            if (step.startsWith(QLatin1String("edit"))) {
                const bool desk = step.endsWith(QLatin1String("desk"));
                QString balance;
                QVERIFY2(editAndSubmit(list, &balance, desk ? std::function<void()>([this] { anotherDeskCompletesIt(); })
                                                            : std::function<void()>()),
                         "the edit did not go through");
                if (completed) QVERIFY2(readsZero(balance), qPrintable(QStringLiteral("the form showed a balance of ") + balance));
                if (desk) {
                    ++refused;
                    completed = true;
                    QVERIFY(app->waitFor([this] { return saysChanged(); }));
                    QCOMPARE(list->customers()[0].status, QStringLiteral("completed"));
                }
                continue;
            }
            QVERIFY2(pickRowStatus(*app, list, step), qPrintable(step));
            completed = step == QLatin1String("completed");
        }
        QVERIFY(app->waitFor([this] { return amountsSum(salesOfTheJob()) >= kTotal; }));
        paidOnce();
        // Every change but the refused ones (the other desk's included) was taken, each over the
        // version the one before left.
        const qsizetype taken = app->requests(QStringLiteral("PUT"), QLatin1String(kJobPath)).size() - refused;
        QCOMPARE(json::integer(storedJob(), "version"), qint64(1 + taken));
    }

    // Another desk completed the job after this list was loaded (or after the edit opened).
    // Completing it here, or Submit of the edit, writes nothing over it and records nothing: the
    // list loads the job again and says why, in the language shown.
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
        jobTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        if (action == QLatin1String("status")) {
            anotherDeskCompletesIt();
            QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        } else {
            QVERIFY(editAndSubmit(list, nullptr, [this] { anotherDeskCompletesIt(); }));
        }
        QVERIFY2(app->waitFor([this, list] { return !list->isLoading() && saysChanged(); }),
                 qPrintable(QStringLiteral("the list says: ") + snackText(list)));
        app->screenshot(QStringLiteral("repair_changed_reloaded_%1_%2").arg(action, language));
        // Refused, not written: the stored job is the other desk's, and no sale came from here.
        const QList<Json> puts = app->requests(QStringLiteral("PUT"), QLatin1String(kJobPath));
        QVERIFY(!puts.isEmpty());
        QCOMPARE(json::integer(bodyOf(puts.last()), "version"), qint64(1));
        QCOMPARE(json::integer(storedJob(), "version"), qint64(2));
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), 2);
        QCOMPARE(list->customers()[0].status, QStringLiteral("completed"));
        QCOMPARE(qRound64(list->customers()[0].balance), qint64(0));
        paidOnce();
    }

    // Edited offline with 400 more advance, while another desk changed the job's remarks: at the
    // replay the edit is refused, and the sale of the added advance, queued because of it, goes
    // aside with it unsent. The dashboard counts both as refused; the job still reads its first
    // advance and balance, and its sales come to that advance.
    void anEditRefusedAtTheReplayTakesItsAdvanceAsideWithIt() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        jobTakenWithItsAdvance();
        // Read once online, so that the list has its copy offline.
        QVERIFY(openOneRowList(*app));
        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        QVERIFY(editAndSubmit(list, nullptr, {}, QString::number(kAdvance + 400)));
        QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT ") + QLatin1String(kJobPath), QStringLiteral("POST /api/sales")}));
        QCOMPARE(json::integer(queuedBodies(QStringLiteral("/api/sales")).value(0), "amount"), qint64(400));
        QVERIFY(app->startBackend());
        const ApiResponse desk = QCoro::waitFor(ApiService::instance().send(QStringLiteral("PUT"), QLatin1String(kJobPath), std::nullopt,
                                                                            Json{{"remarks", "Hinge and nose pads"}}));
        QCOMPARE(desk.status, 200);
        QVERIFY(syncFromDashboard(*app));
        QVERIFY2(dashboardSaysRefused(*app, 2), "the dashboard does not say that two records were refused");
        app->screenshot(QStringLiteral("repair_edit_refused_with_its_sale"));
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(2));
        QVERIFY(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).isEmpty());
        const Json job = storedJob();
        QCOMPARE(json::text(job, "remarks"), QStringLiteral("Hinge and nose pads"));
        QCOMPARE(qRound64(json::number(job, "advance_amount")), kAdvance);
        QCOMPARE(qRound64(json::number(job, "balance")), kTotal - kAdvance);
        QCOMPARE(amountsSum(salesOfTheJob()), kAdvance);
    }

    // Completed online, the job reads completed offline too (the list's copy took the change),
    // and an edit made there starts from it; "reopened": set pending and completed again there
    // first, the completion's sale waiting behind it. Back online, the sync control sends each
    // over the version the one before left; the job's sales stay at what the customer paid.
    void completedOnlineReadsCompletedOffline_data() {
        QTest::addColumn<bool>("reopened");
        QTest::newRow("edited offline") << false;
        QTest::newRow("reopened, completed again and edited offline") << true;
    }
    void completedOnlineReadsCompletedOffline() {
        QFETCH(bool, reopened);
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        jobTakenWithItsAdvance();
        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        QVERIFY(app->waitFor([this] { return amountsSum(salesOfTheJob()) == kTotal; }));

        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        list = openOneRowList(*app);
        QVERIFY(list);
        QCOMPARE(list->customers()[0].status, QStringLiteral("completed"));
        QCOMPARE(qRound64(list->customers()[0].balance), qint64(0));
        if (reopened) {
            QVERIFY(pickRowStatus(*app, list, QStringLiteral("pending")));
            QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        }
        QString balance;
        QVERIFY(editAndSubmit(list, &balance));
        QVERIFY2(readsZero(balance), qPrintable(balance));
        const QString put = QStringLiteral("PUT ") + QLatin1String(kJobPath);
        QCOMPARE(queuedWrites(), reopened ? (QStringList{put, put, QStringLiteral("POST /api/sales"), put}) : QStringList{put});
        QCOMPARE(json::integer(queuedBodies(QLatin1String(kJobPath)).value(0), "version"), qint64(2));
        QVERIFY(app->startBackend());
        QVERIFY(syncFromDashboard(*app));
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(0));
        QCOMPARE(json::integer(storedJob(), "version"), qint64(reopened ? 5 : 3));
        paidOnce();
    }
};

QRD_TEST_MAIN(TestRepairMoneyOnce)
#include "test_repair_money_once.moc"
