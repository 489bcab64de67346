#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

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

} // namespace StatusCheck

// Asks the unit at `connection` for its status. Returns 0 with the answer body and the code
// read from it, or -1 with the error's text in `answer`, leaving `code` as it was.
int RequestDeviceStatus(const QString& connection, QString* answer, QString* code);
