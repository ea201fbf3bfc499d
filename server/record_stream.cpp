#include "record_stream.h"

#include "db.h"
#include "store.h"

#include <iostream>
#include <memory>
#include <optional>
#include <utility>

namespace recordstream {

namespace {

// After an answer of more than this, the memory its pieces took goes back to the system.
constexpr std::size_t kLargeAnswerBytes = 4 * 1024 * 1024;

// Reads as the request read (its read-only connection and its shop's share of the readers), and
// gives the thread back its own way of reading after.
class ReadingAs {
public:
    explicit ReadingAs(const Db::ReadMode& mode) : m_was(Db::readMode()) { Db::setReadMode(mode); }
    ~ReadingAs() { Db::setReadMode(m_was); }
    ReadingAs(const ReadingAs&) = delete;
    ReadingAs& operator=(const ReadingAs&) = delete;

private:
    Db::ReadMode m_was;
};

// `{<before>..., "<member>":[` and `]<, after...>}`.
std::pair<std::string, std::string> frame(const Answer& answer) {
    std::string head = dumpJson(answer.before);
    head.pop_back(); // "}"
    if (head.size() > 1) head += ',';
    head += dumpJson(Json(answer.member)) + ":[";
    std::string tail = "]";
    const std::string after = dumpJson(answer.after);
    tail += after.size() > 2 ? "," + after.substr(1) : std::string("}");
    return {std::move(head), std::move(tail)};
}

struct Stream {
    Stream(Db& db, Answer answer) : db(db), answer(std::move(answer)), mode(Db::readMode()) {}
    Db& db;
    Answer answer;
    Db::ReadMode mode;
    std::string head, tail;
    std::size_t next = 0;     // the next record to read
    bool begun = false;       // the head has been written
    bool anyRecord = false;   // a record has been written
    std::size_t written = 0;  // bytes
};

// The next records' stored texts, about kPieceBytes of them, read in one read as the request
// read; nullopt for a record that is unreadable or larger than its kind may be.
std::vector<std::pair<std::int64_t, std::optional<std::string>>> readSome(Stream& s) {
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> out;
    const auto bytes = static_cast<std::int64_t>(recordBound(s.answer.collection).bytes);
    // As stored, the record must be JSON; shaped, the parse tells.
    const std::int64_t checked = s.answer.shape ? 0 : 1;
    const auto read = [&] {
        std::size_t got = 0;
        while (s.next < s.answer.seqs.size() && got < kPieceBytes) {
            const std::int64_t seq = s.answer.seqs[s.next++];
            const auto rows = s.db.query("SELECT CASE WHEN length(CAST(data AS BLOB)) <= ?1 AND (?2 = 0 OR json_valid(data))"
                                         " THEN data END FROM records WHERE seq = ?3 AND readable = 1",
                                         {bytes, checked, seq});
            if (rows.empty()) continue; // gone since the page was found
            if (std::holds_alternative<std::nullptr_t>(rows[0][0])) {
                out.emplace_back(seq, std::nullopt);
                continue;
            }
            out.emplace_back(seq, dbText(rows[0][0]));
            got += out.back().second->size();
        }
    };
    ReadingAs reading(s.mode);
    // A request that only reads reads the piece from one snapshot of a read-only connection.
    if (s.mode.readOnly) s.db.transaction(read);
    else read();
    return out;
}

void skipped(const Stream& s, std::int64_t seq) {
    std::cerr << "skipped an unreadable stored record of " << s.answer.collection << " (number " << seq
              << "), or one larger than its kind may be" << std::endl;
}

// Adds a record to the piece; false when it cannot be read.
bool addRecord(Stream& s, std::string& piece, const std::string& text) {
    std::string shaped;
    const std::string* out = &text;
    if (s.answer.shape) {
        ParseRoom room;
        Json record = parseStoredJson(text, kParseRoomWait, &room);
        if (!record.is_object()) return false;
        s.answer.shape(record, room);
        shaped = dumpJson(record);
        out = &shaped;
    } else {
        // As stored: SQLite found it JSON; it must be an object, nested no deeper than a body may.
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos || text[first] != '{' || jsonTooDeep(text)) return false;
    }
    if (s.anyRecord) piece += ',';
    piece += *out;
    s.anyRecord = true;
    return true;
}

// Writes the next piece; the last one ends the answer. False ends the connection.
bool writePiece(Stream& s, httplib::DataSink& sink) {
    std::string piece;
    if (!s.begun) {
        piece = s.head;
        s.begun = true;
    }
    for (auto& [seq, text] : readSome(s))
        if (!text || !addRecord(s, piece, *text)) skipped(s, seq);
    const bool last = s.next >= s.answer.seqs.size();
    if (last) piece += s.tail;
    // In slices of a piece at most: httplib copies what it is given as it frames a chunk.
    for (std::size_t at = 0; at < piece.size(); at += kPieceBytes) {
        const std::size_t n = std::min(kPieceBytes, piece.size() - at);
        if (!sink.write(piece.data() + at, n)) return false;
        s.written += n;
    }
    if (last) sink.done();
    return true;
}

} // namespace

void send(httplib::Response& res, Db& db, Answer answer) {
    auto stream = std::make_shared<Stream>(db, std::move(answer));
    std::tie(stream->head, stream->tail) = frame(stream->answer);
    res.status = 200;
    res.set_chunked_content_provider(
        "application/json",
        [stream](std::size_t, httplib::DataSink& sink) {
            try {
                return writePiece(*stream, sink);
            } catch (const std::exception& e) {
                std::cerr << "an answer of " << stream->answer.collection << " ended early: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "an answer of " << stream->answer.collection << " ended early" << std::endl;
            }
            return false;
        },
        [stream](bool) {
            if (stream->written > kLargeAnswerBytes) giveBackFreedMemory();
        });
}

} // namespace recordstream
