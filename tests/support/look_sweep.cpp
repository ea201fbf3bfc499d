#include "support/look_sweep.h"

#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/settings.h"
#include "core/sync_service.h"
#include "support/list_driving.h"
#include "support/look_check.h"
#include "support/look_pickers.h"
#include "support/look_tables.h"
#include "support/ui_input.h"
#include "services/currency_provider.h"
#include "services/customer_service.h"
#include "ui/customers/customers_table.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/inventory/contact_lens/contact_lens_form.h"
#include "ui/inventory/contact_lens/contact_lens_list_screen.h"
#include "ui/inventory/contact_lens/contact_lens_table.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/frames/frame_table.h"
#include "ui/inventory/lens/lens_form_page.h"
#include "ui/inventory/lens/lens_list_screen.h"
#include "ui/inventory/lens/lens_table.h"
#include "ui/inventory/products/product_list_screen.h"
#include "ui/inventory/products/product_table.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/sales/add_sale_form.h"
#include "ui/sales/receipt_card.h"
#include "ui/sales/sales_screen.h"
#include "ui/sales/sales_table.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/shell/terms_and_conditions_screen.h"
#include "ui/vendors/vendor_list_screen.h"
#include "ui/widgets/global_zoom_wrapper.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/power_dropdown.h"
#include "ui/widgets/stock_quantity_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkReply>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {

// Texts a person sees whole and readable although the checks find otherwise, each with why, as
// the start of the fault's line (look::describe() of the widget). None today: the checks leave
// out by themselves what scrolls into view, what is scrolled away, cells of lists and tables
// (they elide by design) and texts cut short with an ellipsis that fits.
const QStringList kAccepted{};

// The shop's own data that the sweep puts in its lists (names, brands, products): shown as they
// were typed in every language.
const QStringList kShopData{QStringLiteral("Ali Raza"), QStringLiteral("Bilal Ahmed"), QStringLiteral("Omar"),
                            QStringLiteral("Sana"), QStringLiteral("Case"), QStringLiteral("Ray-Ban"),
                            QStringLiteral("RB2140"), QStringLiteral("Black"), QStringLiteral("Acuvue"),
                            QStringLiteral("Toric"), QStringLiteral("Lens Cleaner"), QStringLiteral("Lab One"),
                            QStringLiteral("Vision Labs"), QStringLiteral("Hoya"), QStringLiteral("Sara Khan"),
                            QStringLiteral("sara.khan@shop.test"), QStringLiteral("Mall Road"),
                            QStringLiteral("Lahore")};

// Texts the application writes in English in every language: the maker's and the store's names,
// the bulk lens form's count, the receipts' credit line, the advance marker in a sale's stored
// remarks and what an order stores of its frame and lenses.
const QStringList kOwnEnglish{QStringLiteral("Google Play"), QStringLiteral("Brindlecove Solutions"),
                              QStringLiteral("Software By"), QStringLiteral("BrindlecoveSolutions"),
                              QStringLiteral("Live Count"),
                              QStringLiteral("unique lens variations will be inserted dynamically"),
                              QStringLiteral("ADV_PAID"),
                              // What an order stores of its frame and lenses, and its sales' items.
                              QStringLiteral("Price"), QStringLiteral("Right"), QStringLiteral("Left"),
                              QStringLiteral("Progressive"), QStringLiteral("Prescription"), QStringLiteral("Glasses"),
                              QStringLiteral("Balance"), QStringLiteral("Clearance")};

// What the backend itself says, in English in every language: a refused write's reason.
const QStringList kServerEnglish{QStringLiteral("Record not found")};

bool lookNetworkIdle() { return ApiService::instance().findChildren<QNetworkReply*>().isEmpty(); }

