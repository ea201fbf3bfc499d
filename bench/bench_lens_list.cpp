// Stock list figures: a page of 100 from 50,000 spectacle lenses of one shop, filtered by brand,
// searched and sorted by SPH, answered by the local backend, and that page shown in the table; the
// same for 20,000 contact lenses, filtered by type, searched and sorted by SPH, for 20,000
// frames, searched and sorted by selling price, and for 20,000 products, by category and searched.
#include "bench_headless.h"
#include "core/api_service.h"
#include "core/localization.h"
#include "services/lens_list.h"
#include "support/app_fixture.h"
#include "support/test_accounts.h"
#include "support/test_paths.h"
#include "support/test_server.h"
#include "ui/inventory/lens/lens_table.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// The goal is printed as text and never compared with the time.
void report(const char* what, double ms, const char* goal) { std::printf("%-64s %9.3f ms   (goal: %s)\n", what, ms, goal); }

const char* kBrands[] = {"Essilor", "Zeiss", "Hoya", "Kodak", "Rodenstock", "Nikon", "Shamir", "Crizal"};
const char* kTypes[] = {"Single Vision", "Bifocal", "Progressive", "Blue Cut"};

// Formats a power given in hundredths with its sign and two decimals: -225 becomes "-2.25" and 50
// becomes "+0.50". The sign is added by hand because a plain number format leaves out the plus,
// and zero comes out as "+0.00".
QString power(int hundredths) {
    const QString n = QString::number(std::abs(hundredths) / 100.0, 'f', 2);
    return (hundredths < 0 ? QStringLiteral("-") : QStringLiteral("+")) + n;
}

// Every field is a constant or computed from i, with no random numbers, so each run seeds the same
// records and its figures can be compared with earlier ones.
Json lens(int i) {
    Json j = Json::object();
    j["id"] = std::to_string(1700000000000LL + i);
    j["user_id"] = "bench-shop";
    // Lens 12345 gets barcode 800012345, the one the "exact barcode" case in main() looks for, so
    // changing this base means changing that query too.
    j["barcode"] = std::to_string(800000000 + i);
    // The range is -80 to 80 quarter steps, but 7 divides 161, so only 23 values occur: -20.00 to
    // +18.50 in steps of 1.75. Lens 1 gives 7 - 80 = -73, times 25 is -1825, hence "-18.25". Many
    // lenses therefore tie when sorted by SPH.
    j["sph"] = power(((i * 7) % 161 - 80) * 25).toStdString();
    // Runs from zero down to -6.00 in quarter steps; lens 1 gives -75, hence "-0.75".
    j["cyl"] = power(-((i * 3) % 25) * 25).toStdString();
    j["axis"] = double((i * 11) % 180);
    j["add_power"] = nullptr;
    j["type"] = kTypes[i % 4];
    j["coatings"] = Json::array({"UV", "Blue Cut"});
    j["quantity"] = i % 40;
    j["sold"] = 0;
    j["supplier"] = "Main Supplier";
    j["brand"] = kBrands[i % 8];
    j["diameter"] = 65.0;
    // Ten prices from 1,500 to 2,400, each shared by 5,000 of the 50,000 lenses. Page 200 by
    // descending price holds rows 19,901 to 20,000, the last hundred of those at 2,100.
    j["price"] = 1500.0 + i % 10 * 100;
    j["purchase_price"] = 900.0;
    j["supplier_contact"] = "";
    j["va"] = "";
    // Records are one minute apart, so newest first is the reverse of the seeding order. The
    // fixed-width UTC text also sorts in time order.
    const QDateTime at = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 60);
    j["created_at"] = at.toString(Qt::ISODateWithMs).toStdString();
    j["updated_at"] = at.toString(Qt::ISODateWithMs).toStdString();
    return j;
}

const char* kClTypes[] = {"Daily", "Monthly", "Toric", "Yearly", "Colored"};
const char* kClBrands[] = {"Acuvue", "Biofinity", "Air Optix", "Dailies", "Proclear", "FreshLook"};

