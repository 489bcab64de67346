/*
 * Opens a registrations document, either a mapped file or bytes the caller keeps, and walks it
 * once in 64-byte blocks. The walk checks the top-level object and finds the arrays among its
 * members' values. Each block is masked into events (brackets, commas and opening quotes outside
 * strings), which drive a state machine for the outer object. Each array is split into pieces at
 * its element commas and handed to a callback before the walk goes on. The first fault is kept
 * with its offset for faultText, and close clears it so the object can open another document.
 */
#include "registrations/RegistrationDocument.h"

#include "text/JsonTokens.h"

#include <QFile>

#include <simdjson.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using JsonTokens::IsSpace;

// Bit i of each mask stands for byte i of a 64-byte block.
struct BlockBits {
    std::uint64_t quote = 0;
    std::uint64_t backslash = 0;
    std::uint64_t open = 0;  // { [
    std::uint64_t close = 0; // } ]
    std::uint64_t comma = 0;
    std::uint64_t control = 0; // below 0x20
    std::uint64_t layout = 0;  // tab, line feed, carriage return: the control bytes JSON allows
};

#if defined(__SSE2__)
// Loads the block as four 16-byte chunks; movemask turns each chunk's byte comparisons into 16
// bits, shifted to that chunk's place in the 64-bit masks.
BlockBits classify(const char* block)
{
    BlockBits bits;
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    // '[' 0x5B and '{' 0x7B differ only in bit 0x20, as do ']' 0x5D and '}' 0x7D.
    const __m128i caseBit = _mm_set1_epi8(0x20);
    const __m128i openFolded = _mm_set1_epi8(0x5B);
    const __m128i closeFolded = _mm_set1_epi8(0x5D);
    const __m128i lastControl = _mm_set1_epi8(0x1F);
    __m128i chunks[4];
    for (int index = 0; index < 4; ++index) {
        chunks[index] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * index));
        const int shift = 16 * index;
        const auto mask = [shift](__m128i equal) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(equal)))
                   << shift;
        };
        const __m128i bytes = chunks[index];
        const __m128i folded = _mm_andnot_si128(caseBit, bytes);
        bits.quote |= mask(_mm_cmpeq_epi8(bytes, quote));
        bits.backslash |= mask(_mm_cmpeq_epi8(bytes, backslash));
        // Only 0x5B and 0x7B fold to 0x5B, and only 0x5D and 0x7D fold to 0x5D, so one comparison
        // finds both brackets of a kind.
        bits.open |= mask(_mm_cmpeq_epi8(folded, openFolded));
        bits.close |= mask(_mm_cmpeq_epi8(folded, closeFolded));
        bits.comma |= mask(_mm_cmpeq_epi8(bytes, comma));
        // The unsigned minimum with 0x1F equals the byte just when the byte is 0x1F or less, so
        // bytes 0x80 and up never count as control.
        bits.control |= mask(_mm_cmpeq_epi8(_mm_min_epu8(bytes, lastControl), bytes));
    }
    // layout is only ever read masked by control, so a block with no control byte skips these
    // comparisons.
    if (bits.control != 0) {
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lineFeed = _mm_set1_epi8('\n');
        const __m128i carriageReturn = _mm_set1_epi8('\r');
        for (int index = 0; index < 4; ++index) {
            const __m128i bytes = chunks[index];
            const __m128i layout = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(bytes, tab), _mm_cmpeq_epi8(bytes, lineFeed)),
                _mm_cmpeq_epi8(bytes, carriageReturn));
            bits.layout |=
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(layout)))
                << (16 * index);
        }
    }
    return bits;
}
#else
// The same masks built byte by byte, for targets without SSE2.
BlockBits classify(const char* block)
{
    BlockBits bits;
    for (int index = 0; index < 64; ++index) {
        const unsigned char byte = static_cast<unsigned char>(block[index]);
        const std::uint64_t bit = std::uint64_t{1} << index;
        bits.quote |= byte == '"' ? bit : 0;
        bits.backslash |= byte == '\\' ? bit : 0;
        bits.open |= byte == '{' || byte == '[' ? bit : 0;
        bits.close |= byte == '}' || byte == ']' ? bit : 0;
        bits.comma |= byte == ',' ? bit : 0;
        bits.control |= byte < 0x20 ? bit : 0;
        bits.layout |= byte == '\t' || byte == '\n' || byte == '\r' ? bit : 0;
    }
    return bits;
}
#endif

