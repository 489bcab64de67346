#pragma once

#include <QStringList>

// The computer's IPv4 interfaces that a discovery request can be broadcast on: those with
// the broadcast flag set and the loopback flag clear (whether they are up is not looked at).
namespace USock {

struct InterfaceList {
    QStringList addresses; // dotted texts
    QStringList netmasks;  // dotted texts, at the same index
};

void GetInterfaceList(QStringList& addresses, QStringList& netmasks);

InterfaceList systemInterfaces();

} // namespace USock
