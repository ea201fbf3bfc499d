#include "stored_texts.h"

#include "db.h"

#include <map>
#include <string>
#include <vector>

namespace storedtexts {

namespace {

// A text as an SQL literal's content.
std::string quoted(std::string text) {
    for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + 2)) text.insert(at, 1, '\'');
    return text;
}

// A text's length in bytes, whatever its type (a number is written as its text).
std::string bytesOf(const std::string& column) { return "length(CAST(NEW.\"" + column + "\" AS BLOB))"; }

} // namespace

void install(Db& db) {
    std::map<std::string, std::vector<const ColumnBound*>> byTable;
    std::size_t count = 0;
    const ColumnBound* bounds = columnBounds(&count);
    for (std::size_t i = 0; i < count; ++i) byTable[bounds[i].table].push_back(&bounds[i]);
    for (const auto& [table, columns] : byTable) {
        for (const char* event : {"INSERT", "UPDATE"}) {
            // One CASE gives the first bound passed; SQL text from the fixed table above only. A
            // change looks at the columns it changes: a text an earlier version stored past its
            // bound stays until it is written anew, and holds up no change of another column.
            const bool update = std::string(event) == "UPDATE";
            std::string check = "SELECT CASE";
            for (const ColumnBound* c : columns)
                check += std::string(" WHEN ") +
                         (update ? "NEW.\"" + std::string(c->column) + "\" IS NOT OLD.\"" + c->column + "\" AND " : "") +
                         bytesOf(c->column) + " > " + std::to_string(c->bytes) + " THEN RAISE(ABORT, '" +
                         quoted(std::string(kStoredBoundMark) + c->what + " may hold at most " + std::to_string(c->bytes) +
                                " bytes") +
                         "')";
            check += " END;";
            const std::string name = "temp.\"bound_" + table + "_" + event + "\"";
            db.execScript("DROP TRIGGER IF EXISTS " + name + "; CREATE TEMP TRIGGER " + name.substr(5) + " BEFORE " +
                          event + " ON \"" + table + "\" BEGIN " + check + " END");
        }
    }
}

} // namespace storedtexts
