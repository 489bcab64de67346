// The code in a unit's status answer, against any body a device on the network might send.
//
// simdjson's DOM parser says whether the body is a JSON object; exactly then a code is read.
// The code is the first member named "code" (by its decoded name) as it is written, an
// object's or array's whole text included, double quotes removed; empty without such a
// member.

#include "JsonCheck.h"

#include "scales/StatusCheck.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void mismatch(const char* what, const QString& code = QString())
{
    std::fprintf(stderr, "status code: %s [%s]\n", what, qPrintable(code));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<QString> code =
        StatusCheck::ReadStatusCode(QByteArray(bytes.data(), static_cast<qsizetype>(size)));

    simdjson::dom::element root;
    const JsonCheck::Verdict verdict = JsonCheck::Judge(bytes, &root);
    if (verdict == JsonCheck::Verdict::Undecidable) {
        return 0;
    }
    const bool object =
        verdict == JsonCheck::Verdict::Valid && root.type() == simdjson::dom::element_type::OBJECT;
    if (!object) {
        if (code) {
            mismatch("a body that is no JSON object gives a code", *code);
        }
        return 0;
    }
    if (!code) {
        mismatch("a JSON object gives no code");
    }

    // The DOM parser names the members; the text says how their values are written.
    const auto written = JsonCheck::WrittenMembers(bytes);
    std::size_t index = 0;
    for (const auto member : simdjson::dom::object(root)) {
        if (index >= written.size()) {
            mismatch("the members are not the DOM parser's");
        }
        if (member.key == "code") {
            const std::string_view value = written[index].second;
            QString expected =
                QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
            expected.remove(QLatin1Char('"'));
            if (*code != expected) {
                mismatch("the code is not the first code member as written", *code);
            }
            return 0;
        }
        ++index;
    }
    if (index != written.size()) {
        mismatch("the members are not the DOM parser's");
    }
    if (!code->isEmpty()) {
        mismatch("an object without a code member gives a code", *code);
    }
    return 0;
}
