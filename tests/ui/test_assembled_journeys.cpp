// The main paths of the shop driven through the window of the assembled application (the home
// frame's zoom view around every working screen), each checked against what reached the backend:
// an order taken and its receipt saved as PDF; the customer list's View and Edit of a glasses
// order and of a repair job; an order, a sale and a ledger entry kept offline and replayed by the
// dashboard's sync control; and every card dialog opening inside the window, centred, with its
// buttons within reach.
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/sync_service.h"
#include "support/assembled_app.h"
#include "support/list_driving.h"
#include "support/pdf_readback.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/orders/receipt_message_dialog.h"
#include "ui/repairs/repair_screens.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "services/customer_form_state.h"
#include "ui/sales/add_sale_form.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_table.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/vendors/ledger_entry_dialogs.h"
#include "ui/vendors/vendor_ledger_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/app_circular_loader.h"
#include "ui/widgets/debounced_search_field.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/paged_table_view.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

namespace {

using Opener = std::function<QWidget*(AssembledApp&)>;

// Fills a new order: name, total and advance, and the WhatsApp number when given.
bool fillOrder(CustomerForm* form, const QString& name, const QString& whatsapp) {
    if (!whatsapp.isEmpty() && !AssembledApp::typeInto(fieldIn(form, "whatsappField"), whatsapp)) return false;
    if (!AssembledApp::typeInto(fieldIn(form, "totalField"), QStringLiteral("3000"))) return false;
    if (!AssembledApp::typeInto(fieldIn(form, "advanceField"), QStringLiteral("500"))) return false;
    // Last, as its suggestions lie over the fields below it until Escape closes them.
    if (!AssembledApp::typeInto(fieldIn(form, "nameField"), name)) return false;
    uiinput::keyClick(form, Qt::Key_Escape);
    return true;
}

// A row's action icon, its table first scrolled into the screen's view.
void clickRowAction(PagedTableView* view, int row, const QString& actionId) {
    AssembledApp::bringIntoView(view);
    view->scrollTo(view->model()->index(row, 0));
    AssembledApp::bringIntoView(view->viewport(), view->visualRect(view->model()->index(row, 0)).center());
    const QRect at = view->visualRect(view->model()->index(row, 0));
    if (!view->viewport()->rect().contains(at.center()))
        qWarning("row %d of %s is not shown: the table leaves its rows %d px", row, qPrintable(view->objectName()),
                 view->viewport()->height());
    clickAction(view, row, actionId);
}

// Back to the home frame with the pushed screens' own back buttons.
bool backToHome(AssembledApp& app) {
    while (app.navigator()->depth() > 1) {
        QWidget* top = app.navigator()->topScreen();
        const int depth = app.navigator()->depth();
        QWidget* back = visibleChild(top, QStringLiteral("backButton"));
        if (auto* receipt = qobject_cast<RepairingCustomerReceiptScreen*>(top)) back = receipt->backControl();
        if (!back || !AssembledApp::click(back) || !app.waitFor([&] { return app.navigator()->depth() < depth; })) {
            qWarning("no way back from %s", top ? top->metaObject()->className() : "nothing");
            return false;
        }
    }
    return app.home() != nullptr;
}

// "METHOD path name" of each write the backend received, for messages.
QStringList describeWrites(const QList<Json>& writes) {
    QStringList out;
    for (const Json& w : writes)
        out << json::text(w, "method") + QLatin1Char(' ') + json::text(w, "path");
    return out;
}

// Waits until the write queue holds a write of `what` ("POST /api/sales").
bool waitUntilQueued(const QString& what) {
    return AssembledApp::waitFor([&] { return queuedWrites().contains(what); });
}

// ---- Openers of the card dialogs: each answers the dialog's named widget once shown ---------

QWidget* waitForNamed(AssembledApp& app, const QString& name) {
    QWidget* w = nullptr;
    app.waitFor([&] { return (w = app.find<QWidget>(name)) != nullptr; });
    return w;
}

QWidget* clickThenWait(AssembledApp& app, QWidget* control, const QString& name) {
    if (!control) {
        qWarning("the control that opens %s is not there", qPrintable(name));
        return nullptr;
    }
    if (!AssembledApp::click(control)) return nullptr;
    return waitForNamed(app, name);
}

QWidget* openReceiptQuestion(AssembledApp& app) {
    gatewayDisconnected(app);
    CustomerForm* form = openOrderForm(app);
    if (!form || !fillOrder(form, QStringLiteral("Ayesha Khan"), QStringLiteral("03001234567"))) return nullptr;
    return clickThenWait(app, form->saveButton(), QStringLiteral("receiptMessageDialog"));
}

QWidget* openCustomerExport(AssembledApp& app) {
    QWidget* s = app.openMenuEntry(2);
    return clickThenWait(app, visibleChild(s, QStringLiteral("exportButton")), QStringLiteral("exportCustomersDialog"));
}

QWidget* openDueToday(AssembledApp& app) {
    QWidget* s = app.openMenuEntry(2);
    return clickThenWait(app, visibleChild(s, QStringLiteral("dueTodayBell")), QStringLiteral("dueTodayDialog"));
}

QWidget* openExpense(AssembledApp& app) {
    QWidget* s = app.openMenuEntry(4);
    return clickThenWait(app, visibleChild(s, QStringLiteral("addExpenseButton")), QStringLiteral("expenseDialog"));
}

QWidget* openAddStaff(AssembledApp& app) {
    QWidget* s = app.openMenuEntry(7);
    return clickThenWait(app, visibleChild(s, QStringLiteral("addStaffButton")), QStringLiteral("staffFormDialog"));
}

QWidget* shopProfile(AssembledApp& app, const QString& control) {
    QWidget* s = app.openMenuEntry(6);
    QWidget* c = nullptr;
    app.waitFor([&] { return (c = visibleChild(s, control)) != nullptr; });
    return c;
}

QWidget* openPairingCode(AssembledApp& app) {
    return clickThenWait(app, shopProfile(app, QStringLiteral("actionTile1")), QStringLiteral("pairingCodeDialog"));
}

QWidget* openTemplateEditor(AssembledApp& app) {
    return clickThenWait(app, shopProfile(app, QStringLiteral("editTemplateButton_0")), QStringLiteral("templateEditorDialog"));
}

QWidget* openPasswordReset(AssembledApp& app) {
    return clickThenWait(app, shopProfile(app, QStringLiteral("resetPasswordButton")), QStringLiteral("forgotPasswordDialog"));
}

// The receipt card of a sale of fourteen items, from the sales list's view action.
QWidget* openReceiptCard(AssembledApp& app) {
    Json products = Json::array();
    for (int i = 1; i <= 14; ++i)
        products.push_back(Json{{"product", QStringLiteral("Item %1").arg(i).toStdString()}, {"amount", 100}, {"quantity", 1}});
    app.post(QStringLiteral("/api/sales"),
             Json{{"user_id", app.shopId().toStdString()}, {"name", "Sana"}, {"contact_number", "03001234567"},
                  {"serial", "S-1"}, {"remarks", ""}, {"type", "sale"}, {"amount", 1400}, {"date", "2026-12-14"},
                  {"products_json", json::dump(products).toStdString()}, {"products", products}});
    auto* s = qobject_cast<SalesScreen*>(app.openMenuEntry(4));
    if (!s || !app.waitFor([s] { return s->table()->view()->model()->rowCount() > 0; })) return nullptr;
    clickRowAction(s->table()->view(), 0, QStringLiteral("view"));
    if (QTest::currentTestFailed()) return nullptr;
    QWidget* card = waitForNamed(app, QStringLiteral("receiptCard"));
    // The card shows a turning ring until the shop's details are in, then the receipt.
    if (card) app.waitFor([card] { return visibleChild(card, QStringLiteral("receiptBody")) != nullptr; });
    return card;
}

// The date picker of the order form's delivery date: a dialog opened from a field inside the zoom
// view.
QWidget* openDeliveryDate(AssembledApp& app) {
    CustomerForm* form = openOrderForm(app);
    if (!form) return nullptr;
    return clickThenWait(app, fieldIn(form, "dueDateField"), QStringLiteral("datePickerDialog"));
}

const QList<QPair<const char*, Opener>>& dialogOpeners() {
    static const QList<QPair<const char*, Opener>> all{
        {"WhatsApp question after an order", openReceiptQuestion},
        {"customer export", openCustomerExport},
        {"due today", openDueToday},
        {"expense", openExpense},
        {"add staff", openAddStaff},
        {"pairing code", openPairingCode},
        {"template editor", openTemplateEditor},
        {"password reset", openPasswordReset},
        {"receipt card", openReceiptCard},
        {"delivery date", openDeliveryDate},
    };
    return all;
}

// What a person sees of the dialog: its card where it draws one over a backdrop, else itself.
QWidget* cardOf(QWidget* dialog) {
    if (auto* card = visibleChild(dialog, QStringLiteral("dialogCard"))) return card;
    return dialog;
}

QString rectText(const QRect& r) {
    return QStringLiteral("%1x%2 at (%3,%4)").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

} // namespace

class TestAssembledJourneys : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;
    QString appLanguage; // of the application the dialog rows share
    QTemporaryDir tmp;

