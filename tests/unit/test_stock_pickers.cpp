// What the order form's lens and frame pickers compute: options, suggestions, texts, badges and
// the frame search's address.
#include "services/stock_pickers.h"
#include "support/test_main.h"

#include <QtTest>

namespace {

// Brand and type are the same for each lens, so the tests' lenses differ only in powers and stock.
// The default quantity of 10 lies above the low-stock range.
LensModel zeissLens(const QString& id, const QString& sph, const QString& cyl, qint64 quantity = 10) {
    LensModel l = LensModel::empty();
    l.id = id;
    l.brand = QStringLiteral("Zeiss");
    l.type = QStringLiteral("SV");
    l.sph = sph;
    l.cyl = cyl;
    l.quantity = quantity;
    return l;
}

// Reduces lenses to their ids, so one comparison covers both which lenses came back and in what
// order.
QStringList ids(const std::vector<LensModel>& lenses) {
    QStringList out;
    for (const auto& l : lenses) out << l.id;
    return out;
}

} // namespace

// Calls the picker functions directly on lenses and frames built in memory, with no server or
// widgets. Each model starts from empty() and sets only what its test reads.
class TestStockPickers : public QObject {
    Q_OBJECT
private slots:
    // The order column is the whole list expected back and suggested is the part of it that is
    // marked. Suggested lenses move to the front, and both groups keep their stock order.
    void suggestions_data() {
        QTest::addColumn<QString>("eyeSph");
        QTest::addColumn<QString>("eyeCyl");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("suggested");
        // Zero powers count as none given, so nothing is marked even though a and b have a
        // cylinder of 0.
        QTest::newRow("no powers: stock order") << "0.00" << "0.00" << "" << QStringList{"a", "b", "c", "d"} << QStringList{};
        // With a zero eye cylinder only the sphere decides: c is suggested beside b despite its
        // cylinder of -0.5.
        QTest::newRow("sphere only") << "-1.25" << "0.00" << "" << QStringList{"b", "c", "a", "d"} << QStringList{"b", "c"};
        // Now the cylinder must match too, which drops b. Powers compare as numbers, so the eye's
        // -0.50 meets the stored -0.5.
        QTest::newRow("sphere and cylinder") << "-1.25" << "-0.50" << "" << QStringList{"c", "a", "b", "d"} << QStringList{"c"};
        QTest::newRow("+1 matches +1.00") << "+1.00" << "" << "" << QStringList{"d", "a", "b", "c"} << QStringList{"d"};
        // The typed +1.00 finds d although its sphere is stored as 1. Being found by text does not
        // make a lens suggested.
        QTest::newRow("typed text filters") << "0.00" << "0.00" << "+1.00" << QStringList{"d"} << QStringList{};
    }
    void suggestions() {
        QFETCH(QString, eyeSph);
        QFETCH(QString, eyeCyl);
        QFETCH(QString, text);
        QFETCH(QStringList, order);
        QFETCH(QStringList, suggested);
        const std::vector<LensModel> stock{zeissLens("a", "-2.00", "0"), zeissLens("b", "-1.25", "0"), zeissLens("c", "-1.25", "-0.5"),
                                           zeissLens("d", "1", "x")};
        const auto options = lenspicker::options(stock, text, eyeSph, eyeCyl);
        QCOMPARE(ids(options), order);
        QStringList marked;
        // isSuggested is asked separately with the same powers, and its marks must agree with the
        // lenses that options put first.
        for (const auto& l : options)
            if (lenspicker::isSuggested(l, eyeSph, eyeCyl)) marked << l.id;
        QCOMPARE(marked, suggested);
    }

    void typedTextIgnoresCase() {
        LensModel l = zeissLens("a", "-1", "0");
        l.brand = QStringLiteral("ClearView");
        l.type = QStringLiteral("Single Vision");
        // Spaces around the typed text are dropped and case is ignored, so this finds "Single
        // Vision".
        QCOMPARE(lenspicker::options({l}, QStringLiteral(" sINGLE "), {}, {}).size(), size_t(1));
        // Initials are not matched: "sv" does not occur in the brand or the type.
        QCOMPARE(lenspicker::options({l}, QStringLiteral("sv"), {}, {}).size(), size_t(0));
    }

