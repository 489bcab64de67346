/*
 * Table-driven tests pin down JsonTokens, a byte-level JSON checker. They cover which tokens are
 * numbers or literals, strict 32-bit integer reading, UTF-8 sequence lengths and the first bad
 * byte, four-digit hex codes, faults inside strings, which bytes end a token, and where a whole
 * text stops being one value. Every fault is a byte offset into the text, with kNoFault meaning
 * none. Several tests run a case both at offset 0 and behind a prefix, which shows that offsets
 * are absolute. The last test checks the progress callback of ValueFault on long texts.
 */
#include "text/JsonTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using JsonTokens::kNoFault;

// Byte strings with NULs and bytes above 0x7F: written as escapes, sized by their literal.
template <std::size_t N> std::string bytes(const char (&literal)[N])
{
    // N counts the literal's closing NUL, so N - 1 is its length; a four-character literal has N =
    // 5 and gives four bytes. Building from pointer and length keeps embedded NULs, where a plain
    // const char* would stop at the first one.
    return std::string(literal, N - 1);
}

TEST(JsonTokensTest, NumbersAndLiterals)
{
    struct Case {
        std::string token;
        bool number;
    };
    // The same table is checked against IsLiteralOrNumber, so every number counts as a
    // literal-or-number and every non-number here is refused by both. Leading zeros, bare points,
    // a plus sign, blanks and hex prefixes all fall outside the accepted form.
    const Case cases[] = {
        {"0", true},         {"-0", true},       {"7", true},
        {"-7", true},        {"10", true},       {"1234567890123456789012345", true},
        {"0.5", true},       {"-0.0", true},     {"1.25", true},
        {"1e5", true},       {"1E5", true},      {"1e+5", true},
        {"1e-5", true},      {"-1.5E-10", true}, {"0e0", true},
        {"", false},         {"-", false},       {"+1", false},
        {"01", false},       {"-01", false},     {"00", false},
        {"1.", false},       {".5", false},      {"-.5", false},
        {"1.e5", false},     {"1e", false},      {"1e+", false},
        {"1E-", false},      {"1ee5", false},    {"1e5.5", false},
        {"1.2.3", false},    {"--1", false},     {"0x10", false},
        {"1 ", false},       {" 1", false},      {"NaN", false},
        {"Infinity", false},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE("\"" + item.token + "\"");
        EXPECT_EQ(JsonTokens::IsNumber(item.token), item.number);
        EXPECT_EQ(JsonTokens::IsLiteralOrNumber(item.token), item.number);
    }

    struct Literal {
        std::string token;
        bool literal;
    };
    // A literal must match one of the three lower-case words exactly, with nothing before or after
    // it, and none of them is a number.
    const Literal literals[] = {
        {"true", true},  {"false", true},  {"null", true},   {"True", false},
        {"NULL", false}, {"nul", false},   {"nulls", false}, {"truee", false},
        {"t", false},    {"true ", false}, {"\"a\"", false}, {"[]", false},
    };
    for (const Literal& item : literals) {
        SCOPED_TRACE("\"" + item.token + "\"");
        EXPECT_EQ(JsonTokens::IsLiteralOrNumber(item.token), item.literal);
        EXPECT_FALSE(JsonTokens::IsNumber(item.token));
    }
}

TEST(JsonTokensTest, Int32RangeAndForm)
{
    // A sentinel that no case produces, so the check below can tell an untouched output from one
    // that was written.
    constexpr qint32 kUntouched = 12345;
    struct Case {
        std::string token;
        bool ok;
        qint32 value; // when ok
    };
    // The edges sit exactly at INT32_MIN and INT32_MAX, and one past either edge is refused. The
    // form must also be a plain integer, so "1.0" and "1e3" are refused even though their values
    // fit.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"1", true, 1},
        {"-1", true, -1},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"9999999999", false, 0},   // ten digits, beyond the range
        {"12345678901", false, 0},  // eleven digits
        {"-12345678901", false, 0}, // eleven digits
        {"00000000001", false, 0},
        {"01", false, 0},
        {"-01", false, 0},
        {"00", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"--1", false, 0},
        {"+1", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"1 ", false, 0},
        {"12a", false, 0},
        {"null", false, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE("\"" + item.token + "\"");
        qint32 value = kUntouched;
        EXPECT_EQ(JsonTokens::ToInt32(item.token, &value), item.ok);
        // A refused token leaves the value as it was.
        EXPECT_EQ(value, item.ok ? item.value : kUntouched);
    }
}

