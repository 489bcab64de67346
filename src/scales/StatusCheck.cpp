#include "scales/StatusCheck.h"

#include "device/DeviceClient.h"
#include "text/JsonTokens.h"

#include <simdjson.h>

namespace StatusCheck {

namespace {

// The raw JSON text of a member's value: a scalar's token, or an array's or object's whole
// text (the token of those is only their opening bracket).
simdjson::error_code rawValueText(simdjson::ondemand::value value, std::string_view* raw)
{
    simdjson::ondemand::json_type type{};
    if (const auto error = value.type().get(type)) {
        return error;
    }
    if (type == simdjson::ondemand::json_type::array) {
        simdjson::ondemand::array array;
        if (const auto error = value.get_array().get(array)) {
            return error;
        }
        return array.raw_json().get(*raw);
    }
    if (type == simdjson::ondemand::json_type::object) {
        simdjson::ondemand::object object;
        if (const auto error = value.get_object().get(object)) {
            return error;
        }
        return object.raw_json().get(*raw);
    }
    *raw = value.raw_json_token();
    return simdjson::SUCCESS;
}

// Whether the body is one JSON object. The DOM parser checks every byte at once but refuses
// numbers beyond 64 bits or a double's range, which JSON allows: what it refuses for a number
// is checked again by the grammar alone (its first pass has found the UTF-8 sound by then).
bool IsJsonObject(const simdjson::padded_string& json)
{
    simdjson::dom::parser validator;
    simdjson::dom::element whole;
    const simdjson::error_code error = validator.parse(json).get(whole);
    if (error == simdjson::SUCCESS) {
        return whole.is_object();
    }
    if (error != simdjson::NUMBER_ERROR && error != simdjson::NUMBER_OUT_OF_RANGE) {
        return false;
    }
    const std::string_view text(json.data(), json.size());
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == '{' &&
           JsonTokens::ValueFault(text) == JsonTokens::kNoFault;
}

} // namespace

std::optional<QString> ReadStatusCode(const QByteArray& body)
{
    const simdjson::padded_string json(body.constData(), static_cast<size_t>(body.size()));
    // On-demand reading checks only what it walks past; the whole body is checked first, so a
    // body that is JSON only up to its code is refused.
    if (!IsJsonObject(json)) {
        return std::nullopt;
    }
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document document;
    simdjson::ondemand::object object;
    if (parser.iterate(json).get(document) || document.get_object().get(object)) {
        return std::nullopt;
    }
    for (auto member : object) {
        std::string_view key;
        if (member.unescaped_key().get(key)) {
            return std::nullopt;
        }
        if (key != "code") {
            continue;
        }
        std::string_view raw;
        if (rawValueText(member.value(), &raw)) {
            return std::nullopt;
        }
        QString code = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
        code.remove(QLatin1Char('"'));
        return code;
    }
    // The whole object was read without finding the member.
    return QString();
}

} // namespace StatusCheck

void RequestDeviceStatus(DeviceClient& client, const QString& connection,
                         std::function<void(const StatusCheck::Answer&)> done)
{
    using namespace StatusCheck;
    client.get(DeviceClient::url(connection, QStringLiteral("get_deviceStatus")), QByteArray(),
               DeviceClient::Limits{kDeadlineMs, kMaxBodyBytes},
               [done = std::move(done)](const DeviceClient::Reply& reply) {
                   Answer answer;
                   answer.cancelled = reply.cancelled;
                   if (!reply.ok) {
                       // Never empty: an empty reason would read as an answer.
                       answer.error = reply.error.isEmpty() ? QStringLiteral("Весы не ответили.")
                                                            : reply.error;
                       answer.reason =
                           reply.reason.isEmpty() ? QStringLiteral("нет ответа") : reply.reason;
                   } else if (const std::optional<QString> code = ReadStatusCode(reply.body)) {
                       answer.code = *code;
                   } else {
                       answer.error = QStringLiteral("Ответ весов не является объектом JSON.");
                       answer.reason = QStringLiteral("ответ не в формате весов");
                   }
                   done(answer);
               });
}
