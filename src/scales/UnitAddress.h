#pragma once

#include <QString>

// The address of a unit typed by hand: a dotted IPv4 address and, after a colon, its HTTP
// port (the units' own 5001 when none is given).
namespace UnitAddress {

inline constexpr int kDefaultPort = 5001;

// The connection as the registry keeps it ("192.168.1.20:5001", the key rows are found by),
// or empty with the reason in Russian in *why.
QString Normalise(const QString& text, QString* why);

} // namespace UnitAddress
