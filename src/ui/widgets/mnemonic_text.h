#pragma once

#include <QString>

// Push, tool and radio buttons, check boxes, group boxes, tabs, menu entries and labels with a
// buddy read "&" as the mark of a keyboard shortcut: "Wipe Session & Log Out" would show as
// "Wipe Session Log Out" with the "L" underlined, and Alt+L would press it. Every text that
// comes from the translation tables (or the user) goes into such a widget through this, which
// doubles each "&" so that it shows as written and makes no shortcut.
inline QString mnemonicSafe(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
