// The four stock quantity dialogs, opened over a window and answered as a person would.
#include "core/localization.h"
#include "support/app_fixture.h"
#include "support/look_check.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "ui/inventory/contact_lens/update_contact_lens_stock_dialog.h"
#include "ui/inventory/frames/frame_details_dialog.h"
#include "ui/inventory/frames/update_stock_dialog.h"
#include "ui/inventory/lens/update_lens_stock_dialog.h"
#include "ui/inventory/products/product_update_stock_dialog.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>
#include <type_traits>

// Each caller waits for the class of its own dialog.
static_assert(!std::is_same_v<lensstock::StockUpdateResult, framestock::StockUpdateResult>);

namespace {

// The click goes to the native window at the point where the middle of the widget lies, and Qt
// decides who receives it. Something lying over the button would get the click, as it would for a
// person. The widget must be on screen, since otherwise there may be no window handle.
void pressOn(QWidget* target) {
    QVERIFY(target && target->isVisible());
    QWidget* window = target->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, target->mapTo(window, target->rect().center()));
}

// For a click that is meant for a place rather than a widget; `pos` counts from the top left
// corner of the window.
void pressAt(QWidget* window, QPoint pos) { QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, pos); }

// Selects and deletes the old text and types the new one key by key. The last line demands that
// every character arrived, so `-3`, `2.5` and `many` must be accepted by the field and refused
// only on confirming. Characters go through toLatin1, which limits `text` to Latin-1.
void replaceDialogText(QLineEdit* edit, const QString& text) {
    pressOn(edit);
    QTRY_VERIFY(edit->hasFocus());
    QWindow* w = edit->window()->windowHandle();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w, Qt::Key_Delete);
    for (QChar c : text) QTest::keyClick(w, c.toLatin1());
    QCOMPARE(edit->text(), text);
}

// Builds the lens by way of its JSON reader, as stored data would. A null brand leaves the member
// out altogether, which itemLines uses.
LensModel lensWithStock(qint64 stock, const char* brand = "Zeiss") {
    Json j = Json::parse(R"({"id":"L1","type":"Progressive","quantity":0})");
    j["quantity"] = stock;
    if (brand) j["brand"] = brand;
    return LensModel::fromJson(j);
}

} // namespace

