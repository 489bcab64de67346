#pragma once

#include <simdjson.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

// What the harnesses hold a parser's verdict against. simdjson's DOM parser is the judge of
// a document's values, but it also refuses some texts that the JSON grammar (RFC 8259)
// allows: numbers beyond 64 bits or beyond a double, and escapes of lone surrogates. So the
// grammar is checked here on its own as well, and a document only the DOM parser refuses
// is one whose outcome no harness can predict.
namespace JsonCheck {

enum class Verdict {
    Invalid,     // no JSON text
    Valid,       // a JSON text the DOM parser has read
    Undecidable, // JSON by the grammar, but beyond what a parser has to hold (see Judge)
};

// RFC 8259 lets a parser limit the nesting; simdjson's parsers stop at this depth by default.
constexpr std::size_t kDepthLimit = simdjson::DEFAULT_MAX_DEPTH;

namespace detail {

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
inline bool isHex(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool isUtf8(std::string_view text)
{
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        std::size_t length = 1;
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (lead < 0x80) {
            ++index;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (index + length > text.size()) {
            return false;
        }
        const auto second = static_cast<unsigned char>(text[index + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t next = 2; next < length; ++next) {
            if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80) {
                return false;
            }
        }
        index += length;
    }
    return true;
}

class Grammar {
public:
    explicit Grammar(std::string_view text) : m_text(text) {}

    // The most containers open at once, so far.
    std::size_t depth() const { return m_depth; }

    bool document()
    {
        blanks();
        if (!value()) {
            return false;
        }
        blanks();
        return m_at == m_text.size();
    }

private:
    // Containers are tracked on a stack of their own: no recursion, so no depth limit.
    bool value()
    {
        std::vector<char> open;
        for (;;) {
            blanks();
            if (m_at == m_text.size()) {
                return false;
            }
            const char c = m_text[m_at];
            if (c == '{' || c == '[') {
                ++m_at;
                m_depth = std::max(m_depth, open.size() + 1);
                blanks();
                const char close = c == '{' ? '}' : ']';
                if (m_at < m_text.size() && m_text[m_at] == close) {
                    ++m_at;
                } else {
                    open.push_back(c);
                    if (c == '{' && !memberName()) {
                        return false;
                    }
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: the next element or member, or the end of containers.
            for (;;) {
                if (open.empty()) {
                    return true;
                }
                blanks();
                if (m_at == m_text.size()) {
                    return false;
                }
                const char next = m_text[m_at++];
                if (next == ',') {
                    if (open.back() == '{' && !(blanks(), memberName())) {
                        return false;
                    }
                    break;
                }
                if (next != (open.back() == '{' ? '}' : ']')) {
                    return false;
                }
                open.pop_back();
            }
        }
    }

    bool memberName()
    {
        blanks();
        if (!string()) {
            return false;
        }
        blanks();
        return m_at < m_text.size() && m_text[m_at++] == ':';
    }

    bool scalar()
    {
        const char c = m_text[m_at];
        if (c == '"') {
            return string();
        }
        if (c == '-' || isDigit(c)) {
            return number();
        }
        for (const std::string_view literal : {"true", "false", "null"}) {
            if (m_text.substr(m_at, literal.size()) == literal) {
                m_at += literal.size();
                return true;
            }
        }
        return false;
    }

    bool string()
    {
        if (m_at == m_text.size() || m_text[m_at] != '"') {
            return false;
        }
        ++m_at;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') {
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            if (c != '\\') {
                continue;
            }
            if (m_at == m_text.size()) {
                return false;
            }
            const char escaped = m_text[m_at++];
            if (escaped == 'u') {
                for (int digit = 0; digit < 4; ++digit) {
                    if (m_at == m_text.size() || !isHex(m_text[m_at++])) {
                        return false;
                    }
                }
            } else if (std::string_view("\"\\/bfnrt").find(escaped) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }

    bool number()
    {
        const auto digits = [this] {
            const std::size_t first = m_at;
            while (m_at < m_text.size() && isDigit(m_text[m_at])) {
                ++m_at;
            }
            return m_at > first;
        };
        if (m_text[m_at] == '-') {
            ++m_at;
        }
        if (m_at < m_text.size() && m_text[m_at] == '0') {
            ++m_at;
        } else if (!digits()) {
            return false;
        }
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (!digits()) {
                return false;
            }
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-')) {
                ++m_at;
            }
            if (!digits()) {
                return false;
            }
        }
        return true;
    }

    void blanks()
    {
        while (m_at < m_text.size() && isBlank(m_text[m_at])) {
            ++m_at;
        }
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_depth = 0;
};

} // namespace detail

// Whether the text is one JSON value by the grammar, in well-formed UTF-8; `depth` is the
// deepest nesting of containers in it.
inline bool IsJsonText(std::string_view text, std::size_t* depth)
{
    detail::Grammar grammar(text);
    const bool valid = detail::isUtf8(text) && grammar.document();
    *depth = grammar.depth();
    return valid;
}

// A parser that reads documents of any depth: the grammar has no depth limit either.
inline simdjson::dom::parser& DomParser()
{
    static simdjson::dom::parser parser = [] {
        simdjson::dom::parser made;
        if (made.allocate(1 << 20, 1 << 20) != simdjson::SUCCESS) {
            std::abort();
        }
        return made;
    }();
    return parser;
}

// Judges the text and, when it is Valid, leaves the DOM parser's root in `root`. A JSON text
// is Undecidable when it nests containers deeper than kDepthLimit (a parser may refuse it)
// or when the DOM parser cannot hold its values: numbers beyond 64 bits or beyond a double,
// escapes of lone surrogates.
inline Verdict Judge(std::string_view text, simdjson::dom::element* root)
{
    std::size_t depth = 0;
    const bool grammar = IsJsonText(text, &depth);
    const simdjson::error_code error = DomParser().parse(text.data(), text.size()).get(*root);
    if (error == simdjson::SUCCESS) {
        if (!grammar) {
            // One of the two judges is wrong: the harness cannot go on trusting either.
            std::fprintf(stderr, "JSON judges disagree: the DOM parser reads a non-JSON text\n");
            std::abort();
        }
        return depth > kDepthLimit ? Verdict::Undecidable : Verdict::Valid;
    }
    if (!grammar) {
        return Verdict::Invalid;
    }
    switch (error) {
    case simdjson::NUMBER_ERROR:
    case simdjson::NUMBER_OUT_OF_RANGE:
    case simdjson::STRING_ERROR: return Verdict::Undecidable;
    default:
        std::fprintf(stderr, "JSON judges disagree: the DOM parser refuses a JSON text: %s\n",
                     simdjson::error_message(error));
        std::abort();
    }
}

// The members of a JSON object text as they are written: each name's and value's bytes,
// blanks around them left out. The text must be a JSON text whose top is an object.
inline std::vector<std::pair<std::string_view, std::string_view>>
WrittenMembers(std::string_view text)
{
    std::vector<std::pair<std::string_view, std::string_view>> members;
    std::size_t at = 0;
    const auto blanks = [&] {
        while (at < text.size() && detail::isBlank(text[at])) {
            ++at;
        }
    };
    const auto skipString = [&] {
        ++at; // the opening quote
        while (text[at] != '"') {
            at += text[at] == '\\' ? 2 : 1;
        }
        ++at;
    };
    const auto skipValue = [&] {
        int depth = 0;
        do {
            const char c = text[at];
            if (c == '"') {
                skipString();
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            } else if (depth == 0) {
                // A number or literal: it runs to the next blank or separator.
                while (at < text.size() && !detail::isBlank(text[at]) && text[at] != ',' &&
                       text[at] != '}' && text[at] != ']') {
                    ++at;
                }
                return;
            }
            ++at;
        } while (depth > 0);
    };
    blanks();
    ++at; // {
    blanks();
    while (text[at] != '}') {
        const std::size_t nameStart = at;
        skipString();
        const std::string_view name = text.substr(nameStart, at - nameStart);
        blanks();
        ++at; // :
        blanks();
        const std::size_t valueStart = at;
        skipValue();
        members.emplace_back(name, text.substr(valueStart, at - valueStart));
        blanks();
        if (text[at] == ',') {
            ++at;
            blanks();
        }
    }
    return members;
}

} // namespace JsonCheck