    // 4 and 5 lie on either side of the low-stock limit. Only the 0 row expects out of stock; -2
    // is expected as low.
    void badges_data() {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<int>("badge");
        QTest::newRow("4") << 4LL << int(lenspicker::Badge::Low);
        QTest::newRow("5") << 5LL << int(lenspicker::Badge::InStock);
        QTest::newRow("0") << 0LL << int(lenspicker::Badge::OutOfStock);
        QTest::newRow("-2") << -2LL << int(lenspicker::Badge::Low);
    }
    void badges() {
        QFETCH(qint64, quantity);
        QFETCH(int, badge);
        QCOMPARE(int(lenspicker::badge(zeissLens("a", "0", "0", quantity), false)), badge);
        FrameModel f = FrameModel::empty();
        f.stockQuantity = quantity;
        // The two pickers have separate badge enums, so the expected lens badge is mapped by name
        // instead of assuming that their numbers agree.
        QCOMPARE(int(framepicker::badge(f)), badge == int(lenspicker::Badge::Low)         ? int(framepicker::Badge::Low)
                                             : badge == int(lenspicker::Badge::InStock) ? int(framepicker::Badge::InStock)
                                                                                        : int(framepicker::Badge::OutOfStock));
    }

    void lensTexts() {
        LensModel l = LensModel::empty();
        l.type = QStringLiteral("Progressive");
        l.sph = QStringLiteral("-1.00");
        l.cyl = QStringLiteral("-0.50");
        l.price = 900;
        // The brand is empty, hence the leading space. The flag changes only the closing bracket
        // here: false leaves a space before it, true does not.
        QCOMPARE(lenspicker::pickedText(l, false), QStringLiteral(" Progressive (SPH: -1.00, CYL: -0.50 ) - Price: 900.0"));
        QCOMPARE(lenspicker::pickedText(l, true), QStringLiteral(" Progressive (SPH: -1.00, CYL: -0.50) - Price: 900.0"));
        l.axis = 90;
        l.price.reset();
        // The axis appears once it is set, printed as a real number, and a price without a value
        // shows as a dash.
        QCOMPARE(lenspicker::pickedText(l, true), QStringLiteral(" Progressive (SPH: -1.00, CYL: -0.50, AXIS: 90.0) - Price: -"));
        // The refill text leaves out the price and separates its parts with slashes, so the empty
        // brand still leaves the first slash.
        QCOMPARE(lenspicker::refillText(l), QStringLiteral(" / Progressive / (SPH: -1.00, CYL: -0.50, AXIS: 90.0)"));
    }

    void frameTexts() {
        FrameModel f = FrameModel::empty();
        f.brand = QStringLiteral("Acme");
        f.modelNumber = QStringLiteral("A12");
        f.color = QStringLiteral("Black");
        f.size = QStringLiteral("52");
        f.stockQuantity = 3;
        f.sellingPrice = 2500;
        QCOMPARE(framepicker::fieldText(f), QStringLiteral("Acme A12 (Black) - Price: 2500.0"));
        // The two spaces after the slash are part of the expected title.
        QCOMPARE(framepicker::rowTitle(f), QStringLiteral("Acme /  A12"));
        QCOMPARE(framepicker::rowSubtitle(f), QStringLiteral("Black | Size: 52 | Stock: 3 | Price: 2500.0"));
        f.color.clear(); // no empty brackets for a frame without a colour
        QCOMPARE(framepicker::fieldText(f), QStringLiteral("Acme A12 - Price: 2500.0"));
    }

    void firstTenFrames() {
        std::vector<FrameModel> frames(12, FrameModel::empty());
        QCOMPARE(framepicker::firstFrames(frames).size(), size_t(10));
        // Exactly ten frames must come back uncut, while the twelve above are cut to ten.
        frames.resize(10);
        QCOMPARE(framepicker::firstFrames(frames).size(), size_t(10));
    }

    void frameByBarcodeOrModel() {
        FrameModel a = FrameModel::empty(), b = FrameModel::empty();
        a.id = "a";
        a.barcode = "111";
        b.id = "b";
        b.modelNumber = "RB-3025";
        QCOMPARE(framepicker::byCode({a, b}, "RB-3025")->id, QStringLiteral("b"));
        QCOMPARE(framepicker::byCode({a, b}, "111")->id, QStringLiteral("a"));
        // A code has to match in full: RB-302 is only the beginning of b's model number and finds
        // nothing.
        QVERIFY(!framepicker::byCode({a, b}, "RB-302"));
    }

    void searchAddressIsFormEncoded() {
        // A space becomes a plus, so a typed plus must go out as %2B, and the ampersand as %26 so
        // that it does not begin a new parameter.
        QCOMPARE(framepicker::searchPath(QStringLiteral("ray ban&co+1"), QStringLiteral("shop-1")),
                 QStringLiteral("/api/inventory/frames?q=ray+ban%26co%2B1&user_id=shop-1"));
    }
};

QRD_TEST_GUILESS_MAIN(TestStockPickers)
#include "test_stock_pickers.moc"