// The bytes preceded by an odd run of backslashes, that is the escaped ones; `oddCarry` says
// whether the previous block ended inside such a run and takes the same for this block.
std::uint64_t escapedBytes(std::uint64_t backslash, std::uint64_t& oddCarry)
{
    // With no backslash here and none carried in, nothing is escaped and the carry stays 0.
    if (backslash == 0 && oddCarry == 0) {
        return 0;
    }
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    constexpr std::uint64_t odd = ~even;
    // startEdges marks the first backslash of each run. Adding a run's start bit carries through
    // the run to the byte just after it. Example: backslashes at bits 0..2 and a quote at 3 give
    // evenCarries = 0b0111 + 1 = 0b1000. Bit 3 is odd, so the quote is escaped. With backslashes
    // at 0..1 only, the carry lands on bit 2, which is even, and nothing is escaped.
    const std::uint64_t startEdges = backslash & ~(backslash << 1);
    // With an odd run carried in, a run starting at bit 0 continues it and counts as an odd start;
    // only bit 0 flips.
    const std::uint64_t evenStartMask = even ^ oddCarry;
    const std::uint64_t evenStarts = startEdges & evenStartMask;
    const std::uint64_t oddStarts = startEdges & ~evenStartMask;
    const std::uint64_t evenCarries = backslash + evenStarts;
    std::uint64_t oddCarries = 0;
    // An overflow means a run from an odd start reached bit 63 with an odd count so far, so the
    // next block's first byte is escaped. A run carried in gives bit 0, which marks byte 0 as
    // escaped unless it is a backslash.
    const bool endsOdd = __builtin_add_overflow(backslash, oddStarts, &oddCarries);
    oddCarries |= oddCarry;
    oddCarry = endsOdd ? 1 : 0;
    const std::uint64_t evenStartOddEnd = evenCarries & ~backslash & odd;
    const std::uint64_t oddStartEvenEnd = oddCarries & ~backslash & even;
    return evenStartOddEnd | oddStartEvenEnd;
}

// Bit i set when an odd number of bits at or below i are set.
std::uint64_t prefixXor(std::uint64_t bits)
{
    // Doubling shifts spread each set bit's parity to every bit above it in six steps. Example:
    // quotes at bits 2 and 5 give bits 2, 3 and 4.
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

std::uint64_t bitsAbove(int bit)
{
    // A shift by 64 would be undefined, hence 0 for bit 63; bit -1 gives every bit.
    return bit >= 63 ? 0 : ~std::uint64_t{0} << (bit + 1);
}

} // namespace

// The walk: a block scanner that finds the bytes outside strings that matter at the depth it is
// at, and a small state machine for the top-level object's frame. Inside an array it wants only
// brackets and the array's own commas; deeper only brackets; so an element costs a few events.
class RegistrationDocument::Walker {
public:
    Walker(RegistrationDocument& document, const std::function<bool(const Array&)>& onArray,
           const std::function<void(std::size_t)>& onWalked)
        : m_document(document), m_data(document.m_data), m_size(document.m_size),
          m_onArray(onArray), m_onWalked(onWalked)
    {
        // A byte-order mark, as tools on Windows write one, goes before the document.
        if (bytes().starts_with("\xEF\xBB\xBF")) {
            // Only the start of the document is looked for after the mark; its bytes are valid
            // UTF-8 for the check that begins at 0.
            m_start = 3;
        }
    }

    bool run();

private:
    enum class State {
        BeforeDocument,
        ExpectKeyOrEnd,
        ExpectKey,
        ExpectValue,
        AfterValue,
        AfterDocument
    };
    enum class Wanted { Everything, ArrayLevel, BracketsOnly };