// What a person waits for before looking: answers in, layouts done, what was posted painted.
void settleForLooking(AssembledApp& app) {
    app.waitFor(lookNetworkIdle);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

QWidget* dialogOver(AssembledApp& app) {
    QWidget* d = nullptr;
    app.waitFor([&] { return (d = app.openDialog()) != nullptr && d->isVisible(); });
    return d;
}

// The menu entry's screen, its control `button` pressed (one of the home frame's own when the
// screen has none); answers the dialog it opens.
QWidget* pressOnScreen(AssembledApp& app, int entry, const char* button) {
    QWidget* screen = app.openMenuEntry(entry);
    if (!screen) return nullptr;
    QWidget* control = visibleChild(screen, QLatin1String(button));
    if (!control) control = visibleChild(app.home()->sidebar(), QLatin1String(button));
    if (!AssembledApp::click(control)) return nullptr;
    return dialogOver(app);
}

// The stock-control hub's card button `name` ("lensesAddButton", "framesViewButton", ...); answers
// the screen it pushes.
QWidget* fromHub(AssembledApp& app, const char* name) {
    QWidget* hub = app.openMenuEntry(5);
    if (!hub || !AssembledApp::click(visibleChild<QPushButton>(hub, QLatin1String(name)))) return nullptr;
    QWidget* top = nullptr;
    app.waitFor([&] { return app.navigator()->depth() > 1 && (top = app.topScreen()) != nullptr; });
    return top;
}

// A stock list from the hub, its first row's action `action` pressed; answers the dialog.
template <typename List>
QWidget* rowAction(AssembledApp& app, const char* hubButton, const char* action) {
    auto* list = qobject_cast<List*>(fromHub(app, hubButton));
    if (!list || !app.waitFor([list] { return !list->isLoading() && list->table()->view()->model()->rowCount() > 0; }))
        return nullptr;
    clickAction(list->table()->view(), 0, QLatin1String(action));
    return dialogOver(app);
}

LensFormPage* addLensForm(AssembledApp& app) {
    auto* page = qobject_cast<AddLensPage*>(fromHub(app, "lensesAddButton"));
    return page ? page->form() : nullptr;
}

// Opens a power picker's list and clicks the row `below` rows under the one it opens on (zero).
bool choosePower(AssembledApp& app, PowerDropdown* picker, int below) {
    QComboBox* box = picker ? picker->combo() : nullptr;
    if (!box || !AssembledApp::click(box) || !app.waitFor([box] { return box->view()->isVisible(); })) return false;
    QAbstractItemView* list = box->view();
    const QModelIndex at = list->currentIndex().siblingAtRow(list->currentIndex().row() + below);
    list->scrollTo(at);
    QCoreApplication::processEvents();
    return uiinput::click(list->viewport(), list->visualRect(at).center()) &&
           app.waitFor([list] { return !list->isVisible(); });
}

// The tables of a place as a person reads them: each column's title over its column (judged from
// the window's pixels; in tables and in grids of fields under titles), and the columns where reading starts and the row actions in view.
QStringList tableFaultsOfPlace(AssembledApp& app, QWidget* root, const QImage& picture) {
    const auto inWindow = [&app](QWidget* w, const QRect& r) { return app.rectInWindow(w, r); };
    QStringList faults = look::misplacedHeaders(root, picture, inWindow);
    faults << look::titlesOffTheirFields(root, picture, inWindow);
    faults << look::tablesOutOfView(root);
    faults << look::cutCaptions(root);
    return faults;
}

// A place in a window of its own (a dialog) lies whole inside the application window, as far as
// the window's screen shows it: past that edge a person sees it cut (a screen as wide as the
// window) or standing beside the window.
QStringList windowFaultsOfPlace(AssembledApp& app, QWidget* root) {
    if (!qobject_cast<QDialog*>(root) || root == app.window()) return {};
    QRect room = app.window()->frameGeometry();
    if (const QScreen* screen = app.window()->screen()) room &= screen->availableGeometry();
    const QRect placed = root->frameGeometry();
    if (room.contains(placed)) return {};
    return {QStringLiteral("%1 lies past the window: %2x%3 at %4,%5, the window shows %6x%7 at %8,%9")
                .arg(look::describe(root))
                .arg(placed.width()).arg(placed.height()).arg(placed.x()).arg(placed.y())
                .arg(room.width()).arg(room.height()).arg(room.x()).arg(room.y())};
}

// The buttons of a place as a person reads them: each icon beside its text, the two centred
// together and whole (judged from the window's pixels).
QStringList buttonFaultsOfPlace(AssembledApp& app, QWidget* root, const QImage& picture) {
    return look::iconLabelsApart(root, picture, [&app](QWidget* w, const QRect& r) { return app.rectInWindow(w, r); });
}

// Every list that opens from a box in the place (its drop-downs, its tables' status menus), opened
// and looked at where it opens: under its box, inside the window (support/look_pickers.h).
QStringList listFaultsOfPlace(AssembledApp& app, QWidget* root, const QString& shot) {
    return look::openListFaults(app, root, shot + QStringLiteral("_opened"));
}

// The point of sale of the sales desk (the owner's dialog) with two item lines typed, priced;
// answers the dialog (the form, shown in the page).
QWidget* saleFormWithTwoLines(AssembledApp& app) {
    QWidget* sales = app.openMenuEntry(4);
    if (!sales) return nullptr;
    // The sales desk opens the form with its button; the staff counter holds it inline.
    if (QWidget* add = visibleChild(sales, QStringLiteral("addSaleButton")); add && !AssembledApp::click(add)) return nullptr;
    AddSaleForm* form = nullptr;
    if (!app.waitFor([&] { return (form = app.find<AddSaleForm>()) != nullptr; })) return nullptr;
    const QStringList names{QStringLiteral("Sunglass case"), QStringLiteral("Gift box")};
    for (int line = 0; line < names.size(); ++line) {
        if (line > 0 && (!AssembledApp::click(visibleChild(form, QStringLiteral("addItemButton"))) ||
                         !app.waitFor([&] { return form->rowCount() > line; })))
            return nullptr;
        if (!AssembledApp::typeInto(form->itemField(line), names[line]) ||
            !AssembledApp::typeInto(form->priceField(line), QStringLiteral("250")))
            return nullptr;
    }
    QWidget* dialog = app.openDialog();
    return dialog ? dialog : form;
}

// A staff member of the shop, so that the staff screen shows a card with its Latin e-mail and
// phone number beside their icons.
void addStaffMember(AssembledApp& app) {
    app.post(QStringLiteral("/api/users"), Json{{"accountType", "staff"}, {"branchId", app.shopId().toStdString()},
                                                {"shopName", "Sara Khan"}, {"email", "sara.khan@shop.test"},
                                                {"shopContactNumber", "03001234567"}, {"subscription", "active"},
                                                {"password", "secret-1"}});
}

// The receipt of the sales screen's first sale, opened with its row's view action.
QWidget* saleReceipt(AssembledApp& app) {
    auto* sales = qobject_cast<SalesScreen*>(app.openMenuEntry(4));
    if (!sales || !app.waitFor([sales] { return !sales->isLoading() && sales->table()->view()->model()->rowCount() > 0; }))
        return nullptr;
    clickAction(sales->table()->view(), 0, QStringLiteral("view"));
    QWidget* dialog = dialogOver(app);
    // Looked at once it has grown to its content's height.
    auto* card = dialog ? dialog->findChild<ReceiptCard*>() : nullptr;
    if (!card || !app.waitFor([card] {
            return card->findChild<QWidget*>(QStringLiteral("receiptBody")) && card->findChildren<QPropertyAnimation*>().isEmpty();
        }))
        return nullptr;
    return dialog;
}

// The vendor list's first row, its action `action` pressed: the details dialog ("view"), or the
// ledger screen it pushes ("ledger").
QWidget* vendorRow(AssembledApp& app, const char* action) {
    auto* list = qobject_cast<VendorListScreen*>(fromHub(app, "vendorsViewButton"));
    if (!list || !app.waitFor([list] { return !list->isLoading() && list->table()->model()->rowCount() > 0; })) return nullptr;
    const int depth = app.navigator()->depth();
    clickAction(list->table(), 0, QLatin1String(action));
    if (QLatin1String(action) == QLatin1String("view")) return dialogOver(app);
    QWidget* top = nullptr;
    app.waitFor([&] { return app.navigator()->depth() > depth && (top = app.topScreen()) != nullptr; });
    return top;
}

// A shop changes its language while the application runs: the sweep starts in a language read
// the other way and chooses its own in the side bar, so that every place is seen as after that
// change (the zoomed frame kept the direction it started with, and titles of tables stood at the
// wrong end of their columns).
QString languageReadTheOtherWay(const QString& language) {
    const bool fromRight = QLocale(language).textDirection() == Qt::RightToLeft;
    return fromRight ? QStringLiteral("en") : QStringLiteral("ar");
}

// A stock list from the hub, its first row's edit action pressed; answers the screen it pushes.
template <typename List>
QWidget* editFromList(AssembledApp& app, const char* hubButton) {
    auto* list = qobject_cast<List*>(fromHub(app, hubButton));
    if (!list || !app.waitFor([list] { return !list->isLoading() && list->table()->view()->model()->rowCount() > 0; }))
        return nullptr;
    clickAction(list->table()->view(), 0, QStringLiteral("edit"));
    QWidget* top = nullptr;
    app.waitFor([&] { return (top = app.topScreen()) != nullptr && top != list; });
    return top != list ? top : nullptr;
}

// The customer list's first glasses order opened for editing (Search Customer → Edit): the
// order form on a screen pushed over the home frame.
QWidget* editedOrder(AssembledApp& app) {
    auto* list = qobject_cast<SearchCustomerScreen*>(app.openMenuEntry(2));
    if (!list || !app.waitFor([list] { return !list->isLoading() && !list->customers().empty(); })) return nullptr;
    const auto* model = list->table()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).type != CustomerService::kPrescriptions) continue;
        clickAction(list->table()->view(), row, QStringLiteral("edit"));
        auto* edit = pushed<EditCustomerScreen>(app);
        return edit ? edit->form() : nullptr;
    }
    return nullptr;
}

