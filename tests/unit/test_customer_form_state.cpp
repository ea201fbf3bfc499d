// The order form's state against the real local backend: what it loads, how a stored order is
// read back into it (also one whose stock has gone, and one of several pairs), the shared eye
// table, the pairs of glasses and the reset.
#include "core/api_service.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "models/eye_data.h"
#include "services/customer_form_helpers.h"
#include "services/customer_form_state.h"
#include "services/vendor_service.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/log_capture.h"
#include "support/test_accounts.h"
#include "support/test_main.h"
#include "support/test_server.h"

#include <QCoroTask>
#include <QtTest>

using jsontext::obj;

using namespace std::chrono_literals;

namespace {

// Stores a record and waits for the answer. QVERIFY2 returns from this helper alone: when the
// request fails the test is marked as failed, but the calling test function carries on with its
// next line.
void create(const char* path, const Json& body) {
    const ApiResponse r = QCoro::waitFor(ApiService::instance().post(QString::fromLatin1(path), body));
    QVERIFY2(r.ok(), qPrintable(r.errorText));
}

// The reads the server received for a path, in order.
Json requests(TestServer& server, const QString& path) {
    // Filters the server's log by method and by path. The path is compared without its parameters;
    // the tests read those from "target", which holds the path together with the query. The posts
    // made by create go to the same paths and are left out by the check for GET.
    Json out = Json::array();
    for (const Json& e : Json::parse(server.requestLog().toStdString()))
        if (json::text(e, "path") == path && json::text(e, "method") == QLatin1String("GET")) out.push_back(e);
    return out;
}

using Side = CustomerFormState::Side;

} // namespace