TEST(JsonTokensTest, Utf8Sequences)
{
    struct Case {
        const char* title;
        std::string text;
        std::size_t length; // of the sequence at 0; 0 when none begins there
    };
    // Overlong forms, encoded surrogates, values past U+10FFFF, impossible lead bytes and
    // continuation bytes in lead position all give 0. So does a sequence that is cut short, or
    // whose follower byte is not a continuation.
    const Case cases[] = {
        {"ASCII", "A", 1},
        {"NUL", bytes("\x00"), 1},
        {"nothing", "", 0},
        {"U+0080", "\xC2\x80", 2},
        {"Cyrillic", "Ж", 2},
        {"U+07FF", "\xDF\xBF", 2},
        {"overlong NUL", bytes("\xC0\x80"), 0},
        {"overlong U+007F", "\xC1\xBF", 0},
        {"U+0800", "\xE0\xA0\x80", 3},
        {"euro sign", "€", 3},
        {"overlong U+07FF", "\xE0\x9F\xBF", 0},
        {"U+D7FF", "\xED\x9F\xBF", 3},
        {"U+D800 encoded", "\xED\xA0\x80", 0},
        {"U+DBFF encoded", "\xED\xAF\xBF", 0},
        {"U+DC00 encoded", "\xED\xB0\x80", 0},
        {"U+DFFF encoded", "\xED\xBF\xBF", 0},
        {"U+E000", "\xEE\x80\x80", 3},
        {"U+FFFF", "\xEF\xBF\xBF", 3},
        {"U+10000", "\xF0\x90\x80\x80", 4},
        {"emoji", "😀", 4},
        {"overlong U+FFFF", "\xF0\x8F\xBF\xBF", 0},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 4},
        {"U+110000", "\xF4\x90\x80\x80", 0},
        {"lead F5", "\xF5\x80\x80\x80", 0},
        {"lead F8", "\xF8\x88\x80\x80\x80", 0},
        {"lead FF", "\xFF", 0},
        {"lone continuation", "\x80", 0},
        {"continuation BF", "\xBF", 0},
        {"two-byte without its second", "\xD0", 0},
        {"three-byte without its third", "\xE2\x82", 0},
        {"four-byte without its fourth", "\xF0\x9F\x98", 0},
        {"second byte ASCII", "\xD0\x41", 0},
        {"second byte NUL", bytes("\xD0\x00"), 0},
        {"third byte a lead", "\xE2\x82\xE2", 0},
        {"fourth byte ASCII", "\xF0\x9F\x98\x41", 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        EXPECT_EQ(JsonTokens::Utf8SequenceLength(item.text, 0), item.length);
        // Behind other text the sequence reads the same, and the text's fault is where it is.
        const std::string behind = "ab" + item.text;
        EXPECT_EQ(JsonTokens::Utf8SequenceLength(behind, 2), item.length);
        // Utf8FaultOffset reports "no fault" as the text's size, not as kNoFault. For example,
        // "ab" plus the euro sign is 5 bytes and gives 5, while "ab" plus a lone continuation
        // gives 2. The empty case has length 0 but no fault, which is why it is excluded.
        EXPECT_EQ(JsonTokens::Utf8FaultOffset(behind),
                  item.length == 0 && !item.text.empty() ? 2 : behind.size());
    }

    struct Text {
        std::string text;
        std::size_t fault;
    };
    // Offsets count bytes, not characters. In "aЖ€😀z" the end is 1+2+3+4+1 = 11, and the four
    // two-byte Cyrillic letters put the last case's fault at 8.
    const Text texts[] = {
        {"", 0},
        {"abc", 3},
        {"aЖ€😀z", 11},
        {"ab\x80"
         "cd",
         2},
        {bytes("Ж\xC0\x80"), 2},
        {"€\xED\xA0\x80", 3},
        {"abc\xE2\x82", 3},
        {"Жабц\xF4\x90\x80\x80", 8},
        // A continuation where a lead is due, though its neighbours would make a sequence.
        {"\xD0\x96\x96", 2},
    };
    for (const Text& item : texts) {
        SCOPED_TRACE(item.text);
        EXPECT_EQ(JsonTokens::Utf8FaultOffset(item.text), item.fault);
    }
}

