// The mouse wheel over the pickers of lens powers, where a shop meets them: on an order opened for
// editing (Search Customer → Edit), on the "Add Customer" form inside the home frame's zoom view
// (zoomed in, where the wheel reaches the picker through the view's scene), and on the contact lens form, in English and in Arabic and Urdu. A person scrolls a form with the
// pointer resting on a box they never clicked: the page scrolls and every value stays as it was,
// so the order saves the power, the lens and the totals it had. Once the person has clicked a
// picker, the wheel over it steps its value and the page stays.
#include "core/json.h"
#include "services/customer_form_state.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/eye_card.h"
#include "ui/orders/lens_selector.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/power_dropdown.h"
#include "ui/widgets/widget_host.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

namespace {

// What every picker under `root` shows, named by its place among them.
QStringList pickedValues(QWidget* root) {
    QStringList out;
    const QList<QComboBox*> boxes = root->findChildren<QComboBox*>();
    for (int i = 0; i < boxes.size(); ++i) out << QStringLiteral("%1: %2").arg(i).arg(boxes[i]->currentText());
    return out;
}

// An order of the shop, right SPH -1.25 with a stock lens of that power at 2500 and a frame at 2500:
// 5000 in all.
void postOrderWithAStockLens(AssembledApp& app) {
    const std::string shop = app.shopId().toStdString();
    app.post(QStringLiteral("/api/inventory/lens?user_id=") + app.shopId(),
             Json{{"id", "lens-r1"}, {"user_id", shop}, {"barcode", ""}, {"sph", "-1.25"}, {"cyl", "0.00"}, {"axis", "0"},
                  {"type", "Single Vision"}, {"quantity", 4}, {"sold", 0}, {"brand", "Hoya"}, {"purchase_price", 1500},
                  {"price", 2500}, {"selling_price", 2500}});
    app.post(QStringLiteral("/api/inventory/frames"),
             Json{{"id", "frame-1"}, {"user_id", shop}, {"brand", "Ray-Ban"}, {"model_number", "RB2140"}, {"color", "Black"},
                  {"selling_price", 2500}, {"stock_quantity", 3}});
    app.post(QStringLiteral("/api/prescriptions"),
             Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"}, {"serial", "9"},
                  {"total_amount", 5000}, {"advance_amount", 0}, {"balance", 5000}, {"status", "pending"},
                  {"frame_id", "frame-1"}, {"frame_details", "Ray-Ban RB2140"}, {"lens_id", "lens-r1"},
                  {"lens_details", "Right: Hoya - Single Vision (SPH: -1.25)"},
                  {"eye_data", Json{{"RIGHT EYE SPH", "-1.25"}, {"LEFT EYE SPH", "-1.00"}}}});
}

// Search Customer → Edit on the list's one order, once its powers and stock are in.
CustomerForm* editTheOrder(AssembledApp& app) {
    auto* list = qobject_cast<SearchCustomerScreen*>(app.openMenuEntry(2));
    if (!list || !app.waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
    clickAction(list->table()->view(), 0, QStringLiteral("edit"));
    if (QTest::currentTestFailed()) return nullptr;
    auto* edit = pushed<EditCustomerScreen>(app);
    CustomerForm* form = edit ? edit->form() : nullptr;
    auto* right = form ? form->findChild<EyeCard*>(QStringLiteral("rightEyeCard")) : nullptr;
    if (!right || !app.waitFor([form, right] {
            return !form->isShowingProgress() && right->sph()->currentText() == QLatin1String("-1.25");
        }))
        return nullptr;
    return form;
}

} // namespace

class TestPickerWheel : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

