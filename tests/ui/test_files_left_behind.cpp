// What the assembled application leaves behind and tells about files, where a person meets it:
// after "Wipe Session & Log Out" nothing of the session can be read back from any file of the
// data folder; the data folder and its files are the user's alone; a produced file that no
// program opens is never reported as shown or as saved and opened, but said to be where it lies,
// with Save As.
#include "core/json.h"
#include "core/localization.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "support/assembled_app.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/shell/navigator.h"
#include "ui/sales/add_sale_form.h"
#include "ui/sales/sales_screen.h"
#include "ui/shell/home_screen.h"
#include "ui/shell/main_window.h"
#include "ui/widgets/error_dialog.h"
#include "ui/widgets/file_handover.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The bytes of every file in a folder (below it too), by path.
QHash<QString, QByteArray> filesUnder(const QString& folder) {
    QHash<QString, QByteArray> out;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& info : entries) {
        if (info.isDir()) {
            out.insert(filesUnder(info.absoluteFilePath()));
            continue;
        }
        QFile f(info.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly)) out.insert(info.absoluteFilePath(), f.readAll());
    }
    return out;
}

// Whether group or others may do anything with the file.
bool openToOthers(const QString& path) {
    return QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

const char* kMarkerProduct = "Zeiss Marker Cloth 4471";
const char* kMarkerSupplier = "Karachi Optical Traders 5520";

} // namespace

class TestFilesLeftBehind : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;
    QTemporaryDir tmp;

    bool start(const QString& language = QStringLiteral("en")) { return startAssembled(app, language); }

    // The sales entry's point of sale (the owner's dialog over the sales desk).
    AddSaleForm* openSaleForm() {
        QWidget* sales = app->openMenuEntry(4);
        if (!sales || !AssembledApp::click(visibleChild(sales, QStringLiteral("addSaleButton")))) return nullptr;
        AddSaleForm* form = nullptr;
        app->waitFor([&] { return (form = app->find<AddSaleForm>()) != nullptr; });
        return form;
    }

    // Types a sale of one item and presses the finalise button; answers the receipt question.
    QDialog* finalizeSale(AddSaleForm* form) {
        if (!AssembledApp::typeInto(visibleChild<QLineEdit>(form, QStringLiteral("customerField")), QStringLiteral("Ali")) ||
            !AssembledApp::typeInto(form->itemField(0), QStringLiteral("Frame case")) ||
            !AssembledApp::typeInto(form->priceField(0), QStringLiteral("250")) ||
            !AssembledApp::click(visibleChild(form, QStringLiteral("finalizeButton"))))
            return nullptr;
        QDialog* question = nullptr;
        app->waitFor([&] { return (question = app->find<QDialog>(QStringLiteral("printQuestion"))) != nullptr; });
        return question;
    }

    // "Wipe Session & Log Out" through the side bar's power button and the question; true once
    // the sign-in screen is all the navigator holds.
    bool logOut() {
        QToolButton* power = app->home()->sidebar()->findChild<QToolButton*>(QStringLiteral("logoutButton"));
        if (!AssembledApp::click(power)) return false;
        QDialog* dialog = nullptr;
        if (!app->waitFor([&] { return (dialog = logoutDialog()) != nullptr; })) return false;
        if (!AssembledApp::click(dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm")))) return false;
        return app->waitFor([&] { return app->navigator()->routeNames() == QStringList{QStringLiteral("/sign-in")}; }, 30000);
    }

    QDialog* logoutDialog() const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("logoutDialog") && w->isVisible()) return qobject_cast<QDialog*>(w);
        return nullptr;
    }

