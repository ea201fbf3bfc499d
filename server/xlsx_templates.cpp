/*
 * Defines the columns of the four stock import templates and turns a template into the bytes of an
 * .xlsx workbook. Callers get a template from the fixed table by its category word, then pass it
 * to templateWorkbook, which builds the workbook on first request through a temporary file and
 * keeps the bytes in memory for later requests. The same column table drives both sheets, so the
 * entry sheet and its instructions cannot drift apart. The header normaliser stands apart from the
 * building and reduces header text to the form in which the column keys are written.
 */
#include "xlsx_templates.h"

#include <xlsxwriter.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {

using K = ColumnKind;

// The order of the columns here is their order in the sheet, from column A on. Each key is already
// in the form normaliseHeader returns (lower case, single underscores, no "*"), and a new key has
// to keep to that to match a normalised header. The category and collection words can differ, as
// contact_lens and contact_lenses do. Nothing changes the table after it is built, so pointers to
// its entries stay valid.
const std::vector<StockTemplate> kTemplates{
    {"lens",
     "lens",
     "Lens",
     {
         {"barcode", K::Text, false, "Label barcode; must be unique in your stock"},
         {"type", K::Text, true, "Lens type, such as Single Vision or Progressive"},
         {"sph", K::Power, true, "Sphere power from -20.00 to +20.00 in steps of 0.25, such as -1.25"},
         {"cyl", K::Power, false, "Cylinder power from -10.00 to +10.00 in steps of 0.25, such as -0.75"},
         {"axis", K::Real, false, "Cylinder axis in whole degrees, 0 to 180"},
         {"add_power", K::Real, false, "Near addition from 0.00 to +5.00 in steps of 0.25, such as 2.00"},
         {"coatings", K::List, false, "Coatings separated by commas, such as AR, UV"},
         {"quantity", K::Integer, true, "Pieces in stock (whole number)"},
         {"supplier", K::Text, false, "Supplier name"},
         {"brand", K::Text, true, "Brand"},
         {"diameter", K::Real, false, "Lens diameter in millimetres (40 to 90)"},
         {"price", K::Real, false, "Selling price of one piece (number only)"},
         {"purchase_price", K::Real, false, "Purchase price of one piece (number only)"},
         {"supplier_contact", K::Text, false, "Supplier's contact number"},
         {"va", K::Text, false, "Visual acuity note"},
     }},
    {"contact_lens",
     "contact_lenses",
     "Contact Lenses",
     {
         {"barcode", K::Text, false, "Label barcode; must be unique in your stock"},
         {"brand", K::Text, true, "Brand"},
         {"lens_type", K::Text, false, "Daily, Monthly, Yearly..."},
         {"lens_design", K::Text, false, "Spherical, Toric, Multifocal..."},
         {"material", K::Text, false, "Lens material"},
         {"sph", K::Power, false, "Sphere power, such as -2.50"},
         {"cyl", K::Power, false, "Cylinder power"},
         {"axis", K::Text, false, "Cylinder axis"},
         {"base_curve", K::Text, false, "Base curve, such as 8.6"},
         {"diameter", K::Text, false, "Diameter, such as 14.2"},
         {"add_power", K::Text, false, "Near addition"},
         {"quantity", K::Integer, true, "Boxes in stock (whole number)"},
         {"price", K::Real, true, "Selling price (number only)"},
         {"purchase_price", K::Real, false, "Purchase price (number only)"},
         {"supplier", K::Text, false, "Supplier name"},
         {"supplier_contact", K::Text, false, "Supplier's contact number"},
         {"storage_location", K::Text, false, "Shelf or drawer"},
         {"visual_acuity", K::Text, false, "Visual acuity note"},
         {"expiry_date", K::Date, false, "Expiry date (a date cell, or yyyy-mm-dd)"},
         {"brand_segment", K::Text, false, "Brand segment"},
         {"color", K::Text, false, "Colour"},
         {"water_content", K::Real, false, "Water content in percent"},
         {"oxygen_permeability", K::Real, false, "Oxygen permeability (Dk/t)"},
         {"eye_side", K::Text, false, "Right, Left or Both"},
         {"coatings", K::List, false, "Treatments separated by commas"},
         {"internal_notes", K::Text, false, "Notes for the shop"},
         {"lenses_per_box", K::Integer, false, "Lenses in one box (whole number)"},
         {"boxes_per_pack", K::Integer, false, "Boxes in one pack (whole number)"},
     }},
    {"frames",
     "frames",
     "Frames",
     {
         {"barcode", K::Text, false, "Label barcode; must be unique in your stock"},
         {"brand", K::Text, true, "Brand"},
         {"model_number", K::Text, true, "Model number"},
         {"color", K::Text, false, "Colour"},
         {"size", K::Text, false, "Size, such as 52-18-140"},
         {"frame_type", K::Text, false, "Full Rim, Half Rim, Rimless..."},
         {"shape", K::Text, false, "Shape"},
         {"gender", K::Text, false, "Men, Women, Unisex, Kids"},
         {"purchase_price", K::Real, false, "Purchase price (number only)"},
         {"selling_price", K::Real, true, "Selling price (number only)"},
         {"stock_quantity", K::Integer, true, "Pieces in stock (whole number)"},
         {"min_stock_level", K::Integer, false, "Low-stock warning level (whole number)"},
         {"supplier_name", K::Text, false, "Supplier name"},
         {"supplier_contact", K::Text, false, "Supplier's contact number"},
         {"description", K::Text, false, "Description"},
     }},
    {"products",
     "products",
     "Products",
     {
         {"name", K::Text, true, "Product name"},
         {"brand", K::Text, false, "Brand"},
         {"barcode", K::Text, false, "Label barcode; must be unique in your stock"},
         {"purchase_price", K::Real, false, "Purchase price (number only)"},
         {"selling_price", K::Real, true, "Selling price (number only)"},
         {"quantity", K::Integer, true, "Pieces in stock (whole number)"},
         {"description", K::Text, false, "Description"},
         {"supplier", K::Text, false, "Supplier name"},
         {"supplier_contact", K::Text, false, "Supplier's contact number"},
     }},
};

