#pragma once

#include "storage/Outcome.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class DeviceClient;

// The status request that begins every exchange with a scales unit: GET get_deviceStatus.
namespace StatusCheck {

// A status answer is a few hundred bytes: a unit that takes longer than this in all, or
// sends more, is not answering like a unit and counts as unreachable.
inline constexpr int kDeadlineMs = 4000;
inline constexpr qint64 kMaxBodyBytes = 64 * 1024;

// The unit's code in a status answer: the JSON text of the first member named exactly
// "code" (an array's or object's whole text), with every double quote removed (so "A17" and
// 17 both work); empty when the object has no such member. No value when the whole body is
// not one valid JSON object: such a unit does not speak the protocol and counts as
// unreachable.
std::optional<QString> ReadStatusCode(const QByteArray& body);

// ok(): reachable, and the answer is a unit's; error says why not. cancelled: the job was
// stopped, and nothing is known about the unit.
struct Answer : Outcome {
    QString code;   // the reported code, when ok
    QString reason; // why not, in a few words (DeviceClient::Reply::reason), when not ok
};

} // namespace StatusCheck

// Asks the unit at `connection` for its status through the client; `done` gets the outcome on
// this thread once the answer is in (or the request failed or was cancelled).
void RequestDeviceStatus(DeviceClient& client, const QString& connection,
                         std::function<void(const StatusCheck::Answer&)> done);
