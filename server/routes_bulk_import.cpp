// Stock bulk import and its templates:
//   GET  /api/inventory/templates/{category}  the module's blank .xlsx template
//   POST /api/inventory/bulk-import           multipart form: category, user_id, file (.xlsx);
//                                             the same category and user_id may come in the query
// The upload's first sheet is read by its header row (the template's column names, compared
// without case or blanks). Every data row is checked; the good rows are stored in transactions of
// 500 rows and each refused row is reported as {index: its row number, identifier, reason}:
//   200 {"successCount":N,"failedCount":M,"failures":[...]}
//   400 {message} for a request without a file, shop or known category
//   413 {message} for a file or workbook part beyond the size limits, a workbook that holds
//       more than 100,000 item rows, 2,000,000 cells or 400,000 shared strings, rows that would
//       make more records and report than the workbook's budget (ImportBuild), or a report of
//       refused rows past 16 MB; nothing is stored then
//   422 {message} for an .xls file, a file that is not a readable .xlsx, a sheet without rows or
//       without the mandatory columns
#include "auth_guard.h"
#include "auth_tokens.h"
#include "context.h"
#include "db.h"
#include "import_admission.h"
#include "json_util.h"
#include "stock_lists.h"
#include "store.h"
#include "values.h"
#include "xlsx_reader.h"
#include "xlsx_templates.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr std::size_t kMaxUploadBytes = 25u * 1024 * 1024;
constexpr std::size_t kRowsPerCommit = 500;
// What one import may make of its rows (ImportBuild): 16 MB and 16 times the workbook's bytes as
// unpacked, at most 256 MB.
constexpr std::uint64_t kImportBuildAllowance = 16u * 1024 * 1024;
constexpr std::uint64_t kImportBuildFactor = 16;
constexpr std::uint64_t kImportBuildBound = 256u * 1024 * 1024;
// The report of refused rows: an answer kept for a repeated request may be 32 MB at most.
constexpr std::size_t kMaxReportBytes = 16u * 1024 * 1024;

// Trims blanks, tabs, line breaks and non-breaking spaces (which pasted cells often bring).
std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (true) {
        if (b < e && std::strchr(" \t\r\n", s[b]))
            ++b;
        else if (e - b >= 2 && s.compare(b, 2, "\xC2\xA0") == 0)
            b += 2;
        else
            break;
    }
    while (true) {
        if (e > b && std::strchr(" \t\r\n", s[e - 1]))
            --e;
        else if (e - b >= 2 && s.compare(e - 2, 2, "\xC2\xA0") == 0)
            e -= 2;
        else
            break;
    }
    return std::string(s.substr(b, e - b));
}

bool parseDecimal(const std::string& text, double& out) {
    const std::string t = trim(text);
    if (t.empty()) return false;
    const char* b = t.data();
    const char* e = b + t.size();
    if (*b == '+') ++b;
    if (b == e || *b == '+' || (*b == '-' && b != t.data())) return false;
    const auto r = std::from_chars(b, e, out, std::chars_format::fixed);
    return r.ec == std::errc() && r.ptr == e && std::isfinite(out);
}

