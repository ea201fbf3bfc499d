// What a spreadsheet import costs the backend, tried through its route with workbooks written as
// spreadsheet programs write them (shared strings, deflated parts): a text that many cells name is
// kept once however many name it, what the rows would make of it is counted against a budget in
// proportion to the workbook's bytes before it is made, and a large honest sheet is still
// imported whole. The server's peak memory (VmHWM) is measured in the release build only
// (support/memory_bounds.h), where the server also runs within an address space of 3 GB, so that a
// server that expands the sheet fails the test instead of exhausting the machine. Another shop
// writes while each import runs.
#include "core/json.h"
#include "support/memory_bounds.h"
#include "support/raw_http.h"
#include "support/test_main.h"
#include "support/test_server.h"
#include "support/xlsx_sheet.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

const QByteArray kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

QByteArray columnName(int column) {
    QByteArray name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) name.prepend(char('A' + (c - 1) % 26));
    return name;
}

// A cell that names shared string `index`, as Excel writes it.
QByteArray sharedCell(int column, int row, int index) {
    return "<c r=\"" + columnName(column) + QByteArray::number(row) + "\" t=\"s\"><v>" + QByteArray::number(index) + "</v></c>";
}
// The same without its reference, placed after the cell before it (as some writers leave it).
QByteArray nextSharedCell(int index) { return "<c t=\"s\"><v>" + QByteArray::number(index) + "</v></c>"; }
QByteArray numberCell(int column, int row, double value) {
    return "<c r=\"" + columnName(column) + QByteArray::number(row) + "\"><v>" + QByteArray::number(value) + "</v></c>";
}

// A workbook of one sheet whose rows are `rowCount` rows written by `row` (its number from 1,
// answering its cells), with `strings` as its shared strings, its parts deflated. `unpacked`
// takes the bytes of its parts as unpacked.
QByteArray sharedStringWorkbook(const QList<QByteArray>& strings, int rowCount, const std::function<QByteArray(int)>& row,
                    qint64* unpacked = nullptr) {
    const QByteArray types =
        R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
    const QByteArray book = "<?xml version=\"1.0\"?><workbook xmlns=\"" + kNs +
                            "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                            "<sheets><sheet name=\"Stock\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const QByteArray rels =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
        R"(</Relationships>)";
    QByteArray sst = "<?xml version=\"1.0\"?><sst xmlns=\"" + kNs + "\" count=\"" + QByteArray::number(strings.size()) + "\">";
    for (const QByteArray& s : strings) sst += "<si><t>" + s + "</t></si>";
    sst += "</sst>";
    QByteArray sheet = "<?xml version=\"1.0\"?><worksheet xmlns=\"" + kNs + "\"><sheetData>";
    for (int r = 1; r <= rowCount; ++r) sheet += "<row r=\"" + QByteArray::number(r) + "\">" + row(r) + "</row>";
    sheet += "</sheetData></worksheet>";
    const QList<std::pair<QByteArray, QByteArray>> parts = {{"[Content_Types].xml", types},
                                                             {"xl/workbook.xml", book},
                                                             {"xl/_rels/workbook.xml.rels", rels},
                                                             {"xl/sharedStrings.xml", sst},
                                                             {"xl/worksheets/sheet1.xml", sheet}};
    if (unpacked) {
        *unpacked = 0;
        for (const auto& part : parts) *unpacked += part.second.size();
    }
    return deflatedZip(parts);
}

// The whole answer to a request written with "Connection: close", however long a busy machine
// takes, up to a bound that only guards against a hang.
HttpAnswer importAnswer(QTcpSocket& socket) {
    QDeadlineTimer limit(std::chrono::minutes(5));
    while (socket.state() == QAbstractSocket::ConnectedState && !limit.hasExpired()) socket.waitForReadyRead(1000);
    HttpAnswer answer;
    answer.raw = socket.readAll();
    const qsizetype headEnd = answer.raw.indexOf("\r\n\r\n");
    if (headEnd < 0) return answer;
    answer.status = answer.raw.mid(9, 3).toInt();
    answer.json = Json::parse(answer.raw.mid(headEnd + 4).toStdString(), nullptr, false);
    return answer;
}

// The server's address space, in the release build: a server that expands a sheet by the
// gigabyte fails its allocation rather than take the machine's memory.
void limitAddressSpace() {
    if (!memorybounds::kMeasured) return;
    rlimit space{3ull << 30, 3ull << 30};
    if (setrlimit(RLIMIT_AS, &space) != 0) _exit(121);
}

} // namespace

class TestImportExpansion : public QObject {
    Q_OBJECT
    TestServer server;

