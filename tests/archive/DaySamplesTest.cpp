#include "archive/DaySamples.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Weighing {
    const char* operatorCode;
    const char* packName;
    DaySamples::Sample sample;
};

std::string written(const std::vector<Weighing>& weighings)
{
    std::string bytes;
    DaySamples::Writer writer;
    for (const Weighing& weighing : weighings) {
        writer.add(bytes, weighing.operatorCode, weighing.packName, weighing.sample);
    }
    return bytes;
}

// Operators coming back, limits changing and staying, times going back (a unit's clock set
// back), the extremes of every figure: each registration reads back as it was written, with the
// goods name of each operator's first one.
TEST(DaySamplesTest, EveryRegistrationReadsBackAsWritten)
{
    constexpr qint32 kMin = std::numeric_limits<qint32>::min();
    constexpr qint32 kMax = std::numeric_limits<qint32>::max();
    const std::vector<Weighing> weighings = {
        {"1", "Сахар", {0, 800000000, 500, 490, 530}},
        {"1", "Сахар 2", {0, 800000003, 497, 490, 530}},
        {"", "Без оператора", {1, 800000003, 0, 0, 0}},
        {"1", "Сахар", {0, 799999000, -20, 490, 530}},
        {"77", "", {2, 0, kMax, kMin, kMax}},
        {"", "x", {1, std::numeric_limits<quint32>::max(), kMin, 0, 0}},
    };
    const std::string bytes = written(weighings);
    DaySamples::Reader reader(bytes);
    DaySamples::Sample sample;
    for (const Weighing& weighing : weighings) {
        ASSERT_TRUE(reader.next(&sample));
        EXPECT_EQ(reader.operators()[sample.operatorIndex].code, weighing.operatorCode);
        EXPECT_EQ(sample.operatorIndex, weighing.sample.operatorIndex);
        EXPECT_EQ(sample.timeKey, weighing.sample.timeKey);
        EXPECT_EQ(sample.weightGr, weighing.sample.weightGr);
        EXPECT_EQ(sample.minGr, weighing.sample.minGr);
        EXPECT_EQ(sample.maxGr, weighing.sample.maxGr);
    }
    EXPECT_FALSE(reader.next(&sample));
    EXPECT_FALSE(reader.broken());
    ASSERT_EQ(reader.operators().size(), 3u);
    EXPECT_EQ(reader.operators()[0].packName, "Сахар");
    EXPECT_EQ(reader.operators()[1].packName, "Без оператора");
    // A pack a second after the last, a gram off it: three bytes.
    EXPECT_EQ(written({{"1", "Сахар", {0, 800000000, 500, 490, 530}},
                       {"1", "Сахар", {0, 800000001, 499, 490, 530}}})
                  .size(),
              written({{"1", "Сахар", {0, 800000000, 500, 490, 530}}}).size() + 3);
}

// Bytes cut inside a registration, or an operator's number never introduced, end the reading as
// broken after the registrations read whole, never beyond the bytes.
TEST(DaySamplesTest, DamagedBytesEndTheReading)
{
    const Weighing first{"1", "Сахар", {0, 800000000, 500, 490, 530}};
    const std::string bytes = written({first, {"2", "Мука", {1, 800000005, 700, 690, 730}}});
    const std::size_t boundary = written({first}).size();
    for (std::size_t length = 1; length < bytes.size(); ++length) {
        DaySamples::Reader reader(std::string_view(bytes).substr(0, length));
        DaySamples::Sample sample;
        int read = 0;
        while (reader.next(&sample)) {
            ++read;
        }
        EXPECT_EQ(reader.broken(), length != boundary) << length;
        EXPECT_EQ(read, length < boundary ? 0 : 1) << length;
    }
    const std::string neverIntroduced("\x04\x02\x02", 3);
    DaySamples::Reader unknown(neverIntroduced);
    DaySamples::Sample sample;
    EXPECT_FALSE(unknown.next(&sample));
    EXPECT_TRUE(unknown.broken());
}

} // namespace
