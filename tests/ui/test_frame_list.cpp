// The frame list driven as a person drives it, offscreen, against the local backend: the wire
// form of its loads, the connection check, sorting and paging, the row's and the details
// dialog's stock change (delta, 204, offline, refused, two desks), deletions (single, offline,
// the loaded page's selection), the barcode save, the CSV export, the details dialog and the
// entry page (checks, gender, decimal prices, edit, refusal, a double press).
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/look_check.h"
#include "support/app_fixture.h"
#include "support/inventory_paths.h"
#include "support/list_driving.h"
#include "support/manual_timers.h"
#include "support/recording_seams.h"
#include "support/request_log.h"
#include "support/screen_probes.h"
#include "support/signed_in.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/inventory/frames/frame_details_dialog.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/frames/frame_table.h"
#include "ui/inventory/frames/update_stock_dialog.h"
#include "ui/shell/navigator.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/details_parts.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A resolver that finds no address: the probe host does not resolve.
class NoResolver : public seams::HostResolver {
public:
    QCoro::Task<QStringList> lookup(const QString&) override { co_return QStringList{}; }
};

Json storedFrame(const QString& id) {
    return QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), kFramesPath + QLatin1Char('/') + id, std::nullopt, std::nullopt))
        .data;
}

} // namespace