    // Depth 0 is before the document, depth 1 inside the top-level object, and depth 2 a member's
    // value.
    Wanted wanted() const
    {
        if (m_depth <= 1) {
            return Wanted::Everything;
        }
        // Commas are wanted only directly inside a member's array, where they separate elements.
        return m_depth == 2 && m_inArray ? Wanted::ArrayLevel : Wanted::BracketsOnly;
    }

    bool onEvent(std::size_t position, char character);
    bool onOuterEvent(std::size_t position, char character);
    bool onInnerEvent(std::size_t position, char character);
    bool finishArray(std::size_t position);
    bool finish();
    // Checks a member's value that is no array, the bytes [from, to), as JSON.
    bool checkValue(std::size_t from, std::size_t to);
    void reportWalked(std::size_t walked)
    {
        m_walked = walked;
        if (m_onWalked) {
            m_onWalked(walked);
        }
    }
    std::string_view bytes() const { return {m_data, m_size}; }

    bool fail(Fault fault, std::size_t position) { return m_document.fail(fault, position); }
    bool checkUtf8(std::size_t from, std::size_t to);
    // The first byte in [from, to) that is no whitespace, or `to`.
    std::size_t firstNonSpace(std::size_t from, std::size_t to) const;
    // The position after the string that opens at `position`; 0 after a fault.
    std::size_t skipString(std::size_t position);
    bool startValue(std::size_t keyEnd);

    void push(bool array)
    {
        // m_depth and m_kinds move together, so m_depth always equals the number of open brackets.
        m_kinds.push_back(array);
        ++m_depth;
    }
    bool pop(bool array)
    {
        // A closing bracket must match the kind of the last one opened; a mismatch leaves the
        // stack as it was.
        const bool matches = !m_kinds.empty() && m_kinds.back() == array;
        if (matches) {
            m_kinds.pop_back();
            --m_depth;
        }
        return matches;
    }

    RegistrationDocument& m_document;
    const char* m_data;
    std::size_t m_size;
    // References to walk's callbacks, valid because the Walker lives only during walk.
    const std::function<bool(const Array&)>& m_onArray;
    const std::function<void(std::size_t)>& m_onWalked;
    std::size_t m_walked = 0; // last reported

    State m_state = State::BeforeDocument;
    std::size_t m_start = 0; // where the document may begin: after a byte-order mark
    std::size_t m_depth = 0;
    std::vector<bool> m_kinds; // of the open brackets: true for an array
    std::size_t m_cursor = 0;  // the bytes before it are checked at the top level
    // Start of the bytes not yet checked as UTF-8. An array's contents are left to the piece
    // parser, so the check resumes after each array's ']'.
    std::size_t m_utf8From = 0;
    std::size_t m_released = 0; // the pages before it are given back

    bool m_inArray = false;
    // Set by a comma or an opening bracket inside the current array; without either, the array is
    // empty or holds one scalar.
    bool m_arrayHasEvents = false;
    std::size_t m_arrayStart = 0;
    std::size_t m_valueStart = 0; // of the member's value being walked
    // The current piece's first byte; a piece with n commas inside holds n + 1 elements.
    std::size_t m_pieceStart = 0;
    std::size_t m_pieceCommas = 0;
    Array m_array;
};

std::size_t RegistrationDocument::Walker::firstNonSpace(std::size_t from, std::size_t to) const
{
    while (from < to && IsSpace(m_data[from])) {
        ++from;
    }
    return from;
}

bool RegistrationDocument::Walker::checkUtf8(std::size_t from, std::size_t to)
{
    if (from < to && !simdjson::validate_utf8(m_data + from, to - from)) {
        // The fault offset within the range is made absolute by adding from.
        return fail(Fault::Invalid, from + JsonTokens::Utf8FaultOffset({m_data + from, to - from}));
    }
    return true;
}