// The customer list's first record of `kind` (a glasses order or a repair job) opened with its
// view action: the order's receipt view or the repair's receipt, pushed over the home frame.
QWidget* viewedRecord(AssembledApp& app, const QString& kind) {
    auto* list = qobject_cast<SearchCustomerScreen*>(app.openMenuEntry(2));
    if (!list || !app.waitFor([list] { return !list->isLoading() && !list->customers().empty(); })) return nullptr;
    const auto* model = list->table()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->record(row).type != kind) continue;
        const int depth = app.navigator()->depth();
        clickAction(list->table()->view(), row, QStringLiteral("view"));
        QWidget* top = nullptr;
        app.waitFor([&] { return app.navigator()->depth() > depth && (top = app.topScreen()) != nullptr; });
        // The screen has its record in before it is looked at.
        app.waitFor([top] { return top && !top->findChildren<QPushButton*>().isEmpty() && lookNetworkIdle(); });
        return top;
    }
    return nullptr;
}

// The dashboard's vision tools card; answers the screen it pushes, on its tab `tab`.
QWidget* visionTools(AssembledApp& app, int tab) {
    QWidget* dashboard = app.openMenuEntry(0);
    if (!dashboard || !AssembledApp::click(visibleChild(dashboard, QStringLiteral("menuCard_vision_tools")))) return nullptr;
    QWidget* tools = nullptr;
    if (!app.waitFor([&] { return app.navigator()->depth() > 1 && (tools = app.topScreen()) != nullptr; })) return nullptr;
    if (tab == 0) return tools;
    const QList<QComboBox*> before = look::signedNumberPickers(tools);
    if (!AssembledApp::click(visibleChild(tools, QStringLiteral("tabPill_%1").arg(tab)))) return nullptr;
    // The page is built anew for the tab, its pickers with it.
    const bool built = app.waitFor([&] {
        const QList<QComboBox*> now = look::signedNumberPickers(tools);
        return !now.isEmpty() && std::none_of(now.cbegin(), now.cend(), [&](QComboBox* b) { return before.contains(b); });
    });
    return built ? tools : nullptr;
}

// The staff screen's first card, its View Details pressed: the dialog with the member's name,
// e-mail, number and join date.
QWidget* staffDetailsDialog(AssembledApp& app) {
    QWidget* screen = app.openMenuEntry(7);
    QWidget* view = nullptr;
    if (!screen || !app.waitFor([&] { return (view = visibleChild(screen, QStringLiteral("viewDetailsButton"))) != nullptr; }))
        return nullptr;
    return AssembledApp::click(view) ? dialogOver(app) : nullptr;
}

// The writes the server refused, listed from the dashboard's control beside the sync control:
// one kept with the server's reason, one with its status alone, one kept by an earlier version
// (the entry alone). Answers the dialog.
QWidget* refusedRecords(AssembledApp& app) {
    if (SyncService::refusedEntries().isEmpty()) {
        const auto entry = [](const char* path, const char* method, const Json& body) {
            return ApiService::queueEntryText(QString::fromLatin1(path), QString::fromLatin1(method), body,
                                              QDateTime(QDate(2026, 12, 1), QTime(9, 15)).toMSecsSinceEpoch());
        };
        if (!SyncService::moveAside(entry("/api/prescriptions/o1", "PUT", Json{{"name", "Ali Raza"}, {"serial", "12"}, {"status", "completed"}}),
                                    QStringLiteral("Record not found"), 404) ||
            !SyncService::moveAside(entry("/api/sales", "POST", Json{{"name", "Sana"}, {"serial", "12"}, {"type", "prescription"}}),
                                    QString(), 409) ||
            Preferences::instance().appendToStringList(QLatin1String(prefkeys::offlineSyncRejected),
                                                       entry("/api/repairing", "POST", Json{{"name", "Omar"}, {"serial", "7"}})) < 0)
            return nullptr;
    }
    // The dashboard reads them when it is built.
    if (app.home()->shownNumber() == 0 && !app.openMenuEntry(4)) return nullptr;
    QWidget* dashboard = app.openMenuEntry(0);
    auto* control = dashboard ? visibleChild<DashboardRefusedControl>(dashboard, QStringLiteral("dashboardRefused")) : nullptr;
    return AssembledApp::click(control) ? dialogOver(app) : nullptr;
}

