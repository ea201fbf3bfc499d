#include "xlsx_reader.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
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
    // The bytes of every part read so far, as unpacked.
    std::uint64_t unpacked() const { return m_read; }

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
        // The size the archive states (within the bound above) is room enough for an honest
        // part, which then takes no more than its bytes; a part that says less grows as read.
        if (st.valid & ZIP_STAT_SIZE) out.reserve(std::size_t(st.size));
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

// ---------------------------------------------------------------- XML scanning (prefix-blind)

// The local name of a qualified XML name ("x:row" -> "row").
std::string_view localName(std::string_view name) {
    const auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads an XML part one event at a time (an element's start, its end, the text between), so that
// what reading a part holds is the part's text and what its reader keeps, never a tree of it.
// Text and attribute values come with the predefined and numeric character references resolved
// and line ends made "\n"; an unknown entity is kept as written. Comments, processing
// instructions and a document type declaration are skipped. A part that is not well-formed (an
// end tag that does not close the open element, an element left open, a broken tag) throws.
class XmlScanner {
public:
    enum class Event { Start, End, Text, Done };

    XmlScanner(std::string_view text, const std::string& part) : m_text(text), m_part(part) {
        if (m_text.substr(0, 3) == "\xEF\xBB\xBF") m_at = 3;
    }

    Event next() {
        if (m_pendingEnd) {
            m_pendingEnd = false;
            m_depth = int(m_open.size()) + 1;
            return Event::End;
        }
        while (m_at < m_text.size()) {
            if (m_text[m_at] != '<') {
                const std::size_t end = std::min(m_text.find('<', m_at), m_text.size());
                const std::string_view raw = m_text.substr(m_at, end - m_at);
                m_at = end;
                if (m_open.empty()) continue; // blanks around the root element
                m_value.clear();
                decode(raw, false, m_value);
                m_depth = int(m_open.size());
                return Event::Text;
            }
            const std::string_view rest = m_text.substr(m_at);
            if (rest.substr(0, 4) == "<!--") {
                skipPast("-->");
            } else if (rest.substr(0, 9) == "<![CDATA[") {
                const std::size_t end = m_text.find("]]>", m_at + 9);
                if (end == std::string_view::npos) fail("a CDATA section is not closed");
                const std::string_view raw = m_text.substr(m_at + 9, end - m_at - 9);
                m_at = end + 3;
                if (m_open.empty()) fail("text outside the root element");
                m_value.clear();
                normaliseLineEnds(raw, m_value);
                m_depth = int(m_open.size());
                return Event::Text;
            } else if (rest.substr(0, 2) == "<?") {
                skipPast("?>");
            } else if (rest.substr(0, 2) == "<!") {
                skipDeclaration();
            } else if (rest.substr(0, 2) == "</") {
                const std::size_t close = m_text.find('>', m_at);
                if (close == std::string_view::npos) fail("an end tag is not closed");
                std::string_view name = m_text.substr(m_at + 2, close - m_at - 2);
                while (!name.empty() && isBlank(name.back()))
                    name.remove_suffix(1);
                if (m_open.empty() || m_open.back() != name) fail("an end tag does not match its start tag");
                m_at = close + 1;
                m_depth = int(m_open.size());
                m_open.pop_back();
                if (m_open.empty()) m_rootClosed = true;
                return Event::End;
            } else {
                readStartTag();
                return Event::Start;
            }
        }
        if (!m_open.empty() || !m_rootClosed) fail(m_rootClosed ? "an element is not closed" : "there is no root element");
        return Event::Done;
    }

    // Start and End: the element's local name. Start, End and Text: the depth of the element
    // (the root is at 1; text is at the depth of the element that holds it).
    std::string_view name() const { return localName(m_name); }
    int depth() const { return m_depth; }
    // Text: the text.
    const std::string& text() const { return m_value; }

    // Start: whether the element has an attribute of this local name (`prefixed` asks for one
    // with a namespace prefix, as r:id), and its value.
    bool attribute(const char* local, std::string& value, bool prefixed = false) const {
        for (const auto& [name, raw] : m_attributes) {
            const bool hasPrefix = name.find(':') != std::string_view::npos;
            if (hasPrefix == prefixed && localName(name) == local) {
                value.clear();
                decode(raw, true, value);
                return true;
            }
        }
        return false;
    }
    std::string attribute(const char* local, bool prefixed = false) const {
        std::string value;
        attribute(local, value, prefixed);
        return value;
    }

private:
    // Deep nesting serves no workbook: its bound keeps the open elements' list small.
    static constexpr std::size_t kMaxDepth = 256;

    [[noreturn]] void fail(const char* what) const {
        throw XlsxError(XlsxError::Kind::Malformed, "Cannot read " + m_part + ": " + what);
    }

    void skipPast(const char* end) {
        const std::size_t at = m_text.find(end, m_at + 2);
        if (at == std::string_view::npos) fail("a comment or instruction is not closed");
        m_at = at + std::strlen(end);
    }

    // <!DOCTYPE …> with an internal subset in brackets, which may hold quoted '>'.
    void skipDeclaration() {
        int brackets = 0;
        char quote = 0;
        for (std::size_t i = m_at + 2; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '[') {
                ++brackets;
            } else if (c == ']') {
                --brackets;
            } else if (c == '>' && brackets <= 0) {
                m_at = i + 1;
                return;
            }
        }
        fail("a declaration is not closed");
    }

    void readStartTag() {
        if (m_rootClosed && m_open.empty()) fail("more than one root element");
        std::size_t i = m_at + 1;
        const std::size_t nameStart = i;
        while (i < m_text.size() && !isBlank(m_text[i]) && m_text[i] != '/' && m_text[i] != '>')
            ++i;
        if (i == nameStart) fail("an element has no name");
        m_name = m_text.substr(nameStart, i - nameStart);
        m_attributes.clear();
        while (true) {
            while (i < m_text.size() && isBlank(m_text[i]))
                ++i;
            if (i >= m_text.size()) fail("a start tag is not closed");
            if (m_text[i] == '>') {
                ++i;
                break;
            }
            if (m_text[i] == '/') {
                if (i + 1 >= m_text.size() || m_text[i + 1] != '>') fail("a start tag is broken");
                i += 2;
                m_pendingEnd = true;
                break;
            }
            const std::size_t attrStart = i;
            while (i < m_text.size() && !isBlank(m_text[i]) && m_text[i] != '=' && m_text[i] != '/' && m_text[i] != '>')
                ++i;
            const std::string_view attrName = m_text.substr(attrStart, i - attrStart);
            while (i < m_text.size() && isBlank(m_text[i]))
                ++i;
            if (attrName.empty() || i >= m_text.size() || m_text[i] != '=') fail("an attribute has no value");
            ++i;
            while (i < m_text.size() && isBlank(m_text[i]))
                ++i;
            if (i >= m_text.size() || (m_text[i] != '"' && m_text[i] != '\'')) fail("an attribute's value is not quoted");
            const char quote = m_text[i];
            const std::size_t valueEnd = m_text.find(quote, i + 1);
            if (valueEnd == std::string_view::npos) fail("an attribute's value is not closed");
            m_attributes.emplace_back(attrName, m_text.substr(i + 1, valueEnd - i - 1));
            i = valueEnd + 1;
        }
        m_at = i;
        if (m_open.size() >= kMaxDepth) fail("elements are nested too deep");
        if (m_pendingEnd) {
            m_depth = int(m_open.size()) + 1;
            if (m_open.empty()) m_rootClosed = true;
        } else {
            m_open.push_back(m_name);
            m_depth = int(m_open.size());
        }
    }

    static void normaliseLineEnds(std::string_view raw, std::string& out) {
        for (std::size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\r') {
                out += '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            } else {
                out += raw[i];
            }
        }
    }

    // Resolves references and line ends; in an attribute's value blanks become spaces, as an
    // XML processor normalises them.
    static void decode(std::string_view raw, bool attribute, std::string& out) {
        out.reserve(out.size() + raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\r') {
                out += attribute ? ' ' : '\n';
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            } else if (attribute && (c == '\n' || c == '\t')) {
                out += ' ';
            } else if (c == '&') {
                const std::size_t semi = raw.find(';', i + 1);
                const std::string_view ref =
                    semi == std::string_view::npos || semi - i > 12 ? std::string_view() : raw.substr(i + 1, semi - i - 1);
                if (!resolveReference(ref, out)) {
                    out += c;
                    continue;
                }
                i = semi;
            } else {
                out += c;
            }
        }
    }

    static bool resolveReference(std::string_view ref, std::string& out) {
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "quot") out += '"';
        else if (ref == "apos") out += '\'';
        else if (ref.size() >= 2 && ref[0] == '#') {
            const bool hex = ref[1] == 'x' || ref[1] == 'X';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            unsigned long cp = 0;
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() || cp > 0x10FFFF) return false;
            appendUtf8(out, cp);
        } else {
            return false;
        }
        return true;
    }

    std::string_view m_text;
    const std::string& m_part;
    std::size_t m_at = 0;
    std::vector<std::string_view> m_open; // qualified names of the open elements, outermost first
    std::vector<std::pair<std::string_view, std::string_view>> m_attributes; // of the last start tag, raw
    std::string_view m_name;
    std::string m_value;
    int m_depth = 0;
    bool m_pendingEnd = false; // the last start tag closed itself: its end comes next
    bool m_rootClosed = false;
};

