// The answers to the discovery broadcast, against any datagram. A payload is an answer
// exactly when it begins with the prefix, and the code is the rest, one character per byte.

#include "scales/Udp.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

[[noreturn]] void mismatch(const char* what)
{
    std::fprintf(stderr, "discovery answer: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray payload(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::size_t prefixSize = std::strlen(Udp::kAnswerPrefix);
    const bool prefixed =
        size >= prefixSize && std::memcmp(data, Udp::kAnswerPrefix, prefixSize) == 0;

    // Something else than any code the payload could give: left alone unless it is an answer.
    const QString untouched = QStringLiteral("\u2603untouched");
    QString code = untouched;
    const bool answer = Udp::ReadAnswer(payload, &code);
    if (answer != prefixed) {
        mismatch(prefixed ? "an answer is not taken" : "a payload without the prefix is taken");
    }
    if (!answer) {
        if (code != untouched) {
            mismatch("the code changes for a payload that is no answer");
        }
        return 0;
    }
    if (static_cast<std::size_t>(code.size()) != size - prefixSize) {
        mismatch("the code does not have one character per byte");
    }
    for (std::size_t index = prefixSize; index < size; ++index) {
        if (code[static_cast<qsizetype>(index - prefixSize)].unicode() != data[index]) {
            mismatch("a character of the code is not its byte");
        }
    }
    return 0;
}
