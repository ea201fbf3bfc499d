#pragma once

// The bulk-import templates of the four stock modules: which columns each has, what kind of value
// each column takes, and the blank workbook (written with libxlsxwriter) that
// GET /api/inventory/templates/{category} serves. The importer reads uploads by the same columns.
#include <string>
#include <vector>

enum class ColumnKind {
    Text,    // any text; numbers are taken as their text
    Power,   // a lens power: a decimal number, stored as text with two decimals and a sign (+0.50)
    Integer, // a whole number of 0 or more
    Real,    // a decimal number of 0 or more
    Date,    // a date: a date cell, a serial day number, or text as yyyy-MM-dd or dd/MM/yyyy
    List,    // comma-separated texts, stored as a list
};

struct TemplateColumn {
    const char* key; // the header text and the record member it fills
    ColumnKind kind;
    bool required;
    const char* note; // shown on the template's instructions sheet
};

struct StockTemplate {
    const char* category;   // the module word: lens, contact_lens, frames, products
    const char* collection; // the record store's collection
    const char* sheetName;
    std::vector<TemplateColumn> columns;
};

// nullptr for a word that is not one of the four modules.
const StockTemplate* findStockTemplate(const std::string& category);
const std::vector<StockTemplate>& stockTemplates();

// The template workbook's bytes (built once per module). Throws std::runtime_error when the
// workbook cannot be written.
const std::string& templateWorkbook(const StockTemplate& tpl);

// "Model Number *" -> "model_number": header texts compare without case, blanks or a trailing "*".
std::string normaliseHeader(const std::string& header);
