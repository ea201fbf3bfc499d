// The XLSX table export, read back by an independent reader (python3-openpyxl, plus the sheet's
// raw XML for what openpyxl smooths over: whether a cell exists at all, formulas).
#include "core/seams.h"
#include "platform/excel_exporter.h"
#include "support/app_fixture.h"
#include "support/test_main.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the folder dialog: it answers at once with a preset path and notes the caption of
// each call, so a test can also prove that no dialog was opened. An empty answer is the user's
// cancel.
class FakeFolderDialog : public seams::FileDialogs {
public:
    QString answer;
    QStringList captions;
    QCoro::Task<QString> pickFolder(const QString& caption) override {
        captions << caption;
        co_return answer;
    }
};

// Sheet names, every cell as [openpyxl data type, value], the raw cell references and whether
// any formula is in the sheet XML.
const char* kReadBack = R"PY(
import json, re, sys, zipfile, openpyxl
path = sys.argv[1]
wb = openpyxl.load_workbook(path)
ws = wb.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is not None:
            cells[c.coordinate] = [c.data_type, c.value]
with zipfile.ZipFile(path) as z:
    xml = z.read('xl/worksheets/sheet1.xml').decode('utf-8')
print(json.dumps({'sheets': wb.sheetnames, 'cells': cells, 'max_row': ws.max_row,
                  'refs': re.findall(r'<c r="([A-Z]+[0-9]+)"', xml), 'formula': '<f>' in xml or '<f ' in xml}))
)PY";

// Runs the script above in a separate process and parses the JSON it prints. With -c, the path
// after the script arrives as sys.argv[1].
Json readBook(const QString& path) {
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QString::fromLatin1(kReadBack), path});
    // waitForFinished() is also false when the process could not start, so a missing interpreter
    // ends here like a timeout or a Python error. The result is then a null Json, with the
    // reader's message in the test log.
    if (!py.waitForFinished(30000) || py.exitCode() != 0) {
        qWarning("reader failed: %s", py.readAllStandardError().constData());
        return nullptr;
    }
    return Json::parse(py.readAllStandardOutput().toStdString());
}

// Null means that openpyxl saw no value in the cell. The book must be one that readBook() read
// successfully, since a null book has no cells to look in.
Json cell(const Json& book, const char* ref) {
    const auto it = book["cells"].find(ref);
    return it == book["cells"].end() ? Json(nullptr) : *it;
}

// Rows are written as JSON text because the order of keys inside a row matters: it decides the
// order of the columns.
std::vector<Json> rowsOf(const char* jsonArray) {
    std::vector<Json> rows;
    for (const auto& r : Json::parse(jsonArray))
        rows.push_back(r);
    return rows;
}

} // namespace

class TestExcelExport : public QObject {
    Q_OBJECT
    std::unique_ptr<AppFixture> fx;
    // Borrowed: seams owns the dialog after init() hands it over. Each init() installs a new fake
    // and points this at it, so captions start empty in every test.
    FakeFolderDialog* dialogs = nullptr;
    std::unique_ptr<QTemporaryDir> out;

    // Blocks until the export coroutine is done, including its folder question, so the answer has
    // to be set before the call.
    ExcelExportResult run(std::vector<Json> rows, const QString& name = QStringLiteral("orders")) {
        return QCoro::waitFor(ExcelExporter::exportTableToExcel(std::move(rows), name));
    }

private slots:
    void init() {
        fx = std::make_unique<AppFixture>();
        auto d = std::make_unique<FakeFolderDialog>();
        // The pointer is taken before the move, after which d is empty.
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        out = std::make_unique<QTemporaryDir>();
        // By default the user picks the temporary folder; tests that need another choice overwrite
        // the answer.
        dialogs->answer = out->path();
    }
    void cleanup() {
        // Deletes the folder along with whatever the test exported into it.
        out.reset();
        fx.reset();
    }

