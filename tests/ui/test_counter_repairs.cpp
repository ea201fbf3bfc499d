// Counter work at the repair desk, the dashboard and the shop profile, driven through the window
// of the assembled application: repair amounts that are not numbers are refused; the header and
// the side bar name the shop as it is stored, also after a profile save; and Arabic receipt lines
// read right to left on the saved PDF.
#include "core/json.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/customer_form_state.h"
#include "support/assembled_app.h"
#include "support/pdf_readback.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/customers/customer_detail_screen.h"
#include "ui/dashboard/dashboard_screen.h"
#include "ui/orders/add_customer_screen.h"
#include "ui/orders/customer_form.h"
#include "ui/orders/customer_form_widgets.h"
#include "ui/orders/receipt_message_dialog.h"
#include "ui/repairs/repair_screens.h"
#include "ui/repairs/repairing_customer_form.h"
#include "ui/repairs/repairing_stats_panel.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/navigator.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/widgets/labeled_field.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

namespace {

QLineEdit* repairField(RepairingCustomerForm* form, const char* name) {
    return form->field(QLatin1String(name))->edit();
}

// The repair entry's form and figures, both ready.
AddRepairingCustomerScreen* openRepairs(AssembledApp& app) {
    auto* screen = qobject_cast<AddRepairingCustomerScreen*>(app.openMenuEntry(3));
    if (!screen) return nullptr;
    if (!app.waitFor([screen] { return !screen->form()->isLoadingSerial() && !screen->panel()->isLoading(); }))
        return nullptr;
    return screen;
}

} // namespace

class TestCounterRepairs : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;
    QTemporaryDir tmp;

    bool start(AssembledApp::Options options = {}) {
        app = std::make_unique<AssembledApp>(options);
        if (!app->ready()) qWarning("%s", qPrintable(app->error()));
        return app->ready();
    }

    QStringList repairPosts() {
        QStringList out;
        for (const Json& r : app->requests(QStringLiteral("POST"), QStringLiteral("/api/repairing")))
            if (json::text(r, "path") == QLatin1String("/api/repairing")) out << json::dump(bodyOf(r));
        return out;
    }

