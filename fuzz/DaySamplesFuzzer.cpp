// The reader of a day's samples as the archive keeps them (a file anyone may have damaged),
// against any bytes: it never reads beyond them, and what it reads whole, written again and
// read back, is the same registrations with the same operators.

#include "archive/DaySamples.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Read {
    std::vector<DaySamples::Sample> samples;
    std::vector<DaySamples::Operator> operators;
};

Read readAll(std::string_view bytes)
{
    Read read;
    DaySamples::Reader reader(bytes);
    DaySamples::Sample sample;
    while (reader.next(&sample)) {
        read.samples.push_back(sample);
    }
    read.operators = reader.operators();
    return read;
}

[[noreturn]] void mismatch(const char* what, std::size_t at)
{
    std::fprintf(stderr, "day samples: %s at registration %zu\n", what, at);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Read first = readAll({reinterpret_cast<const char*>(data), size});
    std::string again;
    DaySamples::Writer writer;
    for (const DaySamples::Sample& sample : first.samples) {
        const DaySamples::Operator& who = first.operators[sample.operatorIndex];
        writer.add(again, who.code, who.packName, sample);
    }
    const Read second = readAll(again);
    if (second.samples.size() != first.samples.size()) {
        mismatch("count", second.samples.size());
    }
    for (std::size_t at = 0; at < first.samples.size(); ++at) {
        const DaySamples::Sample& a = first.samples[at];
        const DaySamples::Sample& b = second.samples[at];
        if (a.timeKey != b.timeKey || a.weightGr != b.weightGr || a.minGr != b.minGr ||
            a.maxGr != b.maxGr ||
            first.operators[a.operatorIndex].code != second.operators[b.operatorIndex].code) {
            mismatch("registration", at);
        }
    }
    return 0;
}