std::size_t RegistrationDocument::Walker::skipString(std::size_t position)
{
    static constexpr std::string_view kEscapes = "\"\\/bfnrt";
    for (std::size_t index = position + 1; index < m_size; ++index) {
        const char character = m_data[index];
        if (character == '"') {
            return index + 1;
        }
        if (static_cast<unsigned char>(character) < 0x20) {
            fail(Fault::Invalid, index);
            return 0;
        }
        if (character != '\\') {
            continue;
        }
        // A backslash as the last byte ends the loop, and the string counts as cut off.
        if (index + 1 >= m_size) {
            break;
        }
        const char escape = m_data[index + 1];
        if (kEscapes.find(escape) != std::string_view::npos) {
            ++index;
            continue;
        }
        if (escape != 'u') {
            fail(Fault::Invalid, index);
            return 0;
        }
        for (std::size_t hex = index + 2; hex < index + 6; ++hex) {
            if (hex >= m_size) {
                fail(Fault::Truncated, m_size);
                return 0;
            }
            if (!std::isxdigit(static_cast<unsigned char>(m_data[hex]))) {
                fail(Fault::Invalid, hex);
                return 0;
            }
        }
        // A surrogate stands for nothing alone: only the first half of a pair followed by
        // the second is text, as the parsers of the pieces require it.
        unsigned code = 0;
        JsonTokens::HexCode(bytes(), index + 2, &code);
        if (code >= 0xDC00 && code <= 0xDFFF) {
            fail(Fault::Invalid, index);
            return 0;
        }
        if (code >= 0xD800 && code <= 0xDBFF) {
            // A high surrogate needs a low one right after it: the bytes at index + 6 and + 7 must
            // be a backslash and u, followed by four hex digits.
            for (std::size_t next = index + 6; next < index + 12; ++next) {
                if (next >= m_size) {
                    fail(Fault::Truncated, m_size);
                    return 0;
                }
                const char character = m_data[next];
                const bool fits = next == index + 6 ? character == '\\'
                                  : next == index + 7
                                      ? character == 'u'
                                      : std::isxdigit(static_cast<unsigned char>(character)) != 0;
                if (!fits) {
                    fail(Fault::Invalid, index);
                    return 0;
                }
            }
            unsigned second = 0;
            JsonTokens::HexCode(bytes(), index + 8, &second);
            if (second < 0xDC00 || second > 0xDFFF) {
                fail(Fault::Invalid, index);
                return 0;
            }
            index += 6;
        }
        // The escape spans index..index + 5, or index..index + 11 for a pair, and the loop's ++
        // resumes after it. Example: a pair at 10 resumes at 22.
        index += 5;
    }
    // The document ended before the closing quote.
    fail(Fault::Truncated, m_size);
    return 0;
}

// After a member's name: the colon, and the cursor on the value's first byte.
bool RegistrationDocument::Walker::startValue(std::size_t keyEnd)
{
    std::size_t position = firstNonSpace(keyEnd, m_size);
    // The colon is no event, so it is checked here; a key at the very end falls through to
    // Truncated.
    if (position < m_size && m_data[position] != ':') {
        return fail(Fault::Invalid, position);
    }
    position = firstNonSpace(position + 1, m_size);
    if (position >= m_size) {
        return fail(Fault::Truncated, m_size);
    }
    // The cursor lets onOuterEvent tell a value that starts at the next event from a number or
    // literal that lies before it.
    m_cursor = position;
    m_state = State::ExpectValue;
    return true;
}

bool RegistrationDocument::Walker::onEvent(std::size_t position, char character)
{
    // Depth 2 and deeper is a member's value, walked for brackets and, in an array, its commas.
    return m_depth >= 2 ? onInnerEvent(position, character) : onOuterEvent(position, character);
}

