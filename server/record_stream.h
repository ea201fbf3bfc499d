#pragma once

// Answers that hold stored records (the lists) are written as the records are read, a piece at a
// time, with httplib's chunked content provider: an answer costs the server the piece being
// written, about kPieceBytes and one record (bounded by its kind, store.h), whatever the number of
// its records; a client that does not read holds that piece and its socket's buffer, no more.
//
// The page's records are found first, by number (records.seq), with the list's total, in the
// handler; each piece then reads its next records in a read of its own, as the request read. A
// record goes into the answer as stored when the list answers records as they are (no parse at
// all: SQLite checks that it is JSON), or parsed within the values budget, one record at a time,
// and changed by the list's shaping. A record that cannot be read, or is stored larger than its
// kind may be, is left out, as the lists leave out unreadable records. A failure once the answer
// has begun (the database, no room in the budget) ends the connection before the answer's end, so
// that a client never takes a cut answer for a whole one.
#include "json_util.h"

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class Db;

namespace recordstream {

constexpr std::size_t kPieceBytes = 64 * 1024;

struct Answer {
    std::string collection;         // the records' kind (its bound on what a record may be)
    std::vector<std::int64_t> seqs; // the records, in the answer's order
    // How a record goes into the answer: as stored when empty; else parsed and changed by it. What
    // the shaping parses besides takes its room in `room` (parseStoredJson), the record's own, held
    // until the record is written.
    std::function<void(Json& record, ParseRoom& room)> shape;
    // The members around the list of records: {<before>..., "<member>": [records], <after>...}.
    Json before = Json::object();
    std::string member = "data";
    Json after = Json::object();
};

// Answers 200 with the records, written as they are read.
void send(httplib::Response& res, Db& db, Answer answer);

} // namespace recordstream
