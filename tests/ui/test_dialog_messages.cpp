// A dialog's own messages (a refused amount, a refused save) show inside the dialog, below its
// content, through the window of the assembled application: they lie over none of the dialog's
// buttons, which a person can still see and press while the message shows. A form's message under
// a field moves none of the fields below it.
#include "core/localization.h"
#include "services/currency_provider.h"
#include "services/point_of_sale.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/sales/add_sale_form.h"
#include "ui/vendors/add_vendor_screen.h"
#include "ui/vendors/ledger_entry_dialogs.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_list_screen.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QtTest>
#include <memory>

namespace {

// Where `w` is shown inside its window: its rectangle there, less what its ancestors cut off.
QRect shownInWindow(QWidget* w) {
    QRect r = w->rect();
    for (QWidget* a = w->parentWidget(); a && !r.isEmpty(); a = a->isWindow() ? nullptr : a->parentWidget())
        r &= a->rect().translated(-w->mapTo(a, QPoint(0, 0)));
    return r.isEmpty() ? r : r.translated(w->mapTo(w->window(), QPoint(0, 0)));
}

// The dialog's buttons that the message lies over or that a person could not press, each named.
QStringList buttonsHidden(QWidget* dialog, QLabel* message) {
    QStringList out;
    const QRect bar = shownInWindow(message);
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
        if (b->window() != dialog || !b->isVisible()) continue;
        AssembledApp::bringIntoView(b);
        const QRect at = shownInWindow(b);
        QString why;
        if (at.intersects(bar))
            out << QStringLiteral("%1 \"%2\" lies under the message").arg(b->objectName(), b->text());
        else if (!uiinput::reachable(b, QPoint(), &why))
            out << why;
    }
    return out;
}

} // namespace

class DialogMessages : public QObject {
    Q_OBJECT

    std::unique_ptr<AssembledApp> app;

    // The ledger of the shop's one vendor, opened from the stock hub.
    VendorLedgerScreen* openLedger() {
        app->post(QStringLiteral("/api/vendors"),
                  Json{{"user_id", app->shopId().toStdString()}, {"name", "Lab One"}, {"opening_balance", 0}});
        QWidget* hub = app->openMenuEntry(5);
        if (!hub || !AssembledApp::click(visibleChild(hub, QStringLiteral("vendorsViewButton")))) return nullptr;
        auto* vendors = pushed<VendorListScreen>(*app);
        if (!vendors || !app->waitFor([vendors] { return !vendors->isLoading() && vendors->table()->model()->rowCount() == 1; }))
            return nullptr;
        clickAction(vendors->table(), 0, QStringLiteral("ledger"));
        auto* ledger = pushed<VendorLedgerScreen>(*app);
        return ledger && app->waitFor([ledger] { return !ledger->isLoading(); }) ? ledger : nullptr;
    }

    // The message on show inside `dialog`, once it says `text` (any text when empty).
    QLabel* messageIn(QWidget* dialog, const QString& text = {}) {
        QLabel* bar = nullptr;
        app->waitFor([&] { return (bar = snack(dialog)) && bar->isVisible() && (text.isEmpty() || bar->text() == text); });
        return bar;
    }

private slots:
    void cleanup() { app.reset(); }

