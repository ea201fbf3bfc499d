// The reading direction of the assembled application, in a language read from the left and in
// two read from the right: the whole window is laid out in that direction (the side bar at the
// side reading starts from, the pager's "next" on the side reading goes to), and every arrow
// points the way it leads in that direction, so that the back arrows of all screens agree.
#include "core/localization.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/ui_input.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/language_selector_dropdown.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QToolButton>
#include <QtTest>

namespace {

// Which way the arrow or chevron on a button points, told by its picture alone: the shape of its
// icon against the icon font's own left- and right-pointing glyphs. Qt::NoArrow when it is none.
Qt::ArrowType pointing(const QAbstractButton* button) {
    const QIcon icon = button->icon();
    if (icon.isNull() || icon.availableSizes().isEmpty()) return Qt::NoArrow;
    const QSize size = icon.availableSizes().constFirst();
    const QImage shape = icon.pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_Alpha8);
    const struct {
        FaIconData glyph;
        Qt::ArrowType way;
    } known[] = {{fa::arrowLeft, Qt::LeftArrow},
                 {fa::arrowRight, Qt::RightArrow},
                 {fa::chevronLeft, Qt::LeftArrow},
                 {fa::chevronRight, Qt::RightArrow}};
    for (const auto& k : known) {
        const QImage drawn = FaIcon::pixmap(k.glyph, size.width(), Qt::black, 1.0, Qt::LeftToRight)
                                 .toImage()
                                 .convertToFormat(QImage::Format_Alpha8);
        if (drawn == shape) return k.way;
    }
    return Qt::NoArrow;
}

const char* name(Qt::ArrowType way) {
    return way == Qt::LeftArrow ? "left" : way == Qt::RightArrow ? "right" : "no arrow";
}

bool rightToLeft(const QString& language) { return language != QLatin1String("en"); }

// The way reading goes on (next) and the way back, in a language.
Qt::ArrowType forward(const QString& language) { return rightToLeft(language) ? Qt::LeftArrow : Qt::RightArrow; }
Qt::ArrowType backward(const QString& language) { return rightToLeft(language) ? Qt::RightArrow : Qt::LeftArrow; }

template <typename T = QWidget>
T* visibleChild(QWidget* in, const QString& objectName) {
    if (!in) return nullptr;
    for (T* w : in->findChildren<T*>(objectName))
        if (w->isVisible()) return w;
    return nullptr;
}

template <typename T>
T* pushed(AssembledApp& app) {
    T* screen = nullptr;
    app.waitFor([&] { return (screen = qobject_cast<T*>(app.navigator()->topScreen())) != nullptr; });
    return screen;
}

} // namespace

class TestCounterRtl : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    bool start(const QString& language) {
        app.reset();
        AssembledApp::Options options;
        options.language = language;
        app = std::make_unique<AssembledApp>(options);
        if (!app->ready()) qWarning("%s", qPrintable(app->error()));
        return app->ready();
    }

    // The side of the window a control lies on, by its centre.
    bool onRightHalf(QWidget* w) const { return app->rectInWindow(w).center().x() > app->window()->width() / 2; }

    // The customer list with a glasses order and a repair job in it.
    SearchCustomerScreen* listWithTwoRecords() {
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                       {"serial", "9"}, {"total_amount", 5000}, {"advance_amount", 1000}, {"balance", 4000},
                       {"status", "pending"}});
        app->post(QStringLiteral("/api/repairing"), Json{{"id", "r1"}, {"user_id", shop}, {"name", "Omar"}, {"serial", "7"},
                                                         {"whatsapp_number", "0311"}, {"total_amount", "900"}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 2; })) return nullptr;
        return list;
    }

    int rowOf(SearchCustomerScreen* list, const QString& kind) {
        for (int i = 0; i < int(list->customers().size()); ++i)
            if (list->customers()[i].type == kind) return i;
        return -1;
    }

