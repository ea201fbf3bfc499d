// The point of sale as a cashier uses it, against the local backend: typing, scanning, the
// print question, the save and what reached the backend.
#include "core/api_service.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "support/app_fixture.h"
#include "support/screen_probes.h"
#include "support/test_main.h"
#include "support/test_paths.h"
#include "support/test_accounts.h"
#include "support/test_server.h"
#include "support/ui_input.h"
#include "support/ui_steps.h"
#include "ui/sales/add_sale_form.h"
#include "ui/widgets/suggestion_popup.h"

#include <QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Turns each single quote into a double one, so JSON can be written in a C++ literal without
// escapes: {'name':'Ali'} becomes {"name":"Ali"}. A backslash before the quote stays, which gives
// the escaped quotes of JSON nested in a string. A text with an apostrophe of its own can't go
// through here.
QString q(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('\''), QLatin1Char('"')); }

// Takes the place of the print service and keeps the file names of shared receipts, so a test can
// tell whether one was made without a printer or a viewer.
class PdfSharePrint : public seams::PrintService {
public:
    QStringList shared;
    QCoro::Task<bool> print(const seams::PageFormat&, const QString&, std::function<bool(QPagedPaintDevice*)>) override {
        co_return false;
    }
    QCoro::Task<seams::SharedFile> share(const QByteArray& bytes, const QString& fileName) override {
        // Only bytes with the PDF signature count, so a name in the list also shows that the form
        // handed over a PDF and not an empty buffer.
        if (bytes.startsWith("%PDF")) shared << fileName;
        seams::SharedFile out;
        out.opened = true;
        co_return out;
    }
};

// A failed QVERIFY leaves only this helper: the failure is recorded, but the test that called it
// runs on.
void type(QWidget* field, const QString& text) { QVERIFY(uiinput::typeInto(field, text)); }
// With true the new text replaces what the field held, as when a total of 500.00 becomes 1500.
void selectAllAndType(QWidget* field, const QString& text) { QVERIFY(uiinput::typeInto(field, text, true)); }

// The question that is open now, or null. A dialog that is closed but not yet deleted is still
// found among the children, hence the look at isVisible().
QDialog* printQuestion(QWidget* form) {
    for (QDialog* d : form->findChildren<QDialog*>(QStringLiteral("printQuestion")))
        if (d->isVisible()) return d;
    return nullptr;
}

} // namespace

// Drives a real AddSaleForm with key presses and clicks, then checks three ends: what the form
// shows, what the server logged, and what the preferences or the print service received. The
// server lives for the whole run; the fixture, the clock and the print service are set up anew for
// each test.
class TestAddSaleForm : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;
    // Not owned: init() hands the clock to seams, and tests move the time through this pointer.
    // The same holds for the printer below.
    FakeClock* clock = nullptr;
    PdfSharePrint* printer = nullptr;

    // The logged requests of one method and path, in the order of the log, so that [0] is the
    // first. The result is a snapshot: a wait has to call this again on each try. No match gives
    // an empty array.
    Json requests(const QString& method, const QString& path) {
        Json out = Json::array();
        for (const Json& r : Json::parse(server.requestLog().toStdString()))
            if (json::text(r, "method") == method && json::text(r, "path") == path) out.push_back(r);
        return out;
    }
    // The name is the object name the form gives its field; any other yields null, which callers
    // dereference.
    QLineEdit* field(AddSaleForm& form, const char* name) { return form.findChild<QLineEdit*>(QLatin1String(name)); }
    QPushButton* finalize(AddSaleForm& form) { return form.findChild<QPushButton*>(QStringLiteral("finalizeButton")); }
    // Answers the print question with "No" or "Yes, Print".
    void answer(AddSaleForm& form, bool yes) {
        // The question may open only after the click has returned, so it is waited for, and then
        // its window, since a click at a place needs a window on the screen.
        QTRY_VERIFY(printQuestion(&form));
        QDialog* d = printQuestion(&form);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        clickAt(d->findChild<QPushButton*>(yes ? QStringLiteral("printYes") : QStringLiteral("printNo")));
    }
    void show(AddSaleForm& form) {
        form.resize(1000, 720);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
    }
    // Posts through the application's own service, so init() must have signed in first. waitFor
    // runs the event loop until the answer is there, so the product exists before a form is built.
    void seedProduct(const char* body) {
        auto t = ApiService::instance().post(QStringLiteral("/api/inventory/products"), Json::parse(q(body).toStdString()));
        QVERIFY(QCoro::waitFor(std::move(t)).ok());
    }

