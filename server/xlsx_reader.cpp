#include "xlsx_reader.h"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace {

// A workbook part larger than this (uncompressed) is refused: an upload must not make the
// server inflate a zip bomb into memory.
constexpr std::uint64_t kMaxPartBytes = 64ull * 1024 * 1024;
// All parts read from one workbook together.
constexpr std::uint64_t kMaxWorkbookBytes = 96ull * 1024 * 1024;
constexpr int kMaxColumns = 16384; // XFD, the last column a sheet can have
// What one import may hold. A small file can claim millions of strings or cells, and each costs
// far more memory once parsed than its bytes: the elements are counted before anything is parsed.
constexpr std::size_t kMaxSharedStrings = 400'000;
constexpr std::size_t kMaxRows = 100'001; // the header and 100,000 items
constexpr std::size_t kMaxCells = 2'000'000;

// How many elements of this local name ("si", "row", "c") the XML text opens, whatever prefix.
std::size_t countElements(const std::string& text, const char* local) {
    const std::size_t n = std::strlen(local);
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        std::size_t name = at + 1;
        std::size_t end = name;
        while (end < text.size() && !std::strchr(" \t\r\n/>", text[end]))
            ++end;
        for (std::size_t i = end; i > name; --i)
            if (text[i - 1] == ':') {
                name = i;
                break;
            }
        if (end - name == n && text.compare(name, n, local) == 0) ++count;
    }
    return count;
}

void requireAtMost(std::size_t count, std::size_t limit, const char* what) {
    if (count > limit)
        throw XlsxError(XlsxError::Kind::TooLarge, "The workbook holds more than " + std::to_string(limit) + " " + what);
}

// ---------------------------------------------------------------- zip

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

class Package {
public:
    explicit Package(const std::string& bytes) {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (!src) throw XlsxError(XlsxError::Kind::NotSpreadsheet, "The file could not be read");
        zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &error);
        if (!z) {
            zip_source_free(src);
            zip_error_fini(&error);
            throw XlsxError(XlsxError::Kind::NotSpreadsheet, "The file is not an .xlsx workbook");
        }
        zip_error_fini(&error);
        m_zip.reset(z);
    }

    bool has(const std::string& name) const { return locate(name) >= 0; }

    // The part's bytes; nullopt-like empty flag through `found`.
    std::string read(const std::string& name, bool* found = nullptr) const {
        const zip_int64_t index = locate(name);
        if (found) *found = index >= 0;
        if (index < 0) return {};
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip.get(), zip_uint64_t(index), 0, &st) != 0)
            throw XlsxError(XlsxError::Kind::Malformed, "Cannot read " + name);
        if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxPartBytes)
            throw XlsxError(XlsxError::Kind::TooLarge, "The workbook part " + name + " is too large");
        zip_file_t* f = zip_fopen_index(m_zip.get(), zip_uint64_t(index), 0);
        if (!f) throw XlsxError(XlsxError::Kind::Malformed, "Cannot open " + name);
        std::string out;
        char buf[65536];
        while (true) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                zip_fclose(f);
                throw XlsxError(XlsxError::Kind::Malformed, "Cannot inflate " + name);
            }
            if (n == 0) break;
            out.append(buf, std::size_t(n));
            m_read += std::uint64_t(n);
            if (m_read > kMaxWorkbookBytes) {
                zip_fclose(f);
                throw XlsxError(XlsxError::Kind::TooLarge, "The workbook is too large once unpacked");
            }
            if (out.size() > kMaxPartBytes) {
                zip_fclose(f);
                throw XlsxError(XlsxError::Kind::TooLarge, "The workbook part " + name + " is too large");
            }
        }
        zip_fclose(f);
        return out;
    }

private:
    // Part names are case-insensitive in a package.
    zip_int64_t locate(const std::string& name) const {
        std::string n = name;
        while (!n.empty() && n.front() == '/')
            n.erase(0, 1);
        return zip_name_locate(m_zip.get(), n.c_str(), ZIP_FL_NOCASE);
    }

    ZipPtr m_zip;
    mutable std::uint64_t m_read = 0; // bytes unpacked so far
};

// ---------------------------------------------------------------- XML helpers (prefix-blind)

