// The order-receipt template on My Shop Profiles, in the assembled application: saving the profile
// never puts back an older template than the one the shop holds (saved in the messaging settings
// below the form, or read from the gateway after signing in), and a template typed into the
// profile's own field is saved.
#include "core/json.h"
#include "core/localization.h"
#include "services/whatsapp_service.h"
#include "support/assembled_app.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/shop/whatsapp_settings_card.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// The text of the profile's template field.
QString templateField(MyShopScreen* screen) {
    auto* edit = screen->field(MyShopScreen::Template)->findChild<QPlainTextEdit*>();
    return edit ? edit->toPlainText() : QString();
}

} // namespace

class TestShopTemplate : public QObject {
    Q_OBJECT
    std::unique_ptr<AssembledApp> app;

    QList<Json> gatewayTemplateWrites() {
        return app->requests(QStringLiteral("POST"), QStringLiteral("/api/whatsapp/templates/"));
    }

    // The profile screen, loaded, with its messaging settings loaded below it.
    MyShopScreen* openProfile() {
        auto* screen = qobject_cast<MyShopScreen*>(app->openMenuEntry(6));
        if (!screen) return nullptr;
        auto* card = screen->findChild<WhatsAppSettingsCard*>();
        if (!app->waitFor([&] { return !screen->isLoading() && card && !card->isLoading(); })) return nullptr;
        return screen;
    }

    // Edit, then Save Changes; waits for the profile's record to reach the backend.
    bool saveProfile(MyShopScreen* screen) {
        const qsizetype before = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/users/")).size();
        if (!startEditing(screen)) return false;
        return saveEdited(screen, before);
    }
    // Edit, with the currency and the dialling code this new shop has not stored yet (required).
    bool startEditing(MyShopScreen* screen) {
        if (!AssembledApp::click(visibleChild(screen, QStringLiteral("editProfileButton")))) return false;
        for (const auto& [f, text] : {std::pair{MyShopScreen::Currency, QStringLiteral("PKR")},
                                      std::pair{MyShopScreen::CountryCode, QStringLiteral("92")}}) {
            auto* edit = qobject_cast<QLineEdit*>(screen->field(f)->input());
            if (!edit || !AssembledApp::typeInto(edit, text, true)) return false;
        }
        return true;
    }
    // Opens the editor of automation row `row`; null when it does not open.
    QWidget* openEditor(MyShopScreen* screen, int row) {
        if (!AssembledApp::click(visibleChild(screen, QStringLiteral("editTemplateButton_%1").arg(row)))) return nullptr;
        QWidget* editor = nullptr;
        app->waitFor([&] { return (editor = app->find<QWidget>(QStringLiteral("templateEditorDialog"))) != nullptr; });
        return editor;
    }
    bool saveEdited(MyShopScreen* screen, qsizetype putsBefore) {
        if (!AssembledApp::click(visibleChild(screen, QStringLiteral("saveProfileButton")))) return false;
        return app->waitFor([&] {
            return app->requests(QStringLiteral("PUT"), QStringLiteral("/api/users/")).size() > putsBefore && !screen->isEditing();
        });
    }

private slots:
    void cleanup() { app.reset(); }

    // A template saved in the messaging settings, or the shop's own read from the gateway, stays
    // the shop's template after the profile is saved, here and on the gateway.
    void profileSaveKeepsTheCurrentTemplate_data() {
        QTest::addColumn<bool>("fromGateway");
        QTest::newRow("saved in the messaging settings") << false;
        QTest::newRow("held by the gateway") << true;
    }
    void profileSaveKeepsTheCurrentTemplate() {
        QFETCH(bool, fromGateway);
        app = std::make_unique<AssembledApp>();
        QVERIFY2(app->ready(), qPrintable(app->error()));
        const QString shopsOwn = QStringLiteral("Salam {customer_name}! Order #{serial_no}, pay Rs. {discounted_price}.");
        if (fromGateway)
            app->post(QStringLiteral("/api/whatsapp/templates/") + app->shopId(),
                      Json{{"receipt", shopsOwn.toStdString()}, {"ready", nullptr}, {"completion", nullptr},
                           {"repair", nullptr}, {"checkup", nullptr}});
        MyShopScreen* screen = openProfile();
        QVERIFY(screen);
        if (!fromGateway) {
            QVERIFY(AssembledApp::click(visibleChild(screen, QStringLiteral("editTemplateButton_0"))));
            QWidget* editor = nullptr;
            QVERIFY(app->waitFor([&] { return (editor = app->find<QWidget>(QStringLiteral("templateEditorDialog"))) != nullptr; }));
            QVERIFY(AssembledApp::typeInto(visibleChild<QPlainTextEdit>(editor, QStringLiteral("templateEditorField")), shopsOwn, true));
            QVERIFY(AssembledApp::click(visibleChild(editor, QStringLiteral("saveTemplateButton"))));
            QVERIFY(app->waitFor([&] { return !app->find<QWidget>(QStringLiteral("templateEditorDialog")); }));
        }
        QCOMPARE(WhatsAppService::instance().getOrderReceiptTemplate(), shopsOwn);
        const qsizetype writesBefore = gatewayTemplateWrites().size();

        QVERIFY(saveProfile(screen));
        QCOMPARE(WhatsAppService::instance().getOrderReceiptTemplate(), shopsOwn);
        QCOMPARE(templateField(screen), shopsOwn);
        // Nothing older went to the gateway.
        const QList<Json> writes = gatewayTemplateWrites();
        for (qsizetype i = writesBefore; i < writes.size(); ++i)
            QCOMPARE(json::text(bodyOf(writes[i]), "receipt"), shopsOwn);
    }