TEST(JsonTokensTest, HexCodes)
{
    struct Case {
        std::string text;
        std::size_t at;
        bool ok;
        unsigned code; // when ok
    };
    // HexCode reads exactly four hex digits in either case, starting at `at`, and ignores what
    // follows: "u12345" at 1 gives 0x1234. The code is refused when fewer than four bytes remain,
    // as with "12345" at 2, or when a sign, blank, x or NUL is among them.
    const Case cases[] = {
        {"0041", 0, true, 0x41},
        {"abcd", 0, true, 0xABCD},
        {"ABCD", 0, true, 0xABCD},
        {"dEaD", 0, true, 0xDEAD},
        {"FFFF", 0, true, 0xFFFF},
        {"0000", 0, true, 0},
        {"u12345", 1, true, 0x1234},
        {"123", 0, false, 0},
        {"12345", 2, false, 0},
        {"", 0, false, 0},
        {"00g0", 0, false, 0},
        {"-123", 0, false, 0},
        {" 123", 0, false, 0},
        {"12 3", 0, false, 0},
        {"0x12", 0, false, 0},
        {bytes("12\x00"
               "3"),
         0, false, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.text + " at " + std::to_string(item.at));
        // The code is compared only when accepted; nothing is asserted about it after a refusal.
        unsigned code = 7;
        EXPECT_EQ(JsonTokens::HexCode(item.text, item.at, &code), item.ok);
        if (item.ok) {
            EXPECT_EQ(code, item.code);
        }
    }
}

