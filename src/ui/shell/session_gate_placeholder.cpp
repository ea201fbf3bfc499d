/*
 * Chooses the first screen once, in the constructor, from the stored preferences; a later change
 * of session does not switch it. The second id is read only when the first is empty.
 */
#include "ui/shell/session_gate_placeholder.h"

#include "core/pref_keys.h"
#include "core/preferences.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shell/sign_in_placeholder.h"

#include <QVBoxLayout>

SessionGatePlaceholder::SessionGatePlaceholder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sessionGate"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    const Preferences& prefs = Preferences::instance();
    QString id = prefs.stringOr(QLatin1String(prefkeys::uid));
    if (id.isEmpty()) id = prefs.stringOr(QLatin1String(prefkeys::userId));
    if (!id.isEmpty()) m_shown = new HomeScreen(QString(), this);
    else m_shown = Navigator::buildRoute(QStringLiteral("/sign-in"));
    // buildRoute() answers null for an unknown name, so this fallback keeps null out of the
    // layout.
    if (!m_shown) m_shown = new SignInPlaceholder(SignInPlaceholder::Kind::SignIn);
    col->addWidget(m_shown);
}
