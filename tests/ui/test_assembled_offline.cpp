// What the shop sees when a list or a figure cannot be loaded: it says so (offline, or why it
// failed), apart from a list that is really empty, and never shows numbers that are not the
// shop's. Driven in the assembled application, in English, Arabic and Urdu.
#include "core/localization.h"
#include "support/assembled_app.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "services/customer_form_state.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/inventory/stock_management_screen.h"
#include "ui/repairs/repairing_stats_panel.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/inventory/stock_list_frame.h"
#include "ui/inventory/stock_table_panel.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_stats_cards.h"
#include "ui/sales/sales_table.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/paged_table_view.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

void languages() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << QStringLiteral("en");
    QTest::newRow("Arabic") << QStringLiteral("ar");
    QTest::newRow("Urdu") << QStringLiteral("ur");
}

std::unique_ptr<AssembledApp> startIn(const QString& language) {
    AssembledApp::Options options;
    options.language = language;
    return std::make_unique<AssembledApp>(options);
}

// The side bar's line under the shop's name.
QString workspaceStatus(AssembledApp& app) {
    auto* label = app.find<QLabel>(QStringLiteral("workspaceStatus"));
    return label ? label->text() : QString();
}

// The dashboard shown anew by a click on its menu row.
DashboardStatsRow* reopenDashboard(AssembledApp& app) {
    if (!app.openMenuEntry(2) || !app.openMenuEntry(0)) return nullptr;
    DashboardStatsRow* stats = nullptr;
    app.waitFor([&] { return (stats = app.find<DashboardStatsRow>()) != nullptr && !stats->isLoading(); });
    return stats;
}

} // namespace

