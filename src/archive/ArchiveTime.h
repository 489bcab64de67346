#pragma once

#include <QtGlobal>

#include <climits>
#include <string_view>

class QDate;

// A registration's time as the archive keys it: the wall-clock date and time its text shows,
// counted in milliseconds as if it were UTC (TimeStamps::WallClock). The unit's clock is the
// only clock in it: consoles in any time zone give a weighing the same key, and a period is
// the same range of keys everywhere. Most texts are exactly what the time gives back, so that
// only the others need to be kept as text.
class ArchiveTime {
public:
    // The key of a text that gives no time: such a registration is in no period.
    static constexpr qint64 kNoTime = LLONG_MIN;

    static qint64 read(std::string_view text);
    // The key of a day's midnight: where a period of whole days starts and ends.
    static qint64 midnight(const QDate& day);
    // The time's "yyyy-mm-dd hh:nn:ss"; valid until the next call.
    std::string_view text(qint64 ms);
    // Whether `text` is what `text(read(text))` gives back.
    bool givesBack(std::string_view text, qint64 ms)
    {
        return ms != kNoTime && this->text(ms) == text;
    }

private:
    char m_text[32];
};
