// The product performance report driven as a person drives it, offscreen, against the local
// backend: what its loads send (and what never sends anything), the rows, cards and bars, an
// answer that arrives after a newer one, the selection and the deletion of the sales behind it
// (owner, no connection, staff), the CSV file, and the stock lists that open it.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "support/app_fixture.h"
#include "support/inventory_paths.h"
#include "support/list_driving.h"
#include "support/recording_seams.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/lens/lens_list_screen.h"
#include "ui/inventory/stock_list_frame.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/reports/product_performance_screen.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_range_picker_dialog.h"
#include "ui/widgets/elided_label.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Paths come out in the order the server received them, so a caller can check the sequence of
// deletions as well as their number.
QStringList deletedSales(TestServer& s) {
    QStringList out;
    for (const Json& e : received(s))
        if (json::text(e, "method") == QLatin1String("DELETE")) out << json::text(e, "path");
    return out;
}

// Names only, in display order: a product sold in two categories appears twice, which is how the
// tests expect lists such as Case, Case, Cloth.
QStringList shownNames(const ProductPerformanceScreen& s) {
    QStringList out;
    for (const ProductStat& r : s.state().shown) out << r.productName;
    return out;
}

} // namespace

// init() and cleanup() run around every test and every data row, so each one gets its own
// signed-in backend, fake clock and dialogs, while the server is shared by the whole class. A test
// seeds its sales first and opens the screen after, because the report reads them in the load that
// opening starts.
class TestProductPerformanceScreen : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;
    // Not owned: the object belongs to the seams, and init() points this at the new one before
    // each test.
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<Navigator> nav;

    // A sale of the shop with one item per (name, inventory type, quantity, unit price).
    void sale(const QString& id, const QString& date, const QList<std::tuple<QString, QString, int, double>>& items) {
        // The helpers that return void use QVERIFY, which on failure returns from the helper only.
        // The test is then marked as failed, but its body carries on after the call.
        Json list = Json::array();
        for (const auto& [name, kind, qty, price] : items)
            list.push_back(Json{{"product", name.toStdString()}, {"inventory_type", kind.toStdString()}, {"amount", price},
                                {"quantity", qty}});
        // products_json is a string that holds serialized JSON, not a nested array. The sale's own
        // amount is a fixed 1 because the expected revenues come from the items: Case at 2 x 100
        // in s1 and 1 x 100 in s4 makes 300.
        const Json body{{"id", id.toStdString()},     {"user_id", "u1"},  {"type", "product"},
                        {"date", date.toStdString()}, {"amount", 1},      {"products_json", json::dump(list).toStdString()}};
        // waitFor runs the event loop until the answer is in, so the sales are stored one after
        // another and all of them exist before a screen is opened.
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), QStringLiteral("/api/sales"),
                                                                         std::nullopt, body));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // Three products over four sales; "Case" is sold both as a product and as a contact lens.
    void seedFew() {
        sale(QStringLiteral("s1"), QStringLiteral("2026-12-01T10:00:00.000"),
             {{QStringLiteral("Case"), QStringLiteral("product"), 2, 100}, {QStringLiteral("Acuvue"), QStringLiteral("contact_lens"), 1, 1000.5}});
        sale(QStringLiteral("s2"), QStringLiteral("2026-12-12T10:00:00.000"), {{QStringLiteral("Case"), QStringLiteral("contact_lens"), 1, 50}});
        // This sale and the next are at 18:00 on neighbouring days, so a range ending on the 13th
        // has to take in s4 late in the day and still leave out s3.
        sale(QStringLiteral("s3"), QStringLiteral("2026-12-14T18:00:00.000"), {{QStringLiteral("Cloth"), QStringLiteral("product"), 5, 10}});
        sale(QStringLiteral("s4"), QStringLiteral("2026-12-13T18:00:00.000"),
             {{QStringLiteral("Cloth"), QStringLiteral("product"), 1, 10}, {QStringLiteral("Case"), QStringLiteral("product"), 1, 100}});
    }
    // Returns nullptr when the window does not show or the load does not end within 10 seconds,
    // since QVERIFY can't be used in a function that returns a value. Callers check the pointer. A
    // test that has to act during the first load can't use this helper, as it waits for that load
    // to end.
    ProductPerformanceScreen* open(const QString& category = QStringLiteral("All Categories"), QSize size = QSize(1400, 1300)) {
        nav = std::make_unique<Navigator>();
        nav->resize(size);
        auto* screen = new ProductPerformanceScreen(category);
        nav->push(screen);
        nav->show();
        if (!QTest::qWaitForWindowExposed(nav.get())) return nullptr;
        // Also true at once when no load was started, which is what lets the test without an owner
        // id use this helper.
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // Takes the category as well as the name because Case has a row in each of two categories. It
    // looks only at the rows the model holds, which is one page, so a product on another page
    // gives an invalid index.
    QModelIndex indexOf(ProductPerformanceScreen& s, const QString& name, const QString& category, int column) {
        const auto& rows = s.model()->records();
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].productName == name && rows[i].category == category) return s.model()->index(int(i), column);
        return {};
    }
    void tick(ProductPerformanceScreen& s, const QString& name, const QString& category) {
        const QModelIndex index = indexOf(s, name, category, 0);
        QVERIFY2(index.isValid(), qPrintable(name));
        ::tick(s.table(), index.row());
    }
    // Opens the range picker, moves each calendar from the day it opened on, and confirms.
    void pickRange(ProductPerformanceScreen& s, int startDaysBack, int endDaysBack, bool confirm = true) {
        clickAt(s.dateBox());
        DateRangePickerDialog* picker = nullptr;
        // The click may return before the picker exists, so its window is polled for.
        QTRY_VERIFY((picker = topLevel<DateRangePickerDialog>()) != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(picker));
        // Clicks the day the calendar has as current, which gives the day grid the focus, then
        // presses Left once per day to go back. With the clock on 14 December, 3 and 1 give the
        // 11th and the 13th.
        const auto move = [](QCalendarWidget* c, int back) {
            auto* days = c->findChild<QTableView*>();
            QVERIFY(days);
            QVERIFY(uiinput::click(days->viewport(), days->visualRect(days->currentIndex()).center()));
            for (int i = 0; i < back; ++i) uiinput::keyClick(days, Qt::Key_Left);
        };
        move(picker->startCalendar(), startDaysBack);
        move(picker->endCalendar(), endDaysBack);
        clickAt(confirm ? picker->okButton() : picker->cancelButton());
        // Waits until the picker is gone, so that a later pickRange() can't find the old window
        // and drive that one.
        QTRY_VERIFY(!topLevel<DateRangePickerDialog>());
    }
    // Answers the question but does not wait for the dialog to close. A test that asks a second
    // time has to wait for that itself, or it may answer the old dialog again.
    void confirmDialog(bool yes, QString* message = nullptr) {
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Read before the click, since the dialog may be gone after it.
        if (message) *message = dialog->messageText();
        QCOMPARE(dialog->confirmButton()->text(), trKey("yes_delete_entirely"));
        clickAt(yes ? dialog->confirmButton() : dialog->cancelButton());
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        // The test of a deletion without a connection stops the shared server, so the next test
        // has to start it again.
        if (!server.isRunning()) QVERIFY(server.start());
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u1"));
        QVERIFY(fx->ready);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        // The delete button is shown to an owner only. The staff test removes this value again
        // before it opens the screen.
        Preferences::instance().setString(QLatin1String(prefkeys::accountType), QStringLiteral("owner"));
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        // The days the range pickers open on and the date in the suggested CSV name (20261214)
        // follow from this clock, so the expected texts hold on any day the tests run.
        seams::setClock(std::make_unique<FakeClock>()); // 14 December 2026
        auto d = std::make_unique<FakeDialogs>();
        // The plain pointer is taken before the move, after which d is empty.
        dialogs = d.get();
        seams::setDialogs(std::move(d));
    }
    void cleanup() {
        Localization::instance().setLanguage(QStringLiteral("en"));
        nav.reset();
        // Dialogs and other windows outside nav would otherwise live on, and topLevel() in the
        // next test could find one of them.
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        // deleteLater() only posts an event, and no event loop is sure to run here. Sending those
        // events now destroys the widgets before fx, and the backend behind them, is released.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    // Only the range goes to the backend; search, category, sort and paging work on the rows
    // of the last load.
    void onlyTheRangeIsAsked() {
        seedFew();
        ProductPerformanceScreen* s = open(QStringLiteral("Products/Accessories"));
        QVERIFY(s);
        // The screen was opened on one category, yet the query holds the owner id alone: the
        // filter is applied to rows already received.
        QCOMPARE(rawQueries(server, kProductPerformancePath), QStringList{"user_id=u1"});
        QCOMPARE(s->categoryBox()->currentText(), trKey("products_accessories_label"));
        // The default sort is units sold, most first: Cloth 6, Case 3.
        QCOMPARE(shownNames(*s), (QStringList{"Cloth", "Case"}));
        QCOMPARE(s->model()->index(0, 3).data().toString(), QStringLiteral("6x"));
        QCOMPARE(s->model()->index(1, 4).data().toString(), QStringLiteral("₨ 300"));
        QCOMPARE(s->dateBox()->text(), trKey("filter_by_date"));
        QVERIFY(!s->clearRangeButton()->isVisible());

        // A cancelled picker changes nothing; a picked range loads with both ends.
        pickRange(*s, 3, 0, false);
        // The cancelled picker had been moved three days back, and still no second request was
        // made.
        QCOMPARE(rawQueries(server, kProductPerformancePath).size(), 1);
        // The calendars open on the 14th again, so the days moved in the cancelled picker were not
        // kept: 3 and 1 days back are the 11th and the 13th.
        pickRange(*s, 3, 1);
        QTRY_COMPARE(rawQueries(server, kProductPerformancePath).size(), 2);
        // Both ends are sent as midnight, percent-encoded. The end is the start of the 13th
        // although that whole day is meant to count, which the row checks below confirm with a
        // sale at 18:00.
        QCOMPARE(rawQueries(server, kProductPerformancePath).last(), QStringLiteral("user_id=u1&from=2026-12-11T00%3A00%3A00.000&to=2026-12-13T00%3A00%3A00.000"));
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->dateBox()->text(), QStringLiteral("11 Dec - 13 Dec"));
        QVERIFY(s->clearRangeButton()->isVisible());
        // The whole end day counts: sale s4 on the 13th, not s3 on the 14th.
        QCOMPARE(shownNames(*s), (QStringList{"Case", "Cloth"}));
        // Cloth is the last row with the 1 unit of s4. With s3 counted too it would have 6 and
        // come first.
        QCOMPARE(s->state().shown.back().unitsSold, 1);

        // Search (every keystroke), category, sort and paging ask nothing.
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("CL")));
        QCOMPARE(shownNames(*s), QStringList{"Cloth"});
        uiinput::keyClick(s->searchField(), Qt::Key_Backspace);
        uiinput::keyClick(s->searchField(), Qt::Key_Backspace);
        pick(s->categoryBox(), QStringLiteral("Contact Lenses"));
        // Acuvue is a contact lens as well, but it was sold on 1 December, outside the range still
        // in force.
        QCOMPARE(shownNames(*s), QStringList{"Case"});
        pick(s->categoryBox(), QStringLiteral("All Categories"));
        // The range leaves three rows: Case as a product, Case as a contact lens, and Cloth.
        QCOMPARE(s->state().shown.size(), std::size_t(3));
        pressHeader(s->table(), 1);
        QCOMPARE(shownNames(*s), (QStringList{"Case", "Case", "Cloth"}));
        QCOMPARE(s->state().sortColumn, 1);
        QVERIFY(s->state().ascending);
        QCOMPARE(s->model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), trKey("product_name_col").toUpper());
        QCOMPARE(s->table()->horizontalHeader()->sortIndicatorSection(), 1);
        // Still the two loads from before the search, so none of the steps since then sent a
        // request.
        QCOMPARE(rawQueries(server, kProductPerformancePath).size(), 2);

        // Clearing the range loads without it.
        clickAt(s->clearRangeButton());
        QTRY_COMPARE(rawQueries(server, kProductPerformancePath).size(), 3);
        QCOMPARE(rawQueries(server, kProductPerformancePath).last(), QStringLiteral("user_id=u1"));
        QTRY_VERIFY(!s->isLoading());
        QCOMPARE(s->dateBox()->text(), trKey("filter_by_date"));
    }

    void cardsAndBars() {
        seedFew();
        ProductPerformanceScreen* s = open();
        QVERIFY(s);
        // Acuvue 1000.5, Case (product) 300, Case (contact lens) 50, Cloth 60.
        QCOMPARE(s->cardValue(0)->fullText(), QStringLiteral("Acuvue"));
        // Halves round up: 1000.5 is shown as 1001, and the total of 1000.5 + 300 + 50 + 60 =
        // 1410.5 as 1411. Rounding to the even number would give 1000 and 1410.
        QCOMPARE(s->cardSubtitle(0)->text(), QStringLiteral("₨ 1001"));
        QCOMPARE(s->cardValue(1)->fullText(), QStringLiteral("Cloth"));
        QCOMPARE(s->cardSubtitle(1)->text(), trKey("units_suffix", {{"count", "6"}}));
        // The third card has its label where the other two have a product name, and its figure in
        // the subtitle.
        QCOMPARE(s->cardValue(2)->fullText(), trKey("total_generated"));
        QCOMPARE(s->cardSubtitle(2)->text(), QStringLiteral("₨ 1411"));
        const QModelIndex bar = indexOf(*s, QStringLiteral("Acuvue"), QStringLiteral("Contact Lenses"), 5);
        // Bars are measured against the highest revenue, not the total: Acuvue fills its bar,
        // where a share of the total would be about 0.71. Cloth gets 60 / 1000.5, about 0.06,
        // which puts it under the 0.1 checked below.
        QCOMPARE(bar.data(RecordTableModelBase::BarRole).value<CellBar>().ratio, 1.0);
        const CellBar low = indexOf(*s, QStringLiteral("Cloth"), QStringLiteral("Products/Accessories"), 5)
                                .data(RecordTableModelBase::BarRole)
                                .value<CellBar>();
        QVERIFY(low.ratio < 0.1);
        QCOMPARE(low.color, QColor(0xE5, 0x39, 0x35));
        QCOMPARE(s->pager()->showingLabel()->text(), trKey("showing_pagination", {{"first", "1"}, {"last", "4"}, {"total", "4"}}));
        // A search that leaves nothing: "N/A", zeros and the empty text.
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("zzz")));
        QCOMPARE(s->cardValue(0)->fullText(), QStringLiteral("N/A"));
        QCOMPARE(s->cardSubtitle(0)->text(), QStringLiteral("₨ 0"));
        QCOMPARE(s->cardSubtitle(1)->text(), trKey("units_suffix", {{"count", "0"}}));
        QVERIFY(s->emptyLabel()->isVisible());
        QVERIFY(!s->table()->isVisible());
        // With no rows the first number is 0 too, not 1.
        QCOMPARE(s->pager()->showingLabel()->text(), trKey("showing_pagination", {{"first", "0"}, {"last", "0"}, {"total", "0"}}));
        QVERIFY(!s->pager()->canGoBack());
        QVERIFY(!s->pager()->canGoForward());
    }

    // A row's category badge names the category as the category list does, in the language
    // shown, also after the language changes.
    void categoryBadgesInTheLanguageShown_data() {
        // Each row added here runs the test once under its language code, with its own init() and
        // cleanup().
        QTest::addColumn<QString>("language");
        for (const char* language : {"ar", "tr", "es"}) QTest::newRow(language) << QString::fromLatin1(language);
    }
    void categoryBadgesInTheLanguageShown() {
        QFETCH(QString, language);
        seedFew();
        ProductPerformanceScreen* s = open();
        QVERIFY(s);
        // Changed only after the rows are loaded, so the badges have to follow a language switch
        // on a screen that is already open.
        Localization::instance().setLanguage(language);
        QCoreApplication::processEvents();
        const int column = s->model()->columnOfSortIndex(2); // the category's
        // The rows keep the English category name as their key in every language, so the lookup
        // works after the switch. Only the displayed text is translated.
        const QModelIndex product = indexOf(*s, QStringLiteral("Cloth"), QStringLiteral("Products/Accessories"), column);
        const QModelIndex lens = indexOf(*s, QStringLiteral("Acuvue"), QStringLiteral("Contact Lenses"), column);
        QVERIFY(product.isValid() && lens.isValid());
        const QComboBox* list = s->findChild<QComboBox*>(QStringLiteral("categoryFilter"));
        QVERIFY(list);
        // findData() looks the entry up by the same untranslated key, and itemText() gives the
        // text the user sees for it.
        QCOMPARE(product.data().toString(), list->itemText(list->findData(QStringLiteral("Products/Accessories"))));
        QCOMPARE(lens.data().toString(), list->itemText(list->findData(QStringLiteral("Contact Lenses"))));
        // Compared with the translation table as well, because the badge and the list would also
        // agree if both had stayed in English.
        QCOMPARE(product.data().toString(), Localization::instance().textIn(language, QStringLiteral("products_accessories_label")));
    }

    // Without a stored owner id nothing is asked; the report says why it is empty, not loading.
    void withoutAnOwnerNothingIsAsked() {
        // init() has stored the id, so it is taken out here, before the screen is opened.
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        ProductPerformanceScreen* s = open();
        QVERIFY(s);
        QCOMPARE(rawQueries(server, kProductPerformancePath), QStringList{});
        QVERIFY(!s->loader()->isLoading());
        QVERIFY(s->emptyLabel()->isVisible());
        QCOMPARE(s->emptyLabel()->text(), NotLoaded::failed(trKey("no_shop_signed_in")).text());
    }

    // The first load's answer comes late, after the range's: the range's rows stay.
    void aLateAnswerDoesNotReplaceANewerOne() {
        seedFew();
        // Set before the screen exists, so that it meets the load the screen starts on opening and
        // that answer is the one held back.
        QVERIFY(server.fault(QStringLiteral("GET"), kProductPerformancePath, 0, 1500, false, 1));
        nav = std::make_unique<Navigator>();
        nav->resize(1400, 1300);
        auto* s = new ProductPerformanceScreen(QStringLiteral("All Categories"));
        // Connected before the screen is pushed, so that the end of neither load can be missed.
        QSignalSpy finished(s, &ProductPerformanceScreen::loadFinished);
        nav->push(s);
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        // The range must be picked while the first load is still under way; otherwise no older
        // answer would be left to arrive late.
        QVERIFY(s->isLoading());
        pickRange(*s, 2, 0); // 12 to 14 December
        // A load that has been overtaken reports its end as well. Waiting for both means the rows
        // below are checked after the late answer has come in, not before it.
        QTRY_COMPARE(finished.size(), 2);
        QCOMPARE(rawQueries(server, kProductPerformancePath).size(), 2);
        QVERIFY(!s->isLoading());
        // From the 12th to the 14th: Cloth 1 + 5 = 6 units, then Case once in each category with 1
        // unit. The late answer covers all dates and would have brought a fourth row.
        QCOMPARE(shownNames(*s), (QStringList{"Cloth", "Case", "Case"}));
        QCOMPARE(s->state().shown.size(), std::size_t(3)); // no Acuvue (1 December)
    }

    // One name in two categories is selected at once; the deletion takes every row's sale ids
    // (a row hidden by the category filter too), each once, and counts the server's answers.
    void ownerDeletesTheSalesOfSelectedProducts() {
        seedFew();
        ProductPerformanceScreen* s = open(QStringLiteral("Products/Accessories"));
        QVERIFY(s);
        QVERIFY(!s->selectionBar()->isVisible());
        // Ticks the only Case row in view. The selection is kept by name, so it also stands for
        // the contact lens row that the category filter hides.
        tick(*s, QStringLiteral("Case"), QStringLiteral("Products/Accessories"));
        QCOMPARE(s->selectedNames(), QStringList{"Case"});
        QVERIFY(s->selectionBar()->isVisible());
        QCOMPARE(s->selectionLabel()->text(), QStringLiteral("1 product selected"));
        QVERIFY(s->deleteButton()->isVisible());
        // A cancelled question deletes nothing.
        clickAt(s->deleteButton());
        QString message;
        confirmDialog(false, &message);
        // The sales of Case also hold Acuvue and Cloth, which go with them.
        QVERIFY2(message.startsWith(QStringLiteral("This permanently deletes every sale record of the selected product (3 sales).")),
                 qPrintable(message));
        QVERIFY2(message.endsWith(trKey("delete_sales_also_removes", {{"products", "Acuvue, Cloth"}})) ||
                     message.endsWith(trKey("delete_sales_also_removes", {{"products", "Cloth, Acuvue"}})),
                 qPrintable(message));
        // confirmDialog() only clicks, so the first dialog has to be gone before the button is
        // pressed again.
        QTRY_VERIFY(!topLevel<ConfirmDialog>());
        QCOMPARE(deletedSales(server), QStringList{});
        clickAt(s->deleteButton());
        confirmDialog(true);
        QTRY_COMPARE(snackText(s), trKey("deleted_sales_success", {{"count", "3"}}));
        // The visible row's sales come first, s1 and s4, then s2 of the hidden row. s3 holds only
        // Cloth and is left alone.
        QCOMPARE(deletedSales(server), (QStringList{"/api/sales/s1", "/api/sales/s4", "/api/sales/s2"}));
        QTRY_VERIFY(!s->isLoading());
        // One load on opening and one after the deletion.
        QCOMPARE(rawQueries(server, kProductPerformancePath).size(), 2);
        QVERIFY(s->selectedNames().isEmpty());
        QCOMPARE(shownNames(*s), QStringList{"Cloth"});
        // Cloth falls from 6 units to the 5 of s3, because s4 was deleted along with Case.
        QCOMPARE(s->state().shown.front().unitsSold, 5);
    }

    // Ticking the header box on page 2 and clearing it empties page 1's names too.
    void headerBoxClearsTheWholeSelection() {
        QList<std::tuple<QString, QString, int, double>> items;
        // The quantities fall from 20 to 9 so that the default sort by units gives P00 to P11 in
        // order. Ten rows fit on a page, which leaves P10 and P11 for page 2.
        for (int i = 0; i < 12; ++i) items.append({QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("product"), 20 - i, 1});
        sale(QStringLiteral("s1"), QStringLiteral("2026-12-01T10:00:00.000"), items);
        ProductPerformanceScreen* s = open();
        QVERIFY(s);
        tick(*s, QStringLiteral("P00"), QStringLiteral("Products/Accessories"));
        clickAt(s->pager()->nextButton());
        QCOMPARE(s->state().page, 2);
        QCOMPARE(s->model()->rowCount(), 2);
        QCheckBox* header = s->table()->headerTick();
        clickAt(header);
        // Ticking the header box adds the names of the page in view to the selection and keeps P00
        // from page 1.
        QCOMPARE(s->selectedNames(), (QStringList{"P00", "P10", "P11"}));
        clickAt(header);
        QVERIFY(s->selectedNames().isEmpty());
    }

    // Without the server nothing is deleted: the count is 0, the connection is named, and the
    // rows stay.
    void aDeletionWithoutTheServerCountsNothing() {
        seedFew();
        ProductPerformanceScreen* s = open(QStringLiteral("Contact Lenses"));
        QVERIFY(s);
        tick(*s, QStringLiteral("Acuvue"), QStringLiteral("Contact Lenses"));
        clickAt(s->deleteButton());
        // Stopped only now, after the rows have loaded and the question has been asked for, so it
        // is the deletion itself that meets no server.
        server.stop();
        confirmDialog(true);
        QTRY_VERIFY_WITH_TIMEOUT(snackText(s) == trKey("deleted_sales_success", {{"count", "0"}}) + QLatin1Char(' ') +
                                                      trKey("delete_needs_connection"),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!s->isLoading(), 10000);
        // The old rows are still there even though nothing can be loaded any more. Both have 1
        // unit.
        QCOMPARE(shownNames(*s), (QStringList{"Acuvue", "Case"}));
    }

    // Staff see no delete button, and a forced call sends nothing.
    void staffDoNotDeleteSales() {
        Preferences::instance().remove(QLatin1String(prefkeys::accountType)); // none stored counts as staff
        seedFew();
        ProductPerformanceScreen* s = open();
        QVERIFY(s);
        tick(*s, QStringLiteral("Cloth"), QStringLiteral("Products/Accessories"));
        QVERIFY(s->selectionBar()->isVisible());
        QVERIFY(!s->deleteButton()->isVisible());
        // Called directly because the hidden button can't be clicked: the method has to check the
        // role itself and not rely on the button being out of sight.
        QCoro::waitFor(s->_deleteSelectedProducts());
        QVERIFY(!topLevel<ConfirmDialog>());
        QCOMPARE(deletedSales(server), QStringList{});
        // Only the load on opening: the refused call does not reload the report either.
        QCOMPARE(rawQueries(server, kProductPerformancePath).size(), 1);
    }

    // The file reads back as written: every shown row, quoted where needed, CRLF between rows.
    void exportsTheShownRows() {
        sale(QStringLiteral("s1"), QStringLiteral("2026-12-01T10:00:00.000"),
             {{QStringLiteral("Case, \"Gold\""), QStringLiteral("product"), 1, 250},
              {QStringLiteral("=SUM(A1)"), QStringLiteral("product"), 2, 500000},
              {QStringLiteral("Acuvue"), QStringLiteral("contact_lens"), 1, 10}});
        ProductPerformanceScreen* s = open(QStringLiteral("Products/Accessories"));
        QVERIFY(s);
        const QString path = fx->dir() + QStringLiteral("/report.csv");
        // Cancelled: no file, no message.
        clickAt(s->exportButton());
        QTRY_COMPARE(dialogs->caption, trKey("save_perf_report_dialog_title"));
        QCOMPARE(dialogs->suggested, QStringLiteral("product_performance_20261214.csv"));
        // There is nothing to wait for when no message is expected, so this gives one a moment to
        // appear before its absence is checked.
        QTest::qWait(50);
        QCOMPARE(snackText(s), QString());
        QVERIFY(!QFile::exists(path));
        dialogs->answer = path;
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s), trKey("export_success", {{"path", path}}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Acuvue is missing because the category filter hides it, and =SUM(A1) comes first with 2
        // units against 1. Its name gets an apostrophe in front, which keeps a spreadsheet from
        // running it as a formula. Quotes inside a name are doubled, 2 x 500000 is written out as
        // 1000000.0 with no exponent, and no line break follows the last row.
        QCOMPARE(QString::fromUtf8(f.readAll()),
                 trKey("product_item_name") + "," + trKey("category") + "," + trKey("quantity_sold_label") + "," +
                     trKey("total_revenue_generated") + "\r\n'=SUM(A1),Products/Accessories,2,1000000.0\r\n"
                     "\"Case, \"\"Gold\"\"\",Products/Accessories,1,250.0");
        // Nothing shown: nothing to export.
        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("zzz")));
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s), trKey("no_data_to_export"));
    }

    // Each stock list's performance button opens the report on its own category.
    void opensFromTheStockLists_data() {
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("category");
        QTest::newRow("lenses") << 0 << "Lenses";
        QTest::newRow("contact lenses") << 1 << "Contact Lenses";
        QTest::newRow("frames") << 2 << "All Categories";
    }
    void opensFromTheStockLists() {
        QFETCH(int, list);
        QFETCH(QString, category);
        // The stock lists create the report through this hook, so it has to be set before the
        // button is pressed. It is cleared at the end because it is shared by all tests.
        stockscreens::setProductPerformance([](const QString& c) { return new ProductPerformanceScreen(c); });
        nav = std::make_unique<Navigator>();
        nav->resize(1400, 900);
        // The casts give the three branches one common type, as pointers to different list screens
        // do not convert to one another.
        StockListFrame* screen = list == 0   ? static_cast<StockListFrame*>(new LensListScreen)
                                 : list == 1 ? static_cast<StockListFrame*>(new ContactLensListScreen)
                                             : static_cast<StockListFrame*>(new FrameListScreen);
        nav->push(screen);
        nav->show();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        clickAt(screen->performanceButton());
        ProductPerformanceScreen* report = nullptr;
        // The report is looked for under nav because the button opens it in the same navigator as
        // the list.
        QTRY_VERIFY((report = nav->findChild<ProductPerformanceScreen*>()) != nullptr);
        QCOMPARE(report->state().categoryFilter, category);
        QTRY_VERIFY(!report->isLoading());
        stockscreens::setProductPerformance(nullptr);
    }
};

// The test class is defined in this .cpp with Q_OBJECT, so its .moc has to be included here, after
// the class.
QRD_TEST_MAIN(TestProductPerformanceScreen)
#include "test_product_performance_screen.moc"