class TestAssembledOffline : public QObject {
    Q_OBJECT

private slots:
    // Figures that cannot be loaded are said to be unavailable, with why and a retry; the retry
    // brings the shop's own figures, and a shop without money shows an empty pie with its note.
    void dashboardSaysItsFiguresAreUnavailable_data() { languages(); }
    void dashboardSaysItsFiguresAreUnavailable() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        // A 404 is answered as it is (no read cache stands in for it): an unusable answer.
        // Twice: the figure cards and the charts each ask once.
        QVERIFY(app->server().fault(QStringLiteral("GET"), QStringLiteral("/api/sales/totals"), 404, 0, false, 2));
        DashboardStatsRow* stats = reopenDashboard(*app);
        QVERIFY(stats);
        QVERIFY(stats->notLoaded());
        QVERIFY(stats->figures().is_null());
        // No figure card is shown, only the notice with its reason.
        QVERIFY(app->shown<QLabel>(QStringLiteral("statValue")).isEmpty());
        auto* title = app->find<QLabel>(QStringLiteral("figuresUnavailableTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), trKey("figures_unavailable"));
        // "Could not be loaded: " and the server's own word for the refusal.
        const QString reason = app->find<QLabel>(QStringLiteral("figuresUnavailableReason"))->text();
        const QString failedPrefix = trKey("not_loaded_failed", {{QStringLiteral("reason"), QString()}});
        QVERIFY2(reason.startsWith(failedPrefix) && reason.size() > failedPrefix.size(), qPrintable(reason));
        // The charts could not be loaded either: the notice is said once, and no chart is drawn.
        QVERIFY(app->waitFor([&] { return !app->find<DashboardChartsView>(); }));
        QCOMPARE(app->shown<QLabel>(QStringLiteral("figuresUnavailableTitle")).size(), 1);
        app->screenshot(QStringLiteral("dashboard_figures_unavailable_") + language);

        const QPointer<DashboardStatsRow> failed(stats);
        QVERIFY(AssembledApp::click(app->find<QPushButton>(QStringLiteral("figuresRetry"))));
        QVERIFY(app->waitFor([&] {
            auto* row = app->find<DashboardStatsRow>();
            return !failed && row && !row->isLoading() && !row->notLoaded();
        }));
        QStringList values;
        QVERIFY(app->waitFor([&] {
            values.clear();
            for (QLabel* l : app->shown<QLabel>(QStringLiteral("statValue"))) values << l->text();
            return values.size() == 4;
        }));
        QVERIFY2(values.contains(QStringLiteral("+0")), qPrintable(values.join(QStringLiteral(", "))));
        // The new shop has moved no money: no split is drawn, the pie says so.
        QVERIFY(app->waitFor([&] {
            auto* view = app->find<DashboardChartsView>();
            return view && !view->isLoading() && app->find<QWidget>(QStringLiteral("cashFlowEmpty"));
        }));
        QVERIFY(!app->find<DashboardChartsView>()->pieSeries());
        QVERIFY(app->find<DashboardChartsView>()->pie().isEmpty());
        app->screenshot(QStringLiteral("dashboard_empty_shop_") + language);
    }

    // Offline, with nothing kept from an earlier answer: the vendors, the sales desk and its
    // figures say they are not loaded (not "No vendors found", no invitation to add a first
    // vendor, no 0.00 cards), and the side bar says the shop is offline. Back online, a really
    // empty list looks empty again.
    void offlineListsSayTheyAreNotLoaded_data() { languages(); }
    void offlineListsSayTheyAreNotLoaded() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        QCOMPARE(workspaceStatus(*app), QStringLiteral("Workspace Live"));
        QVERIFY(app->stopBackend());
        const QString offline = trKey("not_loaded_offline");

        auto* sales = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
        QVERIFY(sales);
        QVERIFY(app->waitFor([&] { return !sales->isLoading() && sales->figures() && sales->figures()->notLoaded().has_value(); }));
        QCOMPARE(sales->table()->view()->emptyLabel()->text(), offline);
        QVERIFY(sales->table()->view()->emptyLabel()->isVisible());
        QVERIFY(sales->figures()->notice()->isVisible());
        QCOMPARE(sales->figures()->notice()->text(), offline);
        for (int i = 0; i < 4; ++i) QVERIFY(!sales->figures()->cardValue(i)->text().contains(QStringLiteral("0.00")));
        QVERIFY(app->waitFor([&] { return workspaceStatus(*app) == trKey("workspace_offline"); }));
        app->screenshot(QStringLiteral("sales_offline_") + language);

        QWidget* stock = app->openMenuEntry(5);
        QVERIFY(stock);
        QVERIFY(AssembledApp::click(visibleChild(stock, QStringLiteral("vendorsViewButton"))));
        auto* vendors = pushed<VendorListScreen>(*app);
        QVERIFY(vendors);
        QVERIFY(app->waitFor([&] { return !vendors->isLoading() && vendors->emptyState()->isVisible(); }));
        auto* title = visibleChild<QLabel>(vendors, QStringLiteral("emptyTitle"));
        QVERIFY(title);
        QCOMPARE(title->text(), offline);
        QVERIFY(!visibleChild(vendors, QStringLiteral("addFirstVendorButton")));
        app->screenshot(QStringLiteral("vendors_offline_") + language);

        // Back online: the list is read again and is really empty.
        QVERIFY(app->startBackend());
        QVERIFY(AssembledApp::click(visibleChild<QPushButton>(vendors, QStringLiteral("refreshButton"))));
        QVERIFY(app->waitFor([&] { return !vendors->isLoading() && visibleChild(vendors, QStringLiteral("addFirstVendorButton")); }));
        QCOMPARE(visibleChild<QLabel>(vendors, QStringLiteral("emptyTitle"))->text(), trKey("no_vendors_found"));
        QVERIFY(app->waitFor([&] { return workspaceStatus(*app) == QStringLiteral("Workspace Live"); }));
    }

    // The other lists and figures of the menu, offline with nothing kept: each says it is not
    // loaded instead of showing no records, no staff, zero stock or a day without repairs.
    void otherScreensSayTheyAreNotLoaded_data() { languages(); }
    void otherScreensSayTheyAreNotLoaded() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        QVERIFY(app->stopBackend());
        const QString offline = trKey("not_loaded_offline");

        auto* customers = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(customers);
        QVERIFY(app->waitFor([&] { return !customers->isLoading() && customers->table()->view()->emptyLabel()->isVisible(); }));
        QCOMPARE(customers->table()->view()->emptyLabel()->text(), offline);
        app->screenshot(QStringLiteral("customers_offline_") + language);

        auto* repairs = app->openMenuEntry(3);
        QVERIFY(repairs);
        RepairingStatsPanel* panel = nullptr;
        QVERIFY(app->waitFor([&] { return (panel = app->find<RepairingStatsPanel>()) && !panel->isLoading(); }));
        QCOMPARE(panel->stats()->notLoaded, offline);
        QVERIFY(app->find<QLabel>(QStringLiteral("recentNotLoaded")));
        app->screenshot(QStringLiteral("repairs_offline_") + language);

