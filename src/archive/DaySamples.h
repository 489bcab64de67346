#pragma once

#include <QtGlobal>

#include <string>
#include <string_view>
#include <vector>

// The registrations of one unit's goods code on one day as the fill control needs them (who
// weighed, when, how much, within which limits), in the archive's order, packed into a few
// bytes each: a month of them is read in a moment, where the registrations take minutes.
//
// Each registration: a varint of the operator's number times two, plus one when the limits
// differ from the previous registration's; an operator not seen before (its number the count
// of those seen) is followed by its code and the goods name of its first registration; the
// new limits, when they differ; then the time key and the weight as zigzag varints of their
// differences from the previous registration's.
namespace DaySamples {

struct Operator {
    std::string code;
    std::string packName; // of the operator's first registration here
};

struct Sample {
    std::size_t operatorIndex = 0;
    quint32 timeKey = 0; // TimeStamps::SortKey of its datetime text
    qint32 weightGr = 0;
    qint32 minGr = 0;
    qint32 maxGr = 0;
};

// Appends registrations, in order, to one unit's goods code's bytes.
class Writer {
public:
    void add(std::string& bytes, std::string_view operatorCode, std::string_view packName,
             const Sample& sample);

private:
    std::vector<std::string> m_operators;
    Sample m_previous;
};

// Reads them back; a malformed tail ends the reading.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}

    // False at the end, or at bytes that are not registrations (then `broken()`).
    bool next(Sample* sample);
    bool broken() const { return m_broken; }
    // The operators seen so far, by number.
    const std::vector<Operator>& operators() const { return m_operators; }

private:
    bool varint(quint64* value);
    bool text(std::string* value);

    std::string_view m_bytes;
    std::size_t m_at = 0;
    bool m_broken = false;
    std::vector<Operator> m_operators;
    Sample m_previous;
};

} // namespace DaySamples
