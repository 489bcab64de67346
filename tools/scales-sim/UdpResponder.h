#pragma once

#include <string>
#include <vector>

struct Options;

// Answers the console's discovery requests. Requests arrive on the wildcard address, since
// broadcasts reach only a socket bound to it; the answer leaves from the HTTP address and port,
// because the console takes the answer's source as the unit's HTTP address. When one process
// serves several units, each of them answers every request, from its own port.
class UdpResponder {
public:
    UdpResponder() = default;
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    bool open(const std::string& address, const std::vector<int>& httpPorts, int udpPort,
              std::string* error);
    // Answers until stop(); run it on its own thread. `answers` holds each unit's whole
    // payload, in the order of the ports given to open().
    void run(const std::vector<std::string>& answers);
    void stop();

private:
    int m_listener = -1;
    std::vector<int> m_senders;
    int m_wake[2] = {-1, -1};
};

// The payload of the answer: "responseTovlin:" and the code, unless the command line asks for
// something else.
std::string discoveryAnswer(const Options& options);