// Follows the same scheme as lens(), with values that depend on i alone. Brands repeat every 6 and
// types every 5, so each pairing comes round every 30 records: Acuvue with Daily occurs 667 times
// in 20,000, enough to fill the second page that one case asks for.
Json contactLens(int i) {
    Json j = Json::object();
    // The number is padded with zeros to six digits, so 42 gives "cl-000042" and text order
    // matches number order up to 999,999.
    j["id"] = QStringLiteral("cl-%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
    j["user_id"] = "bench-shop";
    j["brand"] = kClBrands[i % 6];
    j["barcode"] = std::to_string(900000000 + i);
    j["lens_type"] = kClTypes[i % 5];
    j["eye_side"] = nullptr;
    // 7 and 81 share no factor, so all 81 quarter steps from -10.00 to +10.00 occur; record 1
    // gives 7 - 40 = -33, hence "-8.25".
    j["sph"] = power(((i * 7) % 81 - 40) * 25).toStdString();
    // Remainder 2 is Toric in kClTypes, the one type given a cylinder here; the others store an
    // empty string. Reordering that array would move the cylinders to another type. Record 2 gets
    // "-1.50", record 7 "-0.75" and record 12 "+0.00".
    j["cyl"] = i % 5 == 2 ? power(-((i * 3) % 9) * 25).toStdString() : "";
    j["axis"] = "";
    j["add_power"] = "";
    j["base_curve"] = "8.6";
    j["diameter"] = "14.2";
    j["color"] = "";
    j["coatings"] = Json::array({"UV"});
    j["material"] = "Silicone Hydrogel";
    j["water_content"] = 38.0;
    j["oxygen_permeability"] = 100.0;
    j["quantity"] = i % 30;
    j["price"] = 1200.0 + i % 8 * 100;
    j["purchase_price"] = 700.0;
    const QDateTime at = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 60);
    j["created_at"] = at.toString(Qt::ISODateWithMs).toStdString();
    return j;
}

const char* kFrameBrands[] = {"Ray-Ban", "Oakley", "Vogue", "Police", "Prada", "Gucci", "Tom Ford"};
const char* kFrameTypes[] = {"Full Rim", "Half Rim", "Rim Less"};
const char* kFrameColors[] = {"Black", "Brown", "Matte Grey", "Golden", "Silver"};

