// What the contact-lens form computes without widgets: the 28 keys of a save, the checks, the
// expiry date's text and range, and the prefill of an edited record. Runs in Asia/Karachi
// (UTC+5, no daylight saving), so local midnight and UTC differ by five hours.
#include "core/api_service.h"
#include "models/contact_lens_item_cl.h"
#include "services/contact_lens_form.h"
#include "support/app_fixture.h"
#include "support/json_text.h"
#include "support/test_main.h"

#include <QtTest>

using jsontext::keysOf;

using namespace clform;

namespace {

// Sets only type, brand, SPH, stock and price, so whatever else a saved body holds is what the
// form makes of an untouched field. The brand is padded on purpose: the blanks must be gone in the
// body, where "  Acuvue " becomes "Acuvue".
FormValues minimal() {
    FormValues v;
    v.lensType = QStringLiteral("Daily");
    v.brand = QStringLiteral("  Acuvue ");
    v.sph = QStringLiteral("-1.25");
    v.stockQuantity = QStringLiteral("5");
    v.price = QStringLiteral("10");
    return v;
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the slot of the same name. The slots share no members: each builds its own FormValues
// or record, so one can be changed without disturbing the others.
class TestContactLensForm : public QObject {
    Q_OBJECT

private slots:
    // The expiry texts further down are written out for an offset of 18000 seconds. In another
    // zone those comparisons would fail too, and this slot names the reason.
    void runsEastOfUtc() { QCOMPARE(QDateTime(QDate(2026, 3, 1), QTime(0, 0)).offsetFromUtc(), 5 * 3600); }

    void minimalRecordSendsTheTwentyEightKeys() {
        const Json body = buildBody(minimal(), QStringLiteral("7f1e…uuid"), QStringLiteral("owner-1"), std::nullopt);
        // List comparison is sensitive to order, so moving a key in the body fails here just as
        // adding or dropping one does.
        QCOMPARE(keysOf(body),
                 QStringList({"id", "user_id", "brand", "barcode", "lens_type", "eye_side", "sph", "cyl", "axis", "add_power",
                              "base_curve", "diameter", "color", "coatings", "material", "water_content", "oxygen_permeability",
                              "quantity", "price", "purchase_price", "supplier", "supplier_contact", "visual_acuity",
                              "brand_segment", "lens_design", "internal_notes", "storage_location", "expiry_date"}));
        // The exact dump pins the kind of each empty value: untouched text is "", an unset choice
        // or date is null, coatings is an empty array, and untouched numbers are a plain 0. The
        // price typed as "10" becomes the floating-point 10.0, while the stock typed as "5" stays
        // the integer 5.
        QCOMPARE(json::dump(body),
                 QStringLiteral(R"({"id":"7f1e…uuid","user_id":"owner-1","brand":"Acuvue","barcode":"","lens_type":"Daily",)"
                                R"("eye_side":null,"sph":"-1.25","cyl":"","axis":"","add_power":"","base_curve":"","diameter":"",)"
                                R"("color":"","coatings":[],"material":"","water_content":0,"oxygen_permeability":0,"quantity":5,)"
                                R"("price":10.0,"purchase_price":0,"supplier":"","supplier_contact":"","visual_acuity":"",)"
                                R"("brand_segment":null,"lens_design":null,"internal_notes":"","storage_location":"",)"
                                R"("expiry_date":null})"));
    }

    void checks_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("brand");
        QTest::addColumn<QString>("sph");
        QTest::addColumn<QString>("cyl");
        QTest::addColumn<QString>("stock");
        QTest::addColumn<QString>("price");
        // An empty list means the form must pass. A row with several failures has to name them in
        // the order the loop in checks() visits the fields, because the lists are compared element
        // by element.
        QTest::addColumn<QStringList>("failed"); // field=key
        QTest::newRow("minimal passes") << "Daily" << "A" << "-1.25" << "" << "5" << "10" << QStringList{};
        QTest::newRow("toric without CYL") << "Toric" << "A" << "-1.25" << "" << "5" << "10"
                                           << QStringList{"cyl=required_field_error"};
        // Only CYL is demanded of a toric lens; a missing axis raises no error.
        QTest::newRow("toric with CYL, no axis") << "Toric" << "A" << "-1.25" << "-0.75" << "5" << "10" << QStringList{};
        QTest::newRow("monthly drops the CYL check") << "Monthly" << "A" << "-1.25" << "junk" << "5" << "10" << QStringList{};
        QTest::newRow("no type") << "" << "A" << "-1.25" << "" << "5" << "10" << QStringList{"lensType=lens_type_required"};
        // A type outside the offered list gets the same key as no type at all, so a record stored
        // with such a type can't be saved until another is picked.
        QTest::newRow("stored type not offered") << "Single Vision" << "A" << "-1.25" << "" << "5" << "10"
                                                 << QStringList{"lensType=lens_type_required"};
        QTest::newRow("offered type with blanks") << " Toric " << "A" << "-1.25" << "+0.25" << "5" << "10" << QStringList{};
        QTest::newRow("blank brand") << "Daily" << "   " << "-1.25" << "" << "5" << "10" << QStringList{"brand=brand_required_hint"};
        QTest::newRow("SPH not from the list") << "Daily" << "A" << "-1.3" << "" << "5" << "10"
                                               << QStringList{"sph=required_field_error"};
        QTest::newRow("no SPH") << "Daily" << "A" << "" << "" << "5" << "10" << QStringList{"sph=required_field_error"};
        // A lone blank counts as empty and asks for a quantity, whereas text that is present but
        // not a whole number from 0 up gets the invalid key, as the next two rows show.
        QTest::newRow("stock empty") << "Daily" << "A" << "-1.25" << "" << " " << "10" << QStringList{"stockQuantity=enter_qty_error"};
        QTest::newRow("stock 2.5") << "Daily" << "A" << "-1.25" << "" << "2.5" << "10" << QStringList{"stockQuantity=invalid_qty_error"};
        QTest::newRow("stock -1") << "Daily" << "A" << "-1.25" << "" << "-1" << "10" << QStringList{"stockQuantity=invalid_qty_error"};
        QTest::newRow("stock 0") << "Daily" << "A" << "-1.25" << "" << "0" << "10" << QStringList{};
        QTest::newRow("price -1") << "Daily" << "A" << "-1.25" << "" << "5" << "-1" << QStringList{"price=invalid_price_error"};
        QTest::newRow("price empty") << "Daily" << "A" << "-1.25" << "" << "5" << "" << QStringList{"price=enter_price_error"};
        QTest::newRow("price text") << "Daily" << "A" << "-1.25" << "" << "5" << "ten" << QStringList{"price=invalid_price_error"};
        QTest::newRow("price 0") << "Daily" << "A" << "-1.25" << "" << "5" << "0" << QStringList{};
    }
    void checks() {
        QFETCH(QString, type);
        QFETCH(QString, brand);
        QFETCH(QString, sph);
        QFETCH(QString, cyl);
        QFETCH(QString, stock);
        QFETCH(QString, price);
        QFETCH(QStringList, failed);
        FormValues v;
        // An empty column leaves the optional unset, which stands for nothing picked, instead of
        // storing an empty string in it.
        if (!type.isEmpty()) v.lensType = type;
        v.brand = brand;
        v.sph = sph;
        v.cyl = cyl;
        v.stockQuantity = stock;
        v.price = price;
        const FieldErrors e = check(v);
        QStringList got;
        // The first entry spells out std::pair so that the element type can be deduced; the bare
        // braces after it convert to that type. The names here must match those used in the failed
        // column.
        for (const auto& [name, key] : {std::pair{"lensType", e.lensType}, {"brand", e.brand}, {"sph", e.sph}, {"cyl", e.cyl},
                                        {"stockQuantity", e.stockQuantity}, {"price", e.price}})
            if (!key.isEmpty()) got << QString::fromLatin1(name) + QLatin1Char('=') + key;
        QCOMPARE(got, failed);
        // ok() has to agree with the individual messages, so an error field that ok() overlooks
        // shows up here.
        QCOMPARE(e.ok(), failed.isEmpty());
    }

    void hiddenToricFieldsStillTravel() {
        FormValues v = minimal();
        v.lensType = QStringLiteral("Monthly");
        v.cyl = QStringLiteral(" -0.75 ");
        v.axis = QStringLiteral("90");
        // Confirms that CYL really is hidden for Monthly; otherwise the comparisons below would
        // prove nothing about hidden fields.
        QVERIFY(!v.showsCyl());
        const Json body = buildBody(v, QStringLiteral("x"), QStringLiteral("u"), std::nullopt);
        QCOMPARE(json::text(body, "cyl"), QStringLiteral("-0.75"));
        QCOMPARE(json::text(body, "axis"), QStringLiteral("90"));
        // The purchase price carries a star but no check: empty saves as 0.
        QCOMPARE(body["purchase_price"].dump(), std::string("0"));
    }

    void expiryIsLocalMidnightInUtc() {
        // Midnight on 1 March in UTC+5 is 19:00 UTC on the day before, and 2027 is no leap year,
        // hence 28 February. The next line carries the same shift across a year boundary.
        QCOMPARE(expiryText(QDate(2027, 3, 1)), QStringLiteral("2027-02-28 19:00:00"));
        QCOMPARE(expiryText(QDate(2027, 1, 1)), QStringLiteral("2026-12-31 19:00:00"));
        // The last day is 1 January ten years after the given date's year, whatever the day and
        // month: 14 December 2026 gives 2036, and 1 January 2027 gives 2037.
        QCOMPARE(expiryLastDay(QDate(2026, 12, 14)), QDate(2036, 1, 1));
        QCOMPARE(expiryLastDay(QDate(2027, 1, 1)), QDate(2037, 1, 1));
        FormValues v = minimal();
        v.expiryDate = QDate(2027, 3, 1);
        QCOMPARE(json::text(buildBody(v, "x", "u", std::nullopt), "expiry_date"), QStringLiteral("2027-02-28 19:00:00"));
    }

    // The backend answers the stored expiry with "Z": the record reads it back as the picked day.
    void prefillOfAnEditedRecord() {
        const ContactLensItemCL r = ContactLensItemCL::fromJson(Json::parse(R"({
            "id":"cl-9","user_id":"owner-1","brand":"Biofinity","barcode":"8800123","lens_type":"Toric",
            "lens_design":"Spherical","eye_side":"Left Eye","brand_segment":"Premium","sph":"-2.00","cyl":"-0.75",
            "axis":"180","add_power":null,"base_curve":null,"diameter":"14.2","color":"","material":"Silicone",
            "water_content":37.6,"oxygen_permeability":128,"quantity":12,"price":1500,"purchase_price":999.5,
            "supplier":"Optix","supplier_contact":"","visual_acuity":"6/6","internal_notes":"top shelf",
            "storage_location":"B2","coatings":["UV","Plasma"],"expiry_date":"2027-02-28T19:00:00.000Z"})"));
        const FormValues v = prefillFrom(r);
        QCOMPARE(v.expiryDate, std::optional<QDate>(QDate(2027, 3, 1)));
        QCOMPARE(v.lensType, std::optional<QString>(QStringLiteral("Toric")));
        QCOMPARE(v.lensDesign, std::optional<QString>(QStringLiteral("Spherical")));
        QCOMPARE(v.waterContent, QStringLiteral("37.6"));
        QCOMPARE(v.oxygenPermeability, QStringLiteral("128"));
        QCOMPARE(v.stockQuantity, QStringLiteral("12"));
        // Prices are prefilled with two decimals, so 1500 reads "1500.00" and 999.5 reads
        // "999.50", while water content and oxygen permeability keep only the digits they need.
        QCOMPARE(v.price, QStringLiteral("1500.00"));
        QCOMPARE(v.purchasePrice, QStringLiteral("999.50"));
        QCOMPARE(v.baseCurve, QString());
        QCOMPARE(v.coatings, QStringList({"UV", "Plasma"}));
        QVERIFY(check(v).ok());
        // Passing the record as the last argument makes this the save of an edit; the other tests
        // pass std::nullopt there.
        const Json body = buildBody(v, r.id, QStringLiteral("owner-1"), r);
        QCOMPARE(json::text(body, "id"), QStringLiteral("cl-9"));
        QCOMPARE(json::text(body, "barcode"), QStringLiteral("8800123"));
        QCOMPARE(json::text(body, "lens_design"), QStringLiteral("Spherical"));
        // A null in the record becomes empty text in the form and goes back as "", not as null.
        QCOMPARE(json::text(body, "base_curve"), QString());
        QCOMPARE(json::text(body, "add_power"), QString());
        // Together with the prefilled date above this closes the circle: 19:00 UTC reads as 1
        // March and is written as 19:00 UTC again, so repeated edits don't shift the expiry by a
        // day.
        QCOMPARE(json::text(body, "expiry_date"), QStringLiteral("2027-02-28 19:00:00"));
        QCOMPARE(body["price"].dump(), std::string("1500.0"));
        QCOMPARE(body["quantity"].dump(), std::string("12"));
    }

    void choicesAndEndpoints() {
        QCOMPARE(lensTypes().size(), 12);
        QCOMPARE(coatingOptions().size(), 14);
        // The match ignores surrounding blanks and the index counts from 0. An unknown text and an
        // unset value both give -1, as the next two lines show.
        QCOMPARE(choiceIndex(eyeSides(), QStringLiteral(" Right Eye ")), 1);
        QCOMPARE(choiceIndex(brandSegments(), QStringLiteral("Luxury")), -1);
        QCOMPARE(choiceIndex(lensTypes(), std::nullopt), -1);
        AppFixture fx;
        // The backend must be set before the URLs are built, since both begin with it. Only
        // strings are compared here, so nothing has to listen at that address.
        fx.setBackend(QStringLiteral("http://127.0.0.1:9"));
        QCOMPARE(createUrl(), QStringLiteral("http://127.0.0.1:9/api/inventory/contact-lenses"));
        // The slash and question mark in the id are percent-encoded, which keeps the id a single
        // path segment; left raw, "a/b?c" would add a segment and start a query.
        QCOMPARE(updateUrl(QStringLiteral("a/b?c")), QStringLiteral("http://127.0.0.1:9/api/inventory/contact-lenses/a%2Fb%3Fc"));
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file;
// without it the class's meta-object code would be missing at link time.
QRD_TEST_GUILESS_MAIN(TestContactLensForm)
#include "test_contact_lens_form.moc"
