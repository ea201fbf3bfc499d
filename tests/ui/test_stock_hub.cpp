// Stock Control driven as a person drives it, offscreen, against the local backend: the figures
// and counts of the audit, money texts, a failed load, the grid's columns by window width, and
// the cards that open the stock screens.
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/currency_provider.h"
#include "support/log_capture.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "ui/customers/customer_screen_hooks.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/stock_management_screen.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/vendor_list_screen.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Drives the stock management screen inside a Navigator, clicking its buttons and reading its
// labels back by object name. One server serves the whole run, while init() signs in anew and
// cleanup() takes the window down for each test. Most tests prepare the stock or the connection
// first and then call show(), because the screen loads its figures once as it opens. After that
// the texts change only through the refresh button. The metatype declaration lets Json be a column
// of the moneyTexts table.
Q_DECLARE_METATYPE(Json)

namespace {

QString value(StockManagementScreen* s, const char* card) {
    auto* w = s->findChild<QWidget*>(QString::fromLatin1(card));
    auto* label = w ? w->findChild<QLabel*>(QStringLiteral("value")) : nullptr;
    return label ? label->text() : QStringLiteral("<none>");
}

QPushButton* button(QWidget* s, const QString& name) { return s->findChild<QPushButton*>(name); }

// Counts log entries by path alone; each comparison adds 0 or 1. Two tests expect exactly 1
// although they share the server, so they rely on the request log starting afresh for each test.
int auditRequests(TestServer& server) {
    int n = 0;
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        n += json::text(e, "path") == QLatin1String("/api/inventory/financial-audit");
    return n;
}

} // namespace

class TestStockHub : public QObject {
    Q_OBJECT
    TestServer server;
    // Made in init() and dropped in cleanup(), so no test works with the sign-in of the one
    // before.
    std::unique_ptr<SignedInBackend> fx;
    Navigator* nav = nullptr;