// Texts a person reads as one piece: a group of figures in a field's hint in the order it is
// written, an amount on the same line as its currency symbol.
QStringList piecesFaultsOfPlace(QWidget* root) {
    QStringList faults = look::hintFiguresOutOfOrder(root);
    faults << look::amountsApartFromSymbol(root, CurrencyProvider::instance().currency());
    return faults;
}

} // namespace

LookSweep::~LookSweep() = default;

QList<LookSweep::Place> LookSweep::places() {
    QList<Place> out;
    for (int entry = 0; entry < 8; ++entry)
        out << Place{QStringLiteral("menu %1").arg(entry), [entry](AssembledApp& app) -> QWidget* {
                         return app.openMenuEntry(entry) ? app.zoom()->child() : nullptr;
                     }};
    for (const char* list : {"framesViewButton", "lensesViewButton", "contactLensesViewButton", "productsViewButton",
                             "vendorsViewButton", "framesAddButton", "contactLensesAddButton", "productsAddButton",
                             "vendorsAddButton"})
        out << Place{QString::fromLatin1(list).remove(QLatin1String("Button")),
                     [list](AssembledApp& app) { return fromHub(app, list); }};
    out << Place{QStringLiteral("lens form"), [](AssembledApp& app) -> QWidget* { return addLensForm(app); }};
    out << Place{QStringLiteral("lens form after a failed save"), [](AssembledApp& app) -> QWidget* {
                     LensFormPage* page = addLensForm(app);
                     if (!page || !AssembledApp::click(page->saveButton())) return nullptr;
                     app.waitFor([page] { return !page->fieldError(QStringLiteral("brand")).isEmpty(); });
                     return page;
                 }};
    out << Place{QStringLiteral("lens form grid with its count"), [](AssembledApp& app) -> QWidget* {
                     LensFormPage* page = addLensForm(app);
                     if (!page || !AssembledApp::click(page->gridModeButton())) return nullptr;
                     if (!choosePower(app, page->power(QStringLiteral("startSph")), 0) ||
                         !choosePower(app, page->power(QStringLiteral("endSph")), 2) ||
                         !choosePower(app, page->power(QStringLiteral("startCyl")), 0) ||
                         !choosePower(app, page->power(QStringLiteral("endCyl")), 1))
                         return nullptr;
                     app.waitFor([page] { return page->findChild<QWidget*>(QStringLiteral("liveCountBox"))->isVisible(); });
                     return page;
                 }};
    out << Place{QStringLiteral("expense dialog"), [](AssembledApp& app) { return pressOnScreen(app, 4, "addExpenseButton"); }};
    out << Place{QStringLiteral("expense dialog with both errors"), [](AssembledApp& app) -> QWidget* {
                     QWidget* d = pressOnScreen(app, 4, "addExpenseButton");
                     if (!d || !AssembledApp::click(d->findChild<QPushButton*>(QStringLiteral("expenseSave")))) return nullptr;
                     return d;
                 }};
    out << Place{QStringLiteral("expense dialog with the amount error"), [](AssembledApp& app) -> QWidget* {
                     QWidget* d = pressOnScreen(app, 4, "addExpenseButton");
                     if (!d || !AssembledApp::typeInto(d->findChild<QLineEdit*>(QStringLiteral("expenseDescription")),
                                                       QStringLiteral("Tea")) ||
                         !AssembledApp::click(d->findChild<QPushButton*>(QStringLiteral("expenseSave"))))
                         return nullptr;
                     return d;
                 }};
    out << Place{QStringLiteral("help centre"), [](AssembledApp& app) -> QWidget* {
                     QWidget* dashboard = app.openMenuEntry(0);
                     if (!dashboard || !AssembledApp::click(visibleChild(dashboard, QStringLiteral("menuCard_how_to_use")))) return nullptr;
                     QWidget* top = nullptr;
                     app.waitFor([&] { return app.navigator()->depth() > 1 && (top = app.topScreen()) != nullptr; });
                     return top;
                 }};
    out << Place{QStringLiteral("sales export"), [](AssembledApp& app) { return pressOnScreen(app, 4, "exportExcelButton"); }};
    out << Place{QStringLiteral("customers export"), [](AssembledApp& app) { return pressOnScreen(app, 2, "exportButton"); }};
    out << Place{QStringLiteral("frame stock dialog, remove"), [](AssembledApp& app) -> QWidget* {
                     auto* d = qobject_cast<StockQuantityDialog*>(rowAction<FrameListScreen>(app, "framesViewButton", "stock"));
                     return d && AssembledApp::click(d->removeButton()) ? d : nullptr;
                 }};
    out << Place{QStringLiteral("frame stock dialog, not enough stock"), [](AssembledApp& app) -> QWidget* {
                     auto* d = qobject_cast<StockQuantityDialog*>(rowAction<FrameListScreen>(app, "framesViewButton", "stock"));
                     if (!d || !AssembledApp::click(d->removeButton()) ||
                         !AssembledApp::typeInto(d->quantityEdit(), QStringLiteral("99"), true) ||
                         !AssembledApp::click(d->confirmButton()))
                         return nullptr;
                     return d;
                 }};
    out << Place{QStringLiteral("due today"), [](AssembledApp& app) { return pressOnScreen(app, 2, "dueTodayBell"); }};
    out << Place{QStringLiteral("staff form"), [](AssembledApp& app) { return pressOnScreen(app, 7, "addStaffButton"); }};
    out << Place{QStringLiteral("sign out"), [](AssembledApp& app) { return pressOnScreen(app, 0, "logoutButton"); }};
    out << Place{QStringLiteral("frame details"), [](AssembledApp& app) { return rowAction<FrameListScreen>(app, "framesViewButton", "view"); }};
    out << Place{QStringLiteral("lens details"), [](AssembledApp& app) { return rowAction<LensListScreen>(app, "lensesViewButton", "view"); }};
    out << Place{QStringLiteral("contact lens details"), [](AssembledApp& app) {
                     return rowAction<ContactLensListScreen>(app, "contactLensesViewButton", "view");
                 }};
    out << Place{QStringLiteral("product details"), [](AssembledApp& app) {
                     return rowAction<ProductListScreen>(app, "productsViewButton", "view");
                 }};
    out << Place{QStringLiteral("stock financial report"),
                 [](AssembledApp& app) { return fromHub(app, "financialReportViewButton"); }};
    // Refused (an answer never taken from the cache): the report says so, with its reason.
    out << Place{QStringLiteral("stock financial report, not loaded"), [](AssembledApp& app) -> QWidget* {
                     QWidget* hub = app.openMenuEntry(5);
                     if (!hub || !app.waitFor(lookNetworkIdle) ||
                         !app.server().fault(QStringLiteral("GET"), QStringLiteral("/api/inventory/financial-audit"), 403, 0,
                                             false, 1) ||
                         !AssembledApp::click(visibleChild<QPushButton>(hub, QStringLiteral("financialReportViewButton"))))
                         return nullptr;
                     QWidget* report = nullptr;
                     app.waitFor([&] {
                         report = app.topScreen();
                         return report && visibleChild<QLabel>(report, QStringLiteral("reportError"));
                     });
                     return report && visibleChild<QLabel>(report, QStringLiteral("reportError")) ? report : nullptr;
                 }};
    // Powers picked in both lens forms: the closed boxes show them.
    out << Place{QStringLiteral("lens form with powers picked"), [](AssembledApp& app) -> QWidget* {
                     LensFormPage* page = addLensForm(app);
                     if (!page || !choosePower(app, page->power(QStringLiteral("sph")), -5) ||
                         !choosePower(app, page->power(QStringLiteral("cyl")), -2))
                         return nullptr;
                     return page;
                 }};
    out << Place{QStringLiteral("contact lens form with powers picked"), [](AssembledApp& app) -> QWidget* {
                     auto* page = qobject_cast<AddContactLensPage*>(fromHub(app, "contactLensesAddButton"));
                     ContactLensForm* form = page ? page->form() : nullptr;
                     if (!form || !choosePower(app, form->sphPicker(), -5)) return nullptr;
                     return form;
                 }};
    out << Place{QStringLiteral("sale form with two lines"), [](AssembledApp& app) { return saleFormWithTwoLines(app); }};
    out << Place{QStringLiteral("sale receipt"), [](AssembledApp& app) { return saleReceipt(app); }};
    out << Place{QStringLiteral("vendor details"), [](AssembledApp& app) { return vendorRow(app, "view"); }};
    out << Place{QStringLiteral("vendor ledger"), [](AssembledApp& app) { return vendorRow(app, "ledger"); }};
    for (int tab = 0; tab < 2; ++tab)
        out << Place{QStringLiteral("vision tools %1 with results").arg(tab), [tab](AssembledApp& app) -> QWidget* {
                         QWidget* tools = visionTools(app, tab);
                         if (!tools || !AssembledApp::click(visibleChild<QPushButton>(tools, QStringLiteral("calculateButton"))))
                             return nullptr;
                         return tools;
                     }};
    out << Place{QStringLiteral("vision tools, addition by age with results"), [](AssembledApp& app) -> QWidget* {
                     QWidget* tools = visionTools(app, 0);
                     if (!tools || !AssembledApp::click(visibleChild(tools, QStringLiteral("tabPill_2")))) return nullptr;
                     QLineEdit* age = nullptr;
                     if (!app.waitFor([&] { return (age = visibleChild<QLineEdit>(tools, QStringLiteral("ageInput"))) != nullptr; }) ||
                         !AssembledApp::typeInto(age, QStringLiteral("52")) ||
                         !AssembledApp::click(visibleChild<QPushButton>(tools, QStringLiteral("calculateButton"))))
                         return nullptr;
                     return tools;
                 }};
    out << Place{QStringLiteral("order receipt view"),
                 [](AssembledApp& app) { return viewedRecord(app, CustomerService::kPrescriptions); }};
    out << Place{QStringLiteral("repair receipt"), [](AssembledApp& app) { return viewedRecord(app, CustomerService::kRepairing); }};
    out << Place{QStringLiteral("staff details"), [](AssembledApp& app) { return staffDetailsDialog(app); }};
    out << Place{QStringLiteral("refused records"), [](AssembledApp& app) { return refusedRecords(app); }};
    // The date range of the product performance report: two month calendars side by side.
    out << Place{QStringLiteral("product performance date range"), [](AssembledApp& app) -> QWidget* {
                     QWidget* report = fromHub(app, "performanceAnalyticsButton");
                     if (!report || !app.waitFor(lookNetworkIdle)) return nullptr;
                     return AssembledApp::click(visibleChild<QPushButton>(report, QStringLiteral("dateBox"))) ? dialogOver(app)
                                                                                                               : nullptr;
                 }};
    return out;
}

