// Template download and bulk import against the real local backend. Spreadsheets are filled by
// independent writers: python3-openpyxl on the downloaded template, and hand-made workbooks
// (python's zipfile plus sheet XML) in the shapes Excel, LibreOffice and openpyxl write.
#include "core/credentials.h"
#include "core/localization.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "services/bulk_import_service.h"
#include "support/test_paths.h"
#include "support/test_main.h"
#include "support/ui_input.h"
#include "support/app_fixture.h"
#include "support/recording_screen.h"
#include "support/log_capture.h"
#include "support/test_server.h"
#include "ui/widgets/notice_dialog.h"
#include "ui/widgets/widget_screen_context.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stands in for the system's file dialogs. A test sets `folder` or `file` before it starts the
// service, and the coroutine answers with that value at once, so no window opens and nothing waits
// for a user.
class FakeOpenDialogs : public seams::FileDialogs {
public:
    // Returned by pickFolder() as it is; an empty string plays the part of a cancelled choice.
    QString folder;
    // The path openFiles() answers with; empty means the user chose nothing.
    QString file;
    // Both kinds of dialog append here in call order. A test that downloads a template before
    // importing therefore finds the caption of the import dialog with last(), not first().
    QStringList captions;
    QStringList filters;
    QCoro::Task<QStringList> openFiles(const QString& caption, const QString& filter,
                                       bool multiple) override {
        captions << caption;
        filters << filter;
        // An empty path must become an empty list, not a list holding one empty string, because
        // the empty list is what a cancelled dialog yields here.
        co_return file.isEmpty() ? QStringList{} : QStringList{file};
    }
    QCoro::Task<QString> pickFolder(const QString& caption) override {
        captions << caption;
        co_return folder;
    }
};

// Runs a script to its end and returns what it printed. `args` reach it as sys.argv[1] onwards. On
// failure it returns "<failed>", which is not JSON, so a caller that parses the output stops there
// instead of comparing half an answer.
QByteArray runPython(const QString& script, const QStringList& args = {}) {
    QProcess py;
    // The arguments go to the process as a list without a shell, so XML and JSON full of quotes
    // and spaces arrive unchanged. Empty strings are passed too, which the raw workbook script
    // needs: it unpacks exactly five values.
    py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    // waitForFinished() is false both when the interpreter cannot start and when 60 seconds pass.
    // The exit status is tested before the exit code because the code means nothing after a crash.
    if (!py.waitForFinished(60000) || py.exitStatus() != QProcess::NormalExit || py.exitCode() != 0) {
        qWarning("python failed: %s", py.readAllStandardError().constData());
        return QByteArray("<failed>");
    }
    return py.readAllStandardOutput();
}

// Appends rows (a JSON list of lists, null for a blank cell) below the template's header with
// openpyxl, as a person filling the template in a spreadsheet program would.
const char* kFillTemplate = R"PY(
import json, sys, datetime, openpyxl
src, dst, rows = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
wb = openpyxl.load_workbook(src)
ws = wb.worksheets[0]
for r in rows:
    ws.append([datetime.date.fromisoformat(v[5:]) if isinstance(v, str) and v.startswith('date:') else v for v in r])
wb.save(dst)
)PY";

// The header row of the first sheet, and the sheet names.
const char* kReadTemplate = R"PY(
import json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print(json.dumps({'sheets': wb.sheetnames, 'header': [c.value for c in wb.worksheets[0][1]]}))
)PY";

// A workbook made part by part: argv = path, sheet XML, shared strings XML ("" for none),
// styles XML ("" for none), workbookPr attributes.
const char* kRawWorkbook = R"PY(
import sys, zipfile
path, sheet, sst, styles, wbpr = sys.argv[1:6]
ns = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
               '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel)
    z.writestr('xl/workbook.xml', '<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><workbookPr %s/><sheets>'
               '<sheet name="Data" sheetId="1" r:id="rId7"/></sheets></workbook>' % (ns, rel, wbpr))
    rels = '<Relationship Id="rId7" Type="%s/worksheet" Target="worksheets/data.xml"/>' % rel
    if sst:
        rels += '<Relationship Id="rId8" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % rel
        z.writestr('xl/sharedStrings.xml', sst)
    if styles:
        rels += '<Relationship Id="rId9" Type="%s/styles" Target="/xl/styles.xml"/>' % rel
        z.writestr('xl/styles.xml', styles)
    z.writestr('xl/_rels/workbook.xml.rels', '<?xml version="1.0"?><Relationships '
               'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">%s</Relationships>' % rels)
    z.writestr('xl/worksheets/data.xml', sheet)
)PY";

// The same namespace as `ns` in the raw workbook script; the sheet, shared strings and styles XML
// written in the tests take it through their %1 placeholder.
const QString kSheetNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

// Malformed text throws here instead of yielding a null value.
Json parse(const QByteArray& text) {
    return Json::parse(text.toStdString());
}

// "key=<JSON of the member>", or "key=<missing>": one text to compare, whatever is wrong.
QString memberText(const Json& obj, const std::string& key) {
    // dump() keeps the JSON type visible: a number 10 gives `quantity=10`, a text gives
    // `quantity="10"`, and a floating-point price gives `price=10.0`. A comparison of these texts
    // thus catches a wrong type as well as a wrong value.
    const auto it = obj.find(key);
    return QString::fromStdString(key + "=" + (it == obj.end() ? std::string("<missing>") : it->dump()));
}

// Turns the optional fields into JSON, with null for an absent one, so that a whole failure can be
// compared with Json constants. The index stays text: row 4 is "4", not 4.
Json failureJson(const BulkImportReport::Failure& f) {
    Json j = Json::object();
    j["index"] = f.index ? Json(f.index->toStdString()) : Json(nullptr);
    j["identifier"] = f.identifier ? Json(f.identifier->toStdString()) : Json(nullptr);
    j["reason"] = f.reason ? Json(f.reason->toStdString()) : Json(nullptr);
    return j;
}

} // namespace

// Runs the service against one TestServer shared by the whole class, with fixture, folder, dialogs
// and screen rebuilt for each test. Tests start the service through importFile() or download(),
// then look at both ends: `screen` and the log for what the user and maintainer see, requests()
// and stored() for what the backend received and kept.
class TestBulkImport : public QObject {
    Q_OBJECT
    TestServer server;
    // Created first in init() and destroyed last in cleanup(), so it outlives the other objects of
    // a test.
    std::unique_ptr<AppFixture> fx;
    // Holds the templates, filled sheets and raw workbooks of one test; the directory and its
    // contents go when the pointer is reset.
    std::unique_ptr<QTemporaryDir> work;
    // Not owned: init() hands the object over to seams::setDialogs() and keeps this pointer to set
    // answers and read captions. It must not be used once other dialogs have been installed.
    FakeOpenDialogs* dialogs = nullptr;
    // Records snack bars and notices in place of a real screen. Setting `shown` to false makes it
    // act as a screen the user has left.
    std::shared_ptr<RecordingScreen> screen;

