// What the spectacle-lens entry page computes: power lists, field checks, prefill, the saved
// record, the grid and new ids.
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "services/lens_entry.h"
#include "support/app_fixture.h"
#include "support/test_main.h"

#include <QtTest>

using namespace lensentry;

// Feeds typed form texts to the free functions of lensentry and compares the exact strings,
// records and counts that come back. The rows follow one path: option lists feed the pickers,
// picked and typed texts are checked, and the texts then become one lens or a grid of lenses.
// Texts are compared character by character, since the pickers match on text and not on numeric
// value. The id test is the one that needs app state: it installs a fixture and a fake clock,
// because ids depend on the time and on a stored preference.
class TestLensEntry : public QObject {
    Q_OBJECT

private slots:
    // Each list steps by 0.25 with both ends included, so SPH from -20 to +20 has 40 / 0.25 + 1 =
    // 161 entries, CYL from -10 to +10 has 81 and ADD from 0 to 5 has 21.
    void powerLists() {
        const QStringList sph = _generateSphOptions();
        const QStringList cyl = _generateCylOptions();
        const QStringList add = _generateAddOptions();
        QCOMPARE(sph.size(), 161);
        QCOMPARE(cyl.size(), 81);
        QCOMPARE(add.size(), 21);
        QCOMPARE(sph.first(), QStringLiteral("-20.00"));
        QCOMPARE(sph.last(), QStringLiteral("+20.00"));
        // Zero sits in the middle: 80 negative powers come before it, so its one-based position is
        // 81 of 161. For CYL it is 41 of 81.
        QCOMPARE(sph.indexOf(QStringLiteral("+0.00")) + 1, 81);
        QCOMPARE(cyl.indexOf(QStringLiteral("+0.00")) + 1, 41);
        QCOMPARE(add.first(), QStringLiteral("0.00"));
        QCOMPARE(add.last(), QStringLiteral("5.00"));
        QCOMPARE(sph.at(79), QStringLiteral("-0.25"));
        // Zero has one spelling in the signed lists, "+0.00". A second entry "-0.00" would offer
        // the same power twice and shift the positions checked above.
        QVERIFY(!sph.contains(QStringLiteral("-0.00")));
        // ADD powers carry no sign, unlike SPH and CYL, so a text formatted for one kind of list
        // does not match in the other.
        for (const QString& a : add) QVERIFY2(!a.startsWith('+') && !a.startsWith('-'), qPrintable(a));
    }

