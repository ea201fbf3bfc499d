// The sales statement on A4, read back with poppler's tools.
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/sales_statement_pdf.h"
#include "support/app_fixture.h"
#include "support/pdf_readback.h"
#include "support/test_main.h"
#include "support/test_paths.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

using namespace pdfcheck;

namespace {

Json row(const std::string& type, const Json& amount, const std::string& serial, const Json& createdAt = nullptr) {
    Json r = Json::object();
    r["name"] = "Customer " + serial;
    r["serial"] = serial;
    r["remarks"] = type == "expense" || type == "Expense" ? "Electric bill" : "";
    r["type"] = type;
    r["amount"] = amount;
    r["date"] = "2026-12-01";
    if (!createdAt.is_null()) r["created_at"] = createdAt;
    return r;
}

} // namespace

class TestSalesStatementPdf : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;
    std::unique_ptr<AppFixture> fx;

    PdfFacts write(const std::vector<Json>& rows, std::optional<QDateTime> from, std::optional<QDateTime> to,
                   const QString& name) {
        const PdfBytes pdf = QCoro::waitFor(generateBankStatementPdf(QStringLiteral("Rs"), from, rows, to));
        [&] { QVERIFY2(pdf.ok(), qPrintable(pdf.error)); }();
        const QString path = tmp.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(pdf.bytes);
        f.close();
        return readBack(path);
    }

