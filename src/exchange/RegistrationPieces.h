#pragma once

#include <QtGlobal>

#include <simdjson.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

// The registration as the import keeps it: texts are UTF-8 views into the buffers of the
// parser that read it, valid until that parser takes its next piece.
struct RawRegistration {
    enum Field {
        RegId,
        Number,
        WeightGr,
        MinGr,
        MaxGr,
        TareGr,
        NumberFields,
        Date = NumberFields,
        ScalesCode,
        PackCode,
        PackName,
        OperatorCode,
        OperatorName,
        AllFields,
        NoField = -1
    };

    qint32 numbers[NumberFields] = {};
    std::string_view texts[AllFields - NumberFields];

    qint32 number(Field field) const { return numbers[field]; }
    std::string_view text(Field field) const { return texts[field - NumberFields]; }
};

// What one piece of an array holds for the import.
struct ParsedPiece {
    std::vector<RawRegistration> registrations; // those to be stored, in document order
    std::vector<std::size_t> elementOf;         // the element each of them is, from 0
    std::size_t elements = 0;                   // stored or not
    bool valid = true;
    std::size_t faultOffset = 0; // where in the piece it stops being JSON, when not valid
};

// Parses pieces: elements of an array separated by commas, as RegistrationDocument finds
// them. Each element is taken as a registration; members are matched by name exactly, the
// six whole numbers must be plain JSON integers within 32 bits (anything else reads 0), the
// six texts take a string's decoded value or the literal text of a number or literal, and
// other members are passed over. Elements that are no objects are registrations with every
// field empty. Only registrations the rule accepts are kept. A piece must be JSON throughout,
// also where nothing is read.
class PieceParser {
public:
    // The largest piece the fast check takes; larger ones are checked slowly, in little memory.
    static constexpr std::size_t kTreeCheckBytes = 1 << 20;

    // `elements` is the count the walk found; a parser that sees another one means the
    // piece is no JSON.
    void parse(std::string_view piece, std::size_t elements, ParsedPiece* result);

private:
    bool readElement(simdjson::ondemand::value& element, RawRegistration* registration);
    bool readMember(simdjson::ondemand::field& member, RawRegistration* registration);
    void fault(ParsedPiece* result, simdjson::ondemand::document* parsed, std::size_t pieceSize);

    simdjson::ondemand::parser m_parser;
    simdjson::dom::parser m_checker; // only checks: its tree is never read
    // The piece as an array of its own, with the padding the parser reads past the end.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    const char* m_faultAt = nullptr; // the value that is no JSON, when a member's is
};

// Parses pieces on a thread of its own, one at a time, while the caller stores the one
// before: the parse and the database work overlap. Two parsers take turns, so that the
// texts of the piece being stored stay put while the next one is parsed.
class PieceWorker {
public:
    static constexpr std::chrono::milliseconds kWaitCall{100};

    PieceWorker();
    ~PieceWorker();
    PieceWorker(const PieceWorker&) = delete;
    PieceWorker& operator=(const PieceWorker&) = delete;

    // Starts the next piece; the one before must have been waited for. The bytes must stay
    // mapped until it is.
    void start(std::string_view piece, std::size_t elements);
    // Waits for the piece last started; its result stays valid until the next but one start.
    // A long wait (an element of many megabytes) calls `whileWaiting` every kWaitCall, on
    // the caller's thread, so that it can keep its window answering.
    const ParsedPiece& wait(const std::function<void()>& whileWaiting = {});
    // Waits for a piece still being parsed, when there is one, and forgets it.
    void drain();

private:
    struct Turn {
        PieceParser parser;
        ParsedPiece result;
    };

    void run();

    Turn m_turns[2];
    int m_turn = 1;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_pending = false; // a piece waits for the thread
    bool m_busy = false;    // started and not yet waited for
    bool m_done = false;
    bool m_quit = false;
    std::string_view m_piece;
    std::size_t m_elements = 0;
    std::thread m_thread; // last: it starts once everything above is there
};