    // An option is selected only when the text equals it exactly, with two decimals and the sign
    // the list uses. "-1.5" and "1.50" therefore miss although both are readable numbers, and zero
    // is "+0.00" for SPH and CYL but "0.00" for ADD.
    void pickerMatching_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selected");
        QTest::newRow("sph -1.5") << "sph" << "-1.5" << false;
        QTest::newRow("sph 1.50") << "sph" << "1.50" << false;
        QTest::newRow("sph -1.50") << "sph" << "-1.50" << true;
        QTest::newRow("sph +1.50") << "sph" << "+1.50" << true;
        QTest::newRow("sph +0.00") << "sph" << "+0.00" << true;
        QTest::newRow("sph 0.00") << "sph" << "0.00" << false;
        QTest::newRow("cyl +0.00") << "cyl" << "+0.00" << true;
        QTest::newRow("cyl 0.00") << "cyl" << "0.00" << false;
        QTest::newRow("add 0.00") << "add" << "0.00" << true;
        QTest::newRow("add +0.00") << "add" << "+0.00" << false;
        QTest::newRow("sph empty") << "sph" << "" << false;
    }
    // The last argument of checkPowerPick says whether the picker is optional. The required check
    // must agree with selectedOption on every row, so a text that is not in the list counts as no
    // choice at all, just like an empty one.
    void pickerMatching() {
        QFETCH(QString, list);
        QFETCH(QString, text);
        QFETCH(bool, selected);
        const QStringList options = list == "sph"   ? _generateSphOptions()
                                    : list == "cyl" ? _generateCylOptions()
                                                    : _generateAddOptions();
        // selectedOption answers an index, and a negative value means no match. Index 0 is a valid
        // selection, hence >= 0.
        QCOMPARE(selectedOption(options, text) >= 0, selected);
        // A required picker blocks without a selection; an optional one never does.
        QCOMPARE(checkPowerPick(options, text, false), selected ? QString() : QStringLiteral("required_field_error"));
        QCOMPARE(checkPowerPick(options, text, true), QString());
    }

    // An empty message means the text is accepted. Limits are inclusive (axis 0 and 180, diameter
    // 40 and 90), and a text that cannot be read gets a different message from a number that is
    // out of range.
    void fieldChecks_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("axis 180") << "axis" << "180" << "";
        QTest::newRow("axis 0") << "axis" << "0" << "";
        // Axis and price may be left empty. Stock may not, and blanks alone count as empty there,
        // as they do for the brand.
        QTest::newRow("axis empty") << "axis" << "" << "";
        QTest::newRow("axis 181") << "axis" << "181" << "axis_range_error";
        QTest::newRow("axis -1") << "axis" << "-1" << "axis_range_error";
        // The axis takes whole degrees, so 12.5 is unreadable rather than out of range even though
        // it lies between 0 and 180. Stock treats 2.5 the same way, while the diameter does read
        // decimals: 39.9 fails on its range.
        QTest::newRow("axis 12.5") << "axis" << "12.5" << "invalid_input";
        QTest::newRow("diameter 40") << "diameter" << "40" << "";
        QTest::newRow("diameter 90") << "diameter" << "90" << "";
        QTest::newRow("diameter 39.9") << "diameter" << "39.9" << "diameter_range_error";
        QTest::newRow("diameter word") << "diameter" << "wide" << "invalid_input";
        QTest::newRow("price -1") << "price" << "-1" << "must_be_positive";
        QTest::newRow("price 0") << "price" << "0" << "";
        QTest::newRow("price empty") << "price" << "" << "";
        QTest::newRow("price word") << "price" << "ten" << "invalid_input";
        QTest::newRow("stock empty") << "stock" << "" << "required_field_error";
        QTest::newRow("stock blank") << "stock" << "  " << "required_field_error";
        QTest::newRow("stock 2.5") << "stock" << "2.5" << "invalid_input";
        QTest::newRow("stock -1") << "stock" << "-1" << "must_be_gte_zero";
        QTest::newRow("stock 0") << "stock" << "0" << "";
        // The grid's diameter check answers short display texts, where the checks above answer
        // message keys such as diameter_range_error.
        QTest::newRow("grid diameter word") << "grid diameter" << "abc" << "Invalid";
        QTest::newRow("grid diameter 39") << "grid diameter" << "39" << "40-90mm";
        QTest::newRow("grid diameter 91") << "grid diameter" << "91" << "40-90mm";
        QTest::newRow("grid diameter 65") << "grid diameter" << "65" << "";
        QTest::newRow("brand blank") << "brand" << "   " << "required_field_error";
        QTest::newRow("brand") << "brand" << "Zeiss" << "";
    }
    void fieldChecks() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QString got;
        if (field == "axis") got = checkAxis(text);
        else if (field == "diameter") got = checkDiameter(text);
        else if (field == "price") got = checkPrice(text);
        else if (field == "stock") got = checkStockQuantity(text);
        else if (field == "grid diameter") got = checkGridDiameter(text);
        else got = checkRequiredText(text);
        QCOMPARE(got, message);
    }

    // With no stored lens, the id and user passed in are used, sold starts at 0 and both
    // timestamps take the given time. The brand is trimmed on the way.
    void minimalNewLensBody() {
        LensFormTexts t;
        t.brand = QStringLiteral(" Zeiss ");
        t.sph = QStringLiteral("-1.25");
        t.cyl = QStringLiteral("+0.00");
        const QDateTime when(QDate(2026, 12, 14), QTime(10, 30, 0), Qt::UTC);
        const LensModel m = buildLens(t, std::nullopt, QStringLiteral("shop1"), QStringLiteral("1765708200000"), when);
        // The whole serialized text is compared, so key order matters, and so does the difference
        // between null and "". Axis, add power, diameter and prices left out become null, while
        // barcode, supplier, contact and va become empty strings.
        QCOMPARE(QString::fromStdString(m.toJson().dump()),
                 QStringLiteral(R"({"id":"1765708200000","user_id":"shop1","barcode":"","sph":"-1.25","cyl":"+0.00",)"
                                R"("axis":null,"add_power":null,"type":"Single Vision","coatings":[],"quantity":1,"sold":0,)"
                                R"("supplier":"","brand":"Zeiss","diameter":null,"price":null,"purchase_price":null,)"
                                R"("supplier_contact":"","va":"","created_at":"2026-12-14T10:30:00.000Z",)"
                                R"("updated_at":"2026-12-14T10:30:00.000Z"})"));
    }

    // Goes from stored record to form texts and back to a record, so that opening a lens and
    // saving it unchanged loses nothing checked here. The stored values are deliberately uneven:
    // powers without a sign or second decimal, whole numbers held as decimals, and a price that is
    // not a number.
    void editKeepsIdentityAndPrefills() {
        LensModel stored = LensModel::fromJson(Json::parse(
            R"({"id":"L7","user_id":"shop1","barcode":"B-1","sph":"1.5","cyl":"-0.5","axis":90.0,"add_power":2,)"
            R"("type":"Progressive","coatings":["Mirror","Custom Tint"],"quantity":4,"sold":9,"supplier":"S",)"
            R"("brand":"Hoya","diameter":65.5,"price":1500.0,"purchase_price":"abc","supplier_contact":null,)"
            R"("va":"6/6","created_at":"2025-01-02T03:04:05Z","updated_at":"2025-01-02T03:04:05Z"})"));
        const LensFormTexts t = prefillFrom(stored);
        // A stored positive power gets its sign and second decimal, "1.5" to "+1.50", because the
        // picker would not select it otherwise.
        QCOMPARE(t.sph, QStringLiteral("+1.50"));
        QCOMPARE(t.cyl, QStringLiteral("-0.5")); // a negative power stays as stored
        QCOMPARE(t.axis, QStringLiteral("90"));
        // The number 2 becomes "2.00" without a plus, the spelling used by the ADD list.
        QCOMPARE(t.add, QStringLiteral("2.00"));
        QCOMPARE(t.diameter, QStringLiteral("65.5"));
        QCOMPARE(t.sellingPrice, QStringLiteral("1500"));
        QCOMPARE(t.purchasePrice, QString()); // unreadable stored number: empty
        QCOMPARE(t.stockQuantity, QStringLiteral("4"));
        QCOMPARE(t.coatings, (QStringList{"Mirror", "Custom Tint"}));

        const QDateTime later(QDate(2026, 12, 14), QTime(11, 0, 0), Qt::UTC);
        // Given a stored lens, buildLens keeps its id, barcode, sold count and creation time, none
        // of which the form may reset. The new id passed in is ignored, and only the update time
        // moves to the time given.
        const LensModel saved = buildLens(t, stored, QStringLiteral("shop1"), QStringLiteral("unused"), later);
        QCOMPARE(saved.id, QStringLiteral("L7"));
        QCOMPARE(saved.barcode, QStringLiteral("B-1"));
        QCOMPARE(saved.sold, qint64(9));
        QCOMPARE(saved.createdAt, stored.createdAt);
        QCOMPARE(saved.updatedAt.dateTime, later);
        QCOMPARE(saved.axis, std::optional<double>(90));
        QCOMPARE(saved.diameter, std::optional<double>(65.5));
        QCOMPARE(saved.coatings, (QStringList{"Mirror", "Custom Tint"}));
    }

    // Reserved characters must not change the shape of the address. An unencoded "&" would start
    // another parameter, "/" another path segment and "?" the query, and "+" is commonly read as a
    // space in a query.
    void endpointsAreEncoded() {
        QCOMPARE(createEndpoint(QStringLiteral("a b&c")), QStringLiteral("/api/inventory/lens?user_id=a%20b%26c"));
        QCOMPARE(updateEndpoint(QStringLiteral("id/1?x"), QStringLiteral("u+1")),
                 QStringLiteral("/api/inventory/lens/id%2F1%3Fx?user_id=u%2B1"));
    }

    // The count is SPH steps times CYL steps, both ends included. For the first row that is 5
    // (-2.00 to -1.00) times 3 (-0.50 to +0.00), so 15; the whole lists give 161 * 81 = 13041. A
    // reversed or empty bound gives 0 instead of a negative count or an error.
    void bulkCount_data() {
        QTest::addColumn<QStringList>("ranges"); // start SPH, end SPH, start CYL, end CYL
        QTest::addColumn<qint64>("count");
        QTest::newRow("example") << QStringList{"-2.00", "-1.00", "-0.50", "+0.00"} << qint64(15);
        QTest::newRow("one cell") << QStringList{"+1.25", "+1.25", "-0.75", "-0.75"} << qint64(1);
        QTest::newRow("sph reversed") << QStringList{"+1.00", "-1.00", "+0.00", "+0.00"} << qint64(0);
        QTest::newRow("cyl reversed") << QStringList{"+0.00", "+0.00", "+0.25", "+0.00"} << qint64(0);
        QTest::newRow("empty start cyl") << QStringList{"-1.00", "+1.00", "", "+1.00"} << qint64(0);
        QTest::newRow("whole lists") << QStringList{"-20.00", "+20.00", "-10.00", "+10.00"} << qint64(13041);
    }
    void bulkCount() {
        QFETCH(QStringList, ranges);
        QFETCH(qint64, count);
        LensFormTexts t;
        t.startSph = ranges[0];
        t.endSph = ranges[1];
        t.startCyl = ranges[2];
        t.endCyl = ranges[3];
        QCOMPARE(_calculateBulkCount(t), count);
        PowerGrid g;
        const PowerGrid::Check check = PowerGrid::read(t, &g);
        // The count, the range check and the cells built must agree: a grid reads as Ok exactly
        // when its count is above zero. Cells are built only in that case, since a failed read
        // gives no grid to build from.
        QCOMPARE(check == PowerGrid::Check::Ok, count > 0);
        if (count > 0) QCOMPARE(qint64(buildGridCells(t, g, QStringLiteral("u"), 0, PreciseDateTime::now()).size()), count);
    }

    // The grid pointer may be null when only the verdict is wanted. With both ranges reversed, SPH
    // is reported first, and CYL shows once SPH is put right. Equal ends, +1.00 to +1.00, are a
    // valid range of one step.
    void rangeChecks() {
        LensFormTexts t;
        t.startSph = "+1.00", t.endSph = "-1.00", t.startCyl = "+0.50", t.endCyl = "+0.00";
        QCOMPARE(PowerGrid::read(t, nullptr), PowerGrid::Check::SphReversed);
        t.endSph = "+1.00";
        QCOMPARE(PowerGrid::read(t, nullptr), PowerGrid::Check::CylReversed);
        t.endCyl = "x";
        QCOMPARE(PowerGrid::read(t, nullptr), PowerGrid::Check::Unreadable);
    }

    // SPH is the outer loop and CYL the inner one, so with 3 CYL steps the cell at index 3 is the
    // first of the second SPH row: -1.75/-0.50 with id 1003. Ids run on from the base without
    // gaps.
    void gridCellsInOrder() {
        LensFormTexts t;
        t.brand = "Essilor", t.type = "Bifocal", t.add = " 2.25 ", t.stockQuantity = "3", t.sellingPrice = "900";
        t.coatings = {"Mirror"};
        t.startSph = "-2.00", t.endSph = "-1.00", t.startCyl = "-0.50", t.endCyl = "+0.00";
        PowerGrid g;
        QCOMPARE(PowerGrid::read(t, &g), PowerGrid::Check::Ok);
        const PreciseDateTime now(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        const auto cells = buildGridCells(t, g, QStringLiteral("shop1"), 1000, now);
        QCOMPARE(cells.size(), size_t(15));
        QStringList pairs;
        for (size_t n = 0; n < cells.size(); ++n) {
            const LensModel& c = cells[n];
            QCOMPARE(c.id, QString::number(1000 + qint64(n)));
            pairs << c.sph + "/" + c.cyl;
            QCOMPARE(c.createdAt, now);
            QCOMPARE(c.updatedAt, now);
            QCOMPARE(c.sold, qint64(0));
            QCOMPARE(c.barcode, QString());
            QVERIFY(!c.axis);
            const Json j = c.toJson();
            // A grid has no axis field, so it is saved as null, whereas va is saved as an empty
            // string.
            QVERIFY(j["axis"].is_null());
            QCOMPARE(j["va"], Json(""));
            // The padded text " 2.25 " is trimmed and stored as a number, not as text; the
            // quantity is a number as well.
            QCOMPARE(j["add_power"], Json(2.25));
            QCOMPARE(j["quantity"], Json(3));
            QCOMPARE(j["type"], Json("Bifocal"));
        }
        QCOMPARE(pairs.mid(0, 4), (QStringList{"-2.00/-0.50", "-2.00/-0.25", "-2.00/+0.00", "-1.75/-0.50"}));
        QCOMPARE(pairs.last(), QStringLiteral("-1.00/+0.00"));
    }

    // allocateLensIds(n) reserves n consecutive ids and answers the first. That first id is the
    // larger of the clock's milliseconds and the last issued id plus one.
    void idsNeverRepeat() {
        AppFixture fx;
        auto clock = std::make_unique<FakeClock>();
        // The pointer is taken before ownership moves to setClock, so the test can still move the
        // time afterwards.
        FakeClock* c = clock.get();
        seams::setClock(std::move(clock));
        const qint64 ms = c->current.toMSecsSinceEpoch();
        // A grid of 15, then a single lens and another grid in the same millisecond.
        QCOMPARE(allocateLensIds(15), ms);
        // The grid took ms to ms + 14, so the next free id is ms + 15. The following block of
        // three takes ms + 16 to ms + 18.
        QCOMPARE(allocateLensIds(1), ms + 15);
        QCOMPARE(allocateLensIds(3), ms + 16);
        // Once the clock has moved past every id handed out, it leads again.
        c->current = c->current.addSecs(1);
        QCOMPARE(allocateLensIds(1), ms + 1000);
        // A clock set back never brings an id back.
        c->current = c->current.addSecs(-3600);
        // The clock is now an hour behind, so the last issued id, ms + 1000, decides and the
        // answer is one more.
        QCOMPARE(allocateLensIds(1), ms + 1001);
        // The preference holds the last id handed out, not the next free one. For a block, that
        // has to be its final id, or the next call would overlap it.
        QCOMPARE(Preferences::instance().getInt(QLatin1String(prefkeys::lensLastIssuedId)), std::optional<qint64>(ms + 1001));
    }
};

QRD_TEST_GUILESS_MAIN(TestLensEntry)
#include "test_lens_entry.moc"
