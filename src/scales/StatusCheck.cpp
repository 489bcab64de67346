#include "scales/StatusCheck.h"

#include "device/DeviceClient.h"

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

} // namespace

std::optional<QString> ReadStatusCode(const QByteArray& body)
{
    const simdjson::padded_string json(body.constData(), static_cast<size_t>(body.size()));
    // On-demand reading checks only what it walks past; the DOM parser checks every byte
    // first, so a body that is JSON only up to its code is refused.
    simdjson::dom::parser validator;
    simdjson::dom::element whole;
    if (validator.parse(json).get(whole) || !whole.is_object()) {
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
                   } else if (const std::optional<QString> code = ReadStatusCode(reply.body)) {
                       answer.code = *code;
                   } else {
                       answer.error = QStringLiteral("Ответ весов не является объектом JSON.");
                   }
                   done(answer);
               });
}
