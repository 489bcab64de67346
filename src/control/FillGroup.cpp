#include "control/FillGroup.h"

#include <algorithm>
#include <numeric>

void FillGroup::add(qint64 timeKey, qint32 weightGr, qint32 minGr, qint32 maxGr)
{
    if (m_weights.empty()) {
        m_lightest = m_heaviest = weightGr;
        m_lowerLimit = minGr;
        m_upperLimit = maxGr;
    }
    m_times.push_back(timeKey);
    m_weights.push_back(weightGr);
    m_sumGr += weightGr;
    m_sumOfSquares += static_cast<WideSum>(weightGr) * weightGr;
    m_lightest = std::min(m_lightest, weightGr);
    m_heaviest = std::max(m_heaviest, weightGr);
}

qint64 FillGroup::countBelowTenths(qint64 thresholdTenths) const
{
    return std::count_if(m_weights.begin(), m_weights.end(), [thresholdTenths](qint32 weight) {
        return static_cast<qint64>(weight) * 10 < thresholdTenths;
    });
}

qint64 FillGroup::giveAwayGr(qint64 nominalGr) const
{
    qint64 over = 0;
    for (const qint32 weight : m_weights) {
        over += std::max<qint64>(0, weight - nominalGr);
    }
    return over;
}

std::vector<qint32> FillGroup::weightsInTimeOrder() const
{
    std::vector<std::size_t> order(m_weights.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [this](std::size_t a, std::size_t b) { return m_times[a] < m_times[b]; });
    std::vector<qint32> weights;
    weights.reserve(order.size());
    for (const std::size_t index : order) {
        weights.push_back(m_weights[index]);
    }
    return weights;
}

qint64 FillGroup::TimeKey(const char* text, int length)
{
    // yyyy-mm-dd hh:nn:ss: the digits in their order make the number.
    static constexpr int kDigits[] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    if (length != 19) {
        return 0;
    }
    qint64 key = 0;
    for (const int position : kDigits) {
        const char digit = text[position];
        if (digit < '0' || digit > '9') {
            return 0;
        }
        key = key * 10 + (digit - '0');
    }
    return key;
}