// The tests share one pattern: ask() is started in a coroutine over a plain window, the dialog is
// found among the top-level widgets, pressed and typed into, and its answer is read once the
// coroutine has ended. A positive `delta` adds stock, a negative one removes it, and no result
// means the dialog was left without an answer.
class TestStockDialogs : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // Parent of the dialogs under test. It is released before `fx`, in cleanup() and by the order
    // of the members alike.
    std::unique_ptr<QWidget> window;

    // Opens the lens dialog and keeps what it answers.
    struct Asked {
        // Needed beside `result`, which is empty both while the dialog is open and after it was
        // cancelled.
        bool done = false;
        std::optional<lensstock::StockUpdateResult> result;
    };
    // Returns while the dialog is still open; the coroutine fills in the answer later. What it
    // needs is passed as parameters, which are kept in the coroutine's frame. Captures would live
    // in the lambda object, and that is gone at the end of the statement. The shared pointer keeps
    // `Asked` alive even if the test leaves early.
    std::shared_ptr<Asked> askLens(const LensModel& lens) {
        auto asked = std::make_shared<Asked>();
        [](std::shared_ptr<Asked> a, LensModel l, QWidget* parent) -> QCoro::Task<> {
            auto t = UpdateLensStockDialog::ask(l, parent);
            a->result = co_await std::move(t);
            a->done = true;
        }(asked, lens, window.get());
        return asked;
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QString error;
        QVERIFY2(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"), &error), qPrintable(error));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        window = std::make_unique<QWidget>();
        // Large enough to leave the point (5, 5) beside the dialog's card, where the `outside` row
        // clicks.
        window->resize(900, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        // A dialog left open by a failed test is a child of the window and goes with it, while the
        // fixture still exists.
        window.reset();
        fx.reset();
    }

    void confirmingAtOnceAddsOne() {
        auto asked = askLens(lensWithStock(2));
        StockQuantityDialog* d = nullptr;
        // The dialog may appear only after events have run, so the search is repeated and `d` is
        // set again on each try.
        QTRY_VERIFY((d = topLevel<StockQuantityDialog>()) != nullptr);
        QCOMPARE(d->quantityEdit()->text(), QStringLiteral("1"));
        QCOMPARE(d->itemLine()->text(), QStringLiteral("Zeiss Progressive"));
        QCOMPARE(d->confirmButton()->text(), trKey("add_stock_btn"));
        // Nothing is chosen or typed before: the field starts at 1 and the direction at adding,
        // which gives a `delta` of 1.
        pressOn(d->confirmButton());
        QTRY_VERIFY(asked->done);
        QVERIFY(asked->result);
        QCOMPARE(asked->result->delta, qint64(1));
    }

    void answers_data() {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("delta"); // 0: refused, the dialog stays open
        QTest::addColumn<QString>("message");
        // The rows hold message keys; answers() turns them into text, so the table does not depend
        // on the language.
        const QString invalid = QStringLiteral("enter_valid_qty_error");
        QTest::newRow("empty") << qint64(5) << false << "" << qint64(0) << invalid;
        QTest::newRow("zero") << qint64(5) << true << "0" << qint64(0) << invalid;
        QTest::newRow("minus three") << qint64(5) << false << "-3" << qint64(0) << invalid;
        QTest::newRow("two and a half") << qint64(5) << true << "2.5" << qint64(0) << invalid;
        QTest::newRow("a word") << qint64(5) << false << "many" << qint64(0) << invalid;
        // One more than the largest qint64, 9223372036854775807. It must be refused as invalid and
        // not wrap round to a negative number.
        QTest::newRow("2^63") << qint64(5) << false << "9223372036854775808" << qint64(0) << invalid;
        // Taking away exactly what is there is allowed: 5 of 5 gives -5. The next row asks for 6
        // of 5 and is refused.
        QTest::newRow("remove all") << qint64(5) << true << "5" << qint64(-5) << "";
        QTest::newRow("remove too many") << qint64(5) << true << "6" << qint64(0) << "insufficient_stock_error";
        QTest::newRow("large add") << qint64(2) << false << "100000" << qint64(100000) << "";
    }
    void answers() {
        QFETCH(qint64, stock);
        QFETCH(bool, remove);
        QFETCH(QString, text);
        QFETCH(qint64, delta);
        QFETCH(QString, message);
        auto asked = askLens(lensWithStock(stock));
        StockQuantityDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<StockQuantityDialog>()) != nullptr);
        // Adding is the starting direction, so a press is needed only for removals.
        if (remove) pressOn(d->removeButton());
        replaceDialogText(d->quantityEdit(), text);
        pressOn(d->confirmButton());
        // Zero can stand for a refusal because no accepted quantity gives it: the dialog turns
        // down 0 itself.
        if (delta != 0) {
            QTRY_VERIFY(asked->done);
            QCOMPARE(asked->result->delta, delta);
            return;
        }
        // The message about too little stock names the amount on hand, so it alone needs the
        // figure filled in.
        const QString expected = message == "insufficient_stock_error"
                                     ? trKey("insufficient_stock_error", {{"stock", QString::number(stock)}})
                                     : trKey(message);
        // Said under the field, where no snack bar covers the buttons.
        QTRY_COMPARE(d->errorLine()->text(), expected);
        QVERIFY(d->errorLine()->isVisible());
        QCOMPARE(snackText(d), QString());
        QVERIFY(d->isVisible());
        QCOMPARE(d->quantityEdit()->text(), text); // left as typed
        QVERIFY(!asked->done);
        // The refusal left the dialog waiting. Cancelling ends it, and the refused quantity must
        // not come out as a result.
        pressOn(d->cancelButton());
        QTRY_VERIFY(asked->done);
        QVERIFY(!asked->result);
    }

    // A stock that fell below zero reads sign first, also in a sentence of a language read from
    // the right: "المخزون الحالي: -1" in the quantity dialog, "منخفض: -1" in a frame's details.
    void aStockBelowZeroReadsSignFirst_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
        QTest::newRow("Urdu") << "ur";
    }
    void aStockBelowZeroReadsSignFirst() {
        QFETCH(QString, language);
        // Language and layout direction are set one by one, and before the dialog is built, so
        // that it is laid out for them from the start.
        Localization::instance().setLanguage(language);
        QApplication::setLayoutDirection(language == QLatin1String("en") ? Qt::LeftToRight : Qt::RightToLeft);
        auto asked = askLens(lensWithStock(-1));
        StockQuantityDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<StockQuantityDialog>()) != nullptr);
        QStringList faults = look::figuresOutOfOrder(d);
        // Asking for at least one label keeps the check honest: a dialog without labels would have
        // no figures out of order either.
        QVERIFY2(d->findChild<QLabel*>() && faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        d->reject();
        QTRY_VERIFY(asked->done);

        // The same -1 seen in another place: the frame is below its minimum of 3, so the details
        // speak of low stock.
        const FrameModel frame = FrameModel::fromJson(
            Json::parse(R"({"id":"F1","brand":"Acme","model_number":"A12","stock_quantity":-1,"min_stock_level":3})"));
        FrameDetailsDialog details(frame, false, window.get(), [] {});
        details.show();
        QVERIFY(QTest::qWaitForWindowExposed(&details));
        faults = look::figuresOutOfOrder(&details);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // Both settings belong to the whole application and would otherwise carry over into the
        // next row or test.
        Localization::instance().setLanguage(QStringLiteral("en"));
        QApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void typedQuantitySurvivesDirectionChanges() {
        // With 9 in stock, 7 is a valid quantity in either direction, so no refusal gets in the
        // way of the switching.
        auto asked = askLens(lensWithStock(9));
        StockQuantityDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<StockQuantityDialog>()) != nullptr);
        replaceDialogText(d->quantityEdit(), "7");
        pressOn(d->removeButton());
        QCOMPARE(d->tipLine()->text(), trKey("removing_tip_desc"));
        QCOMPARE(d->confirmButton()->text(), trKey("remove_stock_btn"));
        pressOn(d->removeButton()); // the chosen one stays chosen
        QVERIFY(d->removeButton()->isChecked());
        pressOn(d->addButton());
        QVERIFY(d->addButton()->isChecked() && !d->removeButton()->isChecked());
        QCOMPARE(d->quantityEdit()->text(), QStringLiteral("7"));
        pressOn(d->confirmButton());
        QTRY_VERIFY(asked->done);
        // The sign follows the direction chosen last: +7, although removal had been selected in
        // between.
        QCOMPARE(asked->result->delta, qint64(7));
    }

    void everyOtherWayOutAnswersNothing_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("close") << "close";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("outside") << "outside";
    }
    void everyOtherWayOutAnswersNothing() {
        QFETCH(QString, way);
        auto asked = askLens(lensWithStock(3));
        StockQuantityDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<StockQuantityDialog>()) != nullptr);
        // A valid quantity is typed first, so an empty result shows that the way out decides and
        // not a missing number.
        replaceDialogText(d->quantityEdit(), "2");
        if (way == "close") pressOn(d->closeButton());
        else if (way == "cancel") pressOn(d->cancelButton());
        else pressAt(window.get(), QPoint(5, 5)); // the dimmed window beside the card
        QTRY_VERIFY(asked->done);
        QVERIFY(!asked->result);
    }

    void itemLines() {
        // Without a brand the space between brand and type stays, hence the leading blank.
        QCOMPARE(UpdateLensStockDialog::itemLineOf(lensWithStock(1, nullptr)), QStringLiteral(" Progressive"));
        // This item has no `lens_type`; its line then says `Lens` where the second item shows
        // `Daily`.
        ContactLensItemCL cl = ContactLensItemCL::fromJson(Json::parse(R"({"brand":"Acuvue","quantity":4})"));
        QCOMPARE(UpdateContactLensStockDialog::itemLineOf(cl), QStringLiteral("Acuvue • Lens"));
        cl = ContactLensItemCL::fromJson(Json::parse(R"({"brand":"Acuvue","lens_type":"Daily","quantity":4})"));
        QCOMPARE(UpdateContactLensStockDialog::itemLineOf(cl), QStringLiteral("Acuvue • Daily"));
        const FrameModel frame = FrameModel::fromJson(Json::parse(R"({"brand":"Ray-Ban","model_number":"RB1","stock_quantity":3})"));
        QCOMPARE(UpdateStockDialog::itemLineOf(frame), QStringLiteral("Ray-Ban RB1"));
        const ProductItem product = ProductItem::fromJson(Json::parse(R"({"name":"Cleaner","quantity":6})"));
        QCOMPARE(ProductUpdateStockDialog::itemLineOf(product), QStringLiteral("Cleaner"));
    }

    void eachMemberComparesItsOwnStock() {
        // The frame dialog reads stock_quantity; removing all of it is allowed, one more is not.
        const FrameModel frame = FrameModel::fromJson(Json::parse(R"({"brand":"Ray-Ban","model_number":"RB1","stock_quantity":3})"));
        // The coroutine writes into these two locals through pointers, so the test has to wait for
        // `done` before it returns.
        bool done = false;
        std::optional<framestock::StockUpdateResult> result;
        // The frame is taken by value, so the coroutine has its own copy for as long as the dialog
        // is open.
        [](const FrameModel f, QWidget* parent, bool* done, std::optional<framestock::StockUpdateResult>* out) -> QCoro::Task<> {
            auto t = UpdateStockDialog::ask(f, parent);
            *out = co_await std::move(t);
            *done = true;
        }(frame, window.get(), &done, &result);
        StockQuantityDialog* d = nullptr;
        QTRY_VERIFY((d = topLevel<StockQuantityDialog>()) != nullptr);
        // Frames keep their stock in `stock_quantity`, while the lens data above uses `quantity`.
        // A dialog reading the wrong member would not arrive at 3, and the removal of 3 below
        // would not give -3.
        QCOMPARE(d->currentStock(), qint64(3));
        pressOn(d->removeButton());
        replaceDialogText(d->quantityEdit(), "3");
        pressOn(d->confirmButton());
        QTRY_VERIFY(done);
        QCOMPARE(result->delta, qint64(-3));
    }
};

QRD_TEST_MAIN(TestStockDialogs)
#include "test_stock_dialogs.moc"
