// The pickers of lens powers on the order form, where a shop meets them: on the "Add Customer"
// screen inside the home frame's zoom view, and on an order opened for editing from the customer
// list (Search Customer → Edit), a screen pushed over the home frame. In English and in Arabic and
// Urdu, read from the right, each eye's SPH and CYL list and the two ADD lists open under their
// boxes, starting at the box's left edge, and read sign first ("-4.75", never "4.75-"), judged from
// what the window shows; an entry clicked in the open list is what the order keeps.
#include "core/json.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/look_pickers.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/eye_card.h"
#include "ui/widgets/paged_table_view.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QtTest>

namespace {

// Clicks the entry `text` in the open list of `box`, scrolled to first as a person scrolls.
bool clickEntry(AssembledApp& app, QComboBox* box, const QString& text) {
    if (!AssembledApp::click(box)) return false;
    QAbstractItemView* list = box->view();
    if (!app.waitFor([list] { return list->isVisible(); })) return false;
    const QModelIndex entry = list->model()->index(box->findText(text), box->modelColumn(), list->rootIndex());
    if (!entry.isValid()) return false;
    list->scrollTo(entry);
    QCoreApplication::processEvents();
    return uiinput::click(list->viewport(), list->visualRect(entry).center()) &&
           app.waitFor([list] { return !list->isVisible(); });
}

} // namespace

class TestPowerPickers : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // Every power picker of `form` opened and looked at: the two eyes' SPH and CYL and the ADDs.
    void everyListUnderItsBoxSignFirst(CustomerForm* form, const QString& shots) {
        const QList<QComboBox*> pickers = look::signedNumberPickers(form);
        QCOMPARE(pickers.size(), 6);
        QStringList faults;
        for (int i = 0; i < pickers.size(); ++i)
            faults << look::pickerListFaults(*app, pickers[i], QStringLiteral("%1_%2").arg(shots).arg(i));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
    }

private slots:
    void cleanup() { app.reset(); }

    void editedOrderListsReadSignFirstUnderTheirBoxes_data() { addLanguageRows(); }
    void editedOrderListsReadSignFirstUnderTheirBoxes() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language));
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", app->shopId().toStdString()}, {"name", "Ali"},
                       {"whatsapp_number", "03001234567"}, {"serial", "9"}, {"total_amount", 5000},
                       {"eye_data", Json{{"RIGHT EYE SPH", "-4.75"}, {"RIGHT EYE CYL", "-0.50"}, {"LEFT EYE SPH", "-4.50"},
                                         {"ADD SPH", "+1.50 (Right)"}}}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; }));
        clickAction(list->table()->view(), 0, QStringLiteral("edit"));
        if (QTest::currentTestFailed()) return;
        auto* edit = pushed<EditCustomerScreen>(*app);
        QVERIFY(edit);
        auto* right = edit->form()->findChild<EyeCard*>(QStringLiteral("rightEyeCard"));
        QVERIFY(right);
        QVERIFY(app->waitFor([right] { return right->sph()->currentText() == QLatin1String("-4.75"); }));
        // The form shows once the shop's frames and lenses are read.
        QVERIFY(app->waitFor([edit] { return !edit->form()->isShowingProgress(); }));
        everyListUnderItsBoxSignFirst(edit->form(), QStringLiteral("power_lists_edited_") + language);
        if (QTest::currentTestFailed()) return;

        // What is clicked in the list, where the list is drawn, is what the order keeps.
        QVERIFY(clickEntry(*app, right->sph(), QStringLiteral("-5.25")));
        QCOMPARE(right->sph()->currentText(), QStringLiteral("-5.25"));
        QVERIFY(AssembledApp::click(edit->form()->saveButton()));
        QVERIFY2(app->waitFor([this] { return !app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1")).isEmpty(); }),
                 "the edited order was not sent");
        const Json eye = bodyOf(app->requests(QStringLiteral("PUT"), QStringLiteral("/api/prescriptions/o1")).constFirst())["eye_data"];
        QCOMPARE(json::text(eye, "RIGHT EYE SPH"), QStringLiteral("-5.25"));
        QCOMPARE(json::text(eye, "LEFT EYE SPH"), QStringLiteral("-4.50"));
    }

    // Inside the zoom view, also zoomed in and out (Ctrl+= and Ctrl+-): the lists are drawn at
    // the view's scale and still open under their boxes.
    void newOrderListsReadSignFirstUnderTheirBoxes_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("zoomSteps");
        QTest::newRow("English") << QStringLiteral("en") << 0;
        QTest::newRow("Arabic") << QStringLiteral("ar") << 0;
        QTest::newRow("Urdu") << QStringLiteral("ur") << 0;
        QTest::newRow("Arabic zoomed in") << QStringLiteral("ar") << 4;
        QTest::newRow("Urdu zoomed out") << QStringLiteral("ur") << -2;
    }
    void newOrderListsReadSignFirstUnderTheirBoxes() {
        QFETCH(QString, language);
        QFETCH(int, zoomSteps);
        QVERIFY(startAssembled(app, language));
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        const double factor = app->zoomFactor();
        app->zoomBy(zoomSteps);
        QVERIFY(zoomSteps == 0 || app->waitFor([&] { return app->zoomFactor() != factor; }));
        everyListUnderItsBoxSignFirst(form, QStringLiteral("power_lists_new_%1_%2").arg(language).arg(zoomSteps));
        if (QTest::currentTestFailed()) return;
        auto* left = form->findChild<EyeCard*>(QStringLiteral("leftEyeCard"));
        QVERIFY(left);
        QVERIFY(clickEntry(*app, left->cyl(), QStringLiteral("-0.75")));
        QCOMPARE(left->cyl()->currentText(), QStringLiteral("-0.75"));
    }
};

QRD_TEST_MAIN(TestPowerPickers)
#include "test_power_pickers.moc"
