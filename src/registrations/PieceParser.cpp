#include "registrations/PieceParser.h"

#include "registrations/RegistrationRule.h"
#include "text/JsonTokens.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Field = RawRegistration::Field;

Field fieldOfName(std::string_view name)
{
    switch (name.size()) {
    case 2: return name == "id" ? RawRegistration::RegId : RawRegistration::NoField;
    case 5:
        return name == "minGr"   ? RawRegistration::MinGr
               : name == "maxGr" ? RawRegistration::MaxGr
                                 : RawRegistration::NoField;
    case 6:
        return name == "number"   ? RawRegistration::Number
               : name == "tareGr" ? RawRegistration::TareGr
                                  : RawRegistration::NoField;
    case 8:
        return name == "datetime"   ? RawRegistration::Date
               : name == "packCode" ? RawRegistration::PackCode
               : name == "packName" ? RawRegistration::PackName
               : name == "weightGr" ? RawRegistration::WeightGr
                                    : RawRegistration::NoField;
    case 10: return name == "scalesCode" ? RawRegistration::ScalesCode : RawRegistration::NoField;
    case 12:
        return name == "operatorCode"   ? RawRegistration::OperatorCode
               : name == "operatorName" ? RawRegistration::OperatorName
                                        : RawRegistration::NoField;
    default: return RawRegistration::NoField;
    }
}

// Whether a text in a piece's buffer holds a backslash. It is read in whole blocks of 16
// bytes: the parser's padding after the piece keeps that inside the buffer.
bool hasBackslash(std::string_view text)
{
#if defined(__SSE2__)
    const __m128i backslash = _mm_set1_epi8('\\');
    for (std::size_t offset = 0; offset < text.size(); offset += 16) {
        const __m128i bytes =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + offset));
        unsigned found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash)));
        const std::size_t left = text.size() - offset;
        if (left < 16) {
            found &= (1u << left) - 1;
        }
        if (found != 0) {
            return true;
        }
    }
    return false;
#else
    return text.find('\\') != std::string_view::npos;
#endif
}

// Values are told apart by the first byte of their token, as the parser itself does; the
// token runs up to the next comma, colon or bracket, blanks after it removed.

// A text field: a string's decoded value or the literal text of a number, true, false or
// null; nothing for an object or an array. False when the value is no JSON.
bool readText(simdjson::ondemand::value& value, std::string_view token, std::string_view* text)
{
    switch (token.front()) {
    case '"': {
        // Most texts hold no escape: they are used as they stand, with nothing to decode.
        const std::string_view inner = token.substr(1, token.size() - 2);
        if (token.size() >= 2 && token.back() == '"' && !hasBackslash(inner)) {
            *text = inner;
            return true;
        }
        return value.get_string().get(*text) == simdjson::SUCCESS;
    }
    case '{':
    case '[': *text = std::string_view(); return true;
    default: *text = token; return JsonTokens::IsLiteralOrNumber(token);
    }
}

// A whole-number field: a plain JSON integer within 32 bits, 0 for anything else. False when
// the value is no JSON.
bool readNumber(simdjson::ondemand::value& value, std::string_view token, qint32* number)
{
    *number = 0;
    switch (token.front()) {
    case '"': {
        std::string_view text;
        return value.get_string().get(text) == simdjson::SUCCESS;
    }
    case '{':
    case '[': return true;
    default:
        // A plain integer is a JSON number too; only the others need the whole grammar.
        if (JsonTokens::ToInt32(token, number)) {
            return true;
        }
        *number = 0;
        return JsonTokens::IsLiteralOrNumber(token);
    }
}

} // namespace

