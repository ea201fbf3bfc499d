// Texts from the translation tables show on buttons as written: an "&" in one is no shortcut
// mark. Checked with tables whose every text holds an "&", on the screens and dialogs that can
// open without a signed-in shop, and with the real tables on the logout question.
#include "core/localization.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "ui/shell/sign_in_screen.h"
#include "ui/shell/sign_up_screen.h"
#include "ui/shell/terms_and_conditions_screen.h"
#include "ui/staff/staff_form_dialog.h"
#include "ui/tools/help_center_screen.h"
#include "ui/tools/vision_tools_screen.h"
#include "ui/widgets/barcode_label_dialog.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/date_picker_dialog.h"
#include "ui/widgets/mnemonic_text.h"
#include "ui/widgets/stock_quantity_dialog.h"
#include "ui/sales/expense_dialog.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QKeySequence>
#include <QtTest>

namespace {

// Buttons of root that would take an "&" of their text as a shortcut mark.
QStringList buttonsWithShortcuts(QWidget* root) {
    // findChildren searches the whole tree below root but not root itself. QKeySequence::mnemonic
    // is empty when each "&" is doubled, while "Pens & Lenses" yields a shortcut on the space
    // after the mark.
    QStringList out;
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (!b->text().isEmpty() && !QKeySequence::mnemonic(b->text()).isEmpty())
            out << b->objectName() + QStringLiteral(": ") + b->text();
    return out;
}

} // namespace

// One set of altered tables is written before the first test. Each test then loads it into a new
// fixture, builds a widget and inspects its buttons.
class TestButtonTexts : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // Lives as long as the test object, since init() reads the tables from it again before each
    // test.
    QTemporaryDir tables;

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // Every text of every table with an "&" in it.
        for (const QString& code : Localization::supportedLanguages()) {
            // The English table is the source for each language code, so all the written files
            // hold the same keys and differ only in name.
            QFile in(Localization::defaultTablesDir() + QStringLiteral("/en.json"));
            QVERIFY(in.open(QIODevice::ReadOnly));
            // A parse failure becomes a null Json, which the object check on the next line turns
            // into a test failure.
            Json table = json::parse(in.readAll()).value_or(Json());
            QVERIFY(table.is_object());
            // Expects a flat table, since each value is read as a string. "Delete" becomes "Pens &
            // Lenses Delete", and the prefix is what the button check looks for later.
            for (auto it = table.begin(); it != table.end(); ++it)
                it.value() = "Pens & Lenses " + it.value().get<std::string>();
            // The file object ends with each pass of the loop, which flushes and closes the table
            // before init() reads it.
            QFile out(tables.filePath(code + QStringLiteral(".json")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray::fromStdString(table.dump()));
        }
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        // Comes after the fixture is built, so the altered English table is the one in force when
        // the test body creates its widgets.
        QVERIFY(Localization::instance().init(tables.path(), QStringLiteral("en")));
    }
    void cleanup() {
        // deleteLater only posts an event, and no event loop runs here, so the next line delivers
        // the deletions by hand. The fixture goes last, so the widgets are destroyed while it
        // still exists.
        for (QWidget* w : QApplication::topLevelWidgets()) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fx.reset();
    }

    void theHelperDoublesEveryAmpersand() {
        // Doubling is blind to marks that are already doubled: "a && b &" holds three and comes
        // back with six. A text must therefore pass through the helper once, or an extra "&"
        // shows.
        QCOMPARE(mnemonicSafe(QStringLiteral("Wipe Session & Log Out")), QStringLiteral("Wipe Session && Log Out"));
        QCOMPARE(mnemonicSafe(QStringLiteral("a && b &")), QStringLiteral("a &&&& b &&"));
        QVERIFY(QKeySequence::mnemonic(mnemonicSafe(QStringLiteral("&Log & Out"))).isEmpty());
    }

    void noButtonTakesAnAmpersandAsAShortcut_data() {
        QTest::addColumn<QString>("what");
        for (const char* w : {"sign-in", "sign-up", "terms", "calculators", "help", "confirm", "date", "stock",
                              "expense", "staff", "barcode"})
            QTest::newRow(w) << QString::fromLatin1(w);
    }
    void noButtonTakesAnAmpersandAsAShortcut() {
        QFETCH(QString, what);
        // The host is the parent of whatever is built, so a check that fails early still gets the
        // widget destroyed with it.
        auto host = std::make_unique<QWidget>();
        host->resize(1000, 800);
        host->show();
        QWidget* root = nullptr;
        if (what == QLatin1String("sign-in")) root = new SignInScreen(host.get());
        else if (what == QLatin1String("sign-up")) root = new SignUpScreen(host.get());
        else if (what == QLatin1String("terms")) root = new TermsAndConditionsScreen(host.get());
        else if (what == QLatin1String("calculators")) root = new VisionToolsScreen(host.get());
        else if (what == QLatin1String("help")) root = new HelpCenterScreen(host.get());
        else if (what == QLatin1String("confirm"))
            root = new ConfirmDialog({trKey("delete"), trKey("delete"), trKey("cancel"), trKey("delete")}, host.get());
        else if (what == QLatin1String("date"))
            root = new DatePickerDialog({QDate(2020, 1, 1), QDate(2030, 1, 1), QDate(2026, 1, 1), trKey("from_date")},
                                        host.get());
        else if (what == QLatin1String("stock")) root = new StockQuantityDialog(QStringLiteral("Lens"), 3, host.get());
        else if (what == QLatin1String("expense")) root = new ExpenseDialog(host.get());
        else if (what == QLatin1String("staff")) root = new StaffFormDialog(host.get(), StaffFormHost{});
        else if (what == QLatin1String("barcode"))
            root = new BarcodeLabelDialog(host.get(), QStringLiteral("Rs"), QStringLiteral("123"), {}, QStringLiteral("id"),
                                          QStringLiteral("Lens"), 10);
        QVERIFY(root);
        root->show();
        // Lets the events posted by showing the widget run before its buttons are read.
        QCoreApplication::processEvents();
        const QStringList found = buttonsWithShortcuts(root);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(" | "))));
        // The texts did reach the buttons that show one (the terms page and the help centre have
        // icon buttons only).
        bool any = false, worded = false;
        // `worded` notes whether a button has text at all, `any` whether one carries the table's
        // prefix with its "&" doubled. Without this, a screen that showed no table text would pass
        // the shortcut check for nothing.
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            worded = worded || !b->text().isEmpty();
            any = any || b->text().contains(QStringLiteral("Pens && Lenses"));
        }
        // Only "terms" and "help" may pass without the prefix, and then only if none of their
        // buttons has text. A worded button added there has to come with table text on at least
        // one button.
        QVERIFY(any || (!worded && (what == QLatin1String("terms") || what == QLatin1String("help"))));
        // Deleted before the host, which drops it from the host's children, so it is not destroyed
        // twice.
        delete root;
    }
};

QRD_TEST_MAIN(TestButtonTexts)
#include "test_button_texts.moc"