const char* kindLabel(ColumnKind kind) {
    switch (kind) {
    case K::Text:
        return "Text";
    case K::Power:
        return "Power (number with sign)";
    case K::Integer:
        return "Whole number";
    case K::Real:
        return "Number";
    case K::Date:
        return "Date";
    case K::List:
        return "Comma-separated list";
    }
    // Reached only by a value outside the enumerators, since each of them returns above. A new
    // ColumnKind needs its own case, or its "Kind" cell on the instructions sheet comes out blank.
    return "";
}

// Turns a libxlsxwriter error code into the std::runtime_error that templateWorkbook promises its
// callers.
void checkXlsx(lxw_error err) {
    if (err != LXW_NO_ERROR)
        throw std::runtime_error(std::string("Cannot write the template: ") + lxw_strerror(err));
}

// libxlsxwriter writes only to a path: the workbook goes to a private temporary file that is read
// back and removed.
std::string buildWorkbook(const StockTemplate& tpl) {
    const char* tmpdir = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both fall back to /tmp. mkstemp needs the six X's at the very
    // end and overwrites them in place, so path holds the real file name afterwards.
    std::string path = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/qrd-template-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) throw std::runtime_error("Cannot create a temporary file for the template");
    // Only the name is needed from here on, because the library opens the path itself. The file
    // stays in place, which keeps the name reserved.
    close(fd);

    // Takes its copy of the path after mkstemp has filled it in, and removes the file on every way
    // out of the function, whether by return or by exception.
    struct Remove {
        std::string p;
        ~Remove() { std::remove(p.c_str()); }
    } cleanup{path};

    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb) throw std::runtime_error("Cannot start the template workbook");
    // The entry sheet is added first because readFirstSheet reads only a workbook's first
    // worksheet. The two sheet names must differ, as a workbook cannot hold two sheets with the
    // same name.
    lxw_worksheet* sheet = workbook_add_worksheet(wb, tpl.sheetName);
    lxw_worksheet* help = workbook_add_worksheet(wb, "Instructions");

    // Formats belong to the workbook and are freed with it, so none is released here.
    lxw_format* header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_font_color(header, LXW_COLOR_WHITE);
    format_set_bg_color(header, 0x1565C0);
    format_set_border(header, LXW_BORDER_THIN);
    lxw_format* requiredHeader = workbook_add_format(wb);
    format_set_bold(requiredHeader);
    format_set_font_color(requiredHeader, LXW_COLOR_WHITE);
    format_set_bg_color(requiredHeader, 0xC62828);
    format_set_border(requiredHeader, LXW_BORDER_THIN);
    // Text columns stay text when typed into: a barcode keeps its leading zeros, "+0.50" its sign.
    lxw_format* textColumn = workbook_add_format(wb);
    format_set_num_format(textColumn, "@");
    lxw_format* bold = workbook_add_format(wb);
    format_set_bold(bold);

    for (std::size_t i = 0; i < tpl.columns.size(); ++i) {
        const auto& col = tpl.columns[i];
        // Power counts as text although it looks like a number: typed into a number cell, "+0.50"
        // would turn into 0.5. Integer, Real and Date columns keep the default format.
        const bool asText = col.kind == K::Text || col.kind == K::Power || col.kind == K::List;
        checkXlsx(worksheet_set_column(sheet, lxw_col_t(i), lxw_col_t(i), 18, asText ? textColumn : nullptr));
        // The header is the bare key, and only the colour marks a mandatory column. The cell's own
        // format takes precedence over the column format set above.
        checkXlsx(
            worksheet_write_string(sheet, 0, lxw_col_t(i), col.key, col.required ? requiredHeader : header));
    }
    // Keeps the header row in view while the entries scroll; no column is frozen.
    worksheet_freeze_panes(sheet, 1, 0);

    checkXlsx(worksheet_set_column(help, 0, 0, 22, nullptr));
    checkXlsx(worksheet_set_column(help, 1, 2, 24, nullptr));
    checkXlsx(worksheet_set_column(help, 3, 3, 60, nullptr));
    checkXlsx(
        worksheet_write_string(help, 0, 0,
                               "Fill in the first sheet, one item per row, from row 2. Keep the header row; "
                               "red columns are mandatory. Numbers without text or currency symbols.",
                               bold));
    const char* heads[] = {"Column", "Mandatory", "Kind", "What to enter"};
    for (int i = 0; i < 4; ++i)
        checkXlsx(worksheet_write_string(help, 2, lxw_col_t(i), heads[i], header));
    for (std::size_t r = 0; r < tpl.columns.size(); ++r) {
        const auto& col = tpl.columns[r];
        // Row indexes count from 0: the guidance is in 0, 1 stays blank and the headings are in 2.
        // The first column's entry therefore goes to index 3, the sheet's row 4, and the 15 lens
        // columns fill rows 4 to 18.
        const lxw_row_t row = lxw_row_t(r + 3);
        checkXlsx(worksheet_write_string(help, row, 0, col.key, nullptr));
        checkXlsx(worksheet_write_string(help, row, 1, col.required ? "Yes" : "No", nullptr));
        checkXlsx(worksheet_write_string(help, row, 2, kindLabel(col.kind), nullptr));
        checkXlsx(worksheet_write_string(help, row, 3, col.note, nullptr));
    }

    // Closing is what writes the file, so it has to come before the read below. It also frees the
    // workbook, so wb, both sheets and the formats must not be used after it.
    checkXlsx(workbook_close(wb));
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A file that could not be opened has its fail bit set without end of file, and ends here.
    if (!in.good() && !in.eof()) throw std::runtime_error("Cannot read the template back");
    return bytes.str();
}

} // namespace

