#include "registrations/PieceWorker.h"

PieceWorker::PieceWorker()
{
    m_lane.setMaxThreadCount(1);
}

PieceWorker::~PieceWorker()
{
    drain();
}

void PieceWorker::start(std::string_view piece, std::size_t elements)
{
    m_turn = 1 - m_turn;
    Turn& turn = m_turns[m_turn];
    m_parsing = std::make_unique<Aside<void>>(
        [&turn, piece, elements] { turn.parser.parse(piece, elements, &turn.result); }, m_lane);
}

const ParsedPiece& PieceWorker::wait()
{
    m_parsing->wait();
    return m_turns[m_turn].result;
}

void PieceWorker::drain()
{
    if (m_parsing) {
        m_parsing->wait();
    }
}