bool RegistrationDocument::Walker::onOuterEvent(std::size_t position, char character)
{
    switch (m_state) {
    case State::BeforeDocument: {
        // The first event must be the top-level '{' with only whitespace before it, counted from
        // after any byte-order mark.
        const std::size_t first = firstNonSpace(m_start, position);
        if (first == position && character == '{') {
            push(false);
            m_state = State::ExpectKeyOrEnd;
            m_cursor = position + 1;
            return true;
        }
        // A first value that is no object is NotObject; any other byte before the first event is
        // Invalid.
        static constexpr std::string_view kValueStarts = "[\"-0123456789tfn";
        const bool value = kValueStarts.find(m_data[first]) != std::string_view::npos;
        return fail(value ? Fault::NotObject : Fault::Invalid, first);
    }
    case State::ExpectKeyOrEnd:
    case State::ExpectKey: {
        const std::size_t first = firstNonSpace(m_cursor, position);
        // Only whitespace may lie between the last checked byte and a key.
        if (first != position) {
            return fail(Fault::Invalid, first);
        }
        if (character == '"') {
            const std::size_t keyEnd = skipString(position);
            return keyEnd != 0 && startValue(keyEnd);
        }
        // '}' is allowed only right after '{': after a comma a key must follow, so {"a":1,} is
        // Invalid.
        if (character == '}' && m_state == State::ExpectKeyOrEnd) {
            break;
        }
        return fail(Fault::Invalid, position);
    }
    case State::ExpectValue:
        if (position == m_cursor) {
            if (character == '{' || character == '[') {
                // Entering an object or array makes the depth 2, and the rest of the value goes to
                // onInnerEvent.
                push(character == '[');
                m_valueStart = position;
                m_inArray = character == '[';
                if (m_inArray) {
                    // The bytes since the last array, including keys and other values at this
                    // level, are checked as UTF-8 before the array is handed on.
                    if (!checkUtf8(m_utf8From, position)) {
                        return false;
                    }
                    m_arrayStart = m_pieceStart = position + 1;
                    m_pieceCommas = 0;
                    m_arrayHasEvents = false;
                    m_array.pieces.clear();
                    m_array.elements = 0;
                }
                return true;
            }
            if (character == '"') {
                m_cursor = skipString(position);
                m_state = State::AfterValue;
                return m_cursor != 0;
            }
            return fail(Fault::Invalid, position);
        } else {
            // A number or a literal runs from the cursor up to this event.
            const std::string_view token =
                JsonTokens::TrimEnd(std::string_view(m_data + m_cursor, position - m_cursor));
            // Example: in "n": 12 , the comma's event gives token 12 once the trailing blanks are
            // cut, and the cursor moves past it.
            if (!JsonTokens::IsLiteralOrNumber(token)) {
                return fail(Fault::Invalid, m_cursor);
            }
            m_cursor += token.size();
            m_state = State::AfterValue;
        }
        // The event that ended the number is then handled as the byte after the value.
        [[fallthrough]];
    case State::AfterValue: {
        const std::size_t first = firstNonSpace(m_cursor, position);
        if (first != position) {
            return fail(Fault::Invalid, first);
        }
        if (character == ',') {
            m_state = State::ExpectKey;
            m_cursor = position + 1;
            return true;
        }
        if (character == '}') {
            break;
        }
        return fail(Fault::Invalid, position);
    }
    // Any event after the top-level object has closed is Invalid.
    case State::AfterDocument: return fail(Fault::Invalid, position);
    }
    // The top-level object closes.
    pop(false);
    // Reached from ExpectKeyOrEnd or AfterValue on the '}' that closes the top-level object; the
    // depth is back to 0.
    m_state = State::AfterDocument;
    m_cursor = position + 1;
    return true;
}