// A number as a spreadsheet shows it in a text field: 3001234567, 8.6.
std::string numberText(double v) {
    char buf[64];
    if (std::fabs(v) < 1e15 && v == std::floor(v))
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

// Lens powers are stored with two decimals, "+" before zero and positive values.
std::string powerText(double v) {
    double r = std::round(std::fabs(v) * 100.0) / 100.0;
    if (v < 0) r = -r;
    if (r == 0) r = 0; // no "-0.00"
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.2f", r);
    return buf;
}

int daysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

// yyyy-MM-dd[( |T)HH:mm[:ss[.fff]]][Z], dd/MM/yyyy or dd-MM-yyyy -> "yyyy-MM-ddTHH:mm:ss.000".
std::optional<std::string> dateText(const std::string& input) {
    const std::string s = trim(input);
    int y = 0, m = 0, d = 0, hh = 0, mi = 0, ss = 0;
    int used = 0;
    bool zulu = false;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%n", &y, &m, &d, &used) == 3 && used == 10) {
        std::string rest = s.substr(10);
        if (!rest.empty() && rest.back() == 'Z') {
            zulu = true;
            rest.pop_back();
        }
        if (!rest.empty()) {
            if (rest[0] != 'T' && rest[0] != ' ') return std::nullopt;
            int n = 0;
            if (std::sscanf(rest.c_str() + 1, "%2d:%2d%n", &hh, &mi, &n) != 2) return std::nullopt;
            std::string tail = rest.substr(1 + n);
            if (!tail.empty() && tail[0] == ':') {
                int n2 = 0;
                if (std::sscanf(tail.c_str() + 1, "%2d%n", &ss, &n2) != 1) return std::nullopt;
                tail = tail.substr(1 + n2);
                if (!tail.empty() && tail[0] == '.') {
                    std::size_t i = 1;
                    while (i < tail.size() && std::isdigit((unsigned char)tail[i]))
                        ++i;
                    tail = tail.substr(i);
                }
            }
            if (!tail.empty()) return std::nullopt;
        }
    } else if ((std::sscanf(s.c_str(), "%2d/%2d/%4d%n", &d, &m, &y, &used) == 3 ||
                std::sscanf(s.c_str(), "%2d-%2d-%4d%n", &d, &m, &y, &used) == 3) &&
               std::size_t(used) == s.size() && y >= 1000) {
    } else {
        return std::nullopt;
    }
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m) || hh > 23 || mi > 59 ||
        ss > 59)
        return std::nullopt;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.000%s", y, m, d, hh, mi, ss,
                  zulu ? "Z" : "");
    return std::string(buf);
}

// One row's values by member, and what was wrong with them.
struct RowValues {
    std::unordered_map<std::string, Json> values; // members that the row fills
    std::vector<std::string> problems;

    const Json* get(const char* key) const {
        const auto it = values.find(key);
        return it == values.end() ? nullptr : &it->second;
    }
    std::string text(const char* key) const {
        const Json* v = get(key);
        return v && v->is_string() ? v->get<std::string>() : std::string();
    }
};