void PieceParser::parse(std::string_view piece, std::size_t elements, ParsedPiece* result)
{
    result->registrations.clear();
    result->elements = 0;
    result->valid = true;
    result->faultOffset = 0;
    result->tooLong = false;
    m_faultAt = nullptr;
    m_tooLong = false;

    const std::size_t length = piece.size() + 2;
    if (m_capacity < length + simdjson::SIMDJSON_PADDING) {
        m_capacity = length + simdjson::SIMDJSON_PADDING;
        m_buffer = std::make_unique<char[]>(m_capacity);
    }
    m_buffer[0] = '[';
    std::memcpy(m_buffer.get() + 1, piece.data(), piece.size());
    m_buffer[length - 1] = ']';
    std::memset(m_buffer.get() + length, 0, simdjson::SIMDJSON_PADDING);

    // The reading below passes over what it does not need without looking into it, so the
    // whole piece is checked first. The tree parser does that at a few GB/s, but it refuses
    // some JSON too (numbers beyond 64 bits or a double's range) and takes some 15 bytes of
    // memory for each byte: what it refuses, and a piece too large for it (an element of
    // megabytes), go to a slower check that knows only the grammar and says where it fails.
    simdjson::dom::element checked;
    if (length > kTreeCheckBytes ||
        m_checker.parse(m_buffer.get(), length, false).get(checked) != simdjson::SUCCESS) {
        const std::size_t fault = JsonTokens::ValueFault(std::string_view(m_buffer.get(), length));
        if (fault != JsonTokens::kNoFault) {
            // Offsets in the buffer are one ahead of the piece's: the added opening bracket.
            result->valid = false;
            result->faultOffset = std::min(fault == 0 ? 0 : fault - 1, piece.size());
            return;
        }
    }

    simdjson::ondemand::document parsed;
    if (m_parser.iterate(m_buffer.get(), length, m_capacity).get(parsed) != simdjson::SUCCESS) {
        // The walk has seen every string end and no control character in it: what the
        // parser's first look still refuses is a byte that is no UTF-8.
        result->valid = false;
        result->faultOffset = std::min(JsonTokens::Utf8FaultOffset(piece), piece.size());
        return;
    }
    simdjson::ondemand::array array;
    if (parsed.get_array().get(array) != simdjson::SUCCESS) {
        return fault(result, &parsed, piece.size());
    }
    RawRegistration registration;
    for (auto item : array) {
        simdjson::ondemand::value element;
        registration = RawRegistration();
        if (item.get(element) != simdjson::SUCCESS || !readElement(element, &registration)) {
            return fault(result, &parsed, piece.size());
        }
        if (RegistrationRule::Accepts(
                registration.number(RawRegistration::WeightGr),
                registration.number(RawRegistration::MinGr),
                registration.number(RawRegistration::MaxGr),
                RegistrationRule::DateMilliseconds(registration.text(RawRegistration::Date)))) {
            result->registrations.push_back(registration);
        }
        ++result->elements;
    }
    // The walk counted the elements by their commas; a parser that saw other ones means
    // something between them is no JSON.
    if (result->elements != elements) {
        result->valid = false;
        result->faultOffset = piece.size();
    }
}

bool PieceParser::readElement(simdjson::ondemand::value& element, RawRegistration* registration)
{
    simdjson::ondemand::json_type type;
    if (element.type().get(type) != simdjson::SUCCESS) {
        return false;
    }
    // Anything but an object is a registration with every field empty.
    if (type != simdjson::ondemand::json_type::object) {
        return true;
    }
    simdjson::ondemand::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS) {
        return false;
    }
    for (auto item : object) {
        simdjson::ondemand::field member;
        if (std::move(item).get(member) != simdjson::SUCCESS || !readMember(member, registration)) {
            return false;
        }
    }
    return true;
}

bool PieceParser::readMember(simdjson::ondemand::field& member, RawRegistration* registration)
{
    simdjson::ondemand::value& value = member.value();
    const std::string_view token = JsonTokens::TrimEnd(value.raw_json_token());
    if (token.empty()) {
        return false;
    }
    // The name ends at the last quote before the colon ahead of the value: the parser has
    // made sure that only blanks and that colon lie between.
    const char* name = member.key().raw();
    const char* end = token.data() - 1;
    while (*end != ':') {
        --end;
    }
    do {
        --end;
    } while (*end != '"');
    const std::string_view written(name, static_cast<std::size_t>(end - name));
    Field field = fieldOfName(written);
    if (field == RawRegistration::NoField) {
        // A name written with escapes counts by what it stands for.
        std::string_view decoded;
        if (!hasBackslash(written)) {
            return true; // passed over by the parser when the next member is read
        }
        if (member.unescaped_key().get(decoded) != simdjson::SUCCESS) {
            return false;
        }
        field = fieldOfName(decoded);
        if (field == RawRegistration::NoField) {
            return true;
        }
    }
    const bool read =
        field < RawRegistration::NumberFields
            ? readNumber(value, token, &registration->numbers[field])
            : readText(value, token, &registration->texts[field - RawRegistration::NumberFields]);
    if (read && field >= RawRegistration::NumberFields &&
        registration->texts[field - RawRegistration::NumberFields].size() > m_maxTextBytes) {
        m_tooLong = true;
        m_faultAt = token.data();
        return false;
    }
    if (!read) {
        m_faultAt = token.data();
    }
    return read;
}

void PieceParser::fault(ParsedPiece* result, simdjson::ondemand::document* parsed,
                        std::size_t pieceSize)
{
    // The parser's position in the piece, when it has one: after the opening bracket added.
    const char* location = m_faultAt;
    result->valid = false;
    result->faultOffset = 0;
    result->tooLong = m_tooLong;
    if ((location != nullptr || parsed->current_location().get(location) == simdjson::SUCCESS) &&
        location > m_buffer.get()) {
        result->faultOffset =
            std::min(static_cast<std::size_t>(location - m_buffer.get() - 1), pieceSize);
    }
}