QList<LookSweep::Place> LookSweep::staffPlaces() {
    QList<Place> out;
    // The six screens a staff member may be granted (all of them here), the counter among them.
    for (int entry = 0; entry < 6; ++entry)
        out << Place{QStringLiteral("staff menu %1").arg(entry), [entry](AssembledApp& app) -> QWidget* {
                         return app.openMenuEntry(entry) ? app.zoom()->child() : nullptr;
                     }};
    out << Place{QStringLiteral("staff counter with two lines"), [](AssembledApp& app) -> QWidget* {
                     return saleFormWithTwoLines(app) ? app.zoom()->child() : nullptr;
                 }};
    out << Place{QStringLiteral("staff counter expense dialog"),
                 [](AssembledApp& app) { return pressOnScreen(app, 4, "staffAddExpense"); }};
    return out;
}

QList<LookSweep::Place> LookSweep::pickerPlaces() {
    QList<Place> out;
    out << Place{QStringLiteral("order form"), [](AssembledApp& app) -> QWidget* { return openOrderForm(app); }};
    out << Place{QStringLiteral("order form opened for editing"), [](AssembledApp& app) { return editedOrder(app); }};
    out << Place{QStringLiteral("lens form"), [](AssembledApp& app) -> QWidget* { return addLensForm(app); }};
    out << Place{QStringLiteral("lens form grid"), [](AssembledApp& app) -> QWidget* {
                     LensFormPage* page = addLensForm(app);
                     return page && AssembledApp::click(page->gridModeButton()) ? page : nullptr;
                 }};
    out << Place{QStringLiteral("lens form opened for editing"),
                 [](AssembledApp& app) { return editFromList<LensListScreen>(app, "lensesViewButton"); }};
    out << Place{QStringLiteral("contact lens form"),
                 [](AssembledApp& app) { return fromHub(app, "contactLensesAddButton"); }};
    out << Place{QStringLiteral("contact lens form opened for editing"),
                 [](AssembledApp& app) { return editFromList<ContactLensListScreen>(app, "contactLensesViewButton"); }};
    out << Place{QStringLiteral("vision tools, transposition"), [](AssembledApp& app) { return visionTools(app, 0); }};
    out << Place{QStringLiteral("vision tools, vertex distance"), [](AssembledApp& app) { return visionTools(app, 1); }};
    return out;
}

