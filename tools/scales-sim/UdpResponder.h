#pragma once

#include <string>

struct Options;

// Answers the console's discovery requests. Requests arrive on the wildcard address, since
// broadcasts reach only a socket bound to it; the answer leaves from the HTTP address and port,
// because the console takes the answer's source as the unit's HTTP address.
class UdpResponder {
public:
    UdpResponder() = default;
    ~UdpResponder();
    UdpResponder(const UdpResponder&) = delete;
    UdpResponder& operator=(const UdpResponder&) = delete;

    bool open(const std::string& address, int httpPort, int udpPort, std::string* error);
    // Answers until stop(); run it on its own thread. `answer` is the whole payload.
    void run(const std::string& answer);
    void stop();

private:
    int m_listener = -1;
    int m_sender = -1;
    int m_wake[2] = {-1, -1};
};

// The payload of the answer: "responseTovlin:" and the code, unless the command line asks for
// something else.
std::string discoveryAnswer(const Options& options);
