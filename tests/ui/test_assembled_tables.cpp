// The paged tables as a person meets them in the assembled application, in a language read from
// the left and in two read from the right: a table opens with the columns where reading starts
// and its row actions in view, a press moves nothing, the arrow keys bring the cell they reach into
// view, and each column's title stands over its column, also after the language is changed while
// the application runs.
#include "core/localization.h"
#include "support/assembled_app.h"
#include "support/inventory_paths.h"
#include "support/look_tables.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/contact_lens/contact_lens_table.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/frames/frame_table.h"
#include "ui/inventory/products/product_list_screen.h"
#include "ui/inventory/products/product_table.h"
#include "ui/sales/sales_screen.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {

// Where the row's action `id` lies in the view's viewport; empty when the row offers none.
QRect actionRect(PagedTableView* view, int row, const QString& id) {
    for (int column = 0; column < view->model()->columnCount(); ++column) {
        const QModelIndex cell = view->model()->index(row, column);
        const auto actions = cell.data(RecordTableModelBase::ActionsRole).value<std::vector<CellAction>>();
        for (std::size_t i = 0; i < actions.size(); ++i)
            if (actions[i].id == id)
                return RecordTableDelegate::actionRects(view->visualRect(cell), int(actions.size()), view->layoutDirection())
                    .at(int(i));
    }
    return {};
}

// Waits as long as an item view waits before it scrolls to a pressed cell (once a double click can
// no longer follow the press), and a little longer.
void waitPastADoubleClick(AssembledApp& app, QWidget* context) {
    bool waited = false;
    QTimer::singleShot(2 * QApplication::doubleClickInterval() + 100, context, [&] { waited = true; });
    QVERIFY(app.waitFor([&] { return waited; }));
}

} // namespace

class AssembledTables : public QObject {
    Q_OBJECT

    std::unique_ptr<AssembledApp> app;

    // A stock list of the hub, once it shows its rows.
    template <typename List>
    PagedTableView* stockList(const char* hubButton) {
        if (!openFromHub(*app, hubButton)) return nullptr;
        List* list = pushed<List>(*app);
        if (!list) return nullptr;
        PagedTableView* view = list->table()->view();
        return app->waitFor([view] { return view->model()->rowCount() > 0; }) ? view : nullptr;
    }

    PagedTableView* openTable(const QString& table) {
        const std::string shop = app->shopId().toStdString();
        if (table == QLatin1String("sales desk")) {
            app->post(QStringLiteral("/api/sales"),
                      Json{{"user_id", shop}, {"customer_name", "Sana Mehmood"}, {"total_amount", 1200}, {"paid_amount", 1200},
                           {"items", Json::array({Json{{"name", "Case"}, {"price", 1200}, {"quantity", 1}}})}});
            if (!app->openMenuEntry(4)) return nullptr;
            PagedTableView* view = nullptr;
            app->waitFor([&] {
                auto* sales = app->find<SalesScreen>();
                view = sales ? sales->findChild<PagedTableView*>() : nullptr;
                return view && view->isVisible() && view->model()->rowCount() > 0;
            });
            return view;
        }
        if (table == QLatin1String("frames")) {
            app->post(kFramesPath, Json{{"user_id", shop}, {"brand", "Ray-Ban"}, {"model_number", "RB2140"}, {"color", "Black"},
                                        {"selling_price", 9000}, {"stock_quantity", 3}});
            return stockList<FrameListScreen>("framesViewButton");
        }
        if (table == QLatin1String("contact lenses")) {
            app->post(kContactLensesPath, Json{{"user_id", shop}, {"brand", "Acuvue"}, {"lens_type", "Toric"}, {"quantity", 4},
                                               {"price", 1500}, {"water_content", 38}, {"oxygen_permeability", 129}});
            return stockList<ContactLensListScreen>("contactLensesViewButton");
        }
        app->post(kProductsPath, Json{{"user_id", shop}, {"name", "Lens Cleaner"}, {"selling_price", 150}, {"quantity", 9}});
        return stockList<ProductListScreen>("productsViewButton");
    }

private slots:
    void cleanup() { app.reset(); }