void LookSweep::initTestCase() { QVERIFY(signedInAs(AssembledApp::Role::Owner)); }

bool LookSweep::signedInAs(AssembledApp::Role role) {
    if (m_app && m_app->ready() && m_role == role) return true;
    m_app.reset();
    m_role = role;
    AssembledApp::Options options;
    options.role = role;
    options.language = languageReadTheOtherWay(m_language);
    m_app = std::make_unique<AssembledApp>(options);
    if (!m_app->ready()) {
        qWarning("%s", qPrintable(m_app->error()));
        return false;
    }
    if (!chooseLanguage(*m_app, m_language)) return false;
    // Something in every list, with long texts where a shop has them.
    const std::string shop = m_app->shopId().toStdString();
    // A linked WhatsApp gateway: its card names the number, "+" first in every language.
    int linked = 0;
    m_app->server().control("POST", QStringLiteral("whatsapp/state"),
                            json::dumpBytes(Json{{"shop_id", shop}, {"status", "CONNECTED"}, {"is_active", true},
                                                 {"phone_number", "923001234567"}}),
                            &linked);
    if (linked != 200) return false;
    m_app->post(QStringLiteral("/api/prescriptions"),
                Json{{"user_id", shop}, {"name", "Ali Raza"}, {"whatsapp_number", "03001234567"}, {"total_amount", 5000}});
    // One who still owes part of the order: the figures name the debtors.
    m_app->post(QStringLiteral("/api/prescriptions"), Json{{"user_id", shop}, {"name", "Bilal Ahmed"}, {"whatsapp_number", "03007654321"},
                                                           {"total_amount", 6000}, {"advance_amount", 1000}, {"balance", 5000},
                                                           // The lenses as the order form writes them, with their powers.
                                                           {"frame_details", "Ray-Ban RB2140 (Black, 52) - Price: 9000"},
                                                           {"lens_details", "Right: Hoya - Progressive (SPH: -1.50, CYL: -0.50, AXS: 90)\n"
                                                                            "Left: \u0639\u062f\u0633\u0629 -1.75"},
                                                           // Powers after a colon and a slash too.
                                                           {"remarks", "\u0642\u0631\u0627\u0621\u0629 +2.00\u060c "
                                                                       "\u064a\u0645\u064a\u0646: -1.50/-0.75\u060c "
                                                                       "\u0643\u0631\u0648\u064a:-2.00"},
                                                           {"eye_data", "{\"RIGHT EYE SPH\":\"-1.25\",\"RIGHT EYE CYL\":\"-0.50\","
                                                                        "\"LEFT EYE SPH\":\"+0.75\"}"}});
    m_app->post(QStringLiteral("/api/repairing"),
                Json{{"user_id", shop}, {"name", "Omar"}, {"serial", "7"}, {"whatsapp_number", "03111234567"}, {"total_amount", "900"}});
    m_app->post(QStringLiteral("/api/sales"),
                Json{{"user_id", shop}, {"customer_name", "Sana"}, {"total_amount", 1200}, {"paid_amount", 1200},
                     {"items", Json::array({Json{{"name", "Case"}, {"price", 1200}, {"quantity", 1}}})}});
    // An order's advance on the sales desk: its type chip has a caption under it.
    m_app->post(QStringLiteral("/api/sales"),
                Json{{"user_id", shop}, {"customer_name", "Bilal Ahmed"}, {"type", "prescription"}, {"amount", 1000},
                     {"total_amount", 1000}, {"paid_amount", 1000}, {"remarks", "ADV_PAID"}});
    // The balance of a glasses order, as its completion records it: its remarks name the lenses
    // with their powers.
    m_app->post(QStringLiteral("/api/sales"),
                Json{{"user_id", shop}, {"name", "Bilal Ahmed"}, {"type", "prescription"}, {"serial", "12"}, {"amount", 5000},
                     {"contact_number", "03007654321"}, {"status", "completed"},
                     {"remarks", "\u0639\u062f\u0633\u0629 -1.50 | ADV_AMT: 1000 | ADV_DATE: 17/12/2026"},
                     {"products_json", "[{\"product\":\"Prescription Glasses (Balance Clearance)\",\"amount\":\"5000\"}]"}});
    m_app->post(QStringLiteral("/api/inventory/lens?user_id=") + m_app->shopId(),
                Json{{"user_id", shop}, {"barcode", ""}, {"sph", "-1.25"}, {"cyl", "-0.50"}, {"axis", "90"},
                     {"type", "Progressive"}, {"coatings", Json::array({"Scratch Resistant", "Blue Cut UV", "Anti-Glare"})},
                     {"quantity", 2}, {"sold", 0}, {"supplier", "Vision Labs"}, {"brand", "Hoya"},
                     {"purchase_price", 1500}, {"selling_price", 2500}});
    m_app->post(QStringLiteral("/api/inventory/frames"),
                Json{{"user_id", shop}, {"brand", "Ray-Ban"}, {"model_number", "RB2140"}, {"color", "Black"},
                     {"selling_price", 9000}, {"stock_quantity", 3}});
    m_app->post(QStringLiteral("/api/inventory/contact-lenses"),
                Json{{"user_id", shop}, {"brand", "Acuvue"}, {"lens_type", "Toric"}, {"quantity", 4}, {"price", 1500},
                     {"water_content", 38}, {"oxygen_permeability", 129}});
    m_app->post(QStringLiteral("/api/inventory/products"),
                Json{{"user_id", shop}, {"name", "Lens Cleaner"}, {"selling_price", 150}, {"quantity", 9},
                     // Bought dearer than it sells: its category's projected profit is below zero.
                     {"purchase_price", 200}});
    m_app->post(QStringLiteral("/api/vendors"), Json{{"user_id", shop}, {"name", "Lab One"}, {"contact_number", "03214567890"},
                                                    {"address", "12 Mall Road, Lahore"}, {"opening_balance", 0}});
    addStaffMember(*m_app);
    // A support number in groups, with its sign, for the help centre to show.
    Settings::instance().set(QStringLiteral("support_whatsapp"), QStringLiteral("+92 300 1234567"));
    // Looked at once the greeting of the sign-in has gone from the window's foot.
    return m_app->waitFor([this] { return m_app->shown<QLabel>(QStringLiteral("snackBar")).isEmpty(); }, 60000);
}