    // A template typed into the profile's field is what the save stores and sends.
    void typedTemplateIsSaved() {
        app = std::make_unique<AssembledApp>();
        QVERIFY2(app->ready(), qPrintable(app->error()));
        MyShopScreen* screen = openProfile();
        QVERIFY(screen);
        const qsizetype putsBefore = app->requests(QStringLiteral("PUT"), QStringLiteral("/api/users/")).size();
        QVERIFY(startEditing(screen));
        const QString typed = QStringLiteral("Dear {customer_name}, your order #{serial_no} is booked.");
        auto* field = screen->field(MyShopScreen::Template)->findChild<QPlainTextEdit*>();
        QVERIFY(field);
        QVERIFY(AssembledApp::typeInto(field, typed, true));
        QVERIFY(saveEdited(screen, putsBefore));
        QCOMPARE(WhatsAppService::instance().getOrderReceiptTemplate(), typed);
        QVERIFY(app->waitFor([this, &typed] {
            const QList<Json> writes = gatewayTemplateWrites();
            return !writes.isEmpty() && json::text(bodyOf(writes.last()), "receipt") == typed;
        }));
    }

    // A completion template that an earlier version let the gateway keep past a template's bound
    // is read as none; its editor says so (the default text is what it shows and what is sent),
    // the other templates' editors say nothing, and once a text is saved the note is gone.
    void aTemplateStoredTooLongIsNamedInItsEditor() {
        app = std::make_unique<AssembledApp>();
        QVERIFY2(app->ready(), qPrintable(app->error()));
        QVERIFY(app->stopBackend());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("backendFile"));
            db.setDatabaseName(app->backendDatabase());
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO whatsapp_templates (shop_id, completion) VALUES (?, ?)")));
            q.addBindValue(app->shopId());
            q.addBindValue(QString(20 * 1024, QLatin1Char('c')));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("backendFile"));
        QVERIFY(app->startBackend());

        MyShopScreen* screen = openProfile();
        QVERIFY(screen);
        QWidget* editor = openEditor(screen, 2);
        QVERIFY(editor);
        auto* note = visibleChild<QLabel>(editor, QStringLiteral("templateTooLongNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), trKey("template_stored_too_long"));
        QCOMPARE(visibleChild<QPlainTextEdit>(editor, QStringLiteral("templateEditorField"))->toPlainText(),
                 WhatsAppService::defaultTemplate(WaTemplate::OrderCompletion));
        const QString typed = QStringLiteral("Dear {customer_name}, order #{serial_no} is complete.");
        QVERIFY(AssembledApp::typeInto(visibleChild<QPlainTextEdit>(editor, QStringLiteral("templateEditorField")), typed, true));
        QVERIFY(AssembledApp::click(visibleChild(editor, QStringLiteral("saveTemplateButton"))));
        QVERIFY(app->waitFor([&] { return !app->find<QWidget>(QStringLiteral("templateEditorDialog")); }));
        QVERIFY(app->waitFor([this, &typed] {
            const QList<Json> writes = gatewayTemplateWrites();
            return !writes.isEmpty() && json::text(bodyOf(writes.last()), "completion") == typed;
        }));

        for (int row : {0, 2}) {
            editor = openEditor(screen, row);
            QVERIFY(editor);
            QVERIFY(!editor->findChild<QLabel*>(QStringLiteral("templateTooLongNote")));
            QVERIFY(AssembledApp::click(visibleChild(editor, QStringLiteral("editorCloseButton"))));
            QVERIFY(app->waitFor([&] { return !app->find<QWidget>(QStringLiteral("templateEditorDialog")); }));
        }
    }
};

QRD_TEST_MAIN(TestShopTemplate)
#include "test_shop_template.moc"
