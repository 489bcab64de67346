#pragma once

#include "text/TimeStamps.h"

#include <QtGlobal>

#include <array>
#include <climits>
#include <string_view>

// A registration's time as the archive keys it: its datetime text read as the reports read
// it (a local "yyyy-mm-dd hh:nn:ss"), in milliseconds since 1970. Most texts are exactly what
// the time gives back, so that only the others need to be kept as text.
class ArchiveTime {
public:
    // The key of a text that gives no time: such a registration is in no period.
    static constexpr qint64 kNoTime = LLONG_MIN;

    qint64 read(std::string_view text);
    // The time's local "yyyy-mm-dd hh:nn:ss"; valid until the next call.
    std::string_view text(qint64 ms);
    // Whether `text` is what `text(read(text))` gives back.
    bool givesBack(std::string_view text, qint64 ms)
    {
        return ms != kNoTime && this->text(ms) == text;
    }

private:
    // The local offset of a UTC hour, looked up once per hour as the reading clock does.
    int offsetSeconds(qint64 utcSeconds);

    TimeStamps::LocalClock m_clock;
    static constexpr int kUncached = INT_MIN;
    struct Slot {
        qint64 hour = LLONG_MIN;
        int offset = 0;
    };
    std::array<Slot, 256> m_offsets{};
    char m_text[32];
};