void LookSweep::cleanupTestCase() { m_app.reset(); }

void LookSweep::backHome() {
    for (int i = 0; i < 5; ++i) {
        while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        QWidget* d = m_app->openDialog();
        if (!d) break;
        // Closed as it stands, without the question a dialog may ask first (a started sale asks
        // before its lines are thrown away).
        if (auto* dialog = qobject_cast<QDialog*>(d)) dialog->done(QDialog::Rejected);
        else d->close();
        QCoreApplication::processEvents();
    }
    while (m_app->navigator() && m_app->navigator()->depth() > 1) m_app->navigator()->pop();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void LookSweep::everyTextWholeAndReadable_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("place");
    QTest::addColumn<bool>("staff");
    // The owner's places first, then the staff member's: one sign-in each.
    for (const bool staff : {false, true}) {
        const QList<Place> all = staff ? staffPlaces() : places();
        for (const QSize size : {QSize(1280, 800), QSize(1024, 700)})
            for (int i = 0; i < all.size(); ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(all[i].name)))
                    << size << i << staff;
    }
}

void LookSweep::everyTextWholeAndReadable() {
    QFETCH(QSize, size);
    QFETCH(int, place);
    QFETCH(bool, staff);
    QVERIFY(signedInAs(staff ? AssembledApp::Role::Staff : AssembledApp::Role::Owner));
    backHome();
    QVERIFY(m_app->resizeWindow(size));
    const Place p = (staff ? staffPlaces() : places()).at(place);
    QWidget* root = p.open(*m_app);
    QVERIFY2(root, "the place did not open");
    settleForLooking(*m_app);

    QString shot = QStringLiteral("%1_%2x%3_%4").arg(m_language).arg(size.width()).arg(size.height()).arg(p.name);
    shot.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+")), QStringLiteral("_"));
    m_app->screenshot(shot);

    const QImage picture = m_app->picture();
    QStringList faults = look::cutTexts(root);
    faults << look::coveredTexts(root);
    faults << look::elidedTexts(root);
    faults << look::misplacedTexts(root);
    faults << look::faintTexts(root, picture, [this](QWidget* w, const QRect& r) { return m_app->rectInWindow(w, r); });
    faults << look::signLastNumbers(root, picture, [this](QWidget* w, const QRect& r) { return m_app->rectInWindow(w, r); });
    faults << look::figuresOutOfOrder(root);
    faults << tableFaultsOfPlace(*m_app, root, picture);
    faults << buttonFaultsOfPlace(*m_app, root, picture);
    faults << look::untranslatedTexts(root, m_language, kShopData + kOwnEnglish + kServerEnglish);
    faults << look::capitalsAgainstLanguage(root, m_language);
    faults << piecesFaultsOfPlace(root);
    faults << listFaultsOfPlace(*m_app, root, shot);
    faults << windowFaultsOfPlace(*m_app, root);
    faults.removeIf([](const QString& f) {
        for (const QString& accepted : kAccepted)
            if (f.startsWith(accepted)) return true;
        return false;
    });
    // Last, as it scrolls the page: a person scrolling past the place's pickers changes none.
    const QStringList turned = look::pickersTurnedByTheWheel(root);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts not seen whole, readable or in the language shown, or lists not opening under their boxes:\n  %2")
                                              .arg(faults.size())
                                              .arg(faults.join(QStringLiteral("\n  ")))));
    QVERIFY2(turned.isEmpty(), qPrintable(QStringLiteral("%1 pickers changed by the wheel:\n  %2")
                                              .arg(turned.size())
                                              .arg(turned.join(QStringLiteral("\n  ")))));
}