const std::vector<StockTemplate>& stockTemplates() {
    return kTemplates;
}

// The match is exact and case-sensitive on the category, not the collection: "contact_lens" is
// found, while "Lens" and "contact_lenses" give nullptr.
const StockTemplate* findStockTemplate(const std::string& category) {
    for (const auto& tpl : kTemplates)
        if (category == tpl.category) return &tpl;
    return nullptr;
}

const std::string& templateWorkbook(const StockTemplate& tpl) {
    static std::mutex mutex;
    static std::map<std::string, std::string> built;
    // Held during the build too, so simultaneous first requests produce one workbook and the
    // others wait for it.
    std::lock_guard lock(mutex);
    auto it = built.find(tpl.category);
    // The category alone is the key. If buildWorkbook throws, nothing is stored and the next call
    // tries again.
    if (it == built.end()) it = built.emplace(tpl.category, buildWorkbook(tpl)).first;
    // The reference outlives the lock: map entries do not move when others are added, and no entry
    // is changed or erased.
    return it->second;
}

std::string normaliseHeader(const std::string& header) {
    std::string out;
    // The unsigned type matters, because std::isspace and std::tolower are undefined for negative
    // char values, which bytes of non-ASCII text can be.
    for (unsigned char c : header) {
        if (c == '*') continue;
        if (std::isspace(c) || c == '-') {
            // A run of blanks and hyphens gives one underscore, and leading ones give none: "  Eye
            // - Side" becomes "eye_side".
            if (!out.empty() && out.back() != '_') out += '_';
        } else {
            out += char(std::tolower(c));
        }
    }
    // Drops what blanks before a "*" leave behind: "Model Number *" has become "model_number_" by
    // this point. A header of only blanks or stars ends up empty.
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}