// Each test starts from an emptied server, a new fixture and a signed-in owner of shop-1. The
// tests then store records over HTTP, build a CustomerFormState and wait for its loads. The eye
// table is reached through eyeDataControllers() and not through the state, so what one form leaves
// there is visible to the next, and several tests write to it directly.
class TestCustomerFormState : public QObject {
    Q_OBJECT
    TestServer server;
    std::unique_ptr<AppFixture> fx;

private slots:
    void initTestCase() { QVERIFY(server.start()); }
    // Runs before each test function and each data row. The fixture comes first because the
    // backend address is set on it, and the address has to be in place before the reset and the
    // sign-in are followed by requests of the form.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        // Emptying the server also lets the tests count on the serial 1 and on exact numbers of
        // records.
        QVERIFY(server.reset());
        seams::setClock(std::make_unique<FakeClock>());
        // The form is never told its shop directly: this stored id matches the user_id=shop-1 that
        // the expected requests carry.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
        signInAsOwner(server, QStringLiteral("shop-1"));
    }
    void cleanup() {
        signOutCredentials();
        fx.reset();
    }

    void newFormLoadsStockOrdersVendorsAndSerial() {
        create("/api/inventory/frames", obj(R"j({"id":"F1","user_id":"shop-1","brand":"Acme","model_number":"A12","selling_price":2500})j"));
        create("/api/inventory/lens", obj(R"j({"id":"L1","user_id":"shop-1","brand":"Zeiss","type":"SV","sph":"-1.25","cyl":"0","price":1200})j"));
        // Twelve orders are two more than the form asks for, so the count of ten below shows that
        // the limit holds. Newest first, the last one created, Customer 11, leads the list.
        for (int i = 0; i < 12; ++i)
            create("/api/prescriptions", Json{{"user_id", "shop-1"}, {"name", QStringLiteral("Customer %1").arg(i).toStdString()}});
        create("/api/vendors", obj(R"j({"user_id":"shop-1","name":"Lab One"})j"));

        CustomerFormState state({});
        // The vendors have a load of their own, which the test runs beside initialize; both are
        // waited for before anything is checked.
        QCoro::waitFor(state.loadVendors());
        QCoro::waitFor(state.initialize());
        QVERIFY(state.isInitialized());
        QCOMPARE(state.frames().size(), size_t(1));
        QCOMPARE(state.frames()[0].sellingPrice, 2500.0);
        QCOMPARE(state.lenses().size(), size_t(1));
        QCOMPARE(state.lenses()[0].id, QStringLiteral("L1"));
        QCOMPARE(state.recentCustomers().size(), size_t(10));
        QCOMPARE(json::text(state.recentCustomers()[0], "name"), QStringLiteral("Customer 11"));
        QCOMPARE(state.vendors().size(), size_t(1));
        // The twelve orders were posted without a serial, and the next serial offered is still 1.
        QCOMPARE(state.serial().value_or(QStringLiteral("<none>")), QStringLiteral("1"));
    }

    void requestsAreTheSpecifiedOnes() {
        CustomerFormState state({});
        QCoro::waitFor(state.loadVendors());
        QCoro::waitFor(state.initialize());
        const Json frames = requests(server, QStringLiteral("/api/inventory/frames"));
        // The frames are read exactly once, although two loads ran.
        QCOMPARE(frames.size(), size_t(1));
        QCOMPARE(json::text(frames[0], "target"), QStringLiteral("/api/inventory/frames?user_id=shop-1"));
        QCOMPARE(json::text(requests(server, QStringLiteral("/api/inventory/lens"))[0], "target"),
                 QStringLiteral("/api/inventory/lens?user_id=shop-1"));
        // The recent customers come from a search with an empty q that is limited to 10 and sorted
        // by creation, newest first.
        QCOMPARE(json::text(requests(server, QStringLiteral("/api/prescriptions"))[0], "target"),
                 QStringLiteral("/api/prescriptions?user_id=shop-1&q=&limit=10&sortBy=created_at&sortDir=DESC"));
        QCOMPARE(json::text(requests(server, QStringLiteral("/api/vendors"))[0], "target"),
                 QStringLiteral("/api/vendors?user_id=shop-1&q=&page=1&limit=1000"));
        QCOMPARE(json::text(requests(server, QStringLiteral("/api/serial/peek"))[0], "target"),
                 QStringLiteral("/api/serial/peek?user_id=shop-1"));
        // A peek does not use the serial up.
        QCoro::waitFor(state.loadNextSerial());
        // The second request must give the same serial as the first.
        QCOMPARE(state.serial().value_or(QString()), QStringLiteral("1"));
    }

    void backendUnreachableStillOpens() {
        // The test server keeps running; the form is pointed at a local port where nothing
        // listens, so its requests fail to connect.
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // Written before the form is built, to show that the constructor clears the shared eye
        // table: the next checks come before any load.
        eyeDataControllers().cell("RIGHT EYE", "AXIS")->setText("45"); // left by another form
        LogCapture log;
        CustomerFormState state({});
        QCOMPARE(eyeDataControllers().cell("RIGHT EYE", "AXIS")->text(), QString());
        QCOMPARE(eyeDataControllers().cell("IPD", "SPH")->text(), QString()); // typed, never a 0.00 of its own
        QCoro::waitFor(state.loadVendors());
        QCoro::waitFor(state.initialize());
        // Failed loads do not keep the form closed. It counts as initialized with empty lists.
        QVERIFY(state.isInitialized());
        QVERIFY(state.frames().empty());
        QVERIFY(state.lenses().empty());
        QVERIFY(state.vendors().empty());
        // No counter to ask: the form shows the provisional serial that the order will take.
        QVERIFY2(state.serial().value_or(QString()).startsWith(QStringLiteral("OF-")), qPrintable(state.serial().value_or("none")));
    }

    void vendorPageReadsDataAndTotal() {
        create("/api/vendors", obj(R"j({"user_id":"shop-1","name":"Lab One"})j"));
        create("/api/vendors", obj(R"j({"user_id":"shop-1","name":"Optic Works"})j"));
        // The arguments are the page size, the shop, the page and the search. The search is
        // trimmed, as the q=optic in the request below shows.
        const VendorPage page = QCoro::waitFor(VendorService::fetchVendors(15, QStringLiteral("shop-1"), 1, QStringLiteral("  optic ")));
        QVERIFY(page.ok());
        // The total counts the matches, not the two vendors stored.
        QCOMPARE(page.total, 1);
        QCOMPARE(json::text(page.items[0], "name"), QStringLiteral("Optic Works"));
        QCOMPARE(json::text(requests(server, QStringLiteral("/api/vendors"))[0], "target"),
                 QStringLiteral("/api/vendors?user_id=shop-1&q=optic&page=1&limit=15"));
    }

    // The two orders fill different number fields, one whatsapp_number and the other
    // contact_number, so each number row can match through one field alone. The numbers searched
    // for are just the beginnings of the stored ones.
    void customerSearchLooksInNameAndNumbers_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("name, any case") << "ayesha" << QStringList{"Ayesha Khan"};
        QTest::newRow("WhatsApp number") << "0300123" << QStringList{"Ayesha Khan"};
        QTest::newRow("contact number") << "042355" << QStringList{"Bilal"};
        // Bilal is stored second and is therefore the newer one.
        QTest::newRow("empty: newest first") << "" << QStringList{"Bilal", "Ayesha Khan"};
    }
    void customerSearchLooksInNameAndNumbers() {
        QFETCH(QString, query);
        QFETCH(QStringList, names);
        create("/api/prescriptions", obj(R"j({"user_id":"shop-1","name":"Ayesha Khan","whatsapp_number":"03001234567"})j"));
        create("/api/prescriptions", obj(R"j({"user_id":"shop-1","name":"Bilal","contact_number":"0423551234","remarks":"regular"})j"));
        const std::vector<Json> found = QCoro::waitFor(CustomerFormHelpers::searchCustomers(query));
        QStringList got;
        for (const Json& o : found) got << json::text(o, "name");
        QCOMPARE(got, names);
    }

    void serialPeekIsPerShopAndAString() {
        const ApiResponse peek = QCoro::waitFor(ApiService::instance().get(QStringLiteral("/api/serial/peek"),
                                                                           obj(R"j({"user_id":"shop-1"})j")));
        QVERIFY(peek.ok());
        // The serial has to be JSON text even when it looks like a number.
        QVERIFY(peek.data["nextSerial"].is_string());
        // Another shop's serial cannot be asked for.
        const ApiResponse other = QCoro::waitFor(ApiService::instance().send(
            QStringLiteral("GET"), QStringLiteral("/api/serial/peek"), obj(R"j({"user_id":"shop-2"})j"), std::nullopt));
        // The signed-in owner belongs to shop-1, so asking for shop-2 is refused with 403 and no
        // serial is given out.
        QCOMPARE(other.status, 403);
    }

    void editWithALensThatLeftStock() {
        // Of the three articles the order names, this right lens is the only one in stock; the
        // left lens L1 and the frame F-gone are not created.
        create("/api/inventory/lens", obj(R"j({"id":"R1","user_id":"shop-1","brand":"Zeiss","type":"SV","sph":"-1.25","cyl":"0","price":1200})j"));
        // The two lens ids are joined by "|||", right before left. The stored discount is the
        // price after the reduction, 4500 of 5000, and the balance is that price less the advance:
        // 4500 - 1000 = 3500.
        const Json record = obj(R"j({"id":"o1","serial":"77","name":"Ali","total_amount":5000,"discount":4500,)j"
            R"j("advance_amount":1000,"balance":3500,"frame_id":"F-gone","frame_details":"Acme A12 (Black, 52) - Price: 2500.0",)j"
            R"j("lens_id":"R1|||L1","lens_details":"Right: Zeiss - SV - (SPH: -1.25)\nLeft: Kodak - Progressive",)j"
            R"j("eye_data":{"RIGHT EYE SPH":"-1.25"},"date":"2025-03-15 14:30:00"})j");
        CustomerFormState state({record, QStringLiteral("o1"), true});
        QCoro::waitFor(state.initialize());
        QCOMPARE(state.selectedLens(Side::Right).value_or(LensModel::empty()).id, QStringLiteral("R1"));
        QVERIFY(!state.isCustomLens(Side::Right));
        // A lens whose id is not in stock is not lost: the side switches to custom and takes the
        // text that follows "Left: " in the stored details.
        QVERIFY(!state.selectedLens(Side::Left));
        QVERIFY(state.isCustomLens(Side::Left));
        QCOMPARE(state.customLensLeftController.text(), QStringLiteral("Kodak - Progressive"));
        QVERIFY(state.isCustomFrame());
        // The frame is handled the same way, with its whole stored description as the typed text,
        // price included.
        QCOMPARE(state.customFrameController.text(), QStringLiteral("Acme A12 (Black, 52) - Price: 2500.0"));
        QCOMPARE(state.serial().value_or(QString()), QStringLiteral("77"));
        // The form shows the date day first and without seconds; the record built below must have
        // the stored form again.
        QCOMPARE(state.date(), QStringLiteral("15/03/2025 14:30"));
        // Amounts come back as they were, and go out unchanged.
        QCOMPARE(state.totalController.text(), QStringLiteral("5000"));
        // The form shows the reduction itself, 5000 - 4500 = 500, and puts the 4500 in the net
        // total.
        QCOMPARE(state.discountController.text(), QStringLiteral("500"));
        QCOMPARE(state.netTotalController.text(), QStringLiteral("4500"));
        QCOMPARE(state.balanceController.text(), QStringLiteral("3500"));
        // The result of buildRecord is dereferenced without a check, which relies on this form
        // having no input error; ageMustBeWhole covers the case where nothing is returned.
        const Json out = *state.buildRecord(seams::clock().now());
        QCOMPARE(out["total_amount"], Json(5000));
        // On the way out the field holds the net price again, not the 500 shown in the form.
        // Mixing the two up would change the stored amounts on each save.
        QCOMPARE(out["discount"], Json(4500));
        QCOMPARE(out["advance_amount"], Json(1000));
        QCOMPARE(out["balance"], Json(3500));
        QCOMPARE(out["date"], Json("2025-03-15 14:30:00"));
        // Only the cell the order names survives; every other one is empty, not another order's.
        QCOMPARE(json::dump(out["eye_data"]), QStringLiteral(R"j({"RIGHT EYE SPH":"-1.25"})j"));
    }

    void multiPairOrderRoundTrips() {
        // Stocks just the frame of the first pair. The lenses R1 and L1 are not in stock, and the
        // stored ids must still survive.
        create("/api/inventory/frames", obj(R"j({"id":"F1","user_id":"shop-1","brand":"Acme","model_number":"A12","selling_price":2500})j"));
        // A pair takes one entry in frame_id but two in lens_id, right then left, so two pairs
        // have four lens ids. In the details the pairs are separated by a line of "---", and
        // "custom" stands in for an id where the article was typed.
        const Json record = obj(R"j({"id":"o2","name":"Sara","total_amount":5000,"discount":5000,)j"
            R"j("frame_id":"F1|||custom","frame_details":"Acme A12\n---\nOld frame",)j"
            R"j("lens_id":"R1|||L1|||custom|||custom",)j"
            R"j("lens_details":"Right: Zeiss - SV\nLeft: Zeiss - SV\n---\nRight: Typed R\nLeft: Custom Lens"})j");
        CustomerFormState state({record, QStringLiteral("o2"), true});
        QCoro::waitFor(state.initialize());
        // While this holds, the four fields of the pairs must go out exactly as they were stored,
        // as the loop below checks.
        QVERIFY(state.keepsStoredPairs());
        QCOMPARE(state.currentOrderGlasses().size(), size_t(2));
        QCOMPARE(state.currentOrderGlasses()[1].frameDetails, QStringLiteral("Old frame"));
        QCOMPARE(state.currentOrderGlasses()[1].rightLensId, QStringLiteral("custom"));
        const Json out = *state.buildRecord(seams::clock().now());
        for (const char* key : {"frame_id", "frame_details", "lens_id", "lens_details"})
            QCOMPARE(out[key], record[key]);
        QCOMPARE(out["total_amount"], Json(5000));

        // A third pair keeps the stored total on the first and adds its own.
        state.onFrameCustomChanged(true);
        state.customFrameController.setText(QStringLiteral("Spare"));
        state.totalController.setText(QStringLiteral("800"));
        // The method returns an error message or nothing, so an empty result means that the pair
        // was added.
        QVERIFY(!state.addGlassesToCurrentOrder());
        QVERIFY(!state.keepsStoredPairs());
        // The typed 800 is the price of the new pair alone. Once added, the field shows the sum
        // over the pairs: 5000 + 800 = 5800.
        QCOMPARE(state.totalController.text(), QStringLiteral("5800"));
        const Json changed = *state.buildRecord(seams::clock().now());
        // The new pair adds one more frame id and two more lens ids, even though no lens was
        // entered for it.
        QCOMPARE(changed["frame_id"], Json("F1|||custom|||custom"));
        QCOMPARE(changed["lens_id"], Json("R1|||L1|||custom|||custom|||custom|||custom"));
        state.removeGlassesFromOrder(1);
        // Removing the second stored pair takes nothing off, because the stored 5000 is held by
        // the first pair.
        QCOMPARE(state.totalController.text(), QStringLiteral("5800"));
    }

    void pairsAndReset() {
        CustomerFormState state({});
        // Neither a chosen nor a typed frame is present yet, so the pair is refused with this
        // message and the list stays empty.
        QCOMPARE(state.addGlassesToCurrentOrder().value_or(QString()), QStringLiteral("Please select or enter a frame first."));
        QVERIFY(state.currentOrderGlasses().empty());
        state.onFrameCustomChanged(true); // typed, with an empty text: added with an empty frame text
        state.totalController.setText(QStringLiteral("3000"));
        QVERIFY(!state.addGlassesToCurrentOrder());
        QCOMPARE(state.currentOrderGlasses()[0].frameDetails, QString());
        // After one refused and one accepted pair the generation is 1.
        QCOMPARE(state.selectorGeneration(), 1);
        state.totalController.setText(QStringLiteral("2000"));
        // The frame is still marked as typed from the first pair, so this one is accepted without
        // setting it again. The total becomes 3000 + 2000 = 5000.
        QVERIFY(!state.addGlassesToCurrentOrder());
        QCOMPARE(state.totalController.text(), QStringLiteral("5000"));
        state.removeGlassesFromOrder(0);
        // Removing the first pair takes its 3000 off and leaves 2000. The other pair moves up to
        // index 0, which is why the next call uses 0 again; with no pairs left the field reads "0"
        // and not an empty text.
        QCOMPARE(state.totalController.text(), QStringLiteral("2000"));
        state.removeGlassesFromOrder(0);
        QCOMPARE(state.totalController.text(), QStringLiteral("0"));

        state.setOutsourced(true);
        // The vendor's id is a number in the record, but the form keeps it as the text "7".
        state.chooseVendor(obj(R"j({"id":7,"name":"Lab One"})j"));
        QCOMPARE(state.selectedVendorId().value_or(QString()), QStringLiteral("7"));
        state.labCostController.setText(QStringLiteral("1200.50"));
        // This cell lies in the shared eye table, outside the state object, so the reset has to
        // clear it as well.
        eyeDataControllers().cell("IPD", "SPH")->setText("64");
        state.resetForm();
        QVERIFY(!state.isOutsourced());
        QVERIFY(!state.selectedVendorId());
        QVERIFY(state.labCostController.isEmpty());
        QCOMPARE(eyeDataControllers().cell("IPD", "SPH")->text(), QString());
    }

    void templateCopiesParticularsOnly() {
        CustomerFormState state({});
        // Both values are entered before the earlier order is copied in. They must survive: the
        // template has a total of 5000, which may not replace the 900 of the new order.
        state.totalController.setText(QStringLiteral("900"));
        eyeDataControllers().cell("LEFT EYE", "VA")->setText("6/6");
        Json earlier = obj(R"j({"name":"Ali","dob":"1990-05-01","is_outsourced":true,"vendor_name":"Lab","total_amount":5000})j");
        // The eye data has to be readable in this form too, since an order can hold it as text.
        earlier["eye_data"] = json::dump(obj(R"j({"RIGHT EYE SPH":"-2.00"})j")).toStdString(); // JSON text, not an object
        state.fillCustomerSpecificData(earlier);
        QCOMPARE(state.nameController.text(), QStringLiteral("Ali"));
        QCOMPARE(state.dobController.text(), QStringLiteral("01/05/1990"));
        QVERIFY(state.isOutsourced());
        // The copied order names a vendor but has no vendor id.
        QVERIFY(!state.selectedVendorId()); // the vendor must be chosen again
        QCOMPARE(state.totalController.text(), QStringLiteral("900"));
        QCOMPARE(eyeDataControllers().cell("RIGHT EYE", "SPH")->text(), QStringLiteral("-2.00"));
        // Copying fills in the cells the earlier order names and leaves the others alone, unlike
        // opening a stored order, which empties them.
        QCOMPARE(eyeDataControllers().cell("LEFT EYE", "VA")->text(), QStringLiteral("6/6"));
    }

    void ageMustBeWhole() {
        CustomerFormState state({});
        // A fraction is refused rather than rounded: buildRecord returns nothing and writes the
        // reason to error.
        state.ageController.setText(QStringLiteral("25.5"));
        QString error;
        QVERIFY(!state.buildRecord(seams::clock().now(), &error));
        QVERIFY(!error.isEmpty());
        // Spaces around the age are ignored, and it goes into the record as the number 25, not as
        // text.
        state.ageController.setText(QStringLiteral(" 25 "));
        QCOMPARE((*state.buildRecord(seams::clock().now()))["age"], Json(25));
    }
};

QRD_TEST_GUILESS_MAIN(TestCustomerFormState)
#include "test_customer_form_state.moc"
