#include "Connections.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <netinet/in.h>
#include <sys/socket.h>

namespace Connections {

void cutAll(int localPort)
{
    // The library keeps no list of its connections, but the process's descriptor table has
    // them all: connected IPv4 stream sockets whose local port is the service's.
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failure)) {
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
            local.sin_family == AF_INET && ntohs(local.sin_port) == localPort &&
            getpeername(descriptor, reinterpret_cast<sockaddr*>(&remote), &remoteSize) == 0) {
            shutdown(descriptor, SHUT_RDWR);
        }
    }
}

} // namespace Connections