private slots:
    void cleanup() {
        app.reset();
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    void languages_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
        QTest::newRow("Urdu") << QStringLiteral("ur");
    }

    // The whole window reads in the language's direction: the side bar stands where reading
    // starts, and the content beside it.
    void windowReadsInTheLanguagesDirection_data() { languages_data(); }
    void windowReadsInTheLanguagesDirection() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const Qt::LayoutDirection direction = rightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight;
        QCOMPARE(app->window()->layoutDirection(), direction);
        QCOMPARE(app->home()->layoutDirection(), direction);
        QWidget* content = app->entryScreen();
        QCOMPARE(content->layoutDirection(), direction);
        const QRect side = app->rectInWindow(app->home()->sidebar());
        const QRect main = app->rectInWindow(content);
        if (rightToLeft(language)) {
            QVERIFY2(side.left() > app->window()->width() / 2, "the side bar does not stand at the right edge");
            QVERIFY2(main.center().x() < side.left(), "the content does not stand left of the side bar");
        } else {
            QVERIFY2(side.right() < app->window()->width() / 2, "the side bar does not stand at the left edge");
            QVERIFY2(main.center().x() > side.right(), "the content does not stand right of the side bar");
        }
        // The side bar's collapse chevron points toward the side bar: the way back.
        auto* collapse = visibleChild<QAbstractButton>(app->home()->sidebar(), QStringLiteral("collapseButton"));
        QVERIFY(collapse);
        QCOMPARE(name(pointing(collapse)), name(backward(language)));
        app->screenshot(QStringLiteral("rtl_dashboard_") + language);
    }

    // Choosing Arabic in the side bar turns the whole window at once; English turns it back.
    void choosingALanguageTurnsTheWindow() {
        QVERIFY(start(QStringLiteral("en")));
        for (const QString& language : {QStringLiteral("ar"), QStringLiteral("en")}) {
            auto* selector = app->home()->sidebar()->findChild<LanguageSelectorDropdown*>();
            QVERIFY(selector);
            QComboBox* combo = selector->comboBox();
            const int at = combo->findData(language);
            QVERIFY(at >= 0);
            QVERIFY(AssembledApp::click(combo));
            QTRY_VERIFY(combo->view()->isVisible());
            // The open list takes no click on the row under the pointer until the double-click
            // time has passed (a press-drag-release would choose it otherwise).
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            QVERIFY(uiinput::click(combo->view()->viewport(), combo->view()->visualRect(combo->model()->index(at, 0)).center()));
            QTRY_COMPARE(Localization::instance().currentLanguage(), language);
            QVERIFY(app->waitFor([&] { return app->home() && !app->home()->isSwitching() && app->entryScreen(); }));
            QCOMPARE(app->window()->layoutDirection(), rightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight);
            QVERIFY(app->waitFor([&] { return onRightHalf(app->home()->sidebar()) == rightToLeft(language); }));
        }
    }

    // The list's pager: "next" stands on the side reading goes to and points there; pressing it
    // asks the backend for the second page.
    void pagerNextPointsTheWayReadingGoes_data() { languages_data(); }
    void pagerNextPointsTheWayReadingGoes() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const std::string shop = app->shopId().toStdString();
        for (int i = 1; i <= 12; ++i)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"id", QStringLiteral("o%1").arg(i).toStdString()}, {"user_id", shop},
                           {"name", QStringLiteral("Customer %1").arg(i).toStdString()}, {"serial", std::to_string(i)},
                           {"total_amount", 1000}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 10; }));
        PagerBar* pager = list->table()->pager();
        auto* prev = pager->findChild<QToolButton*>(QStringLiteral("pagerPrev"));
        auto* next = pager->findChild<QToolButton*>(QStringLiteral("pagerNext"));
        QVERIFY(prev && next);
        app->screenshot(QStringLiteral("rtl_customer_list_") + language);

        QCOMPARE(name(pointing(next)), name(forward(language)));
        QCOMPARE(name(pointing(prev)), name(backward(language)));
        const QRect prevAt = app->rectInWindow(prev), nextAt = app->rectInWindow(next);
        if (rightToLeft(language)) QVERIFY2(nextAt.right() < prevAt.left(), "next does not stand left of previous");
        else QVERIFY2(nextAt.left() > prevAt.right(), "next does not stand right of previous");

        // The list of both kinds reads each kind's rows up to the end of the page it shows.
        const qsizetype asked = app->requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions")).size();
        QVERIFY(AssembledApp::click(next));
        QVERIFY2(app->waitFor([&] {
                     const QList<Json> gets = app->requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions"));
                     return gets.size() > asked && json::text(gets.last()["query"], "limit") == QLatin1String("20");
                 }),
                 "next asked the backend for no second page");
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 2; }));
        // On the last page the arrows keep their ways.
        QCOMPARE(name(pointing(next)), name(forward(language)));
        QCOMPARE(name(pointing(prev)), name(backward(language)));
    }

    // The back arrows of the screens opened from the customer list point the way back and stand
    // where reading starts; each takes the person back to the list.
    void backArrowsAgreeAcrossScreens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("kind");
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar"), QStringLiteral("ur")}) {
            QTest::addRow("%s, order detail view", qPrintable(language)) << language << QStringLiteral("prescriptions");
            QTest::addRow("%s, repair receipt", qPrintable(language)) << language << QStringLiteral("repairing");
        }
    }
    void backArrowsAgreeAcrossScreens() {
        QFETCH(QString, language);
        QFETCH(QString, kind);
        QVERIFY(start(language));
        SearchCustomerScreen* list = listWithTwoRecords();
        QVERIFY(list);
        const int row = rowOf(list, kind);
        QVERIFY(row >= 0);
        PagedTableView* view = list->table()->view();
        AssembledApp::bringIntoView(view);
        clickAction(view, row, QStringLiteral("view"));
        if (QTest::currentTestFailed()) return;

        QWidget* screen = nullptr;
        QAbstractButton* back = nullptr;
        if (kind == QLatin1String("prescriptions")) {
            auto* detail = pushed<CustomerDetailScreen>(*app);
            QVERIFY(detail);
            QVERIFY(app->waitFor([detail] { return detail->isLoaded(); }));
            QVERIFY(app->waitFor([detail] { return visibleChild(detail, QStringLiteral("saveButton")) != nullptr; }));
            screen = detail;
            back = visibleChild<QAbstractButton>(detail, QStringLiteral("backButton"));
        } else {
            auto* receipt = pushed<RepairingCustomerReceiptScreen>(*app);
            QVERIFY(receipt);
            QVERIFY(app->waitFor([receipt] { return !receipt->isLoading(); }));
            screen = receipt;
            back = qobject_cast<QAbstractButton*>(receipt->backControl());
        }
        QVERIFY(back);
        app->screenshot(QStringLiteral("rtl_%1_%2").arg(kind, language));
        QCOMPARE(screen->layoutDirection(), rightToLeft(language) ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(name(pointing(back)), name(backward(language)));
        QCOMPARE(onRightHalf(back), rightToLeft(language));

        QVERIFY(AssembledApp::click(back));
        QVERIFY(app->waitFor([this] { return app->navigator()->depth() == 1; }));
        QCOMPARE(app->home()->shownNumber(), 2);
    }
};

QTEST_MAIN(TestCounterRtl)
#include "test_counter_rtl.moc"