// Converts one cell by its column's kind; a problem text when it does not fit.
std::optional<Json> convertCell(const XlsxCell& cell, const TemplateColumn& col, const XlsxSheet& sheet,
                                std::string& problem) {
    using Kind = XlsxCell::Kind;
    const std::string key = col.key;
    const bool date1904 = sheet.date1904;
    if (cell.kind == Kind::Error) {
        problem = key + " holds the error value " + std::string(sheet.text(cell));
        return std::nullopt;
    }
    std::string text;
    switch (cell.kind) {
    case Kind::Text:
        text = trim(sheet.text(cell));
        break;
    case Kind::Number:
        text = numberText(cell.number);
        break;
    case Kind::Bool:
        text = cell.flag ? "TRUE" : "FALSE";
        break;
    case Kind::Date:
        text = cell.textSize == 0 ? xlsxSerialToIso(cell.number, date1904) : std::string(sheet.text(cell));
        break;
    default:
        break;
    }
    if (text.empty()) return std::nullopt; // blank: not given

    switch (col.kind) {
    case ColumnKind::Text:
        return Json(text);
    case ColumnKind::List: {
        Json list = Json::array();
        std::size_t start = 0;
        while (start <= text.size()) {
            const auto comma = text.find(',', start);
            const std::string piece =
                trim(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (!piece.empty()) list.push_back(piece);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        return list;
    }
    case ColumnKind::Power: {
        double v = 0;
        if (cell.kind == Kind::Number)
            v = cell.number;
        else if (cell.kind != Kind::Text || !parseDecimal(text, v)) {
            problem = key + " must be a number such as -1.25 or +0.50 (got \"" + text + "\")";
            return std::nullopt;
        }
        return Json(powerText(v));
    }
    case ColumnKind::Integer:
    case ColumnKind::Real: {
        double v = 0;
        if (cell.kind == Kind::Number)
            v = cell.number;
        else if (cell.kind != Kind::Text || !parseDecimal(text, v)) {
            problem = key + " must be a number without text or currency symbols (got \"" + text + "\")";
            return std::nullopt;
        }
        if (v < 0) {
            problem = key + " cannot be negative";
            return std::nullopt;
        }
        if (col.kind == ColumnKind::Real) return Json(v);
        if (v != std::floor(v) || v >= 1e15) {
            problem = key + " must be a whole number (got " + text + ")";
            return std::nullopt;
        }
        return Json(static_cast<std::int64_t>(v));
    }
    case ColumnKind::Date: {
        std::optional<std::string> iso;
        if (cell.kind == Kind::Number || (cell.kind == Kind::Date && cell.textSize == 0))
            iso = dateText(xlsxSerialToIso(cell.number, date1904));
        else
            iso = dateText(text);
        if (!iso) {
            problem = key + " must be a date such as 2025-06-30 (got \"" + text + "\")";
            return std::nullopt;
        }
        return Json(*iso);
    }
    }
    return std::nullopt;
}

Json orNull(const RowValues& row, const char* key) {
    const Json* v = row.get(key);
    return v ? *v : Json(nullptr);
}
std::string orEmpty(const RowValues& row, const char* key) {
    return row.text(key);
}
Json realOr0(const RowValues& row, const char* key) {
    const Json* v = row.get(key);
    return v ? *v : Json(0.0);
}
Json intOr0(const RowValues& row, const char* key) {
    const Json* v = row.get(key);
    return v ? *v : Json(0);
}
Json listOrEmpty(const RowValues& row, const char* key) {
    const Json* v = row.get(key);
    return v ? *v : Json::array();
}

// The stored record, members in the order the application's records write them.
Json buildRecord(const std::string& category, const RowValues& row, const std::string& userId,
                 const std::string& now) {
    Json r = Json::object();
    r["id"] = newUuid();
    r["user_id"] = userId;
    if (category == "lens") {
        r["barcode"] = orEmpty(row, "barcode");
        r["sph"] = orEmpty(row, "sph");
        r["cyl"] = orEmpty(row, "cyl");
        r["axis"] = orNull(row, "axis");
        r["add_power"] = orNull(row, "add_power");
        r["type"] = orEmpty(row, "type");
        r["coatings"] = listOrEmpty(row, "coatings");
        r["quantity"] = intOr0(row, "quantity");
        r["sold"] = 0;
        r["supplier"] = orEmpty(row, "supplier");
        r["brand"] = orEmpty(row, "brand");
        r["diameter"] = orNull(row, "diameter");
        r["price"] = orNull(row, "price");
        r["purchase_price"] = orNull(row, "purchase_price");
        r["supplier_contact"] = orEmpty(row, "supplier_contact");
        r["va"] = orEmpty(row, "va");
        r["created_at"] = now;
        r["updated_at"] = now;
    } else if (category == "contact_lens") {
        r["brand"] = orEmpty(row, "brand");
        r["barcode"] = orEmpty(row, "barcode");
        for (const char* k : {"lens_type", "lens_design", "material", "sph", "cyl", "axis", "base_curve",
                              "diameter", "add_power"})
            r[k] = orNull(row, k);
        r["quantity"] = intOr0(row, "quantity");
        r["price"] = realOr0(row, "price");
        r["purchase_price"] = realOr0(row, "purchase_price");
        r["supplier"] = orEmpty(row, "supplier");
        r["supplier_contact"] = orEmpty(row, "supplier_contact");
        for (const char* k : {"storage_location", "visual_acuity", "expiry_date", "brand_segment", "color"})
            r[k] = orNull(row, k);
        r["water_content"] = realOr0(row, "water_content");
        r["oxygen_permeability"] = realOr0(row, "oxygen_permeability");
        r["eye_side"] = orNull(row, "eye_side");
        r["coatings"] = listOrEmpty(row, "coatings");
        r["internal_notes"] = orNull(row, "internal_notes");
        r["lenses_per_box"] = intOr0(row, "lenses_per_box");
        r["boxes_per_pack"] = intOr0(row, "boxes_per_pack");
        r["created_at"] = now;
        r["updated_at"] = now;
    } else if (category == "frames") {
        for (const char* k :
             {"brand", "model_number", "barcode", "color", "size", "frame_type", "shape", "gender"})
            r[k] = orEmpty(row, k);
        r["purchase_price"] = realOr0(row, "purchase_price");
        r["selling_price"] = realOr0(row, "selling_price");
        r["stock_quantity"] = intOr0(row, "stock_quantity");
        r["min_stock_level"] = intOr0(row, "min_stock_level");
        r["supplier_name"] = orEmpty(row, "supplier_name");
        r["supplier_contact"] = orEmpty(row, "supplier_contact");
        r["description"] = orEmpty(row, "description");
        r["total_sold"] = 0;
        r["total_revenue"] = 0.0;
        // Frame rows carry their dates as date_added / last_updated.
        r["date_added"] = now;
        r["last_updated"] = now;
        r["created_at"] = now;
        r["updated_at"] = now;
    } else { // products
        for (const char* k : {"name", "brand", "barcode"})
            r[k] = orEmpty(row, k);
        r["purchase_price"] = realOr0(row, "purchase_price");
        r["selling_price"] = realOr0(row, "selling_price");
        r["quantity"] = intOr0(row, "quantity");
        for (const char* k : {"description", "supplier", "supplier_contact"})
            r[k] = orEmpty(row, k);
        r["created_at"] = now;
        r["updated_at"] = now;
        r["name_lower"] = lowerAscii(orEmpty(row, "name"));
        r["brand_lower"] = lowerAscii(orEmpty(row, "brand"));
        r["supplier_lower"] = lowerAscii(orEmpty(row, "supplier"));
    }
    return r;
}

// A power as the form's lists offer it: a multiple of 0.25 from -limit to +limit. `text` is the
// stored text ("+1.25"), read in hundredths.
bool onPowerGrid(const std::string& text, int limitHundredths) {
    double v = 0;
    if (!readDecimalText(text, v)) return false;
    const double hundredths = std::round(v * 100);
    return std::fabs(hundredths) <= limitHundredths && std::fmod(std::fabs(hundredths), 25.0) == 0;
}

std::string powerRange(int limitHundredths) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "from %+.2f to %+.2f in steps of 0.25", -limitHundredths / 100.0, limitHundredths / 100.0);
    return buf;
}

