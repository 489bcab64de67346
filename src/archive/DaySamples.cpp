/*
 * Encodes and decodes the packed per-day samples laid out in DaySamples.h. Writer appends one
 * record per registration as varints, keeping the operators it has seen and the previous sample so
 * that each record holds only an operator number and differences. Reader rebuilds the same state
 * in the same order, so a byte string can only be read from its start.
 */
#include "archive/DaySamples.h"

#include <algorithm>

namespace DaySamples {

namespace {

// Seven bits per byte, lowest first, with the high bit set on every byte but the last: 300 becomes
// 0xAC 0x02.
void putVarint(std::string& bytes, quint64 value)
{
    while (value >= 0x80) {
        bytes += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    bytes += static_cast<char>(value);
}

void putSigned(std::string& bytes, qint64 value)
{
    // Zigzag mapping keeps small negatives short: 0 becomes 0, -1 becomes 1, 1 becomes 2, -2
    // becomes 3.
    putVarint(bytes, (static_cast<quint64>(value) << 1) ^ static_cast<quint64>(value >> 63));
}

qint64 fromZigzag(quint64 value)
{
    // The inverse: 3 gives 1 ^ -1, which is -2.
    return static_cast<qint64>(value >> 1) ^ -static_cast<qint64>(value & 1);
}

void putText(std::string& bytes, std::string_view text)
{
    putVarint(bytes, text.size());
    bytes += text;
}

} // namespace

void Writer::add(std::string& bytes, std::string_view operatorCode, std::string_view packName,
                 const Sample& sample)
{
    const auto found = std::find(m_operators.begin(), m_operators.end(), operatorCode);
    const auto index = static_cast<quint64>(found - m_operators.begin());
    // The previous sample starts at all zeros, so the first record carries its limits unless both
    // are zero.
    const bool limitsChanged = sample.minGr != m_previous.minGr || sample.maxGr != m_previous.maxGr;
    // The third operator (index 2) with changed limits gives a head of 5.
    putVarint(bytes, index * 2 + (limitsChanged ? 1 : 0));
    if (found == m_operators.end()) {
        m_operators.emplace_back(operatorCode);
        putText(bytes, operatorCode);
        putText(bytes, packName);
    }
    if (limitsChanged) {
        putSigned(bytes, sample.minGr);
        putSigned(bytes, sample.maxGr);
    }
    // The differences are taken in 64 bits here; the reader adds them back in 32 bits.
    putSigned(bytes, static_cast<qint64>(sample.timeKey) - m_previous.timeKey);
    putSigned(bytes, static_cast<qint64>(sample.weightGr) - m_previous.weightGr);
    m_previous = sample;
}

bool Reader::varint(quint64* value)
{
    *value = 0;
    // At most ten bytes (shifts 0 to 63); running out of bytes or a tenth continuation byte is a
    // failure.
    for (int shift = 0; shift < 64 && m_at < m_bytes.size(); shift += 7) {
        const auto byte = static_cast<unsigned char>(m_bytes[m_at++]);
        *value |= static_cast<quint64>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            return true;
        }
    }
    return false;
}

bool Reader::text(std::string* value)
{
    quint64 length = 0;
    // The length is checked against the bytes left, so substr never reaches past the end.
    if (!varint(&length) || length > m_bytes.size() - m_at) {
        return false;
    }
    value->assign(m_bytes.substr(m_at, length));
    m_at += length;
    return true;
}

bool Reader::next(Sample* sample)
{
    if (m_at >= m_bytes.size() || m_broken) {
        return false;
    }
    quint64 head = 0;
    quint64 time = 0;
    quint64 weight = 0;
    // The head may name a known operator or exactly the next new one; any larger number is
    // malformed.
    bool read = varint(&head) && head / 2 <= m_operators.size();
    if (read && head / 2 == m_operators.size()) {
        Operator added;
        read = text(&added.code) && text(&added.packName);
        m_operators.push_back(std::move(added));
    }
    Sample current = m_previous;
    if (read && (head & 1) != 0) {
        quint64 minGr = 0;
        quint64 maxGr = 0;
        read = varint(&minGr) && varint(&maxGr);
        current.minGr = static_cast<qint32>(fromZigzag(minGr));
        current.maxGr = static_cast<qint32>(fromZigzag(maxGr));
    }
    read = read && varint(&time) && varint(&weight);
    if (!read) {
        // m_broken stays set, so every later call returns false at once.
        m_broken = true;
        return false;
    }
    current.operatorIndex = static_cast<std::size_t>(head / 2);
    // In 32 bits, where what was written comes back exactly and damaged bytes merely wrap.
    current.timeKey = m_previous.timeKey + static_cast<quint32>(fromZigzag(time));
    current.weightGr = static_cast<qint32>(static_cast<quint32>(m_previous.weightGr) +
                                           static_cast<quint32>(fromZigzag(weight)));
    m_previous = current;
    *sample = current;
    return true;
}

} // namespace DaySamples
