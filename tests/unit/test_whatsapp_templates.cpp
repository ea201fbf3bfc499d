// Message templates, automation switches, placeholder filling, phone numbers and chat links:
// everything of the messaging service that needs no gateway.
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "core/settings.h"
#include "services/chat_link.h"
#include "services/whatsapp_service.h"
#include "services/whatsapp_template.h"
#include "support/app_fixture.h"
#include "support/shortcuts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QUrlQuery>
#include <QtTest>
#include <stdexcept>

using shortcuts::prefs;
using shortcuts::wa;

namespace {

// Records what would have been opened; answers as told, or throws.
class ScriptedLauncher : public seams::Launcher {
public:
    // Holds a URL once the call got past the fail check, so a refused launch (answer false) still
    // counts as one entry while a throwing one leaves no entry. chatLinkErrors() tells the two
    // apart by this count.
    QList<QUrl> opened;
    bool answer = true;
    bool fail = false;
    bool openUrl(const QUrl& url) override {
        // Checked before recording and before answer, so fail wins whatever answer says.
        if (fail) throw std::runtime_error("launcher broke");
        opened << url;
        return answer;
    }
};

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
QString storedReceipt() { return prefs().stringOr(QLatin1String(prefkeys::waTemplateOrderReceipt), QStringLiteral("<none>")); }

// The wording is spelled out here instead of being fetched from the service, so a change to the
// built-in receipt has to be made in both places. It also serves as migration input: it already
// holds {discounted_price} and has no discount amount line.
const char* const kReceiptDefault =
    "Hi {customer_name}! Thank you for visiting {shop_name}.\n\n👓 *Order Confirmation*\n• Order Serial: "
    "#{serial_no}\n• Total Bill: Rs. {total_amount}\n• Discounted Price: Rs. {discounted_price}\n• Advance Paid: "
    "Rs. {advance_amount}\n• Remaining Balance: Rs. {balance_amount}\n• Expected Date: {delivery_date}\n\nWe will "
    "notify you once your glasses are ready for pickup!";

} // namespace

// One application fixture lasts for the whole run, while preferences and launcher are renewed
// before each test function and each data row. Tests therefore must not rely on values stored by
// an earlier one.
class TestWhatsAppTemplates : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // Non-owning pointer to the launcher handed over in init(). It is replaced on each init(), so
    // it must not be kept across tests.
    ScriptedLauncher* launcher = nullptr;