// Brand, type and colour repeat every 7, 3 and 5 records. These lengths share no factor, so every
// combination occurs, and "Rim Less" with "Police" comes round every 21 frames, about 950 times in
// 20,000.
Json frame(int i) {
    Json j = Json::object();
    j["id"] = QStringLiteral("fr-%1").arg(i, 6, 10, QLatin1Char('0')).toStdString();
    j["user_id"] = "bench-shop";
    j["brand"] = kFrameBrands[i % 7];
    j["model_number"] = QStringLiteral("M%1").arg(i % 997).toStdString();
    j["barcode"] = std::to_string(700000000 + i);
    j["color"] = kFrameColors[i % 5];
    j["size"] = "52-18/140";
    j["frame_type"] = kFrameTypes[i % 3];
    j["gender"] = "Unisex";
    j["purchase_price"] = 900.0;
    // 37 shares no factor with 5,000, so 5,000 different prices from 1500.5 to 6499.5 occur, each
    // on four of the 20,000 frames. Frame 1 costs 1537.5. Neighbouring records differ in price, so
    // sorting by price has real reordering to do.
    j["selling_price"] = 1500.0 + (i * 37) % 5000 + 0.5;
    j["stock_quantity"] = i % 40;
    j["min_stock_level"] = 3;
    // Both dates share this text. A frame has no created_at field, so seed() fills that column
    // from date_added.
    const QString at = QDateTime(QDate(2024, 1, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(i) * 60).toString(Qt::ISODateWithMs);
    j["date_added"] = at.toStdString();
    j["last_updated"] = at.toStdString();
    return j;
}

const char* kProductCategories[] = {"Sunglasses", "Accessories", "Medicine/Drops", "IOLs", "Other"};
const char* kProductNames[] = {"Lens Cleaner", "Eye Drops", "Hard Case", "Aviator", "Chain", "Cloth", "Spray"};

Json product(int i) {
    Json j = Json::object();
    // Joins a growing number and a remainder, so product 10000 becomes "1700000010000_1". The
    // first part alone already keeps the ids apart.
    j["id"] = QStringLiteral("%1_%2").arg(1700000000000LL + i).arg(i % 9999).toStdString();
    j["user_id"] = "bench-shop";
    // Names repeat every 7 and numbers every 389 records, which gives 2,723 different product
    // names. Brand also goes by i % 7, so a given name has the same brand throughout.
    j["name"] = QStringLiteral("%1 %2").arg(QLatin1String(kProductNames[i % 7])).arg(i % 389).toStdString();
    j["brand"] = kFrameBrands[i % 7];
    j["category"] = kProductCategories[i % 5];
    j["barcode"] = std::to_string(600000000 + i);
    j["purchase_price"] = 90.0;
    j["selling_price"] = 150.0 + (i * 13) % 900;
    j["quantity"] = i % 60;
    j["supplier"] = i % 2 ? "Vision Traders" : "Medi Co";
    // Unlike the other records, products store their time with a space, no milliseconds and no
    // zone: product 1 has "2024-01-01 09:01:00".
    j["created_at"] = QDateTime(QDate(2024, 1, 1), QTime(9, 0)).addSecs(qint64(i) * 60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    return j;
}

// Writes the records straight into a database file in the backend's record layout.
bool seed(const QString& path, int count, int contactLenses, int frames, int products) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open()) return false;
    QSqlQuery q(db);
    // The id has to be unique only within its collection. A repeated pair makes the insert fail,
    // and seed() then returns false.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS records (seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                          " collection TEXT NOT NULL, id TEXT NOT NULL, user_id TEXT NOT NULL DEFAULT '',"
                          " created_at TEXT NOT NULL DEFAULT '', data TEXT NOT NULL, UNIQUE (collection, id))"));
    // One transaction spans all 110,000 inserts. Without it SQLite would commit each insert by
    // itself, which is far slower.
    db.transaction();
    q.prepare(QStringLiteral("INSERT INTO records (collection, id, user_id, created_at, data) VALUES (?, ?, ?, ?, ?)"));
    for (int i = 0; i < count; ++i) {
        const Json j = lens(i);
        // Values are bound by position, so they must follow the column order of the INSERT:
        // collection, id, user_id, created_at, data. After exec() binding starts again at the
        // first placeholder, which lets one prepared statement serve all four loops.
        q.addBindValue(QStringLiteral("lens"));
        q.addBindValue(json::text(j, "id"));
        q.addBindValue(QStringLiteral("bench-shop"));
        q.addBindValue(json::text(j, "created_at"));
        // The data column holds the whole record as JSON, so id, user_id and created_at are stored
        // both there and in columns of their own.
        q.addBindValue(json::dump(j));
        if (!q.exec()) return false;
    }
    for (int i = 0; i < contactLenses; ++i) {
        const Json j = contactLens(i);
        q.addBindValue(QStringLiteral("contact_lenses"));
        q.addBindValue(json::text(j, "id"));
        q.addBindValue(QStringLiteral("bench-shop"));
        q.addBindValue(json::text(j, "created_at"));
        q.addBindValue(json::dump(j));
        if (!q.exec()) return false;
    }
    for (int i = 0; i < frames; ++i) {
        const Json j = frame(i);
        q.addBindValue(QStringLiteral("frames"));
        q.addBindValue(json::text(j, "id"));
        q.addBindValue(QStringLiteral("bench-shop"));
        // The created_at column takes date_added here, the field frames use for their creation
        // time.
        q.addBindValue(json::text(j, "date_added"));
        q.addBindValue(json::dump(j));
        if (!q.exec()) return false;
    }
    for (int i = 0; i < products; ++i) {
        const Json j = product(i);
        q.addBindValue(QStringLiteral("products"));
        q.addBindValue(json::text(j, "id"));
        q.addBindValue(QStringLiteral("bench-shop"));
        q.addBindValue(json::text(j, "created_at"));
        q.addBindValue(json::dump(j));
        if (!q.exec()) return false;
    }
    // The rows must be committed and the file closed before main() starts the backend on the same
    // path.
    db.commit();
    db.close();
    return true;
}

