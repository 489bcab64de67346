#pragma once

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

struct Answer {
    bool ok = false;        // reachable, and the answer is a unit's
    bool cancelled = false; // the job was stopped: nothing is known about the unit
    QString code;           // the reported code, when ok
    QByteArray body;        // the answer, when ok
    QString error;          // why not, otherwise
};

// Sends the status request through the client; `done` gets the outcome on this thread.
void Request(DeviceClient& client, const QString& connection,
             std::function<void(const Answer&)> done);

} // namespace StatusCheck

// Asks the unit at `connection` for its status and waits for it. Returns 0 with the answer
// body and the code read from it, or -1 with the error's text in `answer`, leaving `code` as
// it was.
int RequestDeviceStatus(const QString& connection, QString* answer, QString* code);
