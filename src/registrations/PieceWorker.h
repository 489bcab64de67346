#pragma once

#include "registrations/PieceParser.h"
#include "storage/Aside.h"

#include <cstddef>
#include <memory>
#include <string_view>

// Parses pieces aside, one at a time, while the caller stores the one before: the parse and
// the database work overlap. Two parsers take turns, so that the texts of the piece being
// stored stay put while the next one is parsed.
class PieceWorker {
public:
    // Starts the next piece; the one before must have been waited for. The bytes must stay
    // mapped until it is.
    void start(std::string_view piece, std::size_t elements);
    // Waits for the piece last started (the window answering meanwhile, as Aside waits); its
    // result stays valid until the next but one start.
    const ParsedPiece& wait();
    // Waits for a piece still being parsed, when there is one.
    void drain();
    // For the pieces started from now on (PieceParser::setMaxTextBytes).
    void setMaxTextBytes(std::size_t bytes);

private:
    struct Turn {
        PieceParser parser;
        ParsedPiece result;
    };

    Turn m_turns[2];
    int m_turn = 1;
    std::unique_ptr<Aside<void>> m_parsing; // last: it uses the turns
};