bool RegistrationDocument::Walker::onInnerEvent(std::size_t position, char character)
{
    // Commas arrive here only at ArrayLevel, so each one ends an element of the member's array.
    if (character == ',') {
        m_arrayHasEvents = true;
        // Delivered only at the level of a member's array: it ends an element.
        if (position - m_pieceStart >= m_document.m_pieceBytes) {
            // Example with m_pieceBytes 100 and a piece starting at 10, with commas at 50, 91 and
            // 132. The first two commas count into m_pieceCommas. The third, 122 bytes in, closes
            // a piece at 10 that is 122 bytes long with 3 elements, and the next piece starts at
            // 133.
            m_array.pieces.push_back({m_pieceStart, position - m_pieceStart, m_pieceCommas + 1});
            m_array.elements += m_pieceCommas + 1;
            m_pieceStart = position + 1;
            m_pieceCommas = 0;
        } else {
            ++m_pieceCommas;
        }
        return true;
    }
    if (character == '{' || character == '[') {
        // The depth is checked before the push, so m_kinds never grows past kMaxDepth.
        if (m_depth >= kMaxDepth) {
            return fail(Fault::TooDeep, position);
        }
        // A nested object or array inside the array is an element, even when there is no comma.
        m_arrayHasEvents = m_arrayHasEvents || m_inArray;
        push(character == '[');
        return true;
    }
    if (!pop(character == ']')) {
        return fail(Fault::Invalid, position);
    }
    if (m_depth > 1) {
        return true;
    }
    // The member's value ends here.
    m_state = State::AfterValue;
    m_cursor = position + 1;
    if (!m_inArray) {
        // A member's object value was walked for brackets only, so its content is checked now as a
        // whole.
        return checkValue(m_valueStart, position + 1);
    }
    m_inArray = false;
    return finishArray(position);
}

bool RegistrationDocument::Walker::checkValue(std::size_t from, std::size_t to)
{
    // Only brackets were looked at inside: the rest is checked now, the window kept answering
    // when the value is large, its bar where the walk left it.
    const std::size_t fault = JsonTokens::ValueFault(
        bytes().substr(from, to - from), [this](std::size_t) { reportWalked(m_walked); },
        kWalkReportBytes);
    if (fault != JsonTokens::kNoFault) {
        // ValueFault's offset is within the value; adding from makes it absolute.
        return fail(Fault::Invalid, from + fault);
    }
    return true;
}

bool RegistrationDocument::Walker::finishArray(std::size_t position)
{
    // Without a comma or an opening bracket inside, the array holds one scalar or nothing.
    if (m_arrayHasEvents || firstNonSpace(m_arrayStart, position) != position) {
        // The last piece runs from the last split up to the ']', and its element count is the
        // commas after the split plus one.
        m_array.pieces.push_back({m_pieceStart, position - m_pieceStart, m_pieceCommas + 1});
        m_array.elements += m_pieceCommas + 1;
    }
    // UTF-8 checking resumes at the ']', after the array's contents.
    m_utf8From = position;
    if (!m_onArray(m_array)) {
        return false;
    }
    // onArray may record a fault through setInvalid or setTooLong; that ends the walk even when
    // the callback returned true.
    return m_document.m_fault == Fault::None;
}

