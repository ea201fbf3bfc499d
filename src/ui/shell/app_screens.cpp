#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/session_gate_placeholder.h"
#include "ui/shell/sign_in_placeholder.h"

// The application's routes and screens. A screen that lands replaces its line here; the menu
// entries that have no screen yet show a placeholder page with their title.
void registerAppScreens() {
    // The first screen: the session gate.
    screens::setGate([] { return new SessionGatePlaceholder; });

    // Named routes; each push builds its screen anew.
    Navigator::setRoute(QStringLiteral("/sign-in"),
                        [](const QVariant&) { return new SignInPlaceholder(SignInPlaceholder::Kind::SignIn); });
    Navigator::setRoute(QStringLiteral("/sign-up"),
                        [](const QVariant&) { return new SignInPlaceholder(SignInPlaceholder::Kind::SignUp); });
    Navigator::setRoute(QStringLiteral("/home"), [](const QVariant&) { return new HomeScreen(QString()); });

    // The home frame's screens by number (0 Dashboard ... 7 Staff & Branches). For example:
    // screens::setMenuScreen(0, [](const HomeScreenContext& c) { return new DashboardScreen(c.onNavigate); });
}