// A decimal value of a column read back from the row ("" text counts as not given).
std::optional<double> rowNumber(const RowValues& row, const char* key) {
    const Json* v = row.get(key);
    if (!v) return std::nullopt;
    double d = 0;
    if (v->is_number()) return v->get<double>();
    if (v->is_string() && readDecimalText(v->get<std::string>(), d)) return d;
    return std::nullopt;
}

// The contact-lens form's twelve types.
bool contactLensType(const std::string& type) {
    static const char* const kTypes[] = {"Daily", "Monthly", "Yearly", "Toric", "Multifocal", "Colored", "Extended Wear",
                                         "Disposable", "Rigid Gas Permeable (RGP)", "Hybrid", "Orthokeratology", "Custom"};
    for (const char* t : kTypes)
        if (type == t) return true;
    return false;
}

// The checks of the entry form of the row's kind, beyond what each cell's column kind takes:
// powers from the forms' lists, the axis in degrees, the diameter of a spectacle lens, a
// contact lens's type, counts and prices within what the stock keeps (values.h), and the prices a
// frame must have. A column that did not read is reported by its conversion alone.
std::vector<std::string> formProblems(const std::string& category, const RowValues& row) {
    std::vector<std::string> out;
    const bool lens = category == "lens", contact = category == "contact_lens";
    if (lens || contact) {
        for (const auto& [key, limit] : {std::pair<const char*, int>{"sph", 2000}, {"cyl", 1000}}) {
            const std::string text = row.text(key);
            if (!text.empty() && !onPowerGrid(text, limit))
                out.push_back(std::string(key) + " must be a power " + powerRange(limit) + " (got " + text + ")");
        }
        if (const Json* axis = row.get("axis")) {
            const auto degrees = rowNumber(row, "axis");
            if (!degrees || *degrees != std::floor(*degrees) || *degrees < 0 || *degrees > 180)
                out.push_back("axis must be a whole number of degrees from 0 to 180 (got " + valueText(*axis) + ")");
        }
    }
    if (lens) {
        if (const auto add = rowNumber(row, "add_power"); add && (*add < 0 || !onPowerGrid(valueText(*row.get("add_power")), 500)))
            out.push_back("add_power must be a power from 0.00 to +5.00 in steps of 0.25 (got " +
                          valueText(*row.get("add_power")) + ")");
        if (const auto diameter = rowNumber(row, "diameter"); diameter && (*diameter < 40 || *diameter > 90))
            out.push_back("diameter must be from 40 to 90 mm");
    }
    if (contact && row.get("lens_type") && !contactLensType(row.text("lens_type")))
        out.push_back("lens_type must be one of Daily, Monthly, Yearly, Toric, Multifocal, Colored, Extended Wear, "
                      "Disposable, Rigid Gas Permeable (RGP), Hybrid, Orthokeratology, Custom (got " +
                      row.text("lens_type") + ")");
    if (category == "frames") {
        for (const char* key : {"purchase_price", "selling_price"})
            if (const auto price = rowNumber(row, key); price && *price <= 0) out.push_back(std::string(key) + " must be above 0");
    }
    // Counts and prices as the stock keeps them.
    const long long most = category == "products" ? kMaxProductCount : kMaxCount;
    for (const char* key : {"quantity", "stock_quantity", "min_stock_level", "lenses_per_box", "boxes_per_pack"})
        if (const Json* v = row.get(key); v && !readCount(*v, 0, most)) out.push_back(countProblem(key, v, 0, most));
    for (const char* key : {"price", "purchase_price", "selling_price"})
        if (const Json* v = row.get(key); v && !readMoney(*v, 0)) out.push_back(moneyProblem(key, 0));
    return out;
}

