// What became of a save is told where the shop owner is when the form has gone: the stock and
// vendor entry pages close after a kept record, the ledger entry and sale dialogs close too, and
// the message ("Saved Offline!", sent, ...) shows on the screen that stays, online and with the
// backend stopped; each checked against what reached the backend or the write queue. A refused
// record keeps its form open, with the message on it.
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/inventory/frames/frame_form.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/products/product_form.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/add_vendor_screen.h"
#include "ui/vendors/ledger_entry_dialogs.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/power_dropdown.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QtTest>
#include <functional>

namespace {

// Opens the box's list with a click and clicks the entry `text` in it, as a person picks.
bool pickEntry(QComboBox* box, const QString& text) {
    if (!box || !AssembledApp::click(box)) return false;
    if (!AssembledApp::waitFor([box] { return box->view()->isVisible(); })) return false;
    const int row = box->findText(text);
    if (row < 0) {
        qWarning("no entry %s", qPrintable(text));
        return false;
    }
    QAbstractItemView* view = box->view();
    const QModelIndex index = box->model()->index(row, 0);
    view->scrollTo(index);
    if (!uiinput::click(view->viewport(), view->visualRect(index).center())) return false;
    return AssembledApp::waitFor([box, text] { return !box->view()->isVisible() && box->currentText() == text; });
}

// Fills the least a record of the page's form needs; false when a field could not be reached.
using Fill = std::function<bool(QWidget* page)>;

bool fillFrame(QWidget* page) {
    FrameForm* form = qobject_cast<AddFrameScreen*>(page)->form();
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
             {"brand", "Ray-Ban"}, {"model", "RB 1"}, {"purchase", "1000"}, {"selling", "1500"}, {"stock", "2"}})
        if (!AssembledApp::typeInto(form->field(QString::fromLatin1(name)), QString::fromLatin1(text))) return false;
    return true;
}

bool fillProduct(QWidget* page) {
    ProductForm* form = qobject_cast<AddProductPage*>(page)->form();
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
             {"name", "Eye Drops"}, {"quantity", "12"}, {"selling", "300"}})
        if (!AssembledApp::typeInto(form->field(QString::fromLatin1(name)), QString::fromLatin1(text))) return false;
    return true;
}

bool fillLens(QWidget* page) {
    LensFormPage* form = qobject_cast<AddLensPage*>(page)->form();
    return AssembledApp::typeInto(form->field(QStringLiteral("brand")), QStringLiteral("Zeiss")) &&
           pickEntry(form->power(QStringLiteral("sph"))->combo(), QStringLiteral("-1.25")) &&
           pickEntry(form->power(QStringLiteral("cyl"))->combo(), QStringLiteral("+0.00"));
}

bool fillContactLens(QWidget* page) {
    ContactLensForm* form = qobject_cast<AddContactLensPage*>(page)->form();
    return pickEntry(form->lensTypeBox(), trKey("daily")) &&
           AssembledApp::typeInto(form->field("brand"), QStringLiteral("Acuvue")) &&
           pickEntry(form->sphPicker()->combo(), QStringLiteral("-1.25")) &&
           AssembledApp::typeInto(form->field("stockQuantity"), QStringLiteral("5")) &&
           AssembledApp::typeInto(form->field("price"), QStringLiteral("10"));
}

bool fillVendor(QWidget* page) {
    return AssembledApp::typeInto(visibleChild<QLineEdit>(page, QStringLiteral("nameField")), QStringLiteral("Lab One"));
}

QPushButton* saveButtonOf(QWidget* page) {
    if (auto* p = qobject_cast<AddFrameScreen*>(page)) return p->form()->saveButton();
    if (auto* p = qobject_cast<AddProductPage*>(page)) return p->form()->saveButton();
    if (auto* p = qobject_cast<AddLensPage*>(page)) return p->form()->saveButton();
    if (auto* p = qobject_cast<AddContactLensPage*>(page)) return p->form()->saveButton();
    if (auto* p = qobject_cast<AddVendorScreen*>(page)) return p->saveButton();
    return nullptr;
}

struct EntryPage {
    const char* card;  // the stock control card whose Add button opens the page
    Fill fill;
    QString path;      // where the record is posted
    QString sent;      // the message of a record the server took
    QString kept;      // the message of a record kept in the write queue
};