bool RegistrationDocument::Walker::run()
{
    // Both carries pass state from one block to the next: an odd backslash run, and being inside a
    // string.
    std::uint64_t oddCarry = 0;
    std::uint64_t inStringCarry = 0;
    char tail[64];
    std::size_t nextReport = kWalkReportBytes;
    for (std::size_t base = 0; base < m_size; base += 64) {
        // The position is reported every kWalkReportBytes, at block starts.
        if (base >= nextReport) {
            reportWalked(base);
            nextReport = base + kWalkReportBytes;
        }
        const char* block = m_data + base;
        if (m_size - base < 64) {
            // Blanks after the end: they mean nothing to the scan.
            std::memset(tail, ' ', sizeof tail);
            std::memcpy(tail, block, m_size - base);
            block = tail;
        }
        const BlockBits bits = classify(block);
        // Quotes preceded by an odd run of backslashes are text, not ends of strings.
        const std::uint64_t quotes = bits.quote & ~escapedBytes(bits.backslash, oddCarry);
        // Set from an opening quote up to the byte before its closing quote.
        const std::uint64_t inString = prefixXor(quotes) ^ inStringCarry;
        // An arithmetic shift of bit 63 gives all ones when the block ends inside a string and
        // zero otherwise; the XOR then flips the next block's mask.
        inStringCarry = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
        // Control bytes are never allowed inside strings; outside them only tab, line feed and
        // carriage return are.
        const std::uint64_t badControl = bits.control & (inString | ~bits.layout);
        // limit keeps only events before the first bad control byte. bitsAbove(k - 1) sets bits k
        // and up, so a bad byte at 5 leaves bits 0..4, and one at 0 leaves none.
        const std::uint64_t limit =
            badControl == 0 ? ~std::uint64_t{0} : ~bitsAbove(__builtin_ctzll(badControl) - 1);

        const std::uint64_t brackets = (bits.open | bits.close) & ~inString;
        const std::uint64_t arrayLevel = brackets | (bits.comma & ~inString);
        // Inside strings only opening quotes are events, since inString covers an opening quote
        // but not its closing one.
        const std::uint64_t everything = arrayLevel | (quotes & inString);
        const auto eventsFor = [&](Wanted wanted) {
            const std::uint64_t events = wanted == Wanted::Everything   ? everything
                                         : wanted == Wanted::ArrayLevel ? arrayLevel
                                                                        : brackets;
            return events & limit;
        };

        Wanted current = wanted();
        std::uint64_t events = eventsFor(current);
        while (events != 0) {
            const int bit = __builtin_ctzll(events);
            if (!onEvent(base + static_cast<std::size_t>(bit), block[bit])) {
                return false;
            }
            // An event can change the depth and with it the wanted bytes, so the rest of the block
            // is masked anew above the current bit. For example, a member's '[' makes a later
            // comma in the same block an event.
            const Wanted next = wanted();
            if (next != current) {
                current = next;
                events = eventsFor(current) & bitsAbove(bit);
            } else {
                events &= events - 1;
            }
        }
        // The events before the bad byte are handled first, and fail keeps only the first fault.
        if (badControl != 0) {
            return fail(Fault::Invalid,
                        base + static_cast<std::size_t>(__builtin_ctzll(badControl)));
        }
        // Pages behind the walk are given back each kReleaseBytes; release does so only for a
        // mapped file.
        if (base - m_released >= kReleaseBytes) {
            m_document.release(m_released, base);
            m_released = base;
        }
    }
    // The last string never closed.
    if (inStringCarry != 0) {
        return fail(Fault::Truncated, m_size);
    }
    return finish();
}

bool RegistrationDocument::Walker::finish()
{
    switch (m_state) {
    case State::BeforeDocument: {
        // With no event at all, whitespace alone is Empty. A '[' or a quote would have made an
        // event, so only scalar starts are left to tell NotObject.
        const std::size_t first = firstNonSpace(m_start, m_size);
        if (first == m_size) {
            return fail(Fault::Empty, 0);
        }
        static constexpr std::string_view kScalarStarts = "-0123456789tfn";
        return fail(kScalarStarts.find(m_data[first]) != std::string_view::npos ? Fault::NotObject
                                                                                : Fault::Invalid,
                    first);
    }
    case State::AfterDocument: {
        const std::size_t first = firstNonSpace(m_cursor, m_size);
        // Only whitespace may follow the top-level object.
        if (first != m_size) {
            return fail(Fault::Invalid, first);
        }
        return checkUtf8(m_utf8From, m_size);
    }
    // Any other state means the top-level object never closed.
    default: return fail(Fault::Truncated, m_size);
    }
}

RegistrationDocument::RegistrationDocument(std::size_t pieceBytes) : m_pieceBytes(pieceBytes) {}

RegistrationDocument::~RegistrationDocument()
{
    close();
}

