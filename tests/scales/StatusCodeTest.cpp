#include "scales/StatusCheck.h"

#include <gtest/gtest.h>

namespace {

struct CodeCase {
    const char* body;
    std::optional<QString> code;
};

TEST(StatusCodeTest, FirstCodeMemberWithItsQuotesRemoved)
{
    const CodeCase cases[] = {
        {R"({"code": "A17"})", QStringLiteral("A17")},
        {R"({"code": 17})", QStringLiteral("17")},
        {R"({"code" : "0" })", QStringLiteral("0")},
        {R"({"name": {"code": 1}, "code": 123, "code": 5})", QStringLiteral("123")},
        {R"({"Code": 1, "version": "1.0"})", QStringLiteral("")},
        {R"({})", QStringLiteral("")},
        {R"({"code": "A\"17"})", QStringLiteral("A\\17")},
        {R"({"code": -1.5e3})", QStringLiteral("-1.5e3")},
        {R"({"code": "Весы 1"})", QStringLiteral("Весы 1")},
        // Not an object: the unit does not speak the protocol.
        {R"([1, 2])", std::nullopt},
        {"not json at all", std::nullopt},
        {"", std::nullopt},
        {R"({"name": "x", "co)", std::nullopt},
        {R"("code")", std::nullopt},
    };
    for (const CodeCase& item : cases) {
        EXPECT_EQ(StatusCheck::ReadStatusCode(QByteArray(item.body)), item.code) << item.body;
    }
}

} // namespace
