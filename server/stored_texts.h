#pragma once

// What a route may store in a table of its own, bounded where it is written. Every text column
// that a request's text reaches has the bound of its kind (a template, a message, an id, a phone
// number...), kept by a trigger of the writing connection that runs before each row is written
// or changed, however the route or any later one writes it: a row past its bound is never
// written, and the request is answered 400 naming the bound (RequestRefused, thrown by Db) with
// nothing of it kept. The records have their bounds by kind in store.h; the tables derived from
// them are written by the records' triggers alone.
#include <cstddef>

class Db;

namespace storedtexts {

// An id, a shop or a key that a request names (a path holds 1,024 characters at most).
inline constexpr std::size_t kIdBytes = 1024;
// An id taken from a stored record (the records' own bound).
inline constexpr std::size_t kRecordIdBytes = 64 * 1024;
// A phone number as typed, a state or a time as the server writes it.
inline constexpr std::size_t kShortBytes = 64;
// A message template: 4,096 characters of any script.
inline constexpr std::size_t kTemplateBytes = 16 * 1024;
// A message sent through the gateway: 16,384 characters of any script.
inline constexpr std::size_t kMessageBytes = 64 * 1024;
// A display name or an e-mail address of an account.
inline constexpr std::size_t kNameBytes = 1024;
// A Firestore document's fields or name (its 1 MiB, as routes_firebase.cpp bounds it first).
inline constexpr std::size_t kDocumentBytes = 1024 * 1024;
// A write's answer, kept for its Idempotency-Key: the largest answer a write makes (an import's
// report of the rows of the largest workbook) with room to spare.
inline constexpr std::size_t kKeptAnswerBytes = 32 * 1024 * 1024;

struct ColumnBound {
    const char* table;
    const char* column;
    std::size_t bytes;
    const char* what; // names the bound in the refusal: "<what> may hold at most N bytes"
};

// Every bounded column, table by table.
const ColumnBound* columnBounds(std::size_t* count);

// The tables whose texts have no bound of their own here, each with the reason: the records
// (bounded as a whole by their kind), the tables derived from them, and what the server or SQLite
// writes of its own. Every other text column of every stored table is in columnBounds(); a test
// lists the tables of a new database and holds each text column to one of the two.
struct ExemptTable {
    const char* table;
    const char* why;
};
inline constexpr const char* kDerivedFromRecords =
    "Derived from the records by their triggers alone: taken from a record, within its bound; no request writes it";
const ExemptTable* exemptTables(std::size_t* count);

// Sets the triggers that keep the bounds on the writing connection (temporary triggers, stored in
// no database file, set anew at every start). Run at start-up once every module has made its
// tables.
void install(Db& db);

} // namespace storedtexts
