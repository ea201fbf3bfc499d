// Writes the server refused at a replay, as the shop meets them in the assembled application: a
// change kept offline from an older copy of a glasses order is refused when the dashboard's sync
// control replays it, and the payment that waited behind it goes aside with it, unsent. The control's message says
// that the server refused them (it answered: no connection failed), and the dashboard lists each
// one with its record, its change, the server's reason and when; an entry an earlier version kept
// aside (the entry alone) is listed too.
#include "core/api_service.h"
#include "core/date_format.h"
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/customer_list_steps.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/dashboard/refused_entries_dialog.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestAssembledRefused : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // A glasses order taken earlier with its advance, as the order form records one.
    void orderTakenWithItsAdvance() {
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Sana"}, {"contact_number", "03001234567"},
                       {"serial", "31"}, {"date", "2026-12-10 11:00:00"}, {"total_amount", 3200},
                       {"advance_amount", 1200}, {"balance", 2000}, {"status", "pending"}});
        app->post(QStringLiteral("/api/sales"), sale(1200));
    }
    Json sale(qint64 amount) const {
        return Json{{"user_id", app->shopId().toStdString()}, {"name", "Sana"}, {"serial", "31"}, {"type", "prescription"},
                    {"amount", amount}, {"date", "2026-12-10 11:00:00"}, {"products_json", "[]"}};
    }
    // Another desk completes the order and records its balance after this one last read it.
    void anotherDeskCompletesIt() {
        ApiService& api = ApiService::instance();
        QCOMPARE(QCoro::waitFor(api.send(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1"), std::nullopt,
                                         Json{{"status", "completed"}, {"balance", 0}}))
                     .status,
                 200);
        QCOMPARE(QCoro::waitFor(api.send(QStringLiteral("POST"), QStringLiteral("/api/sales"), std::nullopt, sale(2000))).status,
                 201);
    }

    // The dashboard's control of the refused writes, once it shows `count`.
    DashboardRefusedControl* refusedControl(int count) {
        DashboardRefusedControl* control = nullptr;
        app->waitFor([&] { return (control = app->find<DashboardRefusedControl>()) != nullptr && control->refused() == count; });
        return control && control->refused() == count ? control : nullptr;
    }

    static QString shown(QWidget* box, const char* name) {
        auto* label = box ? box->findChild<QLabel*>(QLatin1String(name)) : nullptr;
        return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
    }

private slots:
    void cleanup() { app.reset(); }

    void everyRefusedWriteIsListedWithTheServersReason() {
        QVERIFY(startAssembled(app));
        gatewayDisconnected(*app);
        orderTakenWithItsAdvance();
        // Kept aside by an earlier version: the entry's text alone.
        const qint64 madeEarlier = QDateTime(QDate(2026, 12, 1), QTime(9, 15)).toMSecsSinceEpoch();
        Preferences::instance().appendToStringList(
            QLatin1String(prefkeys::offlineSyncRejected),
            ApiService::queueEntryText(QStringLiteral("/api/repairing"), QStringLiteral("POST"),
                                       Json{{"name", "Omar"}, {"serial", "7"}, {"total_amount", 900}}, madeEarlier));

        SearchCustomerScreen* list = openOneRowList(*app);
        QVERIFY(list);
        anotherDeskCompletesIt();
        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        list = openOneRowList(*app);
        QVERIFY(list);
        QVERIFY(pickRowStatus(*app, list, QStringLiteral("completed")));
        QCOMPARE(queuedWrites(), (QStringList{QStringLiteral("PUT /api/prescriptions/o1"), QStringLiteral("POST /api/sales")}));
        QVERIFY(app->startBackend());

        QWidget* dashboard = app->openMenuEntry(0);
        QVERIFY(dashboard);
        QVERIFY2(refusedControl(1), "the earlier version's refused entry is not offered");
        DashboardSyncControl* sync = nullptr;
        QVERIFY(app->waitFor([&] { return (sync = app->find<DashboardSyncControl>()) != nullptr; }));
        QCOMPARE(sync->pending(), 2);
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(AssembledApp::click(sync));
        QVERIFY(app->waitFor([] { return SyncService::getQueueLength() == 0; }, 60000));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        // The server answered both: it refused them. No connection timed out.
        const QString refusedLine = trKey("sync_records_refused_kept", {{QStringLiteral("count"), QStringLiteral("2")}});
        QVERIFY2(app->waitFor([&] { return snackText(app->entryScreen()) == refusedLine; }),
                 qPrintable(snackText(app->entryScreen())));

        DashboardRefusedControl* refused = refusedControl(3);
        QVERIFY(refused);
        QCOMPARE(shown(refused, "refusedLower"), QStringLiteral("3 records"));
        app->screenshot(QStringLiteral("refused_control"));
        QVERIFY(AssembledApp::click(refused));
        RefusedEntriesDialog* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<RefusedEntriesDialog>()) != nullptr; }));
        app->screenshot(QStringLiteral("refused_entries_dialog"));

        const auto box = [&](int i) { return dialog->findChild<QWidget*>(QStringLiteral("refusedEntry_%1").arg(i)); };
        QVERIFY(box(0) && box(1) && box(2) && !box(3));
        // The earlier version's entry: what it was, when it was saved, no reason.
        QCOMPARE(shown(box(0), "refusedRecord"), QStringLiteral("Repair job · Omar · #7"));
        QCOMPARE(shown(box(0), "refusedChange"), QStringLiteral("New record"));
        QCOMPARE(shown(box(0), "refusedReason"), QStringLiteral("Not recorded (kept aside by an earlier version)"));
        QCOMPARE(shown(box(0), "refusedSaved"), QStringLiteral("09:15 AM, 01 Dec 2026"));
        QCOMPARE(shown(box(0), "refusedWhen"), QStringLiteral("Not recorded"));
        // The completion made from the older copy, and its payment, with the server's own words.
        QCOMPARE(shown(box(1), "refusedRecord"), QStringLiteral("Glasses order · Sana · #31"));
        QCOMPARE(shown(box(1), "refusedChange"), QStringLiteral("Changes to the record, status Completed"));
        QCOMPARE(shown(box(1), "refusedReason"),
                 QStringLiteral("This record was changed after it was read (version 1, now 2): read it again before changing it"));
        QCOMPARE(shown(box(2), "refusedRecord"), QStringLiteral("Sale · Sana · #31"));
        QCOMPARE(shown(box(2), "refusedChange"), QStringLiteral("New record"));
        // The payment waited behind the completion, and went aside with it, unsent.
        QCOMPARE(shown(box(2), "refusedReason"), shown(box(1), "refusedReason"));
        for (int i : {1, 2}) {
            const qint64 at = dialog->entries().at(i).refusedAtMs;
            QVERIFY(at >= before && at <= after);
            QCOMPARE(shown(box(i), "refusedWhen"),
                     shownDate(QDateTime::fromMSecsSinceEpoch(at), QStringLiteral("hh:mm AP, dd MMM yyyy")));
        }

        // Looking changes nothing: closed, the entries are still kept and nothing was sent.
        const int writes = app->apiWrites().size();
        QVERIFY(AssembledApp::click(dialog->findChild<QPushButton*>(QStringLiteral("refusedClose"))));
        QVERIFY(app->waitFor([this] { return !app->find<RefusedEntriesDialog>(); }));
        QCOMPARE(app->apiWrites().size(), writes);
        QCOMPARE(Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncRejected)), qint64(3));
    }
};

QRD_TEST_MAIN(TestAssembledRefused)
#include "test_assembled_refused.moc"