    // Sets the file that the fake dialog will give, then runs the coroutine to its end while the
    // event loop keeps network replies moving. An empty result means that the import ended without
    // a report, whether cancelled, refused or failed.
    std::optional<BulkImportReport> importFile(const QString& path, const QString& category) {
        dialogs->file = path;
        return QCoro::waitFor(BulkImportService::executeBulkImport(screen, category));
    }
    // Takes its target from `dialogs->folder`, which the caller must set beforehand; left empty,
    // the download counts as cancelled.
    void download(const QString& category) {
        QCoro::waitFor(BulkImportService::downloadTemplateSheet(screen, category));
    }

    // Downloads the real template and appends the JSON rows to a copy of it. The download leaves
    // its own traces: one caption, snack bars and a logged request. Tests that use this helper
    // therefore look at the last entries, or at requests of the import path alone.
    QString filledTemplate(const QString& category, const char* rowsJson) {
        dialogs->folder = work->path();
        download(category);
        const QString tpl = work->filePath(BulkImportService::templateFileName(category));
        const QString filled = work->filePath(category + QStringLiteral("_filled.xlsx"));
        // The result goes to a second file so that the downloaded template stays as it was. The
        // first appended row lands on sheet row 2, just below the header.
        runPython(QString::fromLatin1(kFillTemplate), {tpl, filled, QString::fromUtf8(rowsJson)});
        return filled;
    }
    // Builds a workbook straight from XML for shapes that openpyxl would not write. An empty `sst`
    // or `styles` leaves out both that part and its relationship.
    QString rawWorkbook(const QString& sheetXml, const QString& sst = {}, const QString& styles = {},
                        const QString& workbookPr = {}) {
        // The counter gives each call its own name, so a test can build several workbooks in one
        // folder without overwriting one.
        static int n = 0;
        const QString path = work->filePath(QStringLiteral("raw%1.xlsx").arg(++n));
        runPython(QString::fromLatin1(kRawWorkbook), {path, sheetXml, sst, styles, workbookPr});
        return path;
    }
    // Reads back the rows the backend holds, as the member "data" of its answer. `path` includes
    // the query, with the shop's user_id. A status other than 200 gives null, whose size is 0.
    Json stored(const char* path) {
        int status = 0;
        QNetworkAccessManager nam;
        QNetworkRequest request(QUrl(server.baseUrl() + QLatin1String(path)));
        // The token comes from the provider in force at this moment, so the caller must be signed
        // in as the shop whose rows it asks for.
        request.setRawHeader("Authorization",
                             "Bearer " +
                                 QCoro::waitFor(Credentials::instance().bearerToken()).token.toUtf8());
        QNetworkReply* reply = nam.get(request);
        QEventLoop loop;
        // The reply arrives through the event loop, so connecting after get() but before exec()
        // misses no signal.
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // This only schedules the deletion; the reply is still alive when the return statement
        // reads its body.
        reply->deleteLater();
        return status == 200 ? parse(reply->readAll())["data"] : Json(nullptr);
    }
    // Filters the server's request log by exact path. The query is logged as a member of its own,
    // so `path` must come without one. Checks of exact counts lean on init() resetting the server
    // before each test.
    Json requests(const std::string& path) {
        Json out = Json::array();
        for (const auto& r : parse(server.requestLog()))
            if (r["path"] == path) out.push_back(r);
        return out;
    }
    // Signs the owner of `shop` in: the backend answers only requests that carry its token.
    void signInAs(const std::string& shop) {
        // The test server issues the token for this uid. The token and the stored user id have to
        // name the same shop, otherwise the backend refuses the request, as the "another shop"
        // case below shows.
        const Json answer = parse(server.control("POST", QStringLiteral("token"),
                                                 QByteArray::fromStdString(Json{{"uid", shop}}.dump())));
        const QString token = QString::fromStdString(answer.value("idToken", std::string()));
        // A missing token ends the helper here, before the provider and the preference are
        // touched.
        QVERIFY(!token.isEmpty());
        // The token is captured by value because the provider is called long after this function
        // has returned.
        Credentials::instance().setIdTokenProvider(
            [token]() -> QCoro::Task<BearerToken> { co_return BearerToken{token}; });
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QString::fromStdString(shop));
    }
    // Sets up a fault from free JSON, which lets a test choose the answer's body as well as its
    // status. The result tells whether the server accepted the order, so that a test does not go
    // on with the normal answer by mistake.
    bool fault(const Json& faultBody) {
        int status = 0;
        server.control("POST", QStringLiteral("faults"), QByteArray::fromStdString(faultBody.dump()), &status);
        return status == 200;
    }