    HttpAnswer exchange(const QByteArray& method, const QByteArray& target, const char* shop, const Json& body = nullptr) {
        const QByteArray text = body.is_null() ? QByteArray() : json::dumpBytes(body);
        auto socket = connectAndWrite(server.port(), requestHead(method, target, server.tokenFor(QString::fromLatin1(shop)),
                                                                 "application/json", text.size()) +
                                                         text);
        return readWholeAnswer(*socket);
    }
    qint64 storedCount(const char* list, const char* shop) {
        return exchange("GET", QByteArray("/api/inventory/") + list + "?user_id=" + shop + "&limit=1", shop).json.value("total", Json(-1)).get<qint64>();
    }
    // Sends `file` as shop-a's import of `category` on a connection of its own.
    std::unique_ptr<QTcpSocket> startImport(const QByteArray& category, const QByteArray& file) {
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"stock.xlsx\"\r\n\r\n" + file + "\r\n--b--\r\n";
        auto socket = connectAndWrite(server.port(), requestHead("POST", "/api/inventory/bulk-import?category=" + category + "&user_id=shop-a",
                                                                 server.tokenFor(QStringLiteral("shop-a")),
                                                                 "multipart/form-data; boundary=b", form.size(), "Connection: close\r\n") +
                                                         form);
        while (socket->bytesToWrite() > 0)
            if (!socket->waitForBytesWritten(60000)) break;
        return socket;
    }
    // Imports `file` while another shop writes: the import's answer, the server's peak grown
    // meanwhile (KB) and the other shop's wait for its write.
    HttpAnswer importWhileAnotherShopWrites(const QByteArray& category, const QByteArray& file, qint64* grownKb) {
        [&] { QVERIFY(server.resetPeakMemory()); }();
        const qint64 before = server.peakMemoryKb();
        auto upload = startImport(category, file);
        QElapsedTimer waited;
        waited.start();
        const HttpAnswer written = exchange("POST", "/api/vendors", "shop-b", Json{{"user_id", "shop-b"}, {"name", "Vendor"}});
        qInfo("another shop's write waited %lld ms while the import ran", waited.elapsed());
        [&] { QVERIFY2(written.status == 201, written.raw.left(300).constData()); }();
        const HttpAnswer answer = importAnswer(*upload);
        *grownKb = server.peakMemoryKb() - before;
        qInfo("the peak grew by %lld KB", *grownKb);
        return answer;
    }

private slots:
    void initTestCase() {
        server.setBeforeStart(&limitAddressSpace);
        QVERIFY(server.start());
    }
    void init() { QVERIFY(server.reset()); }

    // 100,000 rows of 20 cells that all name one shared text of 1 KB or 8 KB (a deflated workbook
    // of some hundreds of KB): as filed, its header row names the same text, and the sheet is
    // refused for its header; with the template's header, the products' rows would copy the
    // text into every record, and the sheet is refused naming its budget, before any record is
    // made. Either is answered with the server's peak grown by at most twice the workbook's
    // unpacked bytes and 64 MB (expanded, the rows asked for 2 and 16 GB), nothing is stored,
    // and another shop's write is served meanwhile.
    void aTextNamedByManyCellsIsKeptOnce_data() {
        QTest::addColumn<int>("textBytes");
        QTest::addColumn<bool>("templateHeader");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("message");
        const QByteArray notHeader = "The first row of the sheet must be the template's header row";
        const QByteArray budget = "of stock records and report: an import makes at most 16.0 MB and 16 times the workbook's unpacked size";
        QTest::newRow("1 KB, as filed") << 1024 << false << 422 << notHeader;
        QTest::newRow("8 KB, as filed") << 8192 << false << 422 << notHeader;
        QTest::newRow("1 KB, template header") << 1024 << true << 413 << budget;
        QTest::newRow("8 KB, template header") << 8192 << true << 413 << budget;
    }
    void aTextNamedByManyCellsIsKeptOnce() {
        QFETCH(int, textBytes);
        QFETCH(bool, templateHeader);
        QFETCH(int, status);
        QFETCH(QByteArray, message);
        constexpr int kColumns = 20;
        const QList<QByteArray> header = {"name", "selling_price", "quantity", "brand", "description", "supplier", "supplier_contact"};
        QList<QByteArray> strings = {QByteArray(textBytes, 'x')};
        if (templateHeader) strings += header;
        qint64 unpacked = 0;
        // 2,000,000 cells, as many as a sheet may hold.
        const QByteArray file = sharedStringWorkbook(strings, 100000, [&](int r) {
            QByteArray cells;
            for (int c = 0; c < kColumns; ++c) {
                if (r == 1 && templateHeader && c < header.size()) cells += nextSharedCell(1 + c);
                else if (r > 1 && (c == 1 || c == 2) && templateHeader) cells += "<c><v>10</v></c>";
                else cells += nextSharedCell(0);
            }
            return cells;
        }, &unpacked);
        qInfo("workbook of %lld bytes, %lld unpacked", qint64(file.size()), unpacked);
        QVERIFY(file.size() < 2 * 1024 * 1024);

        qint64 grownKb = 0;
        const HttpAnswer answer = importWhileAnotherShopWrites("products", file, &grownKb);
        QVERIFY2(answer.status == status, answer.raw.left(400).constData());
        QVERIFY2(answer.raw.contains(message), answer.raw.left(400).constData());
        const qint64 boundKb = 2 * unpacked / 1024 + 64 * 1024;
        QVERIFY2(!memorybounds::kMeasured || grownKb < boundKb,
                 qPrintable(QStringLiteral("grew %1 KB, bound %2 KB").arg(grownKb).arg(boundKb)));
        QCOMPARE(storedCount("products", "shop-a"), 0);
    }