const char* localName(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool isElement(const pugi::xml_node& n, const char* local) {
    return n.type() == pugi::node_element && std::strcmp(localName(n.name()), local) == 0;
}

pugi::xml_node child(const pugi::xml_node& n, const char* local) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (isElement(c, local)) return c;
    return {};
}

// An attribute by its local name; `prefixed` asks for one with a namespace prefix (r:id).
pugi::xml_attribute attr(const pugi::xml_node& n, const char* local, bool prefixed = false) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const bool hasPrefix = std::strchr(a.name(), ':') != nullptr;
        if (hasPrefix == prefixed && std::strcmp(localName(a.name()), local) == 0) return a;
    }
    return {};
}

pugi::xml_document parseXml(const std::string& text, const std::string& partName) {
    pugi::xml_document doc;
    const auto result =
        doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!result)
        throw XlsxError(XlsxError::Kind::Malformed, "Cannot read " + partName + ": " + result.description());
    return doc;
}

void appendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Spreadsheet text escapes characters XML cannot carry as _xHHHH_ ("_x000D_" for a carriage
// return, "_x005F_" for a literal underscore before such a pattern).
std::string unescapeOoxml(const char* s) {
    std::string out;
    const std::size_t len = std::strlen(s);
    out.reserve(len);
    for (std::size_t i = 0; i < len;) {
        if (s[i] == '_' && i + 6 < len && s[i + 1] == 'x' && s[i + 6] == '_' &&
            std::isxdigit((unsigned char)s[i + 2]) && std::isxdigit((unsigned char)s[i + 3]) &&
            std::isxdigit((unsigned char)s[i + 4]) && std::isxdigit((unsigned char)s[i + 5])) {
            appendUtf8(out, unsigned(std::strtoul(std::string(s + i + 2, 4).c_str(), nullptr, 16)));
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The text of a string item (<si> or <is>): its <t>, or the <t> of each rich-text run, with
// phonetic hints (<rPh>) left out.
std::string stringItemText(const pugi::xml_node& item) {
    std::string out;
    for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
        if (isElement(c, "t"))
            out += c.child_value();
        else if (isElement(c, "r"))
            out += child(c, "t").child_value();
    }
    if (out.find("_x") != std::string::npos) return unescapeOoxml(out.c_str());
    return out;
}

// ---------------------------------------------------------------- relationships

std::string folderOf(const std::string& part) {
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Resolves a relationship target against the folder of its source part.
std::string resolveTarget(const std::string& sourceFolder, const std::string& target) {
    std::string path = target.rfind('/', 0) == 0 ? target.substr(1) : sourceFolder + target;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const std::string seg =
            path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

struct Relationship {
    std::string id, type, target;
};

std::string relsPartOf(const std::string& part) {
    return folderOf(part) + "_rels/" + part.substr(folderOf(part).size()) + ".rels";
}

std::vector<Relationship> readRels(const Package& pkg, const std::string& sourcePart) {
    std::vector<Relationship> rels;
    bool found = false;
    const std::string relsName = sourcePart.empty() ? "_rels/.rels" : relsPartOf(sourcePart);
    const std::string text = pkg.read(relsName, &found);
    if (!found) return rels;
    const auto doc = parseXml(text, relsName);
    const pugi::xml_node root = child(doc, "Relationships");
    for (pugi::xml_node r = root.first_child(); r; r = r.next_sibling()) {
        if (!isElement(r, "Relationship")) continue;
        if (std::strcmp(attr(r, "TargetMode").value(), "External") == 0) continue;
        rels.push_back({attr(r, "Id").value(), attr(r, "Type").value(),
                        resolveTarget(folderOf(sourcePart), attr(r, "Target").value())});
    }
    return rels;
}

bool endsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

const Relationship* relByType(const std::vector<Relationship>& rels, const char* typeSuffix) {
    for (const auto& r : rels)
        if (endsWith(r.type, typeSuffix)) return &r;
    return nullptr;
}

// ---------------------------------------------------------------- styles

bool builtinDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58);
}

// A custom number format shows a date or time when, outside quoted text, escapes and bracketed
// colours or conditions, it uses a day, month, year, hour or second code.
bool customDateFormat(const std::string& code) {
    bool inQuote = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (inQuote) {
            if (c == '"') inQuote = false;
            continue;
        }
        if (c == '"') {
            inQuote = true;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i; // the next character is literal (or a fill/space width)
        } else if (c == '[') {
            const auto close = code.find(']', i);
            if (close == std::string::npos) return false;
            const std::string inside = code.substr(i + 1, close - i - 1);
            // [h], [mm], [ss]: elapsed time, still a time format
            if (!inside.empty() && std::strchr("hHmMsS", inside[0]) &&
                inside.find_first_not_of(inside[0]) == std::string::npos)
                return true;
            i = close;
        } else if (std::strchr("dDmMyYhHsS", c)) {
            return true;
        }
    }
    return false;
}

std::vector<bool> readDateStyles(const Package& pkg, const std::string& part) {
    std::vector<bool> dateStyle;
    bool found = false;
    const std::string text = pkg.read(part, &found);
    if (!found) return dateStyle;
    const auto doc = parseXml(text, part);
    const pugi::xml_node sheet = child(doc, "styleSheet");
    std::unordered_map<int, bool> custom;
    for (pugi::xml_node f = child(child(sheet, "numFmts"), "numFmt"); f; f = f.next_sibling()) {
        if (!isElement(f, "numFmt")) continue;
        custom[attr(f, "numFmtId").as_int(-1)] = customDateFormat(attr(f, "formatCode").value());
    }
    for (pugi::xml_node xf = child(sheet, "cellXfs").first_child(); xf; xf = xf.next_sibling()) {
        if (!isElement(xf, "xf")) continue;
        const int id = attr(xf, "numFmtId").as_int(0);
        const auto it = custom.find(id);
        dateStyle.push_back(it != custom.end() ? it->second : builtinDateFormat(id));
    }
    return dateStyle;
}

std::vector<std::string> readSharedStrings(const Package& pkg, const std::string& part) {
    std::vector<std::string> strings;
    bool found = false;
    const std::string text = pkg.read(part, &found);
    if (!found) return strings;
    requireAtMost(countElements(text, "si"), kMaxSharedStrings, "shared strings");
    const auto doc = parseXml(text, part);
    const pugi::xml_node sst = child(doc, "sst");
    for (pugi::xml_node si = sst.first_child(); si; si = si.next_sibling())
        if (isElement(si, "si")) strings.push_back(stringItemText(si));
    return strings;
}

// ---------------------------------------------------------------- cells

long long rowNumberOf(const char* ref) {
    while (*ref && std::isalpha((unsigned char)*ref))
        ++ref;
    long long n = 0;
    const auto r = std::from_chars(ref, ref + std::strlen(ref), n);
    return r.ec == std::errc() && n > 0 ? n : 0;
}

bool parseNumber(const char* s, double& out) {
    while (*s == ' ')
        ++s;
    const char* end = s + std::strlen(s);
    while (end > s && end[-1] == ' ')
        --end;
    if (s == end) return false;
    if (*s == '+') ++s;
    const auto r = std::from_chars(s, end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

XlsxCell readCell(const pugi::xml_node& c, const std::vector<std::string>& shared,
                  const std::vector<bool>& dateStyle) {
    XlsxCell cell;
    const std::string type = attr(c, "t").value();
    const pugi::xml_node v = child(c, "v");
    const char* value = v.child_value();

    if (type == "inlineStr") {
        const pugi::xml_node is = child(c, "is");
        cell.kind = XlsxCell::Kind::Text;
        cell.text = is ? stringItemText(is) : unescapeOoxml(value);
        return cell;
    }
    if (!v) return cell; // a styled but empty cell
    if (type == "s") {
        long long index = -1;
        const auto r = std::from_chars(value, value + std::strlen(value), index);
        if (r.ec != std::errc() || index < 0 || std::size_t(index) >= shared.size())
            throw XlsxError(XlsxError::Kind::Malformed,
                            std::string("A cell names a shared string that does not exist (") +
                                attr(c, "r").value() + ")");
        cell.kind = XlsxCell::Kind::Text;
        cell.text = shared[std::size_t(index)];
    } else if (type == "str") {
        cell.kind = XlsxCell::Kind::Text;
        cell.text = unescapeOoxml(value);
    } else if (type == "b") {
        cell.kind = XlsxCell::Kind::Bool;
        cell.flag = std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
    } else if (type == "e") {
        cell.kind = XlsxCell::Kind::Error;
        cell.text = value;
    } else if (type == "d") {
        cell.kind = XlsxCell::Kind::Date;
        cell.text = value;
    } else {
        double number = 0;
        if (!parseNumber(value, number)) {
            if (*value == '\0') return cell;
            throw XlsxError(XlsxError::Kind::Malformed,
                            std::string("A number cell holds something else (") + attr(c, "r").value() + ")");
        }
        const int style = attr(c, "s").as_int(0);
        const bool isDate =
            style >= 0 && std::size_t(style) < dateStyle.size() && dateStyle[std::size_t(style)];
        cell.kind = isDate ? XlsxCell::Kind::Date : XlsxCell::Kind::Number;
        cell.number = number;
    }
    return cell;
}

void readRows(const pugi::xml_node& sheetData, const std::vector<std::string>& shared,
              const std::vector<bool>& dateStyle, XlsxSheet& sheet) {
    long long lastRow = 0;
    for (pugi::xml_node r = sheetData.first_child(); r; r = r.next_sibling()) {
        if (!isElement(r, "row")) continue;
        long long number = attr(r, "r").as_llong(0);
        if (number <= 0) number = lastRow + 1;
        lastRow = number;

        XlsxRow row;
        row.number = number;
        int lastCol = -1;
        bool inOrder = true;
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (!isElement(c, "c")) continue;
            const char* ref = attr(c, "r").value();
            int col = *ref ? xlsxColumnIndex(ref) : -1;
            if (col < 0) col = lastCol + 1;
            lastCol = col;
            if (col >= kMaxColumns) continue;
            if (*ref) {
                const long long refRow = rowNumberOf(ref);
                if (refRow > 0 && refRow != number)
                    throw XlsxError(XlsxError::Kind::Malformed,
                                    std::string("Cell ") + ref + " sits in another row");
            }
            XlsxCell cell = readCell(c, shared, dateStyle);
            if (cell.kind == XlsxCell::Kind::Empty) continue;
            if (!row.cells.empty() && row.cells.back().first >= col) inOrder = false;
            row.cells.emplace_back(col, std::move(cell));
        }
        if (!inOrder) {
            // Out of order or repeated references: sorted by column, the last cell of a column wins.
            std::stable_sort(row.cells.begin(), row.cells.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::pair<int, XlsxCell>> unique;
            for (auto& entry : row.cells) {
                if (!unique.empty() && unique.back().first == entry.first)
                    unique.back() = std::move(entry);
                else
                    unique.push_back(std::move(entry));
            }
            row.cells = std::move(unique);
        }
        if (!row.cells.empty()) sheet.rows.push_back(std::move(row));
    }
    // Writers list rows in order; a file that does not is put in order rather than refused.
    if (!std::is_sorted(sheet.rows.begin(), sheet.rows.end(),
                        [](const XlsxRow& a, const XlsxRow& b) { return a.number < b.number; }))
        std::stable_sort(sheet.rows.begin(), sheet.rows.end(),
                         [](const XlsxRow& a, const XlsxRow& b) { return a.number < b.number; });
}

// Days from the civil date 1970-01-01 (Howard Hinnant's algorithm), inverted.
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

} // namespace

const XlsxCell* XlsxRow::at(int column) const {
    const auto it = std::lower_bound(cells.begin(), cells.end(), column,
                                     [](const auto& entry, int col) { return entry.first < col; });
    return it != cells.end() && it->first == column ? &it->second : nullptr;
}

int xlsxColumnIndex(const std::string& cellRef) {
    long long col = 0;
    std::size_t i = 0;
    for (; i < cellRef.size() && std::isalpha((unsigned char)cellRef[i]); ++i) {
        col = col * 26 + (std::toupper((unsigned char)cellRef[i]) - 'A' + 1);
        if (col > kMaxColumns) return kMaxColumns;
    }
    return i == 0 ? -1 : int(col - 1);
}

std::string xlsxSerialToIso(double serial, bool date1904) {
    long long seconds = std::llround(serial * 86400.0);
    long long days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    long long secOfDay = seconds - days * 86400;
    // Serial 0 is 1904-01-01 in the 1904 system. In the 1900 system serial 1 is 1900-01-01 and
    // serial 60 is the 29 February 1900 that never was, so later serials count from 1899-12-30.
    long long unixDays;
    if (date1904)
        unixDays = days - 24107;
    else if (days >= 61)
        unixDays = days - 25569;
    else if (days == 60)
        unixDays = -25509; // shown as 1900-02-28
    else
        unixDays = days - 25568;
    long long y;
    unsigned m, d;
    civilFromDays(unixDays, y, m, d);
    char buf[96];
    if (secOfDay == 0)
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
    else
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", y, m, d, secOfDay / 3600,
                      (secOfDay / 60) % 60, secOfDay % 60);
    return buf;
}

XlsxSheet readFirstSheet(const std::string& bytes) {
    static const unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    if (bytes.size() >= sizeof kOle && std::memcmp(bytes.data(), kOle, sizeof kOle) == 0)
        throw XlsxError(XlsxError::Kind::LegacyXls, "Excel 97-2003 (.xls) files cannot be read");

    Package pkg(bytes);

    std::string workbookPart = "xl/workbook.xml";
    // The package's relationships are kept while the pointer into them is used.
    const auto packageRels = readRels(pkg, "");
    if (const auto* office = relByType(packageRels, "/officeDocument")) workbookPart = office->target;
    bool found = false;
    const std::string workbookText = pkg.read(workbookPart, &found);
    if (!found) throw XlsxError(XlsxError::Kind::NotSpreadsheet, "The file holds no spreadsheet workbook");
    const auto workbook = parseXml(workbookText, workbookPart);
    const pugi::xml_node wb = child(workbook, "workbook");
    if (!wb) throw XlsxError(XlsxError::Kind::NotSpreadsheet, "The file holds no spreadsheet workbook");

    XlsxSheet sheet;
    const pugi::xml_attribute d1904 = attr(child(wb, "workbookPr"), "date1904");
    sheet.date1904 = std::strcmp(d1904.value(), "1") == 0 || std::strcmp(d1904.value(), "true") == 0;

    pugi::xml_node first;
    for (pugi::xml_node s = child(wb, "sheets").first_child(); s; s = s.next_sibling())
        if (isElement(s, "sheet")) {
            first = s;
            break;
        }
    if (!first) throw XlsxError(XlsxError::Kind::Malformed, "The workbook has no sheet");
    sheet.name = attr(first, "name").value();

    const auto rels = readRels(pkg, workbookPart);
    const std::string rid = attr(first, "id", true).value();
    std::string sheetPart;
    for (const auto& r : rels)
        if (r.id == rid) sheetPart = r.target;
    if (sheetPart.empty()) sheetPart = folderOf(workbookPart) + "worksheets/sheet1.xml";

    const auto* sharedRel = relByType(rels, "/sharedStrings");
    const auto* stylesRel = relByType(rels, "/styles");
    const auto shared =
        readSharedStrings(pkg, sharedRel ? sharedRel->target : folderOf(workbookPart) + "sharedStrings.xml");
    const auto dateStyle =
        readDateStyles(pkg, stylesRel ? stylesRel->target : folderOf(workbookPart) + "styles.xml");

    const std::string sheetText = pkg.read(sheetPart, &found);
    if (!found) throw XlsxError(XlsxError::Kind::Malformed, "The workbook's first sheet is missing");
    requireAtMost(countElements(sheetText, "row"), kMaxRows, "rows");
    requireAtMost(countElements(sheetText, "c"), kMaxCells, "cells");
    const auto sheetDoc = parseXml(sheetText, sheetPart);
    const pugi::xml_node ws = child(sheetDoc, "worksheet");
    if (!ws) throw XlsxError(XlsxError::Kind::Malformed, "The workbook's first sheet is not a worksheet");
    readRows(child(ws, "sheetData"), shared, dateStyle, sheet);
    return sheet;
}