private slots:
    void cleanup() { app.reset(); }

    // The shop's stock and suppliers reach the read cache, the session's keys the store; after
    // "Wipe Session & Log Out" no byte of any of them is in any file of the data folder (the
    // store's write-ahead log included). While signed in, the folder and every file in it are
    // the user's alone.
    void logoutWipesEveryFileAndTheFilesArePrivate() {
        QVERIFY(start());
        app->post(QStringLiteral("/api/inventory/products"),
                  Json{{"name", kMarkerProduct}, {"supplier", kMarkerSupplier}, {"selling_price", 90}, {"quantity", 4},
                       {"barcode", "4471000000017"}});
        // The stock search of the point of sale keeps the answer in the read cache.
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QStringLiteral("Zeiss")));
        QVERIFY(app->waitFor([&] {
            return Preferences::instance().keys().join(QLatin1Char(' ')).contains(QStringLiteral("/api/inventory/products"));
        }));
        // Emptied again, the sale is untouched: Escape closes it at once.
        QVERIFY(AssembledApp::typeInto(form->itemField(0), QString(), true));
        uiinput::keyClick(form, Qt::Key_Backspace);
        uiinput::keyClick(form, Qt::Key_Escape);
        QVERIFY(app->waitFor([&] { return !app->find<AddSaleForm>(); }));

        const QString folder = Settings::dataDir();
        const QString uid = app->owner().uid;
        const QString email = app->owner().email;
        const QList<QByteArray> secrets{QByteArray(kMarkerProduct), QByteArray(kMarkerSupplier), uid.toUtf8(),
                                        email.toUtf8(), QByteArray("http_cache_")};
        const auto holding = [&] {
            QStringList found;
            const QHash<QString, QByteArray> files = filesUnder(folder);
            for (auto it = files.begin(); it != files.end(); ++it)
                for (const QByteArray& secret : secrets)
                    if (it.value().contains(secret)) found << QFileInfo(it.key()).fileName() + QLatin1Char(':') + QString::fromUtf8(secret);
            return found;
        };
        // What is being looked for is there to be found while the session lasts.
        QVERIFY2(holding().size() >= 3, qPrintable(holding().join(", ")));
        QVERIFY(!openToOthers(folder));
        for (const QString& path : filesUnder(folder).keys()) QVERIFY2(!openToOthers(path), qPrintable(path));

        QToolButton* power = app->home()->sidebar()->findChild<QToolButton*>(QStringLiteral("logoutButton"));
        QVERIFY(AssembledApp::click(power));
        QDialog* dialog = nullptr;
        QVERIFY(app->waitFor([&] { return (dialog = logoutDialog()) != nullptr; }));
        QVERIFY(AssembledApp::click(dialog->findChild<QPushButton*>(QStringLiteral("logoutConfirm"))));
        QVERIFY(app->waitFor([&] { return app->navigator()->routeNames() == QStringList{QStringLiteral("/sign-in")}; }));
        QVERIFY2(holding().isEmpty(), qPrintable(holding().join(", ")));
        for (const QString& path : filesUnder(folder).keys()) QVERIFY2(!openToOthers(path), qPrintable(path));
    }

    // A receipt handed to the system's viewer is written where the application writes it, into a
    // folder of this run; "Wipe Session & Log Out" removes it with the session, not only when the
    // program quits. Nothing failed, so nothing is said about it.
    void logoutRemovesTheReceiptsWrittenForViewing() {
        QVERIFY(start());
        // The application's own hand-over: written into its private folder, opened by the launcher.
        seams::setPrintService(std::make_unique<seams::PrintService>());
        app->printer = nullptr;
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QDialog* question = finalizeSale(form);
        QVERIFY(question);
        QVERIFY(AssembledApp::click(visibleChild(question, QStringLiteral("printYes"))));
        QVERIFY(app->waitFor([&] { return app->launcher->opened.size() == 1; }));
        const QString receipt = app->launcher->opened.constFirst().toLocalFile();
        QVERIFY2(QFileInfo(receipt).isFile() && QFileInfo(receipt).size() > 0, qPrintable(receipt));
        QVERIFY(QFile(receipt).open(QIODevice::ReadOnly));

        QVERIFY(logOut());
        QVERIFY2(!QFileInfo::exists(receipt), qPrintable(receipt));
        QVERIFY2(!QFileInfo::exists(QFileInfo(receipt).absolutePath()), qPrintable(receipt));
        QVERIFY(!app->find<ErrorDialog>());
    }

    // A wipe that fails is told to the person, over the sign-in screen, naming what is left and
    // where: here another program reads the store, so its log cannot be emptied.
    void aWipeThatFailsIsTold_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void aWipeThatFailsIsTold() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        const QString store = Preferences::instance().path();
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otherReader"));
            other.setDatabaseName(store);
            QVERIFY(other.open());
            QSqlQuery reading(other);
            QVERIFY(reading.exec(QStringLiteral("BEGIN")));
            QVERIFY(reading.exec(QStringLiteral("SELECT count(*) FROM kv")) && reading.next());

            QVERIFY(logOut());
            ErrorDialog* dialog = nullptr;
            QVERIFY(app->waitFor([&] { return (dialog = app->find<ErrorDialog>()) != nullptr; }, 30000));
            QCOMPARE(dialog->title(), trKey("logout_wipe_failed_title"));
            QVERIFY2(dialog->message().startsWith(trKey("logout_wipe_failed_msg")), qPrintable(dialog->message()));
            QVERIFY2(dialog->message().contains(trKey("logout_store_not_wiped")), qPrintable(dialog->message()));
            QVERIFY2(dialog->message().contains(QDir::toNativeSeparators(store)), qPrintable(dialog->message()));
            QLabel* text = dialog->messageLabel();
            QVERIFY(text->contentsRect().height() >= text->heightForWidth(text->width()) - 1);
            QVERIFY(app->rectInWindow(app->window()).contains(app->rectInWindow(dialog->card())));
            app->screenshot(QStringLiteral("logout_wipe_failed_") + language);
            QVERIFY(AssembledApp::click(dialog->button()));
            QVERIFY(app->waitFor([&] { return !app->find<ErrorDialog>(); }));
            QCOMPARE(app->navigator()->routeNames(), QStringList{QStringLiteral("/sign-in")});
            reading.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otherReader"));
    }

    // "Yes, Print" on a machine where no program opens the receipt: the sale is saved, and a card
    // says that the receipt could not be opened and where it lies; Save As writes it where the
    // user chooses.
    void aReceiptNoProgramOpensSaysWhereItLies_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
        QTest::newRow("ur") << "ur";
    }
    void aReceiptNoProgramOpensSaysWhereItLies() {
        QFETCH(QString, language);
        QVERIFY(start(language));
        app->printer->viewerFails = true;
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QDialog* question = finalizeSale(form);
        QVERIFY(question);
        QVERIFY(AssembledApp::click(visibleChild(question, QStringLiteral("printYes"))));
        FileNotOpenedDialog* card = nullptr;
        QVERIFY(app->waitFor([&] { return (card = app->find<FileNotOpenedDialog>()) != nullptr; }));
        QCOMPARE(app->requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), 1);
        QCOMPARE(app->printer->shared.size(), 1);
        const QString lies = app->printer->sharedDir.filePath(app->printer->shared[0].second);
        QVERIFY2(card->messageText().contains(QDir::toNativeSeparators(lies)), qPrintable(card->messageText()));
        app->screenshot(QStringLiteral("receipt_not_opened_") + language);
        // Nothing of the card is clipped or off the window.
        const QRect inside = app->rectInWindow(card);
        for (QLabel* label : card->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            QVERIFY2(label->contentsRect().height() >= label->heightForWidth(label->width()) - 1, qPrintable(label->text()));
            QVERIFY2(inside.contains(app->rectInWindow(label)), qPrintable(label->text()));
        }
        for (QPushButton* button : card->findChildren<QPushButton*>())
            QVERIFY2(button->width() >= button->sizeHint().width() - 1, qPrintable(button->text()));

        const QString chosen = tmp.filePath(QStringLiteral("receipt-%1.pdf").arg(language));
        app->fileDialogs->answer = chosen;
        QVERIFY(AssembledApp::click(card->saveAsButton()));
        QVERIFY(app->waitFor([&] { return !card->outcomeText().isEmpty(); }));
        QVERIFY2(card->outcomeText().contains(QDir::toNativeSeparators(chosen)), qPrintable(card->outcomeText()));
        QFile saved(chosen);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), app->printer->shared[0].first);
        app->screenshot(QStringLiteral("receipt_saved_as_") + language);
        QVERIFY(AssembledApp::click(visibleChild(card, QStringLiteral("fileNotOpenedClose"))));
        QVERIFY(app->waitFor([&] { return !app->find<FileNotOpenedDialog>(); }));
    }

    // The sales statement saved where the user chose but opened by no program: no "saved and
    // opened successfully", but the card with the place it was saved.
    void aStatementNoProgramOpensIsNotReportedOpened() {
        QVERIFY(start());
        app->post(QStringLiteral("/api/sales"), Json{{"name", "Ali"}, {"amount", 250}, {"type", "product"},
                                                      {"serial", "S-1"}, {"date", "2026-12-14T10:00:00.000"}});
        app->launcher->fails = true;
        QWidget* sales = app->openMenuEntry(4);
        QVERIFY(sales);
        const QString path = tmp.filePath(QStringLiteral("statement.pdf"));
        app->fileDialogs->answer = path;
        QVERIFY(AssembledApp::click(visibleChild(sales, QStringLiteral("exportPdfButton"))));
        FileNotOpenedDialog* card = nullptr;
        QVERIFY(app->waitFor([&] { return (card = app->find<FileNotOpenedDialog>()) != nullptr; }));
        QVERIFY(QFileInfo(path).size() > 0);
        QVERIFY2(card->messageText().contains(QDir::toNativeSeparators(path)), qPrintable(card->messageText()));
        for (QLabel* bar : app->shown<QLabel>(QStringLiteral("snackBar")))
            QVERIFY2(!bar->text().contains(QStringLiteral("opened successfully")), qPrintable(bar->text()));
        QCOMPARE(app->launcher->opened, QList<QUrl>{QUrl::fromLocalFile(path)});
    }

    // Closing the window (the application quits) while "Print Receipt?" is open destroys the
    // question with the form; the sale waiting for the answer ends without saving, and nothing
    // reaches the destroyed question afterwards.
    void closingTheWindowDuringTheReceiptQuestion() {
        QVERIFY(start());
        AddSaleForm* form = openSaleForm();
        QVERIFY(form);
        QPointer<QDialog> question = finalizeSale(form);
        QVERIFY(question);
        app->window()->close();
        app.reset();
        QVERIFY(!question);
        // The waits resume once the events of the destruction are handled.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QVERIFY(!question);
    }
};

QRD_TEST_MAIN(TestFilesLeftBehind)
#include "test_files_left_behind.moc"