private slots:
    void cleanup() { app.reset(); }

    // A total or an advance that does not read as an amount of 0 or more is refused under its
    // field, in both languages, and nothing is sent; once corrected, the job goes out with it.
    void repairAmountsThatAreNotNumbersAreRefused_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters in the total") << "en" << "total" << "abc";
        QTest::newRow("letters after the advance") << "en" << "advance" << "100abc";
        QTest::newRow("a negative total") << "en" << "total" << "-500";
        QTest::newRow("thousands separator in the advance") << "en" << "advance" << "1,000";
        QTest::newRow("arabic, letters in the total") << "ar" << "total" << "abc";
    }
    void repairAmountsThatAreNotNumbersAreRefused() {
        QFETCH(QString, language);
        QFETCH(QString, field);
        QFETCH(QString, typed);
        AssembledApp::Options options;
        options.language = language;
        QVERIFY(start(options));
        AddRepairingCustomerScreen* screen = openRepairs(*app);
        QVERIFY(screen);
        RepairingCustomerForm* form = screen->form();
        QVERIFY(AssembledApp::typeInto(repairField(form, "name"), QStringLiteral("Omar Farooq")));
        QVERIFY(AssembledApp::typeInto(repairField(form, "whatsapp"), QStringLiteral("03001234567")));
        QVERIFY(AssembledApp::typeInto(repairField(form, "total"), QStringLiteral("1500")));
        QVERIFY(AssembledApp::typeInto(repairField(form, "advance"), QStringLiteral("100")));
        QVERIFY(AssembledApp::typeInto(repairField(form, field.toLatin1().constData()), typed, true));
        QVERIFY(AssembledApp::click(form->submitButton()));
        // The check runs before anything is sent: the refusal is there as the click returns.
        LabeledField* shown = form->field(field)->field();
        QCOMPARE(shown->error(), trKey("please_enter_valid_amount"));
        QVERIFY(!form->isSaving());
        app->screenshot(QStringLiteral("repair_amount_refused_") + language);
        // Nothing for the backend: no job and no serial taken.
        QVERIFY(repairPosts().isEmpty());
        QVERIFY(app->requests(QStringLiteral("GET"), QStringLiteral("/api/serial-repairing/next")).isEmpty());

        QVERIFY(AssembledApp::typeInto(repairField(form, field.toLatin1().constData()), QStringLiteral("200"), true));
        QSignalSpy saved(form, &RepairingCustomerForm::saveFinished);
        QVERIFY(AssembledApp::click(form->submitButton()));
        QVERIFY(app->waitFor([&] { return !saved.isEmpty(); }));
        QCOMPARE(shown->error(), QString());
        const QStringList posts = repairPosts();
        QCOMPARE(posts.size(), 1);
        const Json body = Json::parse(posts.first().toStdString());
        QCOMPARE(json::text(body, field == QLatin1String("total") ? "total_amount" : "advance_amount"), QStringLiteral("200"));
        QCOMPARE(json::text(body, "balance"), field == QLatin1String("total") ? QStringLiteral("100") : QStringLiteral("1300"));
    }

    // A save takes a while: meanwhile the keyboard waits on the form, in no field, so that a code
    // a scanner types replaces nothing typed; when the save ends (refused here, the form keeping
    // what was typed) the keyboard is back on the button that was pressed.
    void theKeyboardWaitsOnTheFormWhileItSaves() {
        QVERIFY(start());
        AddRepairingCustomerScreen* screen = openRepairs(*app);
        QVERIFY(screen);
        RepairingCustomerForm* form = screen->form();
        const QList<std::pair<const char*, QString>> typed{
            {"name", QStringLiteral("Omar Farooq")}, {"whatsapp", QStringLiteral("03001234567")}, {"total", QStringLiteral("1500")}};
        for (const auto& [name, text] : typed) QVERIFY(AssembledApp::typeInto(repairField(form, name), text));
        // The backend holds the job a while, then refuses it.
        QVERIFY(app->server().fault(QStringLiteral("POST"), QStringLiteral("/api/repairing"), 400, 3000, false, 1));
        QVERIFY(AssembledApp::click(form->submitButton()));
        if (form->isSaving()) {
            QWidget* holder = form->window()->focusWidget();
            QVERIFY2(!qobject_cast<QLineEdit*>(holder) && !qobject_cast<QPlainTextEdit*>(holder),
                     qPrintable(holder ? holder->objectName() : QString()));
            uiinput::typeText(form, QStringLiteral("8901234567890"));
        }
        QVERIFY(app->waitFor([form] { return !form->isSaving(); }, 120000));
        uiinput::typeText(form, QStringLiteral("8909876543210"));
        for (const auto& [name, text] : typed) QCOMPARE(repairField(form, name)->text(), text);
        QCOMPARE(repairField(form, "advance")->text(), QString());
        QCOMPARE(form->remarksEdit()->toPlainText(), QString());
        QVERIFY(form->submitButton()->hasFocus());
    }

    // Offline the serial chip shows the provisional serial that the job then takes, and the next
    // job shows one of its own.
    void offlineRepairShowsTheSerialItTakes() {
        QVERIFY(start());
        AddRepairingCustomerScreen* screen = openRepairs(*app);
        QVERIFY(screen);
        const auto chip = [](RepairingCustomerForm* form) {
            for (auto* pill : form->findChildren<QLabel*>(QStringLiteral("serialPill")))
                if (pill->isVisible()) return pill->text();
            return QString();
        };
        // Online the counter's next serial is shown (and read into the cache).
        QCOMPARE(chip(screen->form()), QStringLiteral("#R-1"));
        QVERIFY(app->stopBackend());
        QVERIFY(app->openMenuEntry(0));
        screen = openRepairs(*app);
        QVERIFY(screen);
        RepairingCustomerForm* form = screen->form();
        const QString shown = chip(form);
        QVERIFY2(shown.startsWith(QStringLiteral("#R-OF-")), qPrintable(shown));
        QVERIFY(AssembledApp::typeInto(repairField(form, "name"), QStringLiteral("Bilal")));
        QVERIFY(AssembledApp::typeInto(repairField(form, "whatsapp"), QStringLiteral("03001234567")));
        app->screenshot(QStringLiteral("repair_form_offline_serial"));
        QSignalSpy saved(form, &RepairingCustomerForm::saveFinished);
        QVERIFY(AssembledApp::click(form->submitButton()));
        QVERIFY(app->waitFor([&] { return !saved.isEmpty(); }));
        const QList<Json> kept = queuedBodies(QStringLiteral("/api/repairing"));
        QCOMPARE(kept.size(), 1);
        QCOMPARE(shown, QStringLiteral("#R-") + json::text(kept[0], "serial"));
        const QString next = chip(form);
        QVERIFY2(next.startsWith(QStringLiteral("#R-OF-")) && next != shown, qPrintable(next));
    }

    // An empty total and advance stay allowed: the job is saved without amounts.
    void repairWithoutAmountsIsStillTaken() {
        QVERIFY(start());
        AddRepairingCustomerScreen* screen = openRepairs(*app);
        QVERIFY(screen);
        RepairingCustomerForm* form = screen->form();
        QVERIFY(AssembledApp::typeInto(repairField(form, "name"), QStringLiteral("Sana")));
        QVERIFY(AssembledApp::typeInto(repairField(form, "whatsapp"), QStringLiteral("0311")));
        QVERIFY(AssembledApp::click(form->submitButton()));
        QVERIFY(app->waitFor([&] { return repairPosts().size() == 1; }));
        const Json body = Json::parse(repairPosts().first().toStdString());
        QCOMPARE(json::text(body, "total_amount"), QString());
        QCOMPARE(json::text(body, "advance_amount"), QString());
    }

    // Signed in as the owner or as staff, the dashboard's header and the side bar name the same
    // shop, the one sign-in stored, with its stored address. (The staff member's shop here is
    // the name on the staff record: the owner has no record on the backend yet.)
    void headerAndSideBarNameTheShop_data() {
        QTest::addColumn<bool>("staff");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::newRow("owner") << false << "en" << "Vision Optics" << "12 Mall Road";
        QTest::newRow("owner, arabic") << false << "ar" << "Vision Optics" << "12 Mall Road";
        QTest::newRow("staff") << true << "en" << "Khalid" << "No address available";
        QTest::newRow("staff, arabic") << true << "ar" << "Khalid" << "لا يوجد عنوان";
        QTest::newRow("staff, urdu") << true << "ur" << "Khalid" << "کوئی پتہ درج نہیں";
    }
    void headerAndSideBarNameTheShop() {
        QFETCH(bool, staff);
        QFETCH(QString, language);
        QFETCH(QString, name);
        QFETCH(QString, address);
        AssembledApp::Options options;
        options.language = language;
        if (staff) options.role = AssembledApp::Role::Staff;
        QVERIFY(start(options));
        QCOMPARE(Preferences::instance().stringOr(QLatin1String(prefkeys::shopNameSnake)), name);
        auto* dashboard = qobject_cast<DashboardScreen*>(app->openMenuEntry(0));
        QVERIFY(dashboard);
        app->screenshot(QStringLiteral("dashboard_header_") + (staff ? QStringLiteral("staff_") : QStringLiteral("owner_")) +
                        language);
        QCOMPARE(visibleChild<QLabel>(app->home()->sidebar(), QStringLiteral("shopNameLabel"))->toolTip(), name);
        QCOMPARE(visibleChild<QLabel>(dashboard, QStringLiteral("shopName"))->toolTip(), name);
        QCOMPARE(visibleChild<QLabel>(dashboard, QStringLiteral("shopAddress"))->toolTip(), address);
    }

    // A profile save renames the shop in the side bar at once, and in the dashboard's header.
    void profileSaveRenamesTheShopEverywhere() {
        QVERIFY(start());
        auto* profile = qobject_cast<MyShopScreen*>(app->openMenuEntry(6));
        QVERIFY(profile);
        QVERIFY(app->waitFor([profile] { return !profile->isLoading(); }));
        QVERIFY(AssembledApp::click(visibleChild<QPushButton>(profile, QStringLiteral("editProfileButton"))));
        QVERIFY(app->waitFor([profile] { return profile->isEditing(); }));
        auto* name = qobject_cast<QLineEdit*>(profile->field(MyShopScreen::ShopName)->input());
        QVERIFY(name);
        QVERIFY(AssembledApp::typeInto(name, QStringLiteral("Noor Optics"), true));
        // The currency and the dialling code are required too; this shop has none stored yet.
        for (const auto& [f, text] : {std::pair{MyShopScreen::Currency, QStringLiteral("PKR")},
                                      std::pair{MyShopScreen::CountryCode, QStringLiteral("92")}}) {
            auto* edit = qobject_cast<QLineEdit*>(profile->field(f)->input());
            QVERIFY(edit);
            QVERIFY(AssembledApp::typeInto(edit, text, true));
        }
        QVERIFY(AssembledApp::click(visibleChild<QPushButton>(profile, QStringLiteral("saveProfileButton"))));
        QVERIFY(app->waitFor([profile] { return !profile->isEditing(); }));
        QStringList sentNames;
        for (const Json& put : app->requests(QStringLiteral("PUT"), QStringLiteral("/api/users/")))
            if (json::has(bodyOf(put), "shopName")) sentNames << json::text(bodyOf(put), "shopName");
        QCOMPARE(sentNames, QStringList{QStringLiteral("Noor Optics")});
        QLabel* side = nullptr;
        QVERIFY(app->waitFor([&] {
            side = visibleChild<QLabel>(app->home()->sidebar(), QStringLiteral("shopNameLabel"));
            return side && side->toolTip() == QLatin1String("Noor Optics");
        }));
        // Still on the profile, its edits kept.
        QCOMPARE(app->entryScreen(), static_cast<QWidget*>(profile));
        app->screenshot(QStringLiteral("profile_saved_side_bar"));

        auto* dashboard = qobject_cast<DashboardScreen*>(app->openMenuEntry(0));
        QVERIFY(dashboard);
        QCOMPARE(visibleChild<QLabel>(dashboard, QStringLiteral("shopName"))->toolTip(), QStringLiteral("Noor Optics"));
    }

    // The shop's standing notes on an Arabic order receipt: the bullet stands at the right, where
    // an Arabic line begins, and "50%." stays in one piece at the line's end on the left.
    void arabicReceiptNotesReadRightToLeft() {
        AssembledApp::Options options;
        options.language = QStringLiteral("ar");
        QVERIFY(start(options));
        int st = 0;
        app->server().control("POST", QStringLiteral("whatsapp/state"),
                              json::dumpBytes(Json{{"shop_id", app->shopId().toStdString()},
                                                   {"status", "DISCONNECTED"},
                                                   {"is_active", false},
                                                   {"phone_number", nullptr}}),
                              &st);
        QCOMPARE(st, 200);
        auto* screen = qobject_cast<AddCustomerScreen*>(app->openMenuEntry(1));
        QVERIFY(screen);
        CustomerForm* form = screen->form();
        QVERIFY(app->waitFor([form] { return form->state()->isInitialized() && !form->isShowingProgress(); }));
        auto field = [form](const char* name) {
            auto* w = form->findChild<QWidget*>(QLatin1String(name));
            return w ? w->findChild<QLineEdit*>() : nullptr;
        };
        QVERIFY(AssembledApp::typeInto(field("whatsappField"), QStringLiteral("03001234567")));
        QVERIFY(AssembledApp::typeInto(field("totalField"), QStringLiteral("3000")));
        QVERIFY(AssembledApp::typeInto(field("advanceField"), QStringLiteral("1500")));
        QVERIFY(AssembledApp::typeInto(field("nameField"), QStringLiteral("Ayesha Khan")));
        uiinput::keyClick(form, Qt::Key_Escape);
        QVERIFY(AssembledApp::click(form->saveButton()));
        ReceiptMessageDialog* question = nullptr;
        QVERIFY(app->waitFor([&] { return (question = app->find<ReceiptMessageDialog>()) != nullptr; }));
        QVERIFY(AssembledApp::click(question->skipButton()));
        CustomerDetailScreen* detail = nullptr;
        QVERIFY(app->waitFor([&] { return (detail = app->find<CustomerDetailScreen>()) != nullptr && detail->isLoaded(); }));
        QPushButton* save = nullptr;
        QVERIFY(app->waitFor([&] { return (save = visibleChild<QPushButton>(detail, QStringLiteral("saveButton"))); }));
        const QString path = tmp.filePath(QStringLiteral("arabic-receipt.pdf"));
        app->fileDialogs->answer = path;
        QVERIFY(AssembledApp::click(save));
        QVERIFY(app->waitFor([&] { return QFileInfo(path).size() > 0 && !app->launcher->opened.isEmpty(); }));

        const QList<pdfcheck::PlacedWord> words = pdfcheck::placedWords(path);
        QVERIFY(!words.isEmpty());
        // The note's line: the one whose text holds the note's last Arabic word (read from left to
        // right, as the page shows it, an Arabic word comes out mirrored).
        const QStringList noteWords = pdfcheck::words(trKey("note_50_advance"));
        QString lastArabic;
        for (const QString& w : noteWords)
            if (w.at(0).script() == QChar::Script_Arabic) lastArabic = w;
        std::reverse(lastArabic.begin(), lastArabic.end());
        QList<pdfcheck::PlacedWord> line;
        for (const pdfcheck::PlacedWord& w : words) {
            const QList<pdfcheck::PlacedWord> candidate = pdfcheck::lineOf(words, w);
            if (pdfcheck::visualText(candidate).contains(QStringLiteral("50") + lastArabic)) line = candidate;
        }
        QVERIFY2(!line.isEmpty(), "no line of the note on the advance among the receipt's words");
        const QString seen = pdfcheck::visualText(line);
        // The bullet at the right, where an Arabic line starts; "50%." in one piece at the left,
        // where it ends: full stop, percent sign and digits side by side before the last word.
        QVERIFY2(seen.endsWith(QStringLiteral("•")), qPrintable(pdfcheck::describe(line)));
        QVERIFY2(seen.startsWith(QStringLiteral(".%50") + lastArabic), qPrintable(pdfcheck::describe(line)));
    }
};

QRD_TEST_MAIN(TestCounterRepairs)
#include "test_counter_repairs.moc"