bool RegistrationDocument::open(const QString& path)
{
    close();
    // The mapping lives as long as m_file, which is reset only by close.
    m_file = std::make_unique<QFile>(path);
    if (!m_file->open(QIODevice::ReadOnly)) {
        m_systemError = m_file->errorString();
        return fail(Fault::Unreadable, 0);
    }
    const qint64 size = m_file->size();
    // An empty file is reported as Empty before any mapping is tried.
    if (size == 0) {
        return fail(Fault::Empty, 0);
    }
    uchar* data = m_file->map(0, size);
    if (data == nullptr) {
        m_systemError = m_file->errorString();
        return fail(Fault::Unreadable, 0);
    }
    m_data = reinterpret_cast<const char*>(data);
    m_size = static_cast<std::size_t>(size);
    // Only a mapped file has pages that release gives back; bytes from openBytes belong to the
    // caller.
    m_mapped = true;
    // Read front to back: by the walk, then by the parser one array at a time.
    ::madvise(data, m_size, MADV_SEQUENTIAL);
    return true;
}

bool RegistrationDocument::openBytes(std::string_view bytes)
{
    close();
    if (bytes.empty()) {
        return fail(Fault::Empty, 0);
    }
    // The bytes are viewed in place and must outlive the walk and the parse of its pieces.
    m_data = bytes.data();
    m_size = bytes.size();
    return true;
}

void RegistrationDocument::close()
{
    m_file.reset(); // unmaps and closes
    m_mapped = false;
    m_data = nullptr;
    m_size = 0;
    // Clearing the fault lets the object open and walk another document.
    m_fault = Fault::None;
    m_faultOffset = 0;
    m_systemError.clear();
}

bool RegistrationDocument::walk(const std::function<bool(const Array&)>& onArray,
                                const std::function<void(std::size_t)>& onWalked)
{
    // A document that failed to open, or that was never opened, is not walked.
    if (m_fault != Fault::None || m_data == nullptr) {
        return false;
    }
    Walker walker(*this, onArray, onWalked);
    return walker.run();
}

bool RegistrationDocument::fail(Fault fault, std::size_t offset)
{
    // Only the first fault is kept. The function always returns false, so callers can end with
    // return fail(...).
    if (m_fault == Fault::None) {
        m_fault = fault;
        m_faultOffset = offset;
    }
    return false;
}

void RegistrationDocument::setInvalid(std::size_t offset)
{
    fail(Fault::Invalid, offset);
}

void RegistrationDocument::setTooLong(std::size_t offset, std::size_t maxTextBytes)
{
    // The limit is kept for faultText's message.
    m_maxTextBytes = maxTextBytes;
    fail(Fault::TooLong, offset);
}

void RegistrationDocument::release(std::size_t from, std::size_t to)
{
    static const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t first = from / pageSize * pageSize;
    // Example with 4096-byte pages: from 5000 to 13000 gives back [4096, 12288); the page holding
    // `to` stays, since its rest may still be read.
    const std::size_t end = std::min(to, m_size) / pageSize * pageSize;
    // Given back pages of memory that is no mapping of a file would read as zeros.
    if (m_mapped && first < end) {
        ::madvise(const_cast<char*>(m_data) + first, end - first, MADV_DONTNEED);
    }
}

QString RegistrationDocument::faultText() const
{
    switch (m_fault) {
    case Fault::None: return QString();
    case Fault::Unreadable:
        return QStringLiteral("Не удалось прочитать файл: %1").arg(m_systemError);
    case Fault::Empty: return QStringLiteral("Файл пуст.");
    case Fault::NotObject: return QStringLiteral("Документ не является объектом JSON.");
    case Fault::Truncated:
        return QStringLiteral("Документ JSON оборван: файл кончается раньше документа.");
    case Fault::TooDeep:
        return QStringLiteral(
                   "Документ JSON вложен глубже %1 уровней (на байте %2): такой документ "
                   "не читается.")
            .arg(kMaxDepth)
            .arg(m_faultOffset + 1);
    case Fault::Invalid:
        return QStringLiteral("Ошибка в записи JSON на байте %1.").arg(m_faultOffset + 1);
    case Fault::TooLong:
        return QStringLiteral("Регистрация повреждена: текст на байте %1 длиннее %2 байт, "
                              "такой текст база данных не сохраняет.")
            .arg(m_faultOffset + 1)
            .arg(m_maxTextBytes);
    }
    return QString();
}
