// The stock lists' side screens in the assembled application: the product performance report
// names the other products whose sales go with a deletion before anything is deleted, and a
// notice of the import wizard's template download opens over the wizard that asked for it.
#include "core/json.h"
#include "core/localization.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/inventory/bulk_import_wizard.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/reports/product_performance_screen.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/notice_dialog.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

// Drives the screens behind menu entry 5 by real clicks, against records posted to the
// application's backend beforehand. Three flows are covered: the question asked before a product's
// sales are deleted, the parent of the import wizard's notice, and the closing of two stacked
// vendor screens. Each test starts its own application and cleanup() drops it, so no screen
// pointer outlives a test. Screens appear asynchronously, so each step polls through waitFor until
// the screen it needs exists, and often until it has loaded, before acting on it.
class TestAssembledStock : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    bool start(const QString& language = QStringLiteral("en")) { return startAssembled(app, language); }

    // The frame list from the stock hub, loaded.
    FrameListScreen* openFrames() {
        // Failures come back as nullptr because QVERIFY contains a bare return and cannot be used
        // in a function that returns a value; the caller checks the result instead.
        QWidget* hub = app->openMenuEntry(5);
        if (!hub || !AssembledApp::click(hub->findChild<QPushButton*>(QStringLiteral("framesViewButton")))) return nullptr;
        FrameListScreen* list = nullptr;
        if (!app->waitFor([&] { return (list = app->find<FrameListScreen>()) != nullptr; })) return nullptr;
        auto* loader = list->findChild<AppCircularLoader*>(QStringLiteral("frameListLoader"));
        // A list without this loader never satisfies the wait, so it ends as a failure and not as
        // a list taken for loaded.
        if (!app->waitFor([&] { return loader && !loader->isLoading(); })) return nullptr;
        return list;
    }

    // Posts one sale holding the given products. The sale's amount stays 500 however many items it
    // has, and the items travel as JSON text inside the JSON body, hence the separate dump.
    void sale(const char* id, const QList<std::pair<const char*, const char*>>& items) {
        Json list = Json::array();
        for (const auto& [name, kind] : items)
            list.push_back(Json{{"product", name}, {"inventory_type", kind}, {"amount", 500}, {"quantity", 1}});
        const QString today = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        app->post(QStringLiteral("/api/sales"),
                  Json{{"id", id}, {"user_id", app->shopId().toStdString()}, {"type", "product"},
                       {"date", today.toStdString()}, {"amount", 500}, {"products_json", json::dump(list).toStdString()}});
    }

