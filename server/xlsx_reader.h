#pragma once

// Reads the first worksheet of an .xlsx workbook from memory (libzip and a streaming XML scanner).
// It takes what the common writers produce: shared strings (Excel, LibreOffice, libxlsxwriter)
// with rich-text runs, inline strings (openpyxl), formula results, booleans, error cells, sparse
// rows and cells placed by their `r` reference (or in order where a writer leaves `r` out),
// namespace prefixes on the elements, and numbers whose cell style is a date format (both date
// systems).
//
// What it holds grows with the parts' bytes alone: no part is built into a document tree, every
// text is kept once in the sheet's `texts`, and a cell that names a shared string refers to that
// one copy, however many cells name it.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct XlsxCell {
    enum class Kind : std::uint8_t { Empty, Text, Number, Bool, Date, Error };
    Kind kind = Kind::Empty;
    bool flag = false; // Bool
    // Text and Error: the text; Date given as ISO text (t="d"): that text. Where it lies in the
    // sheet's `texts` (XlsxSheet::text reads it).
    std::uint32_t textAt = 0;
    std::uint32_t textSize = 0;
    double number = 0; // Number; Date: the serial day number (0 when given as ISO text)

    bool empty() const { return kind == Kind::Empty || (kind == Kind::Text && textSize == 0); }
};

struct XlsxRow {
    long long number = 0; // the row's number in the sheet, from 1
    // The row's cells that hold something, as (column from 0, cell), by column. Sparse, so that a
    // lone cell far to the right costs one entry.
    std::vector<std::pair<int, XlsxCell>> cells;

    // The cell in a column; nullptr when it is empty.
    const XlsxCell* at(int column) const;
};

struct XlsxSheet {
    std::string name;
    bool date1904 = false;
    std::vector<XlsxRow> rows; // rows that hold at least one cell, in sheet order
    // Every text of the sheet's cells, each shared string once.
    std::string texts;
    // The bytes of the workbook's parts as unpacked (what reading it admitted).
    std::uint64_t unpackedBytes = 0;

    std::string_view text(const XlsxCell& cell) const { return std::string_view(texts).substr(cell.textAt, cell.textSize); }
};

struct XlsxError : std::runtime_error {
    enum class Kind {
        LegacyXls,      // an Excel 97-2003 (.xls) file
        NotSpreadsheet, // not a zip, or a zip without a workbook
        Malformed,      // a workbook whose parts cannot be read
        TooLarge,       // a part beyond the size limit
    };
    XlsxError(Kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
    Kind kind;
};

// Throws XlsxError.
XlsxSheet readFirstSheet(const std::string& bytes);

// "A" -> 0, "AB" -> 27; -1 when the reference has no column letters.
int xlsxColumnIndex(std::string_view cellRef);

// A serial day number as ISO 8601 ("2025-06-30", with "T10:00:00" when it has a time of day).
std::string xlsxSerialToIso(double serial, bool date1904);
