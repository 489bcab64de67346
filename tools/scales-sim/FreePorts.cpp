#include "FreePorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kHighestPort = 65535;

// A TCP socket bound to the port, -1 when it is taken. No SO_REUSEADDR: a port that anything
// holds, even a connection winding down, counts as taken.
int claim(const std::string& address, int port)
{
    const int descriptor = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    if (descriptor < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (descriptor >= 0) {
            close(descriptor);
        }
        return -1;
    }
    return descriptor;
}

int portOf(int descriptor)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &size) != 0) {
        return -1;
    }
    return ntohs(local.sin_port);
}

} // namespace

std::vector<int> consecutiveFreePorts(const std::string& address, int count, int attempts)
{
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // All of the run stay claimed until the run is complete, so none is counted twice.
        std::vector<int> claimed{claim(address, 0)};
        const int first = claimed.front() < 0 ? -1 : portOf(claimed.front());
        bool complete = first > 0 && first + count - 1 <= kHighestPort;
        for (int index = 1; complete && index < count; ++index) {
            claimed.push_back(claim(address, first + index));
            complete = claimed.back() >= 0;
        }
        for (const int descriptor : claimed) {
            if (descriptor >= 0) {
                close(descriptor);
            }
        }
        if (complete) {
            std::vector<int> ports;
            for (int index = 0; index < count; ++index) {
                ports.push_back(first + index);
            }
            return ports;
        }
    }
    return {};
}