private slots:
    // Runs once, before the first init(); each init() needs the server's address.
    void initTestCase() {
        QVERIFY(server.start());
        // The messages are the English table's.
        qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
        // Expected texts are written out as literals in the tests, so the language is fixed to
        // "en" instead of following the machine.
        QVERIFY(Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en")));
    }
    // Runs before each test and each data row. The backend address is set and the server reset
    // before signInAs(), which asks that server for a token and then writes the credentials and
    // the preference.
    void init() {
        fx = std::make_unique<AppFixture>();
        fx->setBackend(server.baseUrl());
        QVERIFY(server.reset());
        auto d = std::make_unique<FakeOpenDialogs>();
        // The raw pointer is taken before the move, since `d` is null afterwards.
        dialogs = d.get();
        seams::setDialogs(std::move(d));
        work = std::make_unique<QTemporaryDir>();
        screen = std::make_shared<RecordingScreen>();
        signInAs("shop-1");
    }
    // The credentials are a singleton that outlives the test, so the provider is cleared here;
    // otherwise its token would carry over into the next test.
    void cleanup() {
        Credentials::instance().setIdTokenProvider({});
        screen.reset();
        work.reset();
        fx.reset();
    }

    // ------------------------------------------------------------ template download

    void templateDownloadSavesTheWorkbook_data() {
        // Qt Test pairs this function with the test of the same name by the `_data` suffix. The
        // listed columns are a selection: the test looks for them in the header and accepts
        // further ones.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("mandatory");
        QTest::newRow("lens") << "lens" << QStringList{"type", "sph", "quantity", "brand"};
        QTest::newRow("contact_lens") << "contact_lens" << QStringList{"brand", "quantity", "price"};
        QTest::newRow("frames") << "frames"
                                << QStringList{"brand", "model_number", "selling_price", "stock_quantity"};
        QTest::newRow("products") << "products" << QStringList{"name", "selling_price", "quantity"};
    }
    // Follows one download from the folder choice to the saved file, then checks the request and
    // the two messages shown on the way.
    void templateDownloadSavesTheWorkbook() {
        QFETCH(QString, category);
        QFETCH(QStringList, mandatory);
        dialogs->folder = work->path();
        download(category);

        // The file name is spelled out instead of being taken from templateFileName(), so that a
        // changed naming rule fails here. For frames it is "frames_official_template.xlsx".
        const QString target =
            work->path() + QLatin1Char('/') + category + QStringLiteral("_official_template.xlsx");
        // Comparing the whole list also proves that just one dialog was opened.
        QCOMPARE(dialogs->captions,
                 QStringList{QStringLiteral("Select Folder to Save Quorvel Ridadi Template")});
        QVERIFY(QFile::exists(target));
        // openpyxl reads the saved file, so damage on the way to disk shows up as a workbook that
        // will not open.
        const Json book = parse(runPython(QString::fromLatin1(kReadTemplate), {target}));
        QCOMPARE(book["sheets"].size(), size_t(2));
        for (const QString& column : mandatory) {
            const auto& header = book["header"];
            // Order does not matter here; the message names the column that was not found.
            QVERIFY2(std::find(header.begin(), header.end(), Json(column.toStdString())) != header.end(),
                     qPrintable(column));
        }
        QCOMPARE(requests("/api/inventory/templates/" + category.toStdString()).size(), size_t(1));
        // The first bar announces the download and the second reports success with the full path.
        // Their order is part of the check.
        QCOMPARE(screen->snacks.size(), 2);
        QCOMPARE(screen->snacks[0].text, QStringLiteral("📥 Downloading live formatted template file..."));
        QCOMPARE(screen->snacks[0].ms, 4000);
        QCOMPARE(screen->snacks[1].text, QStringLiteral("✅ Template saved successfully: ") + target);
        QCOMPARE(screen->snacks[1].tone, ScreenContext::Tone::Success);
        QVERIFY(screen->notices.isEmpty());
    }

    // An empty folder stands for cancel: the service must stop before it sends a request or shows
    // a message.
    void templateDownloadCancelledDoesNothing() {
        dialogs->folder.clear();
        download(QStringLiteral("frames"));
        QVERIFY(requests("/api/inventory/templates/frames").empty());
        QVERIFY(screen->snacks.isEmpty());
        QVERIFY(screen->notices.isEmpty());
    }

    // Four causes of failure with one expected outcome: the old file untouched, one notice and a
    // log entry.
    void failedDownloadKeepsTheExistingFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("server error") << "500";
        QTest::newRow("dropped connection") << "drop";
        QTest::newRow("no server") << "closed";
        QTest::newRow("unknown module") << "unknown";
    }
    void failedDownloadKeepsTheExistingFile() {
        QFETCH(QString, how);
        QString category = QStringLiteral("frames");
        if (how == QLatin1String("500")) QVERIFY(server.fault("GET", "/api/inventory/templates/frames", 500));
        if (how == QLatin1String("drop"))
            QVERIFY(server.fault("GET", "/api/inventory/templates/frames", 0, 0, true));
        // Replaces the server address for this test alone; init() sets it back for the next one.
        if (how == QLatin1String("closed"))
            fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        // The category decides both the request path and the file name, so it has to be settled
        // before `target` is computed. For "glasses" the existing file is the one named after
        // glasses.
        if (how == QLatin1String("unknown")) category = QStringLiteral("glasses");
        const QString target = work->filePath(BulkImportService::templateFileName(category));
        // An existing file with known content is placed exactly where the download would save, so
        // that an early overwrite or truncation is noticed.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("my edited template");
        old.close();

        LogCapture log;
        dialogs->folder = work->path();
        download(category);
        QFile check(target);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("my edited template"));
        // Hidden files are counted as well. A partial or temporary file left behind would make the
        // count 2 instead of 1.
        QCOMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
        QCOMPARE(screen->notices,
                 QStringList{QStringLiteral(
                     "Could not download the template. Please check if your internet is working.")});
        QVERIFY(log.containsPrefix(QStringLiteral("Template Download Error: ")));
        QCOMPARE(screen->snacks.size(), 1); // the progress bar, no success bar
    }

    // The user has left the screen before the failure arrives: no notice may appear, but the error
    // still goes to the log.
    void downloadForAClosedScreenStaysQuiet() {
        screen->shown = false;
        QVERIFY(server.fault("GET", "/api/inventory/templates/lens", 503));
        LogCapture log;
        dialogs->folder = work->path();
        download(QStringLiteral("lens"));
        QVERIFY(screen->notices.isEmpty());
        QVERIFY(log.containsPrefix(QStringLiteral("Template Download Error: ")));
    }

    // ------------------------------------------------------------ import of a filled template

    void importOfAFilledTemplate() {
        // Columns: name, brand, barcode, purchase_price, selling_price, quantity, description,
        // supplier, supplier_contact.
        const QString file = filledTemplate(QStringLiteral("products"), R"([
            ["Lens Cleaner", "Zeiss", "8964000000011", 150, 300, 24, "60 ml", "Optics Co", 3001234567],
            ["Microfibre Cloth", null, null, null, "120", "10"],
            [null, "Acme", "8964000000012", 10, 20, 5],
            ["Eye Drops", null, "8964000000013", 50, "Rs 90", 2],
            ["Case", null, "8964000000011", 10, 20, 1],
            [null, null, null, null, null, null],
            ["Chain", null, null, 5, 15, 2.5],
            ["Sunglasses", "RB", null, -5, 900, -1]
        ])");
        LogCapture log;
        const auto report = importFile(file, QStringLiteral("products"));
        QVERIFY(report);
        // Eight rows went in: two are stored, five are refused, and the blank one counts as
        // neither.
        QCOMPARE(report->successCount, 2);
        QCOMPARE(report->failedCount, 5);
        QCOMPARE(report->failures.size(), 5);

        Json failures = Json::array();
        for (const auto& f : report->failures)
            failures.push_back(failureJson(f));
        // Rows are numbered as the sheet numbers them: the header is row 1; the blank row 7 is
        // not an item.
        QCOMPARE(failures[0]["index"], Json("4"));
        // The barcode identifies a row when there is one, even if the name is present too, as for
        // "Eye Drops" below. "Chain" has no barcode, so its name is used.
        QCOMPARE(failures[0]["identifier"], Json("8964000000012"));
        QCOMPARE(failures[0]["reason"], Json("Missing mandatory value: name"));
        QCOMPARE(failures[1]["index"], Json("5"));
        QCOMPARE(failures[1]["identifier"], Json("8964000000013"));
        QVERIFY(QString::fromStdString(failures[1]["reason"])
                    .startsWith(QStringLiteral("selling_price must be a number")));
        // Row 6 repeats the barcode of row 2. The earlier row keeps it and is imported; the later
        // one is refused, with the number of the earlier row in the reason.
        QCOMPARE(failures[2]["index"], Json("6"));
        QCOMPARE(failures[2]["reason"], Json("Duplicate barcode: 8964000000011 is also on row 2"));
        QCOMPARE(failures[3]["index"], Json("8"));
        QCOMPARE(failures[3]["identifier"], Json("Chain"));
        QCOMPARE(failures[3]["reason"], Json("quantity must be a whole number (got 2.5)"));
        // Two faults in one row make one failure, with the reasons joined by "; ". The row adds 1
        // to the failed count, not 2.
        QCOMPARE(failures[4]["index"], Json("9"));
        QCOMPARE(failures[4]["reason"],
                 Json("purchase_price cannot be negative; quantity cannot be negative"));

        // Sorting by name fixes the order, so rows[0] is "Lens Cleaner" and rows[1] is "Microfibre
        // Cloth".
        const Json rows = stored("/api/inventory/products?user_id=shop-1&sortBy=name&sortDir=asc");
        QCOMPARE(rows.size(), size_t(2));
        const Json& cleaner = rows[0];
        QCOMPARE(cleaner["name"], Json("Lens Cleaner"));
        QCOMPARE(cleaner["barcode"], Json("8964000000011"));
        // The dumped text shows the stored type: the price was entered as the integer 300 and
        // comes back as 300.0, whereas the quantity stays the integer 24.
        QCOMPARE(cleaner["selling_price"].dump(), std::string("300.0"));
        QCOMPARE(cleaner["quantity"].dump(), std::string("24"));
        // Entered in the sheet as a number, the contact comes back as text with all its digits,
        // without a decimal point or an exponent.
        QCOMPARE(cleaner["supplier_contact"], Json("3001234567"));
        QCOMPARE(cleaner["name_lower"], Json("lens cleaner"));
        QCOMPARE(cleaner["user_id"], Json("shop-1"));
        QCOMPARE(rows[1]["selling_price"].dump(), std::string("120.0")); // a number typed as text
        QCOMPARE(rows[1]["quantity"].dump(), std::string("10"));

        // What reached the backend: the query keys and a multipart form (its fields: below).
        const Json posted = requests("/api/inventory/bulk-import");
        // One request carries the whole file, however many rows it has.
        QCOMPARE(posted.size(), size_t(1));
        QCOMPARE(posted[0]["method"], Json("POST"));
        QCOMPARE(posted[0]["query"], Json::parse(R"({"category":"products","user_id":"shop-1"})"));
        // rfind() with position 0 tests for a prefix. The full value cannot be compared because a
        // boundary follows the media type.
        QVERIFY(posted[0]["headers"]["Content-Type"].get<std::string>().rfind("multipart/form-data", 0) == 0);
        QVERIFY(posted[0]["headers"].value("Authorization", std::string()).rfind("Bearer ", 0) == 0);

        // last() is needed because filling the template has already opened the folder dialog.
        QCOMPARE(dialogs->captions.last(), QStringLiteral("Select Finished products Excel Spreadsheet"));
        QVERIFY(dialogs->filters.last().contains(QStringLiteral("*.xlsx")));
        QVERIFY(dialogs->filters.last().contains(QStringLiteral("*.xls")));
        QCOMPARE(screen->snacks.last().text,
                 QStringLiteral("⚡ Processing and verifying your spreadsheet rows..."));
        QCOMPARE(screen->snacks.last().ms, 4000);
        // The message goes once the import is over: it would stand over the report.
        QCOMPARE(screen->withdrawn, QStringList{screen->snacks.last().text});
        QVERIFY(screen->notices.isEmpty());
    }

    // The form itself, as a bare HTTP listener receives it: three fields, the file unchanged under
    // its own name, and the owner id encoded in the query.
    void uploadSendsTheFormFields() {
        // A user id made of characters that have a meaning in a query. Unescaped, the `&` would
        // end the value and start a parameter `x`, and the `+` could be read as a space.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop 1&x=+2"));
        // The space in the name shows that the file name is sent as it is.
        const QString path = work->filePath(QStringLiteral("my stock.xlsx"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the content holds a zero byte at which a plain C string
        // would end: 4 + 27 + 2 + 5 + 2 = 40 bytes. The line `--x--` looks like a multipart
        // boundary and has to pass through as data.
        const QByteArray content = QByteArray("PK\x03\x04 not checked by the client \r\n--x--\0\xff", 40);
        f.write(content);
        f.close();

        // A bare socket keeps the request byte for byte, so the order and encoding of the form
        // fields can be checked, not just their parsed values.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QByteArray received;
        connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            QTcpSocket* socket = listener.nextPendingConnection();
            // The request may come in several pieces, so this handler runs repeatedly, adds to
            // `received` and returns until everything is there.
            connect(socket, &QTcpSocket::readyRead, socket, [&received, socket] {
                received += socket->readAll();
                // Until the blank line has arrived, the length of the body is not known.
                const int headerEnd = received.indexOf("\r\n\r\n");
                if (headerEnd < 0) return;
                // Header names are case-insensitive, hence the lower-case search; lowering keeps
                // positions, so the index also fits the original bytes. The 15 skips
                // "content-length:", and from "Content-Length: 812" the value left after trimming
                // is 812.
                const int lengthAt = received.toLower().indexOf("content-length:");
                const int length =
                    received.mid(lengthAt + 15, received.indexOf("\r\n", lengthAt) - lengthAt - 15)
                        .trimmed()
                        .toInt();
                // The whole request is the header, 4 bytes of blank line and the body. Answering
                // earlier could end the exchange with `received` incomplete and the checks below
                // would look at a cut-off form.
                if (received.size() < headerEnd + 4 + length) return;
                const QByteArray answer = R"({"successCount":1,"failedCount":0,"failures":[]})";
                // The Content-Length tells the client where the answer ends, and the status 201
                // has to count as a success just as 200 does.
                socket->write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nConnection: "
                              "close\r\nContent-Length: " +
                              QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
                // The socket closes after the pending answer has been written, so the client still
                // gets it in full.
                socket->disconnectFromHost();
            });
        });
        // The base address ends in a slash on purpose of the check below: the request line has to
        // start with "/api", not "//api".
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1/").arg(listener.serverPort()));
        const auto report = importFile(path, QStringLiteral("contact_lens"));
        QVERIFY(report);
        QCOMPARE(report->successCount, 1);

        // In the query the space becomes %20, `&` becomes %26, `=` becomes %3D and `+` becomes
        // %2B.
        QVERIFY(received.startsWith(
            "POST /api/inventory/bulk-import?category=contact_lens&user_id=shop%201%26x%3D%2B2 "
            "HTTP/1.1\r\n"));
        QVERIFY(received.contains("\r\nAuthorization: Bearer "));
        const QByteArray body = received.mid(received.indexOf("\r\n\r\n") + 4);
        // Each search text includes the blank line and the value, so a field with extra headers or
        // an altered value is not found.
        const int categoryAt =
            body.indexOf("Content-Disposition: form-data; name=\"category\"\r\n\r\ncontact_lens\r\n");
        // Inside the form the user id stands unescaped; percent encoding belongs to the query
        // alone.
        const int userAt =
            body.indexOf("Content-Disposition: form-data; name=\"user_id\"\r\n\r\nshop 1&x=+2\r\n");
        const int fileAt =
            body.indexOf("Content-Disposition: form-data; name=\"file\"; filename=\"my stock.xlsx\"");
        // indexOf() gives -1 for a missing part. Starting from 0, the chain of comparisons proves
        // that all three fields are present and in the order category, user_id, file.
        QVERIFY(categoryAt >= 0);
        QVERIFY(userAt > categoryAt);
        QVERIFY(fileAt > userAt);
        // The content must be followed directly by the line break and dashes of the next boundary,
        // so bytes added or lost at its end are caught too.
        QVERIFY(body.indexOf("\r\n\r\n" + content + "\r\n--", fileAt) > fileAt);
    }

    void importCheckesEachModulesValues_data() {
        // Each data set has one acceptable row followed by one refused row, which is why the test
        // can expect the counts 1 and 1 throughout.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("rows");     // rows for the template, as openpyxl appends them
        QTest::addColumn<QString>("listPath"); // where the stored rows are read back
        QTest::addColumn<QString>("expect");   // members of the first stored row, as JSON
        QTest::addColumn<QString>("failure");  // the one refused row's reason, or ""
        // lens: barcode, type, sph, cyl, axis, add_power, coatings, quantity, ...
        QTest::newRow("lens powers and coatings")
            << "lens"
            << R"([["", "Single Vision", -1.25, "0.5", 90, 2, "AR, UV", 12, "Lab", "Essilor", 65, 1500],
                            ["", "Single Vision", "plano", 0, null, null, null, 1]])"
            << "/api/inventory/lens?user_id=shop-1"
            << R"({"sph":"-1.25","cyl":"+0.50","axis":90.0,"add_power":2.0,"type":"Single Vision",
                  "coatings":["AR","UV"],"quantity":12,"sold":0,"brand":"Essilor","price":1500.0,"purchase_price":null})"
            << "Missing mandatory value: brand; sph must be a number such as -1.25 or +0.50 (got \"plano\")";
        // contact_lens: barcode, brand, lens_type, ..., quantity (12th), price, ..., expiry_date (19th)
        QTest::newRow("contact lens expiry date")
            << "contact_lens"
            << R"([["CL1", "Acuvue", "Monthly", null, null, -2.5, null, null, 8.6, 14.2, null, 6, 2500,
                    null, null, null, null, null, "date:2026-06-30"],
                   ["CL2", "Acuvue", null, null, null, null, null, null, null, null, null, 3, 100,
                    null, null, null, null, null, "31/02/2026"]])"
            << "/api/inventory/contact-lenses?user_id=shop-1"
            << R"({"barcode":"CL1","lens_type":"Monthly","sph":"-2.50","base_curve":"8.6","diameter":"14.2",
                  "quantity":6,"price":2500.0,"expiry_date":"2026-06-30T00:00:00.000","water_content":0.0})"
            << "expiry_date must be a date such as 2025-06-30 (got \"31/02/2026\")";
        // frames: barcode, brand, model_number, color, size, frame_type, shape, gender,
        // purchase_price, selling_price, stock_quantity
        QTest::newRow("frames")
            << "frames"
            << R"([["F-1", "Ray-Ban", "RB5154", "Black", 52, "Full Rim", null, "Unisex", 4000, 8500, 3],
                   ["F-2", "Ray-Ban", null, null, null, null, null, null, null, 8500, null]])"
            << "/api/inventory/frames?user_id=shop-1"
            << R"({"brand":"Ray-Ban","model_number":"RB5154","size":"52","selling_price":8500.0,"stock_quantity":3,
                  "total_sold":0,"total_revenue":0.0})"
            << "Missing mandatory value: model_number, stock_quantity";
    }
    // Values typed into a sheet come back in the form the module stores. In the lens row, -1.25
    // becomes "-1.25", the text "0.5" becomes "+0.50" and "AR, UV" becomes a list of two. The
    // contact lens date gains a time of midnight, and 31/02/2026 is refused because February has
    // no such day.
    void importCheckesEachModulesValues() {
        QFETCH(QString, category);
        QFETCH(QString, rows);
        QFETCH(QString, listPath);
        QFETCH(QString, expect);
        QFETCH(QString, failure);
        // The temporary UTF-8 buffer lives until the end of this full statement, so the pointer is
        // valid for as long as filledTemplate() needs it.
        const auto report = importFile(filledTemplate(category, rows.toUtf8().constData()), category);
        QVERIFY(report);
        QCOMPARE(report->successCount, 1);
        QCOMPARE(report->failedCount, 1);
        // value(0) gives an empty failure when the list is empty, so the comparison fails with a
        // readable text instead of an index assertion.
        QCOMPARE(report->failures.value(0).reason.value_or(QString()), failure);
        // The header is row 1 and the accepted row is row 2, so the refused one is row 3.
        QCOMPARE(report->failures.value(0).index.value_or(QString()), QStringLiteral("3"));
        const Json list = stored(listPath.toUtf8().constData());
        QCOMPARE(list.size(), size_t(1));
        // Kept in a named variable because items() refers to it during the loop; a temporary would
        // be gone too early.
        const Json want = Json::parse(expect.toStdString());
        // Compares just the members listed in `expect`; other members of the stored row may hold
        // anything.
        for (const auto& [key, value] : want.items())
            QCOMPARE(memberText(list[0], key), QString::fromStdString(key + "=" + value.dump()));
    }

    // Importing the same file twice turns its own first import into existing stock. This is a
    // different check from the duplicate within one sheet, and its reason is worded differently.
    void barcodesAlreadyInStockAreRefused() {
        const QString file =
            filledTemplate(QStringLiteral("products"), R"([["Cloth", null, "555", null, 10, 1]])");
        QVERIFY(importFile(file, QStringLiteral("products")));
        const auto again = importFile(file, QStringLiteral("products"));
        QVERIFY(again);
        QCOMPARE(again->successCount, 0);
        QCOMPARE(again->failures.value(0).reason.value_or(QString()),
                 QStringLiteral("Duplicate barcode: 555 is already in stock"));
        // Another shop has its own stock.
        signInAs("shop-2");
        // The token and user id now belong to shop-2, so the barcode 555 that shop-1 holds is free
        // again: uniqueness applies per shop.
        QCOMPARE(importFile(file, QStringLiteral("products"))->successCount, 1);
    }

    // ------------------------------------------------------------ workbooks of other writers

    void readsWorkbooksOfEveryWriter_data() {
        // Each row brings the XML parts of a workbook and the outcome expected from it. The three
        // cases cover cells placed by reference, cells without references and dates known by
        // style.
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("sst");
        QTest::addColumn<QString>("styles");
        QTest::addColumn<QString>("workbookPr");
        QTest::addColumn<QString>("expect"); // {successCount, failures: [[index, reason]], first: {members}}
        // %1 is the namespace and %2 the rows. Both are filled by one arg() call with two values,
        // which replaces in a single pass, so a percent sign inside the rows would not be taken
        // for a placeholder.
        const QString ws = QStringLiteral(R"(<worksheet xmlns="%1"><sheetData>%2</sheetData></worksheet>)");

        // openpyxl: inline strings, sparse rows and cells placed by r, a boolean in a text column.
        QTest::newRow("inline strings, sparse cells")
            << "products"
            << ws.arg(
                   kSheetNs,
                   QStringLiteral(
                       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c><c r="E1" t="inlineStr"><is><t>selling_price</t></is></c>)"
                       R"(<c r="F1" t="inlineStr"><is><t>quantity</t></is></c><c r="G1" t="inlineStr"><is><t>description</t></is></c></row>)"
                       R"(<row r="4"><c r="F4" t="n"><v>7</v></c><c r="A4" t="inlineStr"><is><t xml:space="preserve"> Drops </t></is></c>)"
                       R"(<c r="E4"><v>99.5</v></c><c r="G4" t="b"><v>1</v></c></row>)"
                       R"(<row r="9"><c r="A9" t="inlineStr"><is><t>Case</t></is></c><c r="F9"><v>1</v></c></row>)"))
            << ""
            << ""
            << ""
            << R"({"successCount":1,"failures":[[9,"Missing mandatory value: selling_price"]],
                  "first":{"name":"Drops","selling_price":99.5,"quantity":7,"description":"TRUE"}})";

        // Excel / LibreOffice: shared strings with rich-text runs, phonetic hints and escapes,
        // prefixed elements, rows and cells without r, a formula's text result, an error cell.
        QTest::newRow("shared strings, prefixes, no r")
            << "products"
            << QStringLiteral(
                   R"(<x:worksheet xmlns:x="%1"><x:sheetData>)"
                   R"(<x:row><x:c t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c><x:c t="s"><x:v>2</x:v></x:c>)"
                   R"(<x:c t="s"><x:v>3</x:v></x:c></x:row>)"
                   R"(<x:row><x:c t="s"><x:v>4</x:v></x:c><x:c t="str"><x:f>A2</x:f><x:v>Zeiss</x:v></x:c>)"
                   R"(<x:c><x:v>450</x:v></x:c><x:c><x:v>3</x:v></x:c></x:row>)"
                   R"(<x:row><x:c t="s"><x:v>5</x:v></x:c><x:c/><x:c t="e"><x:v>#N/A</x:v></x:c><x:c><x:v>1</x:v></x:c></x:row>)"
                   R"(</x:sheetData></x:worksheet>)")
                   .arg(kSheetNs)
            << QStringLiteral(
                   R"(<sst xmlns="%1" count="6" uniqueCount="6"><si><t>Name</t></si><si><t>Brand</t></si>)"
                   R"(<si><r><rPr><b/></rPr><t>Selling</t></r><r><t xml:space="preserve"> Price *</t></r></si>)"
                   R"(<si><t>Quantity</t><rPh sb="0" eb="1"><t>QQ</t></rPh></si>)"
                   R"(<si><t>Cloth_x000D_</t></si><si><t>Strap</t></si></sst>)")
                   .arg(kSheetNs)
            << ""
            << ""
            << R"({"successCount":1,"failures":[[3,"selling_price holds the error value #N/A"]],
                  "first":{"name":"Cloth","brand":"Zeiss","selling_price":450.0,"quantity":3}})";

        // A date cell by its style (built-in and custom formats), in the 1904 date system.
        const QString styles =
            QStringLiteral(
                R"(<styleSheet xmlns="%1"><numFmts count="1"><numFmt numFmtId="164" formatCode="dd\-mmm\-yyyy;@"/></numFmts>)"
                R"(<cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/></cellXfs></styleSheet>)")
                .arg(kSheetNs);
        // Style index 1 leads to the built-in date format 14, and index 2 to the custom format
        // 164. Day 0 is 1904-01-01, so 44741 is 2026-06-30 and 44742 is the day after; without
        // date1904 the first would read as 2022-06-29. The expiry column stores a date with time,
        // the notes column plain text.
        QTest::newRow("date styles, 1904 system")
            << "contact_lens"
            << ws.arg(
                   kSheetNs,
                   QStringLiteral(
                       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>brand</t></is></c><c r="B1" t="inlineStr"><is><t>quantity</t></is></c>)"
                       R"(<c r="C1" t="inlineStr"><is><t>price</t></is></c><c r="D1" t="inlineStr"><is><t>expiry_date</t></is></c>)"
                       R"(<c r="E1" t="inlineStr"><is><t>internal_notes</t></is></c></row>)"
                       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>Biofinity</t></is></c><c r="B2"><v>4</v></c><c r="C2"><v>1200</v></c>)"
                       R"(<c r="D2" s="1"><v>44741</v></c><c r="E2" s="2"><v>44742</v></c></row>)"))
            << "" << styles << R"(date1904="1")"
            << R"({"successCount":1,"failures":[],
                  "first":{"brand":"Biofinity","expiry_date":"2026-06-30T00:00:00.000","internal_notes":"2026-07-01"}})";
    }
    // The reader has to undo what each writer adds. The runs "Selling" and " Price *" join into a
    // header that matches selling_price, the phonetic "QQ" is left out of "Quantity",
    // "Cloth_x000D_" becomes "Cloth" and " Drops " loses its spaces.
    void readsWorkbooksOfEveryWriter() {
        QFETCH(QString, category);
        QFETCH(QString, sheet);
        QFETCH(QString, sst);
        QFETCH(QString, styles);
        QFETCH(QString, workbookPr);
        QFETCH(QString, expect);
        const Json want = Json::parse(expect.toStdString());
        const auto report = importFile(rawWorkbook(sheet, sst, styles, workbookPr), category);
        // When no report comes back, the notices shown to the user are printed, as they carry the
        // reason for the refusal.
        QVERIFY2(report, qPrintable(screen->notices.join(QLatin1Char('|'))));
        QCOMPARE(report->successCount, want["successCount"].get<qint64>());
        // Has to come before the loop, which uses the same index for both lists and would
        // otherwise read past the expected ones.
        QCOMPARE(report->failures.size(), int(want["failures"].size()));
        for (int i = 0; i < report->failures.size(); ++i) {
            // A row's own number wins over its position: the sheet with rows 1, 4 and 9 reports 9,
            // although that is its third row. Where rows have no number, they are counted, so the
            // third is 3.
            QCOMPARE(report->failures[i].index.value_or(QString()),
                     QString::number(want["failures"][i][0].get<int>()));
            QCOMPARE(report->failures[i].reason.value_or(QString()),
                     QString::fromStdString(want["failures"][i][1]));
        }
        // The table uses two categories, so whatever is not products reads the contact lens list.
        // A new category in the table needs its own path here.
        const char* path = category == QLatin1String("products")
                               ? "/api/inventory/products?user_id=shop-1"
                               : "/api/inventory/contact-lenses?user_id=shop-1";
        const Json list = stored(path);
        QCOMPARE(list.size(), size_t(want["successCount"].get<int>()));
        // Uses list[0], so each data set must import at least one row.
        for (const auto& [key, value] : want["first"].items())
            QCOMPARE(memberText(list[0], key), QString::fromStdString(key + "=" + value.dump()));
    }

    // ------------------------------------------------------------ refused files and answers

    void refusedFilesShowTheServersMessage_data() {
        // `kind` tells the test how to build the file, and `messageStart` is the beginning of the
        // message that the server returns for it.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("xls") << "xls"
                             << "Excel 97-2003 (.xls) files cannot be imported.";
        QTest::newRow("not a spreadsheet") << "text"
                                           << "The file is not a readable .xlsx spreadsheet";
        QTest::newRow("zip without workbook") << "zip"
                                              << "The file is not a readable .xlsx spreadsheet";
        QTest::newRow("mandatory column missing")
            << "columns"
            << "The sheet is missing the mandatory columns: selling_price.";
        QTest::newRow("header only") << "empty"
                                     << "The sheet has no rows to import below its header row.";
    }
    // Builds the file for `kind`, imports it and expects a notice made of the server's message
    // followed by the tips, with nothing stored.
    void refusedFilesShowTheServersMessage() {
        QFETCH(QString, kind);
        QFETCH(QString, messageStart);
        QString path = work->filePath(QStringLiteral("upload.xlsx"));
        // These three kinds are no workbooks at all; the kinds in the other branch are readable
        // workbooks with unsuitable rows.
        if (kind == QLatin1String("xls") || kind == QLatin1String("text") || kind == QLatin1String("zip")) {
            // The "text" case saves this plain text under the name upload.xlsx, so the extension
            // promises something the content does not keep.
            QByteArray bytes = "name,price\nCloth,10\n";
            if (kind == QLatin1String("xls")) {
                // Here both name and content change: 8 leading bytes and 504 zeros make a file of
                // 512 bytes with the extension .xls.
                path = work->filePath(QStringLiteral("old.xls"));
                bytes = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(504, '\0');
            }
            // A proper zip archive that holds nothing but a.txt, so opening the archive works and
            // the missing workbook is what causes the refusal. Python writes the file itself, and
            // `bytes` is not used.
            if (kind == QLatin1String("zip")) {
                runPython(
                    QStringLiteral(
                        "import sys, zipfile\nzipfile.ZipFile(sys.argv[1], 'w').writestr('a.txt', 'x')"),
                    {path});
            } else {
                // The file object ends with this block, which closes and flushes it before the
                // import reads the path.
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(bytes);
            }
        } else {
            // Each sheet has a single defect. "columns" has a data row but no selling_price in the
            // header; "empty" has all the mandatory columns but no row below them.
            const QString rows =
                kind == QLatin1String("columns")
                    ? QStringLiteral(
                          R"(<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c><c r="B1" t="inlineStr"><is><t>quantity</t></is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>X</t></is></c><c r="B2"><v>1</v></c></row>)")
                    : QStringLiteral(
                          R"(<row r="1"><c r="A1" t="inlineStr"><is><t>name</t></is></c><c r="B1" t="inlineStr"><is><t>selling_price</t></is></c><c r="C1" t="inlineStr"><is><t>quantity</t></is></c></row>)");
            path =
                rawWorkbook(QStringLiteral(R"(<worksheet xmlns="%1"><sheetData>%2</sheetData></worksheet>)")
                                .arg(kSheetNs, rows));
        }
        LogCapture log;
        QVERIFY(!importFile(path, QStringLiteral("products")));
        QCOMPARE(screen->notices.size(), 1);
        // The beginning and the end are checked separately because the server's message may go on
        // after the expected start.
        QVERIFY2(screen->notices[0].startsWith(messageStart), qPrintable(screen->notices[0]));
        QVERIFY(screen->notices[0].endsWith(BulkImportService::kTips));
        QVERIFY(log.containsPrefix(QStringLiteral("❌ ")));
        QVERIFY(stored("/api/inventory/products?user_id=shop-1").empty());
    }

    // The cases fall into three groups: refusals, whose message is shown with the tips; accepted
    // reports; and answers with a success status but no usable report, which show a general error
    // without tips. A message that is not text is shown as its JSON.
    void answersOfTheServer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");  // fault body (JSON), "" for the server's own
        QTest::addColumn<bool>("returned"); // a report comes back
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("logStart");
        const QString tips = BulkImportService::kTips;
        QTest::newRow("422 with message") << 422 << R"({"message":"Row 4: price is not a number"})" << false
                                          << QStringLiteral("Row 4: price is not a number") + tips << "❌ ";
        QTest::newRow("500 without message") << 500 << R"({"error":"boom"})" << false
                                             << QStringLiteral("Validation Check Failed.") + tips << "❌ ";
        QTest::newRow("400 message not text")
            << 400 << R"({"message":{"row":3}})" << false << QStringLiteral(R"({"row":3})") + tips << "❌ ";
        QTest::newRow("201 like 200")
            << 201 << R"({"successCount":5,"failedCount":1,"failures":[{"reason":"x"}]})" << true << ""
            << "";
        QTest::newRow("200 but not an object")
            << 200 << R"([1,2])" << false << QStringLiteral("An unexpected file processing error occurred.")
            << "❌ General Error: Server rejected payload format.";
        QTest::newRow("204 unexpected")
            << 204 << "" << false << QStringLiteral("An unexpected file processing error occurred.")
            << "❌ General Error: Server rejected payload format.";
    }
    // A fault replaces the server's answer to the upload, so the workbook's content plays no part
    // and an empty sheet will do.
    void answersOfTheServer() {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, returned);
        QFETCH(QString, notice);
        QFETCH(QString, logStart);
        // A list of pairs that begin with a text becomes a JSON object. "body" is added below when
        // the case has one, because parsing an empty text would throw.
        Json faultBody = {{"method", "POST"}, {"path", "/api/inventory/bulk-import"}, {"status", status}};
        if (!body.isEmpty()) faultBody["body"] = Json::parse(body.toStdString());
        QVERIFY(fault(faultBody));
        const QString file =
            rawWorkbook(QStringLiteral(R"(<worksheet xmlns="%1"><sheetData/></worksheet>)").arg(kSheetNs));
        LogCapture log;
        const auto report = importFile(file, QStringLiteral("products"));
        QCOMPARE(bool(report), returned);
        if (returned) {
            QCOMPARE(report->successCount, 5);
            QCOMPARE(report->failedCount, 1);
            // The failure in this answer has a reason but no index, and the index must stay absent
            // instead of becoming an empty text.
            QVERIFY(!report->failures[0].index);
            // `raw` keeps the answer as it came, next to the fields read from it.
            QCOMPARE(report->raw, Json::parse(body.toStdString()));
            QVERIFY(screen->notices.isEmpty());
        } else {
            QCOMPARE(screen->notices, QStringList{notice});
            QVERIFY(log.containsPrefix(logStart));
        }
        // Holds for the failing cases too: an upload that is refused is not sent a second time.
        QCOMPARE(requests("/api/inventory/bulk-import").size(), size_t(1));
    }

    void refusedCredentialsShowTheServersMessage_data() {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("message");
        QTest::newRow("signed out") << false << "Sign-in required";
        QTest::newRow("another shop") << true << "This account does not belong to that shop";
    }
    // The template is fetched while shop-1 is still properly signed in, so the changed credentials
    // affect the import alone.
    void refusedCredentialsShowTheServersMessage() {
        QFETCH(bool, signedIn);
        QFETCH(QString, message);
        const QString file =
            filledTemplate(QStringLiteral("products"), R"([["Cloth", null, null, null, 10, 1]])");
        if (!signedIn) Credentials::instance().setIdTokenProvider({});
        // In the "another shop" case the token still belongs to shop-1 while the request names
        // shop-9. In the "signed out" case there is no token provider at all.
        Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-9"));
        QVERIFY(!importFile(file, QStringLiteral("products")));
        QCOMPARE(screen->notices.last(), message + BulkImportService::kTips);
        // Reading the rows of shop-9 needs its own token; the list must be empty because the
        // import was refused.
        signInAs("shop-9");
        QVERIFY(stored("/api/inventory/products?user_id=shop-9").empty());
    }

    // With no server there is no message to show, so the fixed validation text takes its place,
    // followed by the tips.
    void noAnswerShowsTheValidationNotice() {
        fx->setBackend(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
        const QString file =
            rawWorkbook(QStringLiteral(R"(<worksheet xmlns="%1"><sheetData/></worksheet>)").arg(kSheetNs));
        LogCapture log;
        QVERIFY(!importFile(file, QStringLiteral("lens")));
        QCOMPARE(screen->notices,
                 QStringList{BulkImportService::kValidationFailed + BulkImportService::kTips});
        QVERIFY(log.containsPrefix(QStringLiteral("❌ ")));
        // A failed connection is logged as a refused upload, not as a general error; the two
        // prefixes tell these paths apart.
        QVERIFY(!log.containsPrefix(QStringLiteral("❌ General Error")));
    }

    // The token provider is still installed, so the missing user id alone has to stop the import.
    void withoutUserIdNothingIsSent() {
        Preferences::instance().remove(QLatin1String(prefkeys::userId));
        const QString file =
            rawWorkbook(QStringLiteral(R"(<worksheet xmlns="%1"><sheetData/></worksheet>)").arg(kSheetNs));
        LogCapture log;
        QVERIFY(!importFile(file, QStringLiteral("frames")));
        QCOMPARE(screen->notices,
                 QStringList{QStringLiteral("An unexpected file processing error occurred.")});
        QVERIFY(log.contains(QStringLiteral("❌ General Error: User session expired. Please re-login.")));
        QVERIFY(requests("/api/inventory/bulk-import").empty());
        // The user id is checked before the progress message appears, hence no snack bar at all.
        QVERIFY(screen->snacks.isEmpty());
    }

    // The caption shows that the dialog did open; an empty answer then ends the import without a
    // request or a message.
    void cancelledFileChoiceDoesNothing() {
        QVERIFY(!importFile(QString(), QStringLiteral("lens")));
        QCOMPARE(dialogs->captions, QStringList{QStringLiteral("Select Finished lens Excel Spreadsheet")});
        QVERIFY(requests("/api/inventory/bulk-import").empty());
        QVERIFY(screen->snacks.isEmpty());
        QVERIFY(screen->notices.isEmpty());
    }

    // The upload fails after the user has left: the failure is logged, and no notice is shown.
    void closedScreenGetsNoNotice() {
        screen->shown = false;
        QVERIFY(server.fault("POST", "/api/inventory/bulk-import", 500));
        const QString file =
            rawWorkbook(QStringLiteral(R"(<worksheet xmlns="%1"><sheetData/></worksheet>)").arg(kSheetNs));
        LogCapture log;
        QVERIFY(!importFile(file, QStringLiteral("products")));
        QVERIFY(screen->notices.isEmpty());
        QVERIFY(log.containsPrefix(QStringLiteral("❌ ")));
    }

    // Reads reports without a server. Missing counts become 0, the text "12" becomes 12 and 3.0
    // becomes 3, while a numeric index 7 becomes the text "7". An empty failure object still
    // counts as a failure, with its fields absent.
    void reportIsReadLeniently() {
        const auto empty = BulkImportReport::fromJson(Json::object());
        QCOMPARE(empty.successCount, 0);
        QCOMPARE(empty.failedCount, 0);
        QVERIFY(empty.failures.isEmpty());
        const auto odd = BulkImportReport::fromJson(Json::parse(
            R"({"successCount":"12","failedCount":3.0,"failures":[{"index":7,"identifier":99},{}]})"));
        QCOMPARE(odd.successCount, 12);
        QCOMPARE(odd.failedCount, 3);
        QCOMPARE(odd.failures.size(), 2);
        QCOMPARE(odd.failures[0].index.value_or(QString()), QStringLiteral("7"));
        QCOMPARE(odd.failures[0].identifier.value_or(QString()), QStringLiteral("99"));
        QVERIFY(!odd.failures[0].reason);
        QVERIFY(!odd.failures[1].index);
    }

    // ------------------------------------------------------------ the widget side

    void widgetScreenShowsNoticeAndSnackBar() {
        // The window is created without a parent and deleted at the end of the test, together with
        // the children that are left.
        auto* window = new QWidget;
        window->resize(800, 600);
        auto* screenWidget = new QWidget(window);
        window->show();
        // Visibility checks and mouse clicks need a window that is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The real screen context, bound to a widget inside the window instead of to the window
        // itself, so that the widget can later go alone.
        const ScreenContextPtr context = WidgetScreenContext::of(screenWidget);
        QVERIFY(context->isShown());

        context->showSnackBar(QStringLiteral("⚡ Processing"), 4000);
        // Looked up by object name under the whole window, so the test does not depend on which
        // widget the bar is attached to.
        auto* bar = window->findChild<QLabel*>(QStringLiteral("snackBar"));
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("⚡ Processing"));

        // Calls the step that shows a notice directly, so the dialog can be checked without
        // running an import.
        BulkImportService::_showFriendlyError(context, QStringLiteral("Something failed"));
        auto* notice = window->findChild<NoticeDialog*>();
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->windowTitle(), QStringLiteral("Notice"));
        QCOMPARE(notice->findChild<QLabel*>(QStringLiteral("noticeTitle"))->text(), QStringLiteral("Notice"));
        QCOMPARE(notice->message(), QStringLiteral("Something failed"));
        auto* dismiss = notice->findChild<QPushButton*>(QStringLiteral("noticeDismiss"));
        QCOMPARE(dismiss->text(), QStringLiteral("Dismiss"));
        // The guard turns null when the dialog is destroyed, which proves that it is gone and not
        // just hidden. The check below waits, since the deletion may need a turn of the event
        // loop.
        QPointer<NoticeDialog> guard(notice);
        QTest::mouseClick(dismiss, Qt::LeftButton);
        QTRY_VERIFY(guard.isNull());

        // A click outside the notice closes it too.
        BulkImportService::_showFriendlyError(context, QStringLiteral("Again"));
        // This lookup relies on the first notice having been destroyed by now; otherwise
        // findChild() could return that one.
        QPointer<NoticeDialog> second(window->findChild<NoticeDialog*>());
        QVERIFY(second);
        // The point lies in the corner of the 800 by 600 window, away from the notice.
        QVERIFY(uiinput::click(window, QPoint(5, 5))); // the dimmed window beside the notice
        QTRY_VERIFY(second.isNull());

        // The context outlives its widget and must then report that it is not shown. This is what
        // lets a late answer reach a closed screen without touching a deleted widget.
        delete screenWidget;
        QVERIFY(!context->isShown());
        delete window;
    }
};

// The .moc include that follows must stay below the class: Q_OBJECT is used in a .cpp file here,
// and the generated code needs the full class definition.
QRD_TEST_MAIN(TestBulkImport)
#include "test_bulk_import.moc"