EntryPage entryPage(const QString& name) {
    if (name == QLatin1String("frame"))
        return {"frames", fillFrame, QStringLiteral("/api/inventory/frames"), trKey("frame_added_cloud_success"),
                trKey("saved_offline_success")};
    if (name == QLatin1String("product"))
        return {"products", fillProduct, QStringLiteral("/api/inventory/products"),
                QStringLiteral("✅ ") + trKey("product_added_cloud"), QStringLiteral("📴 ") + trKey("saved_offline_product")};
    if (name == QLatin1String("lens"))
        return {"lenses", fillLens, QStringLiteral("/api/inventory/lens"), trKey("lens_added_cloud_success"),
                trKey("saved_offline_lens")};
    if (name == QLatin1String("contact lens"))
        return {"contactLenses", fillContactLens, QStringLiteral("/api/inventory/contact-lenses"),
                trKey("contact_lens_added_cloud"), trKey("saved_offline_contact_lens")};
    return {"vendors", fillVendor, QStringLiteral("/api/vendors"), QStringLiteral("✅ Vendor Added Successfully!"),
            trKey("saved_offline_queue")};
}

} // namespace

class TestCounterOutcome : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    bool start(const QString& language = QStringLiteral("en")) { return startAssembled(app, language); }

    // The snack bar on show in the application, once one says `text`.
    QLabel* snackSaying(const QString& text) {
        QLabel* found = nullptr;
        app->waitFor([&] {
            for (QLabel* bar : app->shown<QLabel>(QStringLiteral("snackBar")))
                if (bar->text() == text) found = bar;
            return found != nullptr;
        });
        return found;
    }

    // The screen pushed over the home frame, once it is T.
    template <typename T>
    T* pushed() {
        T* screen = nullptr;
        app->waitFor([&] { return (screen = qobject_cast<T*>(app->navigator()->topScreen())) != nullptr; });
        return screen;
    }