// Spreadsheet text escapes characters XML cannot carry as _xHHHH_ ("_x000D_" for a carriage
// return, "_x005F_" for a literal underscore before such a pattern).
void appendUnescapedOoxml(std::string_view s, std::string& out) {
    const std::size_t len = s.size();
    for (std::size_t i = 0; i < len;) {
        if (s[i] == '_' && i + 6 < len && s[i + 1] == 'x' && s[i + 6] == '_' &&
            std::isxdigit((unsigned char)s[i + 2]) && std::isxdigit((unsigned char)s[i + 3]) &&
            std::isxdigit((unsigned char)s[i + 4]) && std::isxdigit((unsigned char)s[i + 5])) {
            unsigned cp = 0;
            std::from_chars(s.data() + i + 2, s.data() + i + 6, cp, 16);
            appendUtf8(out, cp);
            i += 7;
        } else {
            out += s[i++];
        }
    }
}

// A text kept in the sheet's texts: where it lies.
struct TextRef {
    std::uint32_t at = 0, size = 0;
};

// Appends a cell's or string item's text to the sheet's texts, with its _xHHHH_ escapes read.
TextRef keepText(std::string_view text, std::string& texts) {
    TextRef ref;
    ref.at = std::uint32_t(texts.size());
    if (text.find("_x") != std::string_view::npos)
        appendUnescapedOoxml(text, texts);
    else
        texts.append(text);
    ref.size = std::uint32_t(texts.size() - ref.at);
    return ref;
}