// A row's values in the template's column order, to find a row that repeats an earlier one.
std::string rowKey(const StockTemplate& tpl, const RowValues& row) {
    Json key = Json::array();
    for (const auto& col : tpl.columns) {
        const Json* v = row.get(col.key);
        key.push_back(v ? *v : Json());
    }
    return dumpJson(key);
}

// What names a row in the report: its barcode, else what the module's lists show first.
std::string identifierOf(const std::string& category, const RowValues& row) {
    if (!row.text("barcode").empty()) return row.text("barcode");
    if (category == "lens") {
        std::string id = row.text("type");
        if (!row.text("sph").empty()) id += (id.empty() ? "" : " ") + row.text("sph");
        if (!row.text("cyl").empty()) id += "/" + row.text("cyl");
        return id;
    }
    if (category == "contact_lens") {
        std::string id = row.text("brand");
        if (!row.text("lens_type").empty()) id += (id.empty() ? "" : " ") + row.text("lens_type");
        return id;
    }
    if (category == "frames") {
        if (!row.text("model_number").empty()) return row.text("model_number");
        return row.text("brand");
    }
    return row.text("name");
}

// A row's values in the template's columns; false when none of them holds anything (blanks
// alone do not make an item).
bool readSheetRow(const XlsxSheet& sheet, const XlsxRow& row, const std::vector<std::pair<int, const TemplateColumn*>>& columns,
                  RowValues& values) {
    bool any = false;
    for (const auto& [col, tc] : columns) {
        const XlsxCell* cell = row.at(col);
        if (!cell || cell->empty()) continue;
        std::string problem;
        auto v = convertCell(*cell, *tc, sheet, problem);
        if (v)
            values.values.emplace(tc->key, std::move(*v));
        else if (!problem.empty())
            values.problems.push_back(problem);
        any = any || v || !problem.empty();
    }
    return any;
}

std::string megabytes(std::uint64_t bytes) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f MB", double(bytes) / (1024.0 * 1024.0));
    return buf;
}

// What an import makes of its rows: the records it stores, its report of refused rows and what
// it keeps to find repeated rows and barcodes. A cell that names a shared string copies that text
// into each record it fills, so that a small file could ask for gigabytes; what is made is
// counted as it is made (and, before anything is made, what the rows take of the sheet's texts),
// against a budget in proportion to the workbook's bytes as unpacked, within a bound.
class ImportBuild {
public:
    explicit ImportBuild(std::uint64_t unpackedBytes)
        : m_budget(std::min<std::uint64_t>(kImportBuildBound, kImportBuildAllowance + kImportBuildFactor * unpackedBytes)) {}