// Sorts its own copy and needs at least one value. For 15 runs it returns v[7], the true middle;
// for 10 it returns v[5], the upper of the two middle values. A single slow run, such as a cold
// first one, hardly moves it.
double medianMs(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    useOffscreenWithoutDisplay();
    qputenv("QRD_ASSETS_DIR", testpaths::assetsDir().toUtf8());
    QApplication app(argc, argv);
    AppFixture fx;
    Localization::instance().init(Localization::defaultTablesDir(), QStringLiteral("en"));
    // Declared before the server, so it is destroyed after it, and the directory is removed only
    // once the server object is gone.
    QTemporaryDir dir;
    const QString dbPath = dir.filePath(QStringLiteral("bench.sqlite"));
    const int count = 50000;
    const int contactLenses = 20000;
    const int frames = 20000;
    const int products = 20000;
    QElapsedTimer t;
    t.start();
    if (!seed(dbPath, count, contactLenses, frames, products)) {
        std::fprintf(stderr, "could not seed the database\n");
        return 1;
    }
    std::printf("seeded %d lenses, %d contact lenses, %d frames and %d products in %.1f s\n", count, contactLenses, frames,
                products, double(t.elapsed()) / 1000.0);

    TestServer server;
    t.restart();
    if (!server.start({QStringLiteral("--db"), dbPath}, 120000)) {
        std::fprintf(stderr, "the local backend did not start\n");
        return 1;
    }
    std::printf("backend up (list columns built) in %.1f s\n", double(t.elapsed()) / 1000.0);
    fx.setBackend(server.baseUrl());
    signInAsOwner(server, QStringLiteral("bench-shop"));

    // The query text goes into the path unchanged, so it must already be encoded. In the stock
    // search, "%2B2.5" stands for "+2.5", because a bare plus would be read as a space.
    struct Case {
        const char* what;
        const char* query;
    };
    const Case cases[] = {
        {"page 1 of 100, newest first", "&page=1&q=&brand=&type=&sortBy=created_at&sortDir=desc"},
        {"page 1 of 100, brand Zeiss, search \"-1\", by SPH ascending", "&page=1&q=-1&brand=Zeiss&type=&sortBy=sph&sortDir=asc"},
        {"page 3 of 100, brand + type, by SPH descending", "&page=3&q=&brand=Hoya&type=Bifocal&sortBy=sph&sortDir=desc"},
        {"page 1 of 100, search \"+2.5\", by stock", "&page=1&q=%2B2.5&brand=&type=&sortBy=quantity&sortDir=asc"},
        {"page 200 of 100, by price descending", "&page=200&q=&brand=&type=&sortBy=price&sortDir=desc"},
        {"exact barcode", "&page=1&q=800012345&brand=&type=&sortBy=created_at&sortDir=desc"},
    };
    for (const Case& c : cases) {
        std::vector<double> times;
        const QString path = QStringLiteral("/api/inventory/lens?user_id=bench-shop&limit=100") + QString::fromLatin1(c.query);
        for (int run = 0; run < 15; ++run) {
            t.restart();
            // waitFor() runs the event loop until the answer is in, so requests go out one at a
            // time and the figure covers the whole trip through ApiService, not just the backend's
            // work.
            const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, std::nullopt, std::nullopt));
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            // One failed request ends the benchmark with exit code 1, so a quick error answer
            // never enters a median.
            if (r.status != 200) {
                std::fprintf(stderr, "%s: HTTP %d\n", c.what, r.status);
                return 1;
            }
        }
        report(c.what, medianMs(times), "< 20 ms");
    }
    const Case clCases[] = {
        {"contact lenses: page 1 of 100, newest first", "&page=1&sortBy=created_at&sortDir=DESC"},
        {"contact lenses: page 1 of 100, Toric, search \"-1\", by SPH ascending", "&page=1&sortBy=sph&sortDir=ASC&lens_type=Toric&q=-1"},
        {"contact lenses: page 2 of 100, Daily, search \"acu\", by SPH descending", "&page=2&sortBy=sph&sortDir=DESC&lens_type=Daily&q=acu"},
    };
    for (const Case& c : clCases) {
        std::vector<double> times;
        const QString path = QStringLiteral("/api/inventory/contact-lenses?user_id=bench-shop&limit=100") + QString::fromLatin1(c.query);
        for (int run = 0; run < 15; ++run) {
            t.restart();
            const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, std::nullopt, std::nullopt));
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            // An answer without rows counts as a failure too, since an empty page would look fast.
            // The object test comes first because the lookup by key needs an object.
            if (r.status != 200 || !r.data.is_object() || r.data["data"].empty()) {
                std::fprintf(stderr, "%s: HTTP %d or no rows\n", c.what, r.status);
                return 1;
            }
        }
        report(c.what, medianMs(times), "< 20 ms");
    }

    // Frames: the list's own query, built by hand and form-encoded as the screen sends it.
    const Case frameCases[] = {
        {"frames: page 1 of 100, newest first", "page=1&limit=100&q=&sortBy=date_added&sortDir=desc"},
        {"frames: page 1 of 100, search \"matte grey\", by selling price", "page=1&limit=100&q=matte+grey&sortBy=selling_price&sortDir=asc"},
        {"frames: page 3 of 100, search \"ray\", by selling price descending", "page=3&limit=100&q=ray&sortBy=selling_price&sortDir=desc"},
        {"frames: page 1 of 100, Rim Less, search \"pol\", by selling price", "page=1&limit=100&q=pol&sortBy=selling_price&sortDir=asc&frame_type=Rim+Less"},
    };
    for (const Case& c : frameCases) {
        std::vector<double> times;
        // Page and limit are part of each case here, and the shop id is appended at the end.
        const QString path = QStringLiteral("/api/inventory/frames?") + QString::fromLatin1(c.query) + QStringLiteral("&user_id=bench-shop");
        for (int run = 0; run < 15; ++run) {
            t.restart();
            const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, std::nullopt, std::nullopt));
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            if (r.status != 200 || !r.data.is_object() || r.data["data"].empty()) {
                std::fprintf(stderr, "%s: HTTP %d or no rows\n", c.what, r.status);
                return 1;
            }
        }
        report(c.what, medianMs(times), "< 20 ms");
    }

    // Products: the list's own query, built by hand and form-encoded as the screen sends it.
    const Case productCases[] = {
        {"products: page 1 of 100, All Categories", "page=1&limit=100&q=&sortBy=created_at&sortDir=desc&category=All+Categories"},
        {"products: page 1 of 100, Medicine/Drops", "page=1&limit=100&q=&sortBy=created_at&sortDir=desc&category=Medicine%2FDrops"},
        {"products: page 2 of 100, search \" eye drops\"", "page=2&limit=100&q=+eye+drops&sortBy=created_at&sortDir=desc&category=All+Categories"},
        {"products: page 1 of 100, Sunglasses, search \"ray\"", "page=1&limit=100&q=ray&sortBy=created_at&sortDir=desc&category=Sunglasses"},
    };
    for (const Case& c : productCases) {
        std::vector<double> times;
        // In these queries a plus stands for a space, so "+eye+drops" searches with a leading
        // space, and "%2F" carries the slash of "Medicine/Drops". "All Categories" is sent as an
        // ordinary category value.
        const QString path = QStringLiteral("/api/inventory/products?") + QString::fromLatin1(c.query) + QStringLiteral("&user_id=bench-shop");
        for (int run = 0; run < 15; ++run) {
            t.restart();
            const ApiResponse r = QCoro::waitFor(ApiService::instance().send(QStringLiteral("GET"), path, std::nullopt, std::nullopt));
            times.push_back(double(t.nsecsElapsed()) / 1e6);
            if (r.status != 200 || !r.data.is_object() || r.data["data"].empty()) {
                std::fprintf(stderr, "%s: HTTP %d or no rows\n", c.what, r.status);
                return 1;
            }
        }
        report(c.what, medianMs(times), "< 20 ms");
    }

    // That page into the table.
    const ApiResponse answer = QCoro::waitFor(ApiService::instance().send(
        QStringLiteral("GET"),
        QStringLiteral("/api/inventory/lens?user_id=bench-shop&limit=100&page=1&q=-1&brand=Zeiss&sortBy=sph&sortDir=asc"),
        std::nullopt, std::nullopt));
    QString error;
    const auto page = lenslist::readPage(answer.data, &error);
    if (!page) {
        std::fprintf(stderr, "unreadable page: %s\n", qPrintable(error));
        return 1;
    }
    LensTable table;
    table.resize(1400, 900);
    table.show();
    std::vector<double> times;
    for (int run = 0; run < 10; ++run) {
        // setPage() is handed the page by move, so each run needs a new one. Copying the rows
        // happens before the clock restarts and is not measured.
        LensTable::Page p;
        p.lenses = page->rows;
        p.totalCount = page->total;
        p.pageSize = 100;
        p.sortColumn = 2;
        t.restart();
        // Only setting and painting are timed. Without the grab() after it, painting would wait
        // for the event loop and fall outside the measurement.
        table.setPage(std::move(p));
        table.grab(); // laid out and painted
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    report("100 lenses shown in the lens table (set + paint)", medianMs(times), "< 50 ms");
    return 0;
}