    // Each list opens with its delete button in view: a person presses it without scrolling, and
    // the question whether to delete comes.
    void deleteReachableWithoutScrolling_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("table");
        for (const char* language : {"ar", "ur", "en"})
            for (const char* table : {"sales desk", "frames", "contact lenses", "products"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(table))))
                    << QString::fromLatin1(language) << QString::fromLatin1(table);
    }
    void deleteReachableWithoutScrolling() {
        QFETCH(QString, language);
        QFETCH(QString, table);
        QVERIFY(startAssembled(app, language, QSize(1280, 800)));
        PagedTableView* view = openTable(table);
        QVERIFY(view);
        const QStringList faults = look::tablesOutOfView(view);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const int sideways = view->horizontalScrollBar()->value();
        const QRect button = actionRect(view, 0, QStringLiteral("delete"));
        QVERIFY(!button.isEmpty());
        QVERIFY(uiinput::click(view->viewport(), button.center()));
        QWidget* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = app->openDialog()) != nullptr; }));
        QCOMPARE(view->horizontalScrollBar()->value(), sideways);
        app->screenshot(QStringLiteral("tables_delete_%1_%2").arg(language, table).replace(QLatin1Char(' '), QLatin1Char('_')));
        uiinput::keyClick(question, Qt::Key_Escape);
        QVERIFY(app->waitFor([&] { return !app->openDialog(); }));
    }

    // In a table wider than its view (a narrow window), a press on a row's action moves
    // nothing, also once the dialog it opened is closed; the arrow keys then walk the cells and
    // bring the one they reach into view, at either end.
    void pressMovesNothingArrowsScroll_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"ar", "en"}) QTest::newRow(language) << QString::fromLatin1(language);
    }
    void pressMovesNothingArrowsScroll() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language, QSize(800, 640)));
        PagedTableView* view = openTable(QStringLiteral("frames"));
        QVERIFY(view);
        QScrollBar* sideways = view->horizontalScrollBar();
        app->screenshot(QStringLiteral("tables_narrow_") + language);
        QVERIFY2(sideways->maximum() > 0, "the table fits its view: nothing to scroll");
        QCOMPARE(sideways->value(), 0);
        const int last = view->model()->columnCount() - 1;
        const auto inView = [view](int column) {
            const int x = view->columnViewportPosition(column);
            return x >= 0 && x + view->columnWidth(column) <= view->viewport()->width();
        };
        QVERIFY(inView(0));
        QVERIFY(!inView(last));

        // The person scrolls until the first action of the last column is in view while the
        // column still runs past the edge, and presses it; its dialog opens and is closed, and the
        // table stays where it was scrolled.
        const int scrolled = std::clamp(view->horizontalHeader()->sectionPosition(last) - view->viewport()->width() + 60, 0,
                                        sideways->maximum());
        sideways->setValue(scrolled);
        QVERIFY(!inView(last));
        const QRect firstAction = actionRect(view, 0, QStringLiteral("view"));
        QVERIFY(view->viewport()->rect().contains(firstAction));
        QVERIFY(uiinput::click(view->viewport(), firstAction.center()));
        QWidget* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = app->openDialog()) != nullptr; }));
        uiinput::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(app->waitFor([&] { return !app->openDialog(); }));
        waitPastADoubleClick(*app, view);
        QCOMPARE(sideways->value(), scrolled);

        // The pressed cell is the table's current one: the arrow back toward where reading starts
        // walks to the first column and brings it into view, the arrow onward to the last one.
        QCOMPARE(view->currentIndex().column(), last);
        const Qt::Key onward = view->isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
        const Qt::Key back = view->isRightToLeft() ? Qt::Key_Right : Qt::Key_Left;
        for (int i = 0; i < last; ++i) uiinput::keyClick(view, back);
        QCOMPARE(view->currentIndex().column(), 0);
        QVERIFY2(inView(0), qPrintable(QStringLiteral("scrolled to %1 of %2").arg(sideways->value()).arg(sideways->maximum())));
        for (int i = 0; i < last; ++i) uiinput::keyClick(view, onward);
        QCOMPARE(view->currentIndex().column(), last);
        QVERIFY2(view->viewport()->rect().contains(actionRect(view, 0, QStringLiteral("delete"))),
                 qPrintable(QStringLiteral("scrolled to %1 of %2").arg(sideways->value()).arg(sideways->maximum())));
    }

    // The arrow keys' place in the order list is marked on every cell they reach: on the chips
    // of the balance, the status and the type and on the row's actions as on a plain text.
    void arrowKeysMarkEveryCell_data() { addLanguageRows(); }
    void arrowKeysMarkEveryCell() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language, QSize(1280, 800)));
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"user_id", app->shopId().toStdString()}, {"name", "Ali Raza"}, {"whatsapp_number", "03001234567"},
                       {"type", "prescription"}, {"status", "pending"}, {"total_amount", 5000}, {"advance_amount", 3800},
                       {"balance", 1200}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        PagedTableView* view = list->findChild<PagedTableView*>();
        QVERIFY(view);
        QVERIFY(app->waitFor([view] { return view->model()->rowCount() == 1; }));
        const Qt::Key onward = view->isRightToLeft() ? Qt::Key_Left : Qt::Key_Right;
        const Qt::Key back = view->isRightToLeft() ? Qt::Key_Right : Qt::Key_Left;
        // Past the tick column: a press on the first text cell makes it the current one.
        const QModelIndex first = view->model()->index(0, 1);
        QVERIFY(AssembledApp::click(view->viewport(), view->visualRect(first).center()));
        QVERIFY(app->waitFor([view, first] { return view->currentIndex() == first && view->hasFocus(); }));
        // A cell as shown in the window.
        const auto shown = [&](int column) {
            const QModelIndex cell = view->model()->index(0, column);
            QCoreApplication::processEvents();
            return app->picture().copy(app->rectInWindow(view->viewport(), view->visualRect(cell)));
        };
        const int last = view->model()->columnCount() - 1;
        QStringList unmarked;
        for (int column = 1; column <= last; ++column) {
            AssembledApp::bringIntoView(view->viewport(), view->visualRect(view->model()->index(0, column)).center());
            QCOMPARE(view->currentIndex().column(), column);
            const QImage marked = shown(column);
            // The same cell once the keys have moved on (or back, from the last).
            uiinput::keyClick(view, column < last ? onward : back);
            QVERIFY(view->currentIndex().column() != column);
            const QImage plain = shown(column);
            if (marked == plain)
                unmarked << view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            if (column == last) break;
        }
        app->screenshot(QStringLiteral("tables_focus_mark_") + language);
        QVERIFY2(unmarked.isEmpty(), qPrintable(QStringLiteral("no mark on: ") + unmarked.join(QStringLiteral(", "))));
    }

    // After the language is changed in the side bar, each column's title of the customer list
    // stands over its column: at the right of its place in a language read from the right, at the
    // left in one read from the left (the titles stood 30 to 110 px beside their cells).
    void titlesOverTheirColumnsAfterALanguageChange() {
        QVERIFY(startAssembled(app, QStringLiteral("en"), QSize(1280, 800)));
        for (int i = 0; i < 3; ++i)
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"user_id", app->shopId().toStdString()}, {"name", "Ali Raza " + std::to_string(i)},
                           {"whatsapp_number", "03001234567"}, {"type", "prescription"}, {"total", 5000}, {"balance", 1200}});
        // What is wrong with the titles of the list once it shows its rows; empty when nothing is.
        const auto misplaced = [this](const QString& when) {
            PagedTableView* view = nullptr;
            if (!app->waitFor([&] {
                    view = app->find<PagedTableView>();
                    return view && view->model()->rowCount() == 3;
                }))
                return QStringList{when + QStringLiteral(": the list did not show its rows")};
            QCoreApplication::processEvents();
            app->screenshot(QStringLiteral("tables_titles_") + when);
            const QStringList faults = look::misplacedHeaders(view, app->picture(), [this](QWidget* w, const QRect& r) {
                return app->rectInWindow(w, r);
            });
            return faults.isEmpty() ? faults : QStringList{when + QLatin1Char(':')} + faults;
        };
        QStringList faults;
        QVERIFY(chooseLanguage(*app, QStringLiteral("ar")));
        QVERIFY(app->openMenuEntry(2));
        faults << misplaced(QStringLiteral("ar_opened_after_the_change"));
        QVERIFY(chooseLanguage(*app, QStringLiteral("ur")));
        faults << misplaced(QStringLiteral("ur_changed_while_open"));
        QVERIFY(app->resizeWindow(QSize(1024, 700)));
        faults << misplaced(QStringLiteral("ur_1024x700"));
        QVERIFY(chooseLanguage(*app, QStringLiteral("en")));
        faults << misplaced(QStringLiteral("en_back"));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
};

QRD_TEST_MAIN(AssembledTables)
#include "test_assembled_tables.moc"