private slots:
    void cleanup() { app.reset(); }

    // The wheel over a power box never clicked scrolls the page around it and changes no value of
    // the form; the wheel over one the person clicked steps it, and the page stays.
    void unclickedPickerLeavesTheWheelToThePage_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("language");
        for (const char* language : {"en", "ar", "ur"}) {
            QTest::newRow(qPrintable(QStringLiteral("order opened for editing, %1").arg(QLatin1String(language))))
                << QStringLiteral("edit") << QString::fromLatin1(language);
            QTest::newRow(qPrintable(QStringLiteral("new order, %1").arg(QLatin1String(language))))
                << QStringLiteral("new") << QString::fromLatin1(language);
        }
        QTest::newRow("contact lens form SPH, en") << QStringLiteral("contact lens SPH") << QStringLiteral("en");
        QTest::newRow("contact lens form ADD, ur") << QStringLiteral("contact lens ADD") << QStringLiteral("ur");
    }
    void unclickedPickerLeavesTheWheelToThePage() {
        QFETCH(QString, place);
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language));
        QWidget* root = nullptr;
        QComboBox* box = nullptr;
        if (place == QLatin1String("edit") || place == QLatin1String("new")) {
            CustomerForm* form = nullptr;
            if (place == QLatin1String("edit")) {
                postOrderWithAStockLens(*app);
                form = editTheOrder(*app);
            } else {
                // Inside the zoom view, zoomed to full size: the form is taller than its window.
                form = openOrderForm(*app);
                const double factor = app->zoomFactor();
                app->zoomBy(5);
                QVERIFY(app->waitFor([&] { return app->zoomFactor() != factor; }));
            }
            QVERIFY(form);
            auto* right = form->findChild<EyeCard*>(QStringLiteral("rightEyeCard"));
            QVERIFY(right);
            root = form;
            box = right->sph();
            // The new order is inside the zoom view's scene; the edited one is pushed over it.
            QCOMPARE(box->window()->graphicsProxyWidget() != nullptr, place == QLatin1String("new"));
        } else {
            QVERIFY(openFromHub(*app, "contactLensesAddButton"));
            auto* page = pushed<AddContactLensPage>(*app);
            QVERIFY(page);
            root = page->form();
            box = (place.endsWith(QLatin1String("ADD")) ? page->form()->addPicker() : page->form()->sphPicker())->combo();
        }
        QScrollArea* area = widgethost::ancestor<QScrollArea>(box);
        QVERIFY(area);
        QScrollBar* bar = area->verticalScrollBar();
        QVERIFY2(bar->maximum() > 0, "the page around the picker has nothing to scroll");
        AssembledApp::bringIntoView(box);
        QVERIFY(!widgethost::hasFocus(box));

        // Three notches the way the page can go, the pointer resting on the box.
        const QStringList before = pickedValues(root);
        const int scrolled = bar->value();
        const int way = scrolled < bar->maximum() ? -1 : 1;
        QVERIFY(uiinput::wheel(box, 3 * way));
        QVERIFY2(bar->value() != scrolled, "the page did not scroll under the wheel");
        QCOMPARE(pickedValues(root), before);
        QVERIFY2(!widgethost::hasFocus(box), "the wheel gave the picker the focus");
        app->screenshot(QStringLiteral("picker_wheel_%1_%2").arg(place, language).replace(QLatin1Char(' '), QLatin1Char('_')));

        // Clicked (its list opened and closed again with Escape), it takes the wheel.
        QVERIFY(AssembledApp::click(box));
        QVERIFY(app->waitFor([box] { return box->view()->isVisible(); }));
        uiinput::keyClick(box->view(), Qt::Key_Escape);
        QVERIFY(app->waitFor([box] { return !box->view()->isVisible(); }));
        QVERIFY(widgethost::hasFocus(box));
        const QString picked = box->currentText();
        const int stays = bar->value();
        QVERIFY(uiinput::wheel(box, -1));
        QVERIFY2(box->currentText() != picked, qPrintable(QStringLiteral("still %1").arg(picked)));
        QCOMPARE(bar->value(), stays);
    }

    // Scrolled past its right SPH, the order keeps the power, its stock lens and its totals on
    // screen, and Update sends them as they were.
    void editedOrderScrolledPastItsPowerSavesItUnchanged_data() { addLanguageRows(); }
    void editedOrderScrolledPastItsPowerSavesItUnchanged() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language));
        postOrderWithAStockLens(*app);
        CustomerForm* form = editTheOrder(*app);
        QVERIFY(form);
        auto* right = form->findChild<EyeCard*>(QStringLiteral("rightEyeCard"));
        QVERIFY(right);
        CustomerFormState* state = form->state();
        QVERIFY(app->waitFor([&] {
            const LensSelector* lens = form->lensSelector(true);
            return state->selectedLens(CustomerFormState::Side::Right).has_value() && lens && !lens->field()->text().isEmpty();
        }));
        const QString lensShown = form->lensSelector(true)->field()->text();
        QCOMPARE(state->totalController.text(), QStringLiteral("5000"));
        const QString net = state->netTotalController.text();

        AssembledApp::bringIntoView(right->sph());
        QVERIFY(uiinput::wheel(right->sph(), -3));
        app->screenshot(QStringLiteral("picker_wheel_edited_order_") + language);
        QCOMPARE(right->sph()->currentText(), QStringLiteral("-1.25"));
        QVERIFY(state->selectedLens(CustomerFormState::Side::Right).has_value());
        QCOMPARE(state->selectedLens(CustomerFormState::Side::Right)->id, QStringLiteral("lens-r1"));
        QCOMPARE(form->lensSelector(true)->field()->text(), lensShown);
        QCOMPARE(state->totalController.text(), QStringLiteral("5000"));
        QCOMPARE(state->netTotalController.text(), net);

        QVERIFY(AssembledApp::click(form->saveButton()));
        const auto puts = [this] { return app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1")); };
        QVERIFY2(app->waitFor([&] { return !puts().isEmpty(); }), "the edited order was not sent");
        const Json order = bodyOf(puts().constFirst());
        QCOMPARE(json::text(order["eye_data"], "RIGHT EYE SPH"), QStringLiteral("-1.25"));
        QCOMPARE(json::text(order["eye_data"], "LEFT EYE SPH"), QStringLiteral("-1.00"));
        QVERIFY2(json::text(order, "lens_id").startsWith(QLatin1String("lens-r1")), qPrintable(json::text(order, "lens_id")));
        QCOMPARE(json::number(order, "total_amount"), 5000.0);
    }
};

QRD_TEST_MAIN(TestPickerWheel)
#include "test_picker_wheel.moc"
