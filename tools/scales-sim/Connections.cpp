/*
 * Finds the process's connected IPv4 TCP sockets by walking its open descriptors and asking each
 * for its type and both addresses. One walk serves both operations and stops early when its
 * visitor returns false. cutAll shuts down every connection on the given local ports, and find
 * returns the descriptor whose local port and remote end match.
 */
#include "Connections.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Calls `visit` with each connected IPv4 stream socket of the process and its two ends; stops
// when `visit` returns false. The library keeps no list of its connections, but the process's
// descriptor table has them all.
void forEachConnection(
    const std::function<bool(int, const sockaddr_in&, const sockaddr_in&)>& visit)
{
    // An error opening the directory lands in `failure` instead of throwing, and the loop then
    // visits nothing.
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failure)) {
        // Descriptors that are not sockets fail getsockopt and are skipped, including the one this
        // directory walk holds open.
        const int descriptor = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t typeSize = sizeof type;
        sockaddr_in local{};
        sockaddr_in remote{};
        socklen_t localSize = sizeof local;
        socklen_t remoteSize = sizeof remote;
        if (getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 &&
            type == SOCK_STREAM &&
            getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &localSize) == 0 &&
            local.sin_family == AF_INET &&
            getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0 &&
            !visit(descriptor, local, remote)) {
            return;
        }
    }
}

} // namespace

namespace Connections {

void cutAll(const std::vector<int>& localPorts)
{
    forEachConnection([&](int descriptor, const sockaddr_in& local, const sockaddr_in&) {
        if (std::find(localPorts.begin(), localPorts.end(), ntohs(local.sin_port)) !=
            localPorts.end()) {
            // SHUT_RDWR ends the connection both ways without closing the descriptor, so its
            // number stays with its current owner.
            shutdown(descriptor, SHUT_RDWR);
        }
        return true;
    });
}

void cutAll(int localPort)
{
    cutAll(std::vector<int>{localPort});
}

int find(int localPort, const std::string& remoteAddress, int remotePort)
{
    in_addr wanted{};
    // Text that is not dotted IPv4 matches no connection.
    if (inet_pton(AF_INET, remoteAddress.c_str(), &wanted) != 1) {
        return -1;
    }
    int found = -1;
    forEachConnection([&](int descriptor, const sockaddr_in& local, const sockaddr_in& remote) {
        // Ports are stored in network order; ntohs turns them back so 8080 compares as 8080.
        if (ntohs(local.sin_port) == localPort && ntohs(remote.sin_port) == remotePort &&
            remote.sin_addr.s_addr == wanted.s_addr) {
            found = descriptor;
            // The first match ends the walk.
            return false;
        }
        return true;
    });
    return found;
}

} // namespace Connections
