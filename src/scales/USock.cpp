/*
 * Lists the computer's broadcast-capable, non-loopback interfaces as parallel address and netmask
 * texts, which systemInterfaces wraps into an InterfaceList for the search.
 */
#include "scales/USock.h"

#include <QNetworkInterface>

namespace USock {

void GetInterfaceList(QStringList& addresses, QStringList& netmasks)
{
    addresses.clear();
    netmasks.clear();
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::CanBroadcast) ||
            flags.testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            // Only IPv4 entries are taken, and an interface with several IPv4 addresses adds one
            // pair for each.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                addresses << entry.ip().toString();
                netmasks << entry.netmask().toString();
            }
        }
    }
}

InterfaceList systemInterfaces()
{
    InterfaceList list;
    GetInterfaceList(list.addresses, list.netmasks);
    return list;
}

} // namespace USock