private slots:
    // Qt Test runs this after every data row, also when a check failed midway, so the next row
    // never starts beside a running application.
    void cleanup() { app.reset(); }

    // Ticking only the pouch: its sales also hold a contact lens, and the question says so before
    // anything is deleted; a cancelled question deletes nothing.
    void deletionNamesTheOtherProductsOfItsSales_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void deletionNamesTheOtherProductsOfItsSales() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        // Pouch is in s1 and s2, so ticking it concerns two sales, and s1 brings in Acuvue Oasys.
        // Cloth is sold only in s3 and must stay out of the question.
        sale("s1", {{"Pouch", "product"}, {"Acuvue Oasys", "contact_lens"}});
        sale("s2", {{"Pouch", "product"}});
        sale("s3", {{"Cloth", "product"}});
        FrameListScreen* list = openFrames();
        QVERIFY(list);
        QVERIFY(AssembledApp::click(list->performanceButton()));
        ProductPerformanceScreen* report = nullptr;
        QVERIFY(app->waitFor([&] { return (report = app->find<ProductPerformanceScreen>()) != nullptr && !report->isLoading(); }));
        // The row is looked up by name, so the test does not depend on the report's sort order; -1
        // means Pouch is not listed.
        int row = -1;
        const auto& rows = report->model()->records();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].productName == QLatin1String("Pouch")) row = int(i);
        QVERIFY(row >= 0);
        tick(report->table(), row);
        // A check that fails inside a helper leaves only the helper, so the test has to stop
        // itself here.
        if (QTest::currentTestFailed()) return;
        QVERIFY(AssembledApp::click(report->deleteButton()));
        ConfirmDialog* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = app->find<ConfirmDialog>()) != nullptr; }));
        // The whole text is compared: one selected product, two sales, a blank line, then the
        // other product. Building it from the translation keys lets the same check serve all three
        // languages.
        QCOMPARE(question->messageText(), trKey("delete_sales_warning", {{"products", trCount(1, "selected_products_of_one", "selected_products_of")},
                                                 {"sales", trCount(2, "sales_count_one", "sales_count")}}) +
                                              QStringLiteral("\n\n") +
                                              trKey("delete_sales_also_removes", {{"products", "Acuvue Oasys"}}));
        app->screenshot(QStringLiteral("perf_delete_question_") + language);
        QVERIFY(AssembledApp::click(question->cancelButton()));
        QVERIFY(app->waitFor([&] { return !app->find<ConfirmDialog>(); }));
        QVERIFY(app->requests(QStringLiteral("DELETE"), QStringLiteral("/api/sales")).isEmpty());
    }

    // The template download fails offline: its notice opens over the wizard, which stays open, and
    // is dismissed there.
    void wizardNoticeOpensOverTheWizard() {
        QVERIFY(start());
        FrameListScreen* list = openFrames();
        QVERIFY(list);
        QVERIFY(AssembledApp::click(list->importButton()));
        BulkImportWizard* wizard = nullptr;
        QVERIFY(app->waitFor([&] { return (wizard = app->find<BulkImportWizard>()) != nullptr; }));
        QTemporaryDir folder;
        app->fileDialogs->folder = folder.path();
        // Stopped only now, because the frame list had to load from the backend first.
        QVERIFY(app->stopBackend());
        QVERIFY(AssembledApp::click(wizard->downloadButton()));
        NoticeDialog* notice = nullptr;
        QVERIFY(app->waitFor([&] { return (notice = app->find<NoticeDialog>()) != nullptr; }));
        QVERIFY(wizard->isVisible());
        QCOMPARE(notice->parentWidget(), static_cast<QWidget*>(wizard));
        // The transient parent is what asks the window system to keep the notice above the wizard,
        // so it is checked as well as the widget parent.
        QCOMPARE(notice->windowHandle()->transientParent(), wizard->windowHandle());
        app->screenshot(QStringLiteral("import_wizard_notice"));
        QVERIFY(AssembledApp::click(notice->findChild<QPushButton*>(QStringLiteral("noticeDismiss"))));
        QVERIFY(app->waitFor([&] { return !app->find<NoticeDialog>(); }));
        QVERIFY(wizard->isVisible());
    }

    // The vendor list and a vendor's ledger closed together (Back pressed twice before the
    // program caught up, or both popped at once): both screens go, the program runs on and the
    // home frame shows again. The ledger is left at once and after its entries have shown.
    void vendorLedgerClosedWithItsList_data() {
        QTest::addColumn<bool>("backButtons");
        QTest::addColumn<bool>("loaded");
        QTest::newRow("back pressed twice, loaded") << true << true;
        QTest::newRow("back pressed twice, loading") << true << false;
        QTest::newRow("both popped, loaded") << false << true;
        QTest::newRow("both popped, loading") << false << false;
    }
    void vendorLedgerClosedWithItsList() {
        QFETCH(bool, backButtons);
        QFETCH(bool, loaded);
        QVERIFY(start());
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/vendors"), Json{{"user_id", shop}, {"name", "Lab One"}, {"opening_balance", 0}});
        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QVERIFY(AssembledApp::click(hub->findChild<QPushButton*>(QStringLiteral("vendorsViewButton"))));
        VendorListScreen* list = nullptr;
        QVERIFY(app->waitFor([&] { return (list = qobject_cast<VendorListScreen*>(app->topScreen())) != nullptr; }));
        QVERIFY(app->waitFor([&] { return !list->isLoading() && list->table()->model()->rowCount() == 1; }));
        clickAction(list->table(), 0, QStringLiteral("ledger"));
        VendorLedgerScreen* ledger = nullptr;
        QVERIFY(app->waitFor([&] { return (ledger = qobject_cast<VendorLedgerScreen*>(app->topScreen())) != nullptr; }));
        // The loading rows skip this wait, so the ledger may be closed while its request is still
        // running.
        if (loaded) QVERIFY(app->waitFor([&] { return !ledger->isLoading(); }));
        Navigator* nav = app->navigator();
        // Home frame, vendor list and ledger; closing both screens must bring this down to 1.
        QCOMPARE(nav->depth(), 3);
        // These become null when the screens are destroyed, which the plain pointers would not
        // show.
        QPointer<VendorListScreen> goneList(list);
        QPointer<VendorLedgerScreen> goneLedger(ledger);
        if (backButtons) {
            // Found before the first click, while the list certainly exists. The QPointer turns a
            // button destroyed in between into a failed check instead of a click on freed memory.
            QPointer<QWidget> listBack = list->findChild<QWidget*>(QStringLiteral("backButton"));
            QVERIFY(AssembledApp::click(ledger->findChild<QWidget*>(QStringLiteral("backButton"))));
            QVERIFY(listBack && AssembledApp::click(listBack));
        } else {
            nav->pop();
            nav->pop();
        }
        QVERIFY(app->waitFor([&] { return nav->depth() == 1; }));
        // A screen can leave the navigator before it is destroyed, so its destruction is awaited
        // separately.
        QVERIFY(app->waitFor([&] { return !goneList && !goneLedger; }));
        // A few rounds of the event loop for whatever either screen left queued.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        // Gives short timers time to fire, which draining the queue alone does not.
        QTest::qWait(50);
        QVERIFY(app->home()->isVisible());
        // Opening the hub again shows that the navigation still works, beyond the home frame being
        // visible.
        QVERIFY(app->openMenuEntry(5));
    }
};

QRD_TEST_MAIN(TestAssembledStock)
#include "test_assembled_stock.moc"
