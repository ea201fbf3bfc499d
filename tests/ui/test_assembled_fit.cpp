// What fits where a person looks, through the window of the assembled application: wrapped texts
// get the height they need, lists open as long as their items, a narrow window still reaches
// every control, and cells keep their texts apart (a table's place under a press:
// ui_assembled_tables).
#include "core/localization.h"
#include "core/settings.h"
#include "support/assembled_app.h"
#include "support/inventory_paths.h"
#include "support/look_check.h"
#include "support/look_tables.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/customers/search_customer_screen.h"
#include "ui/inventory/frames/frame_list_screen.h"
#include "ui/inventory/frames/frame_table.h"
#include "ui/sales/sales_screen.h"
#include "ui/shell/main_window.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/tools/help_center_screen.h"
#include "ui/tools/vision_tools_screen.h"
#include "ui/widgets/language_selector_dropdown.h"
#include "ui/widgets/pager_bar.h"
#include "ui/widgets/paged_table_view.h"
#include "ui/widgets/record_table_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontDatabase>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopeGuard>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <memory>

namespace {

void addLanguages() {
    QTest::addColumn<QString>("language");
    for (const char* language : {"en", "ar", "ur"}) QTest::newRow(language) << QString::fromLatin1(language);
}

// The view column whose header reads `key`'s title; -1 when none does.
int columnTitled(PagedTableView* view, const QString& title) {
    for (int c = 0; c < view->model()->columnCount(); ++c)
        if (view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().compare(title, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

// The width and height `text` takes laid out on one line in `font`, with the fonts that draw the
// letters `font` has none of (a flag, Devanagari) as they are found.
QSizeF laidOut(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    return {line.naturalTextWidth(), line.height()};
}

// The leftmost place where text[at] is shown on its line, laid out as a label lays out a plain
// text (in the text's own direction); -1 when it is not.
qreal shownAt(const QString& text, int at, const QFont& font) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    for (qreal x = 0.5; x < line.naturalTextWidth(); x += 0.5)
        if (line.xToCursor(x, QTextLine::CursorOnCharacter) == at) return x;
    return -1;
}

} // namespace

class AssembledFit : public QObject {
    Q_OBJECT

    std::unique_ptr<AssembledApp> app;

    bool start(const QString& language = QStringLiteral("en"), QSize size = QSize(1280, 800)) {
        return startAssembled(app, language, size);
    }

    // The optical calculators, opened from the dashboard's card, on tab `tab`.
    VisionToolsScreen* openCalculators(int tab) {
        QWidget* dashboard = app->openMenuEntry(0);
        if (!dashboard || !AssembledApp::click(visibleChild(dashboard, QStringLiteral("menuCard_vision_tools")))) return nullptr;
        auto* tools = pushed<VisionToolsScreen>(*app);
        if (!tools || !AssembledApp::click(tools->tabPills().value(tab))) return nullptr;
        return app->waitFor([&] { return tools->state().tab == tab; }) ? tools : nullptr;
    }

private slots:
    void cleanup() { app.reset(); }

    // The language chooser of the side bar shows the chosen language's name whole, and its open
    // list gives every name (flags, Arabic, Devanagari) the room its letters take.
    void languageChooserShowsEveryNameWhole_data() {
        QTest::addColumn<QString>("language");
        for (const char* language : {"pt", "hi", "ar", "fr"}) QTest::newRow(language) << QString::fromLatin1(language);
    }
    void languageChooserShowsEveryNameWhole() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        auto* chooser = app->find<LanguageSelectorDropdown>();
        QVERIFY(chooser);
        QComboBox* box = chooser->comboBox();
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.currentText = box->currentText();
        option.editable = false;
        const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        const QSizeF name = laidOut(box->currentText(), box->font());
        app->screenshot(QStringLiteral("fit_language_chooser_") + language);
        QVERIFY2(room.width() >= name.width(), qPrintable(QStringLiteral("\"%1\" needs %2 px, its box shows %3 (box %4, asks %5)")
                                                              .arg(box->currentText())
                                                              .arg(name.width())
                                                              .arg(room.width())
                                                              .arg(box->width())
                                                              .arg(box->sizeHint().width())));
        // Fully inside the side bar's window, not cut by the chooser's frame.
        QVERIFY(chooser->rect().contains(box->geometry()));

        QVERIFY(AssembledApp::click(box));
        QAbstractItemView* list = box->view();
        QVERIFY(app->waitFor([list] { return list->isVisible(); }));
        app->screenshot(QStringLiteral("fit_language_list_") + language);
        QStringList cut;
        for (int row = 0; row < box->count(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            QFont bold = list->font();
            bold.setBold(true);
            const QSizeF needs = laidOut(index.data().toString(), bold);
            const QRect shown = list->visualRect(index);
            if (shown.height() < needs.height() || shown.width() < needs.width())
                cut << QStringLiteral("%1: row %2x%3, needs %4x%5")
                           .arg(index.data().toString())
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(needs.width())
                           .arg(needs.height());
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        uiinput::keyClick(list, Qt::Key_Escape);
        QVERIFY(app->waitFor([list] { return !list->isVisible(); }));
    }

    // The sign-in screen fits a 1280x800 window whole in every language, its support box
    // included: nothing to scroll to before signing in or asking for help.
    void signInScreenFitsTheWindow_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("support");
        for (const char* language : {"en", "ar", "ur", "hi"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, support number").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << QStringLiteral("+92 300 1234567");
            QTest::newRow(qPrintable(QStringLiteral("%1, no support number").arg(QLatin1String(language))))
                << QString::fromLatin1(language) << QString();
        }
    }
    void signInScreenFitsTheWindow() {
        QFETCH(QString, language);
        QFETCH(QString, support);
        // Arabic and Urdu are written in the Arabic font made for interfaces, whose lines are as
        // high as the Latin ones (fonts-noto-ui-core); the other Arabic fonts take half as
        // much again on every line.
        if (language == QLatin1String("ar") || language == QLatin1String("ur"))
            QVERIFY2(QFontDatabase::families().contains(QStringLiteral("Noto Sans Arabic UI")),
                     "the font Noto Sans Arabic UI is not installed (fonts-noto-ui-core, scripts/setup)");
        qputenv("QRD_SUPPORT_WHATSAPP", support.toUtf8());
        const auto restore = qScopeGuard([] { qunsetenv("QRD_SUPPORT_WHATSAPP"); });
        AssembledApp::Options options;
        options.language = language;
        options.signIn = false;
        app = std::make_unique<AssembledApp>(options);
        QVERIFY2(app->ready(), qPrintable(app->error()));
        auto* screen = app->find<SignInScreen>();
        QVERIFY(screen);
        QWidget* box = visibleChild(screen, QStringLiteral("supportBox"));
        QVERIFY(box);
        QVERIFY(app->waitFor([&] { return !app->rectInWindow(box).isEmpty(); }));
        QCoreApplication::processEvents();
        app->screenshot(QStringLiteral("fit_sign_in_%1_%2").arg(language, support.isEmpty() ? QStringLiteral("none") : QStringLiteral("number")));
        QStringList scrolls;
        for (QScrollArea* area : screen->findChildren<QScrollArea*>())
            if (area->isVisible() && area->verticalScrollBar()->maximum() > 0)
                scrolls << QStringLiteral("%1 px to scroll").arg(area->verticalScrollBar()->maximum());
        QVERIFY2(scrolls.isEmpty(), qPrintable(scrolls.join(QStringLiteral(", "))));
        const QRect shown = app->rectInWindow(box);
        QVERIFY2(app->window()->rect().contains(shown),
                 qPrintable(QStringLiteral("support box at %1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
    }

    // A dialog that opens as a window of its own holds its content: its card, with its border and
    // its last button, ends inside the window, in every language; and the window, frame and all,
    // lies where the screen shows it, also when the application window runs past the screen's
    // foot (as a window manager leaves a window taller than the screen).
    void dialogWindowsHoldTheirContent_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dialog");
        for (const char* language : {"en", "ar", "ur"})
            for (const char* dialog : {"due today", "expense", "import"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(dialog))))
                    << QString::fromLatin1(language) << QString::fromLatin1(dialog);
    }
    void dialogWindowsHoldTheirContent() {
        QFETCH(QString, language);
        QFETCH(QString, dialog);
        QVERIFY(start(language));
        QWidget* window = app->window();
        const QPoint below(window->x(), window->screen()->availableGeometry().bottom() - 500);
        window->move(below);
        QVERIFY(app->waitFor([&] { return window->pos() == below; }));
        QWidget* opened = nullptr;
        if (dialog == QLatin1String("due today")) {
            for (int i = 0; i < 3; ++i)
                app->post(QStringLiteral("/api/prescriptions"),
                          Json{{"user_id", app->shopId().toStdString()}, {"name", "Ali Raza " + std::to_string(i)},
                               {"whatsapp_number", "03001234567"}, {"status", "pending"}, {"total_amount", 5000},
                               {"balance", 1200}, {"due_date", QDate::currentDate().toString(Qt::ISODate).toStdString()}});
            auto* list = qobject_cast<SearchCustomerScreen*>(app->openMenuEntry(2));
            QVERIFY(list);
            QVERIFY(app->waitFor([list] { return list->dueTodayBadge()->isVisible(); }));
            QVERIFY(AssembledApp::click(list->dueTodayBell()));
        } else if (dialog == QLatin1String("expense")) {
            QWidget* sales = app->openMenuEntry(4);
            QVERIFY(sales);
            QVERIFY(AssembledApp::click(visibleChild(sales, QStringLiteral("addExpenseButton"))));
        } else {
            QVERIFY(openFromHub(*app, "framesViewButton"));
            auto* frames = pushed<FrameListScreen>(*app);
            QVERIFY(frames);
            QVERIFY(AssembledApp::click(frames->importButton()));
        }
        QVERIFY(app->waitFor([&] { return (opened = app->openDialog()) != nullptr; }));
        QCoreApplication::processEvents();
        app->screenshot(QStringLiteral("fit_dialog_window_%1_%2").arg(language, dialog).replace(QLatin1Char(' '), QLatin1Char('_')));
        QStringList outside;
        const QRect inside = opened->rect();
        for (QWidget* w : opened->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->window() != opened) continue;
            const QRect r(w->mapTo(opened, QPoint(0, 0)), w->size());
            if (!inside.contains(r))
                outside << QStringLiteral("%1 %2 at %3,%4 %5x%6 (window %7x%8)")
                               .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                               .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())
                               .arg(inside.width()).arg(inside.height());
        }
        const int needs = opened->layout()->hasHeightForWidth() ? opened->layout()->totalHeightForWidth(opened->width())
                                                                : opened->layout()->totalMinimumSize().height();
        if (needs > opened->height()) outside << QStringLiteral("the content needs %1 px, the window is %2").arg(needs).arg(opened->height());
        const QRect frame = opened->frameGeometry();
        const QRect shown = opened->screen()->availableGeometry();
        if (!shown.contains(frame))
            outside << QStringLiteral("the window at %1,%2 %3x%4 passes the screen's shown area %5,%6 %7x%8")
                           .arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())
                           .arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height());
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QStringLiteral("; "))));
    }

    // Captions are never cut: the caption under a sale's type chip on the sales desk and the help
    // centre's footer, in the languages whose words are long, and in those read from the right.
    void captionsWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("place");
        for (const char* language : {"pt", "tr", "en", "ar", "ur"})
            for (const char* place : {"sales desk", "help centre"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(place))))
                    << QString::fromLatin1(language) << QString::fromLatin1(place);
    }
    void captionsWhole() {
        QFETCH(QString, language);
        QFETCH(QString, place);
        QVERIFY(start(language));
        QWidget* root = nullptr;
        if (place == QLatin1String("sales desk")) {
            // An order's advance, taken in cash: "• Advance Cash" under its chip.
            app->post(QStringLiteral("/api/sales"),
                      Json{{"user_id", app->shopId().toStdString()}, {"customer_name", "Bilal Ahmed"}, {"type", "prescription"},
                           {"amount", 1000}, {"total_amount", 1000}, {"paid_amount", 1000}, {"remarks", "ADV_PAID"}});
            root = app->openMenuEntry(4);
            QVERIFY(root);
            QVERIFY(app->waitFor([&] {
                auto* view = root->findChild<PagedTableView*>();
                return view && view->isVisible() && view->model()->rowCount() > 0;
            }));
        } else {
            QWidget* dashboard = app->openMenuEntry(0);
            QVERIFY(dashboard);
            QVERIFY(AssembledApp::click(visibleChild(dashboard, QStringLiteral("menuCard_how_to_use"))));
            root = pushed<HelpCenterScreen>(*app);
            QVERIFY(root);
        }
        QCoreApplication::processEvents();
        app->screenshot(QStringLiteral("fit_captions_%1_%2").arg(language, place).replace(QLatin1Char(' '), QLatin1Char('_')));
        QStringList faults = look::cutCaptions(root);
        faults << look::cutTexts(root) << look::elidedTexts(root);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // The linked WhatsApp number reads "+923001234567" in every language: in a sentence read from
    // the right its plus sign stays before its digits.
    void linkedNumberReadsSignFirst_data() { addLanguages(); }
    void linkedNumberReadsSignFirst() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        int status = 0;
        const Json linked{{"shop_id", app->shopId().toStdString()}, {"status", "CONNECTED"}, {"is_active", true},
                          {"phone_number", "923001234567"}};
        app->server().control("POST", QStringLiteral("whatsapp/state"), QByteArray::fromStdString(linked.dump()), &status);
        QCOMPARE(status, 200);
        QWidget* profile = app->openMenuEntry(6);
        QVERIFY(profile);
        QLabel* detail = nullptr;
        QVERIFY(app->waitFor([&] {
            detail = visibleChild<QLabel>(profile, QStringLiteral("statusDetail"));
            return detail && detail->text().contains(QLatin1String("923001234567"));
        }));
        AssembledApp::bringIntoView(detail);
        app->screenshot(QStringLiteral("fit_linked_number_") + language);
        const QString text = detail->text();
        const int plus = text.indexOf(QLatin1String("+923"));
        QVERIFY2(plus >= 0, qPrintable(text));
        // Left to right: the sign, then the first digit, then the last.
        const qreal sign = shownAt(text, plus, detail->font());
        const qreal first = shownAt(text, plus + 1, detail->font());
        const qreal last = shownAt(text, plus + 12, detail->font());
        QVERIFY2(sign >= 0 && sign < first && first < last, qPrintable(QStringLiteral("\"%1\": sign at %2, digits at %3 and %4")
                                                              .arg(text)
                                                              .arg(sign)
                                                              .arg(first)
                                                              .arg(last)));
    }

    // A phone number reads as it is written wherever a person meets one, in every language: the
    // plus sign left of the figures, the groups in their order. The sign-in screen's and the help
    // centre's support number; the linked WhatsApp number when the card opens linked, after a link
    // by QR code or by pairing code, after a refresh and after the language is changed.
    void phoneNumbersReadAsWritten_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("place");
        for (const char* language : {"en", "ar", "ur"})
            for (const char* place : {"sign-in", "help centre", "linked", "linked by QR code", "linked by pairing code",
                                      "unlinked and linked again", "refreshed", "language changed"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(language), QLatin1String(place))))
                    << QString::fromLatin1(language) << QString::fromLatin1(place);
    }
    void phoneNumbersReadAsWritten() {
        QFETCH(QString, language);
        QFETCH(QString, place);
        const QString support = QStringLiteral("+92 300 1234567");
        Settings::instance().set(QStringLiteral("support_whatsapp"), support);
        const auto noSupport = qScopeGuard([] { Settings::instance().set(QStringLiteral("support_whatsapp"), QString()); });
        QWidget* root = nullptr;
        QString number = QStringLiteral("923001234567");
        if (place == QLatin1String("sign-in")) {
            AssembledApp::Options options;
            options.language = language;
            options.signIn = false;
            app = std::make_unique<AssembledApp>(options);
            QVERIFY2(app->ready(), qPrintable(app->error()));
            QVERIFY(app->waitFor([&] { return (root = app->find<SignInScreen>()) != nullptr; }));
            number = support;
        } else if (place == QLatin1String("help centre")) {
            QVERIFY(start(language));
            QWidget* dashboard = app->openMenuEntry(0);
            QVERIFY(dashboard);
            QVERIFY(AssembledApp::click(visibleChild(dashboard, QStringLiteral("menuCard_how_to_use"))));
            root = pushed<HelpCenterScreen>(*app);
            number = support;
        } else {
            const bool changeLanguage = place == QLatin1String("language changed");
            QVERIFY(start(changeLanguage ? QStringLiteral("en") : language));
            const std::string shop = app->shopId().toStdString();
            const bool relink = place == QLatin1String("unlinked and linked again");
            const bool linkedAtOpen =
                place == QLatin1String("linked") || place == QLatin1String("refreshed") || changeLanguage || relink;
            int status = 0;
            const Json state = linkedAtOpen ? Json{{"shop_id", shop}, {"status", "CONNECTED"}, {"is_active", true}, {"phone_number", "923001234567"}}
                                            : Json{{"shop_id", shop}, {"status", "DISCONNECTED"}, {"is_active", false}};
            app->server().control("POST", QStringLiteral("whatsapp/state"), QByteArray::fromStdString(state.dump()), &status);
            QCOMPARE(status, 200);
            if (changeLanguage) {
                QVERIFY(app->openMenuEntry(6));
                QVERIFY(chooseLanguage(*app, language));
            }
            root = app->openMenuEntry(6);
            QVERIFY(root);
            const auto tile = [&](int n) { return visibleChild(root, QStringLiteral("actionTile%1").arg(n)); };
            QVERIFY(app->waitFor([&] { return tile(1) != nullptr; }));
            const auto linkByPhone = [&] {
                app->server().control("POST", QStringLiteral("whatsapp/link/") + app->shopId(),
                                      R"({"phone_number":"923001234567"})", &status);
                QCOMPARE(status, 200);
            };
            if (relink) {
                // Unlinked through the card, then linked anew by QR code.
                QVERIFY(app->waitFor([&] { return visibleChild(root, QStringLiteral("statusDetail")) != nullptr; }));
                QVERIFY(AssembledApp::click(tile(2)));
                QWidget* confirm = nullptr;
                QVERIFY(app->waitFor([&] { return (confirm = app->openDialog()) && visibleChild(confirm, QStringLiteral("confirmAccept")); }));
                QVERIFY(AssembledApp::click(visibleChild(confirm, QStringLiteral("confirmAccept"))));
                QVERIFY(app->waitFor([&] {
                    QLabel* detail = visibleChild<QLabel>(root, QStringLiteral("statusDetail"));
                    return detail && !detail->text().contains(number) && tile(2);
                }));
            }
            if (place == QLatin1String("linked by QR code") || relink) {
                QVERIFY(AssembledApp::click(tile(2)));
                QWidget* dialog = nullptr;
                QVERIFY(app->waitFor([&] { return (dialog = app->openDialog()) && visibleChild(dialog, QStringLiteral("qrImage")); }));
                linkByPhone();
                QVERIFY(AssembledApp::click(visibleChild(dialog, QStringLiteral("doneRefreshButton"))));
            } else if (place == QLatin1String("linked by pairing code")) {
                QVERIFY(AssembledApp::click(tile(1)));
                QWidget* dialog = nullptr;
                QVERIFY(app->waitFor([&] { return (dialog = app->openDialog()) && visibleChild(dialog, QStringLiteral("pairingPhoneField")); }));
                QVERIFY(AssembledApp::typeInto(visibleChild(dialog, QStringLiteral("pairingPhoneField")), QStringLiteral("300 1234567")));
                QVERIFY(AssembledApp::click(visibleChild(dialog, QStringLiteral("generateCodeButton"))));
                QVERIFY(app->waitFor([&] { return visibleChild(dialog, QStringLiteral("pairingCodeText")) != nullptr; }));
                // The country's dial code on its button reads sign first too.
                QVERIFY(visibleChild(dialog, QStringLiteral("countryButton")));
                const QStringList inDialog = look::figuresOutOfOrder(dialog);
                QVERIFY2(inDialog.isEmpty(), qPrintable(inDialog.join(QLatin1Char('\n'))));
                linkByPhone();
                QVERIFY(AssembledApp::click(visibleChild(dialog, QStringLiteral("pairingCloseButton"))));
            } else if (place == QLatin1String("refreshed")) {
                QVERIFY(app->waitFor([&] { return visibleChild(root, QStringLiteral("statusDetail")) != nullptr; }));
                QVERIFY(AssembledApp::click(visibleChild(root, QStringLiteral("refreshStatusButton"))));
            }
        }
        QVERIFY(root);
        // The number is on show before its order is looked at.
        QWidget* shows = nullptr;
        QVERIFY2(app->waitFor([&] {
                     for (const look::ShownText& t : look::shownTexts(root))
                         if (t.text.contains(number)) return (shows = t.widget) != nullptr;
                     return false;
                 }),
                 qPrintable(number));
        AssembledApp::bringIntoView(shows);
        app->screenshot(QStringLiteral("fit_phone_%1_%2").arg(language, place).replace(QLatin1Char(' '), QLatin1Char('_')));
        const QStringList faults = look::figuresOutOfOrder(root);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Below forty no reading addition is needed: the result says so in large letters over two
    // lines, and its panel is as high as those lines.
    void ageResultFitsItsPanel_data() { addLanguages(); }
    void ageResultFitsItsPanel() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        VisionToolsScreen* tools = openCalculators(2);
        QVERIFY(tools);
        QVERIFY(AssembledApp::typeInto(visibleChild<QLineEdit>(tools, QStringLiteral("ageInput")), QStringLiteral("30")));
        QVERIFY(AssembledApp::click(visibleChild(tools, QStringLiteral("calculateButton"))));
        QLabel* result = nullptr;
        QVERIFY(app->waitFor([&] {
            return (result = visibleChild<QLabel>(tools, QStringLiteral("readingAddition"))) && result->text() != QLatin1String("--");
        }));
        QWidget* panel = visibleChild(tools, QStringLiteral("agePanel"));
        QVERIFY(panel);
        QTRY_VERIFY2(clippedLabels(panel).isEmpty(), qPrintable(clippedLabels(panel).join(QStringLiteral(", "))));
        QVERIFY(panel->rect().contains(result->geometry()));
        app->screenshot(QStringLiteral("fit_age_") + language);
    }

    // The power lists open under their box, as long as the items they show: no blank room above
    // and below them up to the height of the screen.
    void calculatorListsOpenAsLongAsTheirItems() {
        QVERIFY(start());
        VisionToolsScreen* tools = openCalculators(0);
        QVERIFY(tools);
        QComboBox* sphere = nullptr;
        for (QComboBox* box : tools->findChildren<QComboBox*>())
            if (box->isVisible() && box->count() > 40) sphere = box;
        QVERIFY(sphere);
        QVERIFY(AssembledApp::click(sphere));
        QVERIFY(app->waitFor([&] { return sphere->view()->isVisible(); }));
        QWidget* popup = sphere->view()->window();
        const int rows = sphere->view()->sizeHintForRow(0);
        QVERIFY(rows > 0);
        // The popup is the list with its frame, no more; the list shows at most its visible items.
        QVERIFY2(popup->height() - sphere->view()->height() < rows, qPrintable(QStringLiteral("popup %1, list %2")
                                                                                 .arg(popup->height())
                                                                                 .arg(sphere->view()->height())));
        QVERIFY(sphere->view()->height() <= (sphere->maxVisibleItems() + 1) * rows);
        uiinput::keyClick(sphere->view(), Qt::Key_Escape);
        QVERIFY(app->waitFor([&] { return !sphere->view()->isVisible(); }));
    }

    // In a window of 800 by 600 the sales desk still reaches its fourth card, its Refresh button
    // and its page-size chooser, and Refresh asks the backend again.
    void salesDeskReachesEverythingInASmallWindow_data() { addLanguages(); }
    void salesDeskReachesEverythingInASmallWindow() {
        QFETCH(QString, language);
        QVERIFY(start(language, QSize(800, 600)));
        QWidget* desk = app->openMenuEntry(4);
        QVERIFY(desk);
        auto* sales = app->find<SalesScreen>();
        QVERIFY(sales);
        // Looked up anew each time: the desk builds its figures again as its answers come.
        const auto control = [&](const QString& name) -> QWidget* {
            if (name == QLatin1String("pageSize")) {
                PagerBar* pager = sales->findChild<PagerBar*>();
                return pager && pager->isVisible() ? pager->sizeBox() : nullptr;
            }
            return visibleChild(sales, name);
        };
        const QRect window = app->window()->rect();
        for (const QString& name : {QStringLiteral("figureCard3"), QStringLiteral("refreshButton"), QStringLiteral("pageSize")}) {
            QVERIFY2(control(name), qPrintable(name));
            AssembledApp::bringIntoView(control(name));
            QWidget* w = control(name);
            QVERIFY2(w, qPrintable(name));
            const QRect at = app->rectInWindow(w);
            QVERIFY2(window.contains(at),
                     qPrintable(QStringLiteral("%1 lies at %2,%3 %4x%5").arg(name).arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())));
        }
        // In the shown language, as its neighbours.
        QCOMPARE(qobject_cast<QPushButton*>(control(QStringLiteral("refreshButton")))->text(), trKey("refresh"));
        app->screenshot(QStringLiteral("fit_sales800_") + language);
        const int asked = int(app->requests(QStringLiteral("GET"), QStringLiteral("/api/sales")).size());
        QVERIFY(AssembledApp::click(control(QStringLiteral("refreshButton"))));
        QVERIFY(app->waitFor([&] { return app->requests(QStringLiteral("GET"), QStringLiteral("/api/sales")).size() > asked; }));
    }

    // A provisional serial in the customer list stands whole in its column with room to spare
    // before the balance beside it.
    void customerSerialsStandApartFromTheBalance_data() { addLanguages(); }
    void customerSerialsStandApartFromTheBalance() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        app->post(QStringLiteral("/api/prescriptions"),
                  Json{{"user_id", app->shopId().toStdString()}, {"name", "Ali Raza Khan"}, {"serial", "OF-97468824290"},
                       {"phone", "03001234567"}, {"type", "prescription"}, {"total", 5000}, {"balance", 1200}});
        QVERIFY(app->openMenuEntry(2));
        auto* screen = app->find<SearchCustomerScreen>();
        QVERIFY(screen);
        PagedTableView* view = nullptr;
        QVERIFY(app->waitFor([&] {
            view = app->find<PagedTableView>();
            return view && view->model()->rowCount() == 1;
        }));
        const int serial = columnTitled(view, trKey("serial"));
        QVERIFY(serial >= 0);
        QCOMPARE(view->model()->index(0, serial).data().toString(), QStringLiteral("#OF-97468824290"));
        // What the cell's text needs (the delegate's measure, its margins included), and a gap.
        const int needs = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(serial);
        QVERIFY2(view->columnWidth(serial) >= needs + 8,
                 qPrintable(QStringLiteral("%1 px for a text of %2").arg(view->columnWidth(serial)).arg(needs)));
        app->screenshot(QStringLiteral("fit_customers_") + language);
    }
};

QRD_TEST_MAIN(AssembledFit)
#include "test_assembled_fit.moc"
