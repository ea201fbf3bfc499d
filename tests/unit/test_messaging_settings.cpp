// The messaging settings card's logic without widgets: link state, pairing numbers, QR data URLs,
// the check-up texts, the sample messages and the shipped country list.
#include "core/localization.h"
#include "services/whatsapp_service.h"
#include "services/whatsapp_settings.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QSet>
#include <QtTest>

// Checks the free functions in wasettings with small JSON answers, typed text and receipt
// templates, and compares what they return. The table-driven tests pair a _data slot with the slot
// of the same name, which fetches one row per run. Qt Test runs initTestCase once before the first
// test, then init and cleanup around each run, so a fresh AppFixture surrounds even single rows.
// No test depends on what an earlier one left behind, apart from the assets folder that
// initTestCase puts in the environment.
class TestMessagingSettings : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() { qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8()); }
    void init() { fx = std::make_unique<AppFixture>(); }
    // Destroys the fixture before the next init builds another; otherwise make_unique would
    // construct the new one while the old one still existed.
    void cleanup() { fx.reset(); }

    void linkState_data() {
        // The rows wrap their text in QByteArray because Qt Test stores a bare string literal as a
        // QString, which would not match this column's type.
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<bool>("linked");
        QTest::newRow("restored, small letters") << QByteArray(R"({"status":"restored"})") << true;
        QTest::newRow("Connected") << QByteArray(R"({"status":"Connected","is_active":false})") << true;
        // The status text decides and is_active does not: this row is active but not linked, while
        // "Connected" above is linked with is_active false.
        QTest::newRow("OPEN and active") << QByteArray(R"({"status":"OPEN","is_active":true})") << false;
        QTest::newRow("disconnected answer") << QByteArray(R"({"status":"DISCONNECTED","is_active":false})") << false;
        QTest::newRow("no status") << QByteArray(R"({"is_active":true})") << false;
    }
    void linkState() {
        QFETCH(QByteArray, status);
        QFETCH(bool, linked);
        QCOMPARE(wasettings::isLinked(Json::parse(status.toStdString())), linked);
    }

    void linkedNumberAsSent() {
        QCOMPARE(wasettings::linkedNumber(Json::parse(R"({"phone_number":"923001234567"})")), std::optional<QString>(QStringLiteral("923001234567")));
        // A null number and a missing one both give nullopt, not an empty string, so a caller can
        // tell that there is no number.
        QCOMPARE(wasettings::linkedNumber(Json::parse(R"({"phone_number":null})")), std::nullopt);
        QCOMPARE(wasettings::linkedNumber(Json::parse(R"({})")), std::nullopt);
    }

    void pairingNumbers_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("dial");
        QTest::addColumn<QString>("sent");
        // A leading 0 is replaced by the dial code: "0300 1234567" loses its blank and its 0, then
        // gets 92 in front, which makes 923001234567.
        QTest::newRow("leading 0") << "0300 1234567" << "92" << "923001234567";
        QTest::newRow("with +92, blanks and dashes") << "+92 300-1234567" << "92" << "923001234567";
        QTest::newRow("92 without +") << "923001234567" << "92" << "923001234567";
        QTest::newRow("national without 0") << "3001234567" << "92" << "923001234567";
        // A number that already starts with the dial code does not get it twice: the digits
        // 12125550100 start with 1 and stay as they are.
        QTest::newRow("code 1, starts with 1") << "1 212 555 0100" << "1" << "12125550100";
        QTest::newRow("code 1, starts with 0") << "0212 555 0100" << "1" << "12125550100";
        // Text without digits still gives the dial code, whereas the blanks-only row below gives
        // an empty string. The two kinds of input must stay apart.
        QTest::newRow("no digits") << "abc" << "44" << "44";
        QTest::newRow("blanks only") << "   " << "92" << "";
    }
    void pairingNumbers() {
        QFETCH(QString, typed);
        QFETCH(QString, dial);
        QFETCH(QString, sent);
        QCOMPARE(wasettings::pairingNumber(typed, dial), sent);
    }

    void copiedCodeHasNoDash() { QCOMPARE(wasettings::copiedPairingCode(QStringLiteral("ABCD-EFGH")), QStringLiteral("ABCDEFGH")); }

    void qrDataUrls() {
        // The hex escapes end where they should because "P" and the backslash are not hex digits.
        // What follows the PNG signature is plain text, so the test is about the bytes coming back
        // unchanged, not about a picture that can be decoded.
        const QByteArray png = QByteArrayLiteral("\x89PNG\r\n\x1a\nrest");
        const QString url = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
        QString error;
        QCOMPARE(wasettings::qrImageBytes(url, &error), std::optional<QByteArray>(png));
        QVERIFY(error.isEmpty());
        // Plain Base64 without "," and no answer at all: no image, and nothing to report.
        QCOMPARE(wasettings::qrImageBytes(QString::fromLatin1(png.toBase64()), &error), std::nullopt);
        QCOMPARE(wasettings::qrImageBytes(std::nullopt, &error), std::nullopt);
        QVERIFY(error.isEmpty());
        // A data URL whose payload is not Base64 is the case that does report an error. It comes
        // last because the cases share one error string, and the check above needs that string to
        // be still empty.
        QCOMPARE(wasettings::qrImageBytes(QStringLiteral("data:image/png;base64,@@not base64@@"), &error), std::nullopt);
        QVERIFY(!error.isEmpty());
    }

    void checkupTexts_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("failure");
        QTest::newRow("counts") << QByteArray(R"({"success":true,"sent_count":3,"total_eligible":5})") << true << 3 << 5 << "";
        // A successful answer without counts is still a success, and the missing members read as
        // 0.
        QTest::newRow("no counts") << QByteArray(R"({"success":true})") << true << 0 << 0 << "";
        // The reason in the failure text comes from "message" here and from "error" in the next
        // row. With neither, it falls back to "Unknown error".
        QTest::newRow("HTTP 409") << QByteArray(R"({"success":false,"message":"HTTP 409"})") << false << 0 << 0 << "Scan Failed: HTTP 409";
        QTest::newRow("error member") << QByteArray(R"({"success":false,"error":"busy"})") << false << 0 << 0 << "Scan Failed: busy";
        QTest::newRow("nothing") << QByteArray(R"({"success":false})") << false << 0 << 0 << "Scan Failed: Unknown error";
    }
    void checkupTexts() {
        QFETCH(QByteArray, answer);
        QFETCH(bool, ok);
        QFETCH(int, sent);
        QFETCH(int, total);
        QFETCH(QString, failure);
        const Json a = Json::parse(answer.toStdString());
        QCOMPARE(wasettings::checkupSucceeded(a), ok);
        QCOMPARE(wasettings::checkupCount(a, "sent_count"), qint64(sent));
        QCOMPARE(wasettings::checkupCount(a, "total_eligible"), qint64(total));
        // The failure text is compared for failed answers only; the successful rows carry an empty
        // placeholder in that column.
        if (!ok) QCOMPARE(wasettings::checkupFailureText(a), failure);
    }

    void samplesOfTheDefaultReceipt() {
        const QString tpl = WhatsAppService::defaultTemplate(WaTemplate::OrderReceipt);
        const QString preview = wasettings::editorPreview(tpl);
        // The sample amounts must agree with each other: 4500 less the advance of 1500 leaves
        // 3000. The labels come from the default template, so rewording it there means changing
        // these parts too. QVERIFY2 names the part that was not found.
        for (const char* part : {"Quorvel Ridadi", "#0492", "Total Bill: Rs. 4500", "Discounted Price: Rs. 4500",
                                 "Advance Paid: Rs. 1500", "Remaining Balance: Rs. 3000", "Expected Date: 2026-08-05"})
            QVERIFY2(preview.contains(QString::fromUtf8(part)), part);
        // The test message fills the same template from a second set of samples, with 5000 less
        // 2000 leaving 3000. The differing totals show which set was used.
        const QString test = wasettings::testMessage(tpl);
        for (const char* part : {"Hi Test Customer!", "#0492", "Total Bill: Rs. 5000", "Discounted Price: Rs. 5000",
                                 "Advance Paid: Rs. 2000", "Remaining Balance: Rs. 3000", "Expected Date: 2026-08-01"})
            QVERIFY2(test.contains(QString::fromUtf8(part)), part);
        QCOMPARE(wasettings::editorPreview(QString()), QString());
        // Adding or removing an editor tag must be matched by a change to this count.
        QCOMPARE(wasettings::editorTags().size(), 9);
    }

    void countryList() {
        const QList<wasettings::Country>& all = wasettings::countries();
        QVERIFY(all.size() > 200);
        QSet<QString> codes;
        // Dial codes are stored as one to four bare digits, without "+". They may repeat between
        // countries; the country codes may not.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
        for (const auto& c : all) {
            QVERIFY2(!codes.contains(c.code), qPrintable(c.code));
            codes.insert(c.code);
            QVERIFY2(digits.match(c.dial).hasMatch(), qPrintable(c.code));
            QVERIFY(!c.name.isEmpty());
        }
        const auto pk = wasettings::searchCountries(QStringLiteral("pakistan"));
        QCOMPARE(pk.size(), 1);
        QCOMPARE(pk.first().dial, QStringLiteral("92"));
        // The flag is the pair of regional indicator symbols for the letters P and K.
        QCOMPARE(pk.first().flag(), QStringLiteral("🇵🇰"));
        bool uk = false;
        // Looks through the whole result because a search for digits may find several countries,
        // and the order among them is not fixed here.
        for (const auto& c : wasettings::searchCountries(QStringLiteral("44"))) uk = uk || c.code == QLatin1String("GB");
        QVERIFY(uk);
        // A typed "+" must not change how many countries are found.
        QCOMPARE(wasettings::searchCountries(QStringLiteral("+44")).size(), wasettings::searchCountries(QStringLiteral("44")).size());
        // Calling first() needs a non-empty list, so "de" has to match at least one country. Which
        // one comes first is left open.
        QCOMPARE(wasettings::searchCountries(QStringLiteral("de")).first().code.isEmpty(), false);
    }
};

// The class has Q_OBJECT and lives in a .cpp file, so the moc output is included below, after the
// class is complete.
QRD_TEST_GUILESS_MAIN(TestMessagingSettings)
#include "test_messaging_settings.moc"