        auto* stock = qobject_cast<StockManagementScreen*>(app->openMenuEntry(5));
        QVERIFY(stock);
        QLabel* notice = nullptr;
        QVERIFY(app->waitFor([&] { return !stock->isLoading() && (notice = app->find<QLabel>(QStringLiteral("statsNotLoaded"))); }));
        QCOMPARE(notice->text(), offline);
        app->screenshot(QStringLiteral("stock_offline_") + language);

        auto* staff = qobject_cast<StaffManagementScreen*>(app->openMenuEntry(7));
        QVERIFY(staff);
        QLabel* staffNotice = nullptr;
        QVERIFY(app->waitFor([&] { return !staff->isLoading() && (staffNotice = app->find<QLabel>(QStringLiteral("staffNotLoaded"))); }));
        QVERIFY(!app->find<QLabel>(QStringLiteral("noStaffFound")));
        QCOMPARE(staffNotice->text(), offline);
        app->screenshot(QStringLiteral("staff_offline_") + language);
    }

    // A stock list whose first load fails before it is on the navigator (the machine has no
    // connection) still has its back arrow, says why it shows nothing, and the arrow leads back.
    void aListWhoseFirstLoadFailsHasItsWayBack_data() { languages(); }
    void aListWhoseFirstLoadFailsHasItsWayBack() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        app->connectivity()->kinds = QStringList{QStringLiteral("none")};
        QWidget* stock = app->openMenuEntry(5);
        QVERIFY(stock);
        const int depth = app->navigator()->depth();
        QVERIFY(AssembledApp::click(visibleChild(stock, QStringLiteral("framesViewButton"))));
        auto* frames = pushed<FrameListScreen>(*app);
        QVERIFY(frames);
        QVERIFY(app->waitFor([&] { return frames->backButton()->isVisible(); }));
        auto* panel = frames->findChild<StockTablePanel*>();
        QVERIFY(panel && panel->showsEmptyPage());
        QCOMPARE(panel->emptyLabel()->text(), trKey("not_loaded_offline"));
        app->screenshot(QStringLiteral("frames_offline_") + language);
        QVERIFY(AssembledApp::click(frames->backButton()));
        QVERIFY(app->waitFor([&] { return app->navigator()->depth() == depth; }));
    }

    // The order form's frame search that could not reach the backend says so: "no frames found"
    // would have the person type in a frame the stock holds. Back online, the search finds it.
    void frameSearchOfflineSaysItIsNotLoaded() {
        auto app = startIn(QStringLiteral("en"));
        QVERIFY2(app->ready(), qPrintable(app->error()));
        app->post(QStringLiteral("/api/inventory/frames"),
                  Json{{"user_id", app->shopId().toStdString()}, {"brand", "RayBan"}, {"model_number", "RB2140"},
                       {"color", "Black"}, {"selling_price", 9000}, {"stock_quantity", 4}});
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        FrameSelector* frame = form->frameSelector();
        QVERIFY(app->stopBackend());
        const int answered = frame->searchAnswers();
        QVERIFY(AssembledApp::typeInto(frame->field(), QStringLiteral("RayB")));
        QVERIFY(app->waitFor([&] { return frame->searchAnswers() > answered && frame->popup()->isVisible(); }));
        QCOMPARE(frame->popup()->rowCount(), 0);
        QCOMPARE(frame->popup()->message(), trKey("not_loaded_offline"));
        QVERIFY(app->startBackend());
        QVERIFY(AssembledApp::typeInto(frame->field(), QStringLiteral("RayBa"), true));
        QVERIFY(app->waitFor([&] { return frame->searchAnswers() > answered + 1 && frame->popup()->rowCount() == 1; }));
    }

    // The order form opened while the backend is out of reach: its lens picker says the stock
    // lenses are not loaded rather than that no lens matches.
    void lensPickerOfflineSaysItIsNotLoaded() {
        auto app = startIn(QStringLiteral("en"));
        QVERIFY2(app->ready(), qPrintable(app->error()));
        QVERIFY(app->stopBackend());
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        LensSelector* lens = form->lensSelector(true);
        QVERIFY(lens);
        QVERIFY(app->waitFor([&] { return form->state()->lensesNotLoaded().has_value(); }));
        lens = form->lensSelector(true);
        QVERIFY(AssembledApp::typeInto(lens->field(), QStringLiteral("Zeiss")));
        QVERIFY(app->waitFor([&] { return lens->popup()->isVisible(); }));
        QCOMPARE(lens->popup()->rowCount(), 0);
        QCOMPARE(lens->popup()->message(), trKey("not_loaded_offline"));
    }
};

QRD_TEST_MAIN(TestAssembledOffline)
#include "test_assembled_offline.moc"