    // Returns null when the window or the load does not get there in time, since QVERIFY contains
    // a plain return and cannot be used in a function that returns a value; callers must check the
    // result. The navigator is stored in nav before the first wait, so cleanup() deletes it on
    // those paths too. Without a loader the screen asks the backend.
    StockManagementScreen* show(int width = 1280, StockManagementScreen::StatsLoader loader = {}) {
        nav = new Navigator;
        nav->resize(width, 800);
        auto* screen = new StockManagementScreen(std::move(loader));
        nav->push(screen);
        nav->show();
        if (!QTest::qWaitForWindowExposed(nav)) return nullptr;
        if (!QTest::qWaitForWindowActive(nav)) return nullptr;
        // Waits for the end of the load, not for its success: a failed load also stops loading,
        // which is how the two failure tests get their screen.
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
        // The figures took the spinner's place: let the layout settle before anything is clicked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        return screen;
    }

private slots:
    // When this fails, QtTest runs none of the test functions.
    void initTestCase() { QVERIFY(server.start()); }
    // Preferences and the currency provider are singletons that outlive a test, so the shop is
    // stored again and the currency reset before each one.
    void init() {
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("shop-1"));
        QVERIFY(fx->ready);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        CurrencyProvider::instance().reset();
    }
    // Runs after a failed test as well. The window goes before the backend its screens talk to,
    // and nav is cleared because a test that opens no window, such as moneyTexts, would otherwise
    // have a dangling pointer deleted here.
    void cleanup() {
        delete nav;
        nav = nullptr;
        fx.reset();
    }

    void moneyTexts_data() {
        QTest::addColumn<Json>("figure");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("text");
        QTest::newRow("grouped, rounded") << Json(1234567.8) << true << QStringLiteral("₨ 1,234,568");
        // A tie moves away from zero, so -2.5 becomes -3 and not -2; the minus sign stands after
        // the currency symbol.
        QTest::newRow("half away from zero") << Json(-2.5) << true << QStringLiteral("₨ -3");
        QTest::newRow("text number") << Json("1500.50") << true << QStringLiteral("₨ 1,501");
        // Text that is no number counts as 0, whereas a null or absent figure gives dashes.
        QTest::newRow("not a number") << Json("abc") << true << QStringLiteral("₨ 0");
        QTest::newRow("null") << Json(nullptr) << true << QStringLiteral("---");
        // The Json() in this row is never used: present is false, so moneyTexts passes a null
        // pointer.
        QTest::newRow("none") << Json() << false << QStringLiteral("---");
    }
    void moneyTexts() {
        QFETCH(Json, figure);
        QFETCH(bool, present);
        QFETCH(QString, text);
        QCOMPARE(StockManagementScreen::_money(present ? &figure : nullptr), text);
    }

    // One frame and one lens give figures that can be worked out by hand. F1 has 7 in stock under
    // a minimum of 9 and is the one low item; L1 names no minimum and is not counted.
    void figuresAndCountsOfTheStock() {
        QVERIFY(QCoro::waitFor(ApiService::instance().send(
                    "POST", "/api/inventory/frames", std::nullopt,
                    Json{{"id", "F1"}, {"user_id", "shop-1"}, {"stock_quantity", 7}, {"min_stock_level", 9},
                         {"purchase_price", 1000.4}, {"selling_price", 2500}}))
                    .status == 201);
        QVERIFY(QCoro::waitFor(ApiService::instance().send(
                    "POST", "/api/inventory/lens", std::nullopt,
                    Json{{"id", "L1"}, {"user_id", "shop-1"}, {"quantity", 30}, {"purchase_price", 100},
                         {"price", 300}}))
                    .status == 201);
        StockManagementScreen* s = show();
        QVERIFY(s);
        QCOMPARE(value(s, "totalInvestmentCard"), QStringLiteral("₨ 10,003")); // 7 × 1000.4 + 30 × 100
        // 7 × 2500 + 30 × 300 = 17,500 + 9,000.
        QCOMPARE(value(s, "projectedRevenueCard"), QStringLiteral("₨ 26,500"));
        // 26,500 − 10,002.8 = 16,497.2, shown without decimals.
        QCOMPARE(value(s, "projectedProfitCard"), QStringLiteral("₨ 16,497"));
        QCOMPARE(value(s, "lowStockAlertCard"), trKey("low_stock_items_one", {{"count", "1"}})); // one, in the singular
        QCOMPARE(value(s, "totalFramesTile"), QStringLiteral("7"));
        QCOMPARE(value(s, "totalLensesTile"), QStringLiteral("30"));
        QCOMPARE(value(s, "totalContactLensesTile"), QStringLiteral("0"));
        QCOMPARE(value(s, "totalProductsTile"), QStringLiteral("0"));
        QCOMPARE(auditRequests(server), 1);

        // A frame added elsewhere shows only after refresh; refresh stays enabled while loading.
        QVERIFY(QCoro::waitFor(ApiService::instance().send(
                    "POST", "/api/inventory/frames", std::nullopt,
                    Json{{"id", "F2"}, {"user_id", "shop-1"}, {"stock_quantity", 3}}))
                    .status == 201);
        QCOMPARE(value(s, "totalFramesTile"), QStringLiteral("7"));
        // Set before the click so that it applies to the request the refresh sends.
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/inventory/financial-audit"), 0, 300, false, 1));
        QVERIFY(uiinput::click(button(s, QStringLiteral("refreshStatsButton"))));
        QTRY_VERIFY(s->isLoading());
        QVERIFY(button(s, QStringLiteral("refreshStatsButton"))->isEnabled());
        QTRY_VERIFY(!s->isLoading());
        // 7 of F1 and 3 of F2: the tile adds up pieces, not frame records.
        QCOMPARE(value(s, "totalFramesTile"), QStringLiteral("10"));
    }

    void unreachableBackendSaysOfflineAndShowsDashes() {
        // Nothing cached and no answer: not loaded, never zeros that look like an empty stock.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        StockManagementScreen* s = show();
        QVERIFY(s);
        QCOMPARE(value(s, "totalInvestmentCard"), QStringLiteral("---"));
        QCOMPARE(value(s, "lowStockAlertCard"), QStringLiteral("---"));
        QCOMPARE(value(s, "totalFramesTile"), QStringLiteral("---"));
        auto* notice = s->findChild<QLabel*>(QStringLiteral("statsNotLoaded"));
        QVERIFY(notice);
        // With no connection the notice is a translated text; an error thrown by the loader is
        // shown in its own words, as the next test checks.
        QCOMPARE(notice->text(), trKey("not_loaded_offline"));
    }

    void loadFailingBeforeAnyAnswerShowsDashes() {
        // No figures yet: every figure "---" and the failure said; the failure is logged.
        LogCapture log;
        // The co_return is never reached, but it makes the lambda a coroutine: the exception is
        // then kept in the task and comes out where the screen awaits it, not at the call.
        StockManagementScreen* s = show(1280, []() -> QCoro::Task<Json> {
            throw std::runtime_error("audit unreadable");
            co_return Json();
        });
        QVERIFY(s);
        QVERIFY(log.contains(QStringLiteral("Error UI: audit unreadable")));
        QCOMPARE(value(s, "totalInvestmentCard"), QStringLiteral("---"));
        QCOMPARE(value(s, "projectedRevenueCard"), QStringLiteral("---"));
        QCOMPARE(value(s, "projectedProfitCard"), QStringLiteral("---"));
        QCOMPARE(value(s, "lowStockAlertCard"), QStringLiteral("---"));
        QCOMPARE(value(s, "totalProductsTile"), QStringLiteral("---"));
        QCOMPARE(s->findChild<QLabel*>(QStringLiteral("statsNotLoaded"))->text(), QStringLiteral("audit unreadable"));
    }

    void gridColumnsByWindowWidth_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        // The change from two to four columns lies exactly between these two widths.
        QTest::newRow("999") << 999 << 2;
        QTest::newRow("1000") << 1000 << 4;
    }
    void gridColumnsByWindowWidth() {
        QFETCH(int, width);
        QFETCH(int, columns);
        StockManagementScreen* s = show(width);
        QVERIFY(s);
        QTRY_COMPARE(s->gridColumns(), columns);
        auto* card = s->findChild<QWidget*>(QStringLiteral("framesCard"));
        // Two thirds as high as wide, or as high as the tallest card's content at that width (a
        // long text wraps onto more lines): every card equally high, none lower than its content.
        QList<QWidget*> cards;
        for (const char* name : {"framesCard", "lensesCard", "contactLensesCard", "productsCard", "vendorsCard"})
            cards << s->findChild<QWidget*>(QLatin1String(name));
        // A lambda, so that each retry of the check below measures again while the layout is still
        // moving.
        const auto expected = [&] {
            int h = int(std::round(card->width() / 1.5));
            // A card 300 wide asks for 200; if one card needs 230 for its text, all must be 230. A
            // widget whose height does not depend on its width returns -1 here and leaves h alone.
            for (QWidget* c : cards) h = std::max(h, c->heightForWidth(c->width()));
            return h;
        };
        QTRY_VERIFY(std::abs(card->height() - expected()) <= 1);
        for (QWidget* c : cards) QCOMPARE(c->height(), card->height());
        auto* next = s->findChild<QWidget*>(QStringLiteral("lensesCard"));
        // The two cards are neighbours in the first row with two columns as well as four, so the
        // 20 pixel gap holds for both rows of the table.
        QCOMPARE(next->x() - (card->x() + card->width()), 20);
    }

    void cardsOpenTheirScreens() {
        StockManagementScreen* s = show();
        QVERIFY(s);
        QVERIFY(uiinput::click(button(s, QStringLiteral("framesAddButton"))));
        QTRY_VERIFY(qobject_cast<AddFrameScreen*>(nav->topScreen()));
        nav->pop();
        // The next click needs the stock screen on top again, so each pop is waited for.
        QTRY_COMPARE(nav->topScreen(), s);
        QVERIFY(uiinput::click(button(s, QStringLiteral("vendorsViewButton"))));
        QTRY_VERIFY(qobject_cast<VendorListScreen*>(nav->topScreen()));
        nav->pop();
        QTRY_COMPARE(nav->topScreen(), s);
        // Both buttons of the report card open the report.
        for (const char* name : {"financialReportAddButton", "financialReportViewButton"}) {
            QWidget* before = nav->topScreen();
            QVERIFY(uiinput::click(button(s, QString::fromLatin1(name))));
            // Waits for the change first; otherwise the class name below could be read from the
            // stock screen itself.
            QTRY_VERIFY(nav->topScreen() != before);
            QCOMPARE(nav->topScreen()->metaObject()->className(), stockscreens::financialReport()->metaObject()->className());
            nav->pop();
            QTRY_COMPARE(nav->topScreen(), s);
        }
        QVERIFY(uiinput::click(button(s, QStringLiteral("performanceAnalyticsButton"))));
        QTRY_COMPARE(nav->topScreen()->property("category").toString(), QStringLiteral("All Categories"));
        nav->pop();
        // Nothing reloaded when the pushed screens closed.
        QCOMPARE(auditRequests(server), 1);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included after it.
QRD_TEST_MAIN(TestStockHub)
#include "test_stock_hub.moc"
