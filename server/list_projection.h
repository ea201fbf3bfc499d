#pragma once

// Narrow projections of JSON records for the lists that the backend pages, filters, searches and
// sorts itself (customer orders, stock, sales). Triggers on `records` keep one row per readable
// record of the list's collections in the projection table, keyed by the record's `seq`, with
// the columns the list filters and sorts on; a page is then a walk down an index (or a sort of
// the few rows a selective filter leaves) instead of JSON parsing of every record.
//
// Beside the table, a projection can keep
//   - `<table>_search`: a trigram full-text table over its lower-case search text, so that a
//     substring search of three characters or more finds its rows without a scan;
//   - `<table>_counts`: the number of rows per combination of some columns, so that a list
//     filtered on those columns alone is counted without walking its rows.
// The schema is remembered in `list_projections`; a projection whose definition changed is built
// again from the records when the server starts.
#include "db.h"
#include "json_util.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace projection {

// What a search may cost. A search text is at most kMaxSearchChars characters (a longer one is
// refused before any list reads it), and of each member only the first kMaxIndexedChars
// characters are searched: a substring search's work grows with both lengths, on every row.
constexpr int kMaxSearchChars = 100;
constexpr int kMaxIndexedChars = 256;

// SQL over the record being written (NEW.data; NEW.seq, NEW.user_id ... for its columns).
std::string member(const char* key);                 // json_extract of a top-level member
std::string textOf(const char* key);                 // the member as text, "" when missing or null
std::string lowerTextOf(const char* key);            // the same in lower case (ASCII letters)
std::string realOf(const char* key);                 // CAST ... AS REAL, null when missing
std::string searchTextOf(const std::vector<const char*>& keys); // members (their first kMaxIndexedChars
                                                                // characters) joined by char(31), lower case

struct Column {
    std::string name;
    std::string type; // "TEXT NOT NULL", "REAL", "" (values kept as they come) ...
    std::string expr; // over NEW.data and NEW.<record column>; for a derived column, over the others
    bool derived = false;
};

struct ListLayout {
    std::string table;
    std::vector<std::string> collections;
    std::vector<Column> columns; // beside seq, the record's number
    // Index name (without the table's prefix) and its column list.
    std::vector<std::pair<std::string, std::string>> indexes;
    // A column of lower-case text searched by substring (see above); empty for none.
    std::string searchColumn;
    // Columns counted per combination (see above); empty for none.
    std::vector<std::string> countedColumns;
};

// Creates or rebuilds the projection and its triggers, and projects records stored before it.
void install(Db& db, const ListLayout& layout);

// The full-text phrase for a search text (lower-cased as SQLite's lower() does); nullopt when it
// is too short for the trigram table (fewer than three characters).
std::optional<std::string> searchPhrase(const std::string& q);

// One page of a projected list.
struct PageQuery {
    const ListLayout* layout = nullptr;
    // The list's own rows: column = value (the collection, the shop).
    std::vector<std::pair<std::string, DbValue>> scope;
    // " AND ..." over the projection's columns, with its parameters.
    std::string filters;
    std::vector<DbValue> filterParams;
    // A substring searched in the search column (empty: no search); with `barcodeHits`, a row
    // whose `barcode` column equals the trimmed text is a hit too.
    std::string search;
    bool barcodeHits = false;
    // The number of matching rows, when the caller counted them another way.
    std::optional<long long> total;
    // An index (full name) that finds the filtered rows, for a filter that leaves few; empty when
    // no filter narrows the list.
    std::string narrowIndex;
    // The index (full name) walked in the page's order, and that order.
    std::string sortIndex;
    std::string orderBy; // "name_key ASC, id ASC"
    std::vector<DbValue> orderParams;
    long long limit = 0; // 0: every row
    long long offset = 0;
};

struct Page {
    std::vector<std::int64_t> seqs; // the page's records, in order (the answer reads them: record_stream.h)
    long long total = 0;
};

// Counts the matching rows and finds the page's. Must run inside a transaction of `db`.
Page page(Db& db, const PageQuery& query);

} // namespace projection
