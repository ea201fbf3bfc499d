#include "core/localization.h"
#include "ui/reports/product_performance_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/inventory/products/product_form.h"
#include "ui/inventory/products/product_list_screen.h"
#include "ui/inventory/stock_financial_report_screen.h"
#include "ui/inventory/stock_management_screen.h"
#include "ui/inventory/stock_screen_hooks.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/repairs/repair_screens.h"
#include "ui/repairs/repairing_customer_receipt_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/placeholder_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/customers/customer_screen_hooks.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/shell/auth_wrapper.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/shell/sign_up_screen.h"
#include "ui/sales/sales_screen.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/staff/staff_management_screen.h"

// The application's routes and screens. A screen that lands replaces its line here; the menu
// entries that have no screen yet show a placeholder page with their title.
void registerAppScreens() {
    // The first screen: the session gate.
    screens::setGate([] { return new AuthWrapper; });
    // A staff session that the backend refuses ends wherever the user is.
    AuthWrapper::installSessionGuard();

    // Named routes; each push builds its screen anew.
    Navigator::setRoute(QStringLiteral("/sign-in"), [](const QVariant&) { return new SignInScreen; });
    Navigator::setRoute(QStringLiteral("/sign-up"), [](const QVariant&) { return new SignUpScreen; });
    // The gate as a route of its own: sign-up ends by starting over from it.
    Navigator::setRoute(QStringLiteral("/"), [](const QVariant&) { return screens::buildGate(); });
    Navigator::setRoute(QStringLiteral("/home"), [](const QVariant&) { return new HomeScreen(QString()); });

    // The home frame's screens by number (0 Dashboard ... 7 Staff & Branches). For example:
    // screens::setMenuScreen(0, [](const HomeScreenContext& c) { return new DashboardScreen(c.onNavigate); });
    screens::setMenuScreen(0, [](const HomeScreenContext& c) { return new DashboardScreen(c.onNavigate); });
    screens::setMenuScreen(1, [](const HomeScreenContext&) { return new AddCustomerScreen; });
    screens::setMenuScreen(2, [](const HomeScreenContext&) { return new SearchCustomerScreen; });
    // The customer list's edit action opens the order form in edit mode; it pops with true after a save.
    // Its view action (and the due-today list's) shows the order as a receipt to print or save.
    customerscreens::setCustomerDetail([](const Json& record) { return new CustomerDetailScreen(record); });
    customerscreens::setEditCustomer([](const QString& id, const Json& record) { return new EditCustomerScreen(record, id); });
    screens::setMenuScreen(3, [](const HomeScreenContext&) { return new AddRepairingCustomerScreen; });
    // The customer list's repair rows: the repair form in edit mode (pops with true after a save).
    customerscreens::setEditRepair([](const QString& id, const Json& record) {
        return new EditRepairingCustomerScreen(id, record);
    });
    // Their view action: the stored job as a receipt to print or save (it reads the job itself).
    customerscreens::setRepairReceipt([](const QString& id, const Json&) { return new RepairingCustomerReceiptScreen(id); });
    screens::setMenuScreen(5, [](const HomeScreenContext&) { return new StockManagementScreen; });
    // Stock Control's report card.
    stockscreens::setFinancialReport([] { return new StockFinancialReportScreen; });
    // Its products card.
    stockscreens::setProductList([] { return new ProductListScreen; });
    stockscreens::setAddProduct([] { return new AddProductPage; });
    // Every stock list's performance button (and the hub's) opens the product performance report.
    stockscreens::setProductPerformance([](const QString& category) { return new ProductPerformanceScreen(category); });
    screens::setMenuScreen(6, [](const HomeScreenContext& c) {
        auto* screen = new MyShopScreen;
        if (c.onShopDetailsChanged) QObject::connect(screen, &MyShopScreen::profileSaved, screen, c.onShopDetailsChanged);
        return screen;
    });
    screens::setMenuScreen(7, [](const HomeScreenContext&) { return new StaffManagementScreen; });
    screens::setMenuScreen(4, [](const HomeScreenContext&) { return new SalesScreen; });
}