void LookSweep::everyPowerListUnderItsBoxSignFirst_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("place");
    const QList<Place> all = pickerPlaces();
    for (const QSize size : {QSize(1280, 800), QSize(1024, 700)})
        for (int i = 0; i < all.size(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(all[i].name)))
                << size << i;
}

void LookSweep::everyPowerListUnderItsBoxSignFirst() {
    QFETCH(QSize, size);
    QFETCH(int, place);
    QVERIFY(signedInAs(AssembledApp::Role::Owner));
    backHome();
    QVERIFY(m_app->resizeWindow(size));
    const Place p = pickerPlaces().at(place);
    QWidget* root = p.open(*m_app);
    QVERIFY2(root, "the place did not open");
    settleForLooking(*m_app);
    const QList<QComboBox*> pickers = look::signedNumberPickers(root);
    QVERIFY2(!pickers.isEmpty(), "the place shows no picker of signed numbers");
    // A person scrolling past the powers changes none, before any is clicked.
    const QStringList turned = look::pickersTurnedByTheWheel(root);
    QVERIFY2(turned.isEmpty(), qPrintable(QStringLiteral("%1 pickers changed by the wheel:\n  %2")
                                              .arg(turned.size())
                                              .arg(turned.join(QStringLiteral("\n  ")))));
    QString shot = QStringLiteral("%1_%2x%3_%4_list").arg(m_language).arg(size.width()).arg(size.height()).arg(p.name);
    shot.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_]+")), QStringLiteral("_"));
    QStringList faults;
    for (int i = 0; i < pickers.size(); ++i) faults << look::pickerListFaults(*m_app, pickers[i], shot + QString::number(i));
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 power lists not under their boxes or not sign first:\n  %2")
                                              .arg(faults.size())
                                              .arg(faults.join(QStringLiteral("\n  ")))));
}

void LookSweep::signInScreenReadsAsWritten() {
    // The support number set in initTestCase stands on the screen's WhatsApp button.
    m_app.reset();
    AssembledApp::Options options;
    options.language = m_language;
    options.signIn = false;
    m_app = std::make_unique<AssembledApp>(options);
    QVERIFY2(m_app->ready(), qPrintable(m_app->error()));
    SignInScreen* screen = nullptr;
    QVERIFY(m_app->waitFor([&] { return (screen = m_app->find<SignInScreen>()) != nullptr && screen->whatsAppButton(); }));
    settleForLooking(*m_app);
    m_app->screenshot(m_language + QStringLiteral("_1280x800_sign_in"));
    const QStringList faults = look::figuresOutOfOrder(screen);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("\n  "))));
}

void LookSweep::termsPageWholeAndReadable_data() {
    QTest::addColumn<QSize>("size");
    for (const QSize size : {QSize(1280, 800), QSize(1024, 700)})
        QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()))) << size;
}

void LookSweep::termsPageWholeAndReadable() {
    QFETCH(QSize, size);
    m_app.reset();
    AssembledApp::Options options;
    options.language = m_language;
    options.signIn = false;
    options.size = size;
    m_app = std::make_unique<AssembledApp>(options);
    QVERIFY2(m_app->ready(), qPrintable(m_app->error()));
    const auto clickShown = [this](const char* name) {
        QWidget* w = nullptr;
        return m_app->waitFor([&] { return (w = m_app->find<QWidget>(QLatin1String(name))) != nullptr; }) && AssembledApp::click(w);
    };
    QVERIFY(clickShown("openNewAccountButton"));
    QVERIFY(clickShown("termsLink"));
    QWidget* terms = nullptr;
    QVERIFY(m_app->waitFor([&] { return (terms = m_app->find<QWidget>(QStringLiteral("termsScreen"))) != nullptr; }));
    // The first section opens with the page; a person opens the others one by one.
    for (int i = 1;; ++i) {
        auto* header = terms->findChild<QWidget*>(QStringLiteral("termsSection_%1").arg(i));
        if (!header) break;
        QVERIFY(AssembledApp::click(header));
    }
    settleForLooking(*m_app);
    m_app->screenshot(QStringLiteral("%1_%2x%3_terms").arg(m_language).arg(size.width()).arg(size.height()));

    const QImage picture = m_app->picture();
    const auto inWindow = [this](QWidget* w, const QRect& r) { return m_app->rectInWindow(w, r); };
    QStringList faults = look::cutTexts(terms);
    faults << look::coveredTexts(terms);
    faults << look::elidedTexts(terms);
    faults << look::misplacedTexts(terms);
    faults << look::faintTexts(terms, picture, inWindow);
    faults << look::figuresOutOfOrder(terms);
    faults << buttonFaultsOfPlace(*m_app, terms, picture);
    // The sections' titles, the note's heading and the day the terms were last changed are the
    // application's own English texts; the rest reads in the language shown.
    QStringList ownEnglish;
    for (const _Section& s : TermsAndConditionsScreen::sections()) ownEnglish << s.title;
    ownEnglish << QStringLiteral("Developer / Business Owner Protection") << QStringLiteral("Important")
               << QStringLiteral("October 31, 2025");
    faults << look::untranslatedTexts(terms, m_language, ownEnglish);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 texts not seen whole, readable, where reading starts or in the language shown:\n  %2")
                                              .arg(faults.size())
                                              .arg(faults.join(QStringLiteral("\n  ")))));
}
