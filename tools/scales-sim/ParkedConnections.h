#pragma once

#include <mutex>
#include <string>
#include <vector>

// Connections of requests told to hang, held open without a thread each. The HTTP library
// gives every connection a worker until the handler returns; a request that hangs takes its
// connection out of the library's hands (see park) so the worker is free at once, and any
// number of hanging requests never starve the others. One thread watches the parked
// connections and closes those whose client went away; stop() closes the rest.
class ParkedConnections {
public:
    ParkedConnections() = default;
    ~ParkedConnections();
    ParkedConnections(const ParkedConnections&) = delete;
    ParkedConnections& operator=(const ParkedConnections&) = delete;

    bool open(std::string* error);
    // Keeps the connection `descriptor` open under another number and puts a socket that is
    // connected to nothing in its place: what the library writes there afterwards fails and
    // goes nowhere, and the library closes only the stand-in. False when it could not.
    bool park(int descriptor);
    // Watches until stop(); run it on its own thread.
    void run();
    // Closes every parked connection without a word, and ends run().
    void stop();

private:
    void wake();

    std::mutex m_mutex;
    std::vector<int> m_parked;
    bool m_stopped = false;
    int m_wake[2] = {-1, -1};
};