    // Fewer rows whose copies would still pass the budget: 2,000 rows naming a text of 8 KB in
    // six text columns would make some 150 MB of records from a workbook of 100 KB unpacked. The
    // budget counts what the rows copy as it is, and refuses before a record is made.
    void theBudgetIsInProportionToTheWorkbook() {
        const QList<QByteArray> strings = {QByteArray(8192, 'y'), "name", "selling_price", "quantity", "brand", "description", "supplier",
                                           "supplier_contact"};
        qint64 unpacked = 0;
        const QByteArray file = sharedStringWorkbook(strings, 2001, [&](int r) {
            QByteArray cells;
            for (int c = 0; c < 7; ++c)
                cells += r == 1 ? sharedCell(c, r, 1 + c) : c == 1 || c == 2 ? numberCell(c, r, 5) : sharedCell(c, r, 0);
            return cells;
        }, &unpacked);
        qint64 grownKb = 0;
        const HttpAnswer answer = importWhileAnotherShopWrites("products", file, &grownKb);
        QVERIFY2(answer.status == 413, answer.raw.left(400).constData());
        // 16 MB and 16 times the unpacked bytes.
        const QByteArray budget = QByteArray::number((16.0 * 1024 * 1024 + 16.0 * unpacked) / (1024 * 1024), 'f', 1);
        QVERIFY2(answer.raw.contains("The sheet's rows would make more than " + budget + " MB of stock records") &&
                     answer.raw.contains("never more than 256.0 MB"),
                 answer.raw.left(400).constData());
        QCOMPARE(storedCount("products", "shop-a"), 0);
    }

    // The largest honest sheet: 100,000 contact lenses, each with a barcode of its own and a
    // brand and a note of 200 bytes that every row names (20 MB of copies, well within the
    // budget). Every row is stored, with the shared texts whole, and the peak grows by far less
    // than the records would take held at once.
    void aLargeHonestSheetIsImportedWhole() {
        QList<QByteArray> strings = {"brand", "quantity", "price", "barcode", "internal_notes", "Biofinity",
                                     "Keep in a cool place: " + QByteArray(178, 'n')};
        const int first = int(strings.size());
        for (int i = 0; i < 100000; ++i) strings += "CL-" + QByteArray::number(100000 + i);
        const QByteArray file = sharedStringWorkbook(strings, 100001, [&](int r) {
            if (r == 1) {
                QByteArray cells;
                for (int c = 0; c < 5; ++c) cells += sharedCell(c, r, c);
                return cells;
            }
            return sharedCell(0, r, 5) + numberCell(1, r, 4) + numberCell(2, r, 1200) + sharedCell(3, r, first + r - 2) +
                   sharedCell(4, r, 6);
        });
        qint64 grownKb = 0;
        const HttpAnswer answer = importWhileAnotherShopWrites("contact_lens", file, &grownKb);
        QVERIFY2(answer.status == 200, answer.raw.left(400).constData());
        QCOMPARE(answer.json["successCount"], Json(100000));
        QCOMPARE(answer.json["failedCount"], Json(0));
        QVERIFY2(!memorybounds::kMeasured || grownKb < 384 * 1024, qPrintable(QStringLiteral("grew %1 KB").arg(grownKb)));
        QCOMPARE(storedCount("contact-lenses", "shop-a"), 100000);
        const Json last = exchange("GET", "/api/inventory/contact-lenses?user_id=shop-a&q=CL-199999", "shop-a").json;
        QVERIFY2(last.dump().find("Keep in a cool place: nnn") != std::string::npos, last.dump().substr(0, 400).c_str());
    }
};

QRD_TEST_GUILESS_MAIN(TestImportExpansion)
#include "test_import_expansion.moc"