private slots:
    void initTestCase() {
        QVERIFY(server.start());
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // English is fixed here because the tests compare whole messages, such as "Name is
        // required".
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // The server outlives each test, while the tests count requests from zero and read them by
        // index; what an earlier test left must go before anything new is sent.
        QVERIFY(server.reset());
        signInAsOwner(server, QStringLiteral("u"));
        // The same id as the sign-in: it comes back as user_id in the bodies and queries the tests
        // compare.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("u"));
        auto c = std::make_unique<FakeClock>();
        // The pointer is taken before the move, which leaves the unique_ptr empty.
        clock = c.get();
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 0));
        seams::setClock(std::move(c));
        auto p = std::make_unique<PdfSharePrint>();
        printer = p.get();
        seams::setPrintService(std::move(p));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    // A total typed by hand overrides the computed one only until something else in the form
    // changes.
    void typedTotalLastsUntilTheNextChange() {
        AddSaleForm form([] {}, true);
        show(form);
        type(form.itemField(0), QStringLiteral("Case"));
        type(form.priceField(0), QStringLiteral("250"));
        // The quantity goes from 1 to 2, so the total is 2 x 250 = 500.00.
        clickAt(form.plusButton(0));
        QCOMPARE(field(form, "grandTotalField")->text(), QStringLiteral("500.00"));
        selectAllAndType(field(form, "grandTotalField"), QStringLiteral("1500"));
        QCOMPARE(form.amount(), 1500.0);
        // Remarks have no part in the sum, yet a single letter there brings back the computed
        // 500.00 in place of the typed 1500.
        type(form.findChild<QTextEdit*>(QStringLiteral("remarksField")), QStringLiteral("x"));
        QCOMPARE(field(form, "grandTotalField")->text(), QStringLiteral("500.00"));
        QCOMPARE(form.amount(), 500.0);
    }

    void steppersAndWholeQuantities() {
        AddSaleForm form([] {}, true);
        show(form);
        // The quantity starts at 1 and the minus button doesn't take it lower.
        clickAt(form.minusButton(0));
        QCOMPARE(form.quantityField(0)->text(), QStringLiteral("1"));
        // The quantity takes digits only: the point is dropped and "1.5" becomes 15. The price
        // below keeps its first point and drops the letter and the second point, so "12a.5.6"
        // becomes 12.56.
        selectAllAndType(form.quantityField(0), QStringLiteral("1.5"));
        QCOMPARE(form.quantityField(0)->text(), QStringLiteral("15"));
        type(form.priceField(0), QStringLiteral("12a.5.6"));
        QCOMPARE(form.priceField(0)->text(), QStringLiteral("12.56"));
    }

    void savesTheRecordDatedAtTheSave() {
        int saved = 0;
        AddSaleForm form([&] { ++saved; }, true);
        show(form);
        // Read before the save, as the form is reset for the next sale afterwards.
        const QString firstSerial = form.serial();
        type(field(form, "customerField"), QStringLiteral("Ali"));
        type(field(form, "phoneField"), QStringLiteral("0300"));
        type(form.itemField(0), QStringLiteral("Case"));
        type(form.priceField(0), QStringLiteral("250"));
        clickAt(form.plusButton(0));
        clickAt(form.findChild<QPushButton*>(QStringLiteral("addItemButton")));
        type(form.itemField(1), QStringLiteral("Cloth")); // no price: left out
        // The form was opened at 9:00; the record must carry this later time, down to its
        // milliseconds.
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(17, 45, 10, 250));
        clickAt(finalize(form));
        answer(form, false);
        QTRY_COMPARE(saved, 1);
        const Json posts = requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
        QCOMPARE(posts.size(), size_t(1));
        // The whole body is compared as text, order of keys included. products_json is a string
        // that itself holds JSON, hence the escaped quotes. Its one item is the Case, 250.0 x 2 =
        // 500.0, with null id and type because it was typed and not picked from stock.
        const QString expected = q("{'user_id':'u','name':'Ali','contact_number':'0300','serial':'") + firstSerial +
                                 q("','remarks':'','type':'product','amount':500.0,'date':'2026-12-14T17:45:10.250','products_json':'[{\\'id\\':null,\\'inventory_type\\':null,\\'product\\':\\'Case\\',\\'amount\\':250.0,\\'quantity\\':2}]'}");
        QCOMPARE(json::dump(posts[0]["body"]), expected);
        QTRY_VERIFY(snack(&form));
        QCOMPARE(snack(&form)->text(), QStringLiteral("Sale recorded successfully on cloud!"));
        // Reset for the next sale; the next one is dated when it is saved.
        QCOMPARE(field(form, "customerField")->text(), QString());
        QCOMPARE(form.rowCount(), 1);
        type(field(form, "customerField"), QStringLiteral("Sara"));
        type(form.itemField(0), QStringLiteral("Drops"));
        type(form.priceField(0), QStringLiteral("90"));
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(18, 0, 0));
        clickAt(finalize(form));
        answer(form, false);
        QTRY_COMPARE(saved, 2);
        // The log now holds both sales, so the second is at index 1.
        const Json second = requests(QStringLiteral("POST"), QStringLiteral("/api/sales"));
        QCOMPARE(json::text(second[1]["body"], "date"), QStringLiteral("2026-12-14T18:00:00.000"));
        QCOMPARE(printer->shared.size(), 0);
    }

    void noValidItemSavesNothing() {
        AddSaleForm form([] {}, true);
        show(form);
        type(field(form, "customerField"), QStringLiteral("Ali"));
        type(form.itemField(0), QStringLiteral("Case"));
        // A price of 0 counts as no price. The print question still comes first; the items are
        // judged after it is answered.
        type(form.priceField(0), QStringLiteral("0"));
        clickAt(finalize(form));
        answer(form, true);
        QTRY_VERIFY(snack(&form));
        QCOMPARE(snack(&form)->text(), QStringLiteral("Please add at least one product with a valid Name and Price."));
        // The button coming back marks the end of the attempt, so the count of posts below is not
        // taken too early.
        QTRY_VERIFY(finalize(form)->isEnabled());
        QCOMPARE(requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), size_t(0));
        QCOMPARE(field(form, "customerField")->text(), QStringLiteral("Ali"));
    }

    void missingNameAsksForIt() {
        AddSaleForm form([] {}, true);
        show(form);
        clickAt(finalize(form));
        // Unlike a missing price, a missing name stops the sale before the question is asked.
        QVERIFY(!printQuestion(&form));
        bool shown = false;
        for (QLabel* l : form.findChildren<QLabel*>())
            if (l->text() == QLatin1String("Name is required") && l->isVisible()) shown = true;
        QVERIFY(shown);
        QVERIFY(finalize(form)->isEnabled());
    }

    void offlineKeepsTheSaleAndStillPrints() {
        // Set before the form is built, so the form finds no connection from the start.
        fx->connectivity->kinds = {QStringLiteral("none")};
        int saved = 0;
        AddSaleForm form([&] { ++saved; }, true);
        show(form);
        const QString serial = form.serial();
        type(field(form, "customerField"), QStringLiteral("Ali"));
        type(form.itemField(0), QStringLiteral("Case"));
        type(form.priceField(0), QStringLiteral("250"));
        clickAt(finalize(form));
        answer(form, true);
        // The receipt comes although the sale is only queued; its file name carries the serial of
        // this sale.
        QTRY_COMPARE(printer->shared.size(), 1);
        QCOMPARE(printer->shared.first(), QStringLiteral("receipt_") + serial + QStringLiteral(".pdf"));
        QCOMPARE(saved, 1);
        QCOMPARE(Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).size(), 1);
        QCOMPARE(snack(&form)->text(), QStringLiteral("Saved Offline! Transaction secured inside queue ledger."));
        QTRY_COMPARE(field(form, "customerField")->text(), QString());
    }

    void refusedSaleKeepsTheForm() {
        // Set within the test, after the reset in init(), and before the form can send its sale.
        QVERIFY(server.fault(QStringLiteral("POST"), QStringLiteral("/api/sales"), 422));
        int saved = 0;
        AddSaleForm form([&] { ++saved; }, true);
        show(form);
        type(field(form, "customerField"), QStringLiteral("Ali"));
        type(form.itemField(0), QStringLiteral("Case"));
        type(form.priceField(0), QStringLiteral("250"));
        clickAt(finalize(form));
        answer(form, true);
        QTRY_VERIFY(snack(&form));
        QCOMPARE(snack(&form)->text(), QStringLiteral("Operation Error: Simulated failure"));
        QTRY_VERIFY(finalize(form)->isEnabled());
        QCOMPARE(saved, 0);
        // "Yes, Print" was chosen, but a sale that was not saved gives no receipt.
        QCOMPARE(printer->shared.size(), 0);
        QCOMPARE(field(form, "customerField")->text(), QStringLiteral("Ali"));
        // A sale the server refuses is not queued for later, unlike one made without a connection.
        QCOMPARE(Preferences::instance().getStringList(QLatin1String(prefkeys::offlineSyncQueue)).size(), 0);
    }

    void aSecondPressRunsNothing() {
        AddSaleForm form([] {}, true);
        show(form);
        type(field(form, "customerField"), QStringLiteral("Ali"));
        type(form.itemField(0), QStringLiteral("Case"));
        type(form.priceField(0), QStringLiteral("250"));
        clickAt(finalize(form));
        QTRY_VERIFY(printQuestion(&form));
        // Enter in a field of the form while the question is open.
        uiinput::keyClick(&form, Qt::Key_Return);
        // Hidden dialogs are counted too, so a second question would show up here even if it had
        // closed at once.
        QCOMPARE(form.findChildren<QDialog*>(QStringLiteral("printQuestion")).size(), 1);
        answer(form, false);
        QTRY_VERIFY(finalize(form)->isEnabled());
        QCOMPARE(requests(QStringLiteral("POST"), QStringLiteral("/api/sales")).size(), size_t(1));
    }

    void customerSearchLocalThenServer() {
        // Stored before the form is built, so that the form's opening request for recent customers
        // brings this one.
        auto t = ApiService::instance().post(QStringLiteral("/api/prescriptions"),
                                             Json::parse(q("{'name':'Alia Khan','contact_number':'0345'}").toStdString()));
        QVERIFY(QCoro::waitFor(std::move(t)).ok());
        AddSaleForm form([] {}, true);
        show(form);
        QTRY_COMPARE(requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions")).size(), size_t(1));
        const Json first = requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions"))[0]["query"];
        QCOMPARE(json::dump(first), q("{'user_id':'u','q':'','limit':'10','sortBy':'created_at','sortDir':'DESC'}"));
        auto* list = form.findChild<QListWidget*>(QStringLiteral("customerOptions"));
        type(field(form, "customerField"), QStringLiteral("03"));
        // Two characters are matched against the recent customers alone. The third, typed next,
        // sends a request; that its entry at index 1 reads "034" also shows that none went out for
        // "03".
        QCOMPARE(requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions")).size(), size_t(1));
        QCOMPARE(list->count(), 1); // the one recent customer, found by phone
        uiinput::typeText(&form, QStringLiteral("4"));
        QTRY_COMPARE(requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions")).size(), size_t(2));
        QCOMPARE(json::text(requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions"))[1]["query"], "q"),
                 QStringLiteral("034"));
        QTRY_COMPARE(list->count(), 1);
        // Item rectangles are in the viewport's coordinates, so the click goes to the viewport and
        // not to the list.
        QVERIFY(uiinput::click(list->viewport(), list->visualItemRect(list->item(0)).center()));
        QCOMPARE(field(form, "customerField")->text(), QStringLiteral("Alia Khan"));
        QCOMPARE(field(form, "phoneField")->text(), QStringLiteral("0345"));
    }

    void anOlderCustomerAnswerIsDropped() {
        auto t = ApiService::instance().post(QStringLiteral("/api/prescriptions"),
                                             Json::parse(q("{'name':'Alia Khan','contact_number':'0345'}").toStdString()));
        QVERIFY(QCoro::waitFor(std::move(t)).ok());
        auto t2 = ApiService::instance().post(QStringLiteral("/api/prescriptions"),
                                              Json::parse(q("{'name':'Ali Raza','contact_number':'0300'}").toStdString()));
        QVERIFY(QCoro::waitFor(std::move(t2)).ok());
        AddSaleForm form([] {}, true);
        show(form);
        QTRY_COMPARE(requests(QStringLiteral("GET"), QStringLiteral("/api/prescriptions")).size(), size_t(1));
        // The answer for "ali" comes after the one for "alia".
        QVERIFY(server.fault(QStringLiteral("GET"), QStringLiteral("/api/prescriptions"), 0, 1500, false, 1));
        // "ali" matches both customers and "alia" only one, so a late answer wrongly shown would
        // make the list longer than 1.
        type(field(form, "customerField"), QStringLiteral("ali"));
        uiinput::typeText(&form, QStringLiteral("a"));
        auto* list = form.findChild<QListWidget*>(QStringLiteral("customerOptions"));
        QTRY_COMPARE(list->count(), 1);
        // The late answer is stored in the read cache on arrival; the form has had it by then.
        const QString lateKey = ApiService::instance()._getCacheKey(
            QStringLiteral("/api/prescriptions"),
            Json::parse(q("{'user_id':'u','q':'ali','limit':10,'sortBy':'created_at','sortDir':'DESC'}").toStdString()));
        QTRY_VERIFY_WITH_TIMEOUT(ApiService::instance()._loadFromDiskCache(lateKey).has_value(), 10000);
        // Lets work queued by the late answer run before the list is looked at again.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(list->count(), 1);
        QVERIFY(form.customerPopup()->row(0)->findChild<QLabel*>(QStringLiteral("rowTitle"))->text().contains(QStringLiteral("Alia Khan")));
    }

    void theSameBarcodeThreeTimesIsOneRow() {
        seedProduct("{'name':'Lens Cleaner','selling_price':150,'quantity':9,'barcode':'8901234'}");
        AddSaleForm form([] {}, true);
        show(form);
        for (int scan = 0; scan < 3; ++scan) {
            // Row 0 for the first scan, then the blank row 1 that it added. Later scans are typed
            // there, but raise the quantity of row 0 and leave row 1 blank.
            const int last = form.rowCount() - 1;
            // The row a scan adds is shown as soon as it is added, ready for the next code.
            QVERIFY(form.itemField(last)->isVisible());
            type(form.itemField(last), QStringLiteral("8901234"));
            // Each scan is waited for before the next: the id shows that the product was found,
            // and the quantity goes 1, 2, 3.
            QTRY_VERIFY(form.rows()[0].id.has_value() && form.rows()[0].quantity == QString::number(scan + 1));
        }
        QTRY_COMPARE(form.rowCount(), 2);
        QCOMPARE(form.rows()[0].name, QStringLiteral("Lens Cleaner"));
        QCOMPARE(form.rows()[0].quantity, QStringLiteral("3"));
        QCOMPARE(form.rows()[1].name, QString());
        QCOMPARE(form.itemField(1)->text(), QString());
        // Three at 150 each.
        QCOMPARE(field(form, "grandTotalField")->text(), QStringLiteral("450.00"));
    }

    void aSixCharacterCodeIsNeverLookedUp() {
        AddSaleForm form([] {}, true);
        show(form);
        type(form.itemField(0), QStringLiteral("123456"));
        type(form.priceField(0), QStringLiteral("40"));
        // Every product request so far was a search of ten, none a lookup of one.
        QTRY_VERIFY(requests(QStringLiteral("GET"), QStringLiteral("/api/inventory/contact-lenses")).size() >= 4);
        for (const Json& r : requests(QStringLiteral("GET"), QStringLiteral("/api/inventory/products")))
            QCOMPARE(json::text(r["query"], "limit"), QStringLiteral("10"));
        // With no lookup, the code stays in the row as the item's name.
        QCOMPARE(form.rows()[0].name, QStringLiteral("123456"));
    }
};

// Q_OBJECT in a .cpp file needs the .moc included after the class, as below.
QRD_TEST_MAIN(TestAddSaleForm)
#include "test_add_sale_form.moc"
