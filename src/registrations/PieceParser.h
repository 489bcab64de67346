#pragma once

#include "registrations/RawRegistration.h"

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

// What one piece of an array holds for the import.
struct ParsedPiece {
    std::vector<RawRegistration> registrations; // those to be stored, in document order
    std::size_t elements = 0;                   // stored or not
    bool valid = true;
    std::size_t faultOffset = 0; // where in the piece it stops being JSON, when not valid
    bool tooLong = false;        // not valid for a text longer than the limit, at faultOffset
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

    // A text longer than this makes the piece not valid (tooLong), at that text.
    void setMaxTextBytes(std::size_t bytes) { m_maxTextBytes = bytes; }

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
    bool m_tooLong = false;          // m_faultAt is a text longer than the limit
    std::size_t m_maxTextBytes = RawRegistration::kMaxTextBytes;
};