    // The vendor payment refuses an amount beyond what the money type holds: the reason shows in
    // the dialog under its fields, Cancel and Save Entry stay in sight, and Cancel closes it
    // while the reason still shows. Nothing is sent.
    void ledgerEntryRefusalLeavesItsButtonsInSight_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("size");
        QTest::newRow("en 1280x800") << "en" << QSize(1280, 800);
        QTest::newRow("ar 1024x700") << "ar" << QSize(1024, 700);
        QTest::newRow("fr 1024x700") << "fr" << QSize(1024, 700);
    }
    void ledgerEntryRefusalLeavesItsButtonsInSight() {
        QFETCH(QString, language);
        QFETCH(QSize, size);
        QVERIFY(startAssembled(app, language, size));
        VendorLedgerScreen* ledger = openLedger();
        QVERIFY2(ledger, "the vendor's ledger did not open");
        QVERIFY(AssembledApp::click(visibleChild(ledger, QStringLiteral("addPaymentButton"))));
        QPointer<LedgerEntryDialog> dialog;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<LedgerEntryDialog>()) != nullptr; }));
        QVERIFY(AssembledApp::typeInto(dialog->amountField(), QStringLiteral("99999999999999999")));
        QVERIFY(AssembledApp::click(dialog->saveButton()));
        const QString reason = trKey("amount_too_large", {{QStringLiteral("max"), pos::money(CurrencyProvider::instance().currency(),
                                                                                             pos::kLargestAmount)}});
        QLabel* bar = messageIn(dialog, reason);
        QVERIFY2(bar, qPrintable(QStringLiteral("no message in the dialog; shown: ") + snackText(dialog)));
        QCOMPARE(bar->window(), static_cast<QWidget*>(dialog.data()));
        app->screenshot(QStringLiteral("dialog_message_ledger_") + language);
        const QStringList hidden = buttonsHidden(dialog, bar);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("\n"))));
        // The reason is read whole, and Cancel takes a press while it shows.
        QVERIFY(bar->height() >= bar->heightForWidth(bar->width()));
        QVERIFY(uiinput::click(dialog->findChild<QAbstractButton*>(QStringLiteral("cancelButton"))));
        QVERIFY(app->waitFor([&] { return !dialog || !dialog->isVisible(); }));
        QVERIFY(app->requests(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger")).isEmpty());
    }

    // A message that comes and goes in a dialog moves none of its fields: the dialog keeps its
    // place and grows and shrinks at its foot, so a click aimed at a field while the message
    // comes or goes lands in it. The bill typed then reaches the backend.
    void aDialogsMessageMovesNoField_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void aDialogsMessageMovesNoField() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language, QSize(1280, 800)));
        VendorLedgerScreen* ledger = openLedger();
        QVERIFY2(ledger, "the vendor's ledger did not open");
        QVERIFY(AssembledApp::click(visibleChild(ledger, QStringLiteral("addBillButton"))));
        QPointer<LedgerEntryDialog> dialog;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<LedgerEntryDialog>()) != nullptr && dialog->isVisible(); }));
        const QList<QWidget*> fields{dialog->amountField(), dialog->trackingField(),
                                     static_cast<QWidget*>(dialog->descriptionField()), dialog->saveButton()};
        const auto places = [&] {
            QList<QRect> out;
            for (QWidget* f : fields) out << app->rectInWindow(f);
            return out;
        };
        const QList<QRect> before = places();
        const auto moved = [&] {
            const QList<QRect> now = places();
            QStringList out;
            for (int i = 0; i < fields.size(); ++i)
                if (now[i] != before[i])
                    out << QStringLiteral("%1 moved from (%2,%3) to (%4,%5)")
                               .arg(fields[i]->objectName())
                               .arg(before[i].x()).arg(before[i].y()).arg(now[i].x()).arg(now[i].y());
            return out.join(QStringLiteral("; "));
        };

        // Saved with no amount: the reason shows inside the dialog.
        QVERIFY(AssembledApp::click(dialog->saveButton()));
        QLabel* bar = messageIn(dialog, trKey("please_enter_valid_amount"));
        QVERIFY2(bar, qPrintable(QStringLiteral("no message in the dialog; shown: ") + snackText(dialog)));
        app->screenshot(QStringLiteral("dialog_message_add_bill_") + language);
        QVERIFY2(moved().isEmpty(), qPrintable(moved()));
        QVERIFY(AssembledApp::typeInto(dialog->trackingField(), QStringLiteral("BILL-7"), true));
        // The message goes by itself; the fields stay where they were.
        QVERIFY(app->waitFor([&] { return !snack(dialog) || !snack(dialog)->isVisible(); }));
        QVERIFY2(moved().isEmpty(), qPrintable(moved()));

        QVERIFY(AssembledApp::typeInto(dialog->amountField(), QStringLiteral("1250")));
        QVERIFY(AssembledApp::click(dialog->saveButton()));
        QVERIFY(app->waitFor([&] { return !dialog || !dialog->isVisible(); }));
        const QList<Json> posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger"));
        QCOMPARE(posted.size(), 1);
        const Json body = bodyOf(posted[0]);
        QCOMPARE(json::number(body, "amount"), 1250.0);
        QCOMPARE(json::text(body, "tracking_id"), QStringLiteral("BILL-7"));
    }

    // A refused field's message appears under it and moves none of the fields below: a click aimed
    // at the next field before the message came lands in it, and what is typed there is saved.
    void aFieldsMessageMovesNoField_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void aFieldsMessageMovesNoField() {
        QFETCH(QString, language);
        QVERIFY(startAssembled(app, language, QSize(1280, 800)));
        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QVERIFY(AssembledApp::click(visibleChild(hub, QStringLiteral("vendorsViewButton"))));
        auto* vendors = pushed<VendorListScreen>(*app);
        QVERIFY(vendors);
        QVERIFY(app->waitFor([vendors] { return !vendors->isLoading(); }));
        QVERIFY(AssembledApp::click(visibleChild(vendors, QStringLiteral("addVendorButton"))));
        auto* form = pushed<AddVendorScreen>(*app);
        QVERIFY2(form, "the vendor form did not open");
        const QList<QWidget*> fields{form->phoneField(), static_cast<QWidget*>(form->addressField()),
                                     form->openingField(), form->saveButton()};
        for (QWidget* f : fields) QVERIFY(app->waitFor([f] { return f->isVisible(); }));
        const auto places = [&] {
            QList<QRect> out;
            for (QWidget* f : fields) out << app->rectInWindow(f);
            return out;
        };
        const QList<QRect> before = places();
        QWidget* top = uiinput::topLevelOf(form->openingField());
        const QPoint aimed = uiinput::positionInWindow(form->openingField());

        // Saved with no name: the reason shows under the name.
        QVERIFY(AssembledApp::click(form->saveButton()));
        QVERIFY(app->waitFor([form] { return form->nameBox()->error() == trKey("please_enter_vendor_name"); }));
        QTest::qWait(0);
        QCoreApplication::processEvents();
        app->screenshot(QStringLiteral("field_message_vendor_") + language);
        const QList<QRect> after = places();
        for (int i = 0; i < fields.size(); ++i)
            QVERIFY2(after[i] == before[i], qPrintable(QStringLiteral("%1 moved from (%2,%3) to (%4,%5)")
                                                           .arg(fields[i]->objectName())
                                                           .arg(before[i].x()).arg(before[i].y())
                                                           .arg(after[i].x()).arg(after[i].y())));
        // The message reads whole.
        QLabel* message = form->nameBox()->errorLabel();
        QVERIFY(message->isVisible() && message->height() >= message->heightForWidth(message->width()));

        // The click aimed at the opening balance before the message came lands in it.
        QVERIFY(uiinput::click(top, aimed));
        QTRY_VERIFY(form->openingField()->hasFocus());
        uiinput::typeText(form, QStringLiteral("750"));
        QVERIFY(AssembledApp::typeInto(form->nameField(), QStringLiteral("Lab Two")));
        QVERIFY(AssembledApp::click(form->saveButton()));
        QVERIFY(app->waitFor([&] { return !app->requests(QStringLiteral("POST"), QStringLiteral("/api/vendors")).isEmpty(); }));
        const QList<Json> posted = app->requests(QStringLiteral("POST"), QStringLiteral("/api/vendors"));
        QCOMPARE(posted.size(), 1);
        const Json body = bodyOf(posted[0]);
        QCOMPARE(json::text(body, "name"), QStringLiteral("Lab Two"));
        QCOMPARE(json::number(body, "opening_balance"), 750.0);
    }

    // A plain dialog the same way: the point of sale's form, whose save the server refuses, says
    // so inside its dialog, and its buttons stay in sight.
    void saleRefusalLeavesTheFormsButtonsInSight() {
        QVERIFY(startAssembled(app, QStringLiteral("en"), QSize(1024, 700)));
        QWidget* sales = app->openMenuEntry(4);
        QVERIFY(sales);
        QVERIFY(AssembledApp::click(visibleChild(sales, QStringLiteral("addSaleButton"))));
        AddSaleForm* form = nullptr;
        QVERIFY(app->waitFor([&] { return (form = app->find<AddSaleForm>()) != nullptr; }));
        QWidget* dialog = form->window();
        QVERIFY(qobject_cast<QDialog*>(dialog));
        QVERIFY(app->server().fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 400));
        QVERIFY(AssembledApp::typeInto(visibleChild<QLineEdit>(form, QStringLiteral("customerField")), QStringLiteral("Ali")));
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Frame case")));
        QVERIFY(AssembledApp::typeInto(form->priceField(0), QStringLiteral("250")));
        QVERIFY(AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))));
        QWidget* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = app->find<QDialog>(QStringLiteral("printQuestion"))) != nullptr; }));
        QVERIFY(AssembledApp::click(visibleChild(question, QStringLiteral("printNo"))));
        QLabel* bar = messageIn(dialog);
        QVERIFY2(bar, "no message in the sale's dialog");
        QVERIFY(dialog->isVisible());
        QVERIFY2(snackColour(dialog) == QLatin1String("#c62828"), qPrintable(snackColour(dialog)));
        app->screenshot(QStringLiteral("dialog_message_sale"));
        const QStringList hidden = buttonsHidden(dialog, bar);
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("\n"))));
    }
};

QRD_TEST_MAIN(DialogMessages)
#include "test_dialog_messages.moc"
