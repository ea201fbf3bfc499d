// The write queue as the shop meets it in the assembled application: what waits is kept with its
// path on the backend, so that the dashboard's sync control sends it to the backend the settings
// name when it runs, after the backend's address has changed too; and this installation's
// registration, kept at start-up without an answer, is no record of the shop's: the dashboard
// neither counts it as waiting nor as uploaded.
#include "core/json.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "support/assembled_app.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/shell/startup_services.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TestAssembledQueue : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

private slots:
    void cleanup() { app.reset(); }

    void writesKeptOfflineFollowTheBackendsNewAddress() {
        QVERIFY(startAssembled(app));
        const QString now = app->server().baseUrl();
        // The address the settings named before the backend moved: nothing answers there now.
        Settings::instance().set(QStringLiteral("backend_url"), QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // What start-up runs once the first frame is shown.
        startDeviceRegistration();
        QVERIFY2(app->waitFor([] { return queuedWrites().contains(QStringLiteral("POST /api/device/register")); }),
                 qPrintable(queuedWrites().join(QStringLiteral(", "))));

        // A shop expense saved meanwhile.
        QWidget* sales = app->openMenuEntry(4);
        QVERIFY(sales);
        QVERIFY(AssembledApp::click(visibleChild<QPushButton>(sales, QStringLiteral("addExpenseButton"))));
        QWidget* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<QWidget>(QStringLiteral("expenseDialog"))) != nullptr; }));
        QVERIFY(AssembledApp::typeInto(visibleChild<QLineEdit>(dialog, QStringLiteral("expenseDescription")), QStringLiteral("Rent")));
        QVERIFY(AssembledApp::typeInto(visibleChild<QLineEdit>(dialog, QStringLiteral("expenseAmount")), QStringLiteral("1200")));
        QVERIFY(AssembledApp::click(visibleChild<QPushButton>(dialog, QStringLiteral("expenseSave"))));
        QVERIFY2(app->waitFor([] { return queuedWrites().contains(QStringLiteral("POST /api/sales")); }),
                 qPrintable(queuedWrites().join(QStringLiteral(", "))));
        QVERIFY(app->waitFor([this] { return !app->find<QWidget>(QStringLiteral("expenseDialog")); }));

        // The settings name the backend where it is now; the dashboard offers the shop's one record.
        Settings::instance().set(QStringLiteral("backend_url"), now);
        QVERIFY(app->openMenuEntry(0));
        DashboardSyncControl* sync = nullptr;
        QVERIFY(app->waitFor([&] { return (sync = app->find<DashboardSyncControl>()) != nullptr; }));
        QCOMPARE(sync->pending(), 1);
        app->screenshot(QStringLiteral("queue_one_record_pending"));
        QVERIFY(AssembledApp::click(sync));
        QVERIFY2(app->waitFor([] { return Preferences::instance().stringListLength(QLatin1String(prefkeys::offlineSyncQueue)) == 0; }),
                 qPrintable(QStringLiteral("still waiting: ") + queuedWrites().join(QStringLiteral(", "))));
        const QList<Json> expenses = app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
        QCOMPARE(expenses.size(), 1);
        QCOMPARE(json::text(bodyOf(expenses[0]), "remarks"), QStringLiteral("Rent"));
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/device/register")).size(), 1);
        QVERIFY(app->waitFor([this] {
            return snackText(app->entryScreen()) == QStringLiteral("✅ Successfully uploaded 1 pending records to cloud!");
        }));
        QVERIFY(app->waitFor([&] { return (sync = app->find<DashboardSyncControl>()) != nullptr && sync->pending() == 0; }));
    }
};

QRD_TEST_MAIN(TestAssembledQueue)
#include "test_assembled_queue.moc"