private slots:
    void cleanup() { app.reset(); }

    // Each stock entry page and the add-vendor page close once the record is kept; the message
    // stays on the stock control screen they return to, in the outcome's colour.
    void entryPagesTellTheOutcomeOnTheScreenThatStays_data() {
        QTest::addColumn<QString>("form");
        QTest::addColumn<bool>("offline");
        for (const char* form : {"frame", "product", "lens", "contact lens", "vendor"}) {
            QTest::newRow(qPrintable(QString::fromLatin1(form) + QStringLiteral(" online"))) << QString::fromLatin1(form) << false;
            QTest::newRow(qPrintable(QString::fromLatin1(form) + QStringLiteral(" offline"))) << QString::fromLatin1(form) << true;
        }
    }
    void entryPagesTellTheOutcomeOnTheScreenThatStays() {
        QFETCH(QString, form);
        QFETCH(bool, offline);
        QVERIFY(start());
        const EntryPage entry = entryPage(form);
        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QVERIFY(AssembledApp::click(visibleChild(hub, QString::fromLatin1(entry.card) + QStringLiteral("AddButton"))));
        QVERIFY(app->waitFor([&] { return app->navigator()->depth() == 2; }));
        QPointer<QWidget> page = app->navigator()->topScreen();
        QVERIFY(page);
        if (offline) QVERIFY(app->stopBackend());
        QVERIFY(entry.fill(page));
        QVERIFY(AssembledApp::click(saveButtonOf(page)));
        QVERIFY2(app->waitFor([&] { return !page; }), "the page did not close after the save");
        QCOMPARE(app->navigator()->depth(), 1);
        QLabel* bar = snackSaying(offline ? entry.kept : entry.sent);
        QVERIFY2(bar, qPrintable(QStringLiteral("no message on the screen that stays; on show: ") +
                                 (app->find<QLabel>(QStringLiteral("snackBar")) ? app->find<QLabel>(QStringLiteral("snackBar"))->text()
                                                                                : QStringLiteral("nothing"))));
        QVERIFY(bar->isVisible());
        QVERIFY(bar->window()->isVisible());
        QVERIFY(bar->styleSheet().contains(offline ? QLatin1String("#ef6c00") : QLatin1String("#1b5e20")));
        app->screenshot(QStringLiteral("outcome_") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')));
        if (offline) {
            // Kept once, in the write queue (the backend is down: nothing reached it).
            QCOMPARE(queuedWrites(), QStringList{QStringLiteral("POST ") + entry.path});
        } else {
            QCOMPARE(app->requests(QStringLiteral("POST"), entry.path).size(), 1);
            QCOMPARE(SyncService::getQueueLength(), 0);
        }
    }

    // The ledger's entry dialog closes once the entry is kept; the message shows on the ledger
    // that stays, and the balance moves, online and with the backend stopped.
    void ledgerEntryTellsTheOutcomeOnTheLedger_data() {
        QTest::addColumn<bool>("offline");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("colour");
        QTest::newRow("online") << false << trKey("entry_added_success") << "#1b5e20";
        QTest::newRow("offline") << true << trKey("saved_offline_queue") << "#ef6c00";
    }
    void ledgerEntryTellsTheOutcomeOnTheLedger() {
        QFETCH(bool, offline);
        QFETCH(QString, message);
        QFETCH(QString, colour);
        QVERIFY(start());
        app->post(QStringLiteral("/api/vendors"),
                  Json{{"user_id", app->shopId().toStdString()}, {"name", "Lab One"}, {"opening_balance", 250}});
        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QVERIFY(AssembledApp::click(visibleChild(hub, QStringLiteral("vendorsViewButton"))));
        auto* vendors = pushed<VendorListScreen>();
        QVERIFY(vendors);
        QVERIFY(app->waitFor([vendors] { return !vendors->isLoading() && vendors->table()->model()->rowCount() == 1; }));
        clickAction(vendors->table(), 0, QStringLiteral("ledger"));
        auto* ledger = pushed<VendorLedgerScreen>();
        QVERIFY(ledger);
        QVERIFY(app->waitFor([ledger] { return !ledger->isLoading(); }));
        if (offline) QVERIFY(app->stopBackend());
        QVERIFY(AssembledApp::click(visibleChild(ledger, QStringLiteral("addBillButton"))));
        QPointer<LedgerEntryDialog> dialog;
        QVERIFY(app->waitFor([&] { return (dialog = app->find<LedgerEntryDialog>()) != nullptr; }));
        QVERIFY(AssembledApp::typeInto(dialog->amountField(), QStringLiteral("100")));
        QVERIFY(AssembledApp::click(dialog->saveButton()));
        QVERIFY(app->waitFor([&] { return !dialog || !dialog->isVisible(); }));
        QLabel* bar = snackSaying(message);
        QVERIFY2(bar, "no message on the ledger");
        QCOMPARE(bar->window(), ledger->window());
        QVERIFY(bar->styleSheet().contains(colour));
        app->screenshot(QStringLiteral("outcome_ledger_") + QString::fromLatin1(QTest::currentDataTag()));
        if (offline) {
            QCOMPARE(queuedWrites(), QStringList{QStringLiteral("POST /api/vendors/ledger")});
        } else {
            QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/vendors/ledger")).size(), 1);
            QCOMPARE(SyncService::getQueueLength(), 0);
        }
    }

    // A refused record is not kept: the page stays open with what was typed, and the message
    // shows on it in red.
    void aRefusalStaysOnTheOpenForm() {
        QVERIFY(start());
        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QVERIFY(AssembledApp::click(visibleChild(hub, QStringLiteral("framesAddButton"))));
        auto* page = pushed<AddFrameScreen>();
        QVERIFY(page);
        QVERIFY(app->server().fault(QStringLiteral("POST"), QStringLiteral("/api/inventory/frames"), 400, 0, false, 1));
        QVERIFY(fillFrame(page));
        QVERIFY(AssembledApp::click(page->form()->saveButton()));
        QLabel* bar = nullptr;
        QVERIFY(app->waitFor([&] { return (bar = app->find<QLabel>(QStringLiteral("snackBar"))) != nullptr; }));
        QVERIFY2(bar->text().startsWith(trKey("server_error_msg", {{QStringLiteral("error"), QString()}})), qPrintable(bar->text()));
        QVERIFY(bar->styleSheet().contains(QLatin1String("#c62828")));
        QCOMPARE(bar->window(), page->window());
        QCOMPARE(app->navigator()->topScreen(), page);
        QCOMPARE(page->form()->field(QStringLiteral("brand"))->text(), QStringLiteral("Ray-Ban"));
        QCOMPARE(SyncService::getQueueLength(), 0);
    }
};

QRD_TEST_MAIN(TestCounterOutcome)
#include "test_counter_outcome.moc"
