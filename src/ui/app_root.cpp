#include "ui/app_root.h"

#include "core/localization.h"
#include "core/log.h"
#include "platform/app_module.h"
#include "platform/font_config_ahead.h"
#include "services/currency_provider.h"
#include "ui/platform/first_frame_probe.h"
#include "ui/platform/ui_seams.h"
#include "ui/shell/main_window.h"
#include "ui/shell/navigator.h"
#include "ui/shell/screen_registry.h"
#include "ui/shell/startup_services.h"
#include "ui/widgets/fa_icon.h"
#include "ui/widgets/picker_wheel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QRawFont>
#include <algorithm>
#include <QLocale>
#include <QVBoxLayout>

QuorvelRidazuApp::QuorvelRidazuApp(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appRoot"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    // The currency state lives above every screen, for the whole run.
    CurrencyProvider::instance();
    m_navigator = new Navigator(this);
    col->addWidget(m_navigator);
    if (QWidget* gate = screens::buildGate()) m_navigator->push(gate, QStringLiteral("/"));
}

namespace {
// The whole interface reads the way its language does: in Arabic and Urdu every window, screen
// and dialog is laid out from the right, with the arrows that point along the reading
// direction turned with it (FaIcon); in the other languages from the left. Widgets only inherit
// the direction; the few that hold figures (prescription grids, powers) keep left to right.
// The printed documents make their own text direction (PdfTheme).
void followLanguageDirection() {
    const auto apply = [] {
        QGuiApplication::setLayoutDirection(QLocale(Localization::instance().currentLanguage()).textDirection());
    };
    apply();
    // Connected once, before any screen listens, so that a language change turns the direction
    // before the screens rebuild in the new language.
    static const bool connected = [&apply] {
        QObject::connect(&Localization::instance(), &Localization::languageChanged, qApp, apply);
        return true;
    }();
    Q_UNUSED(connected);
}
// The text font a language is written in. The default font (Noto Sans on most systems) has no
// Arabic letters, and Qt's fallback may take some letters of a word from one font and the rest
// from another, which cannot join them: Urdu's "ہ" stood apart in every word. So Arabic and Urdu
// put first a family that has every letter of their alphabets, found by name through the font
// database; Latin letters and figures the family lacks still come from the default font. The
// interface variants come first: their lines are as high as Latin ones, where the others take
// half as much again on every line and a full screen (the sign-in page) no longer fits its window.
QStringList arabicScriptFamilies(const QString& letters) {
    const QStringList preferred{QStringLiteral("Noto Sans Arabic UI"), QStringLiteral("Noto Sans Arabic"),
                                QStringLiteral("Noto Naskh Arabic UI"), QStringLiteral("Noto Naskh Arabic")};
    QStringList candidates;
    const QStringList known = QFontDatabase::families(QFontDatabase::Arabic);
    for (const QString& family : preferred)
        if (known.contains(family)) candidates << family;
    for (const QString& family : known)
        if (!candidates.contains(family)) candidates << family;
    for (const QString& family : candidates) {
        const QRawFont raw = QRawFont::fromFont(QFont(family), QFontDatabase::Arabic);
        if (!raw.isValid() || raw.familyName() != family) continue;
        if (std::all_of(letters.cbegin(), letters.cend(), [&raw](QChar c) { return raw.supportsCharacter(c); }))
            return {family};
    }
    return {};
}

void followLanguageFont() {
    static const QFont base = QApplication::font();
    const auto apply = [] {
        const QString language = Localization::instance().currentLanguage();
        // Every letter of the alphabet, Urdu's own ones (ٹ ڈ ڑ ں ہ ھ ۂ ۃ ی ے) with Arabic's.
        static const QString arabic = QStringLiteral("ءآأؤإئابةتثجحخدذرزسشصضطظعغفقكلمنهوىي");
        static const QString urdu = arabic + QStringLiteral("ٹپچڈڑژکگںہھۂۃیے");
        QFont font = base;
        if (language == QLatin1String("ar") || language == QLatin1String("ur")) {
            const QStringList families = arabicScriptFamilies(language == QLatin1String("ur") ? urdu : arabic);
            if (families.isEmpty()) logLine(lcUi, QStringLiteral("⚠️ No installed font has every letter of ") + language);
            else font.setFamilies(families + QStringList{base.family()});
        }
        if (QApplication::font() != font) QApplication::setFont(font);
    };
    apply();
    static const bool connected = [&apply] {
        QObject::connect(&Localization::instance(), &Localization::languageChanged, qApp, apply);
        return true;
    }();
    Q_UNUSED(connected);
}
// A push button's icon and text stand side by side, centred together, in both reading
// directions. Qt's styles place the text of a button with an icon for a painter that lays text
// out left to right, and a widget's painter takes the application's direction: in a window read
// from the right the text went against the far edge of the button, away from its icon and into
// its padding. The style-sheet engine lays out the icon and the text together itself once the
// button's text has an alignment, so every push button is given one here; a button's own style
// sheet may set another (a date box's "text-align: left" keeps its icon and text at the start).
void groupButtonIconsWithTheirText() {
    static const QString rule = QStringLiteral("QPushButton { text-align: center; }");
    if (!qApp->styleSheet().contains(rule)) qApp->setStyleSheet(qApp->styleSheet() + rule);
}
} // namespace

std::unique_ptr<MainWindow> assembleApplicationWindow() {
    followLanguageDirection();
    groupButtonIconsWithTheirText();
    pickerwheel::install();
    installUiSeams();
    registerAppScreens();
    // The window's first font waits for the configuration read ahead rather than reading it too.
    FontConfigAhead::wait();
    followLanguageFont();
    auto window = std::make_unique<MainWindow>();
    window->setCentralWidget(new QuorvelRidazuApp(window.get()));
    return window;
}

int runApplication(QApplication& app) {
    // The icon font loads on a worker thread while this one reads the settings.
    FaIcon::loadFontAhead();
    if (QCoreApplication::applicationVersion().isEmpty())
        QCoreApplication::setApplicationVersion(QStringLiteral(QRD_VERSION));

    QString error;
    if (!Localization::instance().init(Localization::defaultTablesDir(), Localization::systemLanguage(),
                                       &error)) {
        logLine(lcUi, QStringLiteral("❌ Start-up stopped: the translation tables cannot be read: ") + error);
        return 1;
    }
    if (!initFirebase(&error)) {
        logLine(lcUi, QStringLiteral("❌ Start-up stopped: Firebase could not be initialised: ") + error);
        return 1;
    }

    // A module that is not there is named now; the action that needs it reports it again.
    AppModule::logMissing();

    const std::unique_ptr<MainWindow> window = assembleApplicationWindow();
    window->show();
    FirstFrameProbe::watch(window.get());
    // Registering the device (a store write and a request) and reading the other languages'
    // tables wait until the first frame is shown.
    FirstFrame::after(window.get(), &startDeviceRegistration);
    FirstFrame::after(window.get(), [] { Localization::instance().readTheRest(); });
    return app.exec();
}
