// What the shop sees when a list or a figure cannot be loaded: it says so (offline, or why it
// failed), apart from a list that is really empty, and never shows numbers that are not the
// shop's. Driven in the assembled application, in English, Arabic and Urdu.
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/due_today_dialog.h"
#include "ui/customers/filters_bar.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "services/customer_form_state.h"
#include "ui/widgets/suggestion_popup.h"
#include "ui/inventory/stock_management_screen.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "ui/repairs/repairing_stats_panel.h"
#include "ui/staff/staff_management_screen.h"
#include "ui/inventory/stock_list_frame.h"
#include "ui/inventory/stock_table_panel.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_stats_cards.h"
#include "ui/sales/sales_table.h"
#include "ui/shop/whatsapp_settings_card.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/paged_table_view.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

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

// A text as read, without the marks and isolates that set its direction.
QString withoutDirectionMarks(QString text) {
    for (const char16_t mark : {u'\u200E', u'\u200F', u'\u2066', u'\u2067', u'\u2068', u'\u2069'}) text.remove(QChar(mark));
    return text;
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
    void dashboardSaysItsFiguresAreUnavailable_data() { addLanguageRows(); }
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
        QLabel* title = nullptr;
        QVERIFY(app->waitFor([&] { return (title = app->find<QLabel>(QStringLiteral("figuresUnavailableTitle"))); }));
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
    void offlineListsSayTheyAreNotLoaded_data() { addLanguageRows(); }
    void offlineListsSayTheyAreNotLoaded() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        QCOMPARE(workspaceStatus(*app), trKey("workspace_live"));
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
        QVERIFY(app->waitFor([&] { return workspaceStatus(*app) == trKey("workspace_live"); }));
    }

    // The other lists and figures of the menu, offline with nothing kept: each says it is not
    // loaded instead of showing no records, no staff, zero stock or a day without repairs.
    void otherScreensSayTheyAreNotLoaded_data() { addLanguageRows(); }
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
    void aListWhoseFirstLoadFailsHasItsWayBack_data() { addLanguageRows(); }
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

    // The order form opened while the backend is out of reach: the outsourcing vendor search
    // says the vendors are not loaded rather than offer none.
    void vendorSearchOfflineSaysItIsNotLoaded() {
        auto app = startIn(QStringLiteral("en"));
        QVERIFY2(app->ready(), qPrintable(app->error()));
        app->post(QStringLiteral("/api/vendors"), Json{{"user_id", app->shopId().toStdString()}, {"name", "Lab One"}});
        QVERIFY(app->stopBackend());
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QVERIFY(app->waitFor([&] { return form->state()->vendorsNotLoaded().has_value(); }));
        QVERIFY(AssembledApp::click(form->findChild<QCheckBox*>(QStringLiteral("outsourceSwitch"))));
        QVERIFY(app->waitFor([&] { return form->vendorEdit()->isVisible(); }));
        QVERIFY(AssembledApp::click(form->vendorEdit()));
        QVERIFY(app->waitFor([&] { return form->vendorPopup()->isVisible(); }));
        QCOMPARE(form->vendorPopup()->rowCount(), 0);
        QCOMPARE(form->vendorPopup()->message(), trKey("not_loaded_offline"));
    }

    // One state of the connection feeds every place that shows it: offline, the dashboard's
    // sync control says what the side bar says (not "Cloud Synced") and its tap claims nothing
    // about the server; back online both say live. A server that answers the figures with an
    // error is not called offline: the figures say why they failed, the shop stays live.
    void oneConnectionStateEverywhere_data() { addLanguageRows(); }
    void oneConnectionStateEverywhere() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        const auto syncLower = [&] {
            auto* label = app->find<QLabel>(QStringLiteral("syncLower"));
            return label ? label->text() : QString();
        };
        QVERIFY(reopenDashboard(*app));
        QCOMPARE(workspaceStatus(*app), trKey("workspace_live"));
        QCOMPARE(syncLower(), trKey("sync_cloud_synced"));

        QVERIFY(app->stopBackend());
        QVERIFY(reopenDashboard(*app));
        const QString offline = trKey("workspace_offline");
        QVERIFY(app->waitFor([&] { return workspaceStatus(*app) == offline && syncLower() == offline; }));
        app->screenshot(QStringLiteral("dashboard_header_offline_") + language);
        auto* control = app->find<DashboardSyncControl>();
        QVERIFY(control);
        QVERIFY(AssembledApp::click(control));
        QVERIFY(app->waitFor([&] {
            for (QLabel* bar : app->shown<QLabel>(QStringLiteral("snackBar")))
                if (bar->text() == trKey("sync_nothing_waiting")) return true;
            return false;
        }));
        for (QLabel* bar : app->shown<QLabel>(QStringLiteral("snackBar")))
            QVERIFY2(!bar->text().contains(QStringLiteral("100% updated")), qPrintable(bar->text()));

        // The server is back but fails the figures, and this computer keeps no earlier answer of
        // them (as on its first day): live, and the figures' failure is its own.
        for (const QString& key : Preferences::instance().keys())
            if (key.startsWith(QStringLiteral("http_cache_")) && key.contains(QStringLiteral("/api/sales/totals")))
                QVERIFY(Preferences::instance().remove(key));
        QVERIFY(app->startBackend());
        QVERIFY(app->server().fault(QStringLiteral("GET"), QStringLiteral("/api/sales/totals"), 500, 0, false, 2));
        DashboardStatsRow* stats = reopenDashboard(*app);
        QVERIFY(stats && stats->notLoaded());
        QVERIFY(!stats->notLoaded()->isOffline());
        QLabel* reason = nullptr;
        QVERIFY(app->waitFor([&] { return (reason = app->find<QLabel>(QStringLiteral("figuresUnavailableReason"))) != nullptr; }));
        // The server's own word for its failure.
        QCOMPARE(reason->text(), trKey("not_loaded_failed", {{QStringLiteral("reason"), QStringLiteral("Simulated failure")}}));
        QVERIFY(app->waitFor([&] { return workspaceStatus(*app) == trKey("workspace_live"); }));
        QCOMPARE(syncLower(), trKey("sync_cloud_synced"));
        app->screenshot(QStringLiteral("dashboard_figures_server_error_") + language);
    }

    // A repair job's receipt opened from the list while the job cannot be read says that it is
    // not loaded (offline, or the server's failure), never "No data found.", which only the
    // server's own answer that there is no such job may say.
    void repairReceiptThatCannotBeLoadedSaysSo_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("how");
        QTest::newRow("English, offline") << QStringLiteral("en") << QStringLiteral("offline");
        QTest::newRow("Arabic, server error") << QStringLiteral("ar") << QStringLiteral("500");
        QTest::newRow("Urdu, offline") << QStringLiteral("ur") << QStringLiteral("offline");
    }
    void repairReceiptThatCannotBeLoadedSaysSo() {
        QFETCH(QString, language);
        QFETCH(QString, how);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        app->post(QStringLiteral("/api/repairing"), Json{{"id", "r1"}, {"user_id", app->shopId().toStdString()}, {"name", "Omar"},
                                                         {"serial", "7"}, {"total_amount", "900"}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; }));
        const bool offline = how == QLatin1String("offline");
        if (offline) QVERIFY(app->stopBackend());
        else QVERIFY(app->server().fault(QStringLiteral("GET"), QStringLiteral("/api/repairing/r1"), 500));
        AssembledApp::bringIntoView(list->table()->view());
        clickAction(list->table()->view(), 0, QStringLiteral("view"));
        if (QTest::currentTestFailed()) return;
        auto* receipt = pushed<RepairingCustomerReceiptScreen>(*app);
        QVERIFY(receipt);
        QVERIFY(app->waitFor([receipt] { return !receipt->isLoading(); }));
        QVERIFY(!receipt->job());
        auto* none = visibleChild<QLabel>(receipt, QStringLiteral("noDataFound"));
        QVERIFY(none);
        QCOMPARE(none->text(), offline ? trKey("not_loaded_offline")
                                       : trKey("not_loaded_failed", {{QStringLiteral("reason"), QStringLiteral("Simulated failure")}}));
        app->screenshot(QStringLiteral("repair_receipt_not_loaded_%1_%2").arg(language, how));
        QVERIFY(none->contentsRect().height() >= none->heightForWidth(none->width()) - 1);
        QVERIFY(AssembledApp::click(receipt->backControl()));
        QVERIFY(app->waitFor([&] { return app->topScreen() != receipt; }));
    }

    // The due-today deliveries that could not be loaded are no day without deliveries: the
    // bell's tooltip and its dialog say that the list is not loaded (offline, or why it failed),
    // never "No Deliveries Due Today" or "All Clear!". Loaded again, a really empty day reads so.
    void dueTodayThatCannotBeLoadedSaysSo_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("how");
        QTest::newRow("English, offline") << QStringLiteral("en") << QStringLiteral("offline");
        QTest::newRow("English, server error") << QStringLiteral("en") << QStringLiteral("500");
        QTest::newRow("Arabic, server error") << QStringLiteral("ar") << QStringLiteral("500");
        QTest::newRow("Urdu, offline") << QStringLiteral("ur") << QStringLiteral("offline");
    }
    void dueTodayThatCannotBeLoadedSaysSo() {
        QFETCH(QString, language);
        QFETCH(QString, how);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        const bool offline = how == QLatin1String("offline");
        if (offline) {
            QVERIFY(app->stopBackend());
        } else {
            // Only the due-today query fails; the page of the list loads.
            const QByteArray fault = R"({"method":"GET","path":"/api/prescriptions","status":500,)"
                                     R"("query":{"status":"pending","limit":"150"},"body":{"message":"database is locked"}})";
            int status = 0;
            app->server().control("POST", QStringLiteral("faults"), fault, &status);
            QCOMPARE(status, 200);
        }
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([&] { return list->dueTodayNotLoaded().has_value(); }));
        const QString expected = offline ? trKey("not_loaded_offline")
                                         : trKey("not_loaded_failed", {{QStringLiteral("reason"), QStringLiteral("database is locked")}});
        QCOMPARE(list->dueTodayBell()->toolTip(), expected);
        QVERIFY(!list->dueTodayBadge()->isVisible());

        QVERIFY(AssembledApp::click(list->dueTodayBell()));
        DueTodayDialog* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<DueTodayDialog>()) != nullptr; }));
        auto* said = visibleChild<QLabel>(dialog, QStringLiteral("dueNotLoaded"));
        QVERIFY(said);
        QCOMPARE(withoutDirectionMarks(said->text()), expected);
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("dueAllClear")));
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("duePill")));
        // Readable whole within the dialog.
        QVERIFY(said->contentsRect().height() >= said->heightForWidth(said->width()) - 1);
        app->screenshot(QStringLiteral("due_today_not_loaded_%1_%2").arg(language, how));
        QVERIFY(AssembledApp::click(dialog->closeButton()));
        QVERIFY(app->waitFor([&] { return !app->find<DueTodayDialog>(); }));

        // Back: the day really has nothing due, and says so.
        if (offline) QVERIFY(app->startBackend());
        else QVERIFY(app->server().control("DELETE", QStringLiteral("faults")).contains("true"));
        QVERIFY(AssembledApp::click(list->filtersBar()->findChild<QPushButton*>(QStringLiteral("refreshButton"))));
        QVERIFY(app->waitFor([&] { return !list->dueTodayNotLoaded(); }));
        QCOMPARE(list->dueTodayBell()->toolTip(), QStringLiteral("No Deliveries Due Today"));
        QVERIFY(AssembledApp::click(list->dueTodayBell()));
        QVERIFY(app->waitFor([&] { return (dialog = app->find<DueTodayDialog>()) != nullptr; }));
        QVERIFY(visibleChild<QLabel>(dialog, QStringLiteral("dueAllClear")));
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("dueNotLoaded")));
    }

    // The bell pressed while the due-today list is still on its way: the dialog says that it is
    // loading, never "All Clear!" nor a count, and shows the rows once they come.
    void dueTodayPressedWhileLoadingWaitsForTheList_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
        QTest::newRow("ur") << QStringLiteral("ur");
    }
    void dueTodayPressedWhileLoadingWaitsForTheList() {
        QFETCH(QString, language);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        for (int i = 0; i < 3; ++i)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", "Ali Raza " + std::to_string(i)},
                           {"whatsapp_number", "03001234567"}, {"status", "pending"}, {"total_amount", 5000},
                           {"balance", 1200}, {"due_date", QDate::currentDate().toString(Qt::ISODate).toStdString()}});
        // The due-today read is held until the test lets it go; the page of the list loads.
        const QByteArray stall = R"({"method":"GET","path":"/api/prescriptions","delay_ms":600000,"times":1,)"
                                 R"("query":{"status":"pending","limit":"150"}})";
        int status = 0;
        app->server().control("POST", QStringLiteral("faults"), stall, &status);
        QCOMPARE(status, 200);
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(AssembledApp::click(list->dueTodayBell()));
        DueTodayDialog* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<DueTodayDialog>()) != nullptr && dialog->isVisible(); }));
        QPointer<DueTodayDialog> open(dialog);
        auto* loading = visibleChild<QLabel>(dialog, QStringLiteral("dueLoading"));
        QVERIFY(loading);
        QCOMPARE(withoutDirectionMarks(loading->text()), trKey("due_today_loading"));
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("dueAllClear")));
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("duePill")));
        QVERIFY(!list->dueTodayBadge()->isVisible());
        QCOMPARE(list->dueTodayBell()->toolTip(), trKey("due_today_loading"));
        app->screenshot(QStringLiteral("due_today_loading_%1").arg(language));

        QVERIFY(app->server().control("POST", QStringLiteral("delays/end")).contains("true"));
        QVERIFY(app->waitFor([&] { return open && dialog->rowCount() == 3 && dialog->actionButton(2, QStringLiteral("view")); }));
        QVERIFY(dialog->actionButton(2, QStringLiteral("view"))->isVisible());
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("dueLoading")));
        QVERIFY(!visibleChild<QLabel>(dialog, QStringLiteral("dueAllClear")));
        auto* count = visibleChild<QLabel>(dialog, QStringLiteral("duePill"));
        QVERIFY(count);
        QVERIFY(count->text().contains(QLatin1Char('3')));
        QCOMPARE(list->dueTodayBadge()->text(), QStringLiteral("3"));
        app->screenshot(QStringLiteral("due_today_filled_%1").arg(language));
        // The row's view action works in the filled-in dialog.
        QVERIFY(AssembledApp::click(dialog->actionButton(0, QStringLiteral("view"))));
        QVERIFY(app->waitFor([&] { return !open || !open->isVisible(); }));
    }

    // A WhatsApp status the gateway did not answer (its port closed), or answered with an error,
    // is no link state:
    // the card says the status could not be read, offers neither linking nor unlinking, and its
    // refresh shows the real state once the gateway answers.
    void whatsappStatusThatCannotBeReadSaysSo_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("unread");    // the card's title, as a person reads it
        QTest::addColumn<QString>("notLinked");
        QTest::newRow("English, server error") << QStringLiteral("en") << QStringLiteral("500")
                                               << QStringLiteral("WhatsApp status could not be read") << QStringLiteral("WhatsApp not linked");
        QTest::newRow("English, no answer") << QStringLiteral("en") << QStringLiteral("closed")
                                            << QStringLiteral("WhatsApp status could not be read") << QStringLiteral("WhatsApp not linked");
        QTest::newRow("Arabic, server error") << QStringLiteral("ar") << QStringLiteral("500")
                                              << QStringLiteral("تعذّرت قراءة حالة واتساب") << QStringLiteral("واتساب غير مرتبط");
        QTest::newRow("Urdu, no answer") << QStringLiteral("ur") << QStringLiteral("closed")
                                         << QStringLiteral("واٹس ایپ کا اسٹیٹس پڑھا نہیں جا سکا") << QStringLiteral("واٹس ایپ نہیں جڑا");
    }
    void whatsappStatusThatCannotBeReadSaysSo() {
        QFETCH(QString, language);
        QFETCH(QString, how);
        QFETCH(QString, unread);
        QFETCH(QString, notLinked);
        auto app = startIn(language);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        // The messaging gateway alone fails: the shop's profile around it loads.
        const bool closed = how == QLatin1String("closed");
        const QString gatewayKey = QLatin1String(prefkeys::whatsappBackendUrl);
        if (closed) QVERIFY(Preferences::instance().setString(gatewayKey, QStringLiteral("http://127.0.0.1:%1").arg(closedPort())));
        else QVERIFY(app->server().fault(QStringLiteral("GET"), QStringLiteral("/api/whatsapp/status/") + app->shopId(), 500));
        QWidget* profile = app->openMenuEntry(6);
        QVERIFY(profile);
        WhatsAppSettingsCard* card = nullptr;
        QVERIFY(app->waitFor([&] { return (card = profile->findChild<WhatsAppSettingsCard*>()) && !card->isLoading(); }));
        auto* title = visibleChild<QLabel>(card, QStringLiteral("statusTitle"));
        QVERIFY(title);
        AssembledApp::bringIntoView(title);
        app->screenshot(QStringLiteral("whatsapp_status_unread_%1_%2").arg(language, how));
        QCOMPARE(title->text(), unread);
        // Neither "link" nor "unlink" is offered for a state nobody knows.
        QVERIFY(!visibleChild(card, QStringLiteral("actionTile1")));
        QVERIFY(!visibleChild(card, QStringLiteral("actionTile2")));
        auto* detail = visibleChild<QLabel>(card, QStringLiteral("statusDetail"));
        QVERIFY(detail);
        QVERIFY(detail->contentsRect().height() >= detail->heightForWidth(detail->width()) - 1);

        // The gateway answers again: the refresh shows the shop's real state.
        if (closed) QVERIFY(Preferences::instance().remove(gatewayKey));
        else QVERIFY(app->server().control("DELETE", QStringLiteral("faults")).contains("true"));
        auto* refresh = visibleChild<QPushButton>(card, QStringLiteral("refreshStatusButton"));
        QVERIFY(refresh);
        QVERIFY(AssembledApp::click(refresh));
        QVERIFY(app->waitFor([&] {
            auto* t = visibleChild<QLabel>(card, QStringLiteral("statusTitle"));
            return !card->isLoading() && t && t->text() == notLinked;
        }));
        QVERIFY(visibleChild(card, QStringLiteral("actionTile1")));
    }
};

QRD_TEST_MAIN(TestAssembledOffline)
#include "test_assembled_offline.moc"
