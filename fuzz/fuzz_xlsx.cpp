// The spreadsheet reader of the stock import: any uploaded file.
#include "fuzz_input.h"

#include "xlsx_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const XlsxSheet sheet = readFirstSheet(fuzzin::stdText(data, size));
        for (const XlsxRow& row : sheet.rows)
            for (const auto& [column, cell] : row.cells)
                if (cell.kind == XlsxCell::Kind::Date) (void)xlsxSerialToIso(cell.number, sheet.date1904);
    } catch (const XlsxError&) {
    }
    (void)xlsxColumnIndex(fuzzin::stdText(data, size));
    return 0;
}
