// The order-receipt template on My Shop Profiles, in the assembled application: saving the profile
// never puts back an older template than the one the shop holds (saved in the messaging settings
// below the form, or read from the gateway after signing in), and a template typed into the
// profile's own field is saved.
#include "core/json.h"
#include "services/whatsapp_service.h"
#include "support/assembled_app.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "ui/shop/my_shop_screen.h"
#include "ui/shop/whatsapp_settings_card.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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
};

QRD_TEST_MAIN(TestShopTemplate)
#include "test_shop_template.moc"