    // Counts text the rows will copy; over() says whether it is past the budget already.
    void expect(std::uint64_t bytes) { m_expected += bytes; }
    bool over() const { return m_expected > m_budget; }
    // Counts what was made; false once past the budget.
    bool take(std::uint64_t bytes) {
        m_taken += bytes;
        return m_taken <= m_budget;
    }
    std::string refusal() const {
        return "The sheet's rows would make more than " + megabytes(m_budget) +
               " of stock records and report: an import makes at most " + megabytes(kImportBuildAllowance) + " and " +
               std::to_string(kImportBuildFactor) + " times the workbook's unpacked size, and never more than " +
               megabytes(kImportBuildBound) + ". Split the sheet, or repeat less text in its cells.";
    }

private:
    std::uint64_t m_budget;
    std::uint64_t m_expected = 0;
    std::uint64_t m_taken = 0;
};

// A form field of the upload, else the query key; "" when neither. Differing values are an error.
std::optional<std::string> requestValue(const httplib::Request& req, const char* key, std::string& conflict) {
    std::optional<std::string> fromForm;
    if (req.has_file(key)) fromForm = trim(req.get_file_value(key).content);
    const auto fromQuery = queryParam(req, key);
    if (fromForm && fromQuery && !fromQuery->empty() && !fromForm->empty() && *fromForm != *fromQuery)
        conflict = std::string("The form and the query name different ") + key + " values";
    if (fromForm && !fromForm->empty()) return fromForm;
    if (fromQuery && !fromQuery->empty()) return fromQuery;
    return std::nullopt;
}

