#include "control/FillSamples.h"

#include <algorithm>

std::vector<qint32> FillSamples::weightsInTimeOrder(quint32 group) const
{
    std::vector<std::pair<quint32, qint32>> timed;
    for (const Sample& sample : m_samples) {
        if (sample.group == group) {
            timed.emplace_back(sample.time, sample.weight);
        }
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<qint32> weights;
    weights.reserve(timed.size());
    for (const auto& [time, weight] : timed) {
        weights.push_back(weight);
    }
    return weights;
}

void FillSamples::append(const FillSamples& later, const std::vector<quint32>& groupOf)
{
    m_samples.reserve(m_samples.size() + later.m_samples.size());
    for (const Sample& sample : later.m_samples) {
        m_samples.push_back({groupOf[sample.group], sample.time, sample.weight});
    }
}

void FillSamples::count(FillTally& tally, const FillThresholds& thresholds, qint32 weight)
{
    const qint64 tenths = static_cast<qint64>(weight) * 10;
    tally.belowT1 += thresholds.judged && tenths < thresholds.t1Tenths;
    tally.belowT2 += thresholds.judged && tenths < thresholds.t2Tenths;
    tally.giveAwayGr += std::max<qint64>(0, weight - thresholds.nominalGr);
}

FillTally FillSamples::tally(quint32 group, const FillThresholds& thresholds) const
{
    FillTally tally;
    forEachWeight(group, [&](qint32 weight) { count(tally, thresholds, weight); });
    return tally;
}

std::vector<FillTally> FillSamples::tally(const std::vector<const FillThresholds*>& groups) const
{
    std::vector<FillTally> tallies(groups.size());
    for (const Sample& sample : m_samples) {
        const FillThresholds* thresholds = groups[sample.group];
        if (thresholds != nullptr) {
            count(tallies[sample.group], *thresholds, sample.weight);
        }
    }
    return tallies;
}

namespace {

// Two digits at the position, or -1.
int twoDigits(const char* text)
{
    const int high = text[0] - '0';
    const int low = text[1] - '0';
    return high >= 0 && high <= 9 && low >= 0 && low <= 9 ? high * 10 + low : -1;
}

// Days from 1970-01-01 to the civil date (the proleptic Gregorian calendar).
qint64 daysFromCivil(qint64 year, unsigned month, unsigned day)
{
    year -= month <= 2;
    const qint64 era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<qint64>(dayOfEra) - 719468;
}

} // namespace

quint32 FillSamples::TimeKey(const char* text, int length)
{
    if (length != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return 0;
    }
    const int century = twoDigits(text);
    const int yearInCentury = twoDigits(text + 2);
    const int month = twoDigits(text + 5);
    const int day = twoDigits(text + 8);
    const int hour = twoDigits(text + 11);
    const int minute = twoDigits(text + 14);
    const int second = twoDigits(text + 17);
    if (century < 20 || yearInCentury < 0 || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour < 0 || minute < 0 || second < 0) {
        return 0;
    }
    constexpr qint64 k2000 = 10957; // days from 1970-01-01 to 2000-01-01
    const qint64 days = daysFromCivil(century * 100 + yearInCentury, static_cast<unsigned>(month),
                                      static_cast<unsigned>(day)) -
                        k2000;
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    return seconds > 0 && seconds <= 0xFFFFFFFFLL ? static_cast<quint32>(seconds) : 0;
}
