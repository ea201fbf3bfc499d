// Spreadsheet figures: exporting 10,000 orders to XLSX, and importing 10,000 stock rows through
// the local backend (upload, read, check, store in one transaction, report).
#include "bench_headless.h"
#include "core/credentials.h"
#include "core/pref_keys.h"
#include "core/preferences.h"
#include "core/seams.h"
#include "platform/excel_exporter.h"
#include "services/bulk_import_service.h"
#include "support/app_fixture.h"
#include "support/test_server.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Times the export of 10,000 orders to a workbook, then writes a second workbook of 10,000
// products and times its import through the local backend. BenchDialogs answers the file dialogs
// with paths that main() sets beforehand, so nobody has to choose a file. The rows are built once
// and outside the timing, and the vector of times is cleared between the two halves. The import
// needs a running server, its address and a sign-in before it starts.
class BenchDialogs : public seams::FileDialogs {
public:
    // Read when a dialog is asked for, so folder must be set before the export and file before the
    // import.
    QString folder, file;
    QCoro::Task<QString> pickFolder(const QString&) override { co_return folder; }
    QCoro::Task<QStringList> openFiles(const QString&, const QString&, bool) override {
        co_return QStringList{file};
    }
};

// An order row as the customer export builds it.
Json orderRow(int i) {
    // Each of the 18 keys is a column, the count named in main()'s report. The values mix texts,
    // whole numbers, fractions and booleans so that the export meets each kind of cell.
    Json r = Json::object();
    r["Serial"] = "OF-" + std::to_string(100000 + i);
    r["Customer Name"] = "Customer " + std::to_string(i);
    r["Contact"] = "0300" + std::to_string(1000000 + i);
    r["WhatsApp"] = "92300" + std::to_string(1000000 + i);
    r["Status"] = i % 3 ? "pending" : "completed";
    r["Type"] = "prescriptions";
    r["Total Amount"] = 4500.0 + i % 100;
    r["Discounted Price"] = 4000.0 + i % 100;
    r["Advance"] = 1000;
    // Equals the discounted price less the advance: row 1234 has 4034 - 1000 = 3034.
    r["Balance"] = 3000.0 + i % 100;
    r["Created"] = "05 Dec 2024 10:30 AM";
    r["Due Date"] = "12 Dec 2024";
    r["Right Eye"] = "SPH -1.25 CYL -0.50 AXIS 90";
    r["Left Eye"] = "SPH -1.00 CYL -0.25 AXIS 85";
    r["Frame"] = "Ray-Ban RB5154 Black";
    r["Lens"] = "Single Vision AR";
    r["Paid"] = i % 2 == 0;
    // Every seventh row, from row 0, carries a text that starts with "=", the sign that opens a
    // formula in a spreadsheet.
    r["Remarks"] = i % 7 ? Json("") : Json("=not a formula");
    return r;
}

// Name and barcode differ in each row, while brands repeat after 50 rows and suppliers after 9.
// The barcode is a text of 13 digits, counted in 64 bits because it is too large for 32. The
// quantity is 0 in one row of thirty.
Json productRow(int i) {
    Json r = Json::object();
    r["name"] = "Product " + std::to_string(i);
    r["brand"] = "Brand " + std::to_string(i % 50);
    r["barcode"] = std::to_string(8964000000000LL + i);
    r["purchase_price"] = 100 + i % 40;
    r["selling_price"] = 250.5 + i % 40;
    r["quantity"] = i % 30;
    r["supplier"] = "Supplier " + std::to_string(i % 9);
    return r;
}

// Sorts its own copy, which must not be empty: the median of the five exports is the third
// smallest and that of the three imports the second, while the best is the first.
void report(const char* what, std::vector<double> ms, const char* goal) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %9.1f ms   best %9.1f ms   (goal: %s)\n", what, ms[ms.size() / 2], ms.front(),
                goal);
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    AppFixture fx;
    auto dialogs = std::make_unique<BenchDialogs>();
    // The pointer is taken before ownership moves to the seams, because main() still has to set
    // the paths afterwards.
    BenchDialogs* d = dialogs.get();
    seams::setDialogs(std::move(dialogs));
    QTemporaryDir dir;
    d->folder = dir.path();

    std::vector<Json> orders;
    for (int i = 0; i < 10000; ++i)
        orders.push_back(orderRow(i));
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer t;
        t.start();
        // The name given here is the one the file size is read by after the runs, so the two must
        // change together.
        const auto r =
            QCoro::waitFor(ExcelExporter::exportTableToExcel(orders, QStringLiteral("customers_export")));
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!r.ok()) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(r.error));
            return 1;
        }
    }
    report("export 10,000 orders (18 columns) to XLSX", times, "< 1000 ms");
    std::printf(
        "  (file: %lld bytes)\n",
        static_cast<long long>(QFileInfo(dir.filePath(QStringLiteral("customers_export.xlsx"))).size()));

    TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "local backend did not start\n");
        return 1;
    }
    fx.setBackend(server.baseUrl());
    // The same shop id as in the token below, so preferences and credential speak of one shop.
    Preferences::instance().setString(QLatin1String(prefkeys::userId), QStringLiteral("shop-1"));
    const auto signIn = [&server] {
        const Json answer =
            Json::parse(server.control("POST", QStringLiteral("token"), R"({"uid":"shop-1"})").toStdString());
        const QString token = QString::fromStdString(answer.value("idToken", std::string()));
        // The token is captured by value because the provider is called after this lambda has
        // returned.
        Credentials::instance().setIdTokenProvider(
            [token]() -> QCoro::Task<BearerToken> { co_return BearerToken{token}; });
    };
    std::vector<Json> products;
    for (int i = 0; i < 10000; ++i)
        products.push_back(productRow(i));
    const QString upload = dir.filePath(QStringLiteral("products_10000.xlsx"));
    // Writing the workbook to import is preparation and is not timed.
    if (!ExcelExporter::writeWorkbook(products, upload).ok()) return 1;
    d->file = upload;

    times.clear();
    qint64 stored = 0;
    for (int run = 0; run < 3; ++run) {
        // Each run starts with a reset and a new sign-in, both before the timer starts, so neither
        // counts towards the import.
        server.reset();
        signIn();
        QElapsedTimer t;
        t.start();
        const auto r =
            QCoro::waitFor(BulkImportService::executeBulkImport(nullptr, BulkImportService::kProducts));
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!r) {
            std::fprintf(stderr, "import failed\n");
            return 1;
        }
        // Holds the count of the last run, which is the one the label shows.
        stored = r->successCount;
    }
    char label[96];
    std::snprintf(label, sizeof label, "import 10,000 product rows (%lld stored)",
                  static_cast<long long>(stored));
    report(label, times, "< 5000 ms");
    return 0;
}