    bool start(AssembledApp::Options options = {}) {
        app = std::make_unique<AssembledApp>(options);
        if (!app->ready()) qWarning("%s", qPrintable(app->error()));
        return app->ready();
    }

    // The dialog lies inside the window, centred on it, and a person can click each of its
    // buttons; a failure says what is where. "The window" is the part of it that its screen shows
    // (all of it, unless the window runs past the screen's edge).
    void checkPlacement(QWidget* dialog, const QString& screenshotName) {
        const QRect screen = app->window()->screen()->availableGeometry();
        const QRect window =
            app->window()->rect().intersected(QRect(app->window()->mapFromGlobal(screen.topLeft()), screen.size()));
        // A window of its own over the real window, never one embedded in the zoom view's scene.
        QVERIFY2(!dialog->window()->graphicsProxyWidget(), "the dialog is embedded in the zoom view");
        QWidget* card = cardOf(dialog);
        // A card may still grow into its content and be placed again; a person looks at where it
        // comes to rest.
        const bool cameToRest = app->waitFor([&] {
            const QRect r = app->rectInWindow(card);
            const QPoint off = r.center() - window.center();
            if (!window.contains(r) || qAbs(off.x()) > 4 || qAbs(off.y()) > 4) return false;
            // Each button lies inside its own window too (a card still growing clips its foot).
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
                if (!b->isVisible()) continue;
                AssembledApp::bringIntoView(b);
                if (!window.contains(app->rectInWindow(b)) ||
                    !b->window()->rect().contains(QRect(b->mapTo(b->window(), QPoint()), b->size())))
                    return false;
            }
            return true;
        }, 60000);
        app->screenshot(screenshotName);
        const QRect at = app->rectInWindow(card);
        const QString where = QStringLiteral("%1 is %2 in a window of %3x%4")
                                  .arg(card->objectName(), rectText(at))
                                  .arg(window.width())
                                  .arg(window.height());
        QVERIFY2(window.contains(at), qPrintable(where + QStringLiteral(": not inside the window")));
        if (card != dialog) {
            const QRect backdrop = app->rectInWindow(dialog);
            QVERIFY2(window.contains(backdrop), qPrintable(QStringLiteral("its backdrop %1 reaches past the window")
                                                               .arg(rectText(backdrop))));
        }
        const QPoint off = at.center() - window.center();
        QVERIFY2(qAbs(off.x()) <= 4 && qAbs(off.y()) <= 4,
                 qPrintable(where + QStringLiteral(": %1 px right and %2 px down of the centre").arg(off.x()).arg(off.y())));
        int buttons = 0;
        for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
            // A button that waits for an earlier choice (disabled) only has to lie in the window.
            if (!b->isVisible()) continue;
            ++buttons;
            AssembledApp::bringIntoView(b);
            QString why;
            const QRect r = app->rectInWindow(b);
            const QString name = QStringLiteral("button %1 \"%2\" %3").arg(b->objectName(), b->text(), rectText(r));
            QVERIFY2(window.contains(r), qPrintable(name + QStringLiteral(" lies outside the window; ") + where));
            if (b->isEnabled()) QVERIFY2(uiinput::reachable(b, QPoint(), &why), qPrintable(name + QStringLiteral(": ") + why));
        }
        QVERIFY2(buttons > 0, "the dialog shows no button");
        QVERIFY2(cameToRest, qPrintable(where + QStringLiteral(": never came to rest with all its buttons inside its window")));
    }