// Gathers the text of a string item (<si> or <is>) as the scanner passes through it: its <t>,
// or the first <t> of each rich-text run, with phonetic hints (<rPh>) left out. `itemDepth` is
// the item's own depth.
class StringItem {
public:
    void start(int itemDepth) {
        m_item = itemDepth;
        m_text.clear();
        m_inT = 0;
        m_runHadT = false;
        m_inRun = false;
    }
    // Feeds one event of the scanner within the item.
    void feed(XmlScanner::Event e, const XmlScanner& xml) {
        const int d = xml.depth();
        if (e == XmlScanner::Event::Start) {
            if (d == m_item + 1 && xml.name() == "t") {
                m_inT = d;
            } else if (d == m_item + 1 && xml.name() == "r") {
                m_inRun = true;
                m_runHadT = false;
            } else if (m_inRun && d == m_item + 2 && xml.name() == "t" && !m_runHadT) {
                m_inT = d;
                m_runHadT = true;
            }
        } else if (e == XmlScanner::Event::End) {
            if (d == m_inT) m_inT = 0;
            if (d == m_item + 1) m_inRun = false;
        } else if (e == XmlScanner::Event::Text && m_inT && d == m_inT) {
            m_text += xml.text();
        }
    }
    const std::string& text() const { return m_text; }

private:
    int m_item = 0;
    int m_inT = 0; // the depth of the <t> being read; 0 when none
    bool m_inRun = false;
    bool m_runHadT = false;
    std::string m_text;
};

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

