// What the counter's pickers and amount fields show agrees with what they hold, driven through
// the window of the assembled application in English, Arabic and Urdu: a frame or lens taken by
// its code is what its open list offers (never "no frames found" beside it), and a 0 an amount
// field holds for "nothing yet" gives way to the amount typed (3000, never 03000).
#include "core/json.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/frame_selector.h"
#include "ui/orders/lens_selector.h"
#include "services/customer_form_state.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/add_vendor_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/suggestion_popup.h"

#include <QLineEdit>
#include <QtTest>

class TestCounterEntries : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    // The field of `which` with the 0 it holds for nothing, on show; null when it did not come.
    QLineEdit* amountFieldHoldingZero(const QString& which) {
        const std::string shop = app->shopId().toStdString();
        QLineEdit* field = nullptr;
        if (which == QLatin1String("order total")) {
            // A typed frame has no stock price: the total is worked out as 0.
            CustomerForm* form = openOrderForm(*app);
            if (!form || !AssembledApp::typeInto(form->frameSelector()->field(), QStringLiteral("Own frame"))) return nullptr;
            uiinput::keyClick(form, Qt::Key_Return);
            field = fieldIn(form, "totalField");
        } else if (which == QLatin1String("order advance")) {
            app->post(QStringLiteral("/api/prescriptions"),
                      Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"serial", "5"}, {"total_amount", 5000},
                           {"advance_amount", 0}, {"balance", 5000}, {"status", "pending"}});
            auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
            if (!list || !app->waitFor([list] { return !list->isLoading() && list->customers().size() == 1; })) return nullptr;
            clickAction(list->table()->view(), 0, QStringLiteral("edit"));
            auto* edit = pushed<EditCustomerScreen>(*app);
            if (!edit) return nullptr;
            CustomerForm* form = edit->form();
            if (!app->waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); })) return nullptr;
            field = fieldIn(form, "advanceField");
        } else if (which == QLatin1String("vendor opening balance")) {
            QWidget* hub = app->openMenuEntry(5);
            if (!hub || !AssembledApp::click(visibleChild(hub, QStringLiteral("vendorsViewButton")))) return nullptr;
            auto* vendors = pushed<VendorListScreen>(*app);
            if (!vendors || !app->waitFor([vendors] { return !vendors->isLoading(); })) return nullptr;
            if (!AssembledApp::click(visibleChild(vendors, QStringLiteral("addVendorButton")))) return nullptr;
            auto* form = pushed<AddVendorScreen>(*app);
            if (!form) return nullptr;
            field = form->openingField();
        }
        if (!field || !app->waitFor([field] { return field->isVisible() && field->text() == QLatin1String("0"); })) {
            qWarning("%s shows \"%s\"", qPrintable(which), field ? qPrintable(field->text()) : "nothing");
            return nullptr;
        }
        return field;
    }

private slots:
    void cleanup() { app.reset(); }

    // A frame taken by its model number as it is typed, or a lens by its barcode: the picker's
    // list offers that piece, and says nothing of a piece not found.
    void aPieceTakenByItsCodeIsWhatTheListOffers_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("lens");
        QTest::newRow("frame, en") << "en" << false;
        QTest::newRow("frame, ar") << "ar" << false;
        QTest::newRow("frame, ur") << "ur" << false;
        QTest::newRow("lens, en") << "en" << true;
    }
    void aPieceTakenByItsCodeIsWhatTheListOffers() {
        QFETCH(QString, language);
        QFETCH(bool, lens);
        QVERIFY(startAssembled(app, language));
        const std::string shop = app->shopId().toStdString();
        const Json made = lens ? app->post(QStringLiteral("/api/inventory/lens"),
                                           Json{{"user_id", shop}, {"brand", "Zeiss"}, {"type", "SV"}, {"sph", "-1.25"},
                                                {"cyl", "0"}, {"barcode", "LB2140"}, {"price", 1500}, {"quantity", 5}})
                               : app->post(QStringLiteral("/api/inventory/frames"),
                                           Json{{"user_id", shop}, {"brand", "Ray-Ban"}, {"model_number", "RB2140"},
                                                {"color", "Black"}, {"selling_price", 3000}, {"stock_quantity", 5}});
        const QString id = json::text(made.contains("data") ? made["data"] : made, "id");
        QVERIFY(!id.isEmpty());
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QVERIFY(app->waitFor([&] { return lens ? !form->state()->lenses().empty() : !form->state()->frames().empty(); }));
        QLineEdit* field = lens ? form->lensSelector(true)->field() : form->frameSelector()->field();
        SuggestionPopup* popup = lens ? form->lensSelector(true)->popup() : form->frameSelector()->popup();
        QVERIFY(AssembledApp::typeInto(field, lens ? QStringLiteral("LB2140") : QStringLiteral("RB2140")));
        const auto chosen = [&] {
            if (lens) {
                const auto& l = form->state()->selectedLens(CustomerFormState::Side::Right);
                return l && l->id == id;
            }
            return form->state()->selectedFrame() && form->state()->selectedFrame()->id == id;
        };
        QVERIFY2(app->waitFor(chosen), qPrintable(field->text()));
        QVERIFY(app->waitFor([popup] { return popup->isVisible() && !popup->isBusy(); }));
        app->screenshot(QStringLiteral("picker_code_taken_%1_%2").arg(lens ? QStringLiteral("lens") : QStringLiteral("frame"), language));
        QVERIFY2(popup->rowCount() == 1, qPrintable(QStringLiteral("the list shows %1 rows, \"%2\"").arg(popup->rowCount()).arg(popup->message())));
        if (lens) QCOMPARE(form->lensSelector(true)->shownOptions().at(0).id, id);
        else QCOMPARE(form->frameSelector()->shownOptions().at(0).id, id);
    }

    // A field that holds 0 for nothing yet takes the amount typed over it whole, wherever the
    // click left the cursor (in a right-to-left window the 0 may stand on either side of it).
    void aZeroForNothingGivesWayToTheAmountTyped_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("which");
        QTest::newRow("order total, en") << "en" << "order total";
        QTest::newRow("order total, ar") << "ar" << "order total";
        QTest::newRow("order total, ur") << "ur" << "order total";
        QTest::newRow("order advance, en") << "en" << "order advance";
        QTest::newRow("vendor opening balance, en") << "en" << "vendor opening balance";
    }
    void aZeroForNothingGivesWayToTheAmountTyped() {
        QFETCH(QString, language);
        QFETCH(QString, which);
        QVERIFY(startAssembled(app, language));
        QLineEdit* field = amountFieldHoldingZero(which);
        QVERIFY(field);
        QVERIFY(AssembledApp::typeInto(field, QStringLiteral("3000")));
        app->screenshot(QStringLiteral("amount_typed_over_zero_%1_%2").arg(QString(which).replace(QLatin1Char(' '), QLatin1Char('_')), language));
        QCOMPARE(field->text(), QStringLiteral("3000"));
        // A 0 the person typed first gives way too.
        QVERIFY(AssembledApp::typeInto(field, QStringLiteral("0"), true));
        QVERIFY(AssembledApp::typeInto(field, QStringLiteral("25")));
        QCOMPARE(field->text(), QStringLiteral("25"));
    }
};

QRD_TEST_MAIN(TestCounterEntries)
#include "test_counter_entries.moc"