class TestFrameList : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<SignedInBackend> fx;
    ManualTimers* timers = nullptr;
    FakeDialogs* dialogs = nullptr;
    std::unique_ptr<Navigator> nav;

    void add(Json record) {
        record["user_id"] = "u1";
        const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("POST"), kFramesPath, std::nullopt, record));
        QVERIFY2(r.status == 201, qPrintable(r.errorText));
    }
    // n frames, the newest last (f00 the oldest).
    void seed(int n) {
        for (int i = 0; i < n; ++i)
            add(Json{{"id", QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()},
                     {"brand", i % 2 ? "Ray-Ban" : "oakley"},
                     {"model_number", QStringLiteral("M%1").arg(i).toStdString()},
                     {"frame_type", i % 3 ? "Full Rim" : "Rim Less"},
                     {"stock_quantity", i},
                     {"min_stock_level", 2},
                     {"selling_price", 1000.5 + i},
                     {"created_at", QStringLiteral("2026-01-01T10:%1:00.000Z").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
    }
    // The list on a navigator, as the stock-control hub pushes it.
    FrameListScreen* open(QSize size = QSize(1366, 800)) {
        nav = std::make_unique<Navigator>();
        nav->resize(size);
        auto* screen = new FrameListScreen;
        nav->push(screen);
        nav->show();
        if (!QTest::qWaitForWindowExposed(nav.get())) return nullptr;
        if (!QTest::qWaitFor([screen] { return !screen->isLoading(); }, 10000)) return nullptr;
        return screen;
    }
    // Removes `count` (or adds with a negative count) in the open stock dialog.
    void answerStockDialog(int count) {
        UpdateStockDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<UpdateStockDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(d));
        if (count > 0) clickAt(d->removeButton());
        QVERIFY(uiinput::typeInto(d->quantityEdit(), QString::number(std::abs(count)), true));
        clickAt(d->confirmButton());
        QTRY_VERIFY(!topLevel<UpdateStockDialog>());
    }
    void confirm() {
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        clickAt(dialog->confirmButton());
    }
    void waitIdle(FrameListScreen& s) { QTRY_VERIFY(!s.isLoading()); }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(server.start());
    }
    void init() {
        if (!server.isRunning()) QVERIFY(server.start());
        fx = std::make_unique<SignedInBackend>(server, QStringLiteral("u1"));
        QVERIFY(fx->ready);
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u1"));
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
        timers = ManualTimers::install();
        auto d = std::make_unique<FakeDialogs>();
        dialogs = d.get();
        seams::setDialogs(std::move(d));
    }
    void cleanup() {
        nav.reset();
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    // The keys in order, each value form-encoded; frame_type only once a type is chosen; the
    // backend narrows and finds.
    void wireForm() {
        seed(6);
        add(Json::parse(R"({"id":"w1","brand":"Vogue","model_number":"rim less","color":"A+B/C","frame_type":"Half Rim",
            "created_at":"2026-01-01T11:00:00.000Z"})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        QCOMPARE(rawQueries(server, kFramesPath), QStringList{QStringLiteral("page=1&limit=10&q=&sortBy=date_added&sortDir=desc&user_id=u1")});
        QCOMPARE(s->total(), 7);
        QVERIFY(s->loader()->isLoading() == false);
        QCOMPARE(s->typeBox()->count(), 4); // All Types, Full Rim, Half Rim, Rim Less
        QCOMPARE(s->typeBox()->currentText(), trKey("all_types"));

        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("rim less")));
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 2);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=1&limit=10&q=rim+less&sortBy=date_added&sortDir=desc&user_id=u1"));
        waitIdle(*s);
        QCOMPARE(s->total(), 1);
        QCOMPARE(s->rows().front().id, QStringLiteral("w1"));

        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("a+b/c"), true));
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 3);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=1&limit=10&q=a%2Bb%2Fc&sortBy=date_added&sortDir=desc&user_id=u1"));
        waitIdle(*s);
        QCOMPARE(s->total(), 1);

        QVERIFY(uiinput::typeInto(s->searchField(), QStringLiteral("o"), true));
        QCOMPARE(timers->activeCount(), 0); // one character asks for nothing
        uiinput::keyClick(s->searchField(), Qt::Key_Backspace);
        QCOMPARE(timers->fireAll(), 1);
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 4);
        waitIdle(*s);
        pick(s->typeBox(), QStringLiteral("Rim Less"));
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 5);
        QCOMPARE(rawQueries(server, kFramesPath).last(),
                 QStringLiteral("page=1&limit=10&q=&sortBy=date_added&sortDir=desc&user_id=u1&frame_type=Rim+Less"));
        waitIdle(*s);
        QCOMPARE(s->total(), 2); // f00, f03
        for (const FrameModel& f : s->rows()) QCOMPARE(f.frameType, QStringLiteral("Rim Less"));
    }

    // Without a reported network nothing is requested and the rows stay; a delete still goes out.
    void noNetwork() {
        seed(3);
        FrameListScreen* s = open();
        QVERIFY(s);
        fx->connectivity->kinds = QStringList{QStringLiteral("none")};
        clickAt(s->refreshButton());
        QTRY_COMPARE(snackText(s), trKey("no_internet_connection"));
        waitIdle(*s);
        QCOMPARE(rawQueries(server, kFramesPath).size(), 1);
        QCOMPARE(s->rows().size(), std::size_t(3));
        QCOMPARE(s->total(), 3);

        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        confirm();
        // The snack bar already says so from the refresh: wait for the delete itself first.
        QTRY_COMPARE(requests(server, "DELETE", kFramesPath).size(), 1);
        QTRY_COMPARE(s->rows().size(), std::size_t(2));
        QTRY_COMPARE(snackText(s), trKey("no_internet_connection")); // the reload after it

        // The row's stock change asks first and sends nothing.
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(-1);
        QTRY_COMPARE(snackText(s), trKey("internet_req_stock"));
        QVERIFY(requests(server, "PATCH", kFramesPath).isEmpty());
    }

    // Sorting, paging and the page size against the wire; a page-size change keeps the sort.
    void sortAndPage() {
        seed(25);
        FrameListScreen* s = open();
        QVERIFY(s);
        pressHeader(s->table()->view(), 6); // selling price
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 2);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=1&limit=10&q=&sortBy=selling_price&sortDir=asc&user_id=u1"));
        waitIdle(*s);
        QCOMPARE(s->rows().front().id, QStringLiteral("f00"));
        pressHeader(s->table()->view(), 6);
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 3);
        QVERIFY(rawQueries(server, kFramesPath).last().contains(QStringLiteral("sortBy=selling_price&sortDir=desc")));
        waitIdle(*s);
        QCOMPARE(s->rows().front().id, QStringLiteral("f24"));
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 4);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=2&limit=10&q=&sortBy=selling_price&sortDir=desc&user_id=u1"));
        waitIdle(*s);
        QCOMPARE(s->state().page, 2);
        QCOMPARE(s->table()->pager()->showingLabel()->text(),
                 trKey("showing_pagination", {{"first", "11"}, {"last", "20"}, {"total", "25"}}));
        // The date-added and actions headers do not sort.
        pressHeader(s->table()->view(), 8);
        QTest::qWait(50);
        QCOMPARE(rawQueries(server, kFramesPath).size(), 4);
        QComboBox* size = s->table()->pager()->findChild<QComboBox*>();
        QVERIFY(size);
        pick(size, QStringLiteral("20"));
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 5);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=1&limit=20&q=&sortBy=selling_price&sortDir=desc&user_id=u1"));
        waitIdle(*s);
        QCOMPARE(s->rows().size(), std::size_t(20));
        clickAt(s->refreshButton());
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 6);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=1&limit=20&q=&sortBy=date_added&sortDir=desc&user_id=u1"));
    }

    // Superseded answers are dropped: a slow load that ends after a newer one changes nothing.
    void newestLoadWins() {
        seed(12);
        FrameListScreen* s = open();
        QVERIFY(s);
        QVERIFY(server.fault(QStringLiteral("GET"), kFramesPath, 0, 700, false, 1));
        clickAt(s->table()->pager()->nextButton()); // slow
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 2);
        clickAt(s->refreshButton()); // fast, page 1
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 3);
        QTRY_VERIFY(!s->isLoading());
        QTest::qWait(900);
        QCOMPARE(s->state().page, 1);
        QCOMPARE(s->rows().size(), std::size_t(10));
    }

    // Ids ticked on pages 1 and 2; the bulk delete on page 2 removes only page 2's, and the whole
    // selection is emptied.
    void bulkDeleteTakesTheLoadedPage() {
        seed(12);
        FrameListScreen* s = open();
        QVERIFY(s);
        const QString onFirst = s->rows().front().id;
        tick(s->table()->view(), 0);
        clickAt(s->table()->pager()->nextButton());
        QTRY_COMPARE(s->state().page, 2);
        waitIdle(*s);
        const QString a = s->rows().at(0).id;
        const QString b = s->rows().at(1).id;
        tick(s->table()->view(), 1);
        tick(s->table()->view(), 0);
        QCOMPARE(s->selectedIds().size(), 3);
        QCOMPARE(s->selectionLabel()->text(), trKey("frames_selected_badge", {{"count", "3"}}));
        clickAt(s->deleteSelectedButton());
        ConfirmDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = topLevel<ConfirmDialog>()));
        QCOMPARE(dialog->messageText(), trKey("delete_selected_confirm", {{"count", "2"}}));
        clickAt(dialog->confirmButton());
        QTRY_COMPARE(snackText(s), trKey("deleted_multiple_success", {{"count", "2"}}));
        const QList<Json> deletes = requests(server, "DELETE", kFramesPath);
        QCOMPARE(deletes.size(), 2);
        QCOMPARE(json::text(deletes[0], "path"), kFramesPath + QLatin1Char('/') + a); // row order
        QCOMPARE(json::text(deletes[1], "path"), kFramesPath + QLatin1Char('/') + b);
        QVERIFY(s->selectedIds().isEmpty());
        waitIdle(*s);
        QCOMPARE(s->total(), 10);
        QVERIFY(!storedFrame(onFirst).is_null());
        QCOMPARE(json::text(storedFrame(onFirst), "id"), onFirst);
    }

    // Offline single delete: the row stays and the user is told it needs a connection.
    void offlineDeleteKeepsTheRow() {
        seed(2);
        FrameListScreen* s = open();
        QVERIFY(s);
        const QString id = s->rows().front().id;
        QVERIFY(server.fault(QStringLiteral("DELETE"), kFramesPath + QLatin1Char('/') + id, 0, 0, true));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        confirm();
        QTRY_COMPARE(snackText(s), trKey("delete_needs_connection"));
        QCOMPARE(s->rows().size(), std::size_t(2));
        server.control("DELETE", QStringLiteral("faults"));
        clickAction(s->table()->view(), 0, QStringLiteral("delete"));
        confirm();
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 2); // the current page again
        waitIdle(*s);
        QCOMPARE(s->rows().size(), std::size_t(1));
        QCOMPARE(SyncService::getQueueLength(), 0);
    }

    // The row's change: the body holds stock_quantity and delta; the row takes the answer.
    void rowStockChange() {
        add(Json::parse(R"({"id":"s1","brand":"Ray-Ban","model_number":"RB1","stock_quantity":5,"min_stock_level":0})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(5);
        QTRY_COMPARE(snackText(s), trKey("stock_update_success", {{"direction", trKey("decreased")}, {"count", "5"}}));
        const QList<Json> patches = requests(server, "PATCH", kFramesPath);
        QCOMPARE(patches.size(), 1);
        QCOMPARE(json::text(patches[0], "path"), kFramesPath + QStringLiteral("/s1/stock"));
        QCOMPARE(patches[0]["body"].dump(), std::string(R"({"stock_quantity":0,"delta":-5})"));
        QCOMPARE(s->rows().front().stockQuantity, 0);
        QCOMPARE(rawQueries(server, kFramesPath).size(), 1); // nothing reloaded

        // A 204 is a success too; the row takes the new stock.
        QVERIFY(server.fault(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/s1/stock"), 204, 0, false, 1));
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(-4);
        QTRY_COMPARE(snackText(s), trKey("stock_update_success", {{"direction", trKey("increased")}, {"count", "4"}}));
        QCOMPARE(s->rows().front().stockQuantity, 4);

        // No answer: the REST client queues it; orange, not a success.
        QVERIFY(server.fault(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/s1/stock"), 0, 0, true));
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(-1);
        QTRY_COMPARE(snackText(s), trKey("stock_change_queued"));
        QCOMPARE(snackColour(s), QStringLiteral("#ef6c00"));
        QCOMPARE(SyncService::getQueueLength(), 1);
        QCOMPARE(s->rows().front().stockQuantity, 4);
    }

    void refusedRowStockChange() {
        add(Json::parse(R"({"id":"s2","brand":"Ray-Ban","model_number":"RB1","stock_quantity":5})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        QCOMPARE(QCoro::waitFor(ApiService::instance().send(QStringLiteral("DELETE"), kFramesPath + QStringLiteral("/s2"), std::nullopt,
                                                            std::nullopt))
                     .status,
                 200);
        clickAction(s->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(-1);
        QTRY_COMPARE(snackText(s), trKey("stock_update_failed", {{"error", "Frame not found"}}));
        QCOMPARE(SyncService::getQueueLength(), 0);
    }

    // Two desks from stale rows of 10: +5 and -3 both count.
    void twoDesksBothCount() {
        add(Json::parse(R"({"id":"d1","brand":"Ray-Ban","model_number":"RB1","stock_quantity":10})"));
        FrameListScreen* a = open();
        QVERIFY(a);
        auto first = std::move(nav);
        FrameListScreen* b = open();
        QVERIFY(b);
        clickAction(a->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(-5);
        QTRY_COMPARE(a->rows().front().stockQuantity, 15);
        QCOMPARE(b->rows().front().stockQuantity, 10);
        clickAction(b->table()->view(), 0, QStringLiteral("stock"));
        answerStockDialog(3);
        QTRY_COMPARE(b->rows().front().stockQuantity, 12);
        QCOMPARE(json::wholeNumber(storedFrame(QStringLiteral("d1")), "stock_quantity"), 12);
    }

    // The details dialog: its texts, the low-stock rule, and its stock change (with a failing
    // host lookup orange, a 204 green and reloading page 1).
    void detailsDialog() {
        add(Json::parse(R"({"id":"v1","brand":"","model_number":"X1","frame_type":"","shape":"","gender":"Male","color":"Black",
            "purchase_price":1500,"selling_price":2000.5,"stock_quantity":3,"min_stock_level":5,"total_sold":4,
            "total_revenue":8000,"supplier_name":"Vision","supplier_contact":"0300","description":"",
            "created_at":"2024-03-05T10:00:00.000Z","updated_at":"2024-04-06T10:00:00.000Z"})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        clickAction(s->table()->view(), 0, QStringLiteral("view"));
        FrameDetailsDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<FrameDetailsDialog>()));
        QVERIFY(!d->isCompact());
        QCOMPARE(d->badge()->text(), QStringLiteral("F"));
        QCOMPARE(d->chips().size(), 2); // "—" and the gender
        QCOMPARE(d->chips().at(0)->text(), QStringLiteral("—"));
        QCOMPARE(static_cast<details::ValueLabel*>(d->grid()->valueLabel(1, 0))->fullText(), QStringLiteral(" 1500.00"));
        QCOMPARE(static_cast<details::ValueLabel*>(d->grid()->valueLabel(2, 0))->fullText(),
                 trKey("low_stock_badge", {{"count", "3"}}));
        QCOMPARE(d->noticeText()->text(), trKey("low_stock_warning"));
        QVERIFY(!d->descriptionLabel());
        QVERIFY(d->addedTag()->text().remove(QChar(0x2068)).remove(QChar(0x2069)).endsWith(QStringLiteral("5/3/2024")));
        QVERIFY(d->updatedTag()->text().remove(QChar(0x2068)).remove(QChar(0x2069)).endsWith(QStringLiteral("6/4/2024")));

        seams::setResolver(std::make_unique<NoResolver>());
        clickAt(d->quantityButton());
        answerStockDialog(-1);
        QTRY_COMPARE(snackText(s), trKey("internet_req_stock"));
        QCOMPARE(snackColour(s), QStringLiteral("#ef6c00"));
        QVERIFY(requests(server, "PATCH", kFramesPath).isEmpty());

        seams::setResolver(nullptr);
        clickAction(s->table()->view(), 0, QStringLiteral("view"));
        QTRY_VERIFY((d = topLevel<FrameDetailsDialog>()));
        QVERIFY(server.fault(QStringLiteral("PATCH"), kFramesPath + QStringLiteral("/v1/stock"), 204, 0, false, 1));
        clickAt(d->quantityButton());
        answerStockDialog(-2);
        QTRY_COMPARE(snackText(s), trKey("stock_update_success", {{"direction", trKey("increased")}, {"count", "2"}}));
        QCOMPARE(snackColour(s), QStringLiteral("#1b5e20"));
        // onUpdated: page 1 again. (Qt may send that GET twice: the stand-in's faked 204 leaves
        // its connection unusable, and a GET is repeated on a fresh one.)
        QTRY_VERIFY(rawQueries(server, kFramesPath).size() >= 2);
        QCOMPARE(rawQueries(server, kFramesPath).last(), QStringLiteral("page=1&limit=10&q=&sortBy=date_added&sortDir=desc&user_id=u1"));
        QCOMPARE(requests(server, "PATCH", kFramesPath).first()["body"].dump(), std::string(R"({"stock_quantity":5,"delta":2})"));
    }

    void compactRule_data() {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("compact");
        QTest::newRow("1000x650") << QSize(1000, 650) << true;
        QTest::newRow("780x900") << QSize(780, 900) << true;
        QTest::newRow("800x700") << QSize(800, 700) << false;
        QTest::newRow("1366x800") << QSize(1366, 800) << false;
    }
    void compactRule() {
        QFETCH(QSize, window);
        QFETCH(bool, compact);
        QCOMPARE(FrameDetailsDialog::isCompactFor(window), compact);
        FrameModel f = FrameModel::empty();
        f.description = QStringLiteral("Spring hinges");
        QWidget host;
        host.resize(window);
        FrameDetailsDialog d(f, compact, &host, {});
        QVERIFY(d.maximumWidth() <= (compact ? 420 : 700));
        QVERIFY(d.descriptionLabel());
        QCOMPARE(d.noticeText()->text(), trKey("frame_detail_tip"));
    }

    void barcodeSave() {
        add(Json::parse(R"({"id":"b1","brand":"Ray-Ban","model_number":"RB1","stock_quantity":1})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        auto task = FrameService::saveBarcode(QStringLiteral("b1"), QStringLiteral("C0DE"));
        QCOMPARE(QCoro::waitFor(std::move(task)).outcome, BarcodeSaveResult::Outcome::Saved);
        QCOMPARE(requests(server, "PUT", kFramesPath).last()["body"].dump(), std::string(R"({"barcode":"C0DE"})"));
        QVERIFY(server.fault(QStringLiteral("PUT"), kFramesPath + QStringLiteral("/b1"), 400, 0, false, 1));
        auto refused = FrameService::saveBarcode(QStringLiteral("b1"), QStringLiteral("X"));
        QCOMPARE(QCoro::waitFor(std::move(refused)).outcome, BarcodeSaveResult::Outcome::Refused);
    }

    void exportAndModel() {
        Json e = Json::parse(R"({"id":"e1","model_number":"M, 1","selling_price":1500,"stock_quantity":2,
            "created_at":"2024-03-05T10:00:00.000Z","barcode":"B"})");
        e["brand"] = "Ray \"Ban\"";
        add(e);
        FrameListScreen* s = open();
        QVERIFY(s);
        QAbstractItemModelTester tester(s->table()->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        dialogs->answer = QDir(fx->dir()).filePath(QStringLiteral("frames.csv"));
        clickAt(s->exportButton());
        QTRY_COMPARE(snackText(s), trKey("export_success", {{"path", dialogs->answer}}));
        QCOMPARE(dialogs->suggested, QStringLiteral("frames_inventory.csv"));
        QFile f(dialogs->answer);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[1], QStringLiteral("\"Ray \"\"Ban\"\"\",\"M, 1\",,,,1500.0,2,2024-03-05 ,B"));
        QCOMPARE(s->table()->model()->index(0, 8).data().toString(), QStringLiteral("2024-03-05 "));
        clickAt(s->refreshButton());
        waitIdle(*s);
    }

    // The entry page: checks, gender, a decimal price, the POST under the form's UUID.
    void addFrame() {
        FrameListScreen* s = open();
        QVERIFY(s);
        clickAt(s->addButton());
        AddFrameScreen* page = nullptr;
        QTRY_VERIFY((page = nav->findChild<AddFrameScreen*>()));
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        FrameForm* form = page->form();
        QCOMPARE(form->genderBox()->currentData().toString(), QStringLiteral("Unisex"));
        clickAt(form->saveButton());
        QTRY_COMPARE(form->fieldError(QStringLiteral("brand")), trKey("required_field_error"));
        QCOMPARE(form->fieldError(QStringLiteral("stock")), trKey("required_field_error"));
        QVERIFY(form->fieldError(QStringLiteral("minStock")).isEmpty());
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("brand")), QStringLiteral("Ray-Ban")));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("model")), QStringLiteral("RB 1")));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("size")), QStringLiteral("52a-18/140")));
        QCOMPARE(form->field(QStringLiteral("size"))->text(), QStringLiteral("52-18/140"));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("purchase")), QStringLiteral("1500.7.5")));
        QCOMPARE(form->field(QStringLiteral("purchase"))->text(), QStringLiteral("1500.75"));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("selling")), QStringLiteral("1500")));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("stock")), QStringLiteral("4")));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("color")), QStringLiteral("black")));
        QCOMPARE(form->colorBox()->currentIndex(), -1);
        pick(form->colorBox(), QStringLiteral("Black"));
        QCOMPARE(form->field(QStringLiteral("color"))->text(), QStringLiteral("Black"));
        clickAt(form->saveButton());
        QTRY_COMPARE(snackText(form), trKey("price_comparison_error"));
        QVERIFY(requests(server, "POST", kFramesPath).isEmpty());
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("selling")), QStringLiteral("1500.75"), true));
        // Two presses: one frame.
        clickAt(form->saveButton());
        QVERIFY(!form->saveButton()->isEnabled() || !nav->findChild<AddFrameScreen*>());
        QTRY_VERIFY(!nav->findChild<AddFrameScreen*>());
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 2); // page 1 after the add
        const QList<Json> posts = requests(server, "POST", kFramesPath);
        QCOMPARE(posts.size(), 1);
        const Json body = posts[0]["body"];
        QCOMPARE(body["gender"], Json("Unisex"));
        QCOMPARE(body["purchase_price"], Json(1500.75));
        QCOMPARE(body["selling_price"], Json(1500.75));
        QCOMPARE(body["color"], Json("Black"));
        QCOMPARE(body["barcode"], Json(""));
        QCOMPARE(body["min_stock_level"], Json(0));
        QCOMPARE(QUuid::fromString(json::text(body, "id")).version(), QUuid::Random);
        waitIdle(*s);
        QCOMPARE(s->rows().front().purchasePrice, 1500.75);
    }

    // An edit keeps id, barcode, totals and date added, shows "Unisex" for a "Kids" frame and PUTs
    // the frame's own path.
    void editFrame() {
        add(Json::parse(R"({"id":"k 1","brand":"Kido","model_number":"K1","gender":"Kids","purchase_price":1500.75,
            "selling_price":2000,"stock_quantity":3,"barcode":"BK","total_sold":6,"total_revenue":12000.5,
            "created_at":"2024-03-05T10:00:00.000Z"})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        clickAction(s->table()->view(), 0, QStringLiteral("edit"));
        AddFrameScreen* page = nullptr;
        QTRY_VERIFY((page = nav->findChild<AddFrameScreen*>()));
        FrameForm* form = page->form();
        QCOMPARE(page->titleLabel()->text(), trKey("edit_frame_details"));
        QCOMPARE(form->genderBox()->currentData().toString(), QStringLiteral("Unisex"));
        QCOMPARE(form->field(QStringLiteral("purchase"))->text(), QStringLiteral("1500.75"));
        // Refused: red, nothing queued, the page stays with what was typed.
        QVERIFY(server.fault(QStringLiteral("PUT"), kFramesPath + QStringLiteral("/k 1"), 400, 0, false, 1));
        QVERIFY(uiinput::typeInto(form->field(QStringLiteral("model")), QStringLiteral("K2"), true));
        clickAt(form->saveButton());
        QTRY_VERIFY(snackText(form).startsWith(trKey("server_error_msg", {{"error", ""}})));
        QCOMPARE(snackColour(form), QStringLiteral("#c62828"));
        QCOMPARE(SyncService::getQueueLength(), 0);
        QVERIFY(nav->findChild<AddFrameScreen*>());
        QCOMPARE(form->field(QStringLiteral("model"))->text(), QStringLiteral("K2"));
        QTRY_VERIFY(form->saveButton()->isEnabled());
        clickAt(form->saveButton());
        QTRY_COMPARE(snackText(s), trKey("frame_updated_cloud_success"));
        const Json put = requests(server, "PUT", kFramesPath).last();
        QCOMPARE(json::text(put, "target"), kFramesPath + QStringLiteral("/k%201")); // the id percent-encoded
        const Json body = put["body"];
        QCOMPARE(body["id"], Json("k 1"));
        QCOMPARE(body["barcode"], Json("BK"));
        QCOMPARE(body["total_sold"], Json(6));
        QCOMPARE(body["total_revenue"], Json(12000.5));
        QCOMPARE(body["gender"], Json("Unisex"));
        QCOMPARE(body["purchase_price"], Json(1500.75));
        QVERIFY(json::text(body, "created_at").startsWith(QStringLiteral("2024-03-05T10:00:00")));
        QTRY_COMPARE(rawQueries(server, kFramesPath).size(), 2);
        waitIdle(*s);
        QCOMPARE(s->rows().front().modelNumber, QStringLiteral("K2"));
        QCOMPARE(s->rows().front().purchasePrice, 1500.75);
    }

    // Offline the new frame is kept in the write queue (orange) and the page closes.
    void offlineAddIsQueued() {
        FrameListScreen* s = open();
        QVERIFY(s);
        auto* page = new AddFrameScreen;
        nav->push(page);
        FrameForm* form = page->form();
        QVERIFY(QTest::qWaitForWindowExposed(nav.get()));
        fx->connectivity->kinds = QStringList{QStringLiteral("none")};
        for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
                 {"brand", "B"}, {"model", "M"}, {"purchase", "10"}, {"selling", "12"}, {"stock", "1"}})
            QVERIFY(uiinput::typeInto(form->field(QString::fromLatin1(name)), QString::fromLatin1(text)));
        clickAt(form->saveButton());
        QTRY_VERIFY(!nav->findChild<AddFrameScreen*>());
        QTRY_COMPARE(snackText(s), trKey("saved_offline_success"));
        QCOMPARE(snackColour(s), QStringLiteral("#ef6c00"));
        QCOMPARE(SyncService::getQueueLength(), 1);
    }

    // The screens as a shop owner sees them, in English and Arabic; the pictures go to
    // QRD_SCREENSHOT_DIR when it is set.
    void drawsInEnglishAndArabic_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void drawsInEnglishAndArabic() {
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        seed(4);
        add(Json::parse(R"({"id":"z1","brand":"Tom Ford Eyewear International","model_number":"FT5634-B with spring hinges",
            "color":"Shiny Dark Havana","size":"52-18/140","frame_type":"Full Rim","shape":"Square","gender":"Male",
            "purchase_price":15000,"selling_price":24999.5,"stock_quantity":2,"min_stock_level":3,"total_sold":11,
            "total_revenue":274994.5,"supplier_name":"Vision Traders","supplier_contact":"0300 1234567",
            "description":"Acetate front, metal temples.","created_at":"2024-03-05T10:00:00.000Z"})"));
        FrameListScreen* s = open();
        QVERIFY(s);
        tick(s->table()->view(), 1);
        QCOMPARE(s->titleLabel()->text(), trKey("frame_inventory"));
        // Figures, signs and the badges' counts read as written.
        const QStringList faults = look::figuresOutOfOrder(s);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        const QString dir = qEnvironmentVariable("QRD_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QVERIFY(nav->grab().save(QDir(dir).filePath(QStringLiteral("frame_list_%1.png").arg(language))));
            clickAction(s->table()->view(), 4, QStringLiteral("view"));
            FrameDetailsDialog* d = nullptr;
            QTRY_VERIFY((d = topLevel<FrameDetailsDialog>()));
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->grab().save(QDir(dir).filePath(QStringLiteral("frame_details_%1.png").arg(language))));
            d->reject();
            clickAction(s->table()->view(), 4, QStringLiteral("edit"));
            AddFrameScreen* page = nullptr;
            QTRY_VERIFY((page = nav->findChild<AddFrameScreen*>()));
            QTest::qWait(100);
            QVERIFY(nav->grab().save(QDir(dir).filePath(QStringLiteral("frame_form_%1.png").arg(language))));
            clickAt(page->form()->saveButton());
            QTRY_VERIFY(!nav->findChild<AddFrameScreen*>());
            nav->resize(1000, 650);
            waitIdle(*s);
            // The picture of the compact dialog (the click paths are tested above).
            d = FrameDetailsDialog::viewFrame(s, s->rows().back(), {});
            QVERIFY(d->isCompact());
            QVERIFY(QTest::qWaitForWindowExposed(d));
            QVERIFY(d->grab().save(QDir(dir).filePath(QStringLiteral("frame_details_compact_%1.png").arg(language))));
            d->reject();
        }
        Localization::instance().setLanguage(QStringLiteral("en"));
    }
};

QRD_TEST_MAIN(TestFrameList)
#include "test_frame_list.moc"