    // The first row brings zeta, name and total, the second adds due and the third extra, which
    // makes columns A to E. Sorting the keys, or using only the first row's, would break this.
    void headerIsTheUnionInFirstSeenOrder() {
        const auto r = run(rowsOf(R"([
            {"zeta":"first","name":"Ali","total":12},
            {"total":3.5,"due":"2024-01-05","name":"Sara"},
            {"extra":true}
        ])"));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.filePath, out->path() + QStringLiteral("/orders.xlsx"));
        QCOMPARE(dialogs->captions, QStringList{QStringLiteral("Select Folder")});

        const Json book = readBook(r.filePath);
        QVERIFY(!book.is_null());
        QCOMPARE(book["sheets"], Json::parse(R"(["Sheet1"])"));
        QCOMPARE(cell(book, "A1"), Json::parse(R"(["s","zeta"])"));
        QCOMPARE(cell(book, "B1"), Json::parse(R"(["s","name"])"));
        QCOMPARE(cell(book, "C1"), Json::parse(R"(["s","total"])"));
        QCOMPARE(cell(book, "D1"), Json::parse(R"(["s","due"])"));
        QCOMPARE(cell(book, "E1"), Json::parse(R"(["s","extra"])"));
        // The header takes sheet row 1, so the first record is in row 2 and the third in row 4.
        QCOMPARE(cell(book, "C2"), Json::parse(R"(["n",12])"));
        QCOMPARE(cell(book, "B3"), Json::parse(R"(["s","Sara"])"));
        QCOMPARE(cell(book, "C3"), Json::parse(R"(["n",3.5])"));
        QCOMPARE(cell(book, "E4"), Json::parse(R"(["b",true])"));
        // Keys a row lacks leave no cell behind (the first row's due, the third row's name).
        const auto refs = book["refs"].get<std::vector<std::string>>();
        // Checked against the raw references because openpyxl reports a missing cell and an empty
        // one alike.
        QVERIFY(std::find(refs.begin(), refs.end(), "D2") == refs.end());
        QVERIFY(std::find(refs.begin(), refs.end(), "B4") == refs.end());
        QCOMPARE(book["max_row"].get<int>(), 4);
    }

