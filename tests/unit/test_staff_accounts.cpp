// Staff accounts and the shop profile without widgets: the permission set, the form's checks,
// the record the form writes, the texts of the list, the profile's field chains and checks, and
// the shop logo file.
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/shop_profile.h"
#include "services/shop_service.h"
#include "services/staff_permissions.h"
#include "services/staff_service.h"
#include "support/app_fixture.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "ui/shop/forgot_password_dialog.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks the rules behind staff accounts and the shop profile by handing JSON or text to plain
// functions and comparing what comes back, with no server involved. initTestCase() first moves the
// home folder into a temporary one and loads the English texts; init() then builds a new fixture
// for each test, so ids and profile keys stored by one test do not reach the next. Most tests take
// their cases from a _data() table. Several compare dumped JSON or lists of member names, so the
// order of members is part of what they hold fixed. The last test works on real image files in the
// temporary home.
Json parsed(const char* text) { return Json::parse(text); }
// A JSON text holding `text` as a string value (a `subscription` kept as text).
QByteArray textOf(const char* text) { return QByteArray::fromStdString(Json(std::string(text)).dump()); }

} // namespace

class TestStaffAccounts : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // Shared by all tests of the run and removed with the test object. Unlike the preferences it
    // is not renewed between tests, so a file written by one test is still there for a later one.
    QTemporaryDir home;

