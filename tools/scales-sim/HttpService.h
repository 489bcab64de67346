#pragma once

#include <httplib.h>

#include <string>

struct Fault;
struct Options;
class RequestLog;
class StopSignal;
class UploadStore;

// The unit's HTTP service. Every request goes through one handler, which logs it before
// anything else, applies the faults asked for and then answers like a unit.
class HttpService {
public:
    HttpService(const Options& options, RequestLog& log, const UploadStore& uploads,
                StopSignal& stop);

    // Binds the listening socket; returns the port, or -1 with the reason in `error`.
    int bind(std::string* error);
    // Serves until stop(); run it on its own thread.
    void run();
    // Waits (bounded) until run() serves; stop() has no effect before that.
    bool waitUntilServing() const;
    // Stops accepting, drops the open connections and wakes requests that hang.
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void record(const httplib::Request& request);
    // Returns true when the fault took over the answer.
    bool applyFault(const Fault& fault, const httplib::Request& request,
                    httplib::Response& response);
    void answer(const httplib::Request& request, httplib::Response& response, const Fault* fault);
    void breakOff(httplib::Response& response, const std::string& body);
    void trickle(httplib::Response& response, const std::string& body);
    void endless(httplib::Response& response, const std::string& opening);

    const Options& m_options;
    RequestLog& m_log;
    const UploadStore& m_uploads;
    StopSignal& m_stop;
    httplib::Server m_server;
    int m_port = -1;
};