    void cellKinds_data() {
        QTest::addColumn<QString>("value"); // JSON text of the value
        QTest::addColumn<QString>("type");  // openpyxl's data type of the cell; "" for no cell
        QTest::addColumn<QString>(
            "shown"); // the cell's value: JSON text for numbers and flags, else the text
        // Expected times are computed in local time, so the rows hold in whatever time zone the
        // tests run.
        const QString epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime)
                                  .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // The same moment as the 1714558500 seconds in the row below, in milliseconds. Its 5
        // nanoseconds are too small to show in the three decimals.
        const QString day = QDateTime::fromMSecsSinceEpoch(1714558500000LL, Qt::LocalTime)
                                .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        QTest::newRow("integer as number") << "12"
                                           << "n"
                                           << "12";
        QTest::newRow("real") << "1500.5"
                              << "n"
                              << "1500.5";
        QTest::newRow("true") << "true"
                              << "b"
                              << "true";
        QTest::newRow("false") << "false"
                               << "b"
                               << "false";
        // Null and empty text both leave the cell out altogether, instead of writing a blank one.
        QTest::newRow("null: no cell") << "null"
                                       << ""
                                       << "";
        QTest::newRow("empty text: no cell") << "\"\""
                                             << ""
                                             << "";
        QTest::newRow("text") << "\"Ahmed Khan\""
                              << "s"
                              << "Ahmed Khan";
        // A text that starts with an equals sign has to be stored as a string; as a formula, the
        // spreadsheet would evaluate a customer's text.
        QTest::newRow("formula-like text stays text") << "\"=HYPERLINK(1)\""
                                                      << "s"
                                                      << "=HYPERLINK(1)";
        QTest::newRow("unicode text") << "\"نظارة ✓\""
                                      << "s"
                                      << "نظارة ✓";
        QTest::newRow("_seconds 0") << "{\"_seconds\":0}"
                                    << "s" << epoch;
        QTest::newRow("_seconds with nanoseconds") << "{\"_seconds\":1714558500,\"_nanoseconds\":5}"
                                                   << "s" << day;
        // Only whole seconds count as a time. With 1.5 the map is written as its JSON text, like
        // any other map.
        QTest::newRow("_seconds not whole") << "{\"_seconds\":1.5}"
                                            << "s"
                                            << "{\"_seconds\":1.5}";
        QTest::newRow("list") << "[1,\"a\"]"
                              << "s"
                              << "[1,\"a\"]";
        // The keys stay in their own order, b before a.
        QTest::newRow("other map") << "{\"b\":2,\"a\":1}"
                                   << "s"
                                   << "{\"b\":2,\"a\":1}";
    }
    void cellKinds() {
        QFETCH(QString, value);
        QFETCH(QString, type);
        QFETCH(QString, shown);
        Json row = Json::object();
        // The label fills column A, so the value under test is always in B2, and the row has a
        // cell even when the value leaves none.
        row["label"] = "x";
        row["v"] = Json::parse(value.toStdString());
        const auto r = run({row});
        QVERIFY2(r.ok(), qPrintable(r.error));
        const Json book = readBook(r.filePath);
        // Checked for all kinds, before the branch for absent cells returns.
        QVERIFY(!book["formula"].get<bool>());
        const Json got = cell(book, "B2");
        if (type.isEmpty()) {
            QVERIFY(got.is_null());
            const auto refs = book["refs"].get<std::vector<std::string>>();
            QVERIFY(std::find(refs.begin(), refs.end(), "B2") == refs.end());
            return;
        }
        QCOMPARE(QString::fromStdString(got[0]), type);
        // For texts the shown column is the text itself; for numbers and flags it is JSON, so that
        // 12 is compared as a number and true as a flag.
        const Json want =
            type == QLatin1String("s") ? Json(shown.toStdString()) : Json::parse(shown.toStdString());
        QCOMPARE(got[1], want);
    }

    // A column of amounts or counts takes a text that is a decimal number as that number, and
    // leaves anything else as it is.
    void numberCells_data() {
        QTest::addColumn<QString>("value"); // JSON text
        QTest::addColumn<QString>("cell");  // JSON text of what is written
        QTest::newRow("whole text") << "\"800\"" << "800";
        // Surrounding blanks are ignored, and the trailing zero goes because the result is a
        // number: 250.5.
        QTest::newRow("text with a fraction and blanks") << "\" 250.50 \"" << "250.5";
        QTest::newRow("signed text") << "\"-100\"" << "-100";
        QTest::newRow("number") << "12.5" << "12.5";
        QTest::newRow("dash") << "\"-\"" << "\"-\"";
        QTest::newRow("empty text") << "\"\"" << "\"\"";
        QTest::newRow("words") << "\"800 rupees\"" << "\"800 rupees\"";
        // Only plain decimal notation is taken, so 1e5 stays text and does not turn into 100000.
        QTest::newRow("exponent") << "\"1e5\"" << "\"1e5\"";
        QTest::newRow("leading zeros stay a number") << "\"0800\"" << "800";
        QTest::newRow("null") << "null" << "null";
    }
    void numberCells() {
        QFETCH(QString, value);
        QFETCH(QString, cell);
        // The dumped form keeps the quotes of a text, which is what tells the number 800 from the
        // text "800".
        QCOMPARE(json::dump(ExcelExporter::numberCell(Json::parse(value.toStdString()))), cell);
    }

    // The check for rows comes before the folder question, so the user is not asked to choose a
    // place for nothing.
    void emptyTableFailsBeforeAnyDialog() {
        const auto r = run({});
        QCOMPARE(r.error, QStringLiteral("Table data is empty"));
        QVERIFY(dialogs->captions.isEmpty());
        QVERIFY(QDir(out->path()).isEmpty());
    }

    void cancelledFolderChoiceWritesNothing() {
        dialogs->answer.clear();
        const auto r = run(rowsOf(R"([{"name":"A"}])"));
        QVERIFY(r.cancelled());
        // A cancel counts as ok(), since nothing went wrong. A caller has to ask cancelled()
        // before taking ok() to mean that a file was written.
        QVERIFY(r.ok());
        QVERIFY(QDir(out->path()).isEmpty());
    }

    void replacesAnExistingFile() {
        const QString target = out->path() + QStringLiteral("/sales_export_20241205.xlsx");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The old content is not a workbook, so the export can only pass by replacing it, not by
        // opening and extending it.
        old.write("an older export");
        old.close();
        const auto r = run(rowsOf(R"([{"amount":250}])"), QStringLiteral("sales_export_20241205"));
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(cell(readBook(target), "A2"), Json::parse(R"(["n",250])"));
        // Hidden files are listed too, so a temporary file left behind under a dot name would fail
        // the test.
        QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("sales_export_20241205.xlsx")});
    }

    void failedWriteKeepsTheExistingFile() {
        const QString target = out->path() + QStringLiteral("/orders.xlsx");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older export");
        old.close();
        // A text longer than a spreadsheet cell can hold makes the writer fail midway.
        Json row = Json::object();
        // Excel holds at most 32767 characters in a cell, and 40000 is above that. The good row
        // goes first, so the failure comes after some output has been produced.
        row["note"] = std::string(40000, 'x');
        const auto r = run({Json::parse(R"({"note":"fine"})"), row});
        QVERIFY(!r.ok());
        // A failed export gives no path, so a caller cannot offer the older file as the new one.
        QVERIFY(r.filePath.isEmpty());
        QFile check(target);
        QVERIFY(check.open(QIODevice::ReadOnly));
        // The old bytes must survive untouched, which rules out writing straight into the target.
        QCOMPARE(check.readAll(), QByteArray("an older export"));
        QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("orders.xlsx")});
    }

    void folderThatCannotBeWrittenIsAnError() {
        // The answer is not empty, so this is no cancel: the chosen folder does not exist, and the
        // export has to report that with a text instead of ending quietly.
        dialogs->answer = out->path() + QStringLiteral("/no/such/folder");
        const auto r = run(rowsOf(R"([{"name":"A"}])"));
        QVERIFY(!r.ok());
        QVERIFY(!r.error.isEmpty());
    }
};

QRD_TEST_MAIN(TestExcelExport)
#include "test_excel_export.moc"