TEST(JsonTokensTest, StringFaults)
{
    struct Case {
        const char* title;
        std::string text;
        std::size_t start;
        std::size_t fault; // kNoFault when the string is whole
        std::size_t end;   // after the closing quote, when whole
    };
    const Case cases[] = {
        {"plain", R"("abc")", 0, kNoFault, 5},
        {"empty", R"("")", 0, kNoFault, 2},
        {"within other text", R"(x: "abc", y)", 3, kNoFault, 8},
        {"every short escape", R"("\"\\\/\b\f\n\r\t")", 0, kNoFault, 18},
        {"unicode escape", R"("\u0416")", 0, kNoFault, 8},
        {"surrogate pair", R"("\uD83D\uDE00")", 0, kNoFault, 14},
        {"highest pair", R"("\uDBFF\uDFFF")", 0, kNoFault, 14},
        {"UTF-8 text", "\"Жир 5%\"", 0, kNoFault, 11},
        {"DEL is no control character", "\"\x7F\"", 0, kNoFault, 3},
        {"ends at the first quote", R"("a"b")", 0, kNoFault, 3},
        // A bad escape fails at the opening quote.
        {"unknown escape", R"("ab\x")", 0, 0, 0},
        {"unknown escape, later quote", R"([1, "a\q"])", 4, 4, 0},
        {"escaped apostrophe", R"("\'")", 0, 0, 0},
        {"short unicode escape", R"("\u12")", 0, 0, 0},
        {"non-hex unicode escape", R"("\u00G0")", 0, 0, 0},
        {"upper-case U", R"("\U0041")", 0, 0, 0},
        {"lone low surrogate", R"("\uDC00")", 0, 0, 0},
        {"lone low surrogate, last", R"("ab\uDFFF")", 0, 0, 0},
        {"low before high", R"("\uDE00\uD83D")", 0, 0, 0},
        {"high surrogate alone", R"("\uD800")", 0, 0, 0},
        {"high surrogate, then text", R"("\uD800abcdef")", 0, 0, 0},
        {"high surrogate, then a BMP escape", R"("\uD800\u0041")", 0, 0, 0},
        {"two high surrogates", R"("\uD800\uDBFF")", 0, 0, 0},
        {"high surrogate, then another escape", R"("\uD800\n")", 0, 0, 0},
        {"high surrogate, then a short escape", R"("\uD800\uDC0")", 0, 0, 0},
        // A control character or a byte that is no UTF-8 fails where it is.
        {"newline", "\"ab\ncd\"", 0, 3, 0},
        {"tab", "\"\t\"", 0, 1, 0},
        {"NUL", bytes("\"a\x00\""), 0, 2, 0},
        {"unit separator", "\"ab\x1F\"", 0, 3, 0},
        {"overlong", "\"a\xC0\x80\"", 0, 2, 0},
        {"encoded surrogate", "\"ab\xED\xA0\x80\"", 0, 3, 0},
        {"beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", 0, 1, 0},
        {"lone continuation", "\"\x80\"", 0, 1, 0},
        {"truncated sequence before the quote", "\"ab\xE2\x82\"", 0, 3, 0},
        // A string that does not end fails at the end of the text.
        {"unterminated", R"("abc)", 0, 4, 0},
        {"nothing after the quote", R"(")", 0, 1, 0},
        {"escaped closing quote", R"("abc\")", 0, 6, 0},
        {"backslash last", R"("abc\)", 0, 5, 0},
        {"unterminated within other text", R"([1, "ab)", 4, 7, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        std::size_t end = 0;
        EXPECT_EQ(JsonTokens::StringFault(item.text, item.start, &end), item.fault);
        if (item.fault == kNoFault) {
            EXPECT_EQ(end, item.end);
        }
    }
}

TEST(JsonTokensTest, WhatEndsAToken)
{
    // The blanks JSON allows, the structural bytes and the quote each end a token. Form feed,
    // vertical tab, the backslash, NUL, DEL and a UTF-8 lead byte do not.
    for (const char c : std::string_view(" \t\n\r,:[]{}\"")) {
        EXPECT_TRUE(JsonTokens::EndsToken(c)) << int(c);
    }
    for (const char c : bytes("aeE0-+./\\\x00\f\v\x7F\xD0")) {
        EXPECT_FALSE(JsonTokens::EndsToken(c)) << int(c);
    }
}

TEST(JsonTokensTest, WhereADocumentStopsBeingOneValue)
{
    // Ten thousand nested arrays check that depth alone is no fault. With one close missing, the
    // fault is the text's size, 20'000 - 1.
    const std::string deep(10'000, '[');
    const std::string closed(10'000, ']');
    struct Case {
        const char* title;
        std::string text;
        std::size_t fault; // kNoFault when the text is one value
    };
    // A token is taken whole, up to a byte that EndsToken accepts. So "truefalse" is one bad token
    // at 0, and "[1/2]" fails at 1 because the slash does not end "1". In `{"a" 1}` the blank is
    // skipped, and the 1 at 5 cannot follow a key.
    const Case cases[] = {
        {"empty object", "{}", kNoFault},
        {"empty array", "[]", kNoFault},
        {"blanks around", " \t\r\n{ } \n", kNoFault},
        {"a lone string", R"("x")", kNoFault},
        {"a lone number", "-0.5e3", kNoFault},
        {"a lone literal", "null", kNoFault},
        {"every kind of value",
         R"({"a": [1, 2.5, -3e2, true, false, null, "x", {}, []], "b": {"c": {"d": "Ж"}}})",
         kNoFault},
        {"numbers next to punctuation", R"({"a":1,"b":[2,3]})", kNoFault},
        {"deep nesting", deep + closed, kNoFault},
        // Text that ends too early fails at its size.
        {"nothing", "", 0},
        {"only blanks", "  \n", 3},
        {"open object", "{", 1},
        {"open array after a comma", "[1,", 3},
        {"key without a value", R"({"a":)", 5},
        {"key without a colon", R"({"a")", 4},
        {"deep nesting, one short", deep + closed.substr(1), 20'000 - 1},
        {"unterminated string", R"(["ab)", 4},
        // A byte that cannot follow what is before it fails where it is.
        {"two values in an array", "[1 2]", 3},
        {"two values", "1 2", 2},
        {"two objects", R"({"a":1}{})", 7},
        {"text after the value", "[1] x", 4},
        {"missing colon", R"({"a" 1})", 5},
        {"missing value", R"({"a":})", 5},
        {"trailing comma in an object", R"({"a":1,})", 7},
        {"trailing comma in an array", "[1,]", 3},
        {"leading comma", "[,1]", 1},
        {"comma alone in an object", "{,}", 1},
        {"number as a key", "{1:2}", 1},
        {"bracket mismatch, array", "[1}", 2},
        {"bracket mismatch, object", R"({"a":1])", 6},
        {"close of an array first", "[}", 1},
        {"close of an object first", "{]", 1},
        {"too many closes", "[1]]", 3},
        {"a close alone", "]", 0},
        {"colon in an array", "[1:2]", 2},
        // A token that is no number or literal fails at its first byte.
        {"misspelt literal", "[tru]", 1},
        {"literals run together", "truefalse", 0},
        {"leading zero", "[01]", 1},
        {"minus alone", R"({"a": -})", 6},
        {"point without digits", "[1, 1.]", 4},
        {"exponent without digits", "[1e]", 1},
        {"single quotes", "['a']", 1},
        {"a slash", "[1/2]", 1},
        {"text outside a string", "[1, Ж]", 4},
        // A string fails as StringFault says, keys included.
        {"bad escape in a key", R"({"a\q":1})", 1},
        {"bad escape in a value", R"({"a": "b\q"})", 6},
        {"lone low surrogate in a value", R"(["\uDC00"])", 1},
        {"control character in a value", "[\"a\nb\"]", 3},
        {"no UTF-8 in a key", "{\"a\xFF\":1}", 3},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.title);
        EXPECT_EQ(JsonTokens::ValueFault(item.text), item.fault);
    }
}

TEST(JsonTokensTest, LongTextsTickAboutEveryTickBytes)
{
    // Many short tokens: the walk passes every offset within a few bytes.
    std::string text = "[";
    for (int element = 0; element < 20'000; ++element) {
        text += element == 0 ? "7" : ",7";
    }
    text += "]";
    constexpr std::size_t kTickBytes = 1000;
    std::vector<std::size_t> ticks;
    EXPECT_EQ(JsonTokens::ValueFault(
                  text, [&ticks](std::size_t offset) { ticks.push_back(offset); }, kTickBytes),
              kNoFault);

    // The text is "[" plus "7" plus 19'999 copies of ",7" plus "]", which is 40'001 bytes, so
    // there are 40 ticks.
    ASSERT_EQ(ticks.size(), text.size() / kTickBytes);
    std::size_t previous = 0;
    for (const std::size_t offset : ticks) {
        SCOPED_TRACE(offset);
        // Never sooner than tickBytes after the last, and no later than the next token.
        EXPECT_GE(offset, previous + kTickBytes);
        // Tokens here are at most two bytes apart, a comma and a digit, so a tick comes at most 2
        // bytes after its due offset.
        EXPECT_LE(offset, previous + kTickBytes + 2);
        EXPECT_LE(offset, text.size());
        previous = offset;
    }

    // A faulty text ticks up to its fault and no further.
    const std::string faulty = text.substr(0, 5'001) + "x" + text.substr(5'001);
    ticks.clear();
    // The x lands right after a comma at 5'001, so "x7" is one bad token that fails at its first
    // byte. The ticks due near 1000 through 5000 all come before it, five in all.
    EXPECT_EQ(JsonTokens::ValueFault(
                  faulty, [&ticks](std::size_t offset) { ticks.push_back(offset); }, kTickBytes),
              5'001);
    ASSERT_EQ(ticks.size(), 5u);
    EXPECT_LE(ticks.back(), 5'001);

    // Short texts and the usual tick of a mebibyte: no tick at all.
    ticks.clear();
    // No tick size is given, so the default spacing applies and 40'001 bytes never reach it.
    EXPECT_EQ(
        JsonTokens::ValueFault(text, [&ticks](std::size_t offset) { ticks.push_back(offset); }),
        kNoFault);
    EXPECT_TRUE(ticks.empty());
}

} // namespace
