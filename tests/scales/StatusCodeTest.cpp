/*
 * Tests StatusCheck::ReadStatusCode against tables of bodies. The result is nullopt unless the
 * whole body, surrounding whitespace aside, is one valid JSON object. An object without a
 * top-level "code" member gives an empty string. Otherwise the result is the first such member's
 * raw value text with every double quote removed, so nested arrays and objects keep their spacing.
 * Numbers are judged by the JSON grammar alone, whatever their size.
 */
#include "scales/StatusCheck.h"

#include <gtest/gtest.h>

namespace {

// nullopt means the body is not a valid JSON object; an empty string means an object without a
// code.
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
        // An array's or object's whole text, whatever lies inside it.
        {R"({"code":[1,2]})", QStringLiteral("[1,2]")},
        {R"({"code": ["a", {"b": 1}] , "x": 0})", QStringLiteral("[a, {b: 1}]")},
        {R"({"code":{"b":1}})", QStringLiteral("{b:1}")},
        {R"({"code": {}})", QStringLiteral("{}")},
        {R"({"a":{"b":1}})", QStringLiteral("")},
        {R"({"a":{"code":1}})", QStringLiteral("")},
        {R"({"code": true})", QStringLiteral("true")},
        {R"({"code": null})", QStringLiteral("null")},
        {" \r\n{\"code\": 7}\n ", QStringLiteral("7")},
        // Not an object: the unit does not speak the protocol.
        {R"([1, 2])", std::nullopt},
        {"not json at all", std::nullopt},
        {"", std::nullopt},
        {R"({"name": "x", "co)", std::nullopt},
        {R"("code")", std::nullopt},
        // JSON up to the code, or only by a lenient reading: the whole body must be valid.
        {R"({ "code" :o })", std::nullopt},
        {R"({"code": 34 ,})", std::nullopt},
        {R"({"code":0m8e})", std::nullopt},
        {R"({"code":0m8e)", std::nullopt},
        {R"({"code": 1} trailing)", std::nullopt},
        {R"({"code": 1}{"code": 2})", std::nullopt},
        {R"({"code": "A17", "name": })", std::nullopt},
        {R"({"code": [1, 2})", std::nullopt},
        {R"({code: 1})", std::nullopt},
        {R"({'code': 1})", std::nullopt},
        {"{\"code\": \"\xff\"}", std::nullopt},
    };
    // The body text is printed with a failure to name the case.
    for (const CodeCase& item : cases) {
        EXPECT_EQ(StatusCheck::ReadStatusCode(QByteArray(item.body)), item.code) << item.body;
    }
}

} // namespace

namespace {

// JSON sets no bound on a number: a unit that reports one beyond 64 bits or a double's range
// answers in JSON all the same. Only the grammar decides.
TEST(StatusCodeTest, NumbersOfAnySizeAreJsonMalformedOnesAreNot)
{
    // Huge, tiny and negative-zero numbers elsewhere in the object still leave the code readable.
    // A leading zero, a trailing dot, a bare exponent, a plus sign, invalid UTF-8 or a raw tab
    // inside a string make the whole body fail.
    const CodeCase cases[] = {
        {R"({"code":"A17","serial":99999999999999999999})", QStringLiteral("A17")},
        {R"({"serial":-99999999999999999999999999,"code":"A17"})", QStringLiteral("A17")},
        {R"({"code":"A17","x":1e400})", QStringLiteral("A17")},
        {R"({"code":"A17","x":[-1E+400, {"y": 1.5e-400}]})", QStringLiteral("A17")},
        {R"({"code":"A17","x":-0})", QStringLiteral("A17")},
        {R"({"code":99999999999999999999})", QStringLiteral("99999999999999999999")},
        {R"({"code":1e400})", QStringLiteral("1e400")},
        {R"({"code":"A17","serial":01})", std::nullopt},
        {R"({"code":"A17","serial":1.})", std::nullopt},
        {R"({"code":"A17","serial":1e})", std::nullopt},
        {R"({"code":"A17","serial":+1})", std::nullopt},
        {R"({"code":"A17","serial":-})", std::nullopt},
        {R"({"code":"A17","serial":99999999999999999999,})", std::nullopt},
        {R"({"code":"A17","serial":99999999999999999999)", std::nullopt},
        {R"({"code":"A17","serial":99999999999999999999} x)", std::nullopt},
        {R"([99999999999999999999])", std::nullopt},
        {R"(99999999999999999999)", std::nullopt},
        {"{\"x\":1e400,\"code\":\"\xff\"}", std::nullopt},
        {"{\"x\":1e400,\"code\":\"a\tb\"}", std::nullopt},
    };
    // The same check as the first table, over numbers of any size.
    for (const CodeCase& item : cases) {
        EXPECT_EQ(StatusCheck::ReadStatusCode(QByteArray(item.body)), item.code) << item.body;
    }
}

} // namespace
