/*
 * Answers UDP discovery requests on behalf of every unit. open() binds one listener on all
 * addresses at the UDP port, one sender socket per unit on that unit's HTTP address and port, and
 * a wake pipe. run() polls the pipe, the listener and each sender. When any of these sockets
 * receives exactly the request text, every unit answers from its own sender socket, so each reply
 * comes from that unit's HTTP port. stop() writes to the pipe, which makes run() return, and
 * discoveryAnswer builds the text that units send.
 */
#include "UdpResponder.h"

#include "Options.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::string_view kRequest = "requestTovlin";
constexpr std::string_view kAnswerPrefix = "responseTovlin:";

// SO_REUSEADDR and SO_REUSEPORT let the listener share its port with a console on the same
// machine, and the sender share the HTTP port number with the listener when they are equal.
int boundSocket(const std::string& address, int port, bool broadcast, std::string* error)
{
    // The address is filled in before socket()'s result is checked; every failure in the chain
    // then gets one message built from errno.
    const int socketDescriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    // The || chain stops at the first call that fails, so the errno in the message belongs to that
    // call.
    if (socketDescriptor < 0 ||
        setsockopt(socketDescriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        setsockopt(socketDescriptor, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0 ||
        (broadcast &&
         setsockopt(socketDescriptor, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) ||
        ::bind(socketDescriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        *error =
            "cannot bind UDP " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
        if (socketDescriptor >= 0) {
            close(socketDescriptor);
        }
        return -1;
    }
    return socketDescriptor;
}

} // namespace

UdpResponder::~UdpResponder()
{
    // -1 marks a pipe end or listener that was never created, so only opened descriptors are
    // closed.
    for (const int descriptor : {m_listener, m_wake[0], m_wake[1]}) {
        if (descriptor >= 0) {
            close(descriptor);
        }
    }
    for (const int descriptor : m_senders) {
        close(descriptor);
    }
}

bool UdpResponder::open(const std::string& address, const std::vector<int>& httpPorts, int udpPort,
                        std::string* error)
{
    // The listener binds on every interface so that broadcasts reach it, and only the listener
    // gets SO_BROADCAST.
    m_listener = boundSocket("0.0.0.0", udpPort, true, error);
    if (m_listener < 0) {
        return false;
    }
    for (const int httpPort : httpPorts) {
        const int sender = boundSocket(address, httpPort, false, error);
        // Sockets made before a failure stay in m_senders, and the destructor closes them.
        if (sender < 0) {
            return false;
        }
        m_senders.push_back(sender);
    }
    // The pipe is never read: run() returns as soon as it becomes readable.
    if (pipe2(m_wake, O_CLOEXEC) != 0) {
        *error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void UdpResponder::run(const std::vector<std::string>& answers)
{
    // When the UDP port equals a unit's HTTP port, a request sent straight to the HTTP address
    // reaches the more specific sender socket, so every socket is read.
    std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
    for (const int sender : m_senders) {
        watched.push_back({sender, POLLIN, 0});
    }
    char datagram[65536];
    for (;;) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::perror("scales-sim: poll");
            return;
        }
        // The pipe is checked before the sockets, so a stop wins even while datagrams are waiting.
        if (watched[0].revents != 0) {
            return;
        }
        for (std::size_t index = 1; index < watched.size(); ++index) {
            if ((watched[index].revents & POLLIN) == 0) {
                continue;
            }
            sockaddr_in sender{};
            socklen_t senderSize = sizeof sender;
            // Each ready socket gets one read per poll round; further datagrams wait for the next
            // round.
            const ssize_t size = recvfrom(watched[index].fd, datagram, sizeof datagram, 0,
                                          reinterpret_cast<sockaddr*>(&sender), &senderSize);
            // The size must match exactly, so the request with anything added or missing is
            // ignored.
            if (size != static_cast<ssize_t>(kRequest.size()) ||
                std::string_view(datagram, kRequest.size()) != kRequest) {
                continue;
            }
            // Unit i answers through m_senders[i]; answers or senders beyond the shorter of the
            // two lists are ignored.
            for (std::size_t unit = 0; unit < m_senders.size() && unit < answers.size(); ++unit) {
                const std::string& answer = answers[unit];
                // A failed send is reported, and the remaining units still answer.
                if (sendto(m_senders[unit], answer.data(), answer.size(), 0,
                           reinterpret_cast<const sockaddr*>(&sender), senderSize) < 0) {
                    std::perror("scales-sim: sending the discovery answer");
                }
            }
        }
    }
}

void UdpResponder::stop()
{
    const char wake = 1;
    // Writes only when open() created the pipe, so calling stop() before open() is harmless.
    if (m_wake[1] >= 0 && write(m_wake[1], &wake, 1) < 0) {
        std::perror("scales-sim: waking the discovery responder");
    }
}

std::string discoveryAnswer(const Options& options)
{
    // An explicit payload wins over a size, and both win over the usual answer of prefix plus
    // code.
    if (options.udpPayload) {
        return *options.udpPayload;
    }
    if (options.udpPayloadSize) {
        // Digits as filler, so that only the size is wrong with the answer.
        std::string payload(kAnswerPrefix);
        // resize pads with '1' or cuts: a size of 5 keeps the first five prefix characters, and a
        // size of 20 adds five '1's after the 15-character prefix.
        payload.resize(*options.udpPayloadSize, '1');
        return payload;
    }
    return std::string(kAnswerPrefix) + options.code;
}