private slots:
    void initTestCase() {
        fx = std::make_unique<AppFixture>();
        // Template setters start a gateway copy: here it goes nowhere.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // The chat link tests compare whole URLs, so the base address is pinned here. It is set
        // once for the run and init() does not set it again.
        Settings::instance().set(QStringLiteral("whatsapp_chat_url"), QStringLiteral("https://wa.me"));
    }
    // Qt Test calls this before each test function and, for data-driven ones, before each row.
    // That is why a migrated receipt or a changed country code cannot leak into the next row.
    void init() {
        QVERIFY(prefs().clear());
        auto l = std::make_unique<ScriptedLauncher>();
        // The raw pointer has to be taken before the move, because l is null afterwards.
        launcher = l.get();
        seams::setLauncher(std::move(l));
    }
    void cleanupTestCase() { fx.reset(); }

    void defaultsWhenNothingIsStored() {
        // init() has just emptied the preferences, so each getter must supply its built-in text.
        // Whole strings are compared, including emoji and line breaks.
        QCOMPARE(wa().getOrderReceiptTemplate(), u(kReceiptDefault));
        QCOMPARE(wa().getOrderReadyTemplate(),
                 u("Hello {customer_name}! 🎉\n\nYour optical glasses for Order #{serial_no} are *READY FOR PICKUP* at "
                   "{shop_name}.\n\n• Remaining Balance: Rs. {balance_amount}\n\nPlease visit our store to collect "
                   "your order. Thank you!"));
        QCOMPARE(wa().getOrderCompletionTemplate(),
                 u("Dear {customer_name}! 👓✨\n\nYour order #{serial_no} has been *SUCCESSFULLY COMPLETED* and "
                   "your balance is fully cleared at {shop_name}.\n\nThank you for choosing us! We hope to see you "
                   "again soon."));
        QCOMPARE(wa().getRepairReadyTemplate(),
                 u("Dear {customer_name},\n\nYour spectacle repair job #{serial_no} has been *COMPLETED* at "
                   "{shop_name}.\nYou can collect your frame at your convenience!"));
        QCOMPARE(wa().getEyeCheckupTemplate(),
                 u("Dear {customer_name}! 👓✨\n\nIt has been 3 months since your last eyesight checkup at "
                   "{shop_name}.\nRegular eye exams ensure healthy vision and optimal visual clarity.\n\nVisit us "
                   "today for a routine eye re-test! Thank you."));
        // Reading defaults stores nothing.
        QVERIFY(!prefs().contains(QLatin1String(prefkeys::waTemplateOrderReceipt)));
    }

    // "stored" is the raw text put in the preferences, "expected" what the getter answers, and
    // "storedAfter" what the preferences hold once it was read. The last two differ where the
    // getter answers a changed text without writing it back.
    void receiptMigration_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("storedAfter");

        // Whitespace alone counts as no receipt text, yet the blanks are not overwritten with the
        // default.
        QTest::newRow("only blanks reads as default, kept as is")
            << u(" \n\t ") << u(kReceiptDefault) << u(" \n\t ");
        // Two steps show here: the discount amount line is dropped, then a new line is inserted
        // behind {total_amount}. The stored text had no discounted-price placeholder, so the
        // result is written back.
        QTest::newRow("discount line goes, discounted price follows the total")
            << u("Bill: {total_amount}\n• Discount Amount: Rs. {discount_amount}\nPaid: {advance_amount}")
            << u("Bill: {total_amount}\n• Discounted Price: Rs. {discounted_price}\nPaid: {advance_amount}")
            << u("Bill: {total_amount}\n• Discounted Price: Rs. {discounted_price}\nPaid: {advance_amount}");
        // The insertion comes directly behind the placeholder, not at the end of its line, so "
        // and " ends up after the inserted text.
        QTest::newRow("every total gets its line")
            << u("{total_amount} and {total_amount}")
            << u("{total_amount}\n• Discounted Price: Rs. {discounted_price} and {total_amount}\n• Discounted "
                 "Price: Rs. {discounted_price}")
            << u("{total_amount}\n• Discounted Price: Rs. {discounted_price} and {total_amount}\n• Discounted "
                 "Price: Rs. {discounted_price}");
        // {total} serves as the anchor here because {total_amount} does not occur.
        QTest::newRow("short total alias")
            << u("Total {total}") << u("Total {total}\n• Discounted Price: Rs. {discounted_price}")
            << u("Total {total}\n• Discounted Price: Rs. {discounted_price}");
        // Although {total} comes first, it gets no line once {total_amount} is present; otherwise
        // the price would appear twice.
        QTest::newRow("long alias wins over the short one")
            << u("{total} / {total_amount}")
            << u("{total} / {total_amount}\n• Discounted Price: Rs. {discounted_price}")
            << u("{total} / {total_amount}\n• Discounted Price: Rs. {discounted_price}");
        // Without a total there is no place to insert the price line, so nothing is added or
        // rewritten.
        QTest::newRow("no total: stored unchanged") << u("Hello {customer_name}") << u("Hello {customer_name}")
                                                    << u("Hello {customer_name}");
        // Already holding a discounted-price placeholder: the cleaned text is answered, not stored.
        QTest::newRow("last discount line without line break, not stored")
            << u("Net {net_amount}\n• Discount Amount: 50") << u("Net {net_amount}\n")
            << u("Net {net_amount}\n• Discount Amount: 50");
        // The discount line goes together with the line break after it, so nothing is left in
        // front of {discount_price}. The stored text keeps its old first line.
        QTest::newRow("discount_price alias counts as present")
            << u("• Discount Amount: x\n{discount_price}") << u("{discount_price}")
            << u("• Discount Amount: x\n{discount_price}");
        QTest::newRow("current text untouched") << u(kReceiptDefault) << u(kReceiptDefault) << u(kReceiptDefault);
    }
    void receiptMigration() {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QFETCH(QString, storedAfter);
        // Written straight to the preferences, not through a template setter, so the getter meets
        // the old text exactly as given.
        QVERIFY(prefs().setString(QLatin1String(prefkeys::waTemplateOrderReceipt), stored));
        // Migration happens during this read, so the getter has to run before the stored text is
        // checked.
        QCOMPARE(wa().getOrderReceiptTemplate(), expected);
        QCOMPARE(storedReceipt(), storedAfter);
        // Reading again changes nothing: the migration is idempotent.
        QCOMPARE(wa().getOrderReceiptTemplate(), expected);
        // A repeated insertion would show as a second discounted price line behind the total. The
        // first pass prevents it by leaving {discounted_price} in the text, which marks it as
        // current.
        QCOMPARE(storedReceipt(), storedAfter);
        // The free-standing loader must agree with the service getter, here on a text that has
        // already been through migration.
        QCOMPARE(WhatsappTemplate::load(), expected);
    }

    void otherTemplatesKeepAnEmptyText() {
        // Unlike the receipt, these templates do not fall back to the default when the stored text
        // is empty or blank; the user's text is answered as it is.
        QVERIFY(prefs().setString(QLatin1String(prefkeys::waTemplateOrderReady), QString()));
        QCOMPARE(wa().getOrderReadyTemplate(), QString());
        QVERIFY(prefs().setString(QLatin1String(prefkeys::waTemplateEyeCheckup), QStringLiteral("  ")));
        QCOMPARE(wa().getEyeCheckupTemplate(), QStringLiteral("  "));
    }

    void settersStoreLocally() {
        // The setter reports success although the backend address is a closed port, so its result
        // does not depend on the gateway copy getting through.
        QVERIFY(wa().setOrderReadyTemplate(QStringLiteral("shop-1"), QStringLiteral("Ready {serial}")));
        QVERIFY(wa().setRepairReadyTemplate(QStringLiteral("shop-1"), QStringLiteral("Repair {serial}")));
        QCOMPARE(wa().getOrderReadyTemplate(), QStringLiteral("Ready {serial}"));
        QCOMPARE(prefs().stringOr(QLatin1String(prefkeys::waTemplateRepairReady)), QStringLiteral("Repair {serial}"));
        // storedReceipt() reads the raw key, so the comparison shows what save() wrote, with no
        // migrating getter in between.
        QVERIFY(WhatsappTemplate::save(QStringLiteral("Receipt {total_amount} {discounted_price}")));
        QCOMPARE(storedReceipt(), QStringLiteral("Receipt {total_amount} {discounted_price}"));
    }

    void switchesDefaultToOn() {
        using Getter = bool (WhatsAppService::*)() const;
        using Setter = bool (WhatsAppService::*)(bool);
        // Each row ties a getter and setter to the preference key they must share. The key doubles
        // as the failure message, since the loop would otherwise not tell which switch failed.
        const std::tuple<Getter, Setter, const char*> rows[] = {
            {&WhatsAppService::isAutoReceiptEnabled, &WhatsAppService::setAutoReceiptEnabled, prefkeys::waToggleAutoReceipt},
            {&WhatsAppService::isAutoReadyEnabled, &WhatsAppService::setAutoReadyEnabled, prefkeys::waToggleAutoReady},
            {&WhatsAppService::isAutoCompletionEnabled, &WhatsAppService::setAutoCompletionEnabled,
             prefkeys::waToggleAutoCompletion},
            {&WhatsAppService::isAutoRepairEnabled, &WhatsAppService::setAutoRepairEnabled, prefkeys::waToggleAutoRepair},
            {&WhatsAppService::isAutoCheckupEnabled, &WhatsAppService::setAutoCheckupEnabled, prefkeys::waToggleAutoCheckup},
        };
        // Per switch: unset reads as on, switching off is seen by the getter, and the raw
        // preference holds an explicit false. The optional matters in that last check, as a
        // missing key must not pass for false. All switches are off when the loop ends.
        for (const auto& [get, set, key] : rows) {
            QVERIFY2((wa().*get)(), key);
            QVERIFY((wa().*set)(false));
            QVERIFY2(!(wa().*get)(), key);
            QCOMPARE(prefs().getBool(QLatin1String(key)), std::optional<bool>(false));
        }
        // One switch off leaves the others alone.
        QVERIFY(wa().setAutoReadyEnabled(true));
        // Starts from the all-off state the loop leaves behind: turning one on must not turn on
        // the receipt switch.
        QVERIFY(wa().isAutoReadyEnabled());
        QVERIFY(!wa().isAutoReceiptEnabled());
    }

    // The rows share the one set of arguments in the test function: advance 999.5, balance -2.5,
    // total 1499.5. Expected texts have to be changed together with them.
    void formatTemplateFillsEveryAlias_data() {
        QTest::addColumn<QString>("tpl");
        QTest::addColumn<QString>("expected");
        QTest::newRow("names") << u("{customer_name}|{customerName}|{shop_name}|{shopName}")
                               << u("Ayesha Khan|Ayesha Khan|Noor Optics|Noor Optics");
        QTest::newRow("serial and date") << u("#{serial_no} #{serial} {delivery_date} {dueDate}")
                                         << u("#0492 #0492 05 Aug 2026 05 Aug 2026");
        // Amounts are rounded to whole numbers: 1499.5 gives 1500, 999.5 gives 1000 and -2.5 gives
        // -3.
        QTest::newRow("amounts") << u("{total_amount} {total} {advance_amount} {advance} {balance_amount} {balance}")
                                 << u("1500 1500 1000 1000 -3 -3");
        // With no discounted price passed, the price aliases fall back to the total of 1500 and
        // both discount aliases give 0.
        QTest::newRow("no discount given")
            << u("{discount_amount} {discount} {discount_price} {discounted_price} {discounted_amount} {net_amount}")
            << u("0 0 1500 1500 1500 1500");
        // Names are case-sensitive. A placeholder that is unknown or lacks its closing brace stays
        // in the text as typed.
        QTest::newRow("currency and unknown braces") << u("Rs{currency} {unknown} {Total} {total ") << u("RsPKR {unknown} {Total} {total ");
    }
    void formatTemplateFillsEveryAlias() {
        QFETCH(QString, tpl);
        QFETCH(QString, expected);
        // Argument order after the template is customer, date, serial, shop, advance, balance,
        // total, currency. The strings and the amounts each share a type, so the compiler would
        // not notice a swap.
        QCOMPARE(WhatsAppService::formatTemplate(tpl, u("Ayesha Khan"), u("05 Aug 2026"), u("0492"), u("Noor Optics"),
                                                 999.5, -2.5, 1499.5, u("PKR")),
                 expected);
    }

    void formatTemplateRoundsHalvesAwayFromZero_data() {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("1499.5") << 1499.5 << u("1500");
        QTest::newRow("2.5") << 2.5 << u("3");
        QTest::newRow("0.49") << 0.49 << u("0");
        // Rounding a small negative amount gives negative zero in floating point; the text must
        // not become "-0".
        QTest::newRow("-0.4") << -0.4 << u("0");
        QTest::newRow("-1499.5") << -1499.5 << u("-1500");
        // Qt's default number format keeps six significant digits and would print this as
        // 1.23457e+07.
        QTest::newRow("no grouping or exponent") << 12345678.0 << u("12345678");
        QTest::newRow("whole") << 4500.0 << u("4500");
    }
    void formatTemplateRoundsHalvesAwayFromZero() {
        QFETCH(double, amount);
        QFETCH(QString, text);
        QCOMPARE(WhatsAppService::formatTemplate(u("{total_amount}/{total}"), {}, {}, {}, {}, 0, 0, amount),
                 text + u("/") + text);
    }

    void formatTemplateWithoutCurrencyLeavesItEmpty() {
        // The omitted currency still counts as a known placeholder: it is replaced by nothing,
        // whereas an unknown one would stay visible.
        QCOMPARE(WhatsAppService::formatTemplate(u("[{currency}]"), u("A"), u("B"), u("C"), u("D"), 1, 2, 3), u("[]"));
    }

    void formatTemplateWithDiscountedPrice() {
        const QString tpl = u("{total_amount} {discounted_price} {net_amount} {discount_amount} {discount}");
        // The price 4500.4 is shown as 4500 and the discount of 499.6 as 500, so the printed
        // figures still add up to 5000.
        QCOMPARE(WhatsAppService::formatTemplate(tpl, {}, {}, {}, {}, 0, 0, 5000, {}, 4500.4), u("5000 4500 4500 500 500"));
        // A "discounted" price above the total is no discount.
        QCOMPARE(WhatsAppService::formatTemplate(tpl, {}, {}, {}, {}, 0, 0, 5000, {}, 5200), u("5000 5200 5200 0 0"));
    }

    void formatsTheDefaultReceipt() {
        // Preferences are empty, so the getter delivers the built-in receipt. No discounted price
        // is passed, which is why that line repeats the total of 5000.
        const QString out = WhatsAppService::formatTemplate(wa().getOrderReceiptTemplate(), u("Test Customer"),
                                                            u("2026-08-01"), u("0492"), u("Quorvel Ridadi"), 2000,
                                                            3000, 5000);
        QCOMPARE(out, u("Hi Test Customer! Thank you for visiting Quorvel Ridadi.\n\n👓 *Order Confirmation*\n• Order "
                        "Serial: #0492\n• Total Bill: Rs. 5000\n• Discounted Price: Rs. 5000\n• Advance Paid: Rs. "
                        "2000\n• Remaining Balance: Rs. 3000\n• Expected Date: 2026-08-01\n\nWe will notify you once "
                        "your glasses are ready for pickup!"));
    }

    void normalizePhoneNumber_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        // The digits 03001234567 lose their leading 0 and get the code in front: 92 + 3001234567.
        QTest::newRow("national with 0 and dash") << u("0300-1234567") << u("92") << u("923001234567");
        // The number already carries the code, so it is not added a second time.
        QTest::newRow("plus, code and blanks") << u("+92 300 1234567") << u("92") << u("923001234567");
        QTest::newRow("00 and code") << u("0092 300 1234567") << u("92") << u("923001234567");
        QTest::newRow("ten digits") << u("3001234567") << u("92") << u("923001234567");
        // There is no minimum length: even five digits get the code and count as a number.
        QTest::newRow("five digits") << u("12345") << u("92") << u("9212345");
        QTest::newRow("no digits") << u("call me") << u("92") << u("");
        QTest::newRow("empty") << u("") << u("92") << u("");
        QTest::newRow("only a plus") << u(" + ") << u("92") << u("");
        // The code itself is reduced to its digits, "+1 " becoming 1, before it replaces the
        // leading 0.
        QTest::newRow("code with plus and blank") << u("02015550123") << u("+1 ") << u("12015550123");
        QTest::newRow("empty code means 92") << u("3001234567") << u("") << u("923001234567");
        QTest::newRow("starts with code, short") << u("1 555 0100") << u("1") << u("15550100");
        // An international number of another country is kept and not prefixed with the given 92.
        QTest::newRow("other country, long") << u("  +44 20 7946 0958 ") << u("92") << u("442079460958");
        QTest::newRow("blanks around, brackets") << u(" (0300) 123 4567 ") << u("92") << u("923001234567");
        // A plus does not vouch for a country code when a 0 follows: the 0 is dropped and 92 put
        // in front, as for a national number.
        QTest::newRow("plus then zero") << u("+0300 1234567") << u("92") << u("923001234567");
        // QChar::isDigit() accepts these Arabic-Indic digits, so a filter built on it would let
        // them through. Expected is the same empty result as for a text without digits.
        QTest::newRow("non-ASCII digits are not digits") << u("٠٣٠٠") << u("92") << u("");
    }
    void normalizePhoneNumber() {
        QFETCH(QString, phone);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(WhatsAppService::normalizePhoneNumber(phone, code), expected);
    }

    void storedCountryCode() {
        QCOMPARE(WhatsAppService::storedCountryCode(), u("92"));
        // The code may be stored with a plus; it is answered as bare digits.
        QVERIFY(prefs().setString(QLatin1String(prefkeys::countryCode), u("+44")));
        QCOMPARE(WhatsAppService::storedCountryCode(), u("44"));
        // The same key may also hold an integer, which has to come back as text.
        QVERIFY(prefs().setInt(QLatin1String(prefkeys::countryCode), 1));
        QCOMPARE(WhatsAppService::storedCountryCode(), u("1"));
    }

    void encodeUriComponent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("encoded");
        // Follows the rules of JavaScript's encodeURIComponent: ! ' ( ) * ~ _ . - stay as they
        // are, a blank becomes %20 and not +, and a real + becomes %2B.
        QTest::newRow("marks, blanks, breaks, non-ASCII")
            << u("Hi Ali!\nTotal: Rs. 1,500 (paid) *bold* ~x_y.z-w' & 100% ✓ ?=#+/")
            << u("Hi%20Ali!%0ATotal%3A%20Rs.%201%2C500%20(paid)%20*bold*%20~x_y.z-w'%20%26%20100%25%20%E2%9C%93%20%3F%"
                 "3D%23%2B%2F");
        // Characters outside ASCII are encoded byte by byte from UTF-8, so the single emoji turns
        // into four escapes.
        QTest::newRow("braces and emoji") << u("Hi {x}\n👓 *Order*") << u("Hi%20%7Bx%7D%0A%F0%9F%91%93%20*Order*");
        QTest::newRow("empty") << u("") << u("");
    }
    void encodeUriComponent() {
        QFETCH(QString, text);
        QFETCH(QString, encoded);
        // The leading :: is required: inside the class the slot of the same name hides the free
        // function.
        QCOMPARE(::encodeUriComponent(text), encoded);
    }

    void chatLinkReachesTheLauncherAsEncoded() {
        QStringList errors;
        const QString message = u("Hi Ali!\nTotal: Rs. 1,500 (paid) ✓ 100% & more");
        QVERIFY(launchWhatsApp([&](const QString& e) { errors << e; }, u("0300-1234567"), message));
        QVERIFY(errors.isEmpty());
        QCOMPARE(launcher->opened.size(), 1);
        // Guards against encoding twice: the % of "100%" must arrive as %25, and the escapes
        // already in the link must not become %25 sequences themselves.
        QCOMPARE(QString::fromUtf8(launcher->opened[0].toEncoded()),
                 u("https://wa.me/923001234567?text=Hi%20Ali!%0ATotal%3A%20Rs.%201%2C500%20(paid)%20%E2%9C%93%20100%25"
                   "%20%26%20more"));
        // The link decodes back to the message.
        QCOMPARE(QUrlQuery(launcher->opened[0]).queryItemValue(u("text"), QUrl::FullyDecoded), message);
    }

    void chatLinkUsesTheStoredCountryCode() {
        QVERIFY(prefs().setString(QLatin1String(prefkeys::countryCode), u("+44")));
        // An empty error callback is passed, which is enough when the launch succeeds. With code
        // 44 the number 07946 095800 loses its 0 and becomes 447946095800.
        QVERIFY(launchWhatsApp({}, u("07946 095800"), u("")));
        QCOMPARE(launcher->opened.size(), 1);
        // An empty message still leaves the text parameter in the link, with nothing after the
        // equals sign.
        QCOMPARE(QString::fromUtf8(launcher->opened[0].toEncoded()), u("https://wa.me/447946095800?text="));
    }

    void chatLinkErrors_data() {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<bool>("launcherAnswer");
        QTest::addColumn<bool>("launcherThrows");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("opened");
        // The number is rejected before the launcher is asked, so nothing is opened although the
        // launcher would have said yes.
        QTest::newRow("no digits") << u("n/a") << true << false << u("Invalid phone number") << 0;
        QTest::newRow("cannot open") << u("03001234567") << false << false
                                     << u("WhatsApp is not installed or number is invalid") << 1;
        // The exception must not escape launchWhatsApp(); it becomes an error text of its own. The
        // count is 0 because the launcher throws before recording.
        QTest::newRow("launcher fails") << u("03001234567") << true << true << u("Could not open WhatsApp") << 0;
    }
    void chatLinkErrors() {
        QFETCH(QString, phone);
        QFETCH(bool, launcherAnswer);
        QFETCH(bool, launcherThrows);
        QFETCH(QString, error);
        QFETCH(int, opened);
        launcher->answer = launcherAnswer;
        launcher->fail = launcherThrows;
        QStringList errors;
        QVERIFY(!launchWhatsApp([&](const QString& e) { errors << e; }, phone, u("hello")));
        // Comparing the whole list also proves that the callback ran exactly once.
        QCOMPARE(errors, QStringList{error});
        QCOMPARE(launcher->opened.size(), opened);
    }

    void phoneCallOpensATelLink() {
        QVERIFY(makePhoneCall(u("+92 300 1234567")));
        QCOMPARE(launcher->opened.size(), 1);
        QCOMPARE(launcher->opened[0].scheme(), u("tel"));
        // The number is passed on as typed, plus and blanks included, with none of the normalizing
        // done for chat links.
        QCOMPARE(launcher->opened[0].path(), u("+92 300 1234567"));
        // Cannot be opened: silent, nothing thrown.
        launcher->answer = false;
        QVERIFY(!makePhoneCall(u("0300")));
        // Now the launcher throws instead of refusing; the caller sees the same false in both
        // cases.
        launcher->fail = true;
        QVERIFY(!makePhoneCall(u("0300")));
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included below it;
// without that the meta-object code is missing and linking fails.
QRD_TEST_GUILESS_MAIN(TestWhatsAppTemplates)
#include "test_whatsapp_templates.moc"