private slots:
    void initTestCase() {
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    void init() {
        fx = std::make_unique<AppFixture>();
        auto clock = std::make_unique<FakeClock>();
        clock->current = QDateTime(QDate(2026, 12, 14), QTime(10, 0));
        seams::setClock(std::move(clock));
    }
    void cleanup() { fx.reset(); }

    void twoPagesWithTotals() {
        Preferences::instance().setString(QLatin1String(prefkeys::shopNameSnake), QStringLiteral("Vision Point"));
        std::vector<Json> rows;
        rows.push_back(row("Expense", 250.5, "EXP-1", "2026-12-02T23:30:00.000Z"));
        rows.push_back(row("prescription", " 12 ", "P-2", "not a date"));
        for (int i = 0; i < 60; ++i) rows.push_back(row("product", 1000, "S-" + std::to_string(100 + i), "2026-12-03T10:00:00.000"));
        const PdfFacts facts = write(rows, QDateTime(QDate(2026, 12, 1), QTime(0, 0)), std::nullopt, "two.pdf");
        QCOMPARE(facts.pages, 2);
        QCOMPARE(facts.size, QStringLiteral("595 x 842"));
        const QString text = readable(facts.text);
        QVERIFY2(text.contains("Page 1 of 2") && text.contains("Page 2 of 2"), qPrintable(text));
        QVERIFY(text.contains("Vision Point"));
        QVERIFY2(text.contains("Period: 01/12/2026 to 14/12/2026"), qPrintable(text));
        QVERIFY2(text.contains("Generated on 14/12/2026"), qPrintable(text));
        QVERIFY(text.contains("Rs 60,012.00"));  // inflow: 60 × 1000 + " 12 "
        QVERIFY(text.contains("Rs 250.50"));     // outflow
        QVERIFY(text.contains("Rs 59,761.50"));  // net
        QVERIFY(text.contains("02/12/2026"));    // a UTC time keeps its own day
        QVERIFY(text.contains("2026-12-01"));    // an unreadable created_at shows `date` as stored
        QVERIFY(text.contains("EXPENSE"));
        QVERIFY(text.contains("- Rs 250.50"));
        QVERIFY(text.contains("Electric bill"));
        QVERIFY(text.contains("PRESCRIPTION"));
    }

    // An advance given back is a sale of a negative amount: its line goes out ("- " and its size),
    // and the inflow is what the order's customer has paid.
    void moneyGivenBackReadsAsGoingOut() {
        const std::vector<Json> rows{row("prescription", 2000, "21"), row("prescription", 500, "21"),
                                     row("prescription", -700, "21"), row("prescription", "2700.0", "21"),
                                     row("expense", 100, "EXP-1")};
        const QString text = readable(write(rows, std::nullopt, std::nullopt, "refund.pdf").text);
        QVERIFY2(text.contains("- Rs 700.00") && !text.contains("-700"), qPrintable(text));
        QVERIFY(text.contains("+ Rs 500.00"));
        QVERIFY(text.contains("Rs 4,500.00")); // inflow
        QVERIFY(text.contains("Rs 4,400.00")); // net
    }

    void summaryBoxHasRoundedCorners() {
        const PdfBytes pdf = QCoro::waitFor(generateBankStatementPdf(QStringLiteral("Rs"), std::nullopt, {}, std::nullopt));
        QVERIFY(pdf.ok());
        const QString path = tmp.filePath(QStringLiteral("corners.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf.bytes);
        f.close();
        // 144 dpi: two pixels per point; the page margin is 64 pixels, the box's padding 24. The
        // box is found along its padding, where no text is: down a column just inside its left
        // edge, then across its top padding, then up and down its middle.
        const QImage page = renderFirstPage(path, 144);
        QVERIFY(!page.isNull());
        const QRgb grey = qRgb(0xF5, 0xF5, 0xF5);
        auto isGrey = [&](int x, int y) { return (page.pixel(x, y) & 0xFFFFFF) == (grey & 0xFFFFFF); };
        const int x0 = 64 + 10;
        int t0 = -1, b0 = -1;
        for (int y = 0, runStart = -1; y <= page.height(); ++y) {
            const bool g = y < page.height() && isGrey(x0, y);
            if (g && runStart < 0) runStart = y;
            if (!g && runStart >= 0) {
                if (y - runStart > b0 - t0) t0 = runStart, b0 = y - 1;
                runStart = -1;
            }
        }
        QVERIFY2(b0 - t0 > 40, qPrintable(QString::number(b0 - t0)));
        int left = x0, right = x0;
        while (left > 0 && isGrey(left - 1, t0 + 4)) --left;
        while (right < page.width() - 1 && isGrey(right + 1, t0 + 4)) ++right;
        QVERIFY2(right - left > 400, qPrintable(QString::number(right - left)));
        const int cx = (left + right) / 2;
        int top = t0 + 4, bottom = b0 - 4;
        while (top > 0 && isGrey(cx, top - 1)) --top;
        while (bottom < page.height() - 1 && isGrey(cx, bottom + 1)) ++bottom;
        const QRect box(QPoint(left, top), QPoint(right, bottom));
        // Grey along the edges' middles, page white in the corners.
        QCOMPARE(page.pixel(box.center().x(), box.top()) & 0xFFFFFF, grey & 0xFFFFFF);
        QCOMPARE(page.pixel(box.left(), (t0 + b0) / 2) & 0xFFFFFF, grey & 0xFFFFFF);
        for (const QPoint& corner : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()})
            QVERIFY2(qGray(page.pixel(corner)) > 0xFA, qPrintable(QColor(page.pixel(corner)).name()));
    }

    // Each column title stands over its column's cells as they stand, at the column's left, in
    // a statement whose titles are in Arabic or Urdu as in one in English (a title set at the
    // right over cells set at the left reads as another column's).
    void titlesStandOverTheirCells_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("Arabic") << QStringLiteral("ar");
        QTest::newRow("Urdu") << QStringLiteral("ur");
    }
    void titlesStandOverTheirCells() {
        QFETCH(QString, language);
        Localization::instance().setLanguage(language);
        const PdfBytes pdf = QCoro::waitFor(generateBankStatementPdf(
            QStringLiteral("Rs"), std::nullopt, {row("product", 1000, "S-100", "2026-12-03T10:00:00.000")}, std::nullopt));
        Localization::instance().setLanguage(QStringLiteral("en"));
        QVERIFY2(pdf.ok(), qPrintable(pdf.error));
        const QString path = tmp.filePath(QStringLiteral("titles.pdf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pdf.bytes);
        f.close();
        const QList<PlacedWord> words = placedWords(path);
        // The leftmost word `text` (the serial is also in the customer's name).
        const auto find = [&](const QString& text) {
            PlacedWord found;
            for (const PlacedWord& w : words)
                if (w.text == text && (found.text.isEmpty() || w.xMin < found.xMin)) found = w;
            return found;
        };
        // The first row's cells, one a column, from the left.
        const QList<PlacedWord> cells{find(QStringLiteral("03/12/2026")), find(QStringLiteral("S-100")),
                                      find(QStringLiteral("Customer")), find(QStringLiteral("PRODUCT"))};
        for (const PlacedWord& c : cells) QVERIFY2(!c.text.isEmpty(), "a cell of the first row is not on the page");
        // The titles: the words of the row above the cells.
        const double top = cells.first().yMin;
        for (int i = 0; i < cells.size(); ++i) {
            const double from = cells.at(i).xMin - 3;
            const double to = i + 1 < cells.size() ? cells.at(i + 1).xMin - 3 : 1e9;
            double titleLeft = 1e9;
            QStringList title;
            for (const PlacedWord& w : words)
                if (w.yMax < top && w.yMin > top - 30 && w.xMin >= from && w.xMin < to) {
                    titleLeft = qMin(titleLeft, w.xMin);
                    title << w.text;
                }
            QVERIFY2(!title.isEmpty(), qPrintable(QStringLiteral("no title over %1").arg(cells.at(i).text)));
            QVERIFY2(std::abs(titleLeft - cells.at(i).xMin) <= 2,
                     qPrintable(QStringLiteral("the title \"%1\" starts at %2, its cell \"%3\" at %4")
                                    .arg(title.join(QLatin1Char(' ')))
                                    .arg(titleLeft)
                                    .arg(cells.at(i).text)
                                    .arg(cells.at(i).xMin)));
        }
    }

    void openingAndDefaultName() {
        QVERIFY(!Preferences::instance().getString(QLatin1String(prefkeys::shopNameSnake)));
        const PdfFacts facts = write({}, std::nullopt, std::nullopt, "empty.pdf");
        QCOMPARE(facts.pages, 1);
        const QString text = readable(facts.text);
        QVERIFY2(text.contains("QUORVEL RIDAZU"), qPrintable(text));
        QVERIFY(text.contains("Period: Opening to 14/12/2026"));
        QVERIFY(text.contains("Page 1 of 1"));
        // The heading's name is not kept: the shop details would show it as the shop's own.
        QVERIFY(!Preferences::instance().getString(QLatin1String(prefkeys::shopNameSnake)));
    }
};

QRD_TEST_MAIN(TestSalesStatementPdf)
#include "test_sales_statement_pdf.moc"
