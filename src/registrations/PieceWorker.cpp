/*
 * Runs each piece's parse on an Aside, with the parsers and results of the two turns alternating.
 */
#include "registrations/PieceWorker.h"

void PieceWorker::start(std::string_view piece, std::size_t elements)
{
    // m_turn starts at 1, so the first piece uses turn 0, the next turn 1, then turn 0 again.
    m_turn = 1 - m_turn;
    Turn& turn = m_turns[m_turn];
    m_parsing = std::make_unique<Aside<void>>(
        [&turn, piece, elements] { turn.parser.parse(piece, elements, &turn.result); });
}

const ParsedPiece& PieceWorker::wait()
{
    m_parsing->wait();
    return m_turns[m_turn].result;
}

void PieceWorker::setMaxTextBytes(std::size_t bytes)
{
    drain();
    for (Turn& turn : m_turns) {
        turn.parser.setMaxTextBytes(bytes);
    }
}

void PieceWorker::drain()
{
    if (m_parsing) {
        m_parsing->wait();
    }
}
