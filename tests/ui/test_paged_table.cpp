// The paged-list building block on real widgets: the record table model (checked by
// QAbstractItemModelTester), ticks that outlive pages, the header tick box, sorting by the
// backend through header presses, the pager bar and the debounced search field.
#include "core/localization.h"
#include "support/app_fixture.h"
#include "support/manual_timers.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// One table row. The models built here get `id` from their constructor callback and keep ticks
// under it, while `amount` only decides the badge text and colour.
struct Item {
    QString id;
    QString name;
    double amount = 0;
};

// The trailing number is the sort index passed to the backend: 0 for name, 3 for balance, none for
// type. It differs on purpose from the column's place: with the tick column in front, balance is
// view column 2 but sort index 3.
std::vector<RecordColumn<Item>> columns() {
    return {
        {QStringLiteral("name"), [](const Item& i) { return i.name; }, {}, [](const Item& i) { return i.name; }, 0},
        {QStringLiteral("balance"), {}, [](const Item& i) -> std::optional<CellBadge> {
             return CellBadge{QString::number(i.amount), i.amount == 0 ? QColor(Qt::green) : QColor(Qt::red)};
         }, {}, 3},
        {QStringLiteral("type"), [](const Item&) { return QStringLiteral("x"); }},
    };
}

// Ids count on from `first`, so page(3, 0) gives id0 to id2 and page(3, 3) gives id3 to id5 with
// no overlap. Amounts restart at 0 on every page, so row 0 always has the zero amount.
std::vector<Item> page(int n, int first) {
    std::vector<Item> out;
    for (int i = 0; i < n; ++i)
        out.push_back({QStringLiteral("id%1").arg(first + i), QStringLiteral("Name %1").arg(first + i), double(i)});
    return out;
}

} // namespace