// A part's relationships. A workbook has a handful; a part that lists more than this is no
// workbook's, and what reading it keeps stays small.
constexpr std::size_t kMaxRelationships = 10'000;

std::vector<Relationship> readRels(const Package& pkg, const std::string& sourcePart) {
    std::vector<Relationship> rels;
    bool found = false;
    const std::string relsName = sourcePart.empty() ? "_rels/.rels" : relsPartOf(sourcePart);
    const std::string text = pkg.read(relsName, &found);
    if (!found) return rels;
    XmlScanner xml(text, relsName);
    bool rootIsRels = false;
    for (auto e = xml.next(); e != XmlScanner::Event::Done; e = xml.next()) {
        if (e != XmlScanner::Event::Start) continue;
        if (xml.depth() == 1) rootIsRels = xml.name() == "Relationships";
        if (!rootIsRels || xml.depth() != 2 || xml.name() != "Relationship") continue;
        if (xml.attribute("TargetMode") == "External") continue;
        requireAtMost(rels.size() + 1, kMaxRelationships, "relationships in a part");
        rels.push_back({xml.attribute("Id"), xml.attribute("Type"),
                        resolveTarget(folderOf(sourcePart), xml.attribute("Target"))});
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

int intAttribute(const XmlScanner& xml, const char* local, int fallback) {
    std::string value;
    if (!xml.attribute(local, value)) return fallback;
    const char* b = value.c_str();
    while (isBlank(*b))
        ++b;
    int n = 0;
    const auto r = std::from_chars(b, value.c_str() + value.size(), n);
    return r.ec == std::errc() ? n : fallback;
}

// Whether each cell style (by its index in cellXfs) shows a date. A sheet names styles by an
// index below 65,536 only: styles past that are left out, so what is kept stays small.
std::vector<bool> readDateStyles(const Package& pkg, const std::string& part) {
    constexpr std::size_t kMaxStyles = 65'536;
    std::vector<bool> dateStyle;
    bool found = false;
    const std::string text = pkg.read(part, &found);
    if (!found) return dateStyle;
    XmlScanner xml(text, part);
    std::unordered_map<int, bool> custom;
    std::vector<int> styleFormats;
    bool root = false;
    int section = 0; // 1 inside numFmts, 2 inside cellXfs (children of the style sheet)
    for (auto e = xml.next(); e != XmlScanner::Event::Done; e = xml.next()) {
        const int d = xml.depth();
        if (e == XmlScanner::Event::End && d == 2) section = 0;
        if (e != XmlScanner::Event::Start) continue;
        if (d == 1) root = xml.name() == "styleSheet";
        if (!root) continue;
        if (d == 2) section = xml.name() == "numFmts" ? 1 : xml.name() == "cellXfs" ? 2 : 0;
        if (d != 3) continue;
        if (section == 1 && xml.name() == "numFmt" && custom.size() < kMaxStyles)
            custom[intAttribute(xml, "numFmtId", -1)] = customDateFormat(xml.attribute("formatCode"));
        else if (section == 2 && xml.name() == "xf" && styleFormats.size() < kMaxStyles)
            styleFormats.push_back(intAttribute(xml, "numFmtId", 0));
    }
    dateStyle.reserve(styleFormats.size());
    for (const int id : styleFormats) {
        const auto it = custom.find(id);
        dateStyle.push_back(it != custom.end() ? it->second : builtinDateFormat(id));
    }
    return dateStyle;
}

// The shared strings, each kept once in the sheet's texts.
std::vector<TextRef> readSharedStrings(const Package& pkg, const std::string& part, std::string& texts) {
    std::vector<TextRef> strings;
    bool found = false;
    const std::string text = pkg.read(part, &found);
    if (!found) return strings;
    requireAtMost(countElements(text, "si"), kMaxSharedStrings, "shared strings");
    XmlScanner xml(text, part);
    bool root = false;
    bool inItem = false;
    StringItem item;
    for (auto e = xml.next(); e != XmlScanner::Event::Done; e = xml.next()) {
        const int d = xml.depth();
        if (e == XmlScanner::Event::Start && d == 1) root = xml.name() == "sst";
        if (!root) continue;
        if (e == XmlScanner::Event::Start && d == 2 && xml.name() == "si") {
            item.start(2);
            inItem = true;
        } else if (e == XmlScanner::Event::End && d == 2 && inItem) {
            strings.push_back(keepText(item.text(), texts));
            inItem = false;
        } else if (inItem) {
            item.feed(e, xml);
        }
    }
    return strings;
}

// ---------------------------------------------------------------- cells

long long rowNumberOf(std::string_view ref) {
    std::size_t i = 0;
    while (i < ref.size() && std::isalpha((unsigned char)ref[i]))
        ++i;
    long long n = 0;
    const auto r = std::from_chars(ref.data() + i, ref.data() + ref.size(), n);
    return r.ec == std::errc() && n > 0 ? n : 0;
}

bool parseNumber(std::string_view s, double& out) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

// A cell as the scanner passed through it: its attributes, its first <v>'s text and its first
// <is>'s text.
struct CellParts {
    std::string ref, type, style;
    bool hasValue = false, hasInline = false;
    std::string value;
    std::string inlineText;
};

XlsxCell readCell(const CellParts& c, const std::vector<TextRef>& shared, const std::vector<bool>& dateStyle,
                  std::string& texts) {
    XlsxCell cell;
    const auto setText = [&](TextRef ref) {
        cell.textAt = ref.at;
        cell.textSize = ref.size;
    };
    if (c.type == "inlineStr") {
        cell.kind = XlsxCell::Kind::Text;
        setText(keepText(c.hasInline ? c.inlineText : c.value, texts));
        return cell;
    }
    if (!c.hasValue) return cell; // a styled but empty cell
    if (c.type == "s") {
        long long index = -1;
        const auto r = std::from_chars(c.value.data(), c.value.data() + c.value.size(), index);
        if (r.ec != std::errc() || index < 0 || std::size_t(index) >= shared.size())
            throw XlsxError(XlsxError::Kind::Malformed,
                            "A cell names a shared string that does not exist (" + c.ref + ")");
        // The one copy of the shared string, however many cells name it.
        cell.kind = XlsxCell::Kind::Text;
        setText(shared[std::size_t(index)]);
    } else if (c.type == "str") {
        cell.kind = XlsxCell::Kind::Text;
        setText(keepText(c.value, texts));
    } else if (c.type == "b") {
        cell.kind = XlsxCell::Kind::Bool;
        cell.flag = c.value == "1" || c.value == "true";
    } else if (c.type == "e") {
        cell.kind = XlsxCell::Kind::Error;
        setText(TextRef{std::uint32_t(texts.size()), std::uint32_t(c.value.size())});
        texts += c.value;
    } else if (c.type == "d") {
        cell.kind = XlsxCell::Kind::Date;
        setText(TextRef{std::uint32_t(texts.size()), std::uint32_t(c.value.size())});
        texts += c.value;
    } else {
        double number = 0;
        if (!parseNumber(c.value, number)) {
            if (c.value.empty()) return cell;
            throw XlsxError(XlsxError::Kind::Malformed, "A number cell holds something else (" + c.ref + ")");
        }
        int style = 0;
        if (!c.style.empty()) {
            const auto r = std::from_chars(c.style.data(), c.style.data() + c.style.size(), style);
            if (r.ec != std::errc()) style = 0;
        }
        const bool isDate =
            style >= 0 && std::size_t(style) < dateStyle.size() && dateStyle[std::size_t(style)];
        cell.kind = isDate ? XlsxCell::Kind::Date : XlsxCell::Kind::Number;
        cell.number = number;
    }
    return cell;
}

// Puts a row's cells in column order where the sheet did not (out of order or repeated
// references): the last cell of a column wins.
void orderCells(std::vector<std::pair<int, XlsxCell>>& cells) {
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (kept > 0 && cells[kept - 1].first == cells[i].first)
            cells[kept - 1] = cells[i];
        else
            cells[kept++] = cells[i];
    }
    cells.resize(kept);
}

// Reads the rows of the worksheet's first sheetData as the scanner passes through them.
void readRows(const std::string& text, const std::string& part, const std::vector<TextRef>& shared,
              const std::vector<bool>& dateStyle, XlsxSheet& sheet) {
    XmlScanner xml(text, part);
    enum Depth { kRoot = 1, kSheetData = 2, kRow = 3, kCell = 4, kCellPart = 5 };
    bool sawRoot = false, inSheetData = false, sheetDataDone = false, inRow = false, inCell = false;
    int inValue = 0;        // the depth of the cell's first <v> while it is read
    bool inInline = false;  // within the cell's first <is>
    long long lastRow = 0;
    XlsxRow row;
    std::vector<std::pair<int, XlsxCell>> cells; // the row being read (its room reused row to row)
    int lastCol = -1;
    bool inOrder = true;
    CellParts c;
    StringItem item;
    for (auto e = xml.next(); e != XmlScanner::Event::Done; e = xml.next()) {
        const int d = xml.depth();
        if (e == XmlScanner::Event::Start) {
            if (d == kRoot) {
                if (xml.name() != "worksheet")
                    throw XlsxError(XlsxError::Kind::Malformed, "The workbook's first sheet is not a worksheet");
                sawRoot = true;
            } else if (d == kSheetData && xml.name() == "sheetData" && !sheetDataDone) {
                inSheetData = true;
            } else if (inSheetData && d == kRow && xml.name() == "row") {
                inRow = true;
                long long number = 0;
                std::string r;
                if (xml.attribute("r", r)) {
                    const char* b = r.c_str();
                    while (isBlank(*b))
                        ++b;
                    std::from_chars(b, r.c_str() + r.size(), number);
                }
                row.number = number > 0 ? number : lastRow + 1;
                lastRow = row.number;
                cells.clear();
                lastCol = -1;
                inOrder = true;
            } else if (inRow && d == kCell && xml.name() == "c") {
                inCell = true;
                c.ref.clear();
                xml.attribute("r", c.ref);
                c.type = xml.attribute("t");
                c.style = xml.attribute("s");
                c.hasValue = c.hasInline = false;
                c.value.clear();
                c.inlineText.clear();
            } else if (inCell && d == kCellPart && xml.name() == "v" && !c.hasValue) {
                c.hasValue = true;
                inValue = d;
            } else if (inCell && d == kCellPart && xml.name() == "is" && !c.hasInline) {
                c.hasInline = true;
                inInline = true;
                item.start(d);
            } else if (inInline) {
                item.feed(e, xml);
            }
        } else if (e == XmlScanner::Event::Text) {
            if (inValue && d == inValue)
                c.value += xml.text();
            else if (inInline)
                item.feed(e, xml);
        } else { // End
            if (inValue && d == inValue) {
                inValue = 0;
            } else if (inInline && d == kCellPart) {
                inInline = false;
                c.inlineText = item.text();
            } else if (inInline) {
                item.feed(e, xml);
            } else if (inCell && d == kCell) {
                inCell = false;
                int col = c.ref.empty() ? -1 : xlsxColumnIndex(c.ref);
                if (col < 0) col = lastCol + 1;
                lastCol = col;
                if (col >= kMaxColumns) continue;
                if (!c.ref.empty()) {
                    const long long refRow = rowNumberOf(c.ref);
                    if (refRow > 0 && refRow != row.number)
                        throw XlsxError(XlsxError::Kind::Malformed, "Cell " + c.ref + " sits in another row");
                }
                const XlsxCell cell = readCell(c, shared, dateStyle, sheet.texts);
                if (cell.kind == XlsxCell::Kind::Empty) continue;
                if (!cells.empty() && cells.back().first >= col) inOrder = false;
                cells.emplace_back(col, cell);
            } else if (inRow && d == kRow) {
                inRow = false;
                if (!inOrder) orderCells(cells);
                if (cells.empty()) continue;
                // The row keeps room for its own cells only.
                row.cells = std::vector<std::pair<int, XlsxCell>>(cells.begin(), cells.end());
                sheet.rows.push_back(std::move(row));
                row = XlsxRow();
            } else if (inSheetData && d == kSheetData) {
                inSheetData = false;
                sheetDataDone = true;
            }
        }
    }
    if (!sawRoot) throw XlsxError(XlsxError::Kind::Malformed, "The workbook's first sheet is not a worksheet");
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

int xlsxColumnIndex(std::string_view cellRef) {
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

    // The workbook's date system and its first sheet (children of <workbook>, and of its <sheets>).
    XlsxSheet sheet;
    bool isWorkbook = false, inSheets = false, sheetsDone = false, haveFirst = false;
    std::string rid;
    XmlScanner wb(workbookText, workbookPart);
    for (auto e = wb.next(); e != XmlScanner::Event::Done; e = wb.next()) {
        const int d = wb.depth();
        if (e == XmlScanner::Event::End && d == 2 && inSheets) {
            inSheets = false;
            sheetsDone = true;
        }
        if (e != XmlScanner::Event::Start) continue;
        if (d == 1) isWorkbook = wb.name() == "workbook";
        if (!isWorkbook) continue;
        if (d == 2 && wb.name() == "workbookPr") {
            const std::string d1904 = wb.attribute("date1904");
            sheet.date1904 = d1904 == "1" || d1904 == "true";
        } else if (d == 2 && wb.name() == "sheets" && !sheetsDone) {
            inSheets = true;
        } else if (d == 3 && inSheets && wb.name() == "sheet" && !haveFirst) {
            haveFirst = true;
            sheet.name = wb.attribute("name");
            rid = wb.attribute("id", true);
        }
    }
    if (!isWorkbook) throw XlsxError(XlsxError::Kind::NotSpreadsheet, "The file holds no spreadsheet workbook");
    if (!haveFirst) throw XlsxError(XlsxError::Kind::Malformed, "The workbook has no sheet");

    const auto rels = readRels(pkg, workbookPart);
    std::string sheetPart;
    for (const auto& r : rels)
        if (r.id == rid) sheetPart = r.target;
    if (sheetPart.empty()) sheetPart = folderOf(workbookPart) + "worksheets/sheet1.xml";

    const auto* sharedRel = relByType(rels, "/sharedStrings");
    const auto* stylesRel = relByType(rels, "/styles");
    const auto shared = readSharedStrings(
        pkg, sharedRel ? sharedRel->target : folderOf(workbookPart) + "sharedStrings.xml", sheet.texts);
    const auto dateStyle =
        readDateStyles(pkg, stylesRel ? stylesRel->target : folderOf(workbookPart) + "styles.xml");

    const std::string sheetText = pkg.read(sheetPart, &found);
    if (!found) throw XlsxError(XlsxError::Kind::Malformed, "The workbook's first sheet is missing");
    requireAtMost(countElements(sheetText, "row"), kMaxRows, "rows");
    requireAtMost(countElements(sheetText, "c"), kMaxCells, "cells");
    readRows(sheetText, sheetPart, shared, dateStyle, sheet);
    sheet.unpackedBytes = pkg.unpacked();
    return sheet;
}
