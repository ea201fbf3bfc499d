// The program's optional parts as a shop meets them when one is missing from the program's
// folder: the place that needs it says so, in the shop's language, with the reason.
#include "core/localization.h"
#include "platform/net.h"
#include "support/assembled_app.h"
#include "support/log_capture.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/dashboard/dashboard_figures_views.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/widgets/error_dialog.h"
#include "ui/shell/auth_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Points the program at another module folder while it lives.
class ModuleFolder {
public:
    explicit ModuleFolder(const QString& folder) : m_before(qgetenv("QRD_MODULE_DIR")) {
        qputenv("QRD_MODULE_DIR", folder.toUtf8());
    }
    ~ModuleFolder() { qputenv("QRD_MODULE_DIR", m_before); }

private:
    QByteArray m_before;
};
} // namespace

class TestAssembledModules : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing in this program has loaded the network module yet. Signing in without
    // it says that the module is missing, not that the connection should be checked.
    void aMissingNetworkModuleIsSaidAtSignIn_data() {
        addLanguageRows();
    }
    void aMissingNetworkModuleIsSaidAtSignIn() {
        QFETCH(QString, language);
        QTemporaryDir empty;
        const ModuleFolder folder(empty.path());
        AssembledApp::Options options;
        options.language = language;
        options.signIn = false;
        AssembledApp app(options);
        QVERIFY2(app.ready(), qPrintable(app.error()));
        auto* screen = app.find<SignInScreen>();
        QVERIFY(screen);
        QVERIFY(uiinput::typeInto(screen->emailField()->edit(), QStringLiteral("owner@shop.test")));
        QVERIFY(uiinput::typeInto(screen->passwordField()->edit(), QStringLiteral("owner-pass-1")));
        QVERIFY(uiinput::click(screen->signInButton()));
        ErrorDialog* dialog = nullptr;
        QVERIFY(app.waitFor([&] { return (dialog = app.find<ErrorDialog>()) != nullptr; }));
        QCOMPARE(dialog->title(), trKey("sign_in_not_possible"));
        QCOMPARE(dialog->message(), QStringLiteral("The network module cannot be loaded: qrd-net.so not found in ") + empty.path());
        app.screenshot(QStringLiteral("sign_in_without_network_module_") + language);
        QVERIFY(uiinput::click(dialog->button()));
        QVERIFY(app.waitFor([&] { return !app.find<ErrorDialog>(); }));
        QVERIFY(app.find<SignInScreen>());
    }

    // A stored session resumed by a program without its network module: no request can leave,
    // so the side bar and the dashboard's sync control say that it cannot connect (not
    // "Workspace Live", not "Cloud Synced").
    void aMissingNetworkModuleIsSaidInTheSideBar_data() {
        addLanguageRows();
    }
    void aMissingNetworkModuleIsSaidInTheSideBar() {
        QFETCH(QString, language);
        QTemporaryDir empty;
        const ModuleFolder folder(empty.path());
        AssembledApp::Options options;
        options.language = language;
        options.signIn = false;
        options.storedSession = Json{{"uid", "owner-1"}, {"user_id", "owner-1"}, {"account_type", "owner"},
                                     {"shop_name", "Vision Optics"}, {"shopName", "Vision Optics"}};
        AssembledApp app(options);
        QVERIFY2(app.ready(), qPrintable(app.error()));
        const QString cannot = trKey("workspace_not_connected");
        QVERIFY(!cannot.startsWith(QStringLiteral("workspace_")));
        QLabel* status = nullptr;
        QVERIFY(app.waitFor([&] { return (status = app.find<QLabel>(QStringLiteral("workspaceStatus"))) && status->text() == cannot; }));
        QLabel* sync = nullptr;
        QVERIFY(app.waitFor([&] { return (sync = app.find<QLabel>(QStringLiteral("syncLower"))) && sync->text() == cannot; }));
        app.screenshot(QStringLiteral("side_bar_without_network_module_") + language);
    }

    // The same program's dashboard: its month's figures could not be asked for, and it says so
    // once (the figure cards' notice), not again where the charts would be.
    void aMissingNetworkModuleLeavesOneNoticeOnTheDashboard_data() {
        addLanguageRows();
    }
    void aMissingNetworkModuleLeavesOneNoticeOnTheDashboard() {
        QFETCH(QString, language);
        QTemporaryDir empty;
        const ModuleFolder folder(empty.path());
        AssembledApp::Options options;
        options.language = language;
        options.signIn = false;
        options.storedSession = Json{{"uid", "owner-1"}, {"user_id", "owner-1"}, {"account_type", "owner"},
                                     {"shop_name", "Vision Optics"}, {"shopName", "Vision Optics"}};
        AssembledApp app(options);
        QVERIFY2(app.ready(), qPrintable(app.error()));
        DashboardStatsRow* stats = nullptr;
        DashboardChartsView* charts = nullptr;
        // Shown or not: the charts' part is hidden when it has nothing of its own to say.
        QVERIFY(app.waitFor([&] {
            for (QWidget* w : QApplication::allWidgets()) {
                if (auto* s = qobject_cast<DashboardStatsRow*>(w)) stats = s;
                if (auto* c = qobject_cast<DashboardChartsView*>(w)) charts = c;
            }
            return stats && charts && !stats->isLoading() && !charts->isLoading();
        }));
        QVERIFY(stats->notLoaded());
        QCoreApplication::processEvents();
        app.screenshot(QStringLiteral("dashboard_without_network_module_") + language);
        QStringList said;
        for (QLabel* title : app.shown<QLabel>(QStringLiteral("figuresUnavailableTitle"))) said << title->text();
        QCOMPARE(said, QStringList{trKey("figures_unavailable")});
    }

    // Nothing in this program has loaded the charts module before: the dashboard is built
    // without it, and each of its chart cards says why where the chart would be.
    void aMissingChartsModuleIsSaidOnTheDashboard_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
    }
    void aMissingChartsModuleIsSaidOnTheDashboard() {
        QFETCH(QString, language);
        // The application signs in through the network module: it is loaded while it is there.
        net::connectionKinds();
        QTemporaryDir empty;
        const ModuleFolder folder(empty.path());
        LogCapture log;
        AssembledApp::Options options;
        options.language = language;
        AssembledApp app(options);
        QVERIFY2(app.ready(), qPrintable(app.error()));
        // Money moved this month, so the pie has a split to draw; the dashboard is shown anew.
        app.post(QStringLiteral("/api/sales"), Json{{"user_id", app.shopId().toStdString()}, {"type", "expense"}, {"amount", 1000}});
        QVERIFY(app.openMenuEntry(2) && app.openMenuEntry(0));

        const QString why = QStringLiteral("qrd-charts.so not found in ") + empty.path();
        QVERIFY(
            app.waitFor([&] { return app.shown<QLabel>(QStringLiteral("chartUnavailable")).size() == 2; }));
        const QString expected = trKey("chart_unavailable", {{QStringLiteral("reason"), why}});
        QVERIFY(expected.contains(why) && !expected.startsWith(QStringLiteral("chart_unavailable")));
        for (QLabel* label : app.shown<QLabel>(QStringLiteral("chartUnavailable"))) {
            QCOMPARE(label->text(), expected);
            // Readable within its card: the whole text fits the room the card gives it.
            QVERIFY(label->heightForWidth(label->width()) <= label->height());
        }
        QVERIFY(log.contains(QStringLiteral("Chart error: ") + why));
        app.screenshot(QStringLiteral("dashboard_without_charts_") + language);
    }
};

QRD_TEST_MAIN(TestAssembledModules)
#include "test_assembled_modules.moc"