void handleImport(ServerContext& ctx, const httplib::Request& req, httplib::Response& res) {
    if (!startImport(res)) return;
    if (!req.is_multipart_form_data())
        return sendMessage(
            res, 400, "Send the spreadsheet as multipart/form-data with the file in the field \"file\".");
    std::string conflict;
    const auto category = requestValue(req, "category", conflict);
    const auto userId = requestValue(req, "user_id", conflict);
    if (!conflict.empty()) return sendMessage(res, 400, conflict + ".");
    if (!category)
        return sendMessage(res, 400, "The category is missing (lens, contact_lens, frames or products).");
    const StockTemplate* tpl = findStockTemplate(*category);
    if (!tpl)
        return sendMessage(
            res, 400, "Unknown category \"" + *category + "\": use lens, contact_lens, frames or products.");
    if (!userId) return sendMessage(res, 400, "The shop (user_id) is missing.");
    if (!allowShop(*userId, res)) return;
    const auto file = req.files.find("file");
    if (file == req.files.end())
        return sendMessage(res, 400, "No spreadsheet was uploaded (form field \"file\").");
    // The upload as httplib read it (get_file_value would answer a copy of up to 25 MB).
    const httplib::MultipartFormData& upload = file->second;
    if (upload.content.size() > kMaxUploadBytes)
        return sendMessage(res, 413, "The spreadsheet is larger than 25 MB.");

    XlsxSheet sheet;
    try {
        sheet = readFirstSheet(upload.content);
    } catch (const XlsxError& e) {
        switch (e.kind) {
        case XlsxError::Kind::LegacyXls:
            return sendMessage(res, 422,
                               "Excel 97-2003 (.xls) files cannot be imported. Save the sheet as an Excel "
                               "Workbook (.xlsx) and upload it again.");
        case XlsxError::Kind::TooLarge:
            return sendMessage(res, 413, std::string(e.what()) + ".");
        default:
            return sendMessage(
                res, 422, std::string("The file is not a readable .xlsx spreadsheet: ") + e.what() + ".");
        }
    }

    // The header is the first row that holds anything; it maps the template's columns.
    const XlsxRow* header = sheet.rows.empty() ? nullptr : &sheet.rows.front();
    std::vector<std::pair<int, const TemplateColumn*>> columns; // sheet column -> template column
    std::set<std::string> seen;
    if (header) {
        for (const auto& [col, cell] : header->cells) {
            if (cell.kind != XlsxCell::Kind::Text) continue;
            const std::string name = normaliseHeader(std::string(sheet.text(cell)));
            for (const auto& tc : tpl->columns)
                if (name == tc.key && seen.insert(name).second) columns.emplace_back(col, &tc);
        }
    }
    if (columns.empty())
        return sendMessage(res, 422,
                           "The first row of the sheet must be the template's header row. Download the " +
                               std::string(tpl->category) + " template and fill it in.");
    std::string missing;
    for (const auto& tc : tpl->columns)
        if (tc.required && !seen.count(tc.key))
            missing += (missing.empty() ? "" : ", ") + std::string(tc.key);
    if (!missing.empty())
        return sendMessage(res, 422, "The sheet is missing the mandatory columns: " + missing + ".");

    // What the rows take of the sheet's texts, counted before anything is built: a text that
    // many cells name is copied into each record they fill, so a sheet past the budget is
    // refused before one copy is made.
    ImportBuild build(sheet.unpackedBytes);
    for (std::size_t i = 1; i < sheet.rows.size(); ++i)
        for (const auto& [col, tc] : columns)
            if (const XlsxCell* cell = sheet.rows[i].at(col)) build.expect(cell->textSize);
    if (build.over()) return sendMessage(res, 413, build.refusal());

    // Barcodes the shop already has: a second item under one barcode could never be told apart.
    // Only those the sheet names are looked up (the sheet is bounded by the upload), each in the
    // stock list's rows by the shop's barcode index: no record is read, and the writer is held a
    // lookup at a time, however many items the shop has.
    std::unordered_set<std::string> named;
    for (const auto& [col, tc] : columns) {
        if (std::string(tc->key) != "barcode") continue;
        for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
            const XlsxCell* cell = sheet.rows[i].at(col);
            if (!cell || cell->empty()) continue;
            std::string problem;
            if (const auto v = convertCell(*cell, *tc, sheet, problem); v && v->is_string())
                named.insert(trim(v->get<std::string>()));
        }
    }
    std::unordered_map<std::string, long long> barcodes; // barcode -> row that took it (0: stock)
    const std::string rowsTable = stockListTable(tpl->collection);
    if (rowsTable.empty()) throw std::logic_error(std::string("no stock list for ") + tpl->collection);
    for (const std::string& code : named) {
        if (code.empty()) continue;
        if (!ctx.db.query("SELECT 1 FROM " + rowsTable + " WHERE user_id = ? AND barcode = ? LIMIT 1", {*userId, code}).empty())
            barcodes.emplace(code, 0);
    }

    const std::string now = nowIso();
    // A stored row's values (by their digest, so that what is kept stays small whatever the row
    // holds, and each lookup is as quick) -> its row number.
    std::map<std::string, long long> rowsSeen;
    std::vector<std::size_t> good; // the rows to store, by their place in the sheet
    std::string failures;          // the report's refused rows, as JSON text
    std::size_t failedCount = 0;
    for (std::size_t i = 1; i < sheet.rows.size(); ++i) {
        const XlsxRow& row = sheet.rows[i];
        RowValues values;
        if (!readSheetRow(sheet, row, columns, values)) continue; // a row with nothing in the template's columns is not an item

        std::vector<std::string> reasons;
        std::string missingValues;
        for (const auto& tc : tpl->columns) {
            if (!tc.required || values.get(tc.key)) continue;
            const bool unreadable =
                std::any_of(values.problems.begin(), values.problems.end(),
                            [&](const std::string& p) { return p.rfind(std::string(tc.key) + " ", 0) == 0; });
            if (!unreadable) missingValues += (missingValues.empty() ? "" : ", ") + std::string(tc.key);
        }
        if (!missingValues.empty()) reasons.push_back("Missing mandatory value: " + missingValues);
        reasons.insert(reasons.end(), values.problems.begin(), values.problems.end());
        const auto formReasons = formProblems(tpl->category, values);
        reasons.insert(reasons.end(), formReasons.begin(), formReasons.end());

        const std::string barcode = values.text("barcode");
        if (!barcode.empty()) {
            const auto it = barcodes.find(barcode);
            if (it != barcodes.end())
                reasons.push_back(it->second == 0 ? "Duplicate barcode: " + barcode + " is already in stock"
                                                  : "Duplicate barcode: " + barcode + " is also on row " +
                                                        std::to_string(it->second));
        }

        // A row without a barcode that repeats an earlier one of the file would be the same item
        // twice (one with a barcode is told apart by it).
        std::string key = barcode.empty() ? authtokens::sha256Hex(rowKey(*tpl, values)) : std::string();
        if (const auto it = rowsSeen.find(key); !key.empty() && it != rowsSeen.end())
            reasons.push_back("Duplicate row: the same as row " + std::to_string(it->second));

        if (reasons.empty()) {
            const Json record = buildRecord(tpl->category, values, *userId, now);
            const std::string stored = dumpJson(record);
            // A row of cells as long as a sheet holds could make a record larger than its kind
            // may be: it is refused as a row, before any of the file is stored.
            if (std::string problem = recordBoundProblem(tpl->collection, record, stored); !problem.empty()) {
                reasons.push_back(problem);
            } else {
                // The record is made again when it is stored: what is kept of it meanwhile is its
                // row's place, and what it will store is counted.
                if (!build.take(stored.size() + key.size() + barcode.size())) return sendMessage(res, 413, build.refusal());
                if (!key.empty()) rowsSeen.emplace(std::move(key), row.number);
                if (!barcode.empty()) barcodes.emplace(barcode, row.number);
                good.push_back(i);
                continue;
            }
        }
        std::string reason;
        for (const auto& r : reasons)
            reason += (reason.empty() ? "" : "; ") + r;
        Json failure = Json::object();
        failure["index"] = row.number;
        const std::string identifier = identifierOf(tpl->category, values);
        // A row that nothing names leaves the member out, so the screen shows its "unknown item".
        if (!identifier.empty()) failure["identifier"] = identifier;
        failure["reason"] = reason;
        const std::string text = dumpJson(failure);
        if (!build.take(text.size())) return sendMessage(res, 413, build.refusal());
        if (failures.size() + text.size() + 1 > kMaxReportBytes)
            return sendMessage(res, 413, "The report of the sheet's refused rows would be larger than " +
                                             std::to_string(kMaxReportBytes / (1024 * 1024)) +
                                             " MB: correct the rows it refuses and import the sheet again.");
        if (!failures.empty()) failures += ',';
        failures += text;
        ++failedCount;
    }

    if (good.empty() && failedCount == 0)
        return sendMessage(res, 422, "The sheet has no rows to import below its header row.");

    // Committed in chunks, so that other requests (other shops' reads among them) are served
    // between them rather than after the whole import. Each chunk's records are made as it is
    // stored, from rows already checked, so that one chunk's records are held at a time.
    for (std::size_t from = 0; from < good.size(); from += kRowsPerCommit) {
        const std::size_t to = std::min(good.size(), from + kRowsPerCommit);
        std::vector<Json> records;
        records.reserve(to - from);
        for (std::size_t k = from; k < to; ++k) {
            RowValues values;
            readSheetRow(sheet, sheet.rows[good[k]], columns, values);
            records.push_back(buildRecord(tpl->category, values, *userId, now));
        }
        ctx.store.createMany(tpl->collection, std::move(records));
        std::this_thread::yield();
    }

    res.status = 200;
    res.set_content("{\"successCount\":" + std::to_string(good.size()) + ",\"failedCount\":" + std::to_string(failedCount) +
                        ",\"failures\":[" + failures + "]}",
                    "application/json");
}

} // namespace

void registerBulkImportRoutes(ServerContext& ctx) {
    ctx.server.Get(R"(/api/inventory/templates/([^/]+))", [](const httplib::Request& req,
                                                             httplib::Response& res) {
        const StockTemplate* tpl = findStockTemplate(req.matches[1]);
        if (!tpl)
            return sendMessage(res, 404,
                               "No template for this category: use lens, contact_lens, frames or products.");
        res.status = 200;
        res.set_header("Content-Disposition",
                       std::string("attachment; filename=\"") + tpl->category + "_official_template.xlsx\"");
        res.set_content(templateWorkbook(*tpl),
                        "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    });
    ctx.server.Post(
        "/api/inventory/bulk-import",
        [&ctx](const httplib::Request& req, httplib::Response& res) { handleImport(ctx, req, res); });
}
