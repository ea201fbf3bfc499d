// A suggestion list that opens over a button, driven through the window of the assembled
// application: a click on rows the person could not have aimed at (they came under the resting
// pointer, or the pointer came onto them with the press) picks nothing, leaves what was typed as it
// was and never reaches the button the list covers; once the pointer has moved onto a row, a click
// picks it.
#include "core/json.h"
#include "support/assembled_app.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "services/customer_form_state.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "ui/sales/add_sale_form.h"
#include "ui/widgets/suggestion_popup.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

class TestCounterSuggestions : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // The sales entry's point of sale (the desk's dialog, for the owner).
    AddSaleForm* openSaleForm() {
        QWidget* sales = app->openMenuEntry(4);
        if (!sales) return nullptr;
        if (QWidget* add = visibleChild(sales, QStringLiteral("addSaleButton"))) {
            if (!AssembledApp::click(add)) return nullptr;
        }
        AddSaleForm* form = nullptr;
        app->waitFor([&] { return (form = app->find<AddSaleForm>()) != nullptr; });
        return form;
    }

private slots:
    void cleanup() { app.reset(); }

    // The order form's left lens, typed with the pointer on "Add Pair to Bill" (a frame chosen,
    // so that the button would add a pair), and the point of sale's item, typed with the pointer
    // on "+ Add another item": the list opens over the button. The click where the pointer rests,
    // or one that brings the pointer onto the list with it, adds nothing and picks nothing.
    void aClickOnRowsThatCameUnderThePointerPicksNothing_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("arriving");
        QTest::addColumn<QString>("language");
        QTest::newRow("left lens over Add Pair to Bill") << "order" << false << "en";
        QTest::newRow("left lens over Add Pair to Bill, Arabic") << "order" << false << "ar";
        QTest::newRow("left lens, the press brings the pointer") << "order" << true << "en";
        QTest::newRow("item over + Add another item") << "pos" << false << "en";
        QTest::newRow("item over + Add another item, Urdu") << "pos" << false << "ur";
        QTest::newRow("item, the press brings the pointer") << "pos" << true << "en";
    }
    void aClickOnRowsThatCameUnderThePointerPicksNothing() {
        QFETCH(QString, screen);
        QFETCH(bool, arriving);
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language));
        const std::string shop = app->shopId().toStdString();
        const bool order = screen == QLatin1String("order");
        QPointer<QLineEdit> field;
        QWidget* button = nullptr;
        SuggestionPopup* panel = nullptr;
        CustomerForm* form = nullptr;
        AddSaleForm* sale = nullptr;
        QString typed;
        if (order) {
            const Json frame = app->post(QStringLiteral("/api/inventory/frames"),
                                         Json{{"user_id", shop}, {"brand", "Acme"}, {"model_number", "A12"}, {"color", "Black"},
                                              {"selling_price", 2500}, {"stock_quantity", 5}});
            const Json lens = app->post(QStringLiteral("/api/inventory/lens"),
                                        Json{{"user_id", shop}, {"brand", "Zeiss"}, {"type", "SV"}, {"sph", "-1.25"}, {"cyl", "0"},
                                             {"price", 1500}, {"quantity", 5}});
            QVERIFY(!json::text(lens.contains("data") ? lens["data"] : lens, "id").isEmpty());
            form = openOrderForm(*app);
            QVERIFY(form);
            QVERIFY(app->waitFor([&] { return !form->state()->lenses().empty() && !form->state()->frames().empty(); }));
            // The form makes its pickers afresh for the stock, in a refresh that is on its way.
            QCoreApplication::sendPostedEvents();
            // A frame is chosen: "Add Pair to Bill" would add a pair.
            QVERIFY(AssembledApp::typeInto(form->frameSelector()->field(), QStringLiteral("A12")));
            QVERIFY(app->waitFor([&] { return form->state()->selectedFrame().has_value(); }));
            uiinput::keyClick(form, Qt::Key_Escape);
            field = form->lensSelector(false)->field();
            panel = form->lensSelector(false)->popup();
            button = form->findChild<QPushButton*>(QStringLiteral("addPairButton"));
            typed = QStringLiteral("Zei");
        } else {
            app->post(QStringLiteral("/api/inventory/products"),
                      Json{{"name", "Lens Cleaner Spray"}, {"selling_price", 150}, {"quantity", 9}});
            sale = openSaleForm();
            QVERIFY(sale);
            field = sale->itemField(0);
            panel = sale->itemPopup(0);
            button = sale->findChild<QPushButton*>(QStringLiteral("addItemButton"));
            typed = QStringLiteral("Len");
        }
        QVERIFY(field && panel && button);
        AssembledApp::bringIntoView(button);
        QVERIFY(AssembledApp::click(field));
        // The place of the button that the list, opening under the field, will cover.
        const QRect fieldPlace = app->rectInWindow(field), buttonPlace = app->rectInWindow(button);
        const QPoint spot(qBound(buttonPlace.left() + 2, fieldPlace.center().x(), buttonPlace.right() - 2), buttonPlace.center().y());
        const QPoint onButton = spot - buttonPlace.topLeft();
        // The hand rests there while the text is typed (or on the field, for a press that
        // brings it onto the list).
        if (!arriving) QVERIFY(uiinput::moveTo(button, onButton));
        uiinput::typeText(field, typed);
        QVERIFY(app->waitFor([&] { return panel->isVisible() && panel->rowCount() == 1; }));
        app->screenshot(QStringLiteral("suggestions_over_%1_%2").arg(screen, language));
        QVERIFY2(app->rectInWindow(panel).contains(spot), "the list does not lie over the button");
        const std::size_t pairs = order ? form->state()->currentOrderGlasses().size() : 0;
        const int lines = order ? 0 : sale->rowCount();

        if (arriving) QVERIFY(uiinput::clickArriving(button, onButton));
        else QVERIFY(uiinput::clickInPlace(field));
        QCoreApplication::processEvents();
        // Nothing added, nothing picked, the text as typed, the keyboard still in the field.
        QVERIFY2(field, "the field was made anew: the click reached what the list covers");
        QCOMPARE(field->text(), typed);
        QVERIFY(field->hasFocus());
        if (order) {
            QCOMPARE(form->state()->currentOrderGlasses().size(), pairs);
            QVERIFY(!form->state()->selectedLens(CustomerFormState::Side::Left).has_value());
        } else {
            QCOMPARE(sale->rowCount(), lines);
            QCOMPARE(sale->rows()[0].name, typed);
        }

        // The pointer moves onto the row (away from where the press came) and clicks: the row is
        // picked.
        QVERIFY(panel->isVisible());
        QWidget* row = panel->row(0);
        QVERIFY(AssembledApp::click(row, QPoint(row->width() / 4, row->height() / 2)));
        if (order) {
            QVERIFY(app->waitFor([&] { return form->state()->selectedLens(CustomerFormState::Side::Left).has_value(); }));
            QCOMPARE(form->state()->selectedLens(CustomerFormState::Side::Left)->brand.value_or(QString()), QStringLiteral("Zeiss"));
            QCOMPARE(form->state()->currentOrderGlasses().size(), pairs);
        } else {
            QVERIFY(app->waitFor([&] { return sale->rows()[0].name == QLatin1String("Lens Cleaner Spray"); }));
        }
    }

    // On a touch screen the first tap on a row picks it: a finger rests nowhere before it
    // touches, and its tap arrives as a move and a press at one time. Also when the mouse's
    // pointer rests where the list opened (a click there still picks nothing).
    void aTapOnARowPicksIt_data() {
        QTest::addColumn<bool>("pointerOverList");
        QTest::newRow("pointer elsewhere") << false;
        QTest::newRow("pointer resting where the list opens") << true;
    }
    void aTapOnARowPicksIt() {
        QFETCH(bool, pointerOverList);
        QVERIFY(startAssembled(app, QStringLiteral("en")));
        app->post(QStringLiteral("/api/inventory/products"),
                  Json{{"name", "Lens Cleaner Spray"}, {"selling_price", 150}, {"quantity", 9}});
        AddSaleForm* sale = openSaleForm();
        QVERIFY(sale);
        QPointer<QLineEdit> field = sale->itemField(0);
        SuggestionPopup* panel = sale->itemPopup(0);
        QWidget* button = sale->findChild<QPushButton*>(QStringLiteral("addItemButton"));
        QVERIFY(field && panel && button);
        AssembledApp::bringIntoView(button);
        QVERIFY(uiinput::tap(field));
        QVERIFY(field->hasFocus());
        // The spot of the button that the list, opening under the field, covers.
        const QRect fieldPlace = app->rectInWindow(field), buttonPlace = app->rectInWindow(button);
        const QPoint onButton(qBound(2, fieldPlace.center().x() - buttonPlace.left(), buttonPlace.width() - 3),
                              buttonPlace.height() / 2);
        if (pointerOverList) QVERIFY(uiinput::moveTo(button, onButton));
        uiinput::typeText(field, QStringLiteral("Len"));
        QVERIFY(app->waitFor([&] { return panel->isVisible() && panel->rowCount() == 1; }));
        if (pointerOverList) {
            QVERIFY(app->rectInWindow(panel).contains(buttonPlace.topLeft() + onButton));
            QVERIFY(uiinput::clickInPlace(field));
            QCOMPARE(sale->rows()[0].name, QStringLiteral("Len"));
        }

        QWidget* row = panel->row(0);
        QVERIFY(uiinput::tap(row, QPoint(row->width() / 4, row->height() / 2)));
        QVERIFY(app->waitFor([&] { return sale->rows()[0].name == QLatin1String("Lens Cleaner Spray"); }));
        QVERIFY(!panel->isVisible());
    }
};

QRD_TEST_MAIN(TestCounterSuggestions)
#include "test_counter_suggestions.moc"
