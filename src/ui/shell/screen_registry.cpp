/*
 * Keeps the registered screen builders in two function-local statics and calls them on demand, so
 * each successful build gives whatever the builder returns at that moment. Registration has to
 * come before the build that should use it.
 */
#include "ui/shell/screen_registry.h"

#include "core/localization.h"
#include "ui/shell/placeholder_screen.h"

#include <QHash>
#include <QLabel>

namespace screens {
namespace {
QHash<int, MenuScreenBuilder>& menuBuilders() {
    // Created on the first call, so a registration works however early it runs.
    static QHash<int, MenuScreenBuilder> b;
    return b;
}
ScreenBuilder& gateBuilder() {
    static ScreenBuilder b;
    return b;
}
} // namespace

QString menuTitleKey(int number) {
    static const char* const keys[] = {
        trKeyNoop("Dashboard"),        trKeyNoop("Add Customer"),         trKeyNoop("Search Customer"),
        trKeyNoop("Repairing Module"), trKeyNoop("Terminal Sales (POS)"), trKeyNoop("Stock Control"),
        trKeyNoop("My Shop Profiles"), trKeyNoop("Staff & Branches"),
    };
    // The bound matches the eight keys above: 7 gives "Staff & Branches", while 8 or -1 gives an
    // empty string.
    return number >= 0 && number < 8 ? QString::fromUtf8(keys[number]) : QString();
}

void setMenuScreen(int number, MenuScreenBuilder builder) {
    menuBuilders().insert(number, std::move(builder));
}

QWidget* buildMenuScreen(int number, const HomeScreenContext& context) {
    const auto it = menuBuilders().constFind(number);
    // An empty builder, or one that returns null, falls through to the placeholder like an
    // unregistered number.
    if (it != menuBuilders().cend() && *it) {
        if (QWidget* w = (*it)(context)) return w;
    }
    if (number >= 0 && number < 8) return new PlaceholderScreen(menuTitleKey(number));
    auto* notFound = new QLabel(QStringLiteral("Page not found"));
    notFound->setObjectName(QStringLiteral("pageNotFound"));
    notFound->setAlignment(Qt::AlignCenter);
    return notFound;
}

void setGate(ScreenBuilder builder) {
    gateBuilder() = std::move(builder);
}

QWidget* buildGate() {
    return gateBuilder() ? gateBuilder()() : nullptr;
}

} // namespace screens