// Qt Test runs init() and cleanup() around every test function and every data row, so each case
// starts with its own AppFixture and English texts.
class TestPagedTable : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }
    // Localization is one shared instance, and a failed check returns from a test early. Loading
    // English again here keeps a language left behind by such a test out of the next one.
    void init() {
        fx = std::make_unique<AppFixture>();
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void cleanup() {
        // Windows still alive go before the fixture, so none of them is left when it is torn down.
        // Widgets on a test's stack are already gone by now.
        for (QWidget* w : QApplication::topLevelWidgets())
            delete w;
        fx.reset();
    }

    void modelPassesTheTester() {
        RecordTableModel<Item> model([](const Item& i) { return i.id; });
        // Attached while the model is still empty, so it watches every later change: columns, a
        // full page, a replaced row, a removed row and a new page. In QtTest mode an inconsistency
        // fails the test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setTickColumn(true);
        model.setColumns(columns());
        model.setRecords(page(5, 0));
        // Three columns plus the tick column in front. Every column number below is therefore one
        // higher than the place in columns().
        QCOMPARE(model.columnCount(), 4);
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), trKey("name").toUpper());
        QCOMPARE(model.data(model.index(2, 1), Qt::DisplayRole).toString(), QStringLiteral("Name 2"));
        // Row 0 has amount 0, which columns() paints green.
        QCOMPARE(model.data(model.index(0, 2), RecordTableModelBase::BadgeColorRole).value<QColor>(), QColor(Qt::green));
        QCOMPARE(model.data(model.index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
        // The id stays id3, so this changes a row in place. Removing id4 then takes the five rows
        // down to four.
        model.replaceRecord(3, {QStringLiteral("id3"), QStringLiteral("Renamed"), 7});
        model.removeId(QStringLiteral("id4"));
        QCOMPARE(model.rowCount(), 4);
        model.setRecords(page(2, 10));
        // Both lookups count the tick column, and -1 means no match: no column carries sort index
        // 5, and column 3 (type) has no sort index.
        QCOMPARE(model.columnOfSortIndex(3), 2);
        QCOMPARE(model.columnOfSortIndex(5), -1);
        QCOMPARE(model.sortIndexOfColumn(3), -1);
    }

    // Ticks belong to ids and not to row numbers. The test ticks id1, moves to a page without it,
    // ticks that whole page through the header box and comes back to find id1 still ticked.
    void ticksOutlivePagesAndShadeRows() {
        RecordTableModel<Item> model([](const Item& i) { return i.id; });
        model.setTickColumn(true);
        model.setColumns(columns());
        model.setRecords(page(3, 0));
        PagedTableView view;
        view.setRecordModel(&model);
        view.resize(700, 400);
        view.show();
        // The clicks below aim at cell rectangles, which need a view that is laid out and on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy ticked(&model, &RecordTableModelBase::rowTicked);

        // A press on the tick box ticks; a press elsewhere in the row selects nothing.
        const QRect cell = view.visualRect(model.index(1, 0));
        clickAt(view.viewport(), cell.center());
        QCOMPARE(ticked.count(), 1);
        QCOMPARE(ticked.at(0).at(0).toString(), QStringLiteral("id1"));
        clickAt(view.viewport(), view.visualRect(model.index(2, 1)).center());
        QCOMPARE(model.selectedIds(), QSet<QString>{QStringLiteral("id1")});
        // The shade is read from the name column, so it covers more than the tick cell; the rows
        // on both sides of the ticked one stay white.
        QCOMPARE(model.data(model.index(1, 1), Qt::BackgroundRole).value<QColor>(), QColor(0xFF, 0xEB, 0xEE));
        QCOMPARE(model.data(model.index(2, 1), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
        QCOMPARE(model.data(model.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));

        model.setRecords(page(3, 3)); // the next page
        // The header box speaks for the current page only: id1 is still ticked, but none of id3 to
        // id5 is.
        QVERIFY(!view.headerTick()->isChecked());
        QCOMPARE(model.selectedIds().size(), 1);
        clickAt(view.headerTick());
        // id1 from the earlier page plus the three rows here. selectedIdsOnPage() leaves id1 out
        // and lists the rest in row order.
        QCOMPARE(model.selectedIds().size(), 4);
        QCOMPARE(model.selectedIdsOnPage(), (QStringList{"id3", "id4", "id5"}));
        model.setRecords(page(3, 0)); // back: its tick is still there
        QCOMPARE(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // One ticked row of three is not enough to check the header box.
        QVERIFY(!view.headerTick()->isChecked());
        // A page without rows must not count as "all ticked".
        model.setRecords({});
        QVERIFY(!view.headerTick()->isChecked());
        QVERIFY(view.emptyLabel()->isHidden()); // no text set: nothing shown
        view.setEmptyText(QStringLiteral("No Records Found"));
        QVERIFY(view.emptyLabel()->isVisible());
    }

    // A column narrower than its title grows to fit it, in every language (the Arabic titles are
    // often the longer ones), and again when the language changes under an open table.
    void headersAreNeverCut() {
        RecordTableModel<Item> model([](const Item& i) { return i.id; });
        model.setTickColumn(true);
        auto cols = columns();
        // 30 pixels is meant to be too narrow for any title, so the width found below has to come
        // from the title and not from the plan.
        for (auto& c : cols) c.width = 30;
        cols[0].headerKey = QStringLiteral("serial");
        model.setColumns(cols);
        model.setRecords(page(3, 0));
        PagedTableView view;
        view.setRecordModel(&model);
        view.resize(900, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")}) {
            // No events are processed between the language change and the measuring, so the new
            // widths must be in place once this call returns. The first round, in English, checks
            // the widths the table opened with.
            Localization::instance().setLanguage(language);
            // Titles are measured in bold, which is usually wider than the header's own font; the
            // 18 pixels are room beyond the bare text.
            QFont bold = view.horizontalHeader()->font();
            bold.setBold(true);
            // Starts at 1 because column 0 is the tick column.
            for (int c = 1; c < model.columnCount(); ++c) {
                const QString title = model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                QVERIFY2(view.columnWidth(c) >= QFontMetrics(bold).horizontalAdvance(title) + 18,
                         qPrintable(language + QLatin1Char(' ') + title));
            }
        }
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // A view too narrow for every column at its least width (half its planned width): the
    // columns of text give up more, down to their titles' longest words, so that the row's
    // actions are still in view without scrolling sideways; in either direction.
    void actionsStayInViewWhereLeastWidthsDoNotFit_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("ar") << QStringLiteral("ar");
    }
    void actionsStayInViewWhereLeastWidthsDoNotFit() {
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        RecordTableModel<Item> model([](const Item& i) { return i.id; });
        std::vector<RecordColumn<Item>> cols;
        for (const char* key : {"name", "type", "date", "status", "brand", "serial"}) {
            RecordColumn<Item> c;
            c.headerKey = QString::fromLatin1(key);
            c.text = [](const Item& i) { return i.name; };
            // The least width is half of this, 150, so the six text columns need 900 pixels before
            // the actions column gets any, in a view 820 wide.
            c.width = 300;
            cols.push_back(c);
        }
        RecordColumn<Item> actions;
        actions.headerKey = QStringLiteral("actions");
        actions.actions = [](const Item&) {
            return std::vector<CellAction>{{QStringLiteral("view"), QIcon(), QColor(Qt::blue), QString()},
                                           {QStringLiteral("edit"), QIcon(), QColor(Qt::darkGreen), QString()},
                                           {QStringLiteral("delete"), QIcon(), QColor(Qt::red), QString()}};
        };
        cols.push_back(actions);
        model.setColumns(cols);
        model.setRecords(page(3, 0));
        PagedTableView view;
        view.setLayoutDirection(language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight);
        view.setRecordModel(&model);
        view.resize(820, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Lets layout work still waiting in the event queue finish before positions are read.
        QCoreApplication::processEvents();
        // Half of every text column's planned width is more than the view holds.
        QVERIFY(6 * 150 > view.viewport()->width());
        // Without a tick column this is the actions column. It lies at the right end in English
        // and at the left end in Arabic, so the check needs both bounds: an overflow shows as a
        // right edge past the viewport or as a negative x.
        const int column = model.columnCount() - 1;
        const int x = view.columnViewportPosition(column);
        QVERIFY2(x >= 0 && x + view.columnWidth(column) <= view.viewport()->width(),
                 qPrintable(QStringLiteral("actions at %1..%2 of %3").arg(x).arg(x + view.columnWidth(column)).arg(view.viewport()->width())));
        // The actions must be in view because the columns shrank, not because the view scrolled to
        // them.
        QCOMPARE(view.horizontalScrollBar()->value(), view.horizontalScrollBar()->minimum());
        Localization::instance().setLanguage(QStringLiteral("en"));
    }

    // A press only emits sortRequested with a sort index and a direction. The test plays the
    // backend and reports the result through setSortState, which moves the indicator and decides
    // what the next press asks for.
    void headerPressesAskTheBackendToSort() {
        RecordTableModel<Item> model([](const Item& i) { return i.id; });
        model.setTickColumn(true);
        model.setColumns(columns());
        model.setRecords(page(3, 0));
        PagedTableView view;
        view.setRecordModel(&model);
        view.resize(700, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setSortState(5, false); // a sort no column shows
        QVERIFY(!view.horizontalHeader()->isSortIndicatorShown());
        QSignalSpy sort(&view, &PagedTableView::sortRequested);
        auto header = [&](int column) {
            QHeaderView* h = view.horizontalHeader();
            // Presses the middle of the section, away from the edges where a header takes the
            // press as a resize.
            clickAt(h->viewport(), QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
        };
        header(1);
        QCOMPARE(sort.count(), 1);
        QCOMPARE(sort.at(0), (QVariantList{0, true}));
        // Sort index 0 comes back as header section 1, again because of the tick column. With
        // ascending now in force, the next press on the same column asks for descending.
        view.setSortState(0, true);
        QVERIFY(view.horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(view.horizontalHeader()->sortIndicatorSection(), 1);
        QCOMPARE(view.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
        header(1);
        QCOMPARE(sort.at(1), (QVariantList{0, false}));
        header(3); // not sortable
        QCOMPARE(sort.count(), 2);
        // Name is still the sorted column, so a press on another one starts at ascending, and the
        // signal carries sort index 3, not column 2.
        header(2);
        QCOMPARE(sort.at(2), (QVariantList{3, true}));
        // The model itself never reorders.
        QCOMPARE(model.record(0).id, QStringLiteral("id0"));
    }

    void pagerMovesOnlyWhereItMay() {
        PagerBar pager({QStringLiteral("showing_customers"), QStringLiteral("page"), QStringLiteral("per_page")},
                       {10, 20, 50, 100});
        pager.resize(700, 50);
        pager.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pager));
        QSignalSpy prev(&pager, &PagerBar::prevRequested);
        QSignalSpy next(&pager, &PagerBar::nextRequested);
        QSignalSpy size(&pager, &PagerBar::rowsPerPageChanged);

        // Page index 0, ten rows a page, ten rows here, 23 in all. Indexes start at 0 but the
        // texts count from 1, giving rows 1 to 10 on page 1. With no page before this one, the
        // press on the previous button must emit nothing.
        pager.setState(PageWindow::of(0, 10, 10, 23), 0, 23, 10);
        QCOMPARE(pager.showingLabel()->text(),
                 trKey("showing_customers", {{"first", "1"}, {"last", "10"}, {"total", "23"}}));
        QCOMPARE(pager.pageChip()->text(), trKey("page", {{"page", "1"}}));
        clickAt(pager.prevButton());
        QCOMPARE(prev.count(), 0);
        clickAt(pager.nextButton());
        QCOMPARE(next.count(), 1);

        // The last page: index 2 with 3 rows ends at 20 + 3 = 23, the total. The next count
        // therefore stays at 1 and only the previous button works.
        pager.setState(PageWindow::of(2, 10, 3, 23), 2, 23, 10);
        clickAt(pager.nextButton());
        QCOMPARE(next.count(), 1);
        clickAt(pager.prevButton());
        QCOMPARE(prev.count(), 1);

        QCOMPARE(pager.sizeBox()->count(), 4);
        QCOMPARE(pager.sizeBox()->itemText(2), trKey("per_page", {{"count", "50"}}));
        // Emits the combo box's signal directly, without opening the list. Index 2 is the third
        // size, and the pager must pass on the 50 itself, not the index.
        pager.sizeBox()->activated(2); // the choice from the popup list
        QCOMPARE(size.count(), 1);
        QCOMPARE(size.at(0).at(0).toInt(), 50);
    }

    // A search needs three letters or an empty text; one or two letters start none.
    void searchWaitsForThePause_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("searches");
        QTest::newRow("three letters") << "abc" << 1;
        QTest::newRow("one letter") << "a" << 0;
        QTest::newRow("two letters") << "ab" << 0;
        // Blanks alone trim to an empty text: a search for everything.
        QTest::newRow("blanks") << "  " << 1;
        QTest::newRow("cleared") << "" << 1;
    }
    void searchWaitsForThePause() {
        QFETCH(QString, typed);
        QFETCH(int, searches);
        // Installed before the field is made. Pauses then end when the test calls fireAll(), so
        // nothing here waits in real time.
        ManualTimers* timers = ManualTimers::install();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* field = new DebouncedSearchField(QStringLiteral("tag"));
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (typed.isEmpty()) {
            // Clearing needs a text to clear. The search this starts is fired off before the spy
            // exists, so the spy counts only the one caused by clearing.
            field->setText(QStringLiteral("xyz"));
            timers->fireAll();
        }
        QSignalSpy spy(field, &DebouncedSearchField::searchRequested);
        clickAt(field);
        QTRY_VERIFY(field->hasFocus());
        if (typed.isEmpty()) {
            QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window.windowHandle(), Qt::Key_Backspace);
        } else {
            for (const QChar c : typed)
                QTest::keyClick(window.windowHandle(), c.toLatin1());
        }
        // The field keeps blanks as typed; trimming applies only to the text that is searched for.
        QCOMPARE(field->text(), typed);
        QCOMPARE(spy.count(), 0); // nothing before the pause
        if (searches) QCOMPARE(timers->activeWait(), 600ms);
        timers->fireAll();
        QCOMPARE(spy.count(), searches);
    }

    // Deleting the field must take its waiting search along, or the timer would fire for an object
    // that is gone.
    void aSearchDoesNotOutliveItsField() {
        ManualTimers* timers = ManualTimers::install();
        auto* field = new DebouncedSearchField(QStringLiteral("tag"));
        int fired = 0;
        connect(field, &DebouncedSearchField::searchRequested, this, [&] { ++fired; });
        field->setText(QStringLiteral("abcd"));
        field->setText(QStringLiteral("ab")); // one or two letters leave the waiting search alone
        // The search waiting for "abcd" is still the only one: "ab" neither cancelled it nor added
        // a second.
        QCOMPARE(timers->activeCount(), 1);
        delete field;
        // fireAll() returns how many timers it fired, so 0 shows that the timer itself went with
        // the field, not just that the signal stayed silent.
        QCOMPARE(timers->fireAll(), 0);
        QCOMPARE(fired, 0);
    }
};

QRD_TEST_MAIN(TestPagedTable)
#include "test_paged_table.moc"