private slots:
    void cleanup() {
        // The dialog rows share one application; every other test has its own.
        if (QLatin1String(QTest::currentTestFunction()) != QLatin1String("cardDialogsInsideTheWindow")) app.reset();
    }
    void cleanupTestCase() { app.reset(); }

    // The language list at the foot of the side menu opens wholly inside what the zoom view shows,
    // every language within reach, at the usual zoom and the largest.
    void languageListOpensInsideTheWindow_data() {
        QTest::addColumn<int>("zoomSteps");
        QTest::newRow("zoom 0.75") << 0;
        QTest::newRow("zoom 1.5") << 15;
    }
    void languageListOpensInsideTheWindow() {
        QFETCH(int, zoomSteps);
        QVERIFY(start());
        app->zoomBy(zoomSteps);
        auto* box = app->home()->sidebar()->findChild<QComboBox*>();
        QVERIFY(box);
        QVERIFY(AssembledApp::click(box));
        QVERIFY(app->waitFor([&] { return box->view()->isVisible() && box->view()->window()->graphicsProxyWidget(); }));
        QGraphicsProxyWidget* popup = box->view()->window()->graphicsProxyWidget();
        const QRectF shown = app->zoom()->mapToScene(app->zoom()->viewport()->rect()).boundingRect();
        QVERIFY(app->waitFor([&] { return shown.contains(popup->sceneBoundingRect()); }));
        for (int i = 0; i < box->count(); ++i) {
            const QPoint at = box->view()->visualRect(box->model()->index(i, 0)).center();
            QString why;
            QVERIFY2(uiinput::reachable(box->view()->viewport(), at, &why), qPrintable(box->itemText(i) + QStringLiteral(": ") + why));
        }
        box->hidePopup();
    }

    // Typing on in the frame list's search while a search is loading: the field keeps the keyboard
    // and no letter is lost.
    void frameSearchKeepsTheKeysWhileItLoads() {
        QVERIFY(start());
        QWidget* hub = app->openMenuEntry(5);
        QVERIFY(hub);
        QVERIFY(AssembledApp::click(hub->findChild<QPushButton*>(QStringLiteral("framesViewButton"))));
        FrameListScreen* list = nullptr;
        QVERIFY(app->waitFor([&] { return (list = app->find<FrameListScreen>()) != nullptr; }));
        auto* loader = list->findChild<AppCircularLoader*>(QStringLiteral("frameListLoader"));
        QVERIFY(app->waitFor([&] { return !loader->isLoading(); }));
        // The backend holds the next list answer back, so the search stays loading while the
        // person types on.
        QVERIFY(app->server().fault(QStringLiteral("GET"), QStringLiteral("/api/inventory/frames"), 200, 30000, false, 1));
        QVERIFY(AssembledApp::typeInto(list->searchField(), QStringLiteral("Ray")));
        QVERIFY(app->waitFor([&] { return loader->isLoading(); }));
        uiinput::typeText(list->searchField(), QStringLiteral("Ban"));
        QCOMPARE(list->searchField()->text(), QStringLiteral("RayBan"));
        QVERIFY(list->searchField()->hasFocus());
    }

    // A staff member signs in on the same window and works in the screens granted: the menu holds
    // those alone, and a sale list opens with the shop's records.
    void staffSeesTheirScreens() {
        AssembledApp::Options options;
        options.role = AssembledApp::Role::Staff;
        options.staffPermissions = Json{{"Dashboard", true}, {"POS", true}};
        QVERIFY(start(options));
        QList<int> menu;
        for (const auto& e : app->home()->menu()) menu << e.id;
        QCOMPARE(menu, (QList<int>{0, 4}));
        QCOMPARE(app->home()->role(), QStringLiteral("staff"));
        auto* sales = qobject_cast<SalesScreen*>(app->openMenuEntry(4));
        QVERIFY(sales);
        QVERIFY(app->waitFor([this] { return !app->requests(QStringLiteral("GET"), QStringLiteral("/api/sales")).isEmpty(); }));
    }

    // A new glasses order through the order form; "Skip & Print Receipt" opens the order's
    // detail view (the receipt), whose PDF is saved and reads back.
    void orderThenReceiptPdf() {
        QVERIFY(start());
        gatewayDisconnected(*app);
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QVERIFY(fillOrder(form, QStringLiteral("Ayesha Khan"), QStringLiteral("03001234567")));
        QVERIFY(AssembledApp::click(form->saveButton()));
        ReceiptMessageDialog* question = nullptr;
        QVERIFY2(app->waitFor([&] { return (question = app->find<ReceiptMessageDialog>()) != nullptr; }),
                 "the WhatsApp question did not come after the save");
        const QList<Json> orders = app->requests(QStringLiteral("POST"), QStringLiteral("/api/prescriptions"));
        QCOMPARE(orders.size(), 1);
        QCOMPARE(json::text(bodyOf(orders[0]), "name"), QStringLiteral("Ayesha Khan"));
        QCOMPARE(json::integer(bodyOf(orders[0]), "total_amount"), 3000);

        QVERIFY(AssembledApp::click(question->skipButton()));
        CustomerDetailScreen* detail = nullptr;
        QVERIFY2(app->waitFor([&] { return (detail = app->find<CustomerDetailScreen>()) != nullptr; }),
                 "Skip & Print Receipt opened no detail view of the order");
        QCOMPARE(json::text(detail->order(), "name"), QStringLiteral("Ayesha Khan"));
        QVERIFY(app->waitFor([detail] { return detail->isLoaded(); }));

        QPushButton* save = nullptr;
        const bool shown = app->waitFor([&] { return (save = visibleChild<QPushButton>(detail, QStringLiteral("saveButton"))); });
        app->screenshot(QStringLiteral("order_detail_view"));
        QVERIFY2(shown, "the detail view shows no save button");
        const QString path = tmp.filePath(QStringLiteral("order-receipt.pdf"));
        app->fileDialogs->answer = path;
        QVERIFY(AssembledApp::click(save));
        QVERIFY2(app->waitFor([&] { return QFileInfo(path).size() > 0 && !app->launcher->opened.isEmpty(); }),
                 "the receipt PDF was not written");
        QCOMPARE(app->fileDialogs->caption, QStringLiteral("Save Receipt PDF"));
        const pdfcheck::PdfFacts pdf = pdfcheck::readBack(path);
        QVERIFY(pdf.pages >= 1);
        const QString text = pdfcheck::readable(pdf.text);
        QVERIFY2(text.contains(QStringLiteral("Ayesha Khan")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Vision Optics")), qPrintable(text));
        // Still the one order.
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/prescriptions")).size(), 1);
    }

    // The customer list's View and Edit, on a glasses order and on a repair job, open their
    // screens over the home frame; an edit saved there reaches the backend.
    void customerListViewAndEdit_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("action");
        QTest::newRow("glasses order, view") << "prescriptions" << "view";
        QTest::newRow("glasses order, edit") << "prescriptions" << "edit";
        QTest::newRow("repair job, view") << "repairing" << "view";
        QTest::newRow("repair job, edit") << "repairing" << "edit";
    }
    void customerListViewAndEdit() {
        QFETCH(QString, kind);
        QFETCH(QString, action);
        QVERIFY(start());
        const std::string shop = app->shopId().toStdString();
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"id", "o1"}, {"user_id", shop}, {"name", "Ali"}, {"whatsapp_number", "03001234567"},
                       {"serial", "9"}, {"total_amount", 5000}, {"advance_amount", 1000}, {"balance", 4000},
                       {"status", "pending"}});
        app->post(QStringLiteral("/api/repairing"),
                  Json{{"id", "r1"}, {"user_id", shop}, {"name", "Omar"}, {"serial", "7"}, {"whatsapp_number", "0311"},
                       {"total_amount", "900"}});
        auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
        QVERIFY(list);
        QVERIFY(app->waitFor([list] { return !list->isLoading() && list->customers().size() == 2; }));
        int row = -1;
        for (int i = 0; i < int(list->customers().size()); ++i)
            if (list->customers()[i].type == kind) row = i;
        QVERIFY(row >= 0);
        const QString id = list->customers()[row].id;
        const QString path = QStringLiteral("/api/%1/%2").arg(kind, id);

        clickRowAction(list->table()->view(), row, action);
        if (QTest::currentTestFailed()) return;
        if (kind == QLatin1String("prescriptions") && action == QLatin1String("view")) {
            auto* detail = pushed<CustomerDetailScreen>(*app);
            QVERIFY2(detail, "View opened no detail view of the glasses order");
            QCOMPARE(json::text(detail->order(), "name"), QStringLiteral("Ali"));
            QVERIFY(app->waitFor([detail] { return detail->isLoaded(); }));
        } else if (kind == QLatin1String("repairing") && action == QLatin1String("view")) {
            auto* receipt = pushed<RepairingCustomerReceiptScreen>(*app);
            QVERIFY2(receipt, "View opened no receipt of the repair job");
            QVERIFY(app->waitFor([receipt] { return !receipt->isLoading(); }));
            QVERIFY(receipt->job().has_value());
            QCOMPARE(json::text(*receipt->job(), "serial"), QStringLiteral("7"));
            // The receipt reads the stored job itself.
            QVERIFY(!app->requests(QStringLiteral("GET"), QStringLiteral("/api/repairing/") + id).isEmpty());
        } else if (kind == QLatin1String("prescriptions")) {
            auto* edit = pushed<EditCustomerScreen>(*app);
            QVERIFY2(edit, "Edit opened no order form for the glasses order");
            CustomerForm* form = edit->form();
            QVERIFY(app->waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); }));
            QCOMPARE(form->state()->nameController.text(), QStringLiteral("Ali"));
            QVERIFY(AssembledApp::typeInto(fieldIn(form, "nameField"), QStringLiteral("Ali Raza"), true));
            uiinput::keyClick(form, Qt::Key_Escape);
            QVERIFY(AssembledApp::click(form->saveButton()));
            QVERIFY2(app->waitFor([&] { return !app->requests(QStringLiteral("PUT"), path).isEmpty(); }),
                     "the edited order did not reach the backend");
            QCOMPARE(json::text(bodyOf(app->requests(QStringLiteral("PUT"), path)[0]), "name"), QStringLiteral("Ali Raza"));
            // A saved edit closes its form by itself.
            QVERIFY2(app->waitFor([this] { return app->navigator()->depth() == 1; }), "the saved edit left its form open");
        } else {
            auto* edit = pushed<EditRepairingCustomerScreen>(*app);
            QVERIFY2(edit, "Edit opened no repair form for the repair job");
            QCOMPARE(edit->form()->field(QStringLiteral("name"))->edit()->text(), QStringLiteral("Omar"));
            QVERIFY(AssembledApp::typeInto(edit->form()->field(QStringLiteral("name"))->edit(), QStringLiteral("Omar Farooq"), true));
            QVERIFY(AssembledApp::click(edit->form()->submitButton()));
            QVERIFY2(app->waitFor([&] { return !app->requests(QStringLiteral("PUT"), path).isEmpty(); }),
                     "the edited repair job did not reach the backend");
            QCOMPARE(json::text(bodyOf(app->requests(QStringLiteral("PUT"), path)[0]), "name"), QStringLiteral("Omar Farooq"));
            QVERIFY2(app->waitFor([this] { return app->navigator()->depth() == 1; }), "the saved edit left its form open");
        }
        // The list is there again behind the back button.
        QVERIFY(backToHome(*app));
        QCOMPARE(app->home()->shownNumber(), 2);
    }

    // With the backend stopped, an order, a sale and a vendor ledger entry go to the write
    // queue; with it back, the dashboard's sync control sends each exactly once, in that order.
    void offlineRecordsReplayedBySyncControl() {
        QVERIFY(start());
        gatewayDisconnected(*app);
        const Json vendor = app->post(QStringLiteral("/api/vendors"),
                                      Json{{"user_id", app->shopId().toStdString()}, {"name", "Lab One"}, {"opening_balance", 250}});
        QVERIFY(!json::text(vendor["data"], "id").isEmpty());
        // The vendor list and the ledger are read once online, so they show from the read cache
        // later on.
        const auto openLedger = [this]() -> VendorLedgerScreen* {
            QWidget* stock = app->openMenuEntry(5);
            if (!stock || !AssembledApp::click(visibleChild(stock, QStringLiteral("vendorsViewButton")))) return nullptr;
            auto* vendors = pushed<VendorListScreen>(*app);
            if (!vendors || !app->waitFor([vendors] { return !vendors->isLoading() && vendors->table()->model()->rowCount() == 1; }))
                return nullptr;
            clickRowAction(vendors->table(), 0, QStringLiteral("ledger"));
            auto* ledger = pushed<VendorLedgerScreen>(*app);
            if (!ledger || !app->waitFor([ledger] { return !ledger->isLoading(); })) return nullptr;
            return ledger;
        };
        QVERIFY2(openLedger(), "the vendor's ledger did not open");
        QVERIFY(backToHome(*app));

        QVERIFY(app->stopBackend());
        // The order. Its receipt cannot go out either: the WhatsApp question follows, skipped.
        CustomerForm* form = openOrderForm(*app);
        QVERIFY(form);
        QVERIFY(fillOrder(form, QStringLiteral("Offline Order"), QStringLiteral("03001234567")));
        QVERIFY(AssembledApp::click(form->saveButton()));
        QVERIFY2(waitUntilQueued(QStringLiteral("POST /api/prescriptions")),
                 qPrintable(QStringLiteral("the order was not kept in the write queue: ") + queuedWrites().join(QStringLiteral(", "))));
        QVERIFY(app->waitFor([form] { return !form->state()->isSaving(); }));
        if (auto* question = app->find<ReceiptMessageDialog>()) QVERIFY(AssembledApp::click(question->skipButton()));
        QVERIFY(backToHome(*app)); // past the order's detail view, where one opened

        // The sale.
        QWidget* sales = app->openMenuEntry(4);
        QVERIFY(sales);
        QVERIFY(AssembledApp::click(visibleChild(sales, QStringLiteral("addSaleButton"))));
        AddSaleForm* sale = nullptr;
        QVERIFY(app->waitFor([&] { return (sale = app->find<AddSaleForm>()) != nullptr; }));
        QVERIFY(AssembledApp::typeInto(fieldIn(sale, "customerField"), QStringLiteral("Offline Sale")));
        QVERIFY(AssembledApp::typeInto(sale->itemField(0), QStringLiteral("Case")));
        QVERIFY(AssembledApp::typeInto(sale->priceField(0), QStringLiteral("250")));
        QVERIFY(AssembledApp::click(visibleChild(sale, QStringLiteral("finalizeButton"))));
        QWidget* print = nullptr;
        QVERIFY(app->waitFor([&] { return (print = app->find<QDialog>(QStringLiteral("printQuestion"))) != nullptr; }));
        QVERIFY(AssembledApp::click(visibleChild(print, QStringLiteral("printNo"))));
        QVERIFY2(waitUntilQueued(QStringLiteral("POST /api/sales")),
                 qPrintable(QStringLiteral("the sale was not kept in the write queue: ") + queuedWrites().join(QStringLiteral(", "))));
        if (QWidget* d = app->find<QDialog>(QStringLiteral("saleFormDialog"))) d->close();

        // The ledger entry.
        VendorLedgerScreen* ledger = openLedger();
        QVERIFY2(ledger, "the vendor's ledger did not open offline");
        QVERIFY(AssembledApp::click(visibleChild(ledger, QStringLiteral("addBillButton"))));
        LedgerEntryDialog* entry = nullptr;
        QVERIFY(app->waitFor([&] { return (entry = app->find<LedgerEntryDialog>()) != nullptr; }));
        QVERIFY(AssembledApp::typeInto(entry->amountField(), QStringLiteral("100")));
        QVERIFY(AssembledApp::click(entry->saveButton()));
        QVERIFY2(waitUntilQueued(QStringLiteral("POST /api/vendors/ledger")),
                 qPrintable(QStringLiteral("the ledger entry was not kept in the write queue: ") + queuedWrites().join(QStringLiteral(", "))));
        const QStringList kept = queuedWrites();
        QVERIFY(backToHome(*app));

        // Back online: the dashboard offers the three records; its control sends them.
        QVERIFY(app->startBackend());
        QVERIFY(app->openMenuEntry(0));
        DashboardSyncControl* sync = nullptr;
        QVERIFY(app->waitFor([&] { return (sync = app->find<DashboardSyncControl>()) != nullptr; }));
        QCOMPARE(sync->pending(), int(kept.size()));
        QVERIFY(AssembledApp::click(sync));
        QVERIFY2(app->waitFor([] { return SyncService::getQueueLength() == 0; }),
                 qPrintable(QStringLiteral("a click on the sync control sent nothing; the backend got: ") +
                            describeWrites(app->apiWrites()).join(QStringLiteral(", "))));
        // The queue went out as it was kept: each write once, oldest first (an order brings a
        // record of its own payment to the sales list with it).
        QStringList replayed = describeWrites(app->apiWrites());
        QVERIFY2(replayed == kept, qPrintable(QStringLiteral("kept [%1], the backend got [%2]")
                                                  .arg(kept.join(QStringLiteral(", ")), replayed.join(QStringLiteral(", ")))));
        // The three records, each once, in the order they were made.
        const QList<Json> writes = app->apiWrites();
        const auto at = [&](const QString& path, const char* member, const QString& value) {
            QList<int> found;
            for (int i = 0; i < writes.size(); ++i)
                if (json::text(writes[i], "path") == path && json::text(bodyOf(writes[i]), member) == value) found << i;
            return found;
        };
        const QList<int> orderAt = at(QStringLiteral("/api/prescriptions"), "name", QStringLiteral("Offline Order"));
        const QList<int> saleAt = at(QStringLiteral("/api/sales"), "name", QStringLiteral("Offline Sale"));
        const QList<int> entryAt = at(QStringLiteral("/api/vendors/ledger"), "vendor_id", json::text(vendor["data"], "id"));
        QCOMPARE(orderAt.size(), 1);
        QCOMPARE(saleAt.size(), 1);
        QCOMPARE(entryAt.size(), 1);
        QVERIFY2(orderAt[0] < saleAt[0] && saleAt[0] < entryAt[0], qPrintable(replayed.join(QStringLiteral(", "))));
    }

    // Each card dialog opens over the window, centred, with every button where a person can
    // click it: at the usual window size and zoom, and at the smallest and largest of both; and
    // in the part of the window a person sees when the window runs past the screen's foot (as a
    // window manager leaves a window taller than its screen).
    void cardDialogsInsideTheWindow_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("zoomSteps");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("pastFoot"); // how far the window runs past the screen's foot
        for (const QString& language : {QStringLiteral("en"), QStringLiteral("ar")})
            for (int i = 0; i < dialogOpeners().size(); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QString::fromLatin1(dialogOpeners()[i].first), language)))
                    << i << QSize(1280, 800) << 0 << language << 0;
        // The two that overflowed worst, at the other sizes and zooms.
        for (int i : {7, 8}) {
            const QString name = QString::fromLatin1(dialogOpeners()[i].first);
            QTest::newRow(qPrintable(name + QStringLiteral(", 1024x700"))) << i << QSize(1024, 700) << 0 << "en" << 0;
            QTest::newRow(qPrintable(name + QStringLiteral(", 1600x1000"))) << i << QSize(1600, 1000) << 0 << "en" << 0;
            QTest::newRow(qPrintable(name + QStringLiteral(", zoom 0.5"))) << i << QSize(1280, 800) << -5 << "en" << 0;
            QTest::newRow(qPrintable(name + QStringLiteral(", zoom 1.5"))) << i << QSize(1280, 800) << 15 << "en" << 0;
        }
        // A card, and windows of their own (a form, a choice, a calendar).
        for (int i : {7, 1, 3, 9})
            QTest::newRow(qPrintable(QString::fromLatin1(dialogOpeners()[i].first) + QStringLiteral(", window past the screen's foot")))
                << i << QSize(1280, 800) << 0 << "ar" << 300;
    }
    void cardDialogsInsideTheWindow() {
        QFETCH(int, dialog);
        QFETCH(QSize, size);
        QFETCH(int, zoomSteps);
        QFETCH(QString, language);
        QFETCH(int, pastFoot);
        if (language != appLanguage) app.reset();
        // The application of the previous row, with its dialogs closed and back on the home frame,
        // or a new one.
        if (app) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != app->window() && w->isVisible() && !w->graphicsProxyWidget()) w->close();
            QCoreApplication::processEvents();
            if (!backToHome(*app) || app->openDialog()) app.reset();
        }
        if (!app) {
            AssembledApp::Options options;
            options.language = language;
            QVERIFY(start(options));
            appLanguage = language;
        }
        QVERIFY(app->resizeWindow(size));
        QWidget* window = app->window();
        const QPoint home = window->pos();
        const auto restorePlace = qScopeGuard([this, home] {
            if (app) app->window()->move(home);
        });
        if (pastFoot > 0) {
            const QPoint below(home.x(), window->screen()->availableGeometry().bottom() + 1 - window->frameGeometry().height() + pastFoot);
            window->move(below);
            QVERIFY(app->waitFor([&] { return window->pos() == below; }));
        }
        app->zoomBy(zoomSteps);
        const auto restoreZoom = qScopeGuard([this, zoomSteps] {
            if (app) app->zoomBy(-zoomSteps);
        });
        QCOMPARE(app->zoomFactor(), double(GlobalZoomWrapper::kInitialSteps + zoomSteps) / GlobalZoomWrapper::kStepsPerUnit);
        QWidget* shown = dialogOpeners()[dialog].second(*app);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QVERIFY2(shown, "the dialog did not open");
        checkPlacement(shown, QStringLiteral("dialog_%1_%2_%3x%4_zoom%5")
                                  .arg(dialog)
                                  .arg(language)
                                  .arg(size.width())
                                  .arg(size.height())
                                  .arg(qRound(app->zoomFactor() * 100)));
    }
};

QRD_TEST_MAIN(TestAssembledJourneys)
#include "test_assembled_journeys.moc"