private slots:
    void initTestCase() {
        // The logo lives in the documents folder: keep it inside this test's own home.
        qputenv("HOME", home.path().toUtf8());
        // On Linux, Qt finds the documents folder through a settings file in this folder. A value
        // inherited from the user's environment could therefore lead out of the temporary home
        // even with HOME changed.
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // If the tables cannot be loaded, initTestCase() fails and Qt Test runs none of the tests.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void init() { fx = std::make_unique<AppFixture>(); }
    void cleanup() { fx.reset(); }

    // --- Permissions -------------------------------------------------------------------------

    void newAccountDefaults() {
        // A new account may do everything except Repairing and Stock Control. These defaults are
        // also the base that overlay() lays stored permissions over.
        QCOMPARE(StaffPermissionSet::defaults(),
                 parsed(R"({"Dashboard":true,"Add Customer":true,"Search Customer":true,"Repairing":false,"POS":true,"Stock Control":false})"));
    }

    void overlay_data() {
        // The member comes in two forms, a JSON object or a text holding JSON, and textOf() builds
        // the second. The result has the six known names, with those found in the row replacing
        // the defaults: {"Dashboard":false,"POS":false} changes two and leaves four as they were.
        QTest::addColumn<QByteArray>("subscription"); // JSON of the `subscription` member
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray defaults =
            R"({"Dashboard":true,"Add Customer":true,"Search Customer":true,"Repairing":false,"POS":true,"Stock Control":false})";
        QTest::newRow("text with only Repairing")
            << textOf("{\"permissions\":{\"Repairing\":true}}") << true
            << QByteArray(R"({"Dashboard":true,"Add Customer":true,"Search Customer":true,"Repairing":true,"POS":true,"Stock Control":false})");
        QTest::newRow("object")
            << QByteArray(R"({"permissions":{"Dashboard":false,"POS":false}})") << true
            << QByteArray(R"({"Dashboard":false,"Add Customer":true,"Search Customer":true,"Repairing":false,"POS":false,"Stock Control":false})");
        // Granted as the menu grants it, and always written back as a flag.
        QTest::newRow("\"true\", \"TRUE\" and 1")
            << QByteArray(R"({"permissions":{"Repairing":"true","Stock Control":1,"POS":"TRUE"}})") << true
            << QByteArray(R"({"Dashboard":true,"Add Customer":true,"Search Customer":true,"Repairing":true,"POS":true,"Stock Control":true})");
        // A name that is present with null is not treated as missing: "Add Customer" is true by
        // default and becomes false here.
        QTest::newRow("\"false\", 0 and null")
            << QByteArray(R"({"permissions":{"Dashboard":"false","POS":0,"Add Customer":null}})") << true
            << QByteArray(R"({"Dashboard":false,"Add Customer":false,"Search Customer":true,"Repairing":false,"POS":false,"Stock Control":false})");
        QTest::newRow("unknown name dropped")
            << QByteArray(R"({"permissions":{"Reports":true}})") << true << defaults;
        // A subscription without permissions is still readable and gives the defaults. Text that
        // does not parse, or permissions that are not an object, give the same defaults but report
        // false, so a caller can tell the two apart.
        QTest::newRow("no permissions") << QByteArray(R"({"joiningDate":"2025-03-05"})") << true << defaults;
        QTest::newRow("not JSON") << textOf("{not json") << false << defaults;
        QTest::newRow("permissions a list") << QByteArray(R"({"permissions":[true]})") << false << defaults;
    }
    void overlay() {
        QFETCH(QByteArray, subscription);
        QFETCH(bool, readable);
        QFETCH(QByteArray, expected);
        // Starts at the opposite of what is expected: for a readable row it is false before the
        // call. A function that forgot to write the flag would then fail the comparison below.
        bool ok = !readable;
        const Json out = StaffPermissionSet::fromSubscription(Json::parse(subscription.toStdString()), &ok);
        QCOMPARE(ok, readable);
        // Comparing the dumps checks the order of the names and the exact kind of each value: a
        // permission passed on as 1 would print differently from true.
        QCOMPARE(out.dump(), Json::parse(expected.toStdString()).dump());
        // Gives the name of the permission concerned when a value is not a flag, which the
        // comparison of whole texts does not point out.
        for (const auto& [name, value] : out.items()) QVERIFY2(value.is_boolean(), name.c_str());
    }

    void grantedLikeTheMenu_data() {
        // Granted are the flag true, the number 1, also written 1.0, and the text "true" in
        // whatever case. The text "1" and the number 2 are not, so this is narrower than a test
        // for non-zero or non-empty.
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("granted");
        QTest::newRow("true") << QByteArray("true") << true;
        QTest::newRow("\"True\"") << QByteArray(R"("True")") << true;
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("1.0") << QByteArray("1.0") << true;
        QTest::newRow("\"1\"") << QByteArray(R"("1")") << false;
        QTest::newRow("2") << QByteArray("2") << false;
        QTest::newRow("false") << QByteArray("false") << false;
        QTest::newRow("null") << QByteArray("null") << false;
    }
    void grantedLikeTheMenu() {
        QFETCH(QByteArray, value);
        QFETCH(bool, granted);
        QCOMPARE(permissionGranted(Json::parse(value.toStdString())), granted);
    }

    void labelKeys() {
        // A known permission maps to the key of its translated label. A name outside the set comes
        // back unchanged, so it can still be shown.
        QCOMPARE(StaffPermissionSet::labelKey(QStringLiteral("Stock Control")), QStringLiteral("perm_stock_control"));
        QCOMPARE(StaffPermissionSet::labelKey(QStringLiteral("Reports")), QStringLiteral("Reports"));
    }

    // --- The form's checks -------------------------------------------------------------------

    void staffEmailPattern_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<bool>("matches");
        QTest::newRow("two dotted parts") << "sara@shop.pk" << true;
        QTest::newRow("three dotted parts") << "sara@mail.shop.pk" << true;
        QTest::newRow("symbols before @") << "s.a+r_a!#@shop.pk" << true;
        QTest::newRow("anything after the match") << "sara@shop.p k" << true;
        QTest::newRow("hyphen before the first dot") << "sara@my-shop.pk" << false;
        QTest::newRow("no dot after @") << "sara@shop" << false;
        QTest::newRow("digits after the dot") << "sara@shop.123" << false;
        QTest::newRow("blank in front") << " sara@shop.pk" << false;
        QTest::newRow("no @") << "sara.shop.pk" << false;
    }
    void staffEmailPattern() {
        QFETCH(QString, email);
        QFETCH(bool, matches);
        QCOMPARE(staff::emailMatches(email), matches);
    }

    void fieldChecks_data() {
        // The result is the key of an error text, or an empty text when the field is fine.
        // Password length is measured without the blanks around it: "  abcde  " has nine
        // characters, five after trimming, and is too short. The optional flag lets an empty
        // password through on an edit, but a typed one still needs six characters, so "abc" is
        // refused.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("optional");
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("error");
        QTest::newRow("name of blanks") << "   " << false << false << "required";
        QTest::newRow("name") << " Sara " << false << false << "";
        QTest::newRow("five with blanks") << "  abcde  " << false << true << "password_length_error";
        QTest::newRow("six") << "abcdef" << false << true << "";
        QTest::newRow("new account, empty") << "" << false << true << "required";
        QTest::newRow("edit, empty keeps the old one") << "" << true << true << "";
        QTest::newRow("edit, three refused") << "abc" << true << true << "password_length_error";
        QTest::newRow("edit, six") << "abcdef" << true << true << "";
    }
    void fieldChecks() {
        QFETCH(QString, text);
        QFETCH(bool, optional);
        QFETCH(bool, password);
        QFETCH(QString, error);
        QCOMPARE(staff::fieldError(text, optional, password), error);
    }

    void resetDialogPattern_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "" << "please_enter_email";
        QTest::newRow("blanks only") << "   " << "enter_valid_email";
        QTest::newRow("no dot after @") << "a@b" << "enter_valid_email";
        QTest::newRow("two @, first part matches") << "a@b.c@d" << "";
        QTest::newRow("blanks around") << "  owner@shop.pk  " << "";
        QTest::newRow("plain") << "owner@shop.pk" << "";
    }
    void resetDialogPattern() {
        QFETCH(QString, email);
        QFETCH(QString, error);
        QCOMPARE(profileui::ForgotPasswordDialog::validate(email), error);
    }

    // --- The record the form writes -----------------------------------------------------------

    void newAccountBody() {
        auto clock = std::make_unique<FakeClock>();
        // The clock is replaced before joiningDateNow() is called, so the date text is known in
        // advance. The milliseconds are set to 123 to show how the fraction is written.
        clock->current = QDateTime(QDate(2025, 3, 5), QTime(10, 20, 30, 123));
        seams::setClock(std::move(clock));
        const QString sub = staff::subscriptionText(StaffPermissionSet::defaults(), staff::joiningDateNow());
        // The fraction has six digits, so 123 milliseconds become ".123000". The text is compared
        // as a whole, which fixes the order of the permissions and puts them before joiningDate.
        QCOMPARE(sub, QStringLiteral(R"({"permissions":{"Dashboard":true,"Add Customer":true,"Search Customer":true,)"
                                     R"("Repairing":false,"POS":true,"Stock Control":false},"joiningDate":"2025-03-05T10:20:30.123000"})"));
        // The values are given with blanks around them; " Sara " and " secret-1 " must arrive as
        // "Sara" and "secret-1".
        const Json body = staff::accountBody(QStringLiteral("owner-1"), QStringLiteral(" Sara "), QStringLiteral(" s@shop.pk "),
                                             QStringLiteral(" 0300 "), sub, QStringLiteral(" secret-1 "));
        QStringList names;
        for (const auto& [k, v] : body.items()) names << QString::fromStdString(k);
        // The order in which the members are written is fixed as well as their names. password
        // comes last and is the one member that an edit may leave out.
        QCOMPARE(names, (QStringList{"accountType", "parentId", "branchId", "shopName", "email", "shopContactNumber",
                                     "subscription", "password"}));
        // parentId is sent as an explicit null, not left out, as the list of names above shows.
        QVERIFY(body["parentId"].is_null());
        QCOMPARE(json::text(body, "shopName"), QStringLiteral("Sara"));
        QCOMPARE(json::text(body, "password"), QStringLiteral("secret-1"));
        // The permissions travel as JSON text inside the JSON body, which is the text form that
        // fromSubscription() reads back.
        QVERIFY(body["subscription"].is_string());
        // An edit without a new password passes std::nullopt, and the member is then missing
        // entirely instead of being empty or null. An empty first argument turns into a null
        // branchId.
        const Json edit = staff::accountBody(QString(), QStringLiteral("Sara"), QStringLiteral("s@shop.pk"),
                                             QStringLiteral("0300"), sub, std::nullopt);
        QVERIFY(!edit.contains("password"));
        QVERIFY(edit["branchId"].is_null());
    }

    void userPathsAreOneSegment() {
        // A slash or question mark in an id is percent-encoded: "a/b?c" becomes "a%2Fb%3Fc".
        // Unencoded, it would split the path or start a query and so address something else. The
        // optional second argument is appended as a path of its own, so its slash stays a slash.
        QCOMPARE(staff::userPath(QStringLiteral("a/b?c")), QStringLiteral("/api/users/a%2Fb%3Fc"));
        QCOMPARE(staff::userPath(QStringLiteral("42"), QStringLiteral("/password")), QStringLiteral("/api/users/42/password"));
    }

    void joinedDates_data() {
        // One row is read twice, with the format of the list card and with that of the details. A
        // missing date and one that cannot be parsed both give "N/A" in either format.
        QTest::addColumn<QByteArray>("row");
        QTest::addColumn<QString>("card");
        QTest::addColumn<QString>("details");
        QTest::newRow("local") << QByteArray(R"({"created_at":"2025-03-05T10:20:00"})") << "Mar 05, 2025" << "05 Mar, 2025";
        // As the text states it: late on the 5th in UTC stays the 5th whatever the local zone.
        QTest::newRow("utc") << QByteArray(R"({"created_at":"2025-03-05T23:50:00.000Z"})") << "Mar 05, 2025" << "05 Mar, 2025";
        QTest::newRow("missing") << QByteArray(R"({})") << "N/A" << "N/A";
        QTest::newRow("unreadable") << QByteArray(R"({"created_at":"soon"})") << "N/A" << "N/A";
    }
    void joinedDates() {
        QFETCH(QByteArray, row);
        QFETCH(QString, card);
        QFETCH(QString, details);
        const Json r = Json::parse(row.toStdString());
        // The caller passes the format, so the two places differ in nothing but this argument.
        QCOMPARE(staff::joinedDate(r, QStringLiteral("MMM dd, yyyy")), card);
        QCOMPARE(staff::joinedDate(r, QStringLiteral("dd MMM, yyyy")), details);
    }

    void gridColumns() {
        // Both sides of each limit are checked: 600, 900 and 1300 are the first widths with two,
        // three and four columns, and one less still has the smaller number.
        QCOMPARE(staff::gridColumns(599), 1);
        QCOMPARE(staff::gridColumns(600), 2);
        QCOMPARE(staff::gridColumns(899), 2);
        QCOMPARE(staff::gridColumns(900), 3);
        QCOMPARE(staff::gridColumns(1299), 3);
        QCOMPARE(staff::gridColumns(1300), 4);
    }

    void ownerIdFromTheStore() {
        Preferences& prefs = Preferences::instance();
        // The steps build on each other: nothing stored gives an empty id, then the user id serves
        // as the fallback, then a stored owner id takes precedence over it. Storing the owner id
        // first would hide the fallback.
        QCOMPARE(staff::ownerId(), QString());
        prefs.setString(QLatin1String(prefkeys::userId), QStringLiteral("u-1"));
        QCOMPARE(staff::ownerId(), QStringLiteral("u-1"));
        prefs.setString(QLatin1String(prefkeys::ownerId), QStringLiteral("o-1"));
        QCOMPARE(staff::ownerId(), QStringLiteral("o-1"));
    }

    // --- The shop profile ------------------------------------------------------------------------

    void profileChains_data() {
        // For each field the document is asked first, camel case before snake case, and the
        // preferences after it. What decides is whether a member is there and not null, not
        // whether it has text: {"shopName":""} gives an empty name although "P" is stored, while
        // {"shopName":null} falls back to "P".
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QByteArray>("prefs");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("contact");
        QTest::newRow("document camel case") << QByteArray(R"({"shopName":"A","shop_name":"B","email":"d@x","shopContactNumber":"1"})")
                                             << QByteArray(R"({"shopName":"P","shop_email":"p@x"})") << "A" << "d@x" << "1";
        QTest::newRow("document snake case") << QByteArray(R"({"shop_name":"B","shop_contact":"3"})") << QByteArray(R"({"shopName":"P"})")
                                             << "B" << "" << "3";
        QTest::newRow("empty member used") << QByteArray(R"({"shopName":"","email":""})") << QByteArray(R"({"shopName":"P","shop_email":"p@x"})")
                                           << "" << "" << "";
        QTest::newRow("null member falls back") << QByteArray(R"({"shopName":null,"email":null})")
                                                << QByteArray(R"({"shopName":"P","shop_email":"p@x"})") << "P" << "p@x" << "";
        QTest::newRow("preference shop_name") << QByteArray(R"({})") << QByteArray(R"({"shop_name":"Q","shop_contact_number":"7"})")
                                              << "Q" << "" << "7";
        QTest::newRow("nothing") << QByteArray(R"({})") << QByteArray(R"({})") << "" << "" << "";
    }
    void profileChains() {
        QFETCH(QByteArray, document);
        QFETCH(QByteArray, prefs);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, contact);
        const Json stored = Json::parse(prefs.toStdString());
        // The stored keys must have string values in every row, since get<std::string>() throws
        // for another type.
        for (const auto& [k, v] : stored.items())
            Preferences::instance().setString(QString::fromStdString(k), QString::fromStdString(v.get<std::string>()));
        const ShopProfileFields f = shopprofile::fromDocument(Json::parse(document.toStdString()));
        QCOMPARE(f.shopName, name);
        QCOMPARE(f.email, email);
        QCOMPARE(f.contactNumber, contact);
    }

    void ownerRecordChain() {
        // The stored code differs from the one in the record, so the two results show both steps:
        // 971 from the record wins, and an empty record falls back to the stored 92.
        Preferences::instance().setString(QLatin1String(prefkeys::countryCode), QStringLiteral("92"));
        const ShopProfileFields f = shopprofile::fromOwnerRecord(
            parsed(R"({"shop_name":"Vision","email":"o@x","shop_contact_number":"1","shop_address":"Main","currency":"AED","country_code":"971"})"));
        // The fields are filled by position: name, e-mail, contact, address, currency, country
        // code. Changing their order in the struct would still compile here but put the values
        // into the wrong fields.
        QCOMPARE(f, (ShopProfileFields{"Vision", "o@x", "1", "Main", "AED", "971"}));
        QCOMPARE(shopprofile::fromOwnerRecord(parsed("{}")).countryCode, QStringLiteral("92"));
    }

    void profileMapOrder() {
        // Name and address are written under two keys each and the contact number under three, so
        // readers of either spelling find them. A new spelling has to be added to this list in its
        // place, because the order is compared too.
        const Json m = shopprofile::profileMap(QStringLiteral("u1"), ShopProfileFields{"S", "e@x", "1", "A", "Rs", "92"});
        QStringList names;
        for (const auto& [k, v] : m.items()) names << QString::fromStdString(k);
        QCOMPARE(names, (QStringList{"id", "shopName", "shop_name", "email", "shopContactNumber", "shop_contact_number",
                                     "shop_contact", "shopAddress", "shop_address", "currency", "countryCode"}));
        // A name made of blanks becomes empty once trimmed. That matters because requiredError()
        // by itself accepts blanks, as the first row of profileChecks_data() shows.
        QCOMPARE(ShopProfileFields({"  ", " e ", "", "", "", ""}).trimmed().shopName, QString());
    }

    void profileChecks_data() {
        // The number picks the function that profileChecks() calls, so one table serves all the
        // checks. These are looser than the staff form's: blanks pass as a required value, and an
        // e-mail needs no more than an @. The limit of five includes signs, so "+92123" has six
        // characters and is too long.
        QTest::addColumn<int>("check"); // 0 required, 1 e-mail, 2 currency, 3 country code
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("blanks pass required") << 0 << "   " << "";
        QTest::newRow("empty required") << 0 << "" << "required";
        QTest::newRow("e-mail empty") << 1 << "" << "required";
        QTest::newRow("e-mail without @") << 1 << "owner.shop" << "invalid_email";
        QTest::newRow("any @") << 1 << "@" << "";
        QTest::newRow("currency of 5") << 2 << "ABCDE" << "";
        QTest::newRow("currency of 6") << 2 << "ABCDEF" << "max_5_chars";
        QTest::newRow("currency empty") << 2 << "" << "required";
        QTest::newRow("code of 6") << 3 << "+92123" << "too_long";
        QTest::newRow("code empty") << 3 << "" << "required";
    }
    void profileChecks() {
        QFETCH(int, check);
        QFETCH(QString, text);
        QFETCH(QString, error);
        // maxFiveError() takes the key to return for a text that is too long, which lets currency
        // and country code share it with different messages. An empty text gives "required" in
        // both cases. A check number other than 0, 1 or 2 ends up at the last branch.
        const QString got = check == 0   ? shopprofile::requiredError(text)
                            : check == 1 ? shopprofile::emailError(text)
                            : check == 2 ? shopprofile::maxFiveError(text, "max_5_chars")
                                         : shopprofile::maxFiveError(text, "too_long");
        QCOMPARE(got, error);
    }

    // --- The logo ----------------------------------------------------------------------------------

    void logoReplacedOnlyByAnImage() {
        QTemporaryDir dir;
        const QString logo = ShopService::logoPath(QStringLiteral("shop-1"));
        // This must hold before the next line deletes the file: if the path led outside the
        // temporary home, a real logo of the person running the test would be removed.
        QVERIFY(logo.startsWith(home.path()));
        QFile::remove(logo);
        // The first picture has to be accepted, since the later steps need a stored logo that a
        // bad file could damage.
        QImage red(40, 40, QImage::Format_RGB32);
        red.fill(Qt::red);
        const QString jpeg = dir.filePath(QStringLiteral("pick.jpg"));
        QVERIFY(red.save(jpeg, "JPEG"));
        QCOMPARE(ShopService::replaceLogo(jpeg, QStringLiteral("shop-1")), ShopService::LogoChange::Replaced);
        QImage stored(logo);
        QVERIFY(!stored.isNull());
        // The picked file was a JPEG and the stored one is a PNG, so the picture is decoded and
        // written anew and not just copied.
        QCOMPARE(QImageReader(logo).format(), QByteArray("png"));
        // The exact bytes are kept for the comparison at the end. That also notices a file
        // rewritten with the same pixels, which comparing images might miss.
        const QByteArray before = [&] { QFile f(logo); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        // A text file named like a picture, and a picture cut short while being copied: the old
        // logo stays as it was.
        const QString fake = dir.filePath(QStringLiteral("notes.png"));
        { QFile f(fake); QVERIFY(f.open(QIODevice::WriteOnly)); f.write("just some notes"); }
        // The ending .png does not help: the content decides, and plain text is reported as no
        // image.
        QCOMPARE(ShopService::replaceLogo(fake, QStringLiteral("shop-1")), ShopService::LogoChange::NotAnImage);
        QImage big(400, 400, QImage::Format_RGB32);
        big.fill(Qt::blue);
        QByteArray png;
        { QBuffer b(&png); b.open(QIODevice::WriteOnly); big.save(&b, "PNG"); }
        // The first third of a PNG still has a proper signature and size, so a check of the header
        // alone would accept this file. Only decoding the whole picture shows that data is
        // missing.
        const QString cut = dir.filePath(QStringLiteral("cut.png"));
        { QFile f(cut); QVERIFY(f.open(QIODevice::WriteOnly)); f.write(png.left(png.size() / 3)); }
        // Any result but Replaced will do here; the test does not fix which reason is given for a
        // damaged picture.
        QVERIFY(ShopService::replaceLogo(cut, QStringLiteral("shop-1")) != ShopService::LogoChange::Replaced);
        QFile after(logo);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Checked once, after both refused files: neither attempt may have removed, shortened or
        // rewritten the stored logo.
        QCOMPARE(after.readAll(), before);
    }
};

QRD_TEST_MAIN(TestStaffAccounts)
#include "test_staff_accounts.moc"
