#pragma once

#include <QString>
#include <QWidget>
#include <functional>

// What the home frame hands to the screen of a menu entry. Only the dashboard uses onNavigate
// (it asks the frame for another entry by number); the shop profile calls onShopDetailsChanged
// after a save, so that the frame's side bar shows the new name.
struct HomeScreenContext {
    std::function<void(int)> onNavigate;
    std::function<void()> onShopDetailsChanged;
};

// Where screens plug in: the builders of the home frame's menu entries (by screen number) and of
// the first screen (the session gate). A screen that is not registered yet shows a placeholder
// page with its title. Named routes live in Navigator's route table.
namespace screens {

using MenuScreenBuilder = std::function<QWidget*(const HomeScreenContext&)>;
using ScreenBuilder = std::function<QWidget*()>;

// The label key of each menu entry's title, by screen number (0 to 7).
QString menuTitleKey(int number);

void setMenuScreen(int number, MenuScreenBuilder builder);
// A new screen for the number: the registered one, a placeholder for a known entry that has no
// screen yet, or the centred text "Page not found".
QWidget* buildMenuScreen(int number, const HomeScreenContext& context);

void setGate(ScreenBuilder builder);
QWidget* buildGate();

} // namespace screens

// Registers every route and screen of the application. The one place where screens plug in.
void registerAppScreens();
