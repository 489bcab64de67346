#include "scales/StatusCheck.h"

#include "exchange/DeviceClient.h"

#include <simdjson.h>

namespace StatusCheck {

std::optional<QString> ReadStatusCode(const QByteArray& body)
{
    simdjson::ondemand::parser parser;
    const simdjson::padded_string json(body.constData(), static_cast<size_t>(body.size()));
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
        if (member.value().raw_json_token().get(raw)) {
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

int RequestDeviceStatus(const QString& connection, QString* answer, QString* code)
{
    DeviceClient client;
    const DeviceClient::Reply reply =
        client.get(DeviceClient::url(connection, QStringLiteral("get_deviceStatus")));
    if (!reply.ok) {
        *answer = reply.error;
        return -1;
    }
    const std::optional<QString> reported = StatusCheck::ReadStatusCode(reply.body);
    if (!reported) {
        *answer = QStringLiteral("Ответ весов не является объектом JSON.");
        return -1;
    }
    *answer = QString::fromUtf8(reply.body);
    *code = *reported;
    return 0;
}
